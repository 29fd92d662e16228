# The files in the subfolders of resources/ (resources/ui/, resources/uidef/
# ...) become resources of the program, each registered in the resource table
# (foundation/program_resources.h) under the name its file name gives:
# "check-box.png" is found as "CHECK_BOX_PNG". The message tables at the top
# of resources/ are built by cmake/Messages.cmake.
file(GLOB_RECURSE PELLAM_RESOURCE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*/*)
# The README is the program's own help (Help Topics, F1) where no help page is installed.
list(APPEND PELLAM_RESOURCE_FILES ${CMAKE_SOURCE_DIR}/README.md)

# The built-in glyph set: the strips and "pellamskin.xml" are drawn at build
# time from the Breeze icon theme through scripts/glyph-table.tsv (the theme's
# licence: resources/breeze-icons-copyright.txt). It needs Pillow and
# rsvg-convert; without them the program is built without glyphs.
set(PELLAM_ICON_THEME_DIR /usr/share/icons/breeze CACHE PATH "The Breeze icon theme the built-in glyphs are drawn from")
find_program(PELLAM_RSVG_CONVERT rsvg-convert)
set(PELLAM_GLYPH_PYTHON "")
find_program(PELLAM_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
foreach(candidate IN ITEMS ${Python3_EXECUTABLE} ${PELLAM_SYSTEM_PYTHON3})
  if(NOT PELLAM_GLYPH_PYTHON)
    execute_process(COMMAND ${candidate} -c "import PIL" RESULT_VARIABLE no_pil OUTPUT_QUIET ERROR_QUIET)
    if(no_pil EQUAL 0)
      set(PELLAM_GLYPH_PYTHON ${candidate})
    endif()
  endif()
endforeach()
if(PELLAM_GLYPH_PYTHON AND PELLAM_RSVG_CONVERT AND IS_DIRECTORY ${PELLAM_ICON_THEME_DIR})
  set(glyph_dir ${CMAKE_BINARY_DIR}/generated/glyphs)
  set(PELLAM_GLYPH_FILES ${glyph_dir}/pellamskin.xml ${glyph_dir}/glyphs16.png ${glyph_dir}/glyphs20x16.png
      ${glyph_dir}/glyphs32.png)
  add_custom_command(
    OUTPUT ${PELLAM_GLYPH_FILES}
    COMMAND ${PELLAM_GLYPH_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/gen-glyph-strips.py ${glyph_dir}
            ${CMAKE_SOURCE_DIR}/scripts/glyph-table.tsv ${PELLAM_ICON_THEME_DIR} ${PELLAM_RSVG_CONVERT}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/gen-glyph-strips.py ${CMAKE_SOURCE_DIR}/scripts/glyph-table.tsv
    COMMENT "Drawing the built-in glyphs"
    VERBATIM)
  list(APPEND PELLAM_RESOURCE_FILES ${PELLAM_GLYPH_FILES})
else()
  message(WARNING "The built-in glyphs need Pillow, rsvg-convert and the Breeze icon theme "
                  "(python3-pil, librsvg2-bin, breeze-icon-theme); the program is built without them")
endif()

set(PELLAM_RESOURCES_CPP ${CMAKE_BINARY_DIR}/generated/file_resources.cpp)
set(PELLAM_RESOURCES_TOOL ${CMAKE_SOURCE_DIR}/scripts/embed-resources.py)

add_custom_command(
  OUTPUT ${PELLAM_RESOURCES_CPP}
  COMMAND ${Python3_EXECUTABLE} ${PELLAM_RESOURCES_TOOL} ${PELLAM_RESOURCES_CPP} ${PELLAM_RESOURCE_FILES}
  DEPENDS ${PELLAM_RESOURCE_FILES} ${PELLAM_RESOURCES_TOOL}
  COMMENT "Building the files of resources/ into the program"
  VERBATIM)

target_sources(pellam_foundation PRIVATE ${PELLAM_RESOURCES_CPP})
