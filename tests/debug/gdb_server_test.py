#!/usr/bin/env python3
"""Debugger sessions against the simulator's own server: `ziro -gdb PORT prog.elf`
on 127.0.0.1, with the real client (gdb-multiarch in batch mode) and with a raw
socket client that sends malformed packets.

Usage: gdb_server_test.py --ziro ZIRO --gdb GDB --targets DIR --case NAME

Each case starts ziro on a free port, runs its steps one after the other (a
client session, or a raw socket script), each once the server waits for a
connection, and checks the client's output, the replies and ziro's output.
Expected lines must appear in order; they are exact, or regular expressions
where they hold paths or addresses.
"""
import argparse
import errno
import fcntl
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

import pexpect

# The ordered line matching of the protocol engine's session test.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gdb"))
from gdb_session_test import file_command, in_order, matches  # noqa: E402
# Ports that ziro's server gets before any other program.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from ports import free_port, on_free_port  # noqa: E402

R = re.compile
WAITING = "Starting GDB server. Use Ctrl-C to stop waiting for connection."
TIMEOUT = 120


def ziro_env(home, **more):
    """ziro's environment: its files in home, the C locale, leaks not reported."""
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_DATA_HOME": home, "XDG_CONFIG_HOME": home, "LC_ALL": "C"})
    env.update(more)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    return env


class Terminal(pexpect.spawn):
    """ziro on a pseudo-terminal of its own, where Ctrl-C can be typed."""

    def announced(self):
        """Whether ziro announced its server; what was read is kept for the case to expect."""
        try:
            self.expect_exact(WAITING)
        except pexpect.ExceptionPexpect:
            return False
        self.buffer = self.before + self.after + self.buffer
        return True

    def stop(self):
        self.close(force=True)


def on_terminal(o, tmp, args):
    return Terminal(o.ziro, args, cwd=tmp, env=ziro_env(tmp, TERM="xterm"), encoding="latin-1",
                    timeout=TIMEOUT)


def gdb_on_terminal(o, tmp, args):
    """The real client on a pseudo-terminal, where Ctrl-C can be typed and questions answered."""
    env = dict(os.environ)
    env.update({"TERM": "dumb", "LC_ALL": "C"})
    return pexpect.spawn(o.gdb, args, cwd=tmp, env=env, encoding="latin-1", timeout=TIMEOUT)


class Simulator:
    """ziro with its output collected line by line (the console indents by two blanks)."""

    def __init__(self, ziro, args, cwd):
        self.proc = subprocess.Popen([ziro] + args, cwd=cwd, env=ziro_env(cwd),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
        self.lines = []
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.pid = self.proc.pid

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("latin-1").rstrip("\r\n")
            with self.cond:
                self.lines.append(line[2:] if line.startswith("  ") else line)
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def wait_for(self, text, count, timeout=TIMEOUT):
        """Until `text` has appeared `count` times; False when ziro ended first."""
        deadline = time.time() + timeout
        with self.cond:
            while True:
                if sum(1 for l in self.lines if l == text) >= count:
                    return True
                if None in self.lines or time.time() > deadline:
                    return False
                self.cond.wait(1)

    def output(self):
        with self.cond:
            return [l for l in self.lines if l is not None]

    def announced(self):
        """Whether ziro announced its server (false when it ended first)."""
        return self.wait_for(WAITING, 1)

    def stop(self):
        self.proc.kill()
        self.finish()

    def finish(self):
        try:
            code = self.proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            code = "killed after a timeout"
        self.reader.join(10)
        return code


def client_session(gdb, image, port, commands, expected, absent=(), target="remote"):
    """A batch session of the real client (`target remote`, or the target named); None, or
    what went wrong."""
    args = [gdb, "-nx", "-batch", "-ex", "set pagination off", "-ex", "set confirm off"]
    if image:
        args += ["-ex", file_command(image)]
    else:
        args += ["-ex", "set endian big"]
    args += ["-ex", "target %s 127.0.0.1:%d" % (target, port)]
    for command in commands:
        args += ["-ex", command]
    try:
        client = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=TIMEOUT)
    except subprocess.TimeoutExpired as error:
        return "client timed out: %s" % error
    lines = client.stdout.splitlines()
    missing = in_order(expected, lines)
    if missing is not None:
        return "client output lacks %r:\n%s" % (missing, client.stdout)
    for unwanted in absent:
        found = [l for l in lines if unwanted.search(l)]
        if found:
            return "client output holds %r:\n%s" % (found[0], client.stdout)
    return None


def session(o, tmp, program, commands, lines, options=("-numcpus", "1"), absent=(),
            sim_lines=("connected", "gdb: detached"), target="remote"):
    """ziro serving `program` in batch mode, one client session once the server waits,
    then ziro's exit code (0) and its own lines."""
    image = os.path.join(o.targets, program + ".elf")
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch"] + list(options) + ["-gdb", str(port), image], tmp))
    errors = [None if sim.wait_for(WAITING, 1) else "the server did not start"]
    if errors[0] is None:
        errors.append(client_session(o.gdb, image, port, commands, lines, absent, target))
    code = sim.finish()
    errors.append(check_sim(sim, code, 0, list(sim_lines)))
    return errors


def checksum(payload):
    return "%02x" % (sum(payload) % 256)


def frame(payload):
    if isinstance(payload, str):
        payload = payload.encode("latin-1")
    return b"$" + payload + b"#" + checksum(payload).encode()


class Raw:
    """A socket client that speaks the framing by hand."""

    def __init__(self, port, host="127.0.0.1", receive_buffer=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            # Fixed before connecting: the host does not grow it as the client reads.
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(TIMEOUT)
        self.sock.connect((host, port))
        self.pending = b""
        self.taken = 0  # bytes read from the socket
        self.ack = True  # QStartNoAckMode switches acknowledgements off

    def send(self, data):
        self.sock.sendall(data)

    def byte(self):
        while not self.pending:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError("the server closed the connection")
            self.pending += chunk
            self.taken += len(chunk)
        b, self.pending = self.pending[:1], self.pending[1:]
        return b

    def packet(self):
        """The next packet's payload (acknowledging it); output packets are collected too."""
        while self.byte() != b"$":
            pass
        payload = b""
        while True:
            b = self.byte()
            if b == b"#":
                break
            payload += b
        self.byte()
        self.byte()
        if self.ack:
            self.send(b"+")
        return payload.decode("latin-1")

    def ask(self, payload, then=b""):
        """Sends a packet (and the bytes `then` in the same write) and returns the replies up
        to the first one that is no output packet, as (output text, reply)."""
        self.send(frame(payload) + then)
        if self.ack:
            ack = self.byte()
            if ack != b"+":
                raise ValueError("no acknowledgement for %r: %r" % (payload, ack))
        return self.reply()

    def reply(self):
        """The replies up to the first one that is no output packet, as (output text, reply)."""
        output = ""
        while True:
            reply = self.packet()
            if reply.startswith("O") and reply != "OK" and re.fullmatch(r"O([0-9a-f]{2})+", reply):
                output += bytes.fromhex(reply[1:]).decode("latin-1")
                continue
            return output, reply

    def consumed(self):
        """The bytes of the server's that were read so far."""
        return self.taken - len(self.pending)

    def close(self):
        self.sock.close()


# --- the cases ---------------------------------------------------------------------------

def frames_case(o, tmp):
    """Save/restore code: break, continue, registers, three frames, memory, set var, stepi,
    next, a watchpoint, monitor commands, detach, and a second session after it."""
    image = os.path.join(o.targets, "gdb_frames.elf")
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1", "-port", str(port), image,
                 "-e", "gdb; echo between; gdb; mem counter 4"], tmp))
    # The client reports its own stops: no stop report of the simulator reaches it.
    quiet = [R(r".*stopped at breakpoint.*"), R(r".*hit watchpoint.*")]
    first = [
        # The breakpoints stay in the simulator while the target is stopped, so that
        # the monitor command lists them.
        "set breakpoint always-inserted on",
        "break inner",
        "continue",
        "info registers",
        "bt",
        "printf \"stack words %d %d\\n\", *(int *)$sp == $l0, *((int *)$sp + 7) == $l7",
        # A write to a window's save area lands in the window's register.
        "set $saved = $l1",
        "set *((int *)$sp + 1) = 77",
        "printf \"window word %d\\n\", $l1",
        "set $l1 = $saved",
        "frame 1",
        "printf \"caller window %d\\n\", $i0",
        "frame 0",
        "x/8xw &results",
        "set var counter = 100",
        "p counter",
        "set $before = $pc",
        "stepi",
        "p $pc - $before",
        "next",
        "watch counter",
        "continue",
        "monitor bp",
        "delete",
        "monitor reg",
        "detach",
    ]
    first_lines = [
        R(r"Breakpoint 1 at 0x[0-9a-f]+: file .*frames\.c, line \d+\."),
        R(r"(Thread \d+ hit )?Breakpoint 1, inner \(x=2\) at .*frames\.c:\d+"),
        R(r"g0 +0x0 +0"),
        R(r"sp +0x[0-9a-f]+ +0x[0-9a-f]+"),
        R(r"pc +0x[0-9a-f]+ +0x[0-9a-f]+ <inner\+\d+>"),
        R(r"#0  inner \(x=2\) at .*frames\.c:\d+"),
        R(r"#1  0x[0-9a-f]+ in middle \(x=1\) at .*frames\.c:\d+"),
        R(r"#2  0x[0-9a-f]+ in outer \(x=0\) at .*frames\.c:\d+"),
        R(r"#3  0x[0-9a-f]+ in main \(\) at .*frames\.c:\d+"),
        "stack words 1 1",
        "window word 77",
        R(r"#1  0x[0-9a-f]+ in middle \(x=1\) at .*frames\.c:\d+"),
        "caller window 1",
        R(r"0x[0-9a-f]+ <results>:\t0x00000000\t0x00000000\t0x00000000\t0x00000000"),
        "$1 = 100",
        "$2 = 4",
        R(r"\d+\s+counter = counter \+ y;"),
        "Hardware watchpoint 2: counter",
        R(r"(Thread \d+ hit )?Hardware watchpoint 2: counter"),
        "Old value = 100",
        "New value = 105",
        "NUM   ADDRESS     MASK        TYPE        EN CPU           SYMBOL",
        R(r"  \d+ : 0x[0-9a-f]{8}  0xffffffff  \(hard\)      Y     0 +inner \+ 0x[0-9a-f]+"),
        R(r"  \d+ : 0x[0-9a-f]{8}  0xffffffff  \(watch w\)   Y     0 +counter"),
        R(r" psr: [0-9a-f]{8}   wim: [0-9a-f]{8}   tbr: [0-9a-f]{8}   y: [0-9a-f]{8}"),
        "[Inferior 1 (Remote target) detached]",
    ]
    second = [
        "p counter",
        "monitor bp",
        "monitor bp outer",
        "continue",
        "monitor bp delete",
        "continue",
    ]
    second_lines = [
        "$1 = 105",
        "NUM   ADDRESS     MASK        TYPE        EN CPU           SYMBOL",
        R(r"breakpoint \d+ at 0x[0-9a-f]{8}:  outer \+ 0x4"),
        R(r"CPU 0 stopped at breakpoint \d+: outer \+ 0x4"),
        R(r"(Program|Thread \d+) received signal SIGTRAP, Trace/breakpoint trap\."),
        "[Inferior 1 (Remote target) exited normally]",
    ]
    errors = []
    if not sim.wait_for(WAITING, 1):
        errors.append("the server did not start")
    else:
        errors.append(client_session(o.gdb, image, port, first, first_lines, quiet))
        if sim.wait_for(WAITING, 2):
            errors.append(client_session(o.gdb, image, port, second, second_lines))
        else:
            errors.append("no second server")
        # The client left after the exit without a detach: the server waits again.
        if sim.wait_for(WAITING, 3):
            raw = Raw(port)
            errors.append(expect_reply(raw, "D", "OK"))
            raw.close()
        else:
            errors.append("no third server")
    code = sim.finish()
    errors.append(check_sim(sim, code, 0, [
        "gdb interface: using port %d" % port,
        "connected",
        "gdb: detached",
        "between",
        "connected",
        "gdb: disconnected",
        "connected",
        "gdb: detached",
        R(r"0x[0-9a-f]{8}  0000007e .*"),
    ]))
    return errors


