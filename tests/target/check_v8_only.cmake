# Disassembles each of IMAGES with OBJDUMP and fails on any instruction that
# SPARC V8 lacks (the generic disassembler shows V9-only words as "unknown").
foreach(image ${IMAGES})
  execute_process(COMMAND ${OBJDUMP} -d ${image}
    OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d ${image} failed")
  endif()
  string(REGEX MATCHALL
    "[^\n]*\t(unknown|casx?a|membar|popc|ldx|stx|ldsw|flushw|movr[a-z]*|prefetch[a-z]*|sllx|srlx|srax|mulx|[su]divx|rdpr|wrpr|retry|done)[ \n][^\n]*|[^\n]*(%xcc|,p[nt] )[^\n]*"
    bad "${listing}")
  if(bad)
    string(REPLACE ";" "\n" bad "${bad}")
    message(FATAL_ERROR "${image} holds instructions outside SPARC V8:\n${bad}")
  endif()
  string(LENGTH "${listing}" size)
  if(size LESS 1000)
    message(FATAL_ERROR "${image}: no code disassembled")
  endif()
endforeach()
