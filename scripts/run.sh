#!/usr/bin/env bash
# Sets up the machine, builds the simulator optimised and starts ziro on the bundled example
# program: the image is loaded, run at start-up with UART 0 on the console, and on a terminal
# the prompt follows; without a terminal on standard input the program ends after the run.
# Further arguments are passed on to ziro (options such as -freq 40 or -batch). ZIRO_BUILD
# names another build folder (scripts/build.sh).
set -euo pipefail
source "$(dirname "$0")/build.sh" ziro target_hello
# On a terminal UART 0 takes keyboard input too; otherwise it only writes.
if [ -t 0 ]; then uart=-u; else uart=-uout; fi
exec "$build/ziro" "$uart" 0 -e run "$@" "$build/target/hello.elf"
