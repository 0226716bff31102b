#!/usr/bin/env python3
"""Runs every command that README.md shows, as a user would after the README's own set-up.

Each fenced sh block runs with bash (-euo pipefail) in one scratch folder, in README order,
standard input from /dev/null; there `scripts` is the tree's and `build/release` is the build
folder under test, which ZIRO_BUILD names to the scripts. A text block right after an sh block
holds lines its output must show, in that order (blanks at the ends of a line do not count).
A block after the line "<!-- readme-test: skip, ... -->" is not run: the reason says who runs it.

    python3 tests/tree/readme_test.py --readme README.md --build build/test
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

SHELL_LANGUAGES = ("sh", "bash", "shell")
SKIP_MARK = re.compile(r"^<!-- readme-test: skip, .+ -->$")
FENCE = re.compile(r"^```(\S*)\s*$")
BLOCK_TIMEOUT = 600  # a stuck command fails the test instead of blocking it


class Block:
    def __init__(self, language, line, text, skipped):
        self.language = language
        self.line = line
        self.text = text
        self.skipped = skipped
        self.expected = None


def parse(path):
    """The command blocks, each with the output block that follows it."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    previous = ""  # the last line with text before the current one, outside blocks
    last = None  # the last block, while only blank lines followed it
    i = 0
    while i < len(lines):
        line = lines[i]
        fence = FENCE.match(line)
        if not fence:
            if line.startswith("    ") and i > 0 and lines[i - 1] == "":
                sys.exit(f"{path}:{i + 1}: an indented code block; fence it as sh so it is run")
            if line.strip():
                previous = line.strip()
                last = None
            i += 1
            continue
        start = i
        i += 1
        body = []
        while i < len(lines) and lines[i].rstrip() != "```":
            body.append(lines[i])
            i += 1
        if i == len(lines):
            sys.exit(f"{path}:{start + 1}: the block is not closed")
        i += 1
        block = Block(fence.group(1), start + 1, "\n".join(body) + "\n",
                      bool(SKIP_MARK.match(previous)))
        if block.language == "text" and last is not None and last.language in SHELL_LANGUAGES:
            last.expected = [l.strip() for l in body if l.strip()]
            last = None
        else:
            blocks.append(block)
            last = block
        previous = ""
    return [b for b in blocks if b.language in SHELL_LANGUAGES]


def missing_lines(expected, output):
    """The expected lines that the output does not show in order, from the first missing."""
    got = [l.strip() for l in output.replace("\r", "").split("\n")]
    at = 0
    for n, want in enumerate(expected):
        while at < len(got) and got[at] != want:
            at += 1
        if at == len(got):
            return expected[n:]
        at += 1
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    readme = os.path.abspath(args.readme)
    build = os.path.abspath(args.build)
    root = os.path.dirname(readme)

    blocks = parse(readme)
    if not any(not b.skipped for b in blocks):
        sys.exit(f"{readme}: no sh block to run")

    with tempfile.TemporaryDirectory(prefix="ziro_readme_") as tmp:
        work = os.path.join(tmp, "work")
        home = os.path.join(tmp, "home")
        os.makedirs(os.path.join(work, "build"))
        os.makedirs(home)
        os.symlink(os.path.join(root, "scripts"), os.path.join(work, "scripts"))
        os.symlink(build, os.path.join(work, "build", "release"))
        env = dict(os.environ)
        env.update({
            "ZIRO_BUILD": build,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "LC_ALL": "C",
        })
        # Leak reports of the sanitizer build would mix into the output.
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")

        failures = 0
        for b in blocks:
            where = f"README.md:{b.line}"
            if b.skipped:
                print(f"{where}: skipped")
                continue
            print(f"{where}: running\n{b.text}", flush=True)
            try:
                done = subprocess.run(["bash", "-euo", "pipefail", "-c", b.text], cwd=work,
                                      env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, timeout=BLOCK_TIMEOUT)
            except subprocess.TimeoutExpired as e:
                out = (e.output or b"").decode(errors="replace")
                print(f"{where}: FAILED, still running after {BLOCK_TIMEOUT} s:\n{out}")
                failures += 1
                continue
            out = done.stdout.decode(errors="replace")
            if done.returncode != 0:
                print(f"{where}: FAILED with status {done.returncode}:\n{out}")
                failures += 1
                continue
            missing = missing_lines(b.expected or [], out)
            if missing:
                print(f"{where}: FAILED, the output lacks (in order) {missing}:\n{out}")
                failures += 1
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