def flat_case(o, tmp):
    """-mflat code on a processor with two register windows."""
    commands = [
        "break inner",
        "continue",
        "bt",
        "p $wim",
        "finish",
        "detach",
    ]
    lines = [
        R(r"(Thread \d+ hit )?Breakpoint 1, inner \(x=2\) at .*frames\.c:\d+"),
        R(r"#0  inner \(x=2\) at .*frames\.c:\d+"),
        R(r"#1  0x[0-9a-f]+ in middle \(x=1\) at .*frames\.c:\d+"),
        R(r"#2  0x[0-9a-f]+ in outer \(x=0\) at .*frames\.c:\d+"),
        R(r"#3  0x[0-9a-f]+ in main \(\) at .*frames\.c:\d+"),
        "$1 = 0",
        R(r"0x[0-9a-f]+ in middle \(x=1\) at .*frames\.c:\d+"),
        "Value returned is $2 = 10",
        "[Inferior 1 (Remote target) detached]",
    ]
    return session(o, tmp, "gdb_frames_flat", commands, lines, ["-numcpus", "1", "-nwin", "2"])


def smp_case(o, tmp):
    """Two processors shown as two threads, the first named on connecting; -gdbexit ends the
    program with the session."""
    commands = [
        "break secondary_work",
        "continue",
        "info threads",
        "bt",
        "thread 1",
        "bt 1",
        "monitor cpu",
        "delete",
        "tbreak smp.c:27",
        "continue",
        "p secondary_count",
        "continue",
    ]
    lines = [
        R(r"Thread 2 hit Breakpoint 1, secondary_work \(cpu=1\) at .*smp\.c:\d+"),
        R(r"  1    Thread 1 \(Name: cpu0, Cpu: 0, State: SUPER\) .*main \(\) at .*smp\.c:\d+"),
        R(r"\* 2    Thread 2 \(Name: cpu1, Cpu: 1, State: SUPER\) secondary_work \(cpu=1\) at .*"),
        R(r"#0  secondary_work \(cpu=1\) at .*smp\.c:\d+"),
        R(r"#1  0x[0-9a-f]+ in secondary_main \(cpu=1\) at .*smp\.c:\d+"),
        R(r"#2  0x[0-9a-f]+ in __secondary_start \(\) at .*crt0\.S:\d+"),
        R(r"\[Switching to thread 1 \(Thread 1\)\]"),
        R(r"#0  0x[0-9a-f]+ in main \(\) at .*smp\.c:\d+|#0  main \(\) at .*smp\.c:\d+"),
        "cpu 0: Started      <-- Current",
        "cpu 1: Started              ",
        # Processor 0 takes this stop, after one on thread 2: the stop names its thread.
        R(r"Thread 1 hit Temporary breakpoint \d+, main \(\) at .*smp\.c:27"),
        "$1 = 5",
        "[Inferior 1 (Remote target) exited normally]",
    ]
    # The status on connecting names the thread the client stands on; the second
    # processor's start-up code is its outermost frame.
    return session(o, tmp, "gdb_smp", commands, lines, ["-numcpus", "2", "-gdbexit"],
                   absent=[R(r"stopped without sending a thread-id"), R(r"Backtrace stopped"),
                           R(r"^#3 ")],
                   sim_lines=["connected", "gdb: disconnected", "-gdbexit specified, exiting"])


def extended_case(o, tmp):
    """In extended mode the program's end is a stop with SIGTERM, and a restart keeps the
    program counter: load before run starts the program again from its entry point. After
    the client's kill the client loads nothing; with its remote exec-file set, run has the
    server load the image and start it from its entry point."""
    image = os.path.join(o.targets, "gdb_frames.elf")
    ended = "Program received signal SIGTERM, Terminated."
    printed = "counter 26 results 12 14 16 18"
    loaded = "read 87 symbols"
    return session(o, tmp, "gdb_frames",
                   ["continue", "load", "run", "break inner", "load", "run", "kill", "delete",
                    "set remote exec-file " + image, "run", "detach"],
                   [ended, R(r"Start address 0x40000000, load size \d+"), ended,
                    R(r"Breakpoint 1, inner \(x=\d+\) at .*"),
                    "[Inferior 1 (Remote target) killed]", ended,
                    "[Inferior 1 (Remote target) detached]"],
                   ["-numcpus", "1", "-uout", "0"],
                   sim_lines=[loaded, "connected", printed, printed, loaded, printed,
                              "gdb: detached"],
                   target="extended-remote")


def stores_case(o, tmp):
    """A watchpoint on a word sees a store of every kind into it, the second word of a
    double word included; a watch the server refuses (a double) leaves the word watches
    working; the exit code reaches the client. At the prompt the hit of a double word
    shows the data stored."""
    watched = ["byte_word", "half_word", "pair_low[0]", "pair_high[1]", "swap_word",
               "ldstub_word"]
    commands = ["break main", "continue", "watch wide", "continue", "delete 2"]
    commands += ["watch " + w for w in watched] + ["continue"] * (len(watched) + 1)
    lines = ["Hardware watchpoint 2: wide", "Could not insert hardware watchpoint 2."]
    for n, (name, old, new) in enumerate([
            ("byte_word", 1, 0x11), ("half_word", 1, 0x2222), ("pair_low[0]", 1, 0x12345678),
            ("pair_high[1]", 1, 0x87654321), ("swap_word", 1, 7), ("ldstub_word", 1, 0xff01)]):
        lines += [R(r"(Thread \d+ hit )?Hardware watchpoint %d: %s" % (n + 3, re.escape(name))),
                  "Old value = %d" % old, "New value = %d" % new]
    lines.append("[Inferior 1 (Remote target) exited with code 03]")
    errors = session(o, tmp, "gdb_stores", commands, lines, ["-numcpus", "1", "-gdbexit"],
                     sim_lines=["connected", "gdb: disconnected", "-gdbexit specified, exiting"])
    image = os.path.join(o.targets, "gdb_stores.elf")
    sim = Simulator(o.ziro, ["-batch", image, "-e", "bp watch pair_high; run"], tmp)
    errors.append(check_sim(sim, sim.finish(), 0, [
        R(r"CPU 0 hit watchpoint 1  main \+ 0x[0-9a-f]+, addr 0x[0-9a-f]{8}, "
          r"new data 0x12345678:0x87654321 \(double word write\)")]))
    return errors


def trap_case(o, tmp):
    """A trap that no handler of the program takes: the run-time's line naming it reaches the
    client with the program's output (UART 0 forwarded), then the exit code 0x100 | tt (one
    byte of it). Backtraces from trap handlers, windowed and flat, pass the run-time's trap
    entry and reach the trapping line."""
    lines = ["dividing by zero",
             R(r"unexpected trap 0x2a \(division by zero\) at 0x[0-9a-f]{8}"),
             "[Inferior 1 (Remote target) exited with code 052]"]
    errors = session(o, tmp, "rt_divzero", ["continue"], lines,
                     ["-numcpus", "1", "-u", "0", "-gdbuartfwd", "-gdbexit"],
                     sim_lines=["connected", "gdb: disconnected", "-gdbexit specified, exiting"])
    # Past main too: the start-up code is the outermost frame. The trapped frame stands at
    # the dividing instruction itself.
    commands = ["break trap_default_handler", "continue", "set backtrace past-main on", "bt",
                "frame 2", "x/i $pc", "detach"]
    lines = [R(r"#0  trap_default_handler \(tt=42, frame=0x[0-9a-f]+\) at .*trap\.c:\d+"),
             "#1  <signal handler called>",
             R(r"#2  0x[0-9a-f]+ in main \(\) at .*rt_divzero\.c:\d+"),
             R(r"#3  0x[0-9a-f]+ in __reset \(\) at .*crt0\.S:\d+"),
             R(r"\d+\s+printf\(\"not reached: %u\\n\", 100 / divisor\);"),
             R(r"=> 0x[0-9a-f]+ <main\+\d+>:\tudiv .*"),
             "[Inferior 1 (Remote target) detached]"]
    unwound = [R(r"Backtrace stopped"), R(r"^#4 ")]
    errors += session(o, tmp, "rt_divzero", commands, lines, absent=unwound)
    commands = ["break service", "continue", "bt", "frame 3", "detach"]
    lines = [R(r"#0  service \(tt=160, f=0x[0-9a-f]+\) at .*rt_traps\.c:\d+"),
             R(r"#1  0x[0-9a-f]+ in __trap_dispatch \(.*\) at .*trap\.c:\d+"),
             "#2  <signal handler called>",
             R(r"#3  0x[0-9a-f]+ in main \(\) at .*rt_traps\.c:\d+"),
             R(r"\d+\s+__asm__ volatile\(\"mov 1, %%g5\\n\\t\""),
             "[Inferior 1 (Remote target) detached]"]
    errors += session(o, tmp, "rt_traps_flat", commands, lines, ["-numcpus", "1", "-nwin", "2"],
                      absent=[R(r"Backtrace stopped")])
    return errors


def kill_case(o, tmp):
    """The client leaves without a detach: kill (vKill), kill with k, and the end of its
    batch; the breakpoints of each session are gone in the next."""
    image = os.path.join(o.targets, "gdb_frames.elf")
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1", "-gdb", str(port), image], tmp))
    sessions = [
        (["break inner", "kill"], ["[Inferior 1 (Remote target) killed]"]),
        (["monitor bp", "break middle", "set remote kill-packet off", "kill"],
         ["NUM   ADDRESS     MASK        TYPE        EN CPU           SYMBOL",
          "[Inferior 1 (Remote target) killed]"]),
        (["monitor bp", "break outer"],
         ["NUM   ADDRESS     MASK        TYPE        EN CPU           SYMBOL"]),
    ]
    errors = []
    for n, (commands, lines) in enumerate(sessions, 1):
        if not sim.wait_for(WAITING, n):
            errors.append("no server for session %d" % n)
            break
        # Only the header: no breakpoint of an earlier session is left.
        errors.append(client_session(o.gdb, image, port, commands, lines,
                                     [R(r"^\s+\d+ : 0x")]))
    if sim.wait_for(WAITING, len(sessions) + 1):
        raw = Raw(port)
        errors.append(expect_reply(raw, "D", "OK"))
        raw.close()
    code = sim.finish()
    errors.append(check_sim(sim, code, 0, ["gdb: disconnected"] * 3 + ["gdb: detached"]))
    return errors


def expect_reply(raw, payload, want):
    try:
        _, reply = raw.ask(payload)
    except (OSError, EOFError, ValueError) as error:
        return "%r: %s" % (payload, error)
    if not matches(want, reply):
        return "%r answered %r, expected %r" % (payload, reply, want if isinstance(want, str)
                                                 else want.pattern)
    return None


