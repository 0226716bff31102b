# SPARC V8 target programs built with Debian's cross compiler.
#
#   ziro_add_target_program(<name> SOURCES <file>... [LDSCRIPT <file>] [PROM] [NO_CRT]
#                           [FLAT] [SREC] [BIN] [CFLAGS <flag>...] [INCLUDE_DIRS <dir>...])
#
# builds ${CMAKE_BINARY_DIR}/target/<name>.elf (and <name>.srec / <name>.bin on request)
# with the start-up code and the run-time library of target/common, as part of `all`
# through the custom target target_<name>. PROM links with target/common/prom.ld
# (code in PROM at 0, data copied to SRAM); the default links the whole image to SRAM
# at 0x40000000. NO_CRT leaves out crt0 (the program brings its own _start). FLAT
# compiles with -mflat against the flat run-time: no SAVE/RESTORE, so the program runs
# on any window count including two.
#
# Run as a script (cmake -DZIRO_ELF_CHECK=<file> -P ZiroTarget.cmake) it checks that
# the file is a 32-bit big-endian ELF for EM_SPARC, and deletes it otherwise.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ZIRO_ELF_CHECK)
  if(NOT EXISTS "${ZIRO_ELF_CHECK}")
    message(FATAL_ERROR "${ZIRO_ELF_CHECK}: no such image")
  endif()
  file(READ "${ZIRO_ELF_CHECK}" header LIMIT 20 HEX)
  string(LENGTH "${header}" header_length)
  set(problem "")
  if(header_length LESS 40)
    set(problem "shorter than an ELF header")
  else()
    string(SUBSTRING "${header}" 0 8 magic)
    string(SUBSTRING "${header}" 8 2 elf_class)
    string(SUBSTRING "${header}" 10 2 elf_data)
    string(SUBSTRING "${header}" 36 4 machine)
    if(NOT magic STREQUAL "7f454c46")
      set(problem "not an ELF file")
    elseif(NOT elf_class STREQUAL "01")
      set(problem "not a 32-bit ELF file")
    elseif(NOT elf_data STREQUAL "02")
      set(problem "not big-endian")
    elseif(machine STREQUAL "0012")
      set(problem "e_machine is 18 (SPARC32PLUS, V8+ code), not 2 (SPARC V8)")
    elseif(NOT machine STREQUAL "0002")
      set(problem "e_machine is 0x${machine}, not 2 (SPARC)")
    endif()
  endif()
  if(problem)
    file(REMOVE "${ZIRO_ELF_CHECK}")
    message(FATAL_ERROR "${ZIRO_ELF_CHECK}: ${problem}")
  endif()
  return()
endif()

set(ZIRO_TARGET_TOOL_PREFIX sparc64-linux-gnu- CACHE STRING "Prefix of the SPARC cross tools")
find_program(ZIRO_SPARC_CC ${ZIRO_TARGET_TOOL_PREFIX}gcc)
find_program(ZIRO_SPARC_AR ${ZIRO_TARGET_TOOL_PREFIX}ar)
find_program(ZIRO_SPARC_OBJCOPY ${ZIRO_TARGET_TOOL_PREFIX}objcopy)
find_program(ZIRO_SPARC_OBJDUMP ${ZIRO_TARGET_TOOL_PREFIX}objdump)

