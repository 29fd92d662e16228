# Helpers that turn a folder of the source tree into a library and tests.
# Sources are every .cpp of the folder except the *_test.cpp files; each
# folder's tests build into one GoogleTest binary named after the folder that
# links only that folder's library and what the layering table lets it use.

# One line of the layering table: pellam_layer(<folder> [USES <folder>...]
# [PUBLIC <header>...]). PUBLIC names the only headers of the folder that the
# folders above it may include (scripts/check-layering holds them to it).
function(pellam_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;PUBLIC")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "pellam_layer(${folder}): write USES before the folders it may use")
  endif()
  get_property(known GLOBAL PROPERTY PELLAM_LAYERS)
  if(folder IN_LIST known)
    message(FATAL_ERROR "pellam_layer(${folder}): the folder has a line already")
  endif()
  foreach(used IN LISTS arg_USES)
    if(NOT used IN_LIST known)
      message(FATAL_ERROR "pellam_layer(${folder}): ${used} needs its own line above this one")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY PELLAM_LAYERS ${folder})
  set_property(GLOBAL PROPERTY PELLAM_LAYER_USES_${folder} ${arg_USES})
endfunction()

# The library target of a folder: pellam_<folder with / as _>.
function(pellam_folder_target folder out_var)
  string(REPLACE "/" "_" name ${folder})
  set(${out_var} pellam_${name} PARENT_SCOPE)
endfunction()

function(pellam_folder_sources folder out_var)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  set(${out_var} ${srcs} PARENT_SCOPE)
endfunction()

# Every folder that folder may use, directly or through another, without itself.
function(pellam_folder_closure folder out_var)
  set(result)
  get_property(pending GLOBAL PROPERTY PELLAM_LAYER_USES_${folder})
  while(pending)
    list(POP_FRONT pending next)
    if(NOT next IN_LIST result)
      list(APPEND result ${next})
      get_property(more GLOBAL PROPERTY PELLAM_LAYER_USES_${next})
      list(APPEND pending ${more})
    endif()
  endwhile()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# PELLAM_SHARED_FOLDERS (the sanitizer build) makes each folder's library a
# shared one: the tests' binaries then share one copy of the program's code
# instead of each holding all of it, which for the sanitizer build's
# instrumented code is tens of gigabytes. The binaries find the libraries
# through the build tree's RPATH.

# Links the libraries of folders into target. Each library goes in whole:
# units register start-up steps and fill hooks from static initialisers, which
# an ordinary static link would drop when nothing else in their file is used.
# Only the folders named (and what they use) are linked, never the folders above.
# A folder that another named folder uses is left to come through that one,
# so that each archive appears once on the link line (a whole archive given
# twice defines its symbols twice for most linkers).
function(pellam_link_folders target scope)
  # A folder of the table that holds no code yet stands for what it uses.
  set(named)
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending folder)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      list(APPEND named ${folder})
    else()
      get_property(uses GLOBAL PROPERTY PELLAM_LAYER_USES_${folder})
      list(APPEND pending ${uses})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES named)
  set(implied)
  foreach(folder IN LISTS named)
    pellam_folder_closure(${folder} below)
    list(APPEND implied ${below})
  endforeach()
  foreach(folder IN LISTS named)
    if(folder IN_LIST implied)
      continue()
    endif()
    pellam_folder_target(${folder} lib)
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "${target}: folder ${folder} has no library")
    endif()
    if(PELLAM_SHARED_FOLDERS)
      # A shared library is loaded whole; --no-as-needed (CMakeLists.txt)
      # keeps the linker from dropping one whose symbols nothing names.
      target_link_libraries(${target} ${scope} ${lib})
    else()
      target_link_libraries(${target} ${scope} "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
    endif()
  endforeach()
endfunction()

# The precompiled header of the standard library (cmake/pch.h): made once for
# the foundation's library, whose flags every library of the core above it
# shares, and used by those. PELLAM_PCH=OFF leaves it out.
function(pellam_use_pch target)
  if(NOT PELLAM_PCH OR NOT TARGET pellam_foundation)
    return()
  endif()
  if(target STREQUAL "pellam_foundation")
    target_precompile_headers(pellam_foundation PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.h)
  else()
    target_precompile_headers(${target} REUSE_FROM pellam_foundation)
  endif()
endfunction()

# The library of one folder, linked PUBLIC to what its line names.
function(pellam_folder_library folder)
  get_property(known GLOBAL PROPERTY PELLAM_LAYERS)
  if(NOT folder IN_LIST known)
    message(FATAL_ERROR "folder ${folder} has no line in the layering table of CMakeLists.txt")
  endif()
  pellam_folder_sources(${folder} srcs)
  pellam_folder_target(${folder} lib)
  if(NOT srcs)
    # A folder of headers only still carries its uses.
    add_library(${lib} INTERFACE)
    get_property(uses GLOBAL PROPERTY PELLAM_LAYER_USES_${folder})
    pellam_link_folders(${lib} INTERFACE ${uses})
    return()
  endif()
  if(PELLAM_SHARED_FOLDERS)
    add_library(${lib} SHARED ${srcs})
    # No <target>_EXPORTS definition: the precompiled header made for the
    # foundation fits the other libraries only with the same definitions.
    set_target_properties(${lib} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
      DEFINE_SYMBOL "")
  else()
    add_library(${lib} STATIC ${srcs})
  endif()
  get_property(uses GLOBAL PROPERTY PELLAM_LAYER_USES_${folder})
  pellam_link_folders(${lib} PUBLIC ${uses})
  # Qt's code is built position-independent, which a header precompiled for
  # the core does not fit; a folder that uses none of the others (the
  # platform, the Simple MAPI client) does not have the core's definitions.
  if(uses AND NOT folder MATCHES "/(ui|qt)$")
    pellam_use_pch(${lib})
  endif()
endfunction()

# The folders of this tree that sources include ("folder/..."), as the
# layering table names them: benchmarks, fuzz targets and cross-folder tests
# link what they use and nothing more. A shared test-support or benchmark
# header counts for what it includes itself.
function(pellam_included_folders out_var)
  get_property(known GLOBAL PROPERTY PELLAM_LAYERS)
  set(found)
  set(pending ${ARGN})
  set(seen)
  while(pending)
    list(POP_FRONT pending src)
    if(src IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${src})
    file(STRINGS ${src} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_/]+/[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" path "${line}")
      get_filename_component(dir ${path} DIRECTORY)
      if(dir IN_LIST known AND NOT dir MATCHES "/(ui|qt)$" AND NOT dir MATCHES "^tests/")
        list(APPEND found ${dir})
      elseif(dir MATCHES "^(tests/support|bench)$" AND EXISTS ${CMAKE_SOURCE_DIR}/${path})
        list(APPEND pending ${CMAKE_SOURCE_DIR}/${path})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES found)
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# The test binary of a folder from its *_test.cpp files: its name in
# name_var, empty when the folder has no tests.
function(pellam_test_binary folder name_var)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*_test.cpp)
  set(${name_var} "" PARENT_SCOPE)
  if(NOT tests)
    return()
  endif()
  string(REPLACE "/" "_" name ${folder})
  add_executable(${name}_tests ${tests})
  set(${name_var} ${name} PARENT_SCOPE)
