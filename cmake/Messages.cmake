# The built-in message table: resources/messages.tsv (made from the documents by
# scripts/extract-messages.py collect), the texts kept by hand beside it in
# resources/messages_added.tsv and the program's own texts of
# resources/messages_own.tsv become a C++ source of pellam_foundation at build time.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(PELLAM_MESSAGES_TSV ${CMAKE_SOURCE_DIR}/resources/messages.tsv ${CMAKE_SOURCE_DIR}/resources/messages_added.tsv
    ${CMAKE_SOURCE_DIR}/resources/messages_own.tsv)
set(PELLAM_MESSAGES_CPP ${CMAKE_BINARY_DIR}/generated/message_table_data.cpp)
set(PELLAM_MESSAGES_TOOL ${CMAKE_SOURCE_DIR}/scripts/extract-messages.py)

add_custom_command(
  OUTPUT ${PELLAM_MESSAGES_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${Python3_EXECUTABLE} ${PELLAM_MESSAGES_TOOL} cpp ${PELLAM_MESSAGES_TSV} ${PELLAM_MESSAGES_CPP}
  DEPENDS ${PELLAM_MESSAGES_TSV} ${PELLAM_MESSAGES_TOOL}
  COMMENT "Generating the built-in message table"
  VERBATIM)

target_sources(pellam_foundation PRIVATE ${PELLAM_MESSAGES_CPP})
