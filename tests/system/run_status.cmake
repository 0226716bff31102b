# Runs RUNIMAGE with ARGS and checks its exit status (STATUS) and that its
# standard error matches the regular expression ERRORS (exactly once with
# -DONCE=1). Standard output goes
# to OUTPUT_FILE when one is given (/dev/full: every write fails); FIFO, when
# given, is made a named pipe first (and removed after).
#   cmake -DRUNIMAGE=... -DARGS=... -DSTATUS=... -DERRORS=... [-DOUTPUT_FILE=...] [-DFIFO=...]
#         -P run_status.cmake
separate_arguments(args UNIX_COMMAND "${ARGS}")
if(FIFO)
  file(REMOVE ${FIFO})
  execute_process(COMMAND mkfifo ${FIFO} RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "mkfifo ${FIFO} failed")
  endif()
endif()
if(OUTPUT_FILE)
  execute_process(COMMAND ${RUNIMAGE} ${args} OUTPUT_FILE ${OUTPUT_FILE}
    ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
  set(output "")
else()
  execute_process(COMMAND ${RUNIMAGE} ${args} OUTPUT_VARIABLE output
    ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
endif()
if(FIFO)
  file(REMOVE ${FIFO})
endif()
if(NOT result STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${result}, expected ${STATUS}\n--- stderr ---\n${errors}")
endif()
string(REGEX MATCH "${ERRORS}" first "${errors}")
if(first STREQUAL "")
  message(FATAL_ERROR "standard error does not match ${ERRORS}:\n${errors}\n--- stdout ---\n${output}")
endif()
if(ONCE)
  string(FIND "${errors}" "${first}" at)
  string(LENGTH "${first}" length)
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${errors}" ${after} -1 rest)
  if(rest MATCHES "${ERRORS}")
    message(FATAL_ERROR "standard error matches ${ERRORS} more than once:\n${errors}")
  endif()
endif()