# The engine's malformed packets (and a few edge ones) with the replies the running
# server must give: the same as the engine's own tests where the target plays no part.
MALFORMED = [
    ("?", "T00thread:00000001;"),
    ("qAttached", "0"),
    ("qAttached;1", "E22"),
    ("qCRC", ""),
    ("qSymbol::", "OK"),
    ("qTStatus", ""),
    ("qXfer:features:read:other.xml:0,10", ""),
    ("qXfer:features:read:target.xml:x,10", ""),
    ("qRcmd,6", "E23"),
    ("qRcmd,6g", "E23"),
    ("qRcmd,6100", "E23"),
    ("vMustReplyEmpty", ""),
    ("vCont?", "vCont;c;s"),
    ("vContX", ""),
    ("vCont;", "E34"),
    ("vCont;t", "E34"),
    ("vCont;cx", "E31"),
    ("vCont;c:1", "E31"),
    ("vCont;C0x", "E30"),
    ("vCont;C", "E30"),
    ("vCont;C0;x", "E31"),
    ("vCont;C5", ""),
    ("vRun;4", "E36"),
    ("vRun;4g", "E36"),
    ("vRun;6100", "E36"),
    ("vRun;6e6f2d737563682d66696c65", "E36"),
    ("Hc-1", "OK"),
    ("Hc2", "OK"),
    ("Hc0", "OK"),
    ("Hg0", "OK"),
    ("Hgx", "E09"),
    ("Hg5", "E09"),
    ("D;1", "E04"),
    ("c1x", "E02"),
    ("cx", "E02"),
    ("c123456789abcdef01", "E02"),
    ("C5", ""),
    ("Cx", "E01"),
    ("C0x", "E01"),
    ("s1x", "E25"),
    ("S0x", "E01"),
    ("S5", ""),
    ("p48", "E18"),
    ("p-1", "E18"),
    ("p", "E18"),
    ("pffffffffffffffffff", "E18"),
    ("p1x", "E18"),
    ("P48=0", "E18"),
    ("P-1=0", "E18"),
    ("P1", "E19"),
    ("P1=", "E19"),
    ("P1=123456789", "E19"),
    ("P1=xy", "E19"),
    ("G", "E06"),
    ("G00", "E06"),
    ("m40000000", "E12"),
    ("m,4", "E12"),
    ("m40000000,", "E15"),
    ("m40000000,2001", "E15"),
    ("m40000000,8000000000000001", "E15"),
    ("m40000000,10000000000000000", "E15"),
    ("m40000000,0", ""),
    ("m100000000,4", "E16"),
    ("mfffffffc,4", R(r"[0-9a-f]{8}")),
    ("mfffffffe,4", "E16"),
    ("M40000000", "E12"),
    ("M40000000,2", "E13"),
    ("M40000000,0:", "OK"),
    ("M40000000,2:01", "E14"),
    ("M40000000,2:010203", "E14"),
    ("M40000000,1:zz", "E14"),
    ("M40000000,8000000000000001:00", "E14"),
    ("M407ffffc,4:00000000", "OK"),
    ("M407ffffd,4:00000000", "E14"),
    ("M8000010c,4:00000010", "OK"),
    ("X40000000", "E40"),
    ("X40000000,1", "E41"),
    ("X40000000,0:", "OK"),
    ("X40000000,4:ab", "E42"),
    ("X40000000,1:ab", "E42"),
    ("X40000000,ffffffffffffffff:a", "E42"),
    ("X407ffffc,4:abcd", "OK"),
    ("X407ffffd,4:abcd", "E42"),
    ("Z", "E43"),
    ("Zx,0,4", "E43"),
    ("Z0", "E43"),
    ("Z01,0,4", "E43"),
    ("Z0,", "E44"),
    ("Z0,40000000", "E44"),
    ("Z0,40000000,", "E44"),
    ("Z0,40000000,4x", "E44"),
    ("Z0,40000000,4;X1,0", "OK"),
    ("z0,40000000,4", "OK"),
    ("Z0,40000000,2", ""),
    ("Z3,40000000,4", ""),
    ("Z4,40000000,4", ""),
    ("Z2,40000000,2", "E46"),
    ("Z2,40000000,8", "E46"),
    ("z2,40000000,0", "OK"),
    ("Z9,40000000,4", "E46"),
    ("Z0,100000000,4", "E46"),
    ("T5", "E29"),
    ("T1", "OK"),
    ("qC", "QC00000001"),
    ("qfThreadInfo", "m00000001,00000002"),
    ("qsThreadInfo", "l"),
    ("qThreadExtraInfo,1", b"Name: cpu0, Cpu: 0, State: SUPER".hex()),
    ("Q", ""),
    ("QStartNoAckModeX", ""),
    ("\x7f", ""),
    ("\xff", ""),
    ("vRun;", R(r"T00.*")),
]


# A client that goes on with its next packet without acknowledging the last reply, and an
# acknowledgement byte in the same write right behind that packet: the byte came before the
# packet's reply and is not about it. Each packet is answered once; what the client sends
# once it has the reply counts, and a '-' then sends the reply again.
AHEAD = [("m40000000,4", b"-"), ("p44", b"-"), ("?", b"-"), ("qC", b"-"),
         ("m40000000,4", b"+"), ("qC", b"+")]


def acknowledged_ahead(raw):
    """The AHEAD rows on an acknowledged link; the errors."""
    errors = []
    for payload, behind in AHEAD:
        row = "%r with %r behind it" % (payload, behind)
        raw.ack = False
        raw.send(frame("p45"))
        if raw.byte() != b"+":
            raise ValueError("%s: no acknowledgement for p45" % row)
        raw.packet()
        raw.send(frame(payload) + behind)
        if raw.byte() != b"+":
            raise ValueError("%s: no acknowledgement" % row)
        reply = raw.packet()
        # Once it has the reply: its acknowledgement, or a request for it again, and a status
        # request in the same write.
        raw.send((b"-" if behind == b"+" else b"+") + frame("qAttached"))
        came = []
        while True:
            b = raw.byte()
            if b == b"+":
                break
            if b == b"$":
                raw.pending = b + raw.pending
                came.append(raw.packet())
        raw.ack = True
        status = raw.packet()
        want = [reply] if behind == b"+" else []
        if came != want or status != "0":
            errors.append("%s: %r answered %r, then %r came before the next reply %r"
                          % (row, payload, reply, came, status))
    return errors


def raw_case(o, tmp):
    """A raw client sends malformed packets to the running server; a client that vanishes
    mid-packet or mid-run leaves the server and the prompt working; stop reports of the
    client's own breakpoints are not sent; an interrupt byte stops an endless run."""
    image = os.path.join(o.targets, "gdb_frames.elf")
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-port", str(port), image,
                 "-e", "gdb; echo prompt works; catch {gdb 80} m; puts $m; "
                 "catch {gdb 65536} m; puts $m"], tmp))
    errors = []
    waits = 0

    def connect():
        nonlocal waits
        waits += 1
        if not sim.wait_for(WAITING, waits):
            raise RuntimeError("no server for connection %d" % waits)
        return Raw(port)

    try:
        # 1: half a packet, then gone.
        raw = connect()
        raw.send(b"$m40000000,")
        raw.close()
        # 2: malformed packets, one by one, on an acknowledged connection.
        raw = connect()
        for payload, want in MALFORMED:
            errors.append(expect_reply(raw, payload, want))
        # A checksum error is answered with '-'.
        raw.send(b"$?#00")
        if raw.byte() != b"-":
            errors.append("a bad checksum was not refused")
        errors += acknowledged_ahead(raw)
        # A monitor command's output comes as output packets, then OK.
        output, reply = raw.ask("qRcmd," + b"echo hello".hex())
        if output != "hello\n" or reply != "OK":
            errors.append("monitor echo gave %r, %r" % (output, reply))
        # gdb postload starts the processor at its entry point; gdb reset keeps the PC.
        _, pc = raw.ask("p44")
        _, npc = raw.ask("p45")
        for command, want_pc in [("ep 0x40000100 cpu0", pc), ("gdb postload", "40000100"),
                                 ("ep clear", "40000100"), ("gdb reset", "40000100")]:
            errors.append(expect_reply(raw, "qRcmd," + command.encode().hex(), "OK"))
            errors.append(expect_reply(raw, "p44", want_pc))
        errors.append(expect_reply(raw, "P44=" + pc, "OK"))
        errors.append(expect_reply(raw, "P45=" + npc, "OK"))
        # A step to a breakpoint of the client's own: the stop reply alone, no stop report.
        _, pc = raw.ask("p44")
        start = int(pc, 16)
        errors.append(expect_reply(raw, "Z0,%x,4" % (start + 4), "OK"))
        output, reply = raw.ask("c")
        if output or not reply.startswith("T05"):
            errors.append("a stop at the client's breakpoint sent %r, %r" % (output, reply))
        errors.append(expect_reply(raw, "z0,%x,4" % (start + 4), "OK"))
        # An endless loop (ba . ; nop) at PC, stopped by the interrupt byte.
        at = start + 4
        errors.append(expect_reply(raw, "M%x,8:1080000001000000" % at, "OK"))
        raw.send(frame("c%x" % at))
        if raw.byte() != b"+":
            errors.append("no acknowledgement for the endless run")
        time.sleep(0.5)
        raw.send(b"\x03")
        reply = raw.packet()
        while re.fullmatch(r"O([0-9a-f]{2})+", reply):
            reply = raw.packet()
        if not reply.startswith("T02"):
            errors.append("the interrupt byte gave %r" % reply)
        # 3: a client that vanishes while the target runs.
        raw.send(frame("c"))
        raw.byte()
        raw.close()
        raw = connect()
        errors.append(expect_reply(raw, "?", R(r"T0[02]thread:00000001;")))
        # A packet longer than the engine takes ends the session.
        raw.send(b"$" + b"m" * 0x4001 + b"#00")
        try:
            while raw.byte():
                pass
        except (EOFError, OSError):
            pass
        raw.close()
        raw = connect()
        errors.append(expect_reply(raw, "D", "OK"))
        raw.close()
    except (RuntimeError, OSError, EOFError, ValueError) as error:
        errors.append(str(error))
    code = sim.finish()
    errors.append(check_sim(sim, code, 0, [
        "gdb: disconnected",
        "gdb: disconnected",
        "gdb: disconnected",
        "gdb: detached",
        "prompt works",
        "illegal port number: 80",
        "illegal port number: 65536",
    ]))
    return errors


def serving(o, tmp, options, images, errors):
    """ziro in batch mode on one processor, serving on a free port given after the options:
    (simulator, port) once it waits for a client, else (None, port) with the error noted."""
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1"] + options + [str(port)] + images, tmp))
    if sim.wait_for(WAITING, 1):
        return sim, port
    errors.append("no server with %s" % options)
    sim.finish()
    return None, port


