#!/usr/bin/env python3
"""A bounded fuzzer of ziro's debugger link: hostile packets on 127.0.0.1.

Usage: gdb_fuzz.py --ziro ZIRO --image PROG.elf [--seconds S] [--seed N|time]...
                   [--keep-going] [--known]

`ziro -batch -gdb PORT PROG.elf` serves one client after the other. Each connection
sends a run of packets: well-formed ones with hostile fields (m, M, X and qCRC over huge
ranges and across the borders of the memory map ziro prints, registers past the last,
random Z/z, H, T, vCont, q and monitor packets, runs stopped by a break byte), and
broken framing (bad checksums, a '$' that restarts a packet, escapes, packets cut
short, packets longer than the server takes, stray bytes and break bytes between
packets). Every packet must be acknowledged and answered with a frame of the right
checksum within --bound seconds, or within --grace seconds after a break byte (0x03);
or the server ends the connection. After a connection ends the server must wait for
the next one. A write the server answered OK must have landed whole by the link's own
memory rules and read back: an aligned range puts the words that lie in the save area of
a register window in use into that window's registers (the windows are listed by a
monitor command before such a write), every other byte into storage, never past one of
its borders. ziro must never crash, hang or print a sanitizer report, and the last
connection's detach ends it with 0.

The packets depend only on the seed, which every run prints; --seed N repeats it. The
packets of past findings (REGRESSIONS) go first, each on a ziro of its own.
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "debug"))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import fuzz_common as fc  # noqa: E402
from gdb_server_test import WAITING  # noqa: E402
from ports import on_free_port  # noqa: E402

OUTPUT = re.compile(rb"O([0-9a-f]{2})+")
# Monitor commands: quick ones, and ones with hostile words.
MONITOR = ["help mem", "mem 0x40000000 16", "reg", "bp", "cpu", "perf", "echo hi", "info sys",
           "hist 10", "version", "nosuchcommand", "ziro \U0001f600", "mem 0xfffffffc 8",
           "wmem 0x40000000 0", "dbgon list", "symbols lookup main", "ep", "event",
           "gdb reset", "gdb postload", "bt", "thread", "puts $quarn_version", "step 1",
           "cont 1000", "mem -1 -1", "reg pc 0xffffffff", "bp 0xfffffffc", "bp delete",
           "disassemble 0 0x7fffffff", "mem 0 0x7fffffff", "hist 0x7fffffff"]

# The memory controller's registers: they say where storage lies, so the checks of what
# writes leave in storage need them as they were at start-up.
MEMORY_CONTROLLER = (0x80000000, 0x10)

# The link's window rule (README, "Debugging with GDB"; system/target_memory.h): unless
# -mflat is given, a range whose address and length are multiples of 4 has each word that
# lies in the save area (%sp to %sp + 63) of a window in use served from that window's
# registers, the oldest window first; a write there lands even past the end of storage.
SAVE_AREA = 64
# PSR, WIM and every window's %sp (window 0 first) on one line of the monitor's output.
WINDOWS = ("set sps {}; for {set w 0} {![catch {silent reg w${w}o6} sp]} {incr w} "
           "{lappend sps $sp}; puts \"@@windows [silent reg psr] [silent reg wim] $sps\"")
WINDOWS_LINE = re.compile(r"^@@windows ([0-9 ]+)$", re.M)

# The packets of past findings, sent first on a fresh ziro and judged like the others.
# Seed 55417: with WIM 0xcc window 1 is the oldest in use, and its save area lies at its
# %sp, 0x40800000, just past the end of SRAM: the write spans the border and lands.
REGRESSIONS = [[b"P42=11a637cc", b"X407ffff8,40:" + bytes(range(0x40))]]

# Faults known on this branch's base and being mended elsewhere: the packets that hit
# them are not sent unless --known is given. Each entry: what goes wrong, and which packets
# hit it.
KNOWN = []  # none at present


class Ended(Exception):
    """The server ended the connection."""


class Silent(Exception):
    """No answer within the bounds."""


class Link:
    """A client connection that reads with deadlines and checks every frame."""

    def __init__(self, port, findings, seed, history, trace=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.trace = trace
        if trace:
            trace.write("--- connected\n")
        # Bytes received and how many of them are taken: a flood of output packets is read
        # in time linear in its size.
        self.pending = b""
        self.taken = 0
        self.noack = False
        self.findings = findings
        self.seed = seed
        self.history = history

    def send(self, data):
        if self.trace:
            self.trace.write("> %r\n" % data)
        try:
            self.sock.sendall(data)
        except OSError as error:
            raise Ended(str(error))

    def fill(self, deadline):
        """Waits for more bytes once all received ones are taken."""
        while self.taken == len(self.pending):
            left = deadline - time.monotonic()
            if left <= 0:
                raise Silent()
            self.sock.settimeout(min(left, 1))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError as error:
                raise Ended(str(error))
            if self.trace:
                self.trace.write("< %r\n" % chunk)
            if not chunk:
                raise Ended("closed")
            self.pending, self.taken = chunk, 0

    def byte(self, deadline):
        self.fill(deadline)
        self.taken += 1
        return self.pending[self.taken - 1:self.taken]

    def packet(self, deadline, ack=b"+"):
        """The next frame's payload, acknowledged; its checksum must hold."""
        while self.byte(deadline) != b"$":
            pass
        payload = bytearray()
        while True:
            self.fill(deadline)
            end = self.pending.find(b"#", self.taken)
            payload += self.pending[self.taken:len(self.pending) if end < 0 else end]
            self.taken = len(self.pending) if end < 0 else end + 1
            if end >= 0:
                break
        payload = bytes(payload)
        digits = self.byte(deadline) + self.byte(deadline)
        if digits != b"%02x" % (sum(payload) % 256):
            self.findings.add("a reply with a wrong checksum: %r#%r" % (payload[:80], digits),
                              self.seed, self.history[-8:])
        if not self.noack:
            self.send(ack)
        return payload

    def reply(self, deadline, nack=False):
        """The answer after output packets; with nack, a '-' for it must bring it again."""
        while True:
            payload = self.packet(deadline, b"-" if nack else b"+")
            if payload != b"OK" and OUTPUT.fullmatch(payload):
                if nack:
                    self.packet(deadline)
                continue
            if nack:
                again = self.packet(deadline)
                if again != payload:
                    self.findings.add("a reply sent again differs: %r, then %r" %
                                      (payload[:80], again[:80]), self.seed, self.history[-8:])
            return payload

    def ask(self, payload, deadline):
        """A request in a well-formed frame and its reply, with the output packets before it
        as text; it takes nothing from the seed's generator."""
        body = escape(payload)
        self.send(b"$" + body + b"#%02x" % (sum(body) % 256))
        if not self.noack and self.byte(deadline) != b"+":
            self.findings.add("no acknowledgement for %r" % payload[:80], self.seed,
                              self.history[-8:])
        output = b""
        while True:
            reply = self.packet(deadline)
            if reply == b"OK" or not OUTPUT.fullmatch(reply):
                return output.decode("latin-1"), reply
            output += bytes.fromhex(reply[1:].decode())

    def close(self):
        self.sock.close()


