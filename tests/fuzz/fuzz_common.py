"""What the fuzzers of the prompt and of the debugger link share: seeds, the hostile
words, the memory map that ziro prints at start-up, sanitizer reports in its output and
the report of a finding."""
import argparse
import collections
import os
import random
import re
import signal
import shutil
import subprocess
import sys
import threading
import time

# Lines that only a sanitizer prints (UBSan's "file:line: runtime error: ...").
SANITIZER = re.compile(r"(Address|Leak|Thread|UndefinedBehavior|Memory)Sanitizer|: runtime error: ")
# "Allocated 8192 KiB SRAM memory, in 1 bank at 0x40000000" and its ROM and MiB forms.
ALLOCATED = re.compile(r"Allocated (\d+) (KiB|MiB) \w+ memory.* at (0x[0-9a-fA-F]+)")
# Seconds ziro may take to start and answer for the first time: a sanitizer build on a
# loaded machine takes seconds. No bound of the fuzzing starts before that answer.
STARTUP = 120


def environment(home):
    """ziro's environment: a home of its own, leaks reported at exit, sanitizer reports
    that name the program."""
    env = dict(os.environ)
    env.update({"HOME": home, "XDG_DATA_HOME": home, "XDG_CONFIG_HOME": home, "LC_ALL": "C",
                "TERM": "dumb"})
    # SIGABRT gives the stack of a program that hangs.
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:handle_abort=1")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
    env.pop("ZIRO_SHARE", None)
    return env


def seeds(words):
    """The seeds of the command line: numbers, or "time" for one taken from the clock."""
    out = []
    for word in words or ["time"]:
        out.append(int(time.time() * 1000) % 1000000007 if word == "time" else int(word, 0))
    return out


def add_common_options(parser):
    # Absolute: ziro runs in a temporary folder.
    parser.add_argument("--ziro", required=True, type=os.path.abspath, help="the ziro program")
    parser.add_argument("--image", required=True, type=os.path.abspath,
                        help="the SPARC program ziro serves")
    parser.add_argument("--seconds", type=float, default=15,
                        help="fuzzing time of the whole run, shared by the seeds; ziro's start-ups "
                        "do not count (default 15)")
    parser.add_argument("--seed", action="append",
                        help="a seed, or 'time'; repeat for several (default: time)")
    parser.add_argument("--bound", type=float, default=1.5,
                        help="seconds a request may take before it is interrupted (default 1.5)")
    parser.add_argument("--grace", type=float, default=10,
                        help="seconds an interrupted request has to come back (default 10)")
    parser.add_argument("--keep-going", action="store_true",
                        help="start ziro again after a finding and go on")
    parser.add_argument("--known", action="store_true",
                        help="also send what the faults in KNOWN hit")


class Budget:
    """A seed's share of --seconds, spent only while a ziro that has answered runs: a slow
    start-up takes none of it."""

    def __init__(self, seconds):
        self.left = seconds
        self.since = None

    def start(self):
        """ziro has answered for the first time."""
        self.since = time.monotonic()

    def stop(self):
        if self.since is not None:
            self.left -= time.monotonic() - self.since
            self.since = None

    def spent(self):
        running = time.monotonic() - self.since if self.since is not None else 0
        return running >= self.left


