// Console signals of the host: Ctrl-C (SIGINT) and the stop requests
// (SIGTERM, SIGHUP, SIGQUIT) reach the program only through one signal
// thread that waits for them (on a signalfd), so no handler ever interrupts the
// main thread in the middle of the line editor, Tcl or a run. The thread
// calls the program's handler and then wakes the main loop through a wake
// descriptor that the main loop polls beside its input.
#pragma once
#include <signal.h>

// Blocks the console signals in the calling thread and every thread it
// starts afterwards, and ignores SIGPIPE (a closed socket or pipe is an
// error result, not the end of the program). Call first in main, before any
// other thread exists. 0, or -1 when the mask cannot be set. A child of fork
// starts with the mask from before the call again. A SIGHUP ignored when the
// program started (nohup) stays ignored.
int host_signals_block();
// The signal mask from before host_signals_block, for programs started without fork;
// false when nothing was blocked.
bool host_signals_start_mask(sigset_t *mask);

// Starts the signal thread; handler(signal number) runs on it for each
// console signal, after which the wake descriptor is signalled. 0, or -1
// when the thread cannot be started. A second call while it runs does
// nothing.
int host_signals_start(void (*handler)(int signal_number));
// For a process whose signals belong to a host program (the library's host): SIGINT gets
// a handler that hands it to the signal thread only when the host left it at its default
// action; a host that handles, ignores or blocks it keeps it. SIGTERM, SIGHUP and SIGQUIT
// stay the host's. Nothing is blocked. 0, or -1 when the thread cannot be started.
int host_signals_start_shared(void (*handler)(int signal_number));
// No handler runs after it returns. The thread ends and is joined (on the thread itself
// it only stops taking signals), unless a stop request armed its deadline
// (host_signals_end_within): then it stays to keep it. SIGINT gets its default action
// back where the shared handler is still installed.
void host_signals_stop();
// Called from the handler for a stop request: unless the process has ended within
// `seconds`, the signal thread ends it with `status`, the terminal's mode put back
// first. A main thread stuck in a system call or in a loop that never looks at the
// request still ends.
void host_signals_end_within(double seconds, int status);
// How many console signals have been handed to the handler so far: a wait that a Ctrl-C
// or a stop request should end compares it with its value at the start.
unsigned host_signals_taken();
// The terminal raises SIGINT as it takes a Ctrl-C, before it queues the keys typed after it.
// A console signal stays pending until the signal thread has run the handler and woken the
// main loop, so a reader that finds none pending right before it reads has had every one
// that came before the keys answered. host_signals_fd is readable while one is pending (-1
// when the signal thread takes none): poll it after the terminal and before the wake
// channel; host_signals_pending tells the same without waiting. host_signals_settle waits,
// when one is pending, until it has been answered, and then tells true: the caller answers
// it before it reads.
int host_signals_fd();
bool host_signals_pending();
bool host_signals_settle();

// The wake channel of the main loop: a descriptor that becomes readable after
// host_wake, until host_wake_drain. host_wake is async-signal-safe and may be
// called from any thread. -1 when the channel cannot be made.
int host_wake_fd();
void host_wake();
void host_wake_drain();

// While on, the terminal's suspend key (SIGTSTP) does nothing.
void host_suspend_ignore(bool on);