class SaveAreas:
    """The save areas the link serves from register windows: (window, %sp) of each window
    in use, from the oldest (the one above the invalid window of WIM) down to the current
    one; a word that lies in several belongs to the first."""

    def __init__(self, psr, wim, sps):
        self.areas = []
        count, cwp = len(sps), psr & 0x1f
        if cwp >= count:
            return
        invalid = wim & ((1 << count) - 1)
        w = cwp if invalid == 0 else ((invalid & -invalid).bit_length() - 2) % count
        while True:
            self.areas.append((w, sps[w]))
            if w == cwp:
                break
            w = (w - 1) % count

    def holds(self, address):
        return any(sp % 4 == 0 and sp <= address < sp + SAVE_AREA for _, sp in self.areas)

    def __eq__(self, other):
        return isinstance(other, SaveAreas) and self.areas == other.areas


def parse_write(payload):
    """(address, length, data) of an M or X packet whose fields parse; None otherwise."""
    m = re.fullmatch(rb"([MX])([0-9a-f]+),([0-9a-f]+):(.*)", payload, re.S)
    if not m:
        return None
    try:
        data = bytes.fromhex(m.group(4).decode()) if m.group(1) == b"M" else m.group(4)
    except ValueError:
        data = None
    return int(m.group(2), 16), int(m.group(3), 16), data


def checked(write):
    """Whether check_write judges where the write landed."""
    return write is not None and write[2] is not None and 0 < write[1] <= len(write[2]) and \
        write[1] <= 0x1000


def aligned(address, length):
    return address % 4 == 0 and length % 4 == 0


