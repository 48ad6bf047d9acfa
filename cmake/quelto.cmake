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

# One GoogleTest binary per library (the application has a second one, for
# the tests that start the program), registered as one CTest test under the
# given label, so ctest prints a line per binary. Each binary has a time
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

# Build speed. Most of a test file's build time goes into the same heavy
# headers (the test framework, the JSON library, libfmt, the standard
# library) parsed and their templates compiled again in every file. The test
# binaries therefore build
# - with a precompiled header of those headers, and
# - in unity batches: their .cpp files compiled QUELTO_UNITY_BATCH_SIZE at a
#   time, each batch one translation unit, so what the headers instantiate
#   is compiled once a batch. Files of one batch share one scope: two of
#   them may not define the same name in an anonymous namespace, nor bring
#   in with `using` a name another one defines. Rename one, or take the file
#   out of the batches with quelto_no_unity(file ...) in its CMakeLists.txt.
#   -DQUELTO_UNITY_BUILD=OFF turns batching off (to find a file that misses
#   an include of its own, for example).
# The engine, the application and the shell libraries build in unity
# batches too, for the same reason: their files include the same engine and
# library headers, and a batch compiles a third of what the files do alone.
# Their file-scope names (log targets included) are therefore their own to
# each file. The calculator stays out: several of its files give one helper
# name different meanings. No library has a precompiled header: it saves
# them a tenth and costs as much again to build.
option(QUELTO_UNITY_BUILD "Compile the test binaries and the larger libraries in batches of source files" ON)
set(QUELTO_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per batch of a unity build")

set(QUELTO_HEAVY_HEADERS
  <nlohmann/json.hpp> <fmt/format.h>
  <algorithm> <chrono> <cstdint> <cstring> <expected> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <span> <string> <string_view> <unordered_map> <utility> <variant> <vector>)

# Keeps the given source files (paths relative to the calling folder, or
# absolute) out of unity batches: each builds alone.
function(quelto_no_unity)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

function(quelto_unity target)
  if(QUELTO_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
      UNITY_BUILD_BATCH_SIZE ${QUELTO_UNITY_BATCH_SIZE})
  endif()
endfunction()

# The sanitizer-built test binaries are hundreds of megabytes; lld links them
# in a third of the default linker's time. Without it the default one links.
find_program(QUELTO_LLD ld.lld)
mark_as_advanced(QUELTO_LLD)
if(QUELTO_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Test code: the code under test keeps its own optimisation, the tests
# themselves build unoptimised in sanitizer builds, with the test framework
# in the precompiled header too.
function(quelto_test_build_speed target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${QUELTO_HEAVY_HEADERS})
  quelto_unity(${target})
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
