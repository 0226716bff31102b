#!/usr/bin/env python3
"""The threads of RTEMS stand-ins (target/threads) as the real client sees them through
the simulator's server on 127.0.0.1: `info threads`, `thread N`, `bt` and registers of a
task that is not running, a task that never ran, the thread switch (no threads), and a
program whose thread tables cannot be read.

Usage: gdb_threads_test.py --ziro ZIRO --gdb GDB --targets DIR --case NAME

The client's thread numbers follow the order the server lists the threads in: the
executing task first (from the stop reply), then the list.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gdb_server_test import R, run_cases, session  # noqa: E402

SOURCE = r".*rtems_tables\.c:\d+"
# Past the SAVE of spin(), so that its caller's frame is on the stack.
STOP = "break *((char *) spin + 4)"


def table(program):
    """The thread table of a stand-in whose executing task TA1 spins."""
    lines = [
        R(r"\* 2    Thread 167837698 \(Name: TA1 , State: ready\) spin \(\) at " + SOURCE),
        R(r"  3    Thread 151060481 \(Name: Int\., State: ready\) 0x[0-9a-f]+ in "
          r"_Thread_Dispatch \(\) at " + SOURCE),
    ]
    if program.endswith("_mp"):
        lines.append(R(r"  4    Thread 151060482 \(Name: Int\., State: Wmsg\)  0x[0-9a-f]+ in "
                       r"_Thread_Dispatch \(\) at " + SOURCE))
    n = len(lines) + 2
    lines += [
        R(r"  %d    Thread 167837697 \(Name: UI1 , State: delay\) 0x[0-9a-f]+ in "
          r"_Thread_Dispatch \(\) at %s" % (n, SOURCE)),
        R(r"  %d    Thread 167837699 \(Name: TA2 , State: susp\)  0x[0-9a-f]+ in "
          r"_Thread_Dispatch \(\) at %s" % (n + 1, SOURCE)),
        R(r"  %d    Thread 167837700 \(Name: TA  , State: dorm\)  0x00000000 in \?\? \(\)"
          % (n + 2)),
        R(r"  %d    Thread 184614913 \(Name:     , State: Wsem\)  0x[0-9a-f]+ in "
          r"_Thread_Dispatch \(\) at %s" % (n + 3, SOURCE)),
    ]
    return lines


def tasks_case(o, tmp):
    """The task list, the executing task's frames, a switched-out task's saved registers
    and frames (they cannot be written), and a task that never ran (registers 0)."""
    commands = [
        STOP,
        "continue",
        "info threads",
        "bt",
        "thread 5",
        "bt",
        "printf \"saved o0 %x l0 %x i0 %x psr %x\\n\", $o0, $l0, $i0, $psr",
        "p $pc == (char *) _Thread_Dispatch + 8",
        "set var $o0 = 1",
        "printf \"o0 still %x\\n\", $o0",
        "thread 6",
        "printf \"never ran: pc %x sp %x\\n\", $pc, $sp",
        "thread 2",
        "printf \"back on the processor: %d\\n\", $pc == (char *) spin + 4",
        "detach",
    ]
    lines = [
        R(r"(Thread 2 hit )?Breakpoint 1, spin \(\) at " + SOURCE),
    ] + table("rtems410") + [
        R(r"#0  spin \(\) at " + SOURCE),
        R(r"#1  0x[0-9a-f]+ in work \(\) at " + SOURCE),
        R(r"#2  0x[0-9a-f]+ in Task_1_body \(\) at " + SOURCE),
        R(r"\[Switching to thread 5 \(Thread 167837699\)\]"),
        R(r"#0  0x[0-9a-f]+ in _Thread_Dispatch \(\) at " + SOURCE),
        R(r"#1  0x[0-9a-f]+ in rtems_semaphore_obtain \(\) at " + SOURCE),
        R(r"#2  0x[0-9a-f]+ in Task_2_helper \(\) at " + SOURCE),
        R(r"#3  0x[0-9a-f]+ in Task_2_body \(\) at " + SOURCE),
        "saved o0 c0de0518 l0 c0de0508 i0 c0de0510 psr f30010e5",
        "$1 = 1",
        R(r"Could not (write|fetch) register.*|.*Remote failure reply: E(06|20).*"),
        "o0 still c0de0518",
        R(r"\[Switching to thread 6 \(Thread 167837700\)\]"),
        "never ran: pc 0 sp 0",
        R(r"\[Switching to thread 2 \(Thread 167837698\)\]"),
        "back on the processor: 1",
        "[Inferior 1 (Remote target) detached]",
    ]
    return session(o, tmp, "rtems410", commands, lines)


def versions_case(o, tmp):
    """The task list of the 4.6 layout and of the 4.8 layout with multiprocessing."""
    errors = []
    for program in ("rtems46", "rtems48_mp"):
        errors += session(o, tmp, program, [STOP, "continue", "info threads", "detach"],
                          table(program) + ["[Inferior 1 (Remote target) detached]"])
    return errors


def switch_case(o, tmp):
    """While the executing task is inside _Thread_Dispatch there are no threads: the
    current-thread query is empty and the client sees the one target thread."""
    commands = [
        "set var scenario = 2",
        STOP,
        "continue",
        "maint packet qC",
        "info threads",
        "bt",
        "detach",
    ]
    lines = [
        R(r"Breakpoint 1, spin \(\) at " + SOURCE),
        R(r'sending: "?qC"?'),
        'received: ""',
        R(r"\* 1    Remote target +spin \(\) at " + SOURCE),
        R(r"#0  spin \(\) at " + SOURCE),
        R(r"#1  0x[0-9a-f]+ in _Thread_Dispatch \(\) at " + SOURCE),
        "[Inferior 1 (Remote target) detached]",
    ]
    return session(o, tmp, "rtems410", commands, lines, absent=[R(r"Name: ")])


def unreadable_case(o, tmp):
    """Without the POSIX threads table the task list cannot be read: no threads listed;
    -nothreads turns the list off for a readable program."""
    commands = [STOP, "continue", "info threads", "thread 5", "detach"]
    lines = [
        R(r"\* 1    (Remote target|Thread <main>) +spin \(\) at " + SOURCE),
        "Unknown thread 5.",
        "[Inferior 1 (Remote target) detached]",
    ]
    errors = session(o, tmp, "rtems410_no_posix", commands, lines, absent=[R(r"Name: ")])
    errors += session(o, tmp, "rtems410", commands, lines, options=["-numcpus", "1", "-nothreads"],
                      absent=[R(r"Name: ")])
    return errors


CASES = {"tasks": tasks_case, "versions": versions_case, "switch": switch_case,
         "unreadable": unreadable_case}


if __name__ == "__main__":
    sys.exit(run_cases("RTEMS threads through ziro's server.", CASES, "ziro_gdb_threads_"))