class Generator:
    """Packets and framing from the seed alone."""

    LENGTHS = [0, 1, 2, 3, 4, 5, 8, 16, 0x100, 0x1000, 0x1fff, 0x2000, 0x2001, 0x3ffe, 0x4000,
               0xffff, 0x7fffffff, 0x80000000, 0xffffffff, 0x100000000, 0xffffffffffffffff]
    ODD = [b"", b"x", b"-1", b"-", b" 4", b"1" * 20, b"10000000000000000", b"0x4", b"4g"]
    REGISTERS = [0, 1, 14, 30, 31, 32, 63, 64, 68, 69, 71, 72, 0x5f, 0x60, 0xff, 0xffffffff]

    def __init__(self, seed, areas, image, known):
        self.rng = fc.new_rng(seed)
        self.areas = areas
        self.addresses = fc.border_addresses(areas) + [0x100000000, 0xffffffffffffffff]
        self.image = image
        self.known = known

    def hexnum(self, values, odd=0.1):
        if self.rng.random() < odd:
            return self.rng.choice(self.ODD)
        return b"%x" % self.rng.choice(values)

    def address(self):
        if self.rng.random() < 0.1:
            return self.hexnum([self.rng.getrandbits(32)], 0.3)
        return self.hexnum(self.addresses)

    def data(self, n):
        return bytes(self.rng.getrandbits(8) for _ in range(n))

    def write_length(self):
        return self.rng.choice([0, 1, 2, 3, 4, 5, 7, 8, 16, 64, 256, 1024, 0x1fff])

    def memory(self):
        rng = self.rng
        kind = rng.choice("mmMMXXc")
        if kind == "m":
            return b"m%s,%s" % (self.address(), self.hexnum(self.LENGTHS))
        if kind == "c":
            return b"qCRC:%s,%s" % (self.address(), self.hexnum(self.LENGTHS))
        n = self.write_length()
        declared = n if rng.random() < 0.8 else rng.choice(self.LENGTHS)
        body = self.data(n)
        if kind == "M":
            text = body.hex().encode()
            if rng.random() < 0.1:
                text = text.upper() if rng.random() < 0.5 else text[:-1]
            return b"M%s,%x:%s" % (self.address(), declared, text)
        return b"X%s,%x:%s" % (self.address(), declared, body)

    def registers(self):
        rng = self.rng
        kind = rng.choice("gGpP")
        if kind == "g":
            return b"g"
        if kind == "G":
            n = rng.choice([72 * 4, 72 * 4, 71 * 4, 73 * 4, 1, 0])
            return b"G" + self.data(n).hex().encode()
        number = self.hexnum(self.REGISTERS)
        if kind == "p":
            return b"p" + number
        value = self.data(rng.choice([4, 4, 4, 0, 3, 5, 8])).hex().encode()
        return b"P%s=%s" % (number, value)

    def breakpoint(self):
        rng = self.rng
        kind = rng.choice([b"0", b"1", b"2", b"3", b"4", b"5", b"9", b"x", b""])
        size = self.hexnum([0, 1, 2, 4, 8, 0xffffffff])
        return b"%s%s,%s,%s" % (rng.choice([b"Z", b"z"]), kind, self.address(), size)

    def thread(self):
        ids = [b"-1", b"0", b"1", b"2", b"3", b"ffffffff", b"x", b"", b"p1.1"]
        rng = self.rng
        return rng.choice([b"Hg", b"Hc", b"H", b"T"]) + rng.choice(ids)

    def run(self):
        rng = self.rng
        return rng.choice([b"c", b"s", b"c" + self.address(), b"s" + self.address(), b"C05",
                           b"S05", b"C02;40000000", b"vCont;c", b"vCont;s", b"vCont;C05",
                           b"vCont;S05", b"vCont;c:1", b"vCont;t", b"vCont", b"vCont?",
                           b"vCont;x;y", b"?", b"vStopped"])

    def query(self):
        rng = self.rng
        r = rng.random()
        if r < 0.2:
            words = rng.choice(MONITOR)
            return b"qRcmd," + words.encode().hex().encode()
        if r < 0.3:
            size = self.hexnum([0, 1, 2, 4, 8, 0x10, 0x100, 0x3fff, 0x4000, 0x10000,
                                0xffffffffffffffff])
            return b"qSupported:PacketSize=%s;multiprocess+;xmlRegisters=sparc" % size
        if r < 0.4:
            return b"qXfer:features:read:target.xml:%s,%s" % (
                self.hexnum(self.LENGTHS), self.hexnum(self.LENGTHS))
        if r < 0.5:
            name = rng.choice([self.image.encode(), b"/nonexistent.elf", b"", b"."])
            return b"vRun;" + name.hex().encode() + rng.choice([b"", b";", b";6162"])
        return rng.choice([b"qAttached", b"qAttached;1", b"qC", b"qfThreadInfo",
                           b"qsThreadInfo", b"qThreadExtraInfo,1", b"qThreadExtraInfo,ffff",
                           b"qThreadExtraInfo,x", b"qSymbol::", b"qTStatus", b"qOffsets",
                           b"qRcmd,", b"qRcmd,6", b"QNonStop:1", b"QPassSignals:0e",
                           b"vMustReplyEmpty", b"vKill", b"vFile:open:2f,0,0", b"!",
                           b"D;1", b"qCRC", b"qCRC:", b"QStartNoAckMode"])

    def payload(self):
        """One packet; None for a packet that is not sent."""
        rng = self.rng
        r = rng.random()
        if r < 0.35:
            p = self.memory()
        elif r < 0.5:
            p = self.registers()
        elif r < 0.6:
            p = self.breakpoint()
        elif r < 0.68:
            p = self.thread()
        elif r < 0.78:
            p = self.run()
        elif r < 0.95:
            p = self.query()
        elif r < 0.97:
            p = rng.choice([b"k", b"R00"])
        else:
            p = self.data(rng.randint(0, 64))
            if p[:1] in (b"D", b"k", b"R"):
                p = b"\xff" + p  # neither the end of the session nor a packet without reply
        if not self.known:
            for _, hits in KNOWN:
                if hits(p):
                    return None
        return p


