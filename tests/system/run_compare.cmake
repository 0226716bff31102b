# Runs runimage on one image and compares its standard output with the
# expected text byte for byte; the exit status must be the expected one.
#   cmake -DRUNIMAGE=... -DIMAGE=... -DEXPECTED=... ["-DARGS=word;..."] [-DSTATUS=0]
#         -P run_compare.cmake
if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
# The programs stop within a million cycles; a broken core ends at the limit
# (its own exit status) instead of at the test's timeout.
execute_process(COMMAND ${RUNIMAGE} --max-cycles 10000000 ${ARGS} ${IMAGE}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/actual-output.txt "${output}")
  message(FATAL_ERROR "output differs from ${EXPECTED}:\n--- got ---\n${output}\n--- stderr ---\n${errors}")
endif()
if(NOT result STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${result}, expected ${STATUS}\n${errors}")
endif()
