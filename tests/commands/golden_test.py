#!/usr/bin/env python3
"""Command scripts run through the real program in batch mode, their output
compared byte for byte with what the user must see.

Each golden/<name>.tcl runs with "ziro -batch <options> -c <name>.tcl" (the
options from a first line "# options: ...", where <target> stands for the
target folder); what it prints after its first line "echo ====" must equal
golden/<name>.txt, with the target folder shown as <target>, the source tree
as <source> and the scratch folder as <tmp>. The scratch folder
($env(ZIRO_TMP)) holds cmd_frames.aout, the raw image as SPARC a.out.

    ZIRO=build/test/ziro ZIRO_TARGET_DIR=build/test/target \\
        python3 tests/commands/golden_test.py <name>...
    ZIRO_UPDATE_GOLDEN=1 ... rewrites the .txt files from the output.
"""
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile

ZIRO = os.environ.get("ZIRO", "ziro")
TARGET_DIR = os.environ.get("ZIRO_TARGET_DIR", "")
SOURCE_DIR = os.environ.get("ZIRO_SOURCE_DIR", "")
GOLDEN_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden")
MARKER = "  ====\n"


def write_aout(path, image, entry):
    # Flag byte, machine 3 (SPARC), magic 0407; text, data, bss and symbol
    # sizes, entry, relocation sizes; then the text.
    header = struct.pack(">BBHIIIIIII", 0, 3, 0o407, len(image), 0, 0, 0, entry, 0, 0)
    with open(path, "wb") as f:
        f.write(header + image)


def run_case(name):
    script = os.path.join(GOLDEN_DIR, name + ".tcl")
    with open(script) as f:
        first = f.readline()
    options = shlex.split(first[len("# options:"):]) if first.startswith("# options:") else []
    options = [o.replace("<target>", TARGET_DIR) for o in options]
    with tempfile.TemporaryDirectory(prefix="ziro_golden_") as tmp:
        with open(os.path.join(TARGET_DIR, "cmd_frames.bin"), "rb") as f:
            write_aout(os.path.join(tmp, "cmd_frames.aout"), f.read(), 0x40000000)
        env = dict(os.environ)
        env.update({"HOME": tmp, "XDG_DATA_HOME": tmp, "XDG_CONFIG_HOME": tmp, "LC_ALL": "C",
                    "ZIRO_TMP": tmp, "ZIRO_TARGET_DIR": TARGET_DIR})
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        r = subprocess.run([ZIRO, "-batch"] + options + ["-c", script], env=env, cwd=tmp,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=300)
        out = r.stdout.decode("latin-1")
        out = out.replace(tmp, "<tmp>")
    if TARGET_DIR:
        out = out.replace(TARGET_DIR, "<target>")
    if SOURCE_DIR:
        out = out.replace(SOURCE_DIR, "<source>")
    # The simulator's own speed is the host's.
    out = re.sub(r"(Real-time performance|Simulator performance|Used time \(sys \+ user\)) +:.*",
                 r"\1 : <host>", out)
    at = out.find(MARKER)
    if at < 0:
        print("%s: no marker in the output (status %d)\n%s\n%s" %
              (name, r.returncode, out, r.stderr.decode("latin-1")))
        return False
    got = out[at + len(MARKER):]
    expected_path = os.path.join(GOLDEN_DIR, name + ".txt")
    if os.environ.get("ZIRO_UPDATE_GOLDEN"):
        with open(expected_path, "w", encoding="latin-1") as f:
            f.write(got)
        return True
    with open(expected_path, encoding="latin-1") as f:
        expected = f.read()
    if got != expected:
        import difflib
        sys.stdout.writelines(difflib.unified_diff(expected.splitlines(True), got.splitlines(True),
                                                   "expected/" + name, "got/" + name))
        print("\nstatus %d, stderr:\n%s" % (r.returncode, r.stderr.decode("latin-1")))
        return False
    if r.returncode != 0:
        print("%s: exit status %d\n%s" % (name, r.returncode, r.stderr.decode("latin-1")))
        return False
    return True


if __name__ == "__main__":
    names = sys.argv[1:] or sorted(n[:-4] for n in os.listdir(GOLDEN_DIR) if n.endswith(".tcl"))
    failed = [n for n in names if not run_case(n)]
    if failed:
        print("failed: " + " ".join(failed))
    sys.exit(1 if failed else 0)
