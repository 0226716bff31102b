#!/usr/bin/env python3
"""The instruction trace rings that "inst len" sets, through the real program in batch
mode. The longest rings of four processors are set up without being filled (the resident
memory barely grows), so the command answers at once; a length whose storage cannot be had
fails with the message as the command's result, and no processor's ring changes.

    ZIRO=build/test/ziro ZIRO_TARGET_DIR=build/test/target ZIRO_SANITIZE=ON \\
        python3 tests/commands/trace_rings_test.py

The storage that cannot be had comes from AddressSanitizer's limit on one allocation; a
build without it skips that part.
"""
import os
import re
import subprocess
import sys
import tempfile

ZIRO = os.environ.get("ZIRO", "ziro")
TARGET_DIR = os.environ.get("ZIRO_TARGET_DIR", "target")
SANITIZED = os.environ.get("ZIRO_SANITIZE", "").upper() in ("1", "ON", "TRUE", "YES")

# The resident memory in KiB, before and after the longest rings; four of them filled
# would be 4 x 4194304 x 28 bytes, 448 MiB.
UNFILLED = """
proc resident {} {
  set f [open /proc/[pid]/status]
  set text [read $f]
  close $f
  regexp {VmRSS:\\s+(\\d+)} $text -> kib
  return $kib
}
set before [resident]
inst len 4194304
puts "grown [expr {[resident] - $before}]"
"""

# Rings of 8 entries with entries in them; then rings of the longest length, which the
# limit refuses.
REFUSED = """
inst len 8
silent run -t 2000
puts "code [catch {inst len 4194304} r] result <$r>"
puts "entries [llength [silent inst 30 cpu0]]"
"""


def run(script, tmp, extra_env=None, numcpus="4"):
    path = os.path.join(tmp, "script.tcl")
    with open(path, "w") as f:
        f.write(script)
    env = dict(os.environ, HOME=tmp, XDG_DATA_HOME=tmp, XDG_CONFIG_HOME=tmp, LC_ALL="C")
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    if extra_env:
        env.update(extra_env)
    r = subprocess.run([ZIRO, "-batch", "-numcpus", numcpus, "-c", path,
                        os.path.join(TARGET_DIR, "mailbox.elf")],
                       env=env, cwd=tmp, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=600)
    return r.stdout.decode("latin-1") + r.stderr.decode("latin-1")


def main():
    failed = []
    with tempfile.TemporaryDirectory(prefix="ziro_rings_") as tmp:
        out = run(UNFILLED, tmp)
        m = re.search(r"^ *grown (-?\d+)$", out, re.M)
        if not m or int(m.group(1)) > 64 * 1024:
            print("the longest rings were filled:\n" + out)
            failed.append("unfilled")
        if SANITIZED:
            limit = {"ASAN_OPTIONS": "detect_leaks=0:allocator_may_return_null=1:"
                                     "max_allocation_size_mb=64"}
            out = run(REFUSED, tmp, limit, numcpus="2")
            expected = ("code 1 result <failed to allocate memory for instruction trace "
                        "history length 4194304>")
            if not re.search(r"^ *" + re.escape(expected) + "$", out, re.M):
                print("no message in the result:\n" + out)
                failed.append("message")
            if not re.search(r"^ *entries 8$", out, re.M):
                print("a processor lost its ring:\n" + out)
                failed.append("rings kept")
        else:
            print("skipped: the refused storage needs AddressSanitizer's allocation limit")
    if failed:
        print("failed: " + ", ".join(failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
