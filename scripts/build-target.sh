#!/usr/bin/env bash
# Builds C (and assembler) files into a SPARC V8 image for ziro, with the start-up code, the
# linker script and the run-time of target/common, as the bundled programs are built:
#   bash scripts/build-target.sh [-o IMAGE.elf] FILE.c... [compiler option...]
# The image is FILE.elf in the current folder unless -o names it. Programs include
# "ziro_rt.h" (printf, UART, traps, exit). The compiler, its flags and the run-time come from
# the build folder (scripts/build.sh sets it up and builds the run-time first).
set -euo pipefail
usage="usage: bash scripts/build-target.sh [-o IMAGE.elf] FILE.c... [compiler option...]"
out=""
args=()
first=""
while [ $# -gt 0 ]; do
  case $1 in
    -o)
      [ $# -ge 2 ] || { echo "$usage" >&2; exit 64; }
      out=$2
      shift 2
      continue
      ;;
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    -*) ;;
    *) [ -n "$first" ] || first=$1 ;;
  esac
  args+=("$1")
  shift
done
if [ -z "$first" ]; then
  echo "$usage" >&2
  exit 64
fi
[ -n "$out" ] || out=$(basename "${first%.*}").elf

# The build's own messages go to standard error: standard output stays the compiler's.
source "$(dirname "$0")/build.sh" ziro_target_rt >&2
source "$build/target/common/toolchain.sh"
"${ZIRO_TARGET_CC[@]}" "${ZIRO_TARGET_CFLAGS[@]}" "${ZIRO_TARGET_LDFLAGS[@]}" -o "$out" \
  "${ZIRO_TARGET_CRT0[@]}" "${args[@]}" "${ZIRO_TARGET_RT_LIB[@]}"
"${ZIRO_TARGET_CMAKE[@]}" -DZIRO_ELF_CHECK="$out" -P "${ZIRO_TARGET_CHECK_SCRIPT[@]}"
