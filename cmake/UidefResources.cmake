# The built-in UI definition texts of resources/uidef/ become program
# resources of the command model's library, under the names that
# LoadDefinitionText looks up ("mainform.def" as "MAINFORM_DEF").
file(GLOB PELLAM_UIDEF_RESOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/uidef/*.def)
set(PELLAM_UIDEF_RESOURCES_CPP ${CMAKE_BINARY_DIR}/generated/uidef_resources.cpp)
add_custom_command(
  OUTPUT ${PELLAM_UIDEF_RESOURCES_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND ${CMAKE_COMMAND} -DOUTPUT=${PELLAM_UIDEF_RESOURCES_CPP} "-DINPUTS=${PELLAM_UIDEF_RESOURCES}"
          -P ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
  DEPENDS ${PELLAM_UIDEF_RESOURCES} ${CMAKE_SOURCE_DIR}/cmake/EmbedResources.cmake
  COMMENT "Embedding the built-in UI definitions"
  VERBATIM)
target_sources(pellam_uidef_model PRIVATE ${PELLAM_UIDEF_RESOURCES_CPP})
