#!/usr/bin/env python3
"""Sessions of the real client, gdb-multiarch in batch mode, against the test server.

Usage: gdb_session_test.py SERVER GDB [sessions|interrupt]
Each case starts the server, connects the client to the port the server chose,
and checks the client's output lines and the packets the server carried out.
"""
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


def in_order(expected, lines):
    """The expected lines appear in `lines` in this order; returns the first missing one."""
    position = 0
    for line in expected:
        try:
            position = lines.index(line, position) + 1
        except ValueError:
            return line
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
                "-ex", "set endian big",
                "-ex", "target remote 127.0.0.1:" + port]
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
    """Ctrl-C at the client during a run: the interrupt byte stops the endless program."""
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
        client.sendline("detach")
        client.expect_exact("[Inferior 1 (Remote target) detached]")
        client.sendline("quit")
        client.expect(pexpect.EOF)
        server_out, _ = proc.communicate(timeout=60)
    except (pexpect.ExceptionPexpect, subprocess.TimeoutExpired, IndexError) as error:
        proc.kill()
        proc.communicate()
        return "%s\nclient output:\n%s" % (error, client.before if client else "")
    missing = in_order(["> c", "> D", "session ended: code 0, detached 1, killed 0"], server_out.splitlines())
    if missing is not None:
        return "server output lacks %r:\n%s" % (missing, server_out)
    return None


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["sessions"], ["interrupt"]):
        print(__doc__)
        return 2
    server, gdb = sys.argv[1], sys.argv[2]
    which = sys.argv[3] if len(sys.argv) == 4 else None
    failures = 0
    for case in [MAIN_SESSION] + KILL_SESSIONS if which != "interrupt" else []:
        error = run_case(server, gdb, case)
        print("%s: %s" % (case["name"], "ok" if error is None else "FAILED"))
        if error is not None:
            print(error)
            failures += 1
    if which == "sessions":
        pass
    elif pexpect is None:
        print("interrupt during a run: skipped, python3-pexpect is missing")
    else:
        error = run_interrupt_case(server, gdb)
        print("interrupt during a run: %s" % ("ok" if error is None else "FAILED"))
        if error is not None:
            print(error)
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