endfunction()

function(pellam_folder_tests folder)
  pellam_test_binary(${folder} name)
  if(NOT name)
    return()
  endif()
  pellam_link_folders(${name}_tests PRIVATE ${folder})
  target_link_libraries(${name}_tests PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    PELLAM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PELLAM_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/testdata"
    PELLAM_SHARED_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata")
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "PELLAM_TEST=1")
  set_property(DIRECTORY APPEND PROPERTY PELLAM_GTEST_TARGETS ${name}_tests)
endfunction()

# The tests of a ui/ folder: one GoogleTest binary with the folder's library
# and what it uses, run without a display (QT_QPA_PLATFORM=offscreen).
function(pellam_folder_ui_tests folder)
  pellam_test_binary(${folder} name)
  if(NOT name)
    return()
  endif()
  # The folder's library and what its line lets it use, each linked whole.
  pellam_link_folders(${name}_tests PRIVATE ${folder})
  target_link_libraries(${name}_tests PRIVATE Qt6::Widgets GTest::gtest GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE PELLAM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "PELLAM_TEST=1;QT_QPA_PLATFORM=offscreen")
  set_property(DIRECTORY APPEND PROPERTY PELLAM_GTEST_TARGETS ${name}_tests)
endfunction()

# The GoogleTest cases of the current folder's test binaries (registered in
# the folder's PELLAM_GTEST_TARGETS) get the suite's own home folder
# (PELLAM_TEST_HOME_ENV) and the fixture "home". The cases are known only once
# a binary is built, so a script that ctest reads after their own lists sets
# the properties; call it after the folder's last gtest_discover_tests.
function(pellam_gtest_own_home)
  get_property(targets DIRECTORY PROPERTY PELLAM_GTEST_TARGETS)
  set(text "")
  foreach(t IN LISTS targets)
    string(APPEND text "if(DEFINED ${t}_TESTS)\n"
      "  set_tests_properties(\${${t}_TESTS} PROPERTIES ENVIRONMENT_MODIFICATION [==[${PELLAM_TEST_HOME_ENV}]==]\n"
      "    FIXTURES_REQUIRED home)\nendif()\n")
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/gtest_own_home.cmake)
  file(WRITE ${file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# A benchmark: one .cpp under bench/ linked with Google Benchmark.
function(pellam_benchmark name)
  add_executable(${name} ${ARGN})
  pellam_included_folders(folders ${ARGN})
  pellam_link_folders(${name} PRIVATE ${folders})
  # OpenSSL and zlib run beside our code as the peers some benchmarks compare with.
  target_link_libraries(${name} PRIVATE benchmark::benchmark OpenSSL::Crypto ZLIB::ZLIB)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# A libFuzzer target: one .cpp under fuzz/.
function(pellam_fuzzer name)
  add_executable(${name} ${ARGN})
  pellam_included_folders(folders ${ARGN})
  pellam_link_folders(${name} PRIVATE ${folders})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# Writes <program>.map beside an executable after each link (scripts/gen-map.py).
function(pellam_map_file target)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/gen-map.py $<TARGET_FILE:${target}>
      $<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.map
    VERBATIM)
endfunction()