def main(name, doc, known, run_seed, options=None, goes_on=lambda o: True, regressions=None):
    """The run of a fuzzer: its options, regressions(o, findings) when given, then each
    seed in its share of --seconds. run_seed(o, seed, budget, findings) starts the budget
    once ziro has answered and says whether the seed found something; --keep-going then
    goes on with the next seed while goes_on(o) and the share lasts."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    add_common_options(parser)
    if options:
        options(parser)
    o = parser.parse_args()
    findings = Findings(name)
    if known and not o.known:
        print("%s: not sent (known faults): %s" % (name, "; ".join(what for what, _ in known)))
    all_seeds = seeds(o.seed)
    if regressions:
        regressions(o, findings)
        if findings and not o.keep_going:
            all_seeds = []
    for seed in all_seeds:
        budget = Budget(o.seconds / len(all_seeds))
        print("%s: seed %d (repeat: --seed %d)" % (name, seed, seed))
        sys.stdout.flush()
        while True:
            found = run_seed(o, seed, budget, findings)
            budget.stop()
            if not (found and o.keep_going and goes_on(o) and not budget.spent()):
                break
            seed += 1000003
            print("%s: going on with seed %d" % (name, seed))
        if findings and not o.keep_going:
            break
    print("%s: %s" % (name, "%d findings" % len(findings.items) if findings else "ok"))
    return 1 if findings else 0


class Stream:
    """One output stream of ziro, read on a thread of its own: the last lines, every line
    a sanitizer printed (with the lines after it), and the markers seen."""

    def __init__(self, pipe, marker=None):
        self.pipe = pipe
        self.marker = re.compile(marker) if marker else None
        self.tail = collections.deque(maxlen=300)
        self.reports = []
        self.last_mark = -1
        self.count = collections.Counter()
        self.ended = False
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        follow = 0
        for raw in self.pipe:
            line = raw.decode("latin-1").rstrip("\r\n")
            text = line[2:] if line.startswith("  ") else line
            with self.cond:
                self.tail.append(text)
                if SANITIZER.search(text):
                    follow = 40
                if follow:
                    self.reports.append(text)
                    follow -= 1
                if self.marker:
                    m = self.marker.search(text.rstrip())
                    if m:
                        self.last_mark = int(m.group(1))
                self.count[text] += 1
                self.cond.notify_all()
        with self.cond:
            self.ended = True
            self.cond.notify_all()

    def wait(self, predicate, timeout):
        """Until the predicate (called under the lock) holds; False after the timeout."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0 or self.ended:
                    return predicate()
                self.cond.wait(min(left, 0.5))
            return True

    def join(self, timeout=10):
        self.thread.join(timeout)


def memory_map(lines):
    """The storage areas from ziro's start-up lines, as (start, end) pairs."""
    areas = []
    for line in lines:
        m = ALLOCATED.search(line)
        if m:
            size = int(m.group(1)) * (1024 if m.group(2) == "KiB" else 1024 * 1024)
            start = int(m.group(3), 16)
            areas.append((start, start + size))
    return areas


# Numbers where parsers go wrong: both ends of the signed and unsigned 32 and 64 bit
# ranges and one past them, other bases, floats and words that only look like numbers.
NUMBERS = [
    "0", "1", "-1", "2", "3", "4", "7", "8", "16", "64", "255", "256", "1000", "4096",
    "65535", "65536", "1000000", "2147483647", "2147483648", "-2147483648", "-2147483649",
    "4294967295", "4294967296", "-4294967295", "-4294967296", "9223372036854775807",
    "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
    "18446744073709551615", "18446744073709551616", "340282366920938463463374607431768211456",
    "0x0", "0x7fffffff", "0x80000000", "0xffffffff", "0x100000000", "0x7fffffffffffffff",
    "0x8000000000000000", "0xffffffffffffffff", "0x10000000000000000", "-0x1", "-0x80000000",
    "0x", "0X10", "0b101", "0o17", "017", "08", "0x1g", "1e3", "1e999", "-1e999", "1.5",
    "-0", "+5", "NaN", "nan", "Inf", "-Inf", "1_000", " 5", "5 ",
]

# Addresses near 2^32 and the borders of the I/O area; the storage borders come from the
# memory map ziro prints.
ADDRESSES = [
    0x0, 0x4, 0x7ffffffc, 0x80000000, 0x80000100, 0x800ff000, 0x80100000, 0xfff00000,
    0xfffff000, 0xfffffff0, 0xfffffffc, 0xfffffffd, 0xfffffffe, 0xffffffff,
]


# An endless loop (ba . ; nop) and where the fuzzers put it: in SRAM, far from the
# program, so that a run there lasts until it is interrupted.
ENDLESS = (0x40100000, "1080000001000000")