def options_case(o, tmp):
    """Without options an unmapped word cannot be read until the monitor command by which
    Eclipse identifies itself; with -eclipse it reads as ff bytes, -swbp leaves software
    breakpoints to the client, -aout moves low writes to RAM, and -gdbuartfwd sends the
    program's UART output to the client. A write to the stack words of the current window
    lands in its %l0, unless -mflat says that the program keeps no frames in windows; -ni
    leaves the processor as reset left it."""
    image = os.path.join(o.targets, "gdb_frames.elf")
    runs = [
        ([], [
            ("m30000000,4", R(r"E\d\d")),
            ("Z0,40001000,4", "OK"),
            ("z0,40001000,4", "OK"),
            ("qRcmd," + b"puts $quarn_version".hex(), "OK"),
            ("m30000000,4", "ffffffff"),
        ]),
        (["-eclipse", "-swbp", "-aout", "-gdbuartfwd", "-u", "0", "-mflat"], [
            ("m30000000,4", "ffffffff"),
            ("Z0,40001000,4", ""),
            ("Z1,40001000,4", "OK"),
            ("z1,40001000,4", "OK"),
            ("M100,4:deadbeef", "OK"),
            ("m40000100,4", "deadbeef"),
            ("m100,4", R(r"(?!deadbeef)[0-9a-f]{8}")),
        ]),
    ]
    errors = []
    for options, exchanges in runs:
        sim, port = serving(o, tmp, options + ["-gdb"], [image], errors)
        if not sim:
            continue
        try:
            raw = Raw(port)
            for payload, want in exchanges:
                errors.append(expect_reply(raw, payload, want))
            _, sp = raw.ask("p0e")
            errors.append(expect_reply(raw, "M%x,4:11223344" % int(sp, 16), "OK"))
            errors.append(expect_reply(raw, "m%x,4" % int(sp, 16), "11223344"))
            _, l0 = raw.ask("p10")
            if (l0 == "11223344") == ("-mflat" in options):
                errors.append("%s: %%l0 is %s after the write to its stack word" % (options, l0))
            output, reply = raw.ask("c")
            forwarded = "counter 26 results 12 14 16 18\n" in output
            if reply != "W00" or forwarded != ("-gdbuartfwd" in options):
                errors.append("%s: the run sent %r, %r" % (options, output, reply))
            errors.append(expect_reply(raw, "D", "OK"))
            raw.close()
        except (OSError, EOFError, ValueError) as error:
            errors.append("%s: %s" % (options, error))
        errors.append(check_sim(sim, sim.finish(), 0, ["connected", "gdb: detached"]))
    # Without the boot loader's set-up (-ni) the processor is as reset left it: PC 0, no
    # stack pointer, WIM 0; the current window's registers and memory read as they are.
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1", "-ni", "-gdb", str(port), image], tmp))
    if sim.wait_for(WAITING, 1):
        try:
            raw = Raw(port)
            for payload, want in [("p44", "00000000"), ("p0e", "00000000"), ("p42", "00000000"),
                                  ("m40000000,4", R(r"[0-9a-f]{8}")), ("D", "OK")]:
                errors.append(expect_reply(raw, payload, want))
            raw.close()
        except (OSError, EOFError, ValueError) as error:
            errors.append("-ni: %s" % error)
    else:
        errors.append("no server with -ni")
    errors.append(check_sim(sim, sim.finish(), 0, ["connected", "gdb: detached"]))
    errors += forwarded_lines(o, tmp)
    return errors


# The lines of gdb_nul from the n-th on, as the client gets them: the NUL dropped.
def nul_lines(first, count):
    return "".join("nul %d AB\n" % n for n in range(first, first + count))


def forwarded_lines(o, tmp):
    """With -gdbuartfwd, paced and with -fast_uart, a program's output reaches the client
    whole and in order: a NUL byte in each line is dropped, not the end of the output. What
    it printed right before a store into a watched word comes before the stop reply."""
    image = os.path.join(o.targets, "gdb_nul.elf")
    errors = []
    for options in ([], ["-fast_uart"]):
        sim, port = serving(o, tmp, options + ["-u", "0", "-gdbuartfwd", "-gdb"], [image], errors)
        if not sim:
            continue
        try:
            raw = Raw(port)
            output, _ = raw.ask("qRcmd," + b"mem last_line 4".hex())
            address = re.search(r"0x([0-9a-f]{8})", output).group(1)
            errors.append(expect_reply(raw, "Z2,%s,4" % address, "OK"))
            # Each line ends with the transmitter drained, then the store that counts it.
            output, reply = raw.ask("c")
            if not output.endswith(nul_lines(0, 1)) or not re.match(r"T05.*watch:", reply):
                errors.append("%s: the run to the watchpoint sent %r, %r" %
                              (options, output, reply))
            errors.append(expect_reply(raw, "z2,%s,4" % address, "OK"))
            raw.send(frame("c"))
            if raw.byte() != b"+":
                errors.append("%s: no acknowledgement for the run" % options)
            want = nul_lines(1, 20)
            output, reply = "", None
            while want not in output and reply is None:
                packet = raw.packet()
                if re.fullmatch(r"O([0-9a-f]{2})+", packet):
                    output += bytes.fromhex(packet[1:]).decode("latin-1")
                else:
                    reply = packet
            if reply is None:
                raw.send(b"\x03")
                more, reply = raw.reply()
                output += more
            # The run's own text begins after the terminal's warning.
            if not output.split("\r\n")[-1].startswith(want):
                errors.append("%s: the run sent %r" % (options, output))
            if not reply.startswith("T02"):
                errors.append("%s: the break gave %r" % (options, reply))
            errors.append(expect_reply(raw, "D", "OK"))
            raw.close()
        except (OSError, EOFError, ValueError, AttributeError) as error:
            errors.append("%s: %s" % (options, error))
            sim.proc.kill()
        errors.append(check_sim(sim, sim.finish(), 0, ["connected", "gdb: detached"]))
    return errors


def refused(host, port):
    """None when nothing listens at host:port, else what went wrong."""
    try:
        socket.create_connection((host, port), timeout=TIMEOUT).close()
    except ConnectionRefusedError:
        return None
    return "%s:%d accepted a connection" % (host, port)


def address_case(o, tmp):
    """The server listens on the address it is given, and only there: -gdbaddr at start-up,
    then the gdb command's -address back to 127.0.0.1; other addresses are refused."""
    image = os.path.join(o.targets, "gdb_frames.elf")
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1", "-gdbaddr", "127.0.0.2", image, "-e",
                 "gdb %d; gdb -address 127.0.0.1 %d; catch {gdb -address 1.2.3} m; "
                 "puts $m; catch {gdb -address 1.2.3.\U0001f600} m; puts $m" % (port, port)], tmp))
    errors = []
    for n, (host, other) in enumerate([("127.0.0.2", "127.0.0.1"), ("127.0.0.1", "127.0.0.2")], 1):
        if not sim.wait_for(WAITING, n):
            errors.append("no server on %s" % host)
            break
        errors.append(refused(other, port))
        try:
            raw = Raw(port, host)
            errors.append(expect_reply(raw, "D", "OK"))
            raw.close()
        except OSError as error:
            errors.append("%s: %s" % (host, error))
    code = sim.finish()
    errors.append(check_sim(sim, code, 0, [
        "gdb interface: using port %d" % port,
        "Warning: the GDB server listens on 127.0.0.2: any host that reaches it can run commands "
        "of this prompt",
        WAITING,
        "gdb: detached",
        "gdb interface: using port %d" % port,
        WAITING,
        "gdb: detached",
        "Invalid IPv4 address: 1.2.3",
        # A character beyond the BMP comes back whole (output lines are read as Latin-1).
        "Invalid IPv4 address: 1.2.3." + "\U0001f600".encode().decode("latin-1"),
    ]))
    return errors


def refused_case(o, tmp):
    """A gdb command that is refused during a session (as a monitor command) or fails on its
    words changes nothing: the server listens again on 127.0.0.1 at its own port. The refusal
    is the command's error result."""
    image = os.path.join(o.targets, "gdb_frames.elf")
    other = free_port()
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1", image, "-e",
                 "gdb %d; catch {gdb -address 0.0.0.0 x}; "
                 "catch {gdb -address 0.0.0.0 %d 1}; gdb" % (port, other)], tmp))
    busy = "gdb: a debugger session is already active\n"
    monitor = [("gdb -address 0.0.0.0 %d" % other, busy), ("gdb %d" % other, busy),
               ("gdb -address 0.0.0.0 x", 'expected integer but got "x"\n'),
               ("puts [list [catch {gdb %d} r] $r]" % other, "1 {%s}\n" % busy.rstrip("\n"))]
    errors = []
    for n in (1, 2, 3):
        if not sim.wait_for(WAITING, n):
            errors.append("no server %d" % n)
            break
        # Nothing listens beyond loopback or at the other port.
        errors += [refused("127.0.0.2", port), refused("127.0.0.1", other)]
        try:
            raw = Raw(port)
            for command, want in monitor if n == 1 else []:
                output, reply = raw.ask("qRcmd," + command.encode().hex())
                if not output.startswith(want) or reply != "OK":
                    errors.append("monitor %s: %r, %r" % (command, output, reply))
            # The first client leaves without a detach: the command serves the next.
            errors.append(None if n == 1 else expect_reply(raw, "D", "OK"))
            raw.close()
        except (OSError, EOFError, ValueError) as error:
            errors.append("client %d: %s" % (n, error))
    code = sim.finish()
    errors.append(check_sim(sim, code, 0, ["gdb: disconnected", "gdb: detached", "gdb: detached"]))
    warned = [l for l in sim.output() if l.startswith("Warning: the GDB server listens")]
    if warned:
        errors.append("ziro warned: %r" % warned[0])
    return errors


def sigint_case(o, tmp):
    """SIGINT while a client is connected and idle drops it and the server waits for the next,
    every time: right after the connection was accepted, and right after a reply. SIGINT
    during the wait for a client ends the gdb command with success: a batch run with -gdb
    ends with status 0, and catch gives 0."""
    image = os.path.join(o.targets, "gdb_frames.elf")
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1", "-gdb", str(port), image], tmp))
    clients = 20
    errors = []
    for n in range(1, clients + 1):
        if not sim.wait_for(WAITING, n):
            errors.append("no server for client %d" % n)
            break
        try:
            raw = Raw(port)
            if n % 2:
                if not sim.wait_for("connected", n):
                    raise ValueError("the connection was not accepted")
            elif expect_reply(raw, "?", R(r"T\w+thread:\w+;")):
                raise ValueError("no reply")
            sim.proc.send_signal(signal.SIGINT)
            # A client that stays gets nothing: the read ends with the socket's timeout.
            while raw.byte():
                pass
        except (EOFError, ConnectionResetError):
            # Closed, or reset when the acknowledgement of the reply was still unread.
            raw.close()
            continue
        except (OSError, ValueError) as error:
            sim.proc.kill()
            return ["client %d was not dropped: %s\n%s" % (n, error, "\n".join(sim.output()))]
    if sim.wait_for(WAITING, clients + 1):
        sim.proc.send_signal(signal.SIGINT)
    errors.append(check_sim(sim, sim.finish(), 0, ["connected", "gdb: disconnected"] * clients))
    sim, _ = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1", image, "-e",
                 "puts \"gdb gave [catch {gdb %d}]\"" % port], tmp))
    if sim.wait_for(WAITING, 1):
        sim.proc.send_signal(signal.SIGINT)
    errors.append(check_sim(sim, sim.finish(), 0, ["gdb gave 0"]))
    return errors


def ctrlc_case(o, tmp):
    """Ctrl-C on the terminal ends the wait for a client, also after a session that ran a
    monitor command and ended with the client's kill or with the program's exit."""
    image = os.path.join(o.targets, "gdb_frames.elf")
    sim, port = on_free_port(lambda port: on_terminal(
        o, tmp, ["-numcpus", "1", "-uout", "0", "-gdb", str(port), image]))
    sessions = [
        (["monitor echo hi", "kill"], "[Inferior 1 (Remote target) killed]"),
        (["monitor echo hi", "continue"], "[Inferior 1 (Remote target) exited normally]"),
    ]
    errors = []
    try:
        for n, (commands, ending) in enumerate(sessions):
            if n:
                sim.sendline("gdb %d" % port)
            sim.expect_exact(WAITING)
            errors.append(client_session(o.gdb, image, port, commands, ["hi", ending]))
            sim.expect_exact("gdb: disconnected")
            sim.expect_exact(WAITING)
            sim.sendintr()
            sim.expect_exact("ziro> ", timeout=30)
        sim.sendline("quit")
        sim.expect(pexpect.EOF)
    except (pexpect.TIMEOUT, pexpect.EOF) as error:
        errors.append("no prompt after Ctrl-C: %s\n%s" % (type(error).__name__, sim.before))
    sim.close(force=True)
    return errors


