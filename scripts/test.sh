#!/usr/bin/env bash
# Sets up the machine, builds everything (benchmarks too) with AddressSanitizer and UBSan,
# warnings as errors, and runs every test (the layering and formatting checks among them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
# Line tables only (-g1) and the gold linker keep the build within the CI budget; the
# sanitizers' reports still name file and line.
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold \
  -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=gold \
  -DZIRO_SANITIZE=ON -DZIRO_WERROR=ON -DZIRO_BENCH=ON
cmake --build build/test -j "$jobs"
cd build/test
ctest --output-on-failure -j "$jobs" --timeout 900
cd ../..

# Threaded shell sessions and the library's host program under ThreadSanitizer: a second
# build of only what their tests need, unoptimised and without debug information to build
# fast.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS=-O0 \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=gold \
  -DZIRO_TSAN=ON -DZIRO_WERROR=ON -DZIRO_BENCH=OFF
cmake --build build/tsan -j "$jobs" --target console_test lib_host_test
cd build/tsan
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j "$jobs" --timeout 900 -R '^(Threaded|Host)\.'
