#!/usr/bin/env bash
# The formatting check of a branch: every C++ line it changed since its merge
# base with main must be as clang-format writes it (.clang-format, 100 columns).
# Lines it did not touch keep their hand-made layout (tables, case lists).
#   ZIRO_FORMAT_BASE=<commit> compares with that commit instead.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! git rev-parse --git-dir >/dev/null 2>&1; then
  echo "format check: not a git checkout, nothing to compare"
  exit 0
fi
base="${ZIRO_FORMAT_BASE:-}"
if [ -z "$base" ]; then
  for ref in main origin/main; do
    if base=$(git merge-base HEAD "$ref" 2>/dev/null); then break; fi
    base=""
  done
fi
if [ -z "$base" ]; then
  echo "format check: no main branch to compare with"
  exit 0
fi
out=$(git clang-format --binary "${CLANG_FORMAT:-clang-format}" --diff \
  --extensions cc,h "$base" -- ':!target' 2>&1) || true
if grep -q '^diff --git\|^@@' <<<"$out"; then
  echo "$out"
  echo "format check: the lines above differ from clang-format's; run: git clang-format $base"
  exit 1
fi
echo "format check: changed lines since ${base:0:12} are formatted"
