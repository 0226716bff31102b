#!/usr/bin/env python3
"""The ziro program as a user meets it: interactive sessions on a
pseudo-terminal (pexpect) and batch runs with standard input from /dev/null.

Every session runs with HOME and the XDG folders in a fresh temporary folder,
so the user's own configuration, rc and history files are never read or
written.

    ZIRO=build/test/ziro ZIRO_TARGET_DIR=build/test/target \
        python3 tests/frontend/session_test.py [SessionTest.test_name ...]
"""
import ctypes
import errno
import fcntl
import os
import re
import resource
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import pexpect
from pexpect.popen_spawn import PopenSpawn

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from pty_spawn import spawn  # noqa: E402
from ports import on_free_port  # noqa: E402

ZIRO = os.environ.get("ZIRO", "ziro")
EXPECTED_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "expected")
TARGET_DIR = os.environ.get("ZIRO_TARGET_DIR", "")
TIMEOUT = 60  # sanitizer builds start slowly; nothing waits this long when all is well
PROMPT = "ziro> "
BANNER = " Ziro3 Vorn3 SPARC simulator, version 3.1.15"
# Keys and a Ctrl-C in two writes at once: how often, to meet the moment between a poll
# and its read.
FLUSH_TRIALS = 60


def target(name):
    return os.path.join(TARGET_DIR, name + ".elf")


class Home:
    """A temporary home: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME inside it."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="ziro_home_")
        self.path = self.dir.name
        self.data = os.path.join(self.path, "data")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": self.path,
            "XDG_DATA_HOME": self.data,
            "XDG_CONFIG_HOME": os.path.join(self.path, "config"),
            "TERM": "xterm",
            "LC_ALL": "C",
        })
        # Leak reports of the sanitizer build would mix into the session.
        self.env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
        self.env.pop("ZIRO_SHARE", None)

    def blocking_tcl_library(self):
        """An environment whose Tcl library starts with a FIFO: the console's Tcl waits
        in its open before the console exists, until the FIFO's other end opens. The
        environment and the FIFO."""
        library = os.path.join(self.path, "share", "linux64", "tcl", "tcl8.6")
        os.makedirs(library)
        fifo = os.path.join(library, "init.tcl")
        os.mkfifo(fifo)
        return dict(self.env, ZIRO_SHARE=os.path.join(self.path, "share")), fifo

    def history_file(self):
        return os.path.join(self.data, "ziro", "history.dat")

    def cleanup(self):
        self.dir.cleanup()


class Session:
    """ziro on a pseudo-terminal."""

    def __init__(self, home, args=(), cwd=None):
        self.child = spawn(ZIRO, args, env=home.env, cwd=cwd or home.path,
                                   encoding="utf-8", codec_errors="replace",
                                   timeout=TIMEOUT, dimensions=(24, 120))

    def prompt(self):
        self.child.expect_exact(PROMPT)

    def command(self, text):
        """Types a command and waits for the next prompt; returns what it printed."""
        self.child.send(text + "\r")
        self.child.expect_exact(PROMPT)
        return self.child.before

    def end(self):
        """Ctrl-D at the prompt; the exit status."""
        self.child.send("\x04")
        self.child.expect(pexpect.EOF)
        self.child.close()
        return self.child.exitstatus


class GdbAtThePrompt:
    """The gdb command typed at a session's prompt: a server for on_free_port."""

    def __init__(self, session, port):
        self.child = session.child
        self.pid = session.child.pid
        self.child.send("gdb %d\r" % port)

    def announced(self):
        self.child.expect_exact("Starting GDB server. Use Ctrl-C to stop waiting for connection.")
        return True

    def stop(self):
        # The command failed: its error, then the prompt.
        self.child.expect_exact(PROMPT)


def write_at_once(child, *parts, gap=0):
    """Types each part with a write of its own, the next one gap seconds later (send waits
    50 ms before each; a sleep takes far longer than a few microseconds)."""
    for i, part in enumerate(parts):
        if i:
            resume = time.perf_counter() + gap
            while time.perf_counter() < resume:
                pass
        os.write(child.child_fd, part.encode())


def wait_for_text(path, text):
    """Waits until the file holds the text (a file not there yet holds none)."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            with open(path) as f:
                if text in f.read():
                    return
        except FileNotFoundError:
            pass
        time.sleep(0.001)
    raise AssertionError("%r never came into %s" % (text, path))


def children_of(parent):
    """The processes whose parent is the given one."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == parent:
            found.append(int(entry))
    return found


def run_batch(home, args, stdin=subprocess.DEVNULL, timeout=TIMEOUT, input=None):
    """Runs ziro to its end; input, when given, comes through a pipe as its standard input."""
    streams = {"stdin": stdin} if input is None else {"input": input}
    return subprocess.run([ZIRO] + list(args), env=home.env, cwd=home.path, **streams,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout, text=True)


def piped(home):
    """ziro with its standard input on a pipe that stays open, once it has started: lines are
    sent and its output expected as at a terminal."""
    child = PopenSpawn([ZIRO], env=home.env, cwd=home.path, encoding="utf-8",
                       codec_errors="replace", timeout=TIMEOUT)
    child.expect_exact(BANNER, timeout=None)
    return child


def srec_data(address, data):
    """One S3 record of data at a 32-bit address."""
    body = bytes([len(data) + 5]) + address.to_bytes(4, "big") + data
    return "S3%s%02X\n" % (body.hex().upper(), ~sum(body) & 0xFF)


