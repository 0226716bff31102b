#!/usr/bin/env python3
"""Commands whose work grows with their arguments stop on Ctrl-C: at the prompt
of the real program on a pseudo-terminal, each long listing is interrupted
after its first lines, the prompt comes back and the next command works;
SIGTERM ends the program in the middle of one.

    ZIRO=build/test/ziro python3 tests/commands/interrupt_test.py [case...]
"""
import os
import re
import signal
import sys
import tempfile

import pexpect

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from pty_spawn import spawn  # noqa: E402

ZIRO = os.environ.get("ZIRO", "ziro")
if os.sep in ZIRO:
    ZIRO = os.path.abspath(ZIRO)
PROMPT = "ziro> "
# Hang guards only: an interrupted listing is back in well under a second, a
# listing that ignores Ctrl-C runs for minutes.
START_TIMEOUT = 60
BACK_TIMEOUT = 30

# A loop at 0x40000000 that stores a word on every turn: its instructions fill
# the instruction trace and its stores the bus trace.
#   sethi %hi(0x40001000), %g1; st %g0, [%g1]; ba .-4; nop
LOOP = "wmem 0x40000000 0x03100004 0xc0204000 0x10bfffff 0x01000000"
TRACES = [LOOP, "inst len 2000000", "ahb len 1000000", "silent run 0x40000000 3000000"]

# Page tables in which every entry of a level points at the same table of the
# next: 256 x 64 x 64 pages, one line each in the verbose listing.
TABLES = [
    "wmem 0x40100000 0x04010101",                      # context 0 -> level 1 at 0x40101000
    "wmem 0x40101000 {*}[lrepeat 256 0x04010201]",     # level 1 -> level 2 at 0x40102000
    "wmem 0x40102000 {*}[lrepeat 64 0x04010241]",      # level 2 -> level 3 at 0x40102400
    "wmem 0x40102400 {*}[lrepeat 64 0x0400000e]",      # pages
    "mmu ctxptr 0x04010000",
]

LINE = r"\n +(0x)?[0-9a-f]{5,}"  # a listing line: an address or a time stamp

# name, the long command, the lines of its full listing
CASES = [
    ("disassemble", "disassemble 0 0x7fffffff", 0x7fffffff),
    ("inst", "inst 2000000", 2000000),
    ("hist", "hist 2000000", 2000000),
    ("ahb", "ahb 1000000", 1000000),
    ("mmu table", "mmu table -v", 256 * 64 * 64),
]


def interrupt(child, name, command, full):
    """Starts the command, presses Ctrl-C after its first lines; True when the
    prompt came back long before the listing's end and the next command works."""
    child.send(command + "\r")
    child.expect(LINE)
    child.expect(LINE)
    child.sendcontrol("c")
    child.expect_exact(PROMPT, timeout=BACK_TIMEOUT)
    shown = len(re.findall(LINE, child.before))
    child.send("echo alive\r")
    child.expect_exact("alive")
    child.expect_exact(PROMPT)
    if shown >= full // 2:
        print("%s: Ctrl-C did not stop the listing (%d lines shown)" % (name, shown))
        return False
    return True


def main(wanted):
    failed = []
    with tempfile.TemporaryDirectory(prefix="ziro_interrupt_") as home:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, XDG_CONFIG_HOME=home,
                   TERM="xterm", LC_ALL="C")
        env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        child = spawn(ZIRO, env=env, cwd=home, encoding="utf-8",
                              codec_errors="replace", timeout=START_TIMEOUT,
                              dimensions=(24, 120))
        child.expect_exact(PROMPT)
        for line in TRACES + TABLES:
            child.send(line + "\r")
            child.expect_exact(PROMPT)
        for name, command, full in CASES:
            if wanted and name not in wanted:
                continue
            try:
                ok = interrupt(child, name, command, full)
            except pexpect.ExceptionPexpect as e:
                print("%s: %s" % (name, e.__class__.__name__))
                return [name]
            if not ok:
                failed.append(name)
        # A termination signal ends the program in the middle of a listing too.
        child.send("disassemble 0 0x7fffffff\r")
        child.expect(LINE)
        child.kill(signal.SIGTERM)
        try:
            child.expect(pexpect.EOF, timeout=BACK_TIMEOUT)
        except pexpect.TIMEOUT:
            child.kill(signal.SIGKILL)
            failed.append("SIGTERM")
        child.close()
        if child.exitstatus != 1:
            failed.append("exit status %s after SIGTERM" % child.exitstatus)
    return failed


if __name__ == "__main__":
    failed = main(sys.argv[1:])
    if failed:
        print("failed: " + ", ".join(failed))
    sys.exit(1 if failed else 0)