# Work that ends by itself: it sends what it sends when asked alone, but for a step's trace
# line, which names the time it ran at.
SHORT_WORK = [("qRcmd," + b"echo a".hex(), None), ("qRcmd," + b"info sys".hex(), None),
              ("qCRC:40000000,4", None),
              ("qRcmd," + b"step 1".hex(), R(r" +\d+ +[0-9a-f]{8} +[0-9a-f]{8} .*\n"))]


def queued_behind(raw, payload, output):
    """The client's next packet, a status request, in the same write as work that ends by
    itself: the work's output (as when asked alone, or `output`) and reply come in full,
    then the status that a request alone gives. None, or what went wrong."""
    alone = raw.ask(payload)
    _, status = raw.ask("?")
    raw.send(frame(payload) + frame("?"))
    if raw.ack and raw.byte() != b"+":
        return "no acknowledgement for %r" % payload
    got = raw.reply()
    if got[1] != alone[1] or not matches(output or alone[0], got[0]):
        return "%r with a packet behind it gave %r, alone %r" % (payload, got, alone)
    _, queued = raw.reply()
    if queued != status:
        return "the packet behind %r got %r, alone %r" % (payload, queued, status)
    return None


def breaks_case(o, tmp):
    """Long work of one packet stops on the client's break byte, on SIGINT and on the
    client's next packet: a monitor command's memory listing and a checksum over the whole
    address space (with -eclipse every word reads, so only an interruption ends it early).
    The break ends the work it came during and marks no stop: the next status is that of
    the last stop (none yet), and the link goes on; the next packet is answered in place of
    the work. Work that ends by itself is answered in full before the next packet, with
    acknowledgements and without."""
    image = os.path.join(o.targets, "gdb_frames.elf")
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1", "-eclipse", "-gdb", str(port), image], tmp))
    works = [("qRcmd," + b"mem 0 0x7fffffff".hex(), "OK"), ("qCRC:0,100000000", "E16")]
    interrupters = [("break", lambda raw: raw.send(b"\x03")),
                    ("SIGINT", lambda raw: sim.proc.send_signal(signal.SIGINT)), ("leave", None),
                    ("next packet", lambda raw: raw.send(NEXT))]
    errors = []
    servers = 1
    if not sim.wait_for(WAITING, 1):
        errors.append("the server did not start")
    else:
        raw = Raw(port)
        try:
            for payload, want in works:
                for name, interrupt in interrupters:
                    raw.send(frame(payload))
                    if raw.byte() != b"+":
                        errors.append("no acknowledgement for %r" % payload)
                    time.sleep(0.5)
                    if interrupt is None:
                        servers += 1
                        raw = left(sim, raw, port, servers)
                        errors.append(expect_reply(raw, "?", "T00thread:00000001;"))
                        continue
                    interrupt(raw)
                    # A listing that is not stopped sends output for minutes.
                    deadline = time.time() + TIMEOUT
                    reply = raw.packet()
                    while re.fullmatch(r"O([0-9a-f]{2})+", reply) and time.time() < deadline:
                        reply = raw.packet()
                    # The next packet takes the place of the work's reply.
                    expected = R(r"[0-9a-f]{8}") if name == "next packet" else want
                    if not matches(expected, reply):
                        errors.append("%s during %r: %r" % (name, payload, reply))
                    errors.append(expect_reply(raw, "?", "T00thread:00000001;"))
            for ack in (True, False):
                if not ack:
                    errors.append(expect_reply(raw, "QStartNoAckMode", "OK"))
                    raw.ack = False
                errors += [queued_behind(raw, payload, output) for payload, output in SHORT_WORK]
            errors.append(expect_reply(raw, "D", "OK"))
        except (OSError, EOFError, ValueError) as error:
            errors.append(str(error))
            sim.proc.kill()
        raw.close()
    errors.append(check_sim(sim, sim.finish(), 0, ["connected"] + ["gdb: disconnected"] * 2 +
                            ["gdb: detached"]))
    errors += monitor_run_breaks(o, tmp)
    errors += unread_clients(o, tmp)
    return errors


# How long the server may take to wait again after its client left during the work of a
# packet: far more than it takes, far less than the work would go on.
BACK_WITHIN = 30


def left(sim, raw, port, servers, receive_buffer=None):
    """The client leaves during the work of its packet; the next client, once the server
    waits for the `servers`-th time."""
    raw.close()
    begun = time.time()
    if not sim.wait_for(WAITING, servers, BACK_WITHIN):
        raise ValueError("no server %.0f s after the client left" % (time.time() - begun))
    return Raw(port, receive_buffer=receive_buffer)


# The output a break may wait behind, in bytes: well above what the server keeps back
# (what the client's socket holds, and a packet or two), far below what a run sends in a
# second.
UNREAD_BOUND = 1 << 19


# Monitor commands that run until something stops them: a loop of short runs, a loop and a
# wait that run nothing.
LOOPS = ["set n 0; while 1 {incr n; silent cont 1 ms}", "while 1 {}", "after 30000"]
RUNS = ("run", "cont", LOOPS[0])


# What the client sends during a monitor command: a break, or its next packet with a break
# behind it (as gdb does when it gave up on the command and goes on with its next one).
BREAK = b"\x03"
NEXT = frame("m40000000,4") + b"\x03"
# What gdb sends as it gives up on a monitor command: a '-' each time a read of the reply
# timed out, with acknowledgements a '+' as it stops reading, then its next command's packet;
# and a '-' right behind that packet, which came before the packet's reply.
GAVE_UP = b"---+" + NEXT
GAVE_UP_AHEAD = b"---+" + frame("m40000000,4") + b"-\x03"
# A client that leaves with much sent and unread: packets, then the end of its link.
QUEUED = frame("m40000000,4") * 160


def break_monitor(raw, command, then=BREAK):
    """The client's break half a second into a monitor command, or its next packet: the
    command's reply (OK after a break; after a packet none, which the packet's own reply
    takes the place of, and the break behind it is for that packet), the status (SIGINT
    after a run the break stopped, else the one before) and the next command, a run that
    goes its full length and prints its stop; the errors."""
    status = "T02thread:00000001;" if command in RUNS else raw.ask("?")[1]
    raw.send(frame("qRcmd," + command.encode().hex()))
    if raw.ack and raw.byte() != b"+":
        return ["no acknowledgement for monitor %s" % command]
    time.sleep(0.5)
    raw.send(then)
    what = "a break" if then == BREAK else "a packet"
    raw.sock.settimeout(BACK_WITHIN)
    try:
        _, reply = raw.reply()
    except socket.timeout:
        raise ValueError("monitor %s: no reply %d s after %s" % (command, BACK_WITHIN, what))
    finally:
        raw.sock.settimeout(TIMEOUT)
    want = "OK" if then == BREAK else R(r"[0-9a-f]{8}")
    errors = [None if matches(want, reply) else "monitor %s after %s: %r" % (command, what, reply),
              expect_reply(raw, "?", status)]
    output, reply = raw.ask("qRcmd," + b"cont 1 ms".hex())
    if "Stopped at time" not in output or "Interrupt!" in output or reply != "OK":
        errors.append("after monitor %s: cont 1 ms gave %r, %r" % (command, output, reply))
    return errors


def monitor_run_breaks(o, tmp):
    """A run that a monitor command starts (of a program that never ends) stops on the
    client's break, also when the command restarts the simulation first, and when the
    client leaves: the next client finds it stopped by that, also when it left much input
    unread. A break (or the client's next packet, or its leaving) ends a command that loops,
    with runs or without, as a second Ctrl-C ends a script at the prompt: the reply comes
    (the packet's own, for a packet, also behind what gdb sends as it gives up the command),
    and the next command runs and prints, with or without acknowledgements. Without
    acknowledgements a break waits behind a bounded amount of output: of a run whose
    forwarded output the client did not read for a second (none of it lost), and of a
    monitor command that prints a line per instruction. A monitor command's exit ends
    everything: the script around the gdb command too."""
    image = os.path.join(o.targets, "chatter.elf")
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1", "-u", "0", "-gdbuartfwd", image,
                 "-e", "gdb %d; puts after" % port], tmp))
    errors = []
    if not sim.wait_for(WAITING, 1):
        return ["the server for the endless program did not start"]
    raw = Raw(port)
    servers = 1
    try:
        for command, then in ([("run", BREAK), ("cont", BREAK)] + [(l, BREAK) for l in LOOPS] +
                              [(c, NEXT) for c in ["cont"] + LOOPS] +
                              [("cont", GAVE_UP), ("cont", GAVE_UP_AHEAD),
                               (LOOPS[2], GAVE_UP_AHEAD)] +
                              [("cont", None), ("step 1000000000", None), (LOOPS[0], None),
                               (LOOPS[1], None), (LOOPS[1], QUEUED)]):
            if then not in (None, QUEUED):
                errors += break_monitor(raw, command, then)
                continue
            raw.send(frame("qRcmd," + command.encode().hex()))
            if raw.byte() != b"+":
                errors.append("no acknowledgement for monitor %s" % command)
            time.sleep(0.5)
            if then:
                raw.send(then)
            servers += 1
            raw = left(sim, raw, port, servers)
            errors.append(expect_reply(raw, "?", "T02thread:00000001;"))
        servers += 1
        raw = left(sim, raw, port, servers, receive_buffer=1 << 16)
        errors.append(expect_reply(raw, "QStartNoAckMode", "OK"))
        raw.ack = False
        for payload, want, reading in [("c", "T02thread:00000001;", False),
                                       ("qRcmd," + b"step 100000000".hex(), "OK", True)]:
            raw.send(frame(payload))
            begun = time.time()
            while time.time() < begun + 1.5:
                if reading:
                    raw.packet()
                else:
                    time.sleep(0.1)
            before = raw.consumed()
            raw.send(b"\x03")
            output, reply = raw.reply()
            unread = raw.consumed() - before
            if not reply.startswith(want) or unread > UNREAD_BOUND:
                errors.append("%r: %d bytes before the break's %r" % (payload, unread, reply))
            if reading:
                continue
            # The program's whole lines, numbered without a gap: the first and the last of
            # the run may be cut.
            lines = output.split("\nInterrupt!")[0].split("\n")[1:-1]
            numbers = [int(line[8:]) for line in lines if re.fullmatch(r"chatter \d+", line)]
            if not numbers or numbers != list(range(numbers[0], numbers[0] + len(numbers))):
                errors.append("forwarded output with lines lost: %r" % output)
        for command, then in ([(l, BREAK) for l in LOOPS] + [(c, NEXT) for c in ["cont"] + LOOPS] +
                              [("cont", GAVE_UP), ("cont", GAVE_UP_AHEAD)]):
            errors += break_monitor(raw, command, then)
        errors.append(expect_reply(raw, "qRcmd," + b"exit 3".hex(), "OK"))
    except (OSError, EOFError, ValueError) as error:
        errors.append("monitor run: %s" % error)
        sim.proc.kill()
    raw.close()
    errors.append(check_sim(sim, sim.finish(), 3, ["connected"] + ["gdb: disconnected"] * 7))
    if "after" in sim.output():
        errors.append("the script went on after the monitor command's exit")
    return errors


