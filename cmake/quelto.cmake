# Helpers shared by the libraries of the project.

set(QUELTO_TEST_TIMEOUT 900 CACHE STRING "Time limit of each test binary under ctest, in seconds")

# Sources of a library: every .cpp below the given folders, tests and
# benchmarks excluded. Globbing keeps parallel work off one shared list.
function(quelto_collect_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(FILTER found EXCLUDE REGEX "/tests/")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# One GoogleTest binary per library, registered as one CTest test under the
# library's label, so ctest prints a line per binary. Each binary has a time
# limit, so a test that can only fail by hanging fails in minutes instead of
# holding the run; QUELTO_TEST_TIMEOUT (seconds) sets it.
function(quelto_add_test_binary name label)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT QUELTO_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quelto_test_support GTest::gtest GTest::gmock)
  quelto_test_build_speed(${name})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES LABELS ${label}
    TIMEOUT ${QUELTO_TEST_TIMEOUT}
    ENVIRONMENT "QUELTO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# Test code is compiled for build speed: the code under test keeps its own
# optimisation, the tests themselves build unoptimised in sanitizer builds,
# and every test file shares one precompiled header of the test framework
# and the standard library (the part of a test file's build that repeats).
function(quelto_test_build_speed target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  target_precompile_headers(${target} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <cstdint> <cstring> <expected> <filesystem> <functional>
    <map> <memory> <optional> <span> <string> <string_view> <utility> <vector>)
endfunction()

# Floats stored by the engine and the calculator must be bit-identical between
# writer and reader, so fused multiply-add contraction is off for them.
function(quelto_strict_float target)
  target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
endfunction()

# Compiles files into `target`: quelto_embed(target NAME name BASE dir FILES a b ...)
# generates quelto::embedded::name() (see common/embedded.h), rebuilt when a
# file changes.
function(quelto_embed target)
  cmake_parse_arguments(ARG "" "NAME;BASE" "FILES" ${ARGN})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_${ARG_NAME}.cpp)
  set(deps)
  foreach(f ${ARG_FILES})
    list(APPEND deps ${ARG_BASE}/${f})
  endforeach()
  string(REPLACE ";" "\\;" files_arg "${ARG_FILES}")
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DNAME=${ARG_NAME} -DBASE=${ARG_BASE} "-DFILES=${files_arg}"
            -DOUTPUT=${output} -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${deps} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "Embedding ${ARG_NAME}")
  target_sources(${target} PRIVATE ${output})
endfunction()
