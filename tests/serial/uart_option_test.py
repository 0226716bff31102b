#!/usr/bin/env python3
"""The host serial-port bridge through the real program: "-uart1 <device>"
given at start-up connects UART 1 to a pseudo-terminal, so what the host side
types reaches the SPARC program (target/serial/serial_echo.c) and its echo
comes back; a device that cannot be opened stops start-up with its name.

    ZIRO=build/test/ziro ZIRO_TARGET_DIR=build/test/target \\
        python3 tests/serial/uart_option_test.py
"""
import os
import pty
import select
import subprocess
import sys
import tempfile
import tty
import unittest

ZIRO = os.environ.get("ZIRO", "ziro")
TARGET_DIR = os.environ.get("ZIRO_TARGET_DIR", "")
# Bounds for a bridge that loses bytes, not expectations of speed.
WAIT_BOUND = 120
RUN_CYCLES = "400000000"


def environment(tmp):
    env = dict(os.environ)
    env.update({"HOME": tmp, "XDG_DATA_HOME": tmp, "XDG_CONFIG_HOME": tmp, "LC_ALL": "C"})
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    return env


def read_until(fd, wanted):
    """What the host side reads up to and including wanted (or all it got)."""
    got = b""
    while wanted not in got:
        ready, _, _ = select.select([fd], [], [], WAIT_BOUND)
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        got += chunk
    return got


class UartOption(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="ziro_uart_")
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.device = os.ttyname(self.slave)

    def tearDown(self):
        os.close(self.master)
        os.close(self.slave)
        self.tmp.cleanup()

    def start(self, *words):
        return subprocess.Popen([ZIRO, "-batch"] + list(words), cwd=self.tmp.name,
                                env=environment(self.tmp.name), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def test_typed_bytes_reach_the_program_and_its_echo_comes_back(self):
        image = os.path.join(TARGET_DIR, "serial_echo_prompt.elf")
        p = self.start("-uart1", self.device, "-uout", "0", "-e", "run -t " + RUN_CYCLES, image)
        try:
            # The program says when its receiver takes input.
            self.assertEqual(read_until(self.master, b"ready> "), b"ready> ")
            os.write(self.master, b"Hello, pty.")
            self.assertEqual(read_until(self.master, b"."), b"HELLO, PTY.")
            out, err = p.communicate(timeout=WAIT_BOUND)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        text = out.decode("latin-1")
        self.assertEqual(p.returncode, 0, text + err.decode("latin-1"))
        self.assertIn("Serial port 1 on %s\n" % self.device, text)
        self.assertIn("echoed 11\n", text)
        self.assertLess(text.index("Serial port 1 on"), text.index("Initializing and starting"))

    def test_fast_output_goes_on_once_a_stalled_device_takes_bytes_again(self):
        # Nobody reads the device during the first run, far longer than its buffer and the
        # UART's take: the fast UART keeps what the device did not take, the program waits,
        # and once the host reads again every line comes, in order.
        image = os.path.join(TARGET_DIR, "chatter.elf")
        p = self.start("-fast_uart", "-uart0", self.device, "-e",
                       "run -t 5000000; cont " + RUN_CYCLES, image)
        try:
            said = read_until(p.stdout.fileno(), b"Stopped at time")
            self.assertIn(b"write error", said)
            last = 5000
            got = read_until(self.master, b"chatter %d\n" % last).decode("latin-1")
            lines = "".join("chatter %d\n" % n for n in range(last + 1))
            self.assertTrue(got.startswith(lines), "the output ends with %r" % got[-40:])
        finally:
            p.kill()
            p.communicate()

    def test_a_device_that_cannot_be_opened_stops_start_up(self):
        missing = os.path.join(self.tmp.name, "no-such-tty")
        p = self.start("-uart1", missing, "-e", "puts reached")
        out, err = p.communicate(timeout=WAIT_BOUND)
        text = out.decode("latin-1") + err.decode("latin-1")
        self.assertEqual(p.returncode, 1, text)
        self.assertIn("Could not open output device %s\n" % missing, text)
        self.assertNotIn("reached", text)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[1:])
