// Ctrl-C and the console's stop requests. The host layer's signal thread
// turns SIGINT into Ctrl-C and SIGQUIT, SIGHUP and SIGTERM into the break,
// close and shut-down events; this is what the program does with them:
// break a running simulation, interrupt the running Tcl evaluation, abort
// the wait for a debugger connection, or ask the console to stop. Everything
// here runs on the signal thread and only sets atomics or calls thread-safe
// operations of the console, which installs them as hooks.
#pragma once
#include <atomic>

enum console_ctrl_event : int {
  CTRL_C_EVENT = 0,
  CTRL_BREAK_EVENT = 1,
  CTRL_CLOSE_EVENT = 2,
  CTRL_LOGOFF_EVENT = 5,
  CTRL_SHUTDOWN_EVENT = 6,
};

// The console's side, installed at start-up (any entry may be null).
struct console_ctrl_hooks {
  bool (*console_exists)();  // the CLI runs: its break and stop requests
  void (*request_break)();
  void (*request_stop)();
  bool (*session_evaluating)();  // library mode: the session and its interrupt
  void (*session_interrupt)();
  void (*library_stop_terminals)();
};
void console_ctrl_set_hooks(const console_ctrl_hooks *hooks);

// The debugger server waits for a client, or between a client's packets; Ctrl-C
// clears it to end the wait or drop the client.
extern std::atomic<int> gdb_accept_waiting;
// A stop request or a Ctrl-C came while no console existed: start-up stops, and the
// program ends with status 1 (a stop never ends the process from the signal thread).
extern std::atomic<int> console_stop_pending;

// 1 handled, 0 not handled.
int console_ctrl_handler(int type);
// The event a console signal stands for, or -1.
int console_ctrl_event_of_signal(int signal_number);
// The Ctrl-C path; sim_interrupt is the same path as the services-table entry.
void sigint_wrapper();
void sim_interrupt();
void sigint_handler();
// What Ctrl-C does for a command that runs the simulation or waits for a debugger: it stops
// the run or ends the wait (true), else nothing. The command may be between two runs and
// hold the session's lock, so this never ends the process.
bool sigint_break();
// The termination path, and a dispatcher by C signal number.
void sigterm_wrapper();
void signal_dispatch(int signal_number);
