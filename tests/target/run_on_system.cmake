# Runs RUNIMAGE on IMAGE (the default system, processor 0 started at the entry
# point) and checks that standard output ends with the program's expected
# output and the normal-exit report. The exit status is 0 for exit code 0 and
# non-zero otherwise (STATUS 0 or NONZERO).
#   cmake -DRUNIMAGE=... -DIMAGE=... -DEXPECTED=... -DSTATUS=0|NONZERO -P run_on_system.cmake
# The programs stop within a million cycles; a broken core ends at the limit
# (its own exit status) instead of at the test's timeout.
execute_process(COMMAND ${RUNIMAGE} --max-cycles 10000000 ${IMAGE}
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
file(READ ${EXPECTED} expected)
# The run-time's line for a trap nobody handles names the instruction by an
# address that the build decides: the expected text has 0x........ there.
string(REGEX REPLACE "(unexpected trap 0x[0-9a-f][0-9a-f] [^\n]* at 0x)[0-9a-f]+\n" "\\1........\n"
  output "${output}")
string(APPEND expected "\nProgram exited normally on CPU 0.\n")
string(LENGTH "${output}" output_length)
string(LENGTH "${expected}" expected_length)
set(tail "")
if(output_length GREATER_EQUAL expected_length)
  math(EXPR start "${output_length} - ${expected_length}")
  string(SUBSTRING "${output}" ${start} -1 tail)
endif()
if(NOT tail STREQUAL expected)
  message(FATAL_ERROR "output of ${IMAGE} does not end with ${EXPECTED}:\n--- got ---\n${output}\n--- stderr ---\n${errors}")
endif()
if((STATUS STREQUAL "NONZERO" AND result STREQUAL "0") OR
   (NOT STATUS STREQUAL "NONZERO" AND NOT result STREQUAL "${STATUS}"))
  message(FATAL_ERROR "exit status ${result}, expected ${STATUS}\n${errors}")
endif()