def escape(payload, every=False):
    """The payload with the bytes that framing reserves escaped, or with every byte whose
    escape is no frame character."""
    out = bytearray()
    for b in payload:
        if b in b"#$}*" or every and b not in b"\x03\x04":
            out += bytes([0x7d, b ^ 0x20])
        else:
            out.append(b)
    return bytes(out)


class Session(fc.Program):
    """ziro serving its debugger link in batch mode."""

    def __init__(self, o, cwd, port):
        self.port = port
        super().__init__([o.ziro, "-batch", "-gdb", str(self.port), o.image], cwd,
                         stdin=subprocess.DEVNULL)
        self.pid = self.proc.pid
        self.waits = 0
        self.aborted = False

    def announced(self):
        """Whether the server announced itself (false when ziro ended first)."""
        return self.out.wait(lambda: self.out.count[WAITING] >= 1, fc.STARTUP)

    def stop(self):
        self.proc.kill()
        self.finish(10)

    def wait_server(self, timeout):
        """Until the server waits for one more connection than before."""
        self.waits += 1
        n = self.waits
        return self.out.wait(lambda: self.out.count[WAITING] >= n, timeout)

    def close(self, timeout=30):
        self.aborted = not self.finish(timeout)


class Fuzzer:
    """The client side of one ziro: the seed's packets, or a regression case's (seed None)."""

    def __init__(self, o, seed, session, findings):
        self.o = o
        self.seed = seed
        self.s = session
        self.findings = findings
        self.found_before = len(findings.items)
        self.history = []
        self.gen = Generator(seed or 0, fc.memory_map(session.out.tail), o.image, o.known)
        self.stats = {"packets": 0, "breaks": 0, "connections": 0, "ended": 0, "unjudged": 0}
        self.trace = open(o.trace, "a") if o.trace else None
        self.controller = None

    def found(self, what, lines=()):
        self.findings.add(what, self.seed, self.history[-8:], lines)

    def clean(self):
        """Nothing found on this ziro so far."""
        return len(self.findings.items) == self.found_before

    def answer(self, link, payload):
        """The reply to a packet just sent, with a break byte when it takes too long."""
        deadline = time.monotonic() + self.o.bound
        # The reply that switches acknowledgements off is not sent again.
        nack = not link.noack and self.gen.rng.random() < 0.05 and payload != b"QStartNoAckMode"
        try:
            if not link.noack and link.byte(deadline) != b"+":
                self.found("no acknowledgement for %r" % payload[:80])
            return link.reply(deadline, nack)
        except Silent:
            pass
        self.stats["breaks"] += 1
        link.send(b"\x03")
        try:
            return link.reply(time.monotonic() + self.o.grace)
        except Silent:
            self.found("no answer to %r %g s after a break byte" % (payload[:80], self.o.grace),
                       list(self.s.out.tail)[-10:] + fc.stacks(self.s.proc.pid))
            raise

    def exchange(self, link, payload):
        """Sends one packet in a frame, maybe with broken framing first; its reply, or None
        for the packets that get none."""
        rng = self.gen.rng
        self.history.append(payload[:200])
        self.stats["packets"] += 1
        r = rng.random()
        if r < 0.05:
            link.send(bytes(rng.choice(b"+-\x03 x#}\x00\xff") for _ in range(rng.randint(1, 8))))
        elif r < 0.1:
            link.send(b"$" + self.gen.data(rng.randint(0, 20)).replace(b"#", b""))
        elif r < 0.15 and not link.noack:
            body = escape(payload)
            link.send(b"$" + body + b"#%02x" % ((sum(body) + 1) % 256))
            deadline = time.monotonic() + self.o.bound
            if link.byte(deadline) != b"-":
                self.found("a bad checksum was not refused")
        body = escape(payload, rng.random() < 0.1)
        link.send(b"$" + body + b"#%02x" % (sum(body) % 256))
        if payload[:1] in (b"k", b"R"):
            # Acknowledged, but no reply.
            if not link.noack and link.byte(time.monotonic() + self.o.bound) != b"+":
                self.found("no acknowledgement for %r" % payload[:80])
            return None
        if payload[:1] in (b"c", b"s", b"C", b"S") or payload.startswith(b"vCont;"):
            if rng.random() < 0.3:
                time.sleep(rng.random() * 0.3)
                link.send(b"\x03")
        reply = self.answer(link, payload)
        if payload == b"QStartNoAckMode" and reply == b"OK":
            link.noack = True
        return reply

    def save_areas(self, link):
        """The save areas as the link serves them now; None when the monitor command does
        not list the windows."""
        self.history.append(b"(the monitor command that lists the windows)")
        output, reply = link.ask(b"qRcmd," + WINDOWS.encode().hex().encode(),
                                 time.monotonic() + self.o.bound + self.o.grace)
        m = WINDOWS_LINE.search(output)
        if reply != b"OK" or not m:
            return None
        psr, wim, *sps = [int(w) for w in m.group(1).split()]
        return SaveAreas(psr, wim, sps)

    def request(self, link, payload):
        """One packet of the run; a write is checked by the link's memory rules."""
        write = parse_write(payload)
        before = self.save_areas(link) if checked(write) and aligned(*write[:2]) else None
        reply = self.exchange(link, payload)
        self.check_write(link, payload, write, reply, before)

    def check_write(self, link, payload, write, reply, before):
        """A write answered OK lands whole: the words that a save area held before it (an
        aligned range) in registers, the other bytes inside storage, and it reads back; a
        range whose bytes for storage run over one of its borders is refused."""
        if write is None:
            return
        address, length, data = write
        base, size = MEMORY_CONTROLLER
        if address < base + size and base < address + length:
            # Even a refused write may have changed them in part.
            self.exchange(link, b"M%x,%x:%s" % (base, size, self.controller))
        if reply != b"OK" or not checked(write):
            return
        if aligned(address, length) and before is None:
            self.stats["unjudged"] += 1
            return
        in_windows = aligned(address, length) and any(
            before.holds(a) for a in range(address, address + length, 4))
        if in_windows:
            pieces = [(a, 4) for a in range(address, address + length, 4) if not before.holds(a)]
        else:
            pieces = [(address, length)]
        touched = any(a < end and start < a + n for a, n in pieces for start, end in self.gen.areas)
        landed = all(any(start <= a and a + n <= end for start, end in self.gen.areas)
                     for a, n in pieces)
        if touched and not landed:
            self.found("a write past a border of storage was answered OK: %r" % payload[:80])
        if not landed or not (touched or in_windows):
            return
        # A word written to a window's %i6 moves the save area of the window above it.
        if in_windows and self.save_areas(link) != before:
            return
        back = self.exchange(link, b"m%x,%x" % (address, length))
        # E15: a client's PacketSize made the packets too short for the read.
        if back not in (data[:length].hex().encode(), b"E15"):
            self.found("%r was answered OK but reads back %r" % (payload[:80], back[:80]))

    def open_link(self):
        """A client connection once the server waits for it; None when it does not."""
        if not self.s.wait_server(self.o.bound + self.o.grace):
            self.found("the server did not wait for the next connection",
                       list(self.s.out.tail)[-10:])
            return None
        self.stats["connections"] += 1
        return Link(self.s.port, self.findings, self.seed, self.history, self.trace)

    def read_controller(self, link):
        """The memory controller's registers as they are at start-up, on the first link."""
        if self.controller is None:
            self.controller = self.exchange(link, b"m%x,%x" % MEMORY_CONTROLLER)

    def replay(self, packets):
        """A regression case: its packets on one connection."""
        link = self.open_link()
        if link is None:
            return
        try:
            self.read_controller(link)
            for payload in packets:
                self.request(link, payload)
        except (Ended, Silent) as error:
            self.found("the connection of the regression case failed: %r" % error)
        finally:
            link.close()

    def connection(self):
        """One client: a run of packets, then an end of some kind."""
        rng = self.gen.rng
        link = self.open_link()
        if link is None:
            return False
        try:
            self.read_controller(link)
            for _ in range(rng.randint(1, 60)):
                if rng.random() < 0.01:
                    # A run that lasts until the break byte.
                    at, code = fc.ENDLESS
                    self.exchange(link, b"M%x,8:%s" % (at, code.encode()))
                    self.exchange(link, b"c%x" % at)
                payload = self.gen.payload()
                if payload is not None:
                    self.request(link, payload)
            end = rng.random()
            if end < 0.1:
                # The longest packet the server takes (with a checksum that holds), or a
                # longer one, which ends the connection.
                link.send(b"$" + b"m" * rng.choice([0x4000, 0x4001, 0x10000]) + b"#00")
                if not link.noack:
                    link.byte(time.monotonic() + self.o.bound)
                link.reply(time.monotonic() + self.o.bound)
            elif end < 0.3:
                link.send(b"$m40000000," [:rng.randint(1, 11)])
        except Ended:
            self.stats["ended"] += 1
        except Silent:
            if not self.findings:
                self.found("the server neither answered nor ended the connection")
            return False
        finally:
            link.close()
        return True

    def finish(self):
        """The last client detaches; ziro ends with 0."""
        if not self.s.wait_server(self.o.bound + self.o.grace):
            self.found("the server did not wait for the last connection")
            return
        link = Link(self.s.port, self.findings, self.seed, self.history, self.trace)
        try:
            reply = self.exchange(link, b"D")
            if reply != b"OK":
                self.found("the detach was answered %r" % reply)
        except (Ended, Silent) as error:
            self.found("the detach failed: %r" % error)
        link.close()


