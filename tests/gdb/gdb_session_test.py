#!/usr/bin/env python3
"""Sessions of the real client, gdb-multiarch in batch mode, against the test server.

Usage: gdb_session_test.py --server SERVER --gdb GDB --part sessions|image|interrupt [--image ELF]
Each case starts the server, connects the client to the port the server chose,
and checks the client's output lines and the packets the server carried out.
Expected lines are exact, or regular expressions where they hold paths.
"""
import argparse
import re
import subprocess
import sys

try:
    import pexpect
except ImportError:  # the interrupt session needs a terminal for the client
    pexpect = None

MAIN_SESSION = {
    "name": "registers, memory, breakpoint, continue, detach",
    "server_args": ["--threads"],
    "commands": [
        "info threads",
        "p/x $pc",
        "p/x $g1",
        "set $g1 = 0x12345678",
        "p/x $g1",
        "x/2wx 0x40000100",
        "set {unsigned int}0x40000100 = 0xcafef00d",
        "set remote X-packet off",
        "set {unsigned int}0x40000104 = 0x0badf00d",
        "x/2wx 0x40000100",
        "break *0x40000040",
        "continue",
        "p/x $pc",
        "stepi",
        "p/x $pc",
        "delete",
        "detach",
    ],
    "client_lines": [
        "* 1    Thread 1 (Name: cpu0, Cpu: 0, State: SUPER) 0x40000000 in ?? ()",
        "$1 = 0x40000000",
        "$2 = 0x11",
        "$3 = 0x12345678",
        "0x40000100:\t0x00000000\t0x00000000",
        "0x40000100:\t0xcafef00d\t0x0badf00d",
        "Breakpoint 1 at 0x40000040",
        "Breakpoint 1, 0x40000040 in ?? ()",
        "$4 = 0x40000040",
        "0x40000044 in ?? ()",
        "$5 = 0x40000044",
        "[Inferior 1 (Remote target) detached]",
    ],
    "server_lines": [
        "> QStartNoAckMode",
        "> qXfer:features:read:target.xml:0,1000",
        "> P1=12345678",
        "> X40000100,4:....",
        "> M40000104,4:0badf00d",
        "> Z0,40000040,4",
        "> c",
        "> z0,40000040,4",
        "> D",
        "session ended: code 0, detached 1, killed 0",
        "memory 40000100: cafef00d 0badf00d",
        "g1 12345678, breakpoints left 0",
    ],
}

KILL_SESSIONS = [
    {
        "name": "kill with vKill",
        "server_args": [],
        "commands": ["kill"],
        "client_lines": ["[Inferior 1 (Remote target) killed]"],
        "server_lines": ["> vKill;a410", "session ended: code 2, detached 0, killed 1"],
    },
    {
        "name": "kill with k",
        "server_args": [],
        "commands": ["set remote kill-packet off", "kill"],
        "client_lines": ["[Inferior 1 (Remote target) killed]"],
        "server_lines": ["> k", "session ended: code 2, detached 0, killed 1"],
    },
    {
        "name": "leaving without a detach",
        "server_args": [],
        "commands": ["p/x $npc"],
        "client_lines": ["$1 = 0x40000004"],
        "server_lines": ["> vKill;a410", "session ended: code 2, detached 0, killed 1"],
    },
]


def file_command(image):
    """The client's command that loads the program: its path in double quotes, as the path
    may hold blanks."""
    return 'file "%s"' % re.sub(r'(["\\])', r"\\\1", image)


def image_session(image):
    """The client loads a SPARC program, checks it with qCRC and stops in it by name."""
    return {
        "name": "load, compare-sections, breakpoint by name",
        "server_args": [],
        "setup": [file_command(image)],
        "commands": [
            "load",
            "compare-sections",
            "p/x escaped",
            "p counter",
            "break add_escaped",
            "continue",
            "info symbol $pc",
            "set {char}&counter = 9",
            "compare-sections .data",
            "detach",
        ],
        "client_lines": [
            re.compile(r"Loading section \.text, size 0x[0-9a-f]+ lma 0x40000000"),
            re.compile(r"Start address 0x40000000, load size \d+"),
            re.compile(r"Section \.text, range 0x40000000 -- 0x[0-9a-f]+: matched\."),
            re.compile(r"Section \.data, range 0x[0-9a-f]+ -- 0x[0-9a-f]+: matched\."),
            "$1 = {0x24, 0x23, 0x7d, 0x2a, 0x3, 0x7d, 0x23, 0x24, 0x2a, 0x0}",
            "$2 = 3",
            re.compile(r"Breakpoint 1, add_escaped \(n=0\) at .*session\.c:\d+"),
            "add_escaped in section .text",
            re.compile(r"Section \.data, range 0x[0-9a-f]+ -- 0x[0-9a-f]+: MIS-MATCHED!"),
            "[Inferior 1 (Remote target) detached]",
        ],
        "server_lines": [
            re.compile(r"> X40000000,[0-9a-f]+:.*"),
            re.compile(r"> qCRC:40000000,[0-9a-f]+"),
            re.compile(r"> Z0,[0-9a-f]+,4"),
            "> c",
            "> D",
            "session ended: code 0, detached 1, killed 0",
        ],
    }