def held_back(raw):
    """Until the output that the client does not read stops growing: ziro waits for it."""
    held, since = -1, time.time()
    deadline = since + TIMEOUT
    while time.time() < deadline:
        now = struct.unpack("i", fcntl.ioctl(raw.sock.fileno(), termios.FIONREAD, b"\0" * 4))[0]
        if now != held:
            held, since = now, time.time()
        elif now > 0 and time.time() - since >= 1:
            return
        time.sleep(0.1)
    raise ValueError("the output never filled the client's buffer")


# Clients that stop reading what ziro sends them: with acknowledgements or without, what
# they send (a run, a monitor command that traces each instruction, or many long memory
# reads), and what comes while ziro waits for them: Ctrl-C or their break, after which they
# read again, or Ctrl-C once between packets or twice during a run, which gives them up.
# A client that acknowledges nothing holds the run before it begins, at its first output
# (the terminal's warning). SIGTERM ends ziro in order.
STEP = frame("qRcmd," + b"step 1000000000".hex())
UNREAD = [(False, frame("c"), "Ctrl-C, then read"), (False, frame("c"), "break, then read"),
          (True, frame("c"), "Ctrl-C unacknowledged, then read"),
          (False, frame("c"), "Ctrl-C twice"), (True, frame("c"), "Ctrl-C twice"),
          (False, STEP, "Ctrl-C twice"), (False, frame("m40000000,2000") * 64, "Ctrl-C"),
          (False, frame("c"), "SIGTERM")]


def unread_clients(o, tmp):
    """A client that stops reading the output of a run (the program's forwarded output, or
    a monitor command's trace) holds the run, not ziro on its terminal: Ctrl-C there stops
    the run, as the client's break does, and the client gets the stop once it reads again,
    also when the run had not begun. A second Ctrl-C while the client still takes nothing
    gives it up ("gdb: disconnected"), and the next client is served at once, monitor
    commands too. Between packets (the client's replies wait) one Ctrl-C gives it up, as it
    drops an idle client. SIGTERM gives it up too, and ziro ends in order."""
    image = os.path.join(o.targets, "chatter.elf")
    sim, port = on_free_port(lambda port: on_terminal(
        o, tmp, ["-numcpus", "1", "-u", "0", "-gdbuartfwd", "-gdb", str(port), image]))
    errors = []
    row = "start"
    try:
        for ack, sent, how in UNREAD:
            row = "%s, %r, %s" % ("acknowledged" if ack else "no acknowledgements", sent[:20], how)
            sim.expect_exact(WAITING)
            raw = Raw(port, receive_buffer=1 << 14)
            if not ack:
                errors.append(expect_reply(raw, "QStartNoAckMode", "OK"))
                raw.ack = False
            raw.send(sent)
            if ack and raw.byte() != b"+":
                raise ValueError("no acknowledgement")
            unacknowledged = how.startswith("Ctrl-C unacknowledged")
            raw.ack = ack and not unacknowledged
            raw.packet()
            if not unacknowledged:
                held_back(raw)
            if how.startswith("break"):
                raw.send(b"\x03")
            elif how == "SIGTERM":
                sim.kill(signal.SIGTERM)
                break
            else:
                sim.sendintr()
            if how in ("Ctrl-C twice", "Ctrl-C unacknowledged, then read"):
                # Far apart, so that the terminal's two signals stay two; before the
                # acknowledgement, so that ziro takes the Ctrl-C while it waits for it.
                time.sleep(1)
            if how == "Ctrl-C twice":
                sim.sendintr()
            if how.endswith("then read"):
                if unacknowledged:
                    raw.ack = True
                    raw.send(b"+")
                begun = raw.consumed()
                reply = raw.packet()
                while (re.fullmatch(r"O([0-9a-f]{2})+", reply) and
                       raw.consumed() - begun < UNREAD_BOUND):
                    reply = raw.packet()
                if not reply.startswith("T02thread:00000001;"):
                    errors.append("%s: %r after %d bytes" % (row, reply[:40],
                                                             raw.consumed() - begun))
            else:
                sim.expect_exact("gdb: disconnected")
                sim.expect_exact(WAITING)
                served = Raw(port)
                errors.append(expect_reply(served, "?", "T02thread:00000001;"))
                output, reply = served.ask("qRcmd," + b"echo served".hex())
                if (output, reply) != ("served\n", "OK"):
                    errors.append("%s: the next client's monitor echo gave %r, %r"
                                  % (row, output, reply))
                served.close()
            raw.close()
            sim.expect_exact("gdb: disconnected")
        sim.expect_exact("gdb: disconnected")
        sim.expect(pexpect.EOF)
        raw.close()
    except (pexpect.ExceptionPexpect, OSError, EOFError, ValueError) as error:
        errors.append("%s: %s: %s\n%s" % (row, type(error).__name__, error, sim.before))
    sim.close(force=True)
    return errors


# The client's break bytes during a run, with acknowledgements or without them: one sent
# after the run began or in the same write as the packet that starts it, two together,
# and two 0.3 s apart.
BREAKS = [(ack, how) for ack in (True, False)
          for how in ("after the packet", "with the packet", "twice", "twice apart")]


def interrupt_case(o, tmp):
    """One break byte gives one SIGINT stop: the run it stops reports SIGINT, and the next
    step SIGTRAP, also after a second break byte during the same run. A break byte that comes
    while nothing runs (alone, or in the write of a step) is dropped: the step reports
    SIGTRAP. The next run, to a breakpoint at the next instruction as the client steps,
    reports SIGTRAP. The same through the real client: Ctrl-C during continue, then stepi,
    next and continue to the program's end, on one processor and on two."""
    image = os.path.join(o.targets, "gdb_release.elf")
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1", "-gdb", str(port), image], tmp))
    errors = []
    at = None
    for n, (ack, how) in enumerate(BREAKS, 1):
        row = "%s, break byte %s" % ("acknowledged" if ack else "no acknowledgements", how)
        if not sim.wait_for(WAITING, n):
            errors.append("%s: no server" % row)
            break
        try:
            raw = Raw(port)
            if not ack:
                errors.append(expect_reply(raw, "QStartNoAckMode", "OK"))
                raw.ack = False
            if at is None:
                at = int(raw.ask("p44")[1], 16)
                # An endless loop (ba . ; nop): only the break byte ends a run of it.
                errors.append(expect_reply(raw, "M%x,8:1080000001000000" % at, "OK"))
            if how == "with the packet":
                _, reply = raw.ask("c%x" % at, b"\x03")
            else:
                raw.send(frame("c%x" % at))
                if ack and raw.byte() != b"+":
                    raise ValueError("no acknowledgement for the endless run")
                time.sleep(0.5)
                raw.send(b"\x03\x03" if how == "twice" else b"\x03")
                if how == "twice apart":
                    time.sleep(0.3)
                    raw.send(b"\x03")
                _, reply = raw.reply()
            if not reply.startswith("T02thread:00000001;"):
                errors.append("%s: the break byte gave %r" % (row, reply))
            errors.append(expect_reply(raw, "s", R(r"T05thread:00000001;.*")))
            # While nothing runs: a break byte alone, then one in the write of a step.
            raw.send(b"\x03")
            time.sleep(0.3)
            errors.append(expect_reply(raw, "s", R(r"T05thread:00000001;.*")))
            raw.send(b"\x03" + frame("s"))
            if ack and raw.byte() != b"+":
                raise ValueError("no acknowledgement for the step after a break byte")
            _, reply = raw.reply()
            if not reply.startswith("T05thread:00000001;"):
                errors.append("%s: a step in one write with a break byte gave %r" % (row, reply))
            _, npc = raw.ask("p45")
            errors.append(expect_reply(raw, "Z0,%x,4" % int(npc, 16), "OK"))
            errors.append(expect_reply(raw, "c", R(r"T05.*;44:%s;.*" % npc)))
            errors.append(expect_reply(raw, "z0,%x,4" % int(npc, 16), "OK"))
            errors.append(expect_reply(raw, "?", "T05thread:00000001;"))
            raw.close()
        except (OSError, EOFError, ValueError) as error:
            errors.append("%s: %s" % (row, error))
    if sim.wait_for(WAITING, len(BREAKS) + 1):
        raw = Raw(port)
        errors.append(expect_reply(raw, "D", "OK"))
        raw.close()
    errors.append(check_sim(sim, sim.finish(), 0, ["gdb: disconnected"] * len(BREAKS) +
                            ["gdb: detached"]))
    # On two processors the second is never started: it sleeps at the reset address. The
    # client's thread list reads it, which must not make the interrupt name it; and its
    # own step runs the system until it wakes, so Ctrl-C ends that wait, on the processor
    # that ran.
    sessions = [
        (1, [], [], "continue", ["stepi", "next"]),
        (1, [], [], "continue", []),
        (1, ["set remote noack-packet off"], [], "continue", ["stepi", "next"]),
        (2, [], ["info threads"], "continue", ["stepi", "next"]),
        (2, [], ["thread 2"], "stepi", ["stepi"]),
    ]
    for cpus, settings, before, run, commands in sessions:
        errors.append(interrupted_client(o, tmp, image, cpus, settings, before, run, commands))
    errors += interrupted_threads(o, tmp, image)
    errors += [given_up_monitor(o, tmp, settings) for settings in GIVEN_UP_SETTINGS]
    return errors


# A monitor command that runs the program without end, in short runs with waits between:
# the simulated time stays far from its limit however fast ziro runs. A run that went on to
# the limit would end the command by itself, and its output and OK would go out while the
# client gives it up, to be read as the replies of its next command.
GIVEN_UP = "while 1 {silent cont 1 ms; after 1}"
# With acknowledgements and without: the client sends a '-' each time a read of the reply
# times out, and with acknowledgements a '+' as it stops reading.
GIVEN_UP_SETTINGS = [[], ["set remote noack-packet off"]]


def given_up_monitor(o, tmp, settings):
    """The real client gives up on a monitor command that runs the program without end:
    Ctrl-C twice, and `n` to its question when it asks. Its next command sends packets while
    the command still runs: they end it and are answered, and the Ctrl-C behind them stops
    the run that they began. None, or what went wrong."""
    image = os.path.join(o.targets, "forever.elf")
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1", "-uout", "0", "-gdbexit", "-gdb", str(port), image],
        tmp))
    if not sim.wait_for(WAITING, 1):
        return "given up: the server did not start"
    args = ["-nx", "-q", "-ex", "set pagination off", "-ex", "set width 0", "-ex",
            file_command(image)]
    for setting in settings:
        args += ["-ex", setting]
    args += ["-ex", "target remote 127.0.0.1:%d" % port]
    client = gdb_on_terminal(o, tmp, args)
    error = None
    try:
        client.expect_exact("(gdb) ")
        client.sendline("monitor " + GIVEN_UP)
        if not sim.wait_for("running until stopped", 1):
            raise ValueError("the program did not run")
        client.sendintr()
        # Far apart, so that the terminal's two signals stay two. The client gives up at the
        # first when it came between two of its reads, else it asks at the second.
        time.sleep(1)
        client.sendintr()
        if client.expect_exact(["Stop debugging it? (y or n)", "Quit"]) == 0:
            client.sendline("n")
            client.expect_exact("Quit")
        # Past the prompts of both ways.
        client.sendline("echo given up\\n")
        client.expect(R(r"\ngiven up\r?\n"))
        client.expect_exact("(gdb) ")
        # The packets of continue go out as soon as it is typed: once they are answered, the
        # client says so, and a Ctrl-C then stops the run.
        client.sendline("set debug remote 1")
        client.expect_exact("(gdb) ")
        client.sendline("continue")
        client.expect(R(r"Sending packet: \$(c|vCont;c)#"))
        client.sendintr()
        client.expect_exact("Program received signal SIGINT, Interrupt.")
        client.expect_exact("(gdb) ")
        client.sendline("set debug remote 0")
        client.expect_exact("(gdb) ")
        client.sendline("kill")
        client.expect_exact("(y or n)")
        client.sendline("y")
        client.expect_exact("[Inferior 1 (Remote target) killed]")
        client.sendline("quit")
        client.expect(pexpect.EOF)
    except (pexpect.ExceptionPexpect, ValueError) as failure:
        error = "given up %s: %s; client output:\n%s" % (settings, failure, client.before)
        sim.proc.kill()
    client.close(force=True)
    code = sim.finish()
    return error or check_sim(sim, code, 0, ["running until stopped", "gdb: disconnected",
                                             "-gdbexit specified, exiting"])