def serve(o, seed, findings, work):
    """A fresh ziro serving the link: work(fuzzer) once its server waits for the first
    client, then the last client's detach and how ziro ended. Whether something was found."""
    start = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="ziro_gdb_fuzz_") as tmp:
        s, _ = on_free_port(lambda port: Session(o, tmp, port))
        if not s.announced():
            findings.add("the server did not start", seed, [], list(s.out.tail)[-20:])
            s.proc.kill()
            s.close()
            return True
        s.waits = 0
        # The memory map is printed by now.
        f = Fuzzer(o, seed, s, findings)
        work(f)
        if s.alive() and f.clean():
            f.finish()
        s.close(30 if f.clean() else 1)
        if s.aborted:
            print("gdb fuzz: where ziro was when it was stopped:\n  | " +
                  "\n  | ".join(s.reports()))
        elif s.reports():
            f.found("a sanitizer report", s.reports())
        elif f.clean() and s.proc.returncode != 0:
            f.found("ziro ended with status %s" % s.proc.returncode,
                    list(s.err.tail)[-20:] + list(s.out.tail)[-20:])
        print("gdb fuzz: %s: %s, %.1f s" % (
            "a regression case" if seed is None else "seed %d" % seed,
            ", ".join("%d %s" % (v, k) for k, v in f.stats.items()), time.monotonic() - start))
        sys.stdout.flush()
        return not f.clean()


def run_seed(o, seed, budget, findings):
    def fuzz(f):
        budget.start()
        while not budget.spent() and f.s.alive() and not f.s.reports() and f.clean():
            if not f.connection():
                break
    return serve(o, seed, findings, fuzz)


def regressions(o, findings):
    for packets in REGRESSIONS:
        serve(o, None, findings, lambda f: f.replay(packets))


def options(parser):
    parser.add_argument("--trace", help="append every byte sent and received to this file")


if __name__ == "__main__":
    sys.exit(fc.main("gdb fuzz", __doc__, KNOWN, run_seed, options, regressions=regressions))