set(ZIRO_TARGET_OUTPUT_DIR ${CMAKE_BINARY_DIR}/target)
set(ZIRO_TARGET_COMMON_DIR ${CMAKE_SOURCE_DIR}/target/common)
set(ZIRO_TARGET_RT_DIR ${CMAKE_BINARY_DIR}/target/common)
set(ZIRO_TARGET_CRT0 ${ZIRO_TARGET_RT_DIR}/crt0.o)
set(ZIRO_TARGET_RT_LIB ${ZIRO_TARGET_RT_DIR}/libziro_rt.a)
set(ZIRO_TARGET_CRT0_FLAT ${ZIRO_TARGET_RT_DIR}/crt0_flat.o)
set(ZIRO_TARGET_RT_LIB_FLAT ${ZIRO_TARGET_RT_DIR}/libziro_rt_flat.a)
set(ZIRO_TARGET_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
# The default layout: the whole image in SRAM.
set(ZIRO_TARGET_LDSCRIPT ${ZIRO_TARGET_COMMON_DIR}/ram.ld)

# Plain SPARC V8, freestanding, no libgcc (its SPARC build holds V9 instructions).
set(ZIRO_TARGET_FLAGS -m32 -mcpu=v8 -ffreestanding -fno-pic -no-pie -nostdlib -O2 -g
  -Wall -Wextra -fno-asynchronous-unwind-tables -fno-unwind-tables)
set(ZIRO_TARGET_LINK_FLAGS -Wl,--build-id=none -Wl,--no-warn-rwx-segments)

# Stops configuration with the way out when the cross tools are missing.
function(ziro_target_require_tools)
  if(NOT ZIRO_SPARC_CC OR NOT ZIRO_SPARC_AR OR NOT ZIRO_SPARC_OBJCOPY OR NOT ZIRO_SPARC_OBJDUMP)
    message(FATAL_ERROR "The SPARC cross compiler (${ZIRO_TARGET_TOOL_PREFIX}gcc, ar, objcopy, objdump) "
      "was not found: run scripts/setup.sh, or configure with -DZIRO_TARGETS=OFF")
  endif()
endfunction()

# _ziro_target_compile(<objects var> <object dir> <flags list var> <sources>...)
function(_ziro_target_compile out_var objdir flags_var)
  # Makefile generators do not create an output's folder (Ninja does).
  file(MAKE_DIRECTORY ${objdir})
  set(objects "")
  foreach(src ${ARGN})
    get_filename_component(src_abs "${src}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel "${CMAKE_CURRENT_SOURCE_DIR}" "${src_abs}")
    string(REGEX REPLACE "[/.]+" "_" stem "${rel}")
    set(obj ${objdir}/${stem}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${ZIRO_SPARC_CC} ${${flags_var}} -MD -MF ${obj}.d -c ${src_abs} -o ${obj}
      DEPENDS ${src_abs}
      DEPFILE ${obj}.d
      COMMENT "SPARC ${rel}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${out_var} ${objects} PARENT_SCOPE)
endfunction()

# One variant of the start-up object and the run-time archive.
function(_ziro_target_runtime_variant crt0 lib objdir)
  set(flags ${ZIRO_TARGET_FLAGS} ${ARGN} -I${ZIRO_TARGET_COMMON_DIR})
  _ziro_target_compile(crt0_obj ${objdir} flags ${ZIRO_TARGET_COMMON_DIR}/crt0.S)
  add_custom_command(OUTPUT ${crt0}
    COMMAND ${CMAKE_COMMAND} -E copy ${crt0_obj} ${crt0}
    DEPENDS ${crt0_obj}
    VERBATIM)
  set(rt_sources string.c uart.c printf.c trap.c exit.S divdi.c int64.c bits.c fpconv.c)
  list(TRANSFORM rt_sources PREPEND ${ZIRO_TARGET_COMMON_DIR}/)
  _ziro_target_compile(rt_objs ${objdir} flags ${rt_sources})
  get_filename_component(lib_name ${lib} NAME)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${lib}
    COMMAND ${ZIRO_SPARC_AR} rcs ${lib} ${rt_objs}
    DEPENDS ${rt_objs}
    COMMENT "SPARC run-time library ${lib_name}"
    VERBATIM)
endfunction()

# _ziro_shell_array(<out var> <word>...): the words as the body of a bash array, each quoted.
function(_ziro_shell_array out_var)
  set(words "")
  foreach(word ${ARGN})
    string(REPLACE "'" "'\\''" word "${word}")
    string(APPEND words " '${word}'")
  endforeach()
  set(${out_var} "(${words} )" PARENT_SCOPE)
endfunction()

# The start-up objects and run-time archives (windowed and flat); called once by
# target/common. It also writes ZIRO_TARGET_TOOLCHAIN, the same compiler, flags and run-time
# for scripts/build-target.sh, which builds a user's own program outside this build.
set(ZIRO_TARGET_TOOLCHAIN ${ZIRO_TARGET_RT_DIR}/toolchain.sh)
function(ziro_target_runtime)
  ziro_target_require_tools()
  _ziro_target_runtime_variant(${ZIRO_TARGET_CRT0} ${ZIRO_TARGET_RT_LIB} ${ZIRO_TARGET_RT_DIR}/objs)
  _ziro_target_runtime_variant(${ZIRO_TARGET_CRT0_FLAT} ${ZIRO_TARGET_RT_LIB_FLAT}
    ${ZIRO_TARGET_RT_DIR}/objs_flat -mflat -DZIRO_FLAT)
  add_custom_target(ziro_target_rt ALL DEPENDS ${ZIRO_TARGET_CRT0} ${ZIRO_TARGET_RT_LIB}
    ${ZIRO_TARGET_CRT0_FLAT} ${ZIRO_TARGET_RT_LIB_FLAT})

  _ziro_shell_array(cc ${ZIRO_SPARC_CC})
  _ziro_shell_array(cflags ${ZIRO_TARGET_FLAGS} -I${ZIRO_TARGET_COMMON_DIR})
  _ziro_shell_array(ldflags ${ZIRO_TARGET_LINK_FLAGS} -T ${ZIRO_TARGET_LDSCRIPT})
  _ziro_shell_array(crt0 ${ZIRO_TARGET_CRT0})
  _ziro_shell_array(rt_lib ${ZIRO_TARGET_RT_LIB})
  _ziro_shell_array(cmake ${CMAKE_COMMAND})
  _ziro_shell_array(check ${ZIRO_TARGET_CHECK_SCRIPT})
  file(WRITE ${ZIRO_TARGET_TOOLCHAIN}
    "# Written by cmake/ZiroTarget.cmake: the target programs' compiler, flags and run-time.\n"
    "ZIRO_TARGET_CC=${cc}\nZIRO_TARGET_CFLAGS=${cflags}\nZIRO_TARGET_LDFLAGS=${ldflags}\n"
    "ZIRO_TARGET_CRT0=${crt0}\nZIRO_TARGET_RT_LIB=${rt_lib}\nZIRO_TARGET_CMAKE=${cmake}\n"
    "ZIRO_TARGET_CHECK_SCRIPT=${check}\n")
endfunction()

function(ziro_add_target_program name)
  cmake_parse_arguments(ARG "NO_CRT;PROM;FLAT;SREC;BIN" "LDSCRIPT" "SOURCES;CFLAGS;INCLUDE_DIRS" ${ARGN})
  ziro_target_require_tools()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "ziro_add_target_program(${name}): no SOURCES")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ziro_add_target_program(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  foreach(flag ${ARG_CFLAGS})
    if(flag MATCHES "^-m(cpu|arch|tune|v8plus|64)|^-Wa,.*-(A|xarch)|^-Xassembler")
      message(FATAL_ERROR "ziro_add_target_program(${name}): ${flag}: the processor is fixed to -mcpu=v8")
    endif()
  endforeach()
  if(ARG_LDSCRIPT)
    get_filename_component(ldscript "${ARG_LDSCRIPT}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  elseif(ARG_PROM)
    set(ldscript ${ZIRO_TARGET_COMMON_DIR}/prom.ld)
  else()
    set(ldscript ${ZIRO_TARGET_LDSCRIPT})
  endif()

  set(variant_flags "")
  set(crt0 ${ZIRO_TARGET_CRT0})
  set(rt_lib ${ZIRO_TARGET_RT_LIB})
  if(ARG_FLAT)
    set(variant_flags -mflat -DZIRO_FLAT)
    set(crt0 ${ZIRO_TARGET_CRT0_FLAT})
    set(rt_lib ${ZIRO_TARGET_RT_LIB_FLAT})
  endif()
  set(flags ${ZIRO_TARGET_FLAGS} ${variant_flags} ${ARG_CFLAGS} -I${ZIRO_TARGET_COMMON_DIR}
    -I${CMAKE_CURRENT_SOURCE_DIR})
  foreach(dir ${ARG_INCLUDE_DIRS})
    get_filename_component(dir_abs "${dir}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND flags -I${dir_abs})
  endforeach()
  _ziro_target_compile(objects ${CMAKE_CURRENT_BINARY_DIR}/${name}.objs flags ${ARG_SOURCES})

  set(crt "")
  if(NOT ARG_NO_CRT)
    set(crt ${crt0})
  endif()
  set(elf ${ZIRO_TARGET_OUTPUT_DIR}/${name}.elf)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZIRO_TARGET_OUTPUT_DIR}
    COMMAND ${ZIRO_SPARC_CC} ${ZIRO_TARGET_FLAGS} ${variant_flags} ${ARG_CFLAGS} ${ZIRO_TARGET_LINK_FLAGS}
      -T ${ldscript} -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/${name}.map
      -o ${elf} ${crt} ${objects} ${rt_lib}
    COMMAND ${CMAKE_COMMAND} -DZIRO_ELF_CHECK=${elf} -P ${ZIRO_TARGET_CHECK_SCRIPT}
    DEPENDS ${objects} ${crt} ${rt_lib} ${ldscript} ${ZIRO_TARGET_CHECK_SCRIPT}
    COMMENT "SPARC image ${name}.elf"
    VERBATIM)
  set(outputs ${elf})
  if(ARG_SREC)
    # Relative names: the header record names the file, not the build folder.
    add_custom_command(OUTPUT ${ZIRO_TARGET_OUTPUT_DIR}/${name}.srec
      COMMAND ${ZIRO_SPARC_OBJCOPY} -O srec ${name}.elf ${name}.srec
      WORKING_DIRECTORY ${ZIRO_TARGET_OUTPUT_DIR}
      DEPENDS ${elf}
      VERBATIM)
    list(APPEND outputs ${ZIRO_TARGET_OUTPUT_DIR}/${name}.srec)
  endif()
  if(ARG_BIN)
    add_custom_command(OUTPUT ${ZIRO_TARGET_OUTPUT_DIR}/${name}.bin
      COMMAND ${ZIRO_SPARC_OBJCOPY} -O binary ${elf} ${ZIRO_TARGET_OUTPUT_DIR}/${name}.bin
      DEPENDS ${elf}
      VERBATIM)
    list(APPEND outputs ${ZIRO_TARGET_OUTPUT_DIR}/${name}.bin)
  endif()
  add_custom_target(target_${name} ALL DEPENDS ${outputs})
  add_dependencies(target_${name} ziro_target_rt)
endfunction()
