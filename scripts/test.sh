#!/usr/bin/env bash
# Sets up the machine, builds everything (benchmarks too) with AddressSanitizer and UBSan,
# warnings as errors, and runs every test (the layering and formatting checks among them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DZIRO_SANITIZE=ON -DZIRO_WERROR=ON -DZIRO_BENCH=ON
cmake --build build/test -j "$jobs"
cd build/test
ctest --output-on-failure -j "$jobs" --timeout 900
