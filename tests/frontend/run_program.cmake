# Runs a SPARC program through the real program in batch mode, UART 0 on
# standard output, and compares the UART's output byte for byte.
#   cmake -DZIRO=... -DIMAGE=... -DEXPECTED=... -P run_program.cmake
execute_process(COMMAND ${ZIRO} -batch -uout 0 -e run ${IMAGE}
  INPUT_FILE /dev/null OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result
  TIMEOUT 120)
file(READ ${EXPECTED} expected)
string(FIND "${output}" "${expected}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the UART output differs from ${EXPECTED}:\n--- got ---\n${output}\n--- stderr ---\n${errors}")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "exit status ${result}\n${output}\n${errors}")
endif()
