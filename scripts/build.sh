#!/usr/bin/env bash
# Sets up the machine and builds the named targets (all without names) optimised in
# build/release:
#   bash scripts/build.sh [target...]
# The folder is configured only when it has no build files yet or this script's options
# changed; afterwards the build tool re-runs CMake itself when a CMakeLists.txt changes.
# ZIRO_BUILD names another build folder; one configured elsewhere (by scripts/test.sh, or by
# hand) is built as it is. Scripts that source this one find the folder in $build.
set -euo pipefail
root=$(cd -P "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${ZIRO_BUILD:-$root/build/release}")
bash "$root/scripts/setup.sh"

options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DZIRO_BENCH=ON)
stamp=$build/ziro-build-options
configured=0
if [ -f "$build/CMakeCache.txt" ] && { [ -f "$build/build.ninja" ] || [ -f "$build/Makefile" ]; }; then
  configured=1
  # A folder this script configured before keeps its options unless they changed here.
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" != "${options[*]}" ]; then
    configured=0
  fi
fi
if [ "$configured" = 0 ]; then
  cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
  printf '%s\n' "${options[*]}" >"$stamp"
fi

targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
