# Configures the project without any test binary, in a folder made for this
# run and removed after it: runs on one build tree at once (two developers,
# or CI beside a local run) never share, and so never corrupt, a cache.
# Arguments: SOURCE (the project), PARENT (where the folder is made),
# GENERATOR.
execute_process(COMMAND mktemp -d "${PARENT}/without_tests.XXXXXX"
  OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "no folder of its own under ${PARENT}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${folder}" -G "${GENERATOR}" -DQUELTO_BUILD_TESTS=OFF
  RESULT_VARIABLE configured)
file(REMOVE_RECURSE "${folder}")
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the project does not configure without tests")
endif()
