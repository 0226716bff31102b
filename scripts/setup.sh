#!/usr/bin/env bash
# Installs what the build, the tests and the example need on Debian 12, skipping what is present.
set -euo pipefail

pkgs=(
  build-essential cmake ninja-build pkg-config
  tcl8.6-dev tcl8.6-doc groff-base libedit-dev libncurses-dev uthash-dev libnspr4-dev libdwarf-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gcc-sparc64-linux-gnu binutils-sparc64-linux-gnu
  gdb-multiarch tmux python3 python3-pexpect clang libclang-rt-dev lcov clang-format git
)

# One query for all of them: dpkg-query per package would take seconds. It fails when any
# package is unknown to it, which is the case this script is for.
installed=" $(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${pkgs[@]}" 2>/dev/null |
  awk '$1 == "ii" { printf "%s ", $2 }' || true) "
missing=()
for p in "${pkgs[@]}"; do
  [[ $installed == *" $p "* ]] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
