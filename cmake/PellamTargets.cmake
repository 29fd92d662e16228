# Helpers that turn a folder of the source tree into sources and tests.
# Sources are every .cpp of the folder except the *_test.cpp files; each
# folder's tests build into one GoogleTest binary named after the folder.

function(pellam_folder_sources folder out_var)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  set(${out_var} ${srcs} PARENT_SCOPE)
endfunction()

function(pellam_folder_tests folder)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  string(REPLACE "/" "_" name ${folder})
  add_executable(${name}_tests ${tests})
  target_link_libraries(${name}_tests PRIVATE pellam_core_all GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    PELLAM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PELLAM_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/testdata"
    PELLAM_SHARED_TESTDATA_DIR="${CMAKE_SOURCE_DIR}/../shared/testdata")
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "PELLAM_TEST=1")
endfunction()

# The tests of a ui/ folder: one GoogleTest binary with the UI library, run
# without a display (QT_QPA_PLATFORM=offscreen).
function(pellam_folder_ui_tests folder)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  string(REPLACE "/" "_" name ${folder})
  add_executable(${name}_tests ${tests})
  target_link_libraries(${name}_tests PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,pellam_ui>" pellam_core_all Qt6::Widgets
    GTest::gtest GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE PELLAM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "PELLAM_TEST=1;QT_QPA_PLATFORM=offscreen")
endfunction()

# A benchmark: one .cpp under bench/ linked with Google Benchmark.
function(pellam_benchmark name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE pellam_core_all benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# A libFuzzer target: one .cpp under fuzz/.
function(pellam_fuzzer name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE pellam_core_all)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
