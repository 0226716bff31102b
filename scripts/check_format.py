#!/usr/bin/env python3
"""The formatting check of a branch: every C++ line it changed since its merge
base with main must be as clang-format writes it (.clang-format, 100 columns).
Lines it did not touch keep their hand-made layout (aligned tables, case lists).

  check_format.py [--base COMMIT] [--clang-format PROGRAM]

Without --base the merge base of HEAD with main (or origin/main) is used;
uncommitted changes count as changed. Exits 1 after naming every changed line
that clang-format would write differently; `git clang-format <base>` fixes them.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
SOURCES = re.compile(r"\.(cc|h)$")
HUNK = re.compile(r"^@@ -\d+(?:,\d+)? \+(\d+)(?:,(\d+))? @@")


def git(*args):
    return subprocess.run(["git", *args], cwd=ROOT, capture_output=True, text=True)


def merge_base():
    for ref in ("main", "origin/main"):
        r = git("merge-base", "HEAD", ref)
        if r.returncode == 0:
            return r.stdout.strip()
    return None


def changed_lines(base):
    """{file: [(first, last), ...]} of the lines added or changed since base."""
    diff = git("diff", "-U0", "--no-color", "--no-ext-diff", base, "--", ".", ":!target")
    ranges, current = {}, None
    for line in diff.stdout.splitlines():
        if line.startswith("+++ "):
            path = line[4:]
            current = path[2:] if path.startswith("b/") and SOURCES.search(path) else None
        elif current and (m := HUNK.match(line)):
            first, count = int(m.group(1)), int(m.group(2) or 1)
            if count:
                ranges.setdefault(current, []).append((first, first + count - 1))
    return ranges


def check(program, path, ranges):
    args = [program, "--dry-run", "--Werror", "--style=file"]
    args += [f"--lines={a}:{b}" for a, b in ranges]
    r = subprocess.run(args + [path], cwd=ROOT, capture_output=True, text=True)
    return r.returncode, r.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base")
    parser.add_argument("--clang-format", default=os.environ.get("CLANG_FORMAT", "clang-format"))
    args = parser.parse_args()
    if git("rev-parse", "--git-dir").returncode != 0:
        print("format check: not a git checkout, nothing to compare")
        return 0
    base = args.base or merge_base()
    if not base:
        print("format check: no main branch to compare with")
        return 0
    files = {f: r for f, r in changed_lines(base).items() if os.path.exists(os.path.join(ROOT, f))}
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for rc, errors in pool.map(lambda f: check(args.clang_format, f, files[f]), sorted(files)):
            if rc != 0:
                failed += 1
                print(errors, end="")
    if failed:
        print(f"format check: changed lines in {failed} file(s) differ from clang-format's; "
              f"run: git clang-format {base}")
        return 1
    print(f"format check: the changed lines of {len(files)} file(s) since {base[:12]} are formatted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
