#!/usr/bin/env python3
"""A bounded fuzzer of ziro's prompt: the program's commands with hostile words.

Usage: prompt_fuzz.py --ziro ZIRO --image PROG.elf [--seconds S] [--seed N|time]...
                      [--replay FILE] [--keep-going] [--known]

ziro runs PROG.elf's system with its commands coming from a pipe, in a fresh temporary
folder (its home, and the only place the file words name). The commands are those that
`help -list` names before the native Tcl ones, the words of the program's command `ziro`,
with their sub-commands and options from the completion engine; their arguments come
from a hostile set (both ends of the 32 and 64 bit ranges and one past, addresses near
2^32 and at the borders of the memory map ziro prints, empty and very long words, Tcl
syntax as data, control characters, files that are no images). After every command
`puts @@N@@` must print its marker: a command that takes longer than --bound seconds
gets a Ctrl-C (SIGINT) and then has --grace seconds to come back. ziro must never
crash, hang or print a sanitizer report, and it must end with status 0 on `exit`.

The commands depend only on the seed: a run prints its seed, and --seed N repeats it.
A finding prints the last commands before it and writes every command of that run to
prompt_fuzz_<seed>.tcl; --replay sends such a file's lines instead.
"""
import collections
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuzz_common as fc  # noqa: E402

# Commands that end the session, replace it, run host programs or reach files outside the
# folder are never sent (nor as a word that a wrapper runs); the debugger server only
# with the sub-commands that work without a client.
NEVER = {"exit", "quit", "shell", "exec", "cd", "source", "open", "file", "socket", "close",
         "chan", "fconfigure", "rename", "interp", "proc", "unset"}
WRAPPERS = ["silent", "nolog", "echotrace", "::program::echotrace"]
# Tcl's own commands that build a result as long as a number word asks, inside one C call:
# Tcl sees a Ctrl-C only between commands, so `lrepeat 0x00800004 ...` under a wrapper
# runs on for half a minute after it (seed 7101). Not sent in a wrapper either.
UNINTERRUPTIBLE = {"lrepeat"}
TIME_UNITS = ["c", "us", "ms", "s", "min", "h", "d", "y", "cycles", ""]
# Tcl commands that wait for ever: they belong to the interruptible work too.
WAITING = [["vwait", "forever"], ["vwait", "::nosuch"], ["after", "100000"],
           ["after", "2000000000"]]
# Substitutions and expansions as a user may type them.
RAW = ["[expr {2**64}]", "[expr {-2**31}]", "[string repeat 9 40]", "$ziro_simtime",
       "{*}{}", "{*}{1 2 3}", "{*}[list 0x40000000 16]", "[list]", "\"\"", "{{}}"]

# Faults known on this branch's base and being mended elsewhere: what hits them is not
# sent unless --known is given. Each entry: what goes wrong, and which commands hit it.
KNOWN = []  # none at present