def border_addresses(areas):
    """Each storage area's first and last word and byte and the first address past it."""
    out = []
    for start, end in areas:
        out += [start, start + 1, end - 8, end - 4, end - 2, end - 1, end, end + 4]
    return sorted(set(a & 0xffffffff for a in out + ADDRESSES))


# Words that break careless text handling: empty, blank, Tcl syntax as data, format
# directives, control characters, bytes beyond ASCII and very long words.
def odd_words(rng):
    long_word = rng.choice("ax0f") * rng.choice([256, 1023, 1024, 4096, 8191, 8192, 16384])
    return [
        "", " ", "\t", "\n", "{", "}", "{}", "[", "]", "[]", "$", "$x", "\\", "\"", ";", "#",
        "{*}", "%s%s%s%s%n", "%x%x%x", "%", "-", "--", "-x", "=", ",", ":", "::", "*", "?",
        "~", "\x00", "\x01", "\x03", "\x7f", "\xe9", "\u4e2d\u6587", "\u202e", "\U0001f600",
        "cpu", "cpu0", "cpu1", "cpu9", "cpu-1", "cpu4294967296", "cpux", "cpu 0",
        "0x40000000\x00", "a b", "a\nb", long_word,
    ]


def tcl_word(word):
    """The word as one Tcl word of a command on one line: backslashes protect every
    character that Tcl would read as syntax, control characters become escapes."""
    if word == "":
        return "{}"
    out = []
    for ch in word:
        code = ord(ch)
        if ch.isalnum() and code < 128 or ch in "_.,:/+-=@%^~!?*<>'&|":
            out.append(ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif code < 32 or code == 127:
            out.append("\\x%02x" % code)
        elif code < 128:
            out.append("\\" + ch)
        else:
            out.append(ch)
    return "".join(out)


class Findings:
    """Crashes, hangs and sanitizer reports, each with what led to it."""

    def __init__(self, name):
        self.name = name
        self.items = []

    def add(self, what, seed, history, lines=()):
        """A finding of the seed's run, or of a regression case (seed None)."""
        self.items.append(what)
        print("\n%s: FINDING (%s): %s" % (
            self.name, "a regression case" if seed is None else "seed %d" % seed, what))
        if history:
            print("  the last requests before it, oldest first:")
            for h in history:
                print("    %r" % (h,))
        for line in lines:
            print("  | " + line)
        sys.stdout.flush()

    def __bool__(self):
        return bool(self.items)


def stacks(pid):
    """The threads' stacks of a program that hangs, from the host's debugger when there is
    one (a sanitizer's stack shows only the thread that took the signal)."""
    gdb = shutil.which("gdb") or shutil.which("gdb-multiarch")
    if not gdb:
        return []
    try:
        p = subprocess.run([gdb, "-nx", "-batch", "-p", str(pid), "-ex", "thread apply all bt 25"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=60)
    except subprocess.TimeoutExpired:
        return ["(no stack: the debugger did not finish)"]
    return [l for l in p.stdout.decode("latin-1").splitlines() if l.startswith(("#", "Thread"))]


class Program:
    """ziro under test, its two output streams read on threads of their own."""

    def __init__(self, args, cwd, stdin=subprocess.PIPE, marker=None):
        self.proc = subprocess.Popen(args, cwd=cwd, env=environment(cwd), stdin=stdin,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = Stream(self.proc.stdout, marker)
        self.err = Stream(self.proc.stderr, marker)

    def reports(self):
        return self.out.reports + self.err.reports

    def alive(self):
        return self.proc.poll() is None

    def finish(self, timeout):
        """Waits for the end; a program that does not end gets SIGABRT, which makes the
        sanitizer print where it was. False when it had to be ended."""
        try:
            self.proc.wait(timeout=timeout)
            ended = True
        except subprocess.TimeoutExpired:
            ended = False
            self.proc.send_signal(signal.SIGABRT)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.join()
        self.err.join()
        return ended


def new_rng(seed):
    return random.Random(seed)
