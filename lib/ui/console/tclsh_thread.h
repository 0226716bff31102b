// The session's own parts that its two halves share: the unthreaded session
// (tclsh.cc) and the interpreter thread with its request queues (tclsh_thread.cc).
#pragma once
#include <tcl.h>

struct tclsh;

// --- tclsh.cc ---
// Creates the standard channels of the records on the calling thread.
void tclsh_create_channels(tclsh *session);
// Ends the session on its interpreter thread: thread-exit hook, variables, interpreter,
// channels, the thread's Tcl state, the record.
void tclsh_destroy(tclsh *session);
// The session at the end of the chain of drivers (the session itself when undriven).
tclsh *tclsh_outermost_driver(tclsh *session);

// --- tclsh_thread.cc ---
// Starts the interpreter thread: 0, or 1 when it cannot be started.
int tclsh_thread_start(tclsh *session);
// Phases 0 and 9 on the interpreter thread, waited for: the first nonzero result.
int tclsh_thread_init(tclsh *session);
// An evaluation delivered from a foreign thread, waited for (the words are copied as
// text; a script is one word). The result is made on the calling thread.
int tclsh_thread_eval(tclsh *session, int objc, Tcl_Obj *const objv[], bool script, int flags,
                      Tcl_Obj **result, int *code);
// Stops the thread and joins it (unless called there); the thread frees the record.
void tclsh_thread_free(tclsh *session);