def matches(expected, line):
    if isinstance(expected, str):
        return line == expected
    return expected.fullmatch(line) is not None


def in_order(expected, lines):
    """The expected lines appear in `lines` in this order; returns the first missing one."""
    position = 0
    for want in expected:
        while position < len(lines) and not matches(want, lines[position]):
            position += 1
        if position == len(lines):
            return want if isinstance(want, str) else want.pattern
        position += 1
    return None


def run_case(server, gdb, case):
    proc = subprocess.Popen([server] + case["server_args"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    try:
        first = proc.stdout.readline().split()
        if len(first) != 2 or first[0] != "port":
            return "server did not report its port: %r" % first
        port = first[1]
        args = [gdb, "-nx", "-batch",
                "-ex", "set pagination off", "-ex", "set confirm off",
                # Without an executable the client cannot know the target's byte order.
                "-ex", "set endian big"]
        for command in case.get("setup", []) + ["target remote 127.0.0.1:" + port]:
            args += ["-ex", command]
        for command in case["commands"]:
            args += ["-ex", command]
        client = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, timeout=120)
        server_out, _ = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return "timed out"
    client_lines = client.stdout.splitlines()
    server_lines = server_out.splitlines()
    missing = in_order(case["client_lines"], client_lines)
    if missing is not None:
        return "client output lacks %r:\n%s" % (missing, client.stdout)
    missing = in_order(case["server_lines"], server_lines)
    if missing is not None:
        return "server output lacks %r:\n%s" % (missing, server_out)
    if proc.returncode != 0:
        return "server exited with %d:\n%s" % (proc.returncode, server_out)
    return None


def run_interrupt_case(server, gdb):
    """Ctrl-C at the client during a run: the interrupt byte stops the endless program, and
    only that run: the step after it reports no signal."""
    proc = subprocess.Popen([server, "--endless"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    client = None
    try:
        port = proc.stdout.readline().split()[1]
        client = pexpect.spawn(gdb, ["-nx", "-q", "-ex", "set pagination off", "-ex", "set confirm off",
                                     "-ex", "set endian big", "-ex", "target remote 127.0.0.1:" + port],
                               timeout=60, encoding="utf-8")
        client.expect_exact("(gdb) ")
        client.sendline("continue")
        client.expect_exact("Continuing.")
        # Interrupt only once the target runs and polls for input.
        while proc.stdout.readline().strip() != "running":
            pass
        client.sendintr()
        client.expect_exact("Program received signal SIGINT, Interrupt.")
        client.expect_exact("(gdb) ")
        client.sendline("stepi")
        client.expect_exact("(gdb) ")
        if "received signal" in client.before:
            raise ValueError("stepi after the interrupt reported a signal: %r" % client.before)
        client.sendline("detach")
        client.expect_exact("[Inferior 1 (Remote target) detached]")
        client.sendline("quit")
        client.expect(pexpect.EOF)
        server_out, _ = proc.communicate(timeout=60)
    except (pexpect.ExceptionPexpect, subprocess.TimeoutExpired, IndexError, ValueError) as error:
        proc.kill()
        proc.communicate()
        return "%s\nclient output:\n%s" % (error, client.before if client else "")
    missing = in_order(["> c", "> D", "session ended: code 0, detached 1, killed 0"], server_out.splitlines())
    if missing is not None:
        return "server output lacks %r:\n%s" % (missing, server_out)
    return None


def report(name, error):
    print("%s: %s" % (name, "ok" if error is None else "FAILED"))
    if error is not None:
        print(error)
    return 0 if error is None else 1


def main():
    parser = argparse.ArgumentParser(description="Sessions of the real client against the test server.")
    parser.add_argument("--server", required=True)
    parser.add_argument("--gdb", required=True)
    parser.add_argument("--part", required=True, choices=["sessions", "image", "interrupt"])
    parser.add_argument("--image", help="the SPARC program of the image session")
    options = parser.parse_args()
    failures = 0
    if options.part == "sessions":
        for case in [MAIN_SESSION] + KILL_SESSIONS:
            failures += report(case["name"], run_case(options.server, options.gdb, case))
    elif options.part == "image":
        if not options.image:
            parser.error("--image is needed for the image session")
        case = image_session(options.image)
        failures += report(case["name"], run_case(options.server, options.gdb, case))
    elif pexpect is None:
        print("interrupt during a run: skipped, python3-pexpect is missing")
    else:
        failures += report("interrupt during a run", run_interrupt_case(options.server, options.gdb))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
