# Runs RUNIMAGE with the list ARGS and checks its exit status (STATUS) and that
# its standard error holds the text ERRORS (exactly once with -DONCE=1); the text
# may hold a path, so it is no regular expression. Standard output goes to
# OUTPUT_FILE when one is given (/dev/full: every write fails); FIFO, when given,
# is made a named pipe first (and removed after).
#   cmake -DRUNIMAGE=... "-DARGS=word;..." -DSTATUS=... -DERRORS=... [-DOUTPUT_FILE=...]
#         [-DFIFO=...] -P run_status.cmake
if(FIFO)
  file(REMOVE ${FIFO})
  execute_process(COMMAND mkfifo ${FIFO} RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR "mkfifo ${FIFO} failed")
  endif()
endif()
if(OUTPUT_FILE)
  execute_process(COMMAND ${RUNIMAGE} ${ARGS} OUTPUT_FILE ${OUTPUT_FILE}
    ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
  set(output "")
else()
  execute_process(COMMAND ${RUNIMAGE} ${ARGS} OUTPUT_VARIABLE output
    ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
endif()
if(FIFO)
  file(REMOVE ${FIFO})
endif()
if(NOT result STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${result}, expected ${STATUS}\n--- stderr ---\n${errors}")
endif()
string(FIND "${errors}" "${ERRORS}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "standard error does not hold ${ERRORS}:\n${errors}\n--- stdout ---\n${output}")
endif()
if(ONCE)
  string(LENGTH "${ERRORS}" length)
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${errors}" ${after} -1 rest)
  string(FIND "${rest}" "${ERRORS}" again)
  if(NOT again EQUAL -1)
    message(FATAL_ERROR "standard error holds ${ERRORS} more than once:\n${errors}")
  endif()
endif()