class Vocabulary:
    """What ziro says about itself: its commands, their sub-words, the image's symbols,
    the words of `ziro` and the memory map."""

    SCRIPT = r"""
set all [help -list]
set words [lsort -unique [lrange $all 1 [expr {[lsearch -exact $all Tcl] - 1}]]]
foreach w $words {
    # Those that are no global command (echotrace, complete::parse) by their full name.
    if {![llength [info commands ::$w]] && [llength [info commands ::program::$w]]} {
        set w ::program::$w
    }
    puts "@@C\t$w"
}
foreach w [concat $words {cont debug bopt echo dbgecho sourcebase float go boot load bload
        vorn vwmem reg reset event run xwmem wmem wmemb wmemh step set version bt
        printmemcfg2 thread}] {
    foreach prefix {{} -} {
        if {[catch {::program::complete::matches "$w $prefix"} m]} continue
        foreach e [lrange $m 2 end] { puts "@@S\t$w\t[lindex $e 0]" }
    }
}
foreach s [silent symbols list] { puts "@@Y\t[lindex $s 3]" }
help ziro
"""

    def __init__(self, ziro, image, cwd):
        p = subprocess.run([ziro, "-batch", image, "-e", self.SCRIPT], cwd=cwd,
                           env=fc.environment(cwd), stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        lines = [l[2:] if l.startswith("  ") else l
                 for l in p.stdout.decode("latin-1").splitlines()]
        if p.returncode != 0 or not any(l.startswith("@@C\t") for l in lines):
            raise SystemExit("ziro did not describe its commands:\n" + "\n".join(lines))
        self.areas = fc.memory_map(lines)
        self.commands = sorted(l.split("\t")[1] for l in lines if l.startswith("@@C\t"))
        self.commands = [c for c in self.commands if c not in NEVER]
        self.subs = {}
        for l in lines:
            if l.startswith("@@S\t"):
                _, command, word = l.split("\t")
                if word not in NEVER:
                    self.subs.setdefault(command, []).append(word)
        self.symbols = sorted(set(l.split("\t")[1] for l in lines if l.startswith("@@Y\t")))
        text = " ".join(lines)
        start = text.index("command words:") + len("command words:")
        self.ziro_words = [w.strip() for w in text[start:text.index(".", start)].split(",")]
        self.addresses = fc.border_addresses(self.areas)


class Generator:
    """Commands as lists of words, from the seed alone."""

    def __init__(self, seed, vocab, files, known):
        self.rng = fc.new_rng(seed)
        self.v = vocab
        self.files = files
        self.known = known

    def number(self):
        return self.rng.choice(fc.NUMBERS)

    def address(self):
        a = self.rng.choice(self.v.addresses)
        return self.rng.choice(["0x%08x", "0x%x", "%d", "0X%X"]) % a

    def argument(self, command):
        r = self.rng.random()
        rng = self.rng
        if r < 0.22:
            return self.number()
        if r < 0.44:
            return self.address()
        if r < 0.58 and self.v.subs.get(command):
            return rng.choice(self.v.subs[command])
        if r < 0.64 and self.v.symbols:
            return rng.choice(self.v.symbols)
        if r < 0.70:
            return rng.choice(TIME_UNITS)
        if r < 0.76:
            return rng.choice(self.files)
        if r < 0.80:
            return None  # a raw substitution, chosen when the line is written
        return rng.choice(fc.odd_words(rng))

    def plain(self):
        rng = self.rng
        r = rng.random()
        if r < 0.12:
            word = rng.choice(self.v.ziro_words)
            words = ["ziro", word[:rng.randint(1, len(word))] if rng.random() < 0.3 else word]
        else:
            words = [rng.choice(self.v.commands)]
        key = words[-1]
        if self.v.subs.get(key) and rng.random() < 0.6:
            words.append(rng.choice(self.v.subs[key]))
        count = rng.choice([0, 1, 1, 2, 2, 2, 3, 3, 4, 5, 8, 40])
        return words + [self.argument(key) for _ in range(count)]

    @staticmethod
    def commands_in(texts):
        """The command and its words, then the same for the command that each wrapper in
        front runs."""
        for n in range(len(texts)):
            yield texts[n:]
            if texts[n] not in WRAPPERS:
                break

    def refused(self, words):
        """Why the command is not sent, or None."""
        texts = [w for w in words if w is not None]
        if any(w in NEVER for w in texts):
            return "never"
        for command in self.commands_in(texts):
            if command[0] == "gdb" and command[1:2] not in (["reset"], ["postload"]):
                return "never"
            if command[0] in UNINTERRUPTIBLE:
                return "never"
            for what, hits in [] if self.known else KNOWN:
                if hits(command):
                    return what
        return None

    def command(self, bound):
        """One command line, and how long to wait before its Ctrl-C: the bound, or for
        work that never ends, a moment."""
        while True:
            rng = self.rng
            r = rng.random()
            if r < 0.005:
                at, code = fc.ENDLESS
                return "wmem 0x%x 0x%s; wmem 0x%x 0x%s; %s" % (
                    at, code[:8], at + 4, code[8:], rng.choice(["go 0x%x" % at, "cont"])), \
                    rng.uniform(0.05, 0.5)
            if r < 0.01:
                return " ".join(rng.choice(WAITING)), rng.uniform(0.05, 0.5)
            if rng.random() < 0.08:
                wrapper = rng.choice([w for w in WRAPPERS if w in self.v.commands])
                inner = self.plain() if rng.random() < 0.85 else [self.argument(wrapper)]
                words = [wrapper] + inner
            else:
                words = self.plain()
            if not self.refused(words):
                return " ".join(rng.choice(RAW) if w is None else fc.tcl_word(w)
                                for w in words), bound


class Prompt(fc.Program):
    """ziro reading commands from a pipe."""

    # At the end of a line, as output without a line end may come before it; not the
    # command itself when a command echoes what it runs.
    MARK = r"(?<!puts )@@(\d+)@@$"

    def __init__(self, ziro, image, cwd):
        super().__init__([ziro, image], cwd, marker=self.MARK)
        self.mark = 0

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode("utf-8", "surrogatepass"))
        self.proc.stdin.flush()

    def command(self, line):
        """Sends the line and its marker."""
        self.mark += 1
        self.send(line)
        self.send("puts @@%d@@" % self.mark)

    def marked(self, timeout):
        n = self.mark
        return self.out.wait(lambda: self.out.last_mark >= n or self.out.ended, timeout) and \
            self.out.last_mark >= n

    def answered(self):
        """Whether ziro printed its first marker within the start-up bound: until then it
        may not yet have its handler for Ctrl-C."""
        self.send("puts @@0@@")
        return self.marked(fc.STARTUP)

    def stop(self, findings, seed, history):
        """Ends a ziro that hangs: SIGTERM must end it; a stack from the sanitizer
        otherwise."""
        self.proc.send_signal(signal.SIGTERM)
        if not self.finish(10):
            findings.add("SIGTERM did not end the hanging ziro", seed, history,
                         list(self.err.tail)[-60:])

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        self.finish(30)


