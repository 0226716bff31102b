#!/usr/bin/env bash
# Sets up the machine, builds the simulator optimised and runs the bundled example program
# on the default simulated system (arguments are passed on to runimage, e.g. --stats).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIRO_BENCH=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target runimage target_hello
exec build/release/tests/system/runimage "$@" build/release/target/hello.elf
