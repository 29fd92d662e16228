# The files in the subfolders of resources/ (resources/ui/, resources/uidef/
# ...) become resources of the program, each registered in the resource table
# (foundation/program_resources.h) under the name its file name gives:
# "check-box.png" is found as "CHECK_BOX_PNG". The message tables at the top
# of resources/ are built by cmake/Messages.cmake.
file(GLOB_RECURSE PELLAM_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*/*)
set(PELLAM_RESOURCES_CPP ${CMAKE_BINARY_DIR}/generated/file_resources.cpp)
set(PELLAM_RESOURCES_TOOL ${CMAKE_SOURCE_DIR}/scripts/embed-resources.py)

add_custom_command(
  OUTPUT ${PELLAM_RESOURCES_CPP}
  COMMAND ${Python3_EXECUTABLE} ${PELLAM_RESOURCES_TOOL} ${PELLAM_RESOURCES_CPP} ${PELLAM_RESOURCE_FILES}
  DEPENDS ${PELLAM_RESOURCE_FILES} ${PELLAM_RESOURCES_TOOL}
  COMMENT "Building the files of resources/ into the program"
  VERBATIM)

target_sources(pellam_foundation PRIVATE ${PELLAM_RESOURCES_CPP})