def run_into_lost_output(home, args, sink, wait_for=""):
    """Runs ziro with its standard output on a full disk ("full") or in a pipe that is
    closed after the first line holding wait_for ("pipe"); its status and standard
    error. A program that does not end fails the test through the time-out."""
    command = [ZIRO] + list(args)
    if sink == "full":
        with open("/dev/full", "w") as full:
            r = subprocess.run(command, env=home.env, cwd=home.path, stdin=subprocess.DEVNULL,
                               stdout=full, stderr=subprocess.PIPE, timeout=TIMEOUT, text=True)
        return r.returncode, r.stderr
    p = subprocess.Popen(command, env=home.env, cwd=home.path, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = p.stdout.readline()
    while wait_for not in line:
        line = p.stdout.readline()
        if not line:
            break
    p.stdout.close()
    p.stdout = None
    _, err = p.communicate(timeout=TIMEOUT)
    return p.returncode, err


def wait_in_fifo_open(pid):
    """Waits until the process waits in the open of a FIFO for its other end."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/wchan" % pid) as f:
                if f.read().strip() in ("wait_for_partner", "fifo_open"):
                    return
        except OSError:
            return
        time.sleep(0.02)
    raise AssertionError("never waited in the open of the FIFO")


def wait_writing_into_full_pipe(p):
    """Waits until the process waits for room in a pipe, or has ended."""
    deadline = time.monotonic() + TIMEOUT
    while p.poll() is None and time.monotonic() < deadline:
        try:
            with open("/proc/%d/wchan" % p.pid) as f:
                if f.read().strip().endswith("pipe_write"):
                    return
        except OSError:
            pass
        time.sleep(0.02)
    if p.returncode is None:
        raise AssertionError("never waited for room in the pipe")


def wake_ups(pid):
    """The wake-ups waiting in the process's event descriptors: its signal thread leaves one
    for the main thread after it has handled a signal."""
    count = 0
    for fd in os.listdir("/proc/%d/fdinfo" % pid):
        try:
            with open("/proc/%d/fdinfo/%s" % (pid, fd)) as f:
                for line in f:
                    if line.startswith("eventfd-count:"):
                        count += int(line.split()[1], 16)
        except OSError:
            pass
    return count


def wait_wake_up(pid, before):
    """Waits until the process has more wake-ups waiting than before: while its main thread
    is held, its signal thread has handled the signal sent."""
    deadline = time.monotonic() + TIMEOUT
    while wake_ups(pid) <= before:
        if time.monotonic() > deadline:
            raise AssertionError("the signal was never handled")
        time.sleep(0.01)


def wakes_sent(pid):
    """The wake-ups that the process's signal thread has sent its main loop: 8 bytes into the
    loop's wake descriptor each, the only bytes that threads other than the main one write.
    A Ctrl-C at the prompt sends two: once the line is to be dropped, and once handled; one
    that comes while a command ends sends one."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        if int(task) == pid:
            continue
        try:
            with open("/proc/%d/task/%s/io" % (pid, task)) as f:
                for line in f:
                    if line.startswith("wchar:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total // 8


def interrupt_pending(pid):
    """Whether a SIGINT waits for the process: its signal thread takes it once answered."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("ShdPnd:"):
                return bool(int(line.split()[1], 16) >> (signal.SIGINT - 1) & 1)
    return False


def wait_answered(pid, sent):
    """Waits until the process has answered a Ctrl-C typed after it had sent sent wake-ups
    (see wakes_sent), as a person who types on after a Ctrl-C finds it: its signal thread
    sent a wake-up and took the signal, and the main loop took the wake-ups. Each look is
    made twice around the others, so that a Ctrl-C answered meanwhile is seen whole. The
    wake-ups sent by then."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        before = interrupt_pending(pid)
        woken = wakes_sent(pid)
        waiting = wake_ups(pid)
        if not before and not interrupt_pending(pid) and woken > sent and waiting == 0 and \
                wakes_sent(pid) == woken:
            return woken
        if time.monotonic() > deadline:
            raise AssertionError("the Ctrl-C was never answered")
        time.sleep(0.001)


def read_to_end(fd):
    """All that the descriptor gives until its end."""
    data = b""
    while True:
        chunk = os.read(fd, 65536)
        if not chunk:
            return data
        data += chunk


def wait_reading(pid, path):
    """Waits until the process has the file open (a FIFO whose writer it waits for)."""
    target = os.path.realpath(path)
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            fds = os.listdir("/proc/%d/fd" % pid)
        except OSError:
            return
        for fd in fds:
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == target:
                    return
            except OSError:
                pass
        time.sleep(0.02)
    raise AssertionError("never opened %s" % path)


def wait_blocking(pid, sig):
    """Waits until the process blocks the signal: its first instruction has run."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigBlk:") and int(line.split()[1], 16) >> (sig - 1) & 1:
                    return
        time.sleep(0.001)
    raise AssertionError("never blocked signal %d" % sig)


def wait_read(pid, total):
    """Waits until the process has read that many bytes in all (see bytes_read)."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if bytes_read(pid) >= total:
            return
        time.sleep(0.001)
    raise AssertionError("never read %d bytes" % total)


def bytes_read(pid):
    """The bytes the process has read so far."""
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    raise AssertionError("no rchar in /proc/%d/io" % pid)


def write_in_thread(open_writer, data):
    """Writes the data through a descriptor that open_writer gives (it may wait for a
    reader) and closes it, on a thread of its own."""
    def write():
        fd = open_writer()
        try:
            os.write(fd, data)
        except BrokenPipeError:
            pass  # the reader stopped at its limit
        finally:
            os.close(fd)
    threading.Thread(target=write, daemon=True).start()


LOST_OUTPUT = "Error: writing to standard output failed: %s; output is lost\n"
LOST_REASON = {"full": "No space left on device", "pipe": "Broken pipe"}


class SessionTest(unittest.TestCase):
    def setUp(self):
        self.home = Home()

    def tearDown(self):
        self.home.cleanup()

    def test_banner_then_prompt(self):
        s = Session(self.home)
        s.child.expect_exact(BANNER)
        s.prompt()
        start = s.child.before
        self.assertIn("Number of CPUs: ", start)
        self.assertIn("system frequency: 50.000 MHz", start)
        # Command output is indented by two blanks.
        self.assertIn("\r\n  hello\r\n", s.command("puts hello"))
        self.assertEqual(s.end(), 0)

    def test_up_recalls_the_previous_command(self):
        s = Session(self.home)
        s.prompt()
        s.command("set n 41")
        self.assertIn("  42", s.command("puts [incr n]"))
        s.child.send("\x1b[A\r")
        s.prompt()
        self.assertIn("  43", s.child.before)
        # An entry that ends in a blank runs as typed, also from the history file.
        s.command("set y a\\ ")
        s.child.send("\x1b[A\r")
        s.prompt()
        self.assertIn("\r\n  <a >\r\n", s.command("puts <$y>"))
        self.assertEqual(s.end(), 0)
        s = Session(self.home)
        s.prompt()
        s.child.send("\x1b[A\x1b[A\r")
        s.prompt()
        self.assertIn("\r\n  <a >\r\n", s.command("puts <$y>"))
        self.assertEqual(s.end(), 0)

    def test_every_history_entry_is_reachable_in_any_locale(self):
        # An entry with bytes that are no text in the locale (a UTF-8 terminal's é under
        # LC_ALL=C or POSIX, a lone Latin-1 byte under UTF-8, which is only read from the
        # file) hides no older entry and keeps its bytes, typed and loaded from the file.
        up = "\x1b[A"
        for locale, word in (("C", "café".encode()), ("POSIX", "café".encode()),
                             ("C.UTF-8", b"caf\xe9")):
            home = Home()
            self.addCleanup(home.cleanup)
            home.env["LC_ALL"] = locale
            lines = [b"set a older", b"set w " + word, b"set x newer", b"unset a w x"]
            if locale == "C.UTF-8":
                os.makedirs(os.path.dirname(home.history_file()))
                with open(home.history_file(), "wb") as f:
                    f.write(b"".join(line.replace(b" ", b"\\040") + b"\n"
                                     for line in [b"_HiStOrY_V2_"] + lines))
            s = Session(home)
            s.prompt()
            if locale != "C.UTF-8":
                for line in lines:
                    os.write(s.child.child_fd, line + b"\r")
                    s.prompt()
            s.child.send(up * 4 + "\r")
            s.prompt()
            self.assertNotIn("\a", s.child.before, locale)
            self.assertIn("\r\n  older\r\n", s.command("puts $a"), locale)
            self.assertEqual(s.end(), 0)
            # The next session reads them from the file: the entry runs as it was typed.
            s = Session(home)
            s.prompt()
            s.child.send(up * 5 + "\r")
            s.prompt()
            self.assertNotIn("\a", s.child.before, locale)
            out = s.command("puts [string length $w]-[scan [string index $w end] %c]")
            self.assertIn("\r\n  4-233\r\n", out, locale)
            self.assertEqual(s.end(), 0)

    def test_history_searches_find_the_text_as_typed(self):
        # Ctrl-R and Alt+P take no character of what is typed for a pattern, and no search
        # outlasts Ctrl-C.
        history = self.home.history_file()
        os.makedirs(os.path.dirname(history))
        entries = ["puts a.b", "set long %s" % ("a" * 3000), "puts [expr 6*7]",
                   "puts [set x(1) one]", "puts axb", "puts abc", "puts cd", "puts abd"]
        with open(history, "w") as f:
            f.write("".join(e.replace(" ", "\\040") + "\n" for e in ["_HiStOrY_V2_"] + entries))
        s = Session(self.home)
        s.prompt()
        for keys, shown in (("\x12[expr\r", "42"), ("\x12x(1)\r", "one"), ("\x12a.b\r", "a.b"),
                            ("set x(\x1bp\r", "one"),
                            ("\x12abd\x7fc\r", "abc"),  # Backspace takes back one key
                            ("\x12abczz\x07\r", "abc"),  # Ctrl-G: back to the last match
                            ("\x1b[A\x1b[A\x1b[B\r", "abc")):  # Down: the next newer entry
            s.child.send(keys)
            s.prompt()
            self.assertIn("\r\n  %s\r\n" % shown, s.child.before, repr(keys))
        # The search shows itself before its first key.
        self.assertIn("\r\nbck:", s.command("\x12\x07puts shown"))
        # A pattern that would keep a regular expression matcher busy for ages is text too.
        keys = "\x12\\(a*\\)*\\1b"
        s.child.send("set dropped 1")
        s.child.expect_exact("set dropped 1")
        total = bytes_read(s.child.pid) + len(keys)
        s.child.send(keys)
        wait_read(s.child.pid, total)
        s.child.sendintr()
        s.child.expect_exact("\r\n" + PROMPT)
        self.assertIn("\r\n  <0>\r\n", s.command("puts <[info exists dropped]>"))
        self.assertEqual(s.end(), 0)

    def test_only_the_kill_keys_set_what_ctrl_y_inserts(self):
        # Keys that put other text in the line (the history keys, a search however it ends,
        # completion) leave what Ctrl-Y inserts as the last kill key set it; the search's
        # own line never reaches it.
        cases = (
            # the kill keys after "puts keptN", the keys before Ctrl-Y, and when these end
            # with a Ctrl-C, what shows before it
            ("\x01\x0b", "\x1b[A\x1b[B", None),  # Ctrl-A Ctrl-K; Up, Down
            ("\x15", "\x10\x0e", None),  # Ctrl-U; Ctrl-P, Ctrl-N
            ("\x17", "\x1bp\x1bn", None),  # Ctrl-W from the mark at the start; Alt+P, Alt+N
            ("\x1b\x7f", "\x1b[A\x1b[B", None),  # Alt+Backspace
            ("\x1bb\x1bd", "\x1b[A\x1b[B", None),  # Alt+D
            ("\x01\x0b", "\x12olzz\x07\x07", None),  # Ctrl-G to the last match, then the start
            ("\x01\x0b", "\x12ol\x1b[B", None),  # a key ends the search: Down
            ("\x01\x0b", "\x12ol\r", None),  # Enter ends it: the entry found runs
            ("\x01\x0b", "x\x12ol\x03", "bck:"),  # Ctrl-C ends it and drops the line
            ("\x01\x0b", "tabtarget_u\t\x03", "nique"),  # completion
        )
        s = Session(self.home)
        s.prompt()
        s.command("proc tabtarget_unique {} {}")
        for i, (kill, keys, shown) in enumerate(cases):
            s.command("puts old")
            typed = "puts kept%d%s%s" % (i, kill, keys)
            if shown:
                s.child.send(typed[:-1])
                s.child.expect_exact(shown)
                s.child.sendintr()
                s.child.expect_exact("\r\n" + PROMPT)
                typed = ""
            s.child.send(typed + "\x19\r")
            out = ""
            for _ in range(typed.count("\r") + 1):
                s.prompt()
                out += s.child.before
            self.assertIn("\r\n  kept%d\r\n" % i, out, repr(kill + keys))
            self.assertNotIn("nvalid command", out, repr(kill + keys))
        self.assertEqual(s.end(), 0)

    def test_editing_keys(self):
        s = Session(self.home)
        s.prompt()
        # Home, End, Left and Delete as terminals send them.
        s.child.send("uts ab\x1b[Hp\x1b[F\x1b[D\x1b[3~x\r")
        s.prompt()
        self.assertIn("  ax", s.child.before)
        self.assertEqual(s.end(), 0)

    def test_tab_completes_a_command(self):
        s = Session(self.home)
        s.prompt()
        s.command("proc tabtarget_unique {} {puts tab-completed}")
        s.child.send("tabtarget_u\t\r")
        s.prompt()
        self.assertIn("  tab-completed", s.child.before)
        self.assertEqual(s.end(), 0)

    def test_tab_completes_help_topics_and_sub_commands(self):
        s = Session(self.home)
        s.prompt()
        # The help topics come from "help -list"; the cache words from their rule.
        s.child.send("help mcfg\t\t")
        s.child.expect_exact("mcfg1")
        s.child.expect_exact("mcfg3")
        # The listing, then the line as typed again.
        s.child.expect_exact(PROMPT)
        s.child.send("2\r")
        s.prompt()
        self.assertIn(" Usage: mcfg2 [value]", s.child.before)
        s.child.send("help tclin\t\r")
        s.prompt()
        self.assertIn("info - Return information about the state of the Tcl interpreter",
                      " ".join(s.child.before.split()))
        s.child.send("dcache qu\t\r")
        s.prompt()
        self.assertIn('should be "dcache query <addr|symbol> [cpuX]"', s.child.before)
        self.assertEqual(s.end(), 0)

    def test_tab_completes_a_file_name(self):
        # The typed word is replaced by characters, also where one takes two bytes.
        cases = (
            ("C", "completion_probe_file.tcl", "completion_pro"),
            ("C.UTF-8", "completion_\u00e9_probe.tcl", "completion_\u00e9_pr"),
        )
        for locale, name, typed in cases:
            with open(os.path.join(self.home.path, name), "w") as f:
                f.write("puts sourced-by-completion\n")
            self.home.env["LC_ALL"] = locale
            s = Session(self.home)
            s.prompt()
            s.child.send("source %s\t\r" % typed)
            s.prompt()
            self.assertIn("  sourced-by-completion", s.child.before, locale)
            self.assertEqual(s.end(), 0)
            os.remove(os.path.join(self.home.path, name))

    def test_tab_completes_an_array_element(self):
        # The editor's word ends at "(", the engine replaces the whole
        # variable reference: only the element part is typed in.
        s = Session(self.home)
        s.prompt()
        s.child.send("puts $tcl_platform(platf\t\r")
        s.prompt()
        self.assertIn("  unix", s.child.before)
        self.assertEqual(s.end(), 0)

    def test_many_matches_ask_before_listing(self):
        s = Session(self.home)
        s.prompt()
        s.command("foreach i [lsearch -all [lrepeat 120 x] x] {proc many_$i {} {}}")
        s.child.send("many_\t\t")
        s.child.expect_exact("Display all 120 possibilities? (y or n) ")
        s.child.send("n")
        s.child.expect_exact(PROMPT)
        # Still a Tab in a row: the question comes at once.
        s.child.send("\t")
        s.child.expect_exact("Display all 120 possibilities? (y or n) ")
        s.child.send("y")
        s.child.expect_exact("many_119")
        s.child.expect_exact(PROMPT)
        # Ctrl-C answers no and drops the line: the next keys start a fresh one.
        s.child.send("\t")
        s.child.expect_exact("Display all 120 possibilities? (y or n) ")
        s.child.sendintr()
        s.child.expect_exact("many_\r\n" + PROMPT)
        s.child.send("puts listed\r")
        s.prompt()
        self.assertIn("  listed", s.child.before)
        # Also with the next line right behind the Ctrl-C: it is typed whole into the fresh one.
        for i in range(FLUSH_TRIALS // 3):
            s.child.send("many_\t\t")
            s.child.expect_exact("Display all 120 possibilities? (y or n) ")
            write_at_once(s.child, "\x03", "puts next%d\r" % i)
            s.child.send("puts mark%d\r" % i)
            s.child.expect(r"\r\n  mark%d\r\n" % i)
            shown = s.child.before
            s.prompt()
            self.assertIn("\r\n  next%d\r\n" % i, shown, i)
            self.assertNotIn("many_0", shown, i)
        self.assertEqual(s.end(), 0)

    def test_multi_line_proc(self):
        s = Session(self.home)
        s.prompt()
        s.child.send("proc three {} {\r")
        s.child.expect_exact("> ")
        s.child.send("puts three-lines\r")
        s.child.expect_exact("> ")
        s.child.send("}\r")
        s.prompt()
        self.assertIn("  three-lines", s.command("three"))
        self.assertEqual(s.end(), 0)
        # One history entry for the three lines.
        with open(self.home.history_file()) as f:
            entries = f.read().splitlines()
        self.assertEqual(sum(1 for e in entries if e.startswith("proc\\040three")), 1, entries)

    def test_ctrl_c_drops_a_partial_command(self):
        # The lines of an unfinished command and the line being typed: none of it runs. Keys
        # the editor still waits on (the rest of a lone ESC, the next key of a Ctrl-R search)
        # are dropped with them: the next line is read as typed.
        cases = (
            ((), "mem 0x4000", ""),
            (("proc dropped {} {",), "", ""),
            (("proc dropped {} {", "puts x"), "}", ""),
            ((), "mem 0x4000", "\x1b"),
            ((), "set dropped 1", "\x12fre"),
            ((), "set dropped 1", "\x12fre\x1b"),
        )
        s = Session(self.home)
        s.prompt()
        for lines, typed, keys in cases:
            for line in lines:
                s.child.send(line + "\r")
                s.child.expect_exact("\r\n> ")
            s.child.send(typed)
            s.child.expect_exact(typed)
            if keys:
                # Ctrl-C flushes the keys not yet read.
                total = bytes_read(s.child.pid) + len(keys)
                s.child.send(keys)
                wait_read(s.child.pid, total)
                if keys.startswith("\x12"):
                    s.child.expect_exact("puts fresh")  # the search found it
            s.child.sendintr()
            s.child.expect_exact("\r\n" + PROMPT)
            if keys.endswith("\x1b"):  # the half-read key rings no bell either
                self.assertNotIn("\a", s.child.before, (lines, typed, keys))
            self.assertIn("\r\n  fresh\r\n", s.command("puts fresh"), (lines, typed, keys))
            out = s.command("info procs dropped; info vars dropped")
            self.assertNotIn("dropped", out.replace("info procs dropped; info vars dropped", ""))
        self.assertEqual(s.end(), 0)

    def test_keys_typed_after_a_ctrl_c_all_arrive(self):
        # Keys and a Ctrl-C in two writes at once: the Ctrl-C's flush takes the keys not read
        # yet, also ones that a poll has just seen. The prompt then waits for no key of its
        # own, and the keys typed once the Ctrl-C is answered make the next line whole: after
        # typed text, and after Ctrl-U at an empty prompt. No bell rings.
        s = Session(self.home)
        s.prompt()
        shown = ""
        woken = wakes_sent(s.child.pid)
        for i in range(FLUSH_TRIALS):
            for keys in ("puts droppedx", "\x15"):
                write_at_once(s.child, keys, "\x03")
                woken = wait_answered(s.child.pid, woken)
                write_at_once(s.child, "puts typed%d\r" % i)
                found = s.child.expect([r"\r\n  typed%d\r\n" % i, "nvalid command name"])
                shown += s.child.before + s.child.after
                self.assertEqual(found, 0, (i, keys, s.child.before))
                s.prompt()
                shown += s.child.before
        # Text, a Ctrl-C and the next line in three writes with no pause, as a paste or a
        # script types them: the terminal raises the Ctrl-C's signal before it queues the keys
        # behind it. The text before it never runs, and the line after it runs whole.
        for i in range(FLUSH_TRIALS // 2):
            write_at_once(s.child, "set dropped%d 1" % i, "\x03", "puts next%d\r" % i)
            s.child.send("puts mark%d\r" % i)
            s.child.expect(r"\r\n  mark%d\r\n" % i)
            ran = s.child.before
            shown += ran
            s.prompt()
            self.assertIn("\r\n  next%d\r\n" % i, ran, i)
            self.assertNotRegex(ran, "nvalid command|wrong # args", i)
        # The same with text typed while the prompt still reads the line of a command that
        # runs until a Ctrl-C ends it, and the Ctrl-C once the line is handed on: the text
        # never runs, also when the prompt read it ahead with the line, and no Ctrl-C is lost
        # (the command would hold the prompt). The line is long, so that the prompt reads it
        # for a while.
        for command in ("after 100000", "while 1 {}"):
            line = (command + " ;# ").ljust(160, "x")
            for i in range(FLUSH_TRIALS // 2):
                write_at_once(s.child, line + "\r", "set dropped%d 1" % i,
                              gap=(1 + i % 4) * 0.5e-3)
                s.child.expect_exact("x\r\n")
                write_at_once(s.child, "\x03", "puts next%d\r" % i, "puts mark%d\r" % i)
                s.child.expect(r"\r\n  mark%d\r\n" % i)
                ran = s.child.before
                shown += ran
                s.prompt()
                self.assertIn("\r\n  next%d\r\n" % i, ran, (command, i))
                self.assertNotRegex(ran, "nvalid command|wrong # args", (command, i))
        self.assertIn("  <>\r\n", s.command("puts <[info vars dropped*]>"))
        self.assertNotIn("\a", shown)
        self.assertEqual(s.end(), 0)

    def test_ctrl_c_and_ctrl_z_at_an_idle_prompt_change_nothing(self):
        s = Session(self.home, ["-intdbg"])
        s.prompt()
        s.child.sendintr()
        s.child.expect_exact("SIGINT: wrapper")
        s.child.send("\x1a")  # Ctrl-Z: no suspension
        time.sleep(0.2)
        out = s.command("puts still-here")
        self.assertIn("  still-here", out)
        self.assertTrue(s.child.isalive())
        self.assertEqual(s.end(), 0)

    def test_ctrl_d_ends_with_status_0_and_saves_the_history(self):
        s = Session(self.home)
        s.prompt()
        s.command("puts first")
        s.command("puts first")
        s.command("")
        s.command("puts second")
        self.assertEqual(s.end(), 0)
        with open(self.home.history_file()) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0], "_HiStOrY_V2_")
        # The same command twice in a row and the empty line are one and no entry.
        self.assertEqual(lines[1:], ["puts\\040first", "puts\\040second"])
        # The next session starts with that history.
        s = Session(self.home)
        s.prompt()
        s.child.send("\x1b[A\x1b[A\r")
        s.prompt()
        self.assertIn("  first", s.child.before)
        self.assertEqual(s.end(), 0)

    def test_exit_and_quit_end_the_session(self):
        for command, status in (("exit 3", 3), ("quit", 0), ("exit", 0)):
            s = Session(self.home)
            s.prompt()
            s.child.send(command + "\r")
            s.child.expect(pexpect.EOF)
            s.child.close()
            self.assertEqual(s.child.exitstatus, status, command)

    def test_startup_command_ends_before_the_prompt(self):
        s = Session(self.home, ["-e", "puts from-e; exit 4"])
        s.child.expect_exact("  from-e")
        s.child.expect(pexpect.EOF)
        self.assertNotIn(PROMPT, s.child.before)
        s.child.close()
        self.assertEqual(s.child.exitstatus, 4)

    def test_modified_keys_act_as_the_key_or_do_nothing(self):
        # Shift, Alt and Ctrl with a cursor, editing or function key (xterm's
        # ESC [ 1 ; m X and ESC [ n ; m ~): the key's own action, or nothing.
        left, home = "\x1b[D", "\x1b[H"
        cases = (
            # typed before the key, the key, typed after it, the line printed
            ("puts ac", "\x1b[1;5D", "b", "abc"),  # Ctrl+Left
            ("puts ac", "\x1b[1;2D", "b", "abc"),  # Shift+Left
            ("puts ac", "\x1b[1;3D", "b", "abc"),  # Alt+Left
            ("puts ab" + left * 2, "\x1b[1;5C", "x", "axb"),  # Ctrl+Right
            ("uts ab", "\x1b[1;5H", "p", "ab"),  # Ctrl+Home
            ("uts ab", "\x1b[1;5~", "p", "ab"),  # Ctrl+Home, numbered form
            ("puts ab" + home, "\x1b[1;2F", "c", "abc"),  # Shift+End
            ("puts ab" + home, "\x1b[4;5~", "c", "abc"),  # Ctrl+End, numbered form
            ("puts abx" + left, "\x1b[3;5~", "", "ab"),  # Ctrl+Delete
            ("puts a", "\x1b[15;2~", "b", "ab"),  # Shift+F5
            ("puts a", "\x1b[1;5P", "b", "ab"),  # Ctrl+F1
            ("puts a", "\x1b[2;2~", "b", "ab"),  # Shift+Insert
            ("puts a", "\x1b[24;16~", "b", "ab"),  # F12 with the last modifier
            # Alt keys that also begin a terminal's report, the keys after them typed ahead
            ("puts a", "\x1bP", "c", "abc"),  # Alt+Shift+P: the last command so begun
            ("puts a", "\x1b]", "b", "ab"),  # Alt+], unbound
        )
        s = Session(self.home)
        s.prompt()
        for before, key, after, shown in cases:
            out = s.command(before + key + after)
            self.assertIn("\r\n  %s\r\n" % shown, out, repr(key))
        # Alt+Up recalls the previous command as Up does.
        s.child.send("\x1b[1;3A\r")
        s.prompt()
        self.assertIn("\r\n  ab\r\n", s.child.before)
        # Typed by hand, the keys after Alt+Shift+P come once the line found shows.
        s.command("puts hello")
        s.child.send("puts h")
        s.child.expect_exact("puts h")
        s.child.send("\x1bP")
        s.child.expect_exact("ello")
        self.assertIn("\r\n  helloab\r\n", s.command("ab"))
        self.assertEqual(s.end(), 0)

    def test_sequences_without_a_key_do_nothing(self):
        # Each is consumed whole: nothing is typed, no bell rings and the cursor stays
        # where it was, so the key typed next follows the "ab" typed before.
        sequences = (
            "\x1b[25~", "\x1b[34~", "\x1b[99~",  # numbered keys without an entry
            "\x1b[1;17A", "\x1b[1;1A", "\x1b[3;17~",  # beyond the modifiers 2 to 16
            "\x1b[2;5D",  # a letter key with a number other than 1
            "\x1b[Z", "\x1b[?25h", "\x1b[200~",  # other final bytes, private parameters
            "\x1bO2P", "\x1bO5P", "\x1bO5A",  # SS3 with a modifier digit
            "\x1b[[A", "\x1b[[E",  # the Linux console's function keys
            "\x1b\x1b[D", "\x1b\x1bOA", "\x1b\x1b[1;5C",  # Alt with a key, ESC first
            "\x1b[" + "1" * 40 + "~",  # longer than any key
            "\x1b[\x05",  # cut short by the next key (Ctrl-E), which is read as itself
            "\x1b[M !!", "\x1b[M\x7f\x7f\x7f",  # X10 mouse reports
            "\x1b[M",  # no report after it (Alt+[, M): the keys after it are typed
            "\x1b]0;title\x07", "\x1b]0;title\x1b\\", "\x1b]11;?\x07",  # OSC to BEL or ST
            "\x1bP1$r0m\x1b\\", "\x1bP>|xterm\x1b\\",  # DCS replies
            "\x1b]0;title\x18",  # cancelled by CAN
            "\x00\x05",  # NUL (Ctrl-Space) sets the mark, Ctrl-E moves to the end
        )
        s = Session(self.home)
        s.prompt()
        for sequence in sequences:
            self.assertNotIn("\a", s.command("set v ab" + sequence + "c"), repr(sequence))
            self.assertIn("\r\n  <abc>\r\n", s.command('puts "<$v>"; unset v'), repr(sequence))
        # A report the kernel hands over in two reads is still taken whole.
        first = "set v ab\x1b]11;rgb:"
        total = bytes_read(s.child.pid) + len(first)
        s.child.send(first)
        wait_read(s.child.pid, total)
        self.assertNotIn("\a", s.command("0000/0000/0000\x07c"))
        self.assertIn("\r\n  <abc>\r\n", s.command('puts "<$v>"; unset v'))
        # Under LC_ALL=C a typed byte above 0x7f stands for itself, as from a pipe.
        os.write(s.child.child_fd, b"set v a\xe9c\r")
        s.prompt()
        self.assertIn("\r\n  97 233 99\r\n", s.command("puts [scan $v %c%c%c]"))
        self.assertEqual(s.end(), 0)

    def test_a_long_pasted_line_arrives_whole(self):
        s = Session(self.home)
        s.prompt()
        line = ("set t {%s}; puts <[string length $t]-[string equal $t [string repeat 0123456789"
                " 3200]]>\r" % ("0123456789" * 3200))
        # Written on a thread while the echo is read here: the terminal's buffers are small.
        write_in_thread(lambda: os.dup(s.child.child_fd), line.encode())
        s.child.expect_exact("  <32000-1>\r\n")
        s.prompt()
        self.assertEqual(s.end(), 0)

    def test_ctrl_d_and_ctrl_backslash_end_the_prompt_line(self):
        # The shell's prompt that follows must not continue on the "ziro> " line.
        for key, status in (("\x04", 0), ("\x1c", 1)):
            s = Session(self.home)
            s.prompt()
            s.child.send(key)
            s.child.expect(pexpect.EOF)
            # The line editor shows Ctrl-D as "^D" before it ends.
            self.assertRegex(s.child.before, r"^(\^D)?\r\n$", repr(key))
            s.child.close()
            self.assertEqual(s.child.exitstatus, status, repr(key))

    def test_ctrl_c_ends_a_wait_or_loop_in_tcl(self):
        looping = os.path.join(self.home.path, "loop.tcl")
        with open(looping, "w") as f:
            f.write("while 1 {}\n")
        s = Session(self.home)
        s.prompt()
        # A catch or try in the script holds no Ctrl-C.
        for command in ("vwait forever", "while 1 {}", "source {%s}" % looping,
                        "while 1 {catch {while 1 {}}}", "while 1 {catch {after 100}}",
                        "while 1 {try {vwait forever} on error {} {}}"):
            s.child.send("puts started; %s\r" % command)
            s.child.expect_exact("  started")
            s.child.sendintr()
            s.prompt()
            self.assertIn("  eval canceled", s.child.before, command)
        # What a command changes for the script it runs is put back: the check prints the
        # same before and after. Each script prints "started" once the change is made.
        started = os.path.join(self.home.path, "started.tcl")
        with open(started, "w") as f:
            f.write("puts started\nwhile 1 {}\n")
        echo_state = "$::program::echotrace::counter|" \
                     "[trace info execution ::program::echotrace::uplevel]"
        for command, check in (
                ("batch {%s} X Y" % started, "puts <$argv0|$argv|$argc>"),
                ("batch -echo {%s} X Y" % started, "puts <$argv0|$argv|$argc|%s>" % echo_state),
                ("::program::echotrace {puts started; while 1 {}}", "puts <%s>" % echo_state),
                ("package ifneeded looping 1 {puts started; while 1 {}}; package require looping",
                 "puts <[interp alias {} ::package]|[interp alias {} ::load]>")):
            before = re.search(r"  (<.*>)\r\n", s.command(check)).group(1)
            s.child.send(command + "\r")
            s.child.expect_exact("  started")
            s.child.sendintr()
            s.prompt()
            self.assertIn("  eval canceled", s.child.before, command)
            self.assertIn("  %s\r\n" % before, s.command(check), command)
        # A Ctrl-C that comes as a command ends, while its last output waits for the
        # terminal, cancels nothing after it: the next command runs.
        s.child.send("fconfigure stdout -buffersize 1000000; "
                     "puts -nonewline [string repeat x 500000]\r")
        s.child.expect_exact("x" * 100)
        woken = wake_ups(s.child.pid)
        s.child.sendintr()
        wait_wake_up(s.child.pid, woken)
        s.prompt()
        out = s.command("puts [string toupper next]")
        self.assertIn("NEXT\r\n", out)
        self.assertNotIn("canceled", out)
        self.assertIn("  still-here", s.command("puts still-here"))
        self.assertEqual(s.end(), 0)

    def test_ctrl_c_ends_a_wait_for_input(self):
        # Standard input, a FIFO without a writer and an endless device: Ctrl-C (or the
        # size limit) brings the prompt back, which takes the next typed line.
        fifo = os.path.join(self.home.path, "input.fifo")
        os.mkfifo(fifo)
        s = Session(self.home)
        s.prompt()
        for command in ("gets stdin", "read stdin", "open {%s} r" % fifo, "source {%s}" % fifo,
                        "source /dev/zero"):
            s.child.send("puts started; %s\r" % command)
            s.child.expect_exact("  started")
            s.child.sendintr()
            s.prompt()
            self.assertIn("  next", s.command("puts next"), command)
        # A line and a Ctrl-C in two writes at once: the Ctrl-C ends the wait also when its
        # flush took the line that a poll has just seen, without waiting for another line.
        # The loop reads on when the line came first. The line wakes the wait from its poll
        # just before the Ctrl-C comes: fewer tries meet the moment.
        for _ in range(FLUSH_TRIALS // 3):
            write_at_once(s.child, "puts started; while 1 {gets stdin}\r")
            s.child.expect_exact("  started")
            write_at_once(s.child, "typed\r", "\x03")
            s.prompt()
        # A line typed right after the Ctrl-C that ends a read of standard input is the
        # prompt's, however soon it comes; the read reports the cancel, as waits in Tcl do.
        for command in ("gets stdin", "read stdin"):
            for i, delay in enumerate((0, 0.001, 0.01, 0.03, 0.05, 0.1)):
                s.child.send("puts started; %s\r" % command)
                s.child.expect_exact("  started")
                write_at_once(s.child, "\x03", "puts next%d\r" % i, gap=delay)
                s.prompt()
                shown = s.child.before
                s.child.send("puts mark%d\r" % i)
                s.child.expect(r"\r\n  mark%d\r\n" % i)
                shown += s.child.before
                s.prompt()
                self.assertIn("  eval canceled\r\n", shown, (command, delay))
                self.assertIn("\r\n  next%d\r\n" % i, shown, (command, delay))
        # Standard input still reads what is typed.
        s.child.send("puts reading; set line [gets stdin]\r")
        s.child.expect_exact("  reading")
        s.child.send("typed\r")
        s.prompt()
        self.assertIn("  <typed>", s.command("puts <$line>"))
        self.assertEqual(s.end(), 0)

    def test_a_command_reads_the_lines_typed_after_it(self):
        # Lines that come with the command in one write, as pasted: gets and read take those
        # after it, a Ctrl-D among them ends the read, and the rest runs at the prompt. The
        # lines read are no commands of the history.
        s = Session(self.home)
        s.prompt()
        # A Ctrl-C during the command drops the lines typed before it, also those that the
        # read took ahead.
        write_at_once(s.child, "puts <[gets stdin]>; after 100000\rDATA\rset dropped 1\r")
        s.child.expect_exact("  <DATA>\r\n")
        s.child.sendintr()
        s.prompt()
        self.assertIn("\r\n  0\r\n", s.command("puts [info exists dropped]"))
        for keys, shown in (("puts <[gets stdin]>\rDATA\rputs after\r", "  <DATA>\r\n"),
                            ("puts <[read stdin]>\rDATA\r\x04puts after\r", "  <DATA\r\n  >\r\n"),
                            ("puts <[read stdin]>\r\x04puts after\r", "  <>\r\n"),
                            ("puts <[read stdin]>\rDA\x04TA\r\x04puts after\r",
                             "  <DATA\r\n  >\r\n"),
                            # A Ctrl-D after a part of a line hands over that part and the
                            # next ends the read.
                            ("puts <[read stdin]>\rx\x04\x04puts after\r", "  <x>\r\n"),
                            # The terminal's Backspace, Ctrl-U and Ctrl-W edit the line read,
                            # which is shown as it is read, as the terminal shows typed lines.
                            ("puts <[gets stdin]>\rab\x7fc\rputs after\r",
                             "]>\r\nac\r\n  <ac>\r\n"),
                            ("puts <[gets stdin]>\rxyz\x15ac\rputs after\r",
                             "]>\r\nac\r\n  <ac>\r\n"),
                            ("puts <[gets stdin]>\rab cd\x17ef\rputs after\r",
                             "]>\r\nab ef\r\n  <ab ef>\r\n"),
                            # A read that stops at the end-of-file character leaves the lines
                            # after it; a close of standard input gives back what it took ahead.
                            ("fconfigure stdin -eofchar Z; puts <[gets stdin]>\rabcZ\rputs after\r",
                             "  <abc>\r\n"),
                            ("puts <[gets stdin]>; close stdin\rDATA\rputs after\r",
                             "  <DATA>\r\n")):
            write_at_once(s.child, keys)
            s.child.expect_exact(shown)
            s.prompt()
            s.child.expect_exact("\r\n  after\r\n")
            # Then at the prompt: what is typed now comes as keys, as the paste did.
            s.prompt()
        self.assertIn('  can not find channel named "stdin"', s.command("gets stdin"))
        self.assertEqual(s.end(), 0)
        with open(self.home.history_file()) as f:
            self.assertNotIn("DA", f.read())

    def test_lines_typed_ahead_are_edited_with_the_terminals_own_keys(self):
        # With Ctrl-H as the terminal's erase key, Ctrl-H erases and DEL is a character of the
        # line read, shown as the terminal shows a line typed while the command runs.
        child = pexpect.spawn("/bin/sh", ["-c", 'stty erase ^H; exec "$0"', ZIRO],
                              env=self.home.env, cwd=self.home.path, encoding="utf-8",
                              timeout=TIMEOUT, dimensions=(24, 120))
        child.expect_exact(PROMPT)
        for keys, shown in (("puts <[gets stdin]>\rab\x08c\r", "]>\r\nac\r\n  <ac>\r\n"),
                            ("puts <[gets stdin]>\rab\x7fc\r", "]>\r\nab^?c\r\n  <ab\x7fc>\r\n")):
            write_at_once(child, keys)
            child.expect_exact(shown)
            child.expect_exact(PROMPT)
        child.send("puts started; puts <[gets stdin]>\r")
        child.expect_exact("  started\r\n")
        child.send("ab\x7fc\r")
        child.expect_exact("ab^?c\r\n  <ab\x7fc>\r\n")
        self.assertEqual(child.before, "")
        child.expect_exact(PROMPT)
        child.send("\x04")
        child.expect(pexpect.EOF)
        child.close()
        self.assertEqual(child.exitstatus, 0)

    def test_non_blocking_standard_input_answers_at_once(self):
        # gets and read take what is there and say that the rest has not come yet, at a
        # terminal where nothing is typed and from a pipe whose writer stays.
        script = 'fconfigure stdin -blocking 0; ' \
                 'puts "[gets stdin line] [fblocked stdin] <[read stdin]> [fblocked stdin]"'
        s = Session(self.home)
        s.prompt()
        self.assertIn("\r\n  -1 1 <> 1\r\n", s.command(script + "; fconfigure stdin -blocking 1"))
        self.assertEqual(s.end(), 0)
        for written, shown in (("", "-1 1 <> 1"), ("abc\nde", "3 0 <de> 1")):
            reader, writer = os.pipe()
            os.write(writer, written.encode())
            try:
                r = run_batch(self.home, ["-batch", "-e", script], stdin=reader)
            finally:
                os.close(reader)
                os.close(writer)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("\n  %s\n" % shown, r.stdout, written)

    def test_ctrl_c_ends_a_host_program(self):
        s = Session(self.home)
        s.prompt()
        for command in ("shell sleep 600", "exec sleep 600"):
            s.child.send(command + "\r")
            deadline = time.monotonic() + TIMEOUT
            while not children_of(s.child.pid) and time.monotonic() < deadline:
                time.sleep(0.02)
            s.child.sendintr()
            s.prompt()
            self.assertIn("child killed: interrupt", s.child.before, command)
        self.assertEqual(s.end(), 0)

    def test_typed_lines_are_taken_while_the_output_goes_elsewhere(self):
        # ziro > file (or | tee): the terminal hands over whole lines, Ctrl-D ends.
        out = os.path.join(self.home.path, "out.txt")
        child = pexpect.spawn("/bin/sh", ["-c", 'exec "$0" > "$1"', ZIRO, out], env=self.home.env,
                              cwd=self.home.path, encoding="utf-8", timeout=TIMEOUT)
        child.send("proc p {} {\rreturn typed\r}\rputs [p]\r")
        wait_for_text(out, "\n  typed\n")
        # Lines and a Ctrl-C in two writes at once: the Ctrl-C drops the unfinished command
        # also when its flush took a line that a poll has just seen, and the next line is a
        # command of its own. The Ctrl-C comes a little later each time, to meet the poll.
        woken = wakes_sent(child.pid)
        for i in range(FLUSH_TRIALS):
            write_at_once(child, "proc p {} {\rputs x\r", "\x03", gap=i % 8 * 10e-6)
            woken = wait_answered(child.pid, woken)
            write_at_once(child, "puts typed%d\r" % i)
            wait_for_text(out, "\n  typed%d\n" % i)
        # The next line right behind the Ctrl-C is a command of its own too.
        for i in range(FLUSH_TRIALS):
            write_at_once(child, "proc q%d {} {\rputs x\r" % i, "\x03", "puts next%d\r" % i)
            child.send("puts mark%d\r" % i)
            wait_for_text(out, "\n  mark%d\n" % i)
            with open(out) as f:
                self.assertIn("\n  next%d\n  mark%d\n" % (i, i), f.read(), i)
        child.send("puts \"<[info procs q*]>\"\r")
        wait_for_text(out, "\n  <>\n")
        child.send("\x04")
        child.expect(pexpect.EOF)
        child.close()
        self.assertEqual(child.exitstatus, 0)
        with open(out) as f:
            self.assertIn("\n  typed\n", f.read())

    def test_sigterm_at_the_prompt_ends_with_status_1(self):
        s = Session(self.home)
        s.prompt()
        s.child.kill(signal.SIGTERM)
        s.child.expect(pexpect.EOF)
        s.child.close()
        self.assertEqual(s.child.exitstatus, 1)

    def test_sighup_and_sigquit_end_with_status_1(self):
        for sig in (signal.SIGHUP, signal.SIGQUIT):
            s = Session(self.home)
            s.prompt()
            s.child.kill(sig)
            s.child.expect(pexpect.EOF)
            s.child.close()
            self.assertEqual(s.child.exitstatus, 1, sig)

    def test_terminal_mode_is_restored_after_a_crash(self):
        script = "%s < /dev/tty; stty -a" % shlex.quote(ZIRO)
        child = pexpect.spawn("/bin/sh", ["-c", script], env=self.home.env, cwd=self.home.path,
                              encoding="utf-8", timeout=TIMEOUT)
        child.expect_exact(PROMPT)
        # The line editor has the terminal in its own mode at the prompt.
        for pid in children_of(child.pid):
            os.kill(pid, signal.SIGABRT)
        child.expect(pexpect.EOF)
        self.assertRegex(child.before, r"(?<!-)icanon")
        self.assertRegex(child.before, r"(?<!-)echo ")

    def test_terminal_mode_is_restored(self):
        # After the session the terminal is back in its cooked mode: a shell
        # on the same pseudo-terminal runs ziro, then reads a line.
        script = "%s < /dev/tty; stty -a" % shlex.quote(ZIRO)
        child = pexpect.spawn("/bin/sh", ["-c", script], env=self.home.env, cwd=self.home.path,
                              encoding="utf-8", timeout=TIMEOUT)
        child.expect_exact(PROMPT)
        child.send("\x04")
        child.expect(pexpect.EOF)
        self.assertRegex(child.before, r"(?<!-)icanon")
        self.assertRegex(child.before, r"(?<!-)echo ")

    # Runs of SPARC programs at the prompt: they need the program command's run
    # words (run, cont) and are registered disabled until it has them.
    def test_ctrl_c_ends_the_wait_for_a_debugger(self):
        s = Session(self.home)
        s.prompt()
        on_free_port(lambda port: GdbAtThePrompt(s, port))
        s.child.sendintr()
        s.prompt()
        self.assertIn("Number of CPUs:", s.command("cpu"))
        self.assertEqual(s.end(), 0)

    def test_run_shows_the_uart_output(self):
        s = Session(self.home, ["-u", "0", target("hello")])
        s.prompt()
        out = s.command("run")
        self.assertIn("  Hello from SPARC\r\n", out)
        self.assertEqual(s.end(), 0)

    def test_an_unexpected_trap_names_itself_and_its_instruction(self):
        s = Session(self.home, ["-u", "0", target("rt_divzero")])
        s.prompt()
        out = s.command("run")
        found = re.search(r"  dividing by zero\r\n  unexpected trap 0x2a \(division by zero\) "
                          r"at 0x([0-9a-f]{8})\r\n", out)
        self.assertIsNotNone(found, out)
        self.assertIn("Program exited normally on CPU 0.", out)
        out = s.command("disassemble 0x%s 1" % found.group(1))
        self.assertRegex(out, r"\b%s  [0-9a-f]{8}   udiv " % found.group(1))
        self.assertEqual(s.end(), 0)

    def test_a_ctrl_c_after_typed_keys_stops_a_run(self):
        # During a run the console takes the keys for the UART. Keys, a Ctrl-C and a line in
        # three writes at once: the Ctrl-C stops the run also when its flush took keys that a
        # poll has just seen, without waiting for another key and without an error of the
        # read; the line typed after it is the prompt's. The run polls for keys now and then:
        # the Ctrl-C comes a little later each time, to meet a poll.
        s = Session(self.home, ["-u", "0", target("forever")])
        s.prompt()
        for i in range(2 * FLUSH_TRIALS):
            write_at_once(s.child, "run\r")
            s.child.expect_exact("running until stopped")
            write_at_once(s.child, "abc", "\x03", "puts next%d\r" % i, gap=i % 8 * 10e-6)
            s.child.expect_exact("Stopped at time ")
            shown = s.child.before
            s.prompt()
            shown += s.child.before
            s.child.send("puts mark%d\r" % i)
            s.child.expect(r"\r\n  mark%d\r\n" % i)
            shown += s.child.before
            s.prompt()
            self.assertNotIn("Error", shown, i)
            self.assertIn("\r\n  next%d\r\n" % i, shown, i)
        self.assertEqual(s.end(), 0)

    def test_ctrl_c_stops_a_long_run_and_cont_goes_on(self):
        s = Session(self.home, ["-u", "0", target("forever")])
        s.prompt()
        s.child.send("run\r")
        s.child.expect_exact("running until stopped")
        s.child.sendintr()
        s.child.expect_exact("Stopped at time ")
        s.prompt()
        s.child.send("cont\r")
        time.sleep(0.5)
        s.child.sendintr()
        s.child.expect_exact("Stopped at time ")
        s.prompt()
        self.assertEqual(s.end(), 0)

    def test_a_second_ctrl_c_ends_a_loop_of_runs(self):
        # The first Ctrl-C stops the run as always, and the script goes on with the next,
        # which runs until a second one ends the script: a Ctrl-C left over would stop
        # every later run at once.
        # A catch or try around the run holds neither Ctrl-C; the output settings that nolog
        # changed for the run are put back.
        s = Session(self.home, ["-u", "0", target("forever")])
        s.prompt()
        for run in ("cont", "catch {cont}", "try {cont} on error {} {}", "nolog cont"):
            s.child.send("run -t 10; set n 0; while 1 {incr n; %s}\r" % run)
            # The first comes while cont runs: between two commands it would end the script.
            s.child.expect_exact("running until stopped")
            s.child.sendintr()
            s.child.expect_exact("Stopped at time ")
            time.sleep(1)
            s.child.sendintr()
            s.prompt()
            self.assertIn("  eval canceled", s.child.before, run)
            self.assertIn("  runs 2\r\n", s.command("puts \"runs $n\""), run)
            self.assertIn("  settings 0\r\n",
                          s.command("puts \"settings $program::settings::suppress_output\""), run)
        self.assertEqual(s.end(), 0)


class BatchTest(unittest.TestCase):
    def setUp(self):
        self.home = Home()

    def tearDown(self):
        self.home.cleanup()

    def test_start_up_text(self):
        # Banner, configuration lines and one empty line, byte for byte.
        r = run_batch(self.home, ["-batch"])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(os.path.join(EXPECTED_DIR, "startup.txt")) as f:
            self.assertEqual(r.stdout, f.read())

    def test_help_ends_before_the_banner(self):
        r = run_batch(self.home, ["-v", "-help"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("-batch [0|1]", r.stdout)
        self.assertNotIn("Ziro3 Vorn3", r.stdout)

    def test_seventeen_images_all_load(self):
        image = target("hello")
        r = run_batch(self.home, ["-batch"] + [image] * 17)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout.count("read 83 symbols"), 17, r.stdout)

    def test_batch_runs_the_commands_and_quits(self):
        r = run_batch(self.home, ["-batch", "-e", "puts batch-output"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("\n  batch-output\n", r.stdout)
        self.assertNotIn(PROMPT, r.stdout)

    def test_failing_startup_command_gives_1_with_the_error_information(self):
        r = run_batch(self.home, ["-batch", "-e", "proc f {} {error boom}; f"])
        self.assertEqual(r.returncode, 1)
        self.assertIn("  boom\n      while executing\n", r.stdout)

    def test_without_batch_end_of_input_ends_with_0(self):
        r = run_batch(self.home, ["-e", "puts started"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("  started\n", r.stdout)

    def test_results_are_shown_with_echo_result(self):
        p = run_batch(self.home, [],
                      input="expr 1+1\nset ::program::settings::echo_result 1\nexpr 2+3\n")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNotIn("  2\n", p.stdout)
        self.assertIn("  1\n  5\n", p.stdout)

    def test_exit_code_of_a_startup_command(self):
        # Also from inside a substitution or catch: the unwinding leaves no message.
        for text, status in (("exit 7", 7), ("puts [exit 4]", 4), ("set x [catch {exit 3}]", 3),
                             ("puts [quit]", 0)):
            for batch in ([], ["-batch"]):
                r = run_batch(self.home, batch + ["-e", text])
                self.assertEqual(r.returncode, status, (text, batch))
                self.assertNotIn("unwound", r.stdout, (text, batch))

    def test_commands_from_a_pipe(self):
        # A NUL is a character of a command, as in a script file (the output drops it).
        for text, shown in (
                ("set a 6\nputs [expr {$a * 7}]\nproc p {} {\nputs multi\n}\np\n",
                 "  42\n  multi\n"),
                ('puts before\nputs "a\0b"\nset w a\0b\nputs [string length $w]\nputs after\n',
                 "  before\n  ab\n  3\n  after\n")):
            p = run_batch(self.home, [], input=text)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertIn(shown, p.stdout, text)
        # The history file keeps the NUL: the command recalled from it runs as it came.
        s = Session(self.home)
        s.prompt()
        s.child.send("\x1b[A" * 3 + "\r")
        s.prompt()
        self.assertIn("\r\n  3-0\r\n",
                      s.command("puts [string length $w]-[scan [string index $w 1] %c]"))
        self.assertEqual(s.end(), 0)

    def test_a_command_reads_the_lines_that_follow_it(self):
        # One stream, as in tclsh: gets and read take the lines after the command that
        # reads, what they leave runs as commands, and the end of input ends them.
        for text, shown in (
                ("puts <[gets stdin]>\nDATA LINE\nputs after\n", "  <DATA LINE>\n  after\n"),
                ("puts <[gets stdin]-[gets stdin]>\nA\nB\nputs <[gets stdin]-[eof stdin]>\n",
                 "  <A-B>\n  <-1>\n"),
                ("puts <[read stdin 5]>\nDATA puts after\n", "  <DATA >\n  after\n"),
                ("puts <[read stdin]>\nDATA\nputs not-run\n", "  <DATA\n  puts not-run\n  >\n"),
                ("proc p {} {puts P-RAN}\nputs <[gets stdin]>\nDATA\np", "  <DATA>\n  P-RAN\n")):
            p = run_batch(self.home, [], input=text)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertIn("\n\n" + shown, p.stdout, text)
            self.assertNotIn("Invalid command", p.stdout, text)
        # The lines come once the command waits for them.
        p = subprocess.Popen([ZIRO], env=self.home.env, cwd=self.home.path,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        self.addCleanup(p.kill)
        p.stdin.write("set f [open waiting w]; puts $f waiting; close $f; puts <[gets stdin]>\n")
        p.stdin.flush()
        wait_for_text(os.path.join(self.home.path, "waiting"), "waiting")
        out, err = p.communicate("DATA\nputs after\n", timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, err)
        self.assertIn("\n  <DATA>\n  after\n", out)

    def test_commands_after_a_script_changes_standard_input_run_in_order(self):
        # Whatever a script set on standard input or left in it, the commands after it run
        # whole and in order from where it stopped: the channel's settings are the script's,
        # a close gives back what the channel read ahead, a read that stopped at the
        # end-of-file character ends there (the next read goes on after it), and a transform
        # keeps only what it took.
        transform = "proc t {c h args} {switch $c initialize {return {initialize finalize read}}" \
                    " read {string toupper [lindex $args 0]}}\n"
        many = "".join("lappend L %d\n" % i for i in range(2000))
        lines = "".join("puts L%04d\n" % i for i in range(700))
        for text, shown in (
                ("gets stdin a; close stdin\nd1\nputs 1\nputs 2\n", "  1\n  2\n"),
                ("gets stdin a; close stdin\nd1\n" + many + "puts [llength $L]-[lindex $L end]\n",
                 "  2000-1999\n"),
                ("puts <[gets stdin]>; close stdin\nd1\nputs [catch {gets stdin} m]<$m>\n",
                 '  <d1>\n  1<can not find channel named "stdin">\n'),
                ("interp create c; interp share {} stdin c; close stdin\nputs <[c eval {gets stdin}]>\n"
                 "d1\nputs 1\nc eval {gets stdin; close stdin}\nd2\nputs 2\n", "  <d1>\n  1\n  2\n"),
                ("fconfigure stdin -eofchar Z; puts <[gets stdin]>\nabcZ\nputs 1\nputs 2\n",
                 "  <abc>\n  1\n  2\n"),
                ("fconfigure stdin -eofchar Z; puts <[read stdin]>\nA\nBZ\nputs <[read stdin]>\nCZ\n"
                 "puts 1\n", "  <A\n  B>\n  <C>\n  1\n"),
                ("fconfigure stdin -eofchar Z; puts <[gets stdin]>\nabcZ\n" + lines,
                 "  <abc>\n" + lines.replace("puts ", "  ")),
                ("fconfigure stdin -eofchar Z; puts <[gets stdin]>; close stdin\nabcZ\nputs 1\n",
                 "  <abc>\n  1\n"),
                ("fconfigure stdin -translation crlf; puts <[gets stdin]>\nd1\r\nputs 1\r\n",
                 "  <d1>\n  1\n"),
                ("fconfigure stdin -translation binary; puts <[gets stdin]>\nd1\nputs 1\n",
                 "  <d1>\n  1\n"),
                ("fconfigure stdin -encoding unicode; puts [format %x [scan [read stdin 1] %c]]\n"
                 "d1\nputs 1\n", "  3164\n  1\n"),
                ("fconfigure stdin -blocking 0; puts <[gets stdin]>\nd1\nputs 1\n", "  <d1>\n  1\n"),
                ("fconfigure stdin -buffering none -buffersize 1; puts <[gets stdin]>\nd1\nputs 1\n",
                 "  <d1>\n  1\n"),
                (transform + "puts <[gets stdin]>; chan push stdin t\nd1\nputs 1\nputs 2\n",
                 "  <d1>\n  1\n  2\n"),
                (transform + "puts <[gets stdin]>; chan push stdin t\nd1\nputs 1\n"
                 "puts <[gets stdin]>; chan pop stdin\nd2\n", "  <d1>\n  1\n  <D2>\n"),
                (transform + "puts <[gets stdin]>; chan push stdin t; close stdin\nd1\nputs 1\n",
                 "  <d1>\n  1\n")):
            p = run_batch(self.home, [], input=text)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertTrue(p.stdout.endswith("\n\n" + shown), (text[:200], p.stdout[-300:]))

    def test_fileevent_on_standard_input_fires_once_a_line_is_there(self):
        # A line the command reader holds already, and one that comes while the script
        # waits; the input stays open.
        for first, later in (
                ("fileevent stdin readable {set ::x [gets stdin]}; vwait ::x; puts <$::x>\nDATA\n",
                 ""),
                ("set f [open waiting w]; close $f\n"
                 "fileevent stdin readable {set ::x [gets stdin]}; vwait ::x; puts <$::x>\n",
                 "DATA\n")):
            child = piped(self.home)
            self.addCleanup(child.proc.kill)
            child.send(first)
            if later:
                wait_for_text(os.path.join(self.home.path, "waiting"), "")
                child.send(later)
            child.expect_exact("  <DATA>\n")
            child.send("puts after\n")
            child.expect_exact("  after\n")
            child.sendeof()
            child.expect(pexpect.EOF)
            self.assertEqual(child.wait(), 0)

    def test_blank_lines_inside_an_unfinished_command_are_kept(self):
        script = 'set s "1\n\n\n2"\nputs [string length $s]\nproc p {} {\n\nreturn b\n}\nputs [p]\n'
        p = run_batch(self.home, [], input=script)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("  5\n  b\n", p.stdout)

    def test_error_at_the_prompt_does_not_end_the_session(self):
        p = run_batch(self.home, [], input="error oops\nputs after\n")
        self.assertEqual(p.returncode, 0)
        self.assertIn("  oops\n", p.stdout)
        self.assertIn("  after\n", p.stdout)

    def test_sigterm_during_a_long_command_gives_1(self):
        p = subprocess.Popen([ZIRO, "-e", "puts looping; while 1 {}"], env=self.home.env,
                             cwd=self.home.path, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        line = ""
        while "looping" not in line:
            line = p.stdout.readline()
            self.assertNotEqual(line, "", "ended before the loop")
        p.send_signal(signal.SIGTERM)
        out, err = p.communicate(timeout=TIMEOUT)
        self.assertEqual(p.returncode, 1, err)

    def test_sigterm_during_run_gives_1(self):
        p = subprocess.Popen([ZIRO, "-uout", "0", "-e", "run", target("forever")],
                             env=self.home.env, cwd=self.home.path, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = ""
        while "running until stopped" not in line:
            line = p.stdout.readline()
            self.assertNotEqual(line, "", "ended before the run")
        p.send_signal(signal.SIGTERM)
        out, err = p.communicate(timeout=TIMEOUT)
        self.assertIn("Stopped at time ", out)
        self.assertEqual(p.returncode, 1, err)

    def test_signals_from_the_start_are_kept(self):
        # From the first instruction on, at every moment of start-up and of the run it
        # begins: a stop request ends the program with 1, and a Ctrl-C stops start-up
        # (status 1) or the run (the batch then ends with 0).
        # Raised by the script just before the run: the run stops as it begins.
        r = run_batch(self.home, ["-cfg", "none", "-uout", "0", "-batch", "-e",
                                  "set ::program::interrupt 1; run", target("forever")])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("  Interrupt!\n", r.stdout)
        delays = [i * 0.018 for i in range(12)]
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            for delay in delays:
                p = subprocess.Popen([ZIRO, "-cfg", "none", "-uout", "0", "-batch", "-e", "run",
                                      target("forever")],
                                     env=self.home.env, cwd=self.home.path,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
                wait_blocking(p.pid, sig)
                time.sleep(delay)
                p.send_signal(sig)
                out, err = p.communicate(timeout=TIMEOUT)
                case = (sig, delay, out, err)
                if sig == signal.SIGINT and p.returncode == 0:
                    self.assertIn("  Interrupt!\n", out, case)
                else:
                    self.assertEqual(p.returncode, 1, case)

    def test_a_hang_up_ignored_at_the_start_stays_ignored(self):
        # Under nohup the hang-up of the terminal ends nothing; a Ctrl-C still stops the run.
        p = subprocess.Popen([ZIRO, "-cfg", "none", "-batch", "-e",
                              "run; puts survived", target("forever")],
                             env=self.home.env, cwd=self.home.path, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        # Both come while the run command runs: before it, the Ctrl-C ends the script.
        for line in p.stdout:
            if line.startswith("  Initializing and starting from "):
                break
        p.send_signal(signal.SIGHUP)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, (out, err))
        self.assertIn("  survived\n", out)

    def test_stderr_lines_are_indented_once(self):
        # Tcl writes a line and its line end apart: only lines with text are indented.
        r = run_batch(self.home, ["-batch", "-e", 'puts stderr a; puts stderr "b\nc"; '
                                  'puts -nonewline stderr d; puts stderr e'])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "  a\n  b\n  c\n  de\n")

    def test_lost_command_output_is_reported_and_ends_with_74(self):
        command = "for {set i 0} {$i<20000} {incr i} {ziro version}"
        for sink in ("full", "pipe"):
            status, err = run_into_lost_output(self.home, ["-batch", "-e", command], sink)
            self.assertEqual(status, 74, sink)
            self.assertEqual(err, LOST_OUTPUT % LOST_REASON[sink], sink)

    def test_lost_log_output_is_reported_and_ends_with_74(self):
        # A program that prints until it is stopped: its run ends when the log is lost.
        cases = (("/dev/full", ["-e", "puts hi"]), ("+/dev/full", ["-e", "puts hi"]),
                 ("/dev/full", ["-uout", "0", "-e", "run", target("chatter")]))
        lost = "Error: writing to log file /dev/full failed: No space left on device; " \
               "output is lost\n"
        for log, args in cases:
            r = run_batch(self.home, ["-log", log, "-batch"] + args)
            self.assertEqual(r.returncode, 74, args)
            self.assertEqual(r.stderr, lost, args)
        # The first write that fails is reported, before what is printed after it.
        r = subprocess.run([ZIRO, "-log", "/dev/full", "-batch", "-e", "puts hi"],
                           env=self.home.env, cwd=self.home.path, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT,
                           text=True)
        self.assertEqual(r.returncode, 74)
        self.assertEqual(r.stdout.count(lost), 1, r.stdout)
        self.assertLess(r.stdout.find(lost), r.stdout.find("  hi\n"), r.stdout)

    def test_a_log_is_written_unless_nothing_reads_it(self):
        # Only a named pipe without a reader could block the program: it is refused, and so
        # is what cannot be opened, with the reason. Pipes that are read take the log, as
        # standard output and standard error are in CI logs.
        fifo = os.path.join(self.home.path, "log.fifo")
        os.mkfifo(fifo)
        sock_path = os.path.join(self.home.path, "log.sock")
        listener = socket.socket(socket.AF_UNIX)
        self.addCleanup(listener.close)
        listener.bind(sock_path)
        listener.listen(1)
        refused = ((fifo, "the named pipe has no reader"),
                   ("+" + fifo, "the named pipe has no reader"),
                   (sock_path, "No such device or address"),
                   (self.home.path, "Is a directory"))
        for log, reason in refused:
            r = run_batch(self.home, ["-log", log, "-batch", "-e", "puts never"])
            self.assertEqual(r.returncode, 1, log)
            self.assertEqual(r.stdout, "Unable to open logfile %s: %s\n" % (log.lstrip("+"),
                                                                             reason))
        logged = "ziro> puts hi\nhi\n"
        for log in ("/dev/stdout", "+/dev/stdout", "/dev/stderr"):
            r = run_batch(self.home, ["-log", log, "-batch", "-e", "puts hi"])
            self.assertEqual(r.returncode, 0, (log, r.stdout, r.stderr))
            self.assertIn(logged, r.stdout if "stdout" in log else r.stderr, log)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        r = run_batch(self.home, ["-log", fifo, "-batch", "-e", "puts hi"])
        self.assertEqual(r.returncode, 0, (r.stdout, r.stderr))
        self.assertIn(logged, read_to_end(reader).decode())
        # A reader that starts late gets the whole log, however much more than the pipe
        # holds: the program waits for it.
        late = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, late)
        p = subprocess.Popen([ZIRO, "-log", fifo, "-batch", "-e",
                              'for {set i 0} {$i < 20000} {incr i} {puts "line $i"}'],
                             env=self.home.env, cwd=self.home.path, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        wait_writing_into_full_pipe(p)
        os.set_blocking(late, True)
        data = read_to_end(late).decode()
        _, err = p.communicate(timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0, err)
        self.assertIn("".join("line %d\n" % i for i in range(20000)), data)

    def test_closed_standard_descriptors_stay_closed(self):
        # No descriptor the program opens takes their place: a closed input is its end,
        # a closed output is lost output.
        closed_in = subprocess.run(["/bin/sh", "-c", 'exec "$0" -e "puts started" <&-', ZIRO],
                                   env=self.home.env, cwd=self.home.path, capture_output=True,
                                   timeout=TIMEOUT, text=True)
        self.assertEqual(closed_in.returncode, 0, closed_in.stderr)
        self.assertIn("  started\n", closed_in.stdout)
        closed_out = subprocess.run(["/bin/sh", "-c", 'exec "$0" -batch -e "puts lost" >&-', ZIRO],
                                    env=self.home.env, cwd=self.home.path, stdin=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, timeout=TIMEOUT, text=True)
        self.assertEqual(closed_out.returncode, 74)
        self.assertEqual(closed_out.stderr, LOST_OUTPUT % "Bad file descriptor")

    def test_stop_before_the_console_exists_ends_with_1(self):
        # Start-up waits in the open of the Tcl library until the test opens its other end.
        env, fifo = self.home.blocking_tcl_library()
        p = subprocess.Popen([ZIRO, "-batch", "-e", "puts never"], env=env,
                             cwd=self.home.path, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        wait_in_fifo_open(p.pid)
        p.send_signal(signal.SIGTERM)
        with open(fifo, "w"):
            pass  # an empty library: nothing to wait for
        out, err = p.communicate(timeout=TIMEOUT)
        self.assertEqual(p.returncode, 1, err)
        self.assertNotIn("never", out)

    def test_a_ctrl_c_before_the_start_up_commands_begin_stops_them(self):
        # The console exists and logs the start-up commands into a named pipe whose reader
        # has not read yet; the Ctrl-C comes while that write waits for room. Before the
        # console exists the command line went to the log once: so the pipe fills only
        # with the second copy of the text.
        fifo = os.path.join(self.home.path, "log.fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        filler = "x" * (fcntl.fcntl(reader, fcntl.F_GETPIPE_SZ) * 5 // 8)
        p = subprocess.Popen([ZIRO, "-log", fifo, "-batch", "-e", "puts ran; #" + filler],
                             env=self.home.env, cwd=self.home.path, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wait_writing_into_full_pipe(p)
        self.assertIsNone(p.returncode, "ended before its commands began")
        woken = wake_ups(p.pid)
        p.send_signal(signal.SIGINT)
        wait_wake_up(p.pid, woken)
        os.set_blocking(reader, True)
        read_to_end(reader)
        out, err = p.communicate(timeout=TIMEOUT)
        self.assertEqual(p.returncode, 1, (out, err))
        self.assertIn("\n  eval canceled\n", out)
        self.assertNotIn("ran\n", out)

    def test_stop_requests_end_whatever_the_program_does(self):
        # Blocked in an open, waiting in Tcl: the program still ends within about a
        # second of a stop request.
        fifo = os.path.join(self.home.path, "blocked.fifo")
        os.mkfifo(fifo)
        blocking_env, _ = self.home.blocking_tcl_library()
        cases = (
            ([], blocking_env, "", signal.SIGTERM),
            (["-e", "puts ready; open {%s} r" % fifo], self.home.env, "ready", signal.SIGHUP),
            (["-e", "puts ready; vwait forever"], self.home.env, "ready", signal.SIGQUIT),
        )
        for args, env, ready, sig in cases:
            p = subprocess.Popen([ZIRO] + args, env=env, cwd=self.home.path,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
            if ready:
                line = ""
                while ready not in line:
                    line = p.stdout.readline()
                    self.assertNotEqual(line, "", args)
            else:
                wait_in_fifo_open(p.pid)
            p.send_signal(sig)
            out, err = p.communicate(timeout=TIMEOUT)
            self.assertEqual(p.returncode, 1, (args, err))

    def test_script_and_configuration_files_are_read_by_one_rule(self):
        # Regular files, pipes and FIFOs, at most 8 MiB, never a folder; the wait for a
        # FIFO's writer ends on Ctrl-C. The same for the configuration file given with -cfg
        # and the default one, and for the scripts of -c, the rc file and batch.
        limit = 8 << 20
        texts = {"config": "-freq 40", "script": "puts read-it"}
        read = {"config": "system frequency: 40.000 MHz\n", "script": "\n  read-it\n"}
        home = self.home.path
        folder = os.path.join(home, "folder")
        os.mkdir(folder)
        fifo = os.path.join(home, "file.fifo")

        def regular(text, size):
            path = os.path.join(home, "file.txt")
            with open(path, "w") as f:
                f.write(text.ljust(size))
            return path, []

        def pipe(text, size):
            reader, writer = os.pipe()
            write_in_thread(lambda: writer, text.ljust(size).encode())
            return "/dev/fd/%d" % reader, [reader]

        def fifo_with_writer(text, size):
            os.mkfifo(fifo)
            write_in_thread(lambda: os.open(fifo, os.O_WRONLY), text.encode())
            return fifo, []

        def fifo_without_writer(text, size):
            os.mkfifo(fifo)
            return fifo, []

        # kind, its file, its size, and why a configuration file and a script are not read
        # (None: read; for a script Tcl's words before and after the file's name).
        kinds = (
            ("regular", regular, 0, None, None),
            ("regular of 8 MiB", regular, limit, None, None),
            ("regular over 8 MiB", regular, limit + 1,
             "Could not open file: %s - File too large (over 8 MiB)",
             ("couldn't read file", "File too large (over 8 MiB)")),
            ("pipe", pipe, 0, None, None),
            ("pipe of 8 MiB", pipe, limit, None, None),
            ("pipe over 8 MiB", pipe, limit + 1,
             "Could not open file: %s - File too large (over 8 MiB)",
             ("couldn't read file", "File too large (over 8 MiB)")),
            ("FIFO with a writer", fifo_with_writer, 0, None, None),
            ("FIFO without a writer, then Ctrl-C", fifo_without_writer, 0,
             "Failed to read file: %s - Interrupted system call",
             ("couldn't read file", "interrupted system call")),
            ("/dev/zero", lambda text, size: ("/dev/zero", []), 0,
             "Could not open file: %s - File too large (over 8 MiB)",
             ("couldn't read file", "File too large (over 8 MiB)")),
            ("folder", lambda text, size: (folder, []), 0,
             "Could not open file: %s - Is a directory",
             ("couldn't read file", "illegal operation on a directory")),
            ("missing", lambda text, size: (os.path.join(home, "missing"), []), 0,
             "Could not open file: %s - No such file or directory",
             ("couldn't open", "no such file or directory")),
        )
        # role, what it reads, how ziro is told of the file
        roles = (
            ("-cfg", "config", lambda path: ["-cfg", path]),
            ("~/.zirocfg", "config", None),
            ("-c", "script", lambda path: ["-c", path]),
            ("~/.zirorc", "script", None),
            ("batch", "script", lambda path: ["-e", "batch {%s}" % path]),
        )
        for kind, make, size, config_reason, script_reason in kinds:
            for role, reads, words in roles:
                # The limits are one reader's, once for each of its two users.
                if size and role not in ("-cfg", "-c"):
                    continue
                case = (kind, role)
                path, fds = make(texts[reads], size)
                args = ["-batch"]
                if words:
                    args += words(path)
                    shown = path
                else:
                    shown = os.path.join(home, role[2:])
                    if kind != "missing":
                        os.symlink(path, shown)
                p = subprocess.Popen([ZIRO] + args, env=self.home.env, cwd=home,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, pass_fds=fds)
                for fd in fds:
                    os.close(fd)
                if make is fifo_without_writer:
                    wait_reading(p.pid, path)
                    p.send_signal(signal.SIGINT)
                out, err = p.communicate(timeout=TIMEOUT)
                reason = config_reason if reads == "config" else script_reason
                if kind == "missing" and not words:
                    self.assertEqual(p.returncode, 0, case)
                    self.assertNotIn(read[reads], out, case)
                elif reason is None:
                    self.assertEqual(p.returncode, 0, (case, out))
                    self.assertIn(read[reads], out, case)
                else:
                    self.assertEqual(p.returncode, 1, (case, out))
                    if reads == "config":
                        self.assertIn(reason % shown + "\n", out, case)
                    else:
                        # Tcl's words, the file named with its folder normalized.
                        verb, why = reason
                        self.assertRegex(out, '%s "[^"]*/%s": %s' % (
                            verb, re.escape(os.path.basename(shown)), re.escape(why)), case)
                for leftover in (fifo, os.path.join(home, ".zirocfg"),
                                 os.path.join(home, ".zirorc")):
                    if os.path.lexists(leftover):
                        os.unlink(leftover)

    def test_history_files_that_are_no_regular_files_are_not_used(self):
        history = self.home.history_file()
        folder = os.path.dirname(history)
        os.makedirs(folder)

        def file_for_folder():
            os.rmdir(folder)
            open(folder, "w").close()

        makers = (
            (lambda: os.symlink("/dev/full", history), "Not a regular file"),
            (lambda: os.mkfifo(history), "Not a regular file"),
            (lambda: os.mkdir(history), "Is a directory"),
            (file_for_folder, "Not a directory"),
        )
        for make, reason in makers:
            make()
            r = run_batch(self.home, ["-batch"])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stderr, "  History file %s not used: %s\n" % (history, reason))
            # Nor is one in the working folder used in its stead.
            self.assertNotIn("ziro_history.dat", os.listdir(self.home.path), reason)
            if not os.path.isdir(folder):
                os.unlink(folder)
                os.mkdir(folder)
            elif os.path.isdir(history) and not os.path.islink(history):
                os.rmdir(history)
            else:
                os.unlink(history)

    def test_history_that_cannot_be_read_names_the_cause(self):
        # A user who may not read it (mode 000, or another user's file after sudo) is told
        # so, and the file stays as it was; an empty file is an empty history, without a word.
        history = self.home.history_file()
        os.makedirs(os.path.dirname(history))
        denied = "  History file %s not used: %s\n" % (history, os.strerror(errno.EACCES))
        old = "_HiStOrY_V2_\nputs\\040old\n"
        cases = [(0o000, None, old, denied, old), (0o600, None, "", "", "_HiStOrY_V2_\n")]
        if os.geteuid() == 0:
            cases.append((0o600, 65534, old, denied, old))

        def as_a_user():  # root reads every file unless it gives up that right
            libc = ctypes.CDLL(None, use_errno=True)
            for capability in (1, 2):  # CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH
                libc.prctl(24, capability, 0, 0, 0)  # PR_CAPBSET_DROP

        for mode, owner, text, message, after in cases:
            with open(history, "w") as f:
                f.write(text)
            os.chmod(history, mode)
            if owner is not None:
                os.chown(history, owner, owner)
            r = subprocess.run([ZIRO, "-batch"], env=self.home.env, cwd=self.home.path,
                               stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=TIMEOUT, preexec_fn=as_a_user)
            case = "mode %o, owner %s" % (mode, owner)
            self.assertEqual((r.returncode, r.stderr), (0, message), case)
            with open(history) as f:
                self.assertEqual(f.read(), after, case)
            os.unlink(history)

    def test_too_many_open_files_is_named_as_the_cause(self):
        # The terminal description and the history are there: only the open fails.
        history = self.home.history_file()
        os.makedirs(os.path.dirname(history))
        with open(history, "w") as f:
            f.write("_HiStOrY_V2_\n")
        reason = os.strerror(errno.EMFILE)
        for limit in range(4, 9):
            def limit_files(limit=limit):
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
            r = subprocess.run([ZIRO, "-batch"], env=self.home.env, cwd=self.home.path,
                               stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=TIMEOUT, preexec_fn=limit_files)
            if limit == 4:
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stdout, "Could not initialize libtinfo:\n%s\n" % reason)
            for blame in ("no terminal description", "Not in the history format"):
                self.assertNotIn(blame, r.stdout + r.stderr, limit)

    def test_history_that_cannot_be_saved_is_reported(self):
        history = self.home.history_file()
        folder = os.path.dirname(history)
        for command, reason in (
                ("file mkdir {%s}" % history, "Is a directory"),
                ("file delete -force {%s}; close [open {%s} w]" % (folder, folder),
                 "Not a directory")):
            r = run_batch(self.home, ["-batch", "-e", command])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stderr, "  History file %s not saved: %s\n" % (history, reason))
            if os.path.isdir(folder):
                shutil.rmtree(folder)
            else:
                os.unlink(folder)

    def test_history_save_that_fails_keeps_the_old_history(self):
        history = self.home.history_file()
        os.makedirs(os.path.dirname(history))
        with open(history, "w") as f:
            f.write("_HiStOrY_V2_\nputs\\040first\n")
        os.chmod(history, 0o644)
        # A save that works replaces the file, private to its owner.
        r = run_batch(self.home, ["-batch"])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(history) as f:
            saved = f.read()
        self.assertIn("puts\\040first\n", saved)
        self.assertEqual(os.stat(history).st_mode & 0o777, 0o600)

        def no_file_may_grow():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (0, 0))

        # One that cannot write a byte leaves the old file and nothing beside it.
        r = subprocess.run([ZIRO, "-batch"], env=self.home.env, cwd=self.home.path,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                           text=True, preexec_fn=no_file_may_grow)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "  History file %s not saved: File too large\n" % history)
        with open(history) as f:
            self.assertEqual(f.read(), saved)
        self.assertEqual(os.listdir(os.path.dirname(history)), ["history.dat"])
        # The next session takes it.
        r = run_batch(self.home, ["-batch"])
        self.assertEqual((r.returncode, r.stderr), (0, ""))

    def test_every_saved_history_loads_again(self):
        # A history close to the 8 MiB that are read, then five long commands: the save
        # leaves out the oldest entries, and the next session takes the file.
        history = self.home.history_file()
        os.makedirs(os.path.dirname(history))
        old = ["puts\\040%05d%s" % (i, "x" * 986) for i in range(8381)]
        with open(history, "w") as f:
            f.write("_HiStOrY_V2_\n" + "".join(line + "\n" for line in old))
        new = ["set v%d %s" % (i, "y" * 2994) for i in range(5)]
        r = run_batch(self.home, [], input="".join(c + "\n" for c in new))
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertLessEqual(os.path.getsize(history), 8 << 20)
        with open(history) as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[-5:], [c.replace(" ", "\\040") for c in new])
        self.assertEqual(lines[1:-5], old[len(old) + 6 - len(lines):])
        # The next session takes it and saves it again.
        r = run_batch(self.home, ["-batch"])
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        with open(history) as f:
            self.assertEqual(f.read().splitlines(), lines)

    def test_a_save_removes_the_files_of_killed_saves(self):
        # A save's new file is ".history.dat.ziro-save-" and six letters or digits, a regular
        # file of its owner's that no one else may read or write, and holds a history or,
        # before its first bytes are out, nothing; one that no living save holds is what a
        # killed save left. All else is the user's: another mode, owner or kind of file too.
        folder = os.path.dirname(self.home.history_file())
        os.makedirs(folder)
        history = "_HiStOrY_V2_\nputs\\040cut\n"
        killed = {".history.dat.ziro-save-Ab12Cd": history,
                  ".history.dat.ziro-save-zzzzzz": history,
                  ".history.dat.ziro-save-000000": ""}
        kept = {".history.dat.backup": history, ".history.dat.Ab12Cd": history,
                ".history.dat.ziro-save-Ab12C": history, ".history.dat.ziro-save-Ab12Cde": history,
                ".history.dat.ziro-save-Ab-2Cd": history, "history.dat.ziro-save-Ab12Cd": history,
                ".history.dat.ziro-save-Ab12Cd.x": history, ".other.dat.ziro-save-Ab12Cd": history,
                ".history.dat.ziro-save-Notes1": "puts\\040cut\n",
                ".history.dat.ziro-save-Shared": history, ".history.dat.ziro-save-Others": history,
                ".history.dat.ziro-save-Living": history}
        modes = {".history.dat.ziro-save-Shared": 0o644, ".history.dat.ziro-save-Others": 0o604}
        nobody = ".history.dat.ziro-save-Nobody"
        if os.geteuid() == 0:  # another user's file, as a save under sudo leaves one
            kept[nobody] = history
        for name, text in list(killed.items()) + list(kept.items()):
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
            os.chmod(os.path.join(folder, name), modes.get(name, 0o600))
            if name == nobody:
                os.chown(os.path.join(folder, name), 65534, 65534)
        fifo = ".history.dat.ziro-save-Fifo01"
        os.mkfifo(os.path.join(folder, fifo))
        os.chmod(os.path.join(folder, fifo), 0o600)
        living = open(os.path.join(folder, ".history.dat.ziro-save-Living"))
        self.addCleanup(living.close)
        fcntl.flock(living, fcntl.LOCK_EX)
        r = run_batch(self.home, ["-batch"])
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(sorted(os.listdir(folder)), sorted(list(kept) + [fifo, "history.dat"]))

    def test_silent_and_nolog_leave_the_output_as_they_found_it(self):
        # A failing command restores the suppression bits; number-like words reach the
        # command unchanged.
        log = os.path.join(self.home.path, "session.log")
        for command in ("silent", "nolog"):
            script = ("catch {%s NaN}; catch {%s 1e999} m; puts [string trim $m]; "
                      "ziro echo shown-and-logged" % (command, command))
            r = run_batch(self.home, ["-batch", "-log", log, "-e", script])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("  Invalid command name 1e999\n", r.stdout, command)
            self.assertIn("  shown-and-logged\n", r.stdout, command)
            with open(log) as f:
                self.assertIn("shown-and-logged\n", f.read(), command)

    def test_batch_echo_shows_each_command_of_nested_scripts_once(self):
        # The console's commands inside an echo trace: each command of the scripts they
        # run shows once, under the outer prefix, and none of their own work shows.
        files = {
            "inner.tcl": 'set x 1\nputs "inner $::argv"\n',
            "bad.tcl": "set y 1\nerror boom\n",
        }
        inner = ["> set x 1", "> puts {inner a b}", "inner a b"]
        # case: the file batch -echo runs, and the lines it prints
        cases = (
            ("batch", 'batch inner.tcl a b\nputs "after $argv"\n',
             ["> batch inner.tcl a b"] + inner + ["> puts {after o}", "after o"]),
            ("batch -echo", "batch -echo -prefix {## } inner.tcl a b\nset z 1\n",
             ["> batch -echo -prefix {## } inner.tcl a b"] + inner + ["> set z 1"]),
            ("from a procedure", "proc p {} {batch inner.tcl a b}\np\nset z 1\n",
             ["> proc p {} {batch inner.tcl a b}", "> p", "inner a b", "> set z 1"]),
            ("failing", 'catch {batch bad.tcl a} m\nputs "$m $argv"\n',
             ["> catch {batch bad.tcl a} m", "> batch bad.tcl a", "> set y 1", "> error boom",
              "> puts {boom o}", "boom o"]),
            ("echotrace", "::program::echotrace -prefix {## } {set e 1; puts e}\nset z 1\n",
             ["> ::program::echotrace -prefix {## } {set e 1; puts e}", "> set e 1",
              "> puts e", "e", "> set z 1"]),
            ("echotrace of batch", "::program::echotrace batch inner.tcl a b\n",
             ["> ::program::echotrace batch inner.tcl a b", "> batch inner.tcl a b"] + inner),
            ("silent and nolog", "silent {if 1 {puts s}}\nnolog puts n\n",
             ["> silent {if 1 {puts s}}", "s", "> nolog puts n", "n"]),
            ("package", "_::package ifneeded zt 1.0 {set z 1; _::package provide zt 1.0}\n"
             "package require zt\n",
             ["> _::package ifneeded zt 1.0 {set z 1; _::package provide zt 1.0}",
              "> package require zt"]),
            ("shell", "shell echo hi\n", ["> shell echo hi", "hi"]),
        )
        for name, text in files.items():
            with open(os.path.join(self.home.path, name), "w") as f:
                f.write(text)
        # The outer file's arguments are put back at the end.
        command = "puts ====; batch -echo -prefix {> } outer.tcl o; puts [list $argv $argc]"
        for case, text, lines in cases:
            with open(os.path.join(self.home.path, "outer.tcl"), "w") as f:
                f.write(text)
            r = run_batch(self.home, ["-batch", "-e", command])
            with self.subTest(case=case):
                self.assertEqual(r.returncode, 0, (r.stdout, r.stderr))
                shown = r.stdout[r.stdout.index("  ====\n") + 7:]
                self.assertEqual(shown, "".join("  %s\n" % line for line in lines + ["{} 0"]))

    def test_long_results_and_lines_keep_every_byte(self):
        # Around the 1024-byte buffer of the formatted writes: results and echo lines
        # that with their line end take 1023, 1024 and 1025 bytes.
        lengths = [1022, 1023, 1024]
        lines = ["set ::program::settings::echo_result 1"]
        lines += ["string repeat a %d" % n for n in lengths]
        lines += ["ziro echo [string repeat b %d]" % n for n in lengths]
        p = run_batch(self.home, [], input="\n".join(lines) + "\n")
        self.assertEqual(p.returncode, 0, p.stderr)
        for letter in "ab":
            found = re.findall(r"^  (%s+)$" % letter, p.stdout, re.M)
            self.assertEqual([len(x) for x in found], lengths, letter)

    def test_unsigned_settings_read_back_unsigned(self):
        script = ("foreach v {0x7fffffff 0x80000000 0xffffffff} "
                  "{set program::settings::nb $v; puts $program::settings::nb}")
        r = run_batch(self.home, ["-batch", "-e", script])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("  2147483647\n  2147483648\n  4294967295\n", r.stdout)

    def test_choice_options_take_their_last_choice_and_refuse_others(self):
        # The last choice of every choice option, all in one start-up; then a word
        # beside the choices for each.
        cases = (("-banks", "4", "3"), ("-ramwidth", "32", "64"), ("-romwidth", "32", "64"),
                 ("-drepl", "lrr", "lrx"), ("-irepl", "lrr", "lrx"), ("-rtems", "410", "411"),
                 ("-tlbdispos", "31", "32"))
        last_choices = [word for option, last, _ in cases for word in (option, last)]
        r = run_batch(self.home, ["-batch"] + last_choices)
        self.assertEqual(r.returncode, 0, r.stdout)
        for option, _, refused in cases:
            r = run_batch(self.home, ["-batch", option, refused])
            self.assertEqual(r.returncode, 1, option)
            self.assertIn("%s argument %s: Argument not in valid set of arguments\n"
                          % (option, refused), r.stdout)

    def test_lost_uart_output_ends_the_run_and_exits_74(self):
        # A program that prints until it is stopped: its run ends at the first write
        # that fails, through the standard-output endpoint (-uout) or the console's.
        for option in ("-uout", "-u"):
            for sink in ("full", "pipe"):
                status, err = run_into_lost_output(
                    self.home, [option, "0", "-batch", "-e", "run", target("chatter")], sink,
                    wait_for="chatter 0")
                self.assertEqual(status, 74, (option, sink))
                self.assertEqual(err.count("Error: writing to standard output failed"), 1, err)

    def test_unknown_option_fails_before_the_banner(self):
        r = run_batch(self.home, ["-nosuchoption"])
        self.assertEqual(r.returncode, 1)
        self.assertNotIn("Ziro3 Vorn3", r.stdout)

    def test_missing_image_fails_start_up(self):
        r = run_batch(self.home, ["-log", "session.log", "no_such_image.elf"])
        self.assertEqual(r.returncode, 1)
        # The log was closed on the way out: it holds the banner.
        with open(os.path.join(self.home.path, "session.log")) as f:
            self.assertIn("Ziro3 Vorn3", f.read())

    def test_image_bytes_without_storage_fail_start_up(self):
        # An unpopulated SRAM bank (its bank select would wrap onto the first
        # one) and a record across the end of SRAM: nothing is loaded or run.
        for name, address in (("bank", 0x48000000), ("end", 0x407FFFF8)):
            path = os.path.join(self.home.path, name + ".srec")
            with open(path, "w") as f:
                f.write(srec_data(address, bytes(range(16))) + "S70500000000FA\n")
            r = run_batch(self.home, ["-batch", path])
            self.assertEqual(r.returncode, 1, name)
            self.assertTrue(r.stdout.endswith(
                "Load aborted\nLoad address outside physical memory\n"
                "Could not load file %s: Error performing memory operation\n" % path), r.stdout)

    def test_rc_file_runs_first(self):
        with open(os.path.join(self.home.path, ".zirorc"), "w") as f:
            f.write("puts from-rc\n")
        r = run_batch(self.home, ["-batch", "-e", "puts from-e"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertLess(r.stdout.index("from-rc"), r.stdout.index("from-e"))


if __name__ == "__main__":
    unittest.main()