def interrupted_threads(o, tmp, image):
    """Four processors, three never started: the first and the last thread, and the one
    past them. A continue is for the thread of the last stop, not for the one chosen for
    register reads. A step of the last, asleep, runs until the break byte, which names it;
    the next continue is for it too, until Hc names the first."""
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "4", "-gdb", str(port), image], tmp))
    if not sim.wait_for(WAITING, 1):
        return ["four processors: no server"]
    errors = []
    raw = Raw(port)

    def interrupted(payload):
        raw.send(frame(payload))
        if raw.byte() != b"+":
            raise ValueError("no acknowledgement for %r" % payload)
        time.sleep(0.5)
        raw.send(b"\x03")
        return raw.reply()[1]

    try:
        errors.append(expect_reply(raw, "?", "T00thread:00000001;"))
        errors.append(expect_reply(raw, "Hg5", "E09"))
        for payload, thread in [("Hg4", None), ("vCont;c", 1), ("Hg4", None), ("s", 4), ("c", 4),
                                ("Hc1", None), ("c", 1)]:
            if thread is None:
                errors.append(expect_reply(raw, payload, "OK"))
                continue
            reply = interrupted(payload)
            if not reply.startswith("T02thread:%08x;" % thread):
                errors.append("four processors: %r gave %r, expected thread %d"
                              % (payload, reply, thread))
        errors.append(expect_reply(raw, "D", "OK"))
    except (OSError, EOFError, ValueError) as error:
        errors.append("four processors: %s" % error)
    raw.close()
    errors.append(check_sim(sim, sim.finish(), 0, ["connected", "gdb: detached"]))
    return errors


def interrupted_client(o, tmp, image, cpus, settings, before, run, commands):
    """The real client on a terminal: the commands `before`, then `run` (continue, or a
    step that waits), Ctrl-C once the program runs, the commands (none of which may report
    a signal or go to another thread), then the release of the program and continue to
    its end; None, or what went wrong. With two processors every stop is on thread 1."""
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", str(cpus), "-uout", "0", "-gdbexit", "-gdb", str(port),
                 image], tmp))
    if not sim.wait_for(WAITING, 1):
        return "%s: the server did not start" % settings
    args = ["-nx", "-q", "-ex", "set pagination off", "-ex", "set confirm off",
            "-ex", "set width 0", "-ex", file_command(image)]
    for command in settings + ["target remote 127.0.0.1:%d" % port]:
        args += ["-ex", command]
    client = gdb_on_terminal(o, tmp, args)
    error = None
    try:
        client.expect_exact("(gdb) ")
        for command in before:
            client.sendline(command)
            client.expect_exact("(gdb) ")
        client.sendline(run)
        if not sim.wait_for("spinning", 1):
            raise ValueError("the program did not run")
        client.sendintr()
        client.expect_exact("%s received signal SIGINT, Interrupt." %
                            ("Program" if cpus == 1 else "Thread 1"))
        client.expect_exact("(gdb) ")
        if "Thread 2" in client.before:
            raise ValueError("the interrupt went to thread 2")
        for command in commands + ["set var released = 1"]:
            client.sendline(command)
            client.expect_exact("(gdb) ")
            if "received signal" in client.before:
                raise ValueError("%s reported a signal" % command)
            if "Thread 2" in client.before:
                raise ValueError("%s went to thread 2" % command)
        client.sendline("continue")
        ending = ["[Inferior 1 (Remote target) exited normally]", "received signal"]
        if client.expect_exact(ending) != 0:
            client.expect_exact("(gdb) ")
            raise ValueError("continue to the end reported a signal")
        client.sendline("quit")
        client.expect(pexpect.EOF)
    except (pexpect.ExceptionPexpect, ValueError) as failure:
        error = "%d processors, %s %s: %s; client output:\n%s" % (cpus, settings, before, failure,
                                                                client.before)
        sim.proc.kill()
    client.close(force=True)
    code = sim.finish()
    return error or check_sim(sim, code, 0, ["spinning", "released", "-gdbexit specified, exiting"])


def selection_case(o, tmp):
    """A two-processor program stopped in a function: the client's thread queries leave
    the prompt's processor as it was, and a client that comes back sees thread 1 where
    processor 0 stands and steps it by one instruction."""
    image = os.path.join(o.targets, "gdb_smp.elf")
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "2", image, "-e",
                 "bp secondary_work; run; bp delete; cpu 0; gdb %d; cpu; gdb %d; cpu"
                 % (port, port)], tmp))
    current = R(r"cpu 0: Started +<-- Current")
    sessions = [
        (["info threads", "thread 2", "p $pc", "detach"], [
            R(r"\* 1    Thread 1 \(Name: cpu0, Cpu: 0, State: SUPER\) .*main \(\) at .*"),
            R(r"  2    Thread 2 \(Name: cpu1, Cpu: 1, State: SUPER\) .*secondary_work .*"),
            R(r"\$1 = .*<secondary_work\+\d+>"),
            "[Inferior 1 (Remote target) detached]"]),
        (["info threads", "set $next = $npc", "stepi", "p $pc == $next", "detach"], [
            R(r"\* 1    Thread 1 \(Name: cpu0, Cpu: 0, State: SUPER\) .*main \(\) at .*"),
            "$1 = 1",
            "[Inferior 1 (Remote target) detached]"]),
    ]
    errors = []
    for n, (commands, lines) in enumerate(sessions, 1):
        if not sim.wait_for(WAITING, n):
            errors.append("no server for session %d" % n)
            break
        errors.append(client_session(o.gdb, image, port, commands, lines))
    errors.append(check_sim(sim, sim.finish(), 0, [
        "gdb: detached", current, "gdb: detached", current]))
    return errors


def signal_case(o, tmp):
    """The last stop outlives its client: a second client asks for the status of the
    processor that still stands at the first client's breakpoint. With -swbp the client's
    own trap instructions (a breakpoint, next, step) print no stop report into its console."""
    image = os.path.join(o.targets, "gdb_frames.elf")
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1", "-swbp", "-gdb", str(port), image], tmp))
    quiet = [R(r".*stopped at breakpoint.*")]
    errors = []
    if not sim.wait_for(WAITING, 1):
        errors.append("the server did not start")
    else:
        errors.append(client_session(o.gdb, image, port,
                                     ["break inner", "continue", "next", "step", "next"],
                                     [R(r"Breakpoint 1, inner \(x=2\) at .*frames\.c:\d+")],
                                     quiet))
        if sim.wait_for(WAITING, 2):
            raw = Raw(port)
            errors.append(expect_reply(raw, "?", "T05thread:00000001;"))
            errors.append(expect_reply(raw, "D", "OK"))
            raw.close()
        else:
            errors.append("no second server")
    errors.append(check_sim(sim, sim.finish(), 0, ["gdb: disconnected", "gdb: detached"]))
    return errors


def ports_case(o, tmp):
    """-port N -gdb listens on N; the gdb command takes the ports from 1024 to 65535 and
    fails for the others; a server that cannot listen says why and fails the batch run. The
    reason is the command's error result. A port that another program takes after the test
    chose it is chosen again, and the server starts."""
    image = os.path.join(o.targets, "gdb_frames.elf")

    def start(options):
        return Simulator(o.ziro, ["-batch", "-numcpus", "1", image] + options, tmp)

    sim, port = on_free_port(lambda port: start(["-port", str(port), "-gdb"]))
    table = [(1023, False), (1024, True), (65535, True), (65536, False)]
    script = "; ".join("puts [list [catch {gdb %d} r] $r]" % p for p, _ in table)
    runs = [(sim, ["-port", str(port), "-gdb"], [port]),
            (None, ["-e", script], [p for p, valid in table if valid])]
    errors = []
    for sim, options, ports in runs:
        sim = sim or start(options)
        for n, p in enumerate(ports, 1):
            if not sim.wait_for(WAITING, n):
                errors.append("%s: no server for port %d" % (options, p))
                break
            try:
                raw = Raw(p)
                errors.append(expect_reply(raw, "D", "OK"))
                raw.close()
            except ConnectionRefusedError:
                # Another program holds the port: the bind fails, yet the port was taken.
                if not sim.wait_for(bind_failed(errno.EADDRINUSE), 1):
                    errors.append("%s: nothing listens on port %d" % (options, p))
        lines = ["gdb interface: using port %d" % p for p in ports]
        if "-e" in options:
            lines = []
            for p, valid in table:
                # A port another program holds fails as well.
                lines += (["gdb interface: using port %d" % p,
                           R(r"0 \{\}|1 \{%s\}" % re.escape(bind_failed(errno.EADDRINUSE)))]
                          if valid else ["1 {illegal port number: %d}" % p])
        errors.append(check_sim(sim, sim.finish(), 0, lines))
    # A port another program holds, and an address of no interface of this host (a
    # documentation address): the bind fails and says why.
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as held:
        held.bind(("127.0.0.1", 0))
        held.listen(1)
        busy = held.getsockname()[1]
        for options, error, code in [
                (["-gdb", str(busy)], errno.EADDRINUSE, 1),
                (["-gdbaddr", "192.0.2.1", "-gdb", str(port)], errno.EADDRNOTAVAIL, 1),
                (["-e", "puts [list [catch {gdb %d} r] $r]" % busy], errno.EADDRINUSE, 0)]:
            sim = Simulator(o.ziro, ["-batch"] + options + [image], tmp)
            failed = bind_failed(error)
            errors.append(check_sim(sim, sim.finish(), code,
                                    [failed if code else "1 {%s}" % failed]))
    errors += taken_port(o, tmp, start)
    return errors


def taken_port(o, tmp, start):
    """Another program takes the port the test chose before ziro binds it (with address
    reuse, as servers take their ports): ziro is started again on another port and serves."""
    taken = []

    def start_taken(port):
        if not taken:
            taker = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            taker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            taker.bind(("127.0.0.1", port))
            taker.listen(1)
            taken.append(taker)
        return start(["-gdb", str(port)])

    sim, port = on_free_port(start_taken)
    errors = []
    if port == taken[0].getsockname()[1]:
        sim.stop()
        errors.append("ziro was started on the port another program took: %d" % port)
    else:
        try:
            raw = Raw(port)
            errors.append(expect_reply(raw, "D", "OK"))
            raw.close()
        except (OSError, EOFError, ValueError) as error:
            errors.append("after a taken port: %s" % error)
        errors.append(check_sim(sim, sim.finish(), 0, [
            "gdb interface: using port %d" % port, "connected", "gdb: detached"]))
    taken[0].close()
    return errors


def bind_failed(error):
    return "soc_alloc: bind/listen failed (%d, %s)" % (error, os.strerror(error))


