#!/usr/bin/env python3
"""The formatting check of the tree: every C++ file of the product, the tests and the
benchmarks must be as clang-format writes it (.clang-format), and no line may be longer
than 100 columns, text that clang-format leaves alone (string literals, embedded scripts,
fenced tables) included. SPARC target programs under target/ are not checked.

  check_format.py [--clang-format PROGRAM] [FILE ...]

Without files every C++ file below the source root is checked. Exits 1 after naming every
file that differs and every line that is too long; `clang-format -i FILE` fixes the first.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
SOURCES = re.compile(r"\.(cc|h)$")
SKIP = {"target", ".git", ".ci", "cmake", "scripts"}
COLUMNS = 100


def cxx_files():
    found = []
    for top, dirs, files in os.walk(ROOT):
        if top == ROOT:
            dirs[:] = [d for d in dirs if d not in SKIP and not d.startswith("build")]
        dirs.sort()
        found += [os.path.relpath(os.path.join(top, f), ROOT) for f in sorted(files)
                  if SOURCES.search(f)]
    return found


def long_lines(path):
    problems = []
    with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as src:
        for n, line in enumerate(src, 1):
            width = len(line.rstrip("\n"))
            if width > COLUMNS:
                problems.append(f"{path}:{n}: {width} columns, more than {COLUMNS}\n")
    return problems


def layout(program, paths):
    """clang-format's complaints about a batch of files: one process per batch, as starting
    it costs more than formatting a file."""
    r = subprocess.run([program, "--dry-run", "--Werror", "--style=file", *paths], cwd=ROOT,
                       capture_output=True, text=True)
    if r.returncode == 0:
        return set()
    named = {p for p in paths if p in r.stderr}
    print(r.stderr, end="")
    return named or set(paths)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clang-format", default=os.environ.get("CLANG_FORMAT", "clang-format"))
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = args.files or cxx_files()
    bad = set()
    for path in files:
        problems = long_lines(path)
        if problems:
            bad.add(path)
            print("".join(problems), end="")
    jobs = os.cpu_count() or 2
    batches = [files[i::jobs] for i in range(jobs) if files[i::jobs]]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for named in pool.map(lambda b: layout(args.clang_format, b), batches):
            bad |= named
    failed = len(bad)
    if failed:
        print(f"format check: {failed} of {len(files)} file(s) differ; run clang-format -i on "
              f"them and break lines longer than {COLUMNS} columns")
        return 1
    print(f"format check: {len(files)} file(s) formatted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