def prepare_files(folder, image):
    """The files that file words name, all inside the folder."""
    shutil.copy(image, os.path.join(folder, "fz_image.elf"))
    with open(os.path.join(folder, "fz_script.tcl"), "w") as f:
        f.write("puts \"in the script: $argc $argv\"\nmem 0x40000000 16\n")
    with open(os.path.join(folder, "fz_text.txt"), "w") as f:
        f.write("not an image\n" * 10)
    os.mkdir(os.path.join(folder, "fz_dir"))
    words = ["fz_image.elf", "fz_script.tcl", "fz_text.txt", "fz_dir", "fz_dir/",
             "fz_out.txt", "fz_dir/out.srec", "fz_no/such/out.txt", "nosuch.elf", ".",
             "/dev/null", "/dev/full", "/dev/zero", "fz_fifo"]
    os.mkfifo(os.path.join(folder, "fz_fifo"))
    return words


def run_seed(o, seed, budget, findings):
    """One ziro, fed the commands of the seed until the budget is spent."""
    start = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="ziro_prompt_fuzz_") as tmp:
        files = prepare_files(tmp, o.image)
        vocab = Vocabulary(o.ziro, "fz_image.elf", tmp)
        gen = Generator(seed, vocab, files, o.known)
        replay = None
        if o.replay:
            with open(o.replay, encoding="utf-8", errors="surrogateescape") as f:
                replay = [l.rstrip("\n") for l in f]
        prompt = Prompt(o.ziro, "fz_image.elf", tmp)
        sent, interrupted, found = [], collections.Counter(), len(findings.items)
        if prompt.answered():
            budget.start()
        elif prompt.alive() and not prompt.reports():
            findings.add("no answer %d s after the start" % fc.STARTUP, seed, [],
                         list(prompt.out.tail)[-20:] + fc.stacks(prompt.proc.pid))
            prompt.stop(findings, seed, [])
        while prompt.alive() and not prompt.reports():
            if replay is not None:
                if not replay:
                    break
                line, wait = replay.pop(0), o.bound
            elif budget.spent():
                break
            else:
                line, wait = gen.command(o.bound)
            sent.append(line)
            try:
                prompt.command(line)
            except OSError:
                pass
            if not prompt.marked(wait) and prompt.alive():
                interrupted[line.split(" ", 1)[0]] += 1
                prompt.proc.send_signal(signal.SIGINT)
                if not prompt.marked(o.grace) and prompt.alive():
                    findings.add("no answer %g s after a Ctrl-C" % o.grace, seed, sent[-8:],
                                 list(prompt.out.tail)[-20:] + fc.stacks(prompt.proc.pid))
                    prompt.stop(findings, seed, sent[-8:])
        if prompt.alive() and not prompt.reports():
            try:
                prompt.send("exit")
            except OSError:
                pass
            prompt.close()
            if prompt.proc.returncode != 0 and not prompt.reports():
                findings.add("exit ended ziro with status %s" % prompt.proc.returncode, seed,
                             sent[-8:], list(prompt.err.tail)[-20:])
        else:
            prompt.close()
            if len(findings.items) == found and not prompt.reports():
                findings.add("ziro ended with status %s" % prompt.proc.returncode, seed,
                             sent[-8:], list(prompt.err.tail)[-20:] + list(prompt.out.tail)[-10:])
        if prompt.reports():
            findings.add("a sanitizer report", seed, sent[-8:], prompt.reports())
        print("prompt fuzz: seed %d: %d commands, %d interrupted (%s), %.1f s" % (
            seed, len(sent), sum(interrupted.values()),
            " ".join("%s %d" % c for c in interrupted.most_common(6)), time.monotonic() - start))
        if len(findings.items) > found:
            name = "prompt_fuzz_%d.tcl" % seed
            with open(name, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.write("\n".join(sent) + "\n")
            print("prompt fuzz: the commands of seed %d are in %s" % (seed, os.path.abspath(name)))
        sys.stdout.flush()
        return len(findings.items) > found


def options(parser):
    parser.add_argument("--replay", help="send the lines of this file instead")


if __name__ == "__main__":
    sys.exit(fc.main("prompt fuzz", __doc__, KNOWN, run_seed, options,
                     goes_on=lambda o: not o.replay))