def psr_case(o, tmp):
    """A PSR whose window pointer names the last window is taken, at the prompt (reg psr)
    and from the client (P); the first number past it is refused and changes nothing."""
    image = os.path.join(o.targets, "gdb_frames.elf")
    last = 7  # eight windows
    script = ("set p [reg psr]; "
              "foreach cwp {%d %d} {set v [expr {($p & ~0x1f) | $cwp}]; "
              "puts \"reg psr $cwp: [catch {reg psr $v} m] [expr {[reg psr] & 0x1f}] $m\"}; "
              "reg psr $p; gdb " % (last, last + 1))
    sim, port = on_free_port(lambda port: Simulator(
        o.ziro, ["-batch", "-numcpus", "1", image, "-e", script + str(port)], tmp))
    errors = []
    if not sim.wait_for(WAITING, 1):
        errors.append("the server did not start")
    else:
        raw = Raw(port)
        _, psr = raw.ask("p41")
        base = int(psr, 16) & ~0x1f
        for cwp, want in [(last, "OK"), (last + 1, "E20")]:
            errors.append(expect_reply(raw, "P41=%08x" % (base | cwp), want))
            errors.append(expect_reply(raw, "p41", "%08x" % (base | last)))
        errors.append(expect_reply(raw, "P41=" + psr, "OK"))
        errors.append(expect_reply(raw, "D", "OK"))
        raw.close()
    errors.append(check_sim(sim, sim.finish(), 0, [
        R(r"reg psr %d: 0 %d \d+" % (last, last)),
        R(r"reg psr %d: 1 %d Cannot set invalid window pointer \(psr\)" % (last + 1, last)),
        "gdb: detached"]))
    return errors


class Console:
    """ziro's terminal, read all the time on a thread of its own, so that a program's output
    there never holds the simulation; Ctrl-C is typed through the terminal."""

    def __init__(self, terminal):
        self.terminal = terminal
        self.text = ""
        self.ended = False
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                chunk = os.read(self.terminal.child_fd, 1 << 16)
            except OSError:
                chunk = b""
            with self.cond:
                if not chunk:
                    self.ended = True
                    self.cond.notify_all()
                    return
                self.text += chunk.decode("latin-1")
                self.cond.notify_all()

    def end(self):
        """Where what was read so far ends."""
        with self.cond:
            return len(self.text)

    def wait_for(self, pattern, start=0):
        """The end of the first match of `pattern` after `start`; ValueError when ziro's
        terminal closed or stayed silent for the test's time."""
        deadline = time.time() + TIMEOUT
        with self.cond:
            while True:
                found = pattern.search(self.text, start)
                if found:
                    return found.end()
                if self.ended or time.time() > deadline:
                    raise ValueError("ziro's terminal did not show %r:\n%s"
                                     % (pattern.pattern, self.text[start:][-2000:]))
                self.cond.wait(1)

    def ctrl_c(self):
        self.terminal.sendintr()

    def close(self):
        """Ends ziro, and the reading before the terminal closes (its descriptor's number
        may be given to another file then)."""
        self.terminal.kill(signal.SIGKILL)
        self.reader.join(TIMEOUT)
        self.terminal.close(force=True)


# How a run of the endless program is stopped: Ctrl-C at ziro's terminal during the client's
# own run (a continue, a step of the processor that sleeps, vCont) or during a monitor
# command's run, or the client's break byte; then what the client asks for next, which must
# run until its own stop (a breakpoint in the loop), not stop at once for the answered stop.
# A monitor command's next run after the stopped one goes its full length too.
ANSWERED_STOPS = [("c", "Ctrl-C"), ("s", "Ctrl-C"), ("vCont;c", "Ctrl-C"),
                  ("monitor cont", "Ctrl-C"), ("monitor cont; cont 1 ms", "Ctrl-C"),
                  ("c", "break"), ("monitor cont", "break")]
ANSWERED_NEXT = ["monitor cont", "monitor run", "c"]
CHATTER = R(r"chatter \d+\r?\n")
MARK = "-- the stop was answered --"


def monitor(command):
    return "qRcmd," + command.encode().hex()


def stop_endless(raw, console, payload, how):
    """Runs the program (its output reaches the client, or ziro's terminal for a monitor
    command's run) and stops it once it prints; (output, reply) of the stop."""
    if payload == "s":
        if raw.ask("Hg2")[1] != "OK":
            raise ValueError("thread 2 was not selected")
    if payload.startswith("monitor "):
        # Marked on ziro's terminal, past the output of the runs before.
        start = console.end()
        raw.ask(monitor("puts stderr {%s}" % MARK))
        begun = console.wait_for(R(re.escape(MARK)), start)
        payload = monitor(payload[len("monitor "):])
    raw.send(frame(payload))
    if raw.ack and raw.byte() != b"+":
        raise ValueError("no acknowledgement for %r" % payload)
    if payload.startswith("qRcmd"):
        console.wait_for(CHATTER, begun)
        first = ""
    else:
        first = raw.packet()
        if not re.fullmatch(r"O([0-9a-f]{2})+", first):
            raise ValueError("%r gave %r before any output" % (payload, first[:40]))
        first = bytes.fromhex(first[1:]).decode("latin-1")
    if how == "Ctrl-C":
        console.ctrl_c()
    else:
        raw.send(b"\x03")
    output, reply = raw.reply()
    if payload == "s" and raw.ask("Hg1")[1] != "OK":
        raise ValueError("thread 1 was not selected again")
    return first + output, reply


def answered_rows(raw, console, at, errors):
    """Every row of stops and next requests on one link; the output of the monitor command's
    stop, by the way it was stopped."""
    stops = {}
    for (payload, how), then in [(s, t) for s in ANSWERED_STOPS for t in ANSWERED_NEXT]:
        row = "%s, %s of %s, then %s" % ("acknowledged" if raw.ack else "no acknowledgements",
                                        how, payload, then)
        output, reply = stop_endless(raw, console, payload, how)
        want = "OK" if payload.startswith("monitor ") else "T02"
        if not reply.startswith(want) or "\nInterrupt!\n" not in output:
            errors.append("%s: the stop gave %r, %r" % (row, output[-200:], reply[:40]))
        if payload == "monitor cont":
            stops.setdefault(how, re.sub(r"\d+", "N", output))
        elif payload.startswith("monitor ") and (output.count("Interrupt!") != 1 or
                                                 output.count("Stopped at time") != 2):
            errors.append("%s: the run after the stop gave %r" % (row, output))
        errors.append(expect_reply(raw, "Z0,%x,4" % at, "OK"))
        if then == "c":
            _, reply = raw.ask("c")
            if not reply.startswith("T05") or ";44:%08x;" % at not in reply:
                errors.append("%s: %r" % (row, reply[:60]))
        else:
            output, reply = raw.ask(monitor(then[len("monitor "):]))
            if "stopped at breakpoint" not in output or "Interrupt!" in output or reply != "OK":
                errors.append("%s: %r, %r" % (row, output, reply))
        errors.append(expect_reply(raw, "z0,%x,4" % at, "OK"))
    return stops


def answered_case(o, tmp):
    """A Ctrl-C at ziro's terminal, or the client's break, that stopped a run has been
    answered once the run reported its stop: the client's next run, or its next monitor
    command's run, goes on until its own stop (the endless program's breakpoint), with
    acknowledgements and without. A monitor command's run stopped by the break reports the
    same as one stopped by Ctrl-C: the stop, and OK. The same through the real client."""
    image = os.path.join(o.targets, "chatter.elf")
    sim, port = on_free_port(lambda port: on_terminal(
        o, tmp, ["-numcpus", "2", "-u", "0", "-gdbuartfwd", "-gdb", str(port), image]))
    errors = []
    console = None
    try:
        sim.expect_exact(WAITING)
        console = Console(sim)
        for ack in (True, False):
            raw = Raw(port)
            if not ack:
                errors.append(expect_reply(raw, "QStartNoAckMode", "OK"))
                raw.ack = False
            mode = "acknowledged" if ack else "no acknowledgements"
            output, _ = raw.ask(monitor("puts [symbols lookup printf]"))
            stops = answered_rows(raw, console, int(output.split()[-1]), errors)
            if stops.get("break") != stops.get("Ctrl-C"):
                errors.append("%s: a monitor command's stop printed %r after the break, %r "
                              "after Ctrl-C" % (mode, stops.get("break"), stops.get("Ctrl-C")))
            start = console.end()
            raw.close()
            console.wait_for(R(re.escape(WAITING)), console.wait_for(R("gdb: disconnected"), start))
    except (pexpect.ExceptionPexpect, OSError, EOFError, ValueError) as error:
        errors.append("%s: %s" % (type(error).__name__, error))
    if console:
        console.close()
    else:
        sim.close(force=True)
    for settings in ([], ["set remote noack-packet off"]):
        errors.append(answered_client(o, tmp, settings))
    return errors


def answered_client(o, tmp, settings):
    """The real client, with the settings: Ctrl-C at ziro's terminal stops its continue with
    SIGINT; its next monitor command's run then goes its full length. None, or what went
    wrong."""
    image = os.path.join(o.targets, "forever.elf")
    sim, port = on_free_port(lambda port: on_terminal(
        o, tmp, ["-numcpus", "1", "-uout", "0", "-gdb", str(port), image]))
    args = [o.gdb, "-nx", "-batch", "-ex", "set pagination off", "-ex", file_command(image)]
    for command in settings + ["target remote 127.0.0.1:%d" % port, "continue",
                               "monitor cont 1 ms", "detach"]:
        args += ["-ex", command]
    client = None
    error = None
    try:
        sim.expect_exact(WAITING)
        client = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  text=True)
        sim.expect_exact("running until stopped")
        sim.sendintr()
        sim.expect_exact("gdb: detached")
        out, _ = client.communicate(timeout=TIMEOUT)
        lines = out.splitlines()
        missing = in_order(["Program received signal SIGINT, Interrupt.",
                            R(r"Stopped at time \d+ .*"),
                            "[Inferior 1 (Remote target) detached]"], lines)
        after = out.split("Program received signal SIGINT", 1)[-1]
        if missing is not None or "Interrupt!" in after:
            error = "%s: the client's monitor cont after Ctrl-C: %r missing:\n%s" % (
                settings, missing, out)
        sim.sendline("quit")
        sim.expect(pexpect.EOF)
    except (pexpect.ExceptionPexpect, subprocess.TimeoutExpired) as failure:
        error = "%s: client: %s\n%s" % (settings, failure, sim.before)
    if client and client.poll() is None:
        client.kill()
        client.wait()
    sim.close(force=True)
    return error


def check_sim(sim, code, want_code, lines):
    out = sim.output()
    missing = in_order(lines, out)
    if missing is not None:
        return "ziro output lacks %r:\n%s" % (missing, "\n".join(out))
    if code != want_code:
        return "ziro ended with %s, expected %s:\n%s" % (code, want_code, "\n".join(out))
    return None


CASES = {"frames": frames_case, "flat": flat_case, "smp": smp_case, "extended": extended_case,
         "answered": answered_case,
         "kill": kill_case, "raw": raw_case, "address": address_case, "refused": refused_case,
         "sigint": sigint_case, "options": options_case, "ctrlc": ctrlc_case,
         "breaks": breaks_case, "interrupt": interrupt_case, "selection": selection_case,
         "signal": signal_case, "ports": ports_case, "psr": psr_case, "stores": stores_case,
         "trap": trap_case}


def run_cases(description, cases, prefix):
    """Runs the case the command line names; 0 when it passes."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--ziro", required=True)
    parser.add_argument("--gdb")
    parser.add_argument("--targets", required=True)
    parser.add_argument("--case", required=True, choices=sorted(cases))
    o = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix=prefix) as tmp:
        errors = [e for e in cases[o.case](o, tmp) if e]
    for e in errors:
        print(e)
    print("%s: %s" % (o.case, "FAILED" if errors else "ok"))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(run_cases("Debugger sessions against ziro's server.", CASES, "ziro_gdb_"))
