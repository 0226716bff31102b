// Ctrl-C and the console's stop requests.
#include "core/console_ctrl.h"

#include <signal.h>

#include <cstdlib>

#include "core/cpu_config.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/process_mode.h"
#include "core/run_loop.h"

// A nonzero value makes the next SIGINT that finds no running simulation clear it and count as
// handled.
std::atomic<int> gdb_accept_waiting{0};
// Set by a stop request that found no console; taken with exchange(0), so only one taker acts on
// it.
std::atomic<int> console_stop_pending{0};

namespace {

// Loaded once by each user; every hook member is tested for null before it is called.
std::atomic<const console_ctrl_hooks *> hooks{nullptr};

// "-intdbg": every step of the interrupt path prints a trace line.
bool tracing() { return machine_exists() && core_config().intdbg != 0; }

void trace(const char *text) {
  if (tracing()) sim_printf("%s\n", text);
}

bool console_exists() {
  const console_ctrl_hooks *h = hooks.load();
  return h && h->console_exists && h->console_exists();
}

const char *event_name(int type) {
  switch (type) {
    case CTRL_C_EVENT: return "CTRL_C_EVENT";
    case CTRL_BREAK_EVENT: return "CTRL_BREAK_EVENT";
    case CTRL_CLOSE_EVENT: return "CTRL_CLOSE_EVENT";
    case CTRL_LOGOFF_EVENT: return "CTRL_LOGOFF_EVENT";
    case CTRL_SHUTDOWN_EVENT: return "CTRL_SHUTDOWN_EVENT";
    default: return "unknown";
  }
}

// A stop request or a Ctrl-C while no console exists ends start-up at its next step; one
// that came just as the console appeared is handed to it.
void stop_without_console() {
  // The flag is stored before the console is checked, so a request is either left for start-up or
  // handed to a console that already exists, and the exchange hands it over at most once.
  console_stop_pending.store(1);
  const console_ctrl_hooks *h = hooks.load();
  if (console_exists() && console_stop_pending.exchange(0) != 0 && h->request_stop)
    h->request_stop();
}

}  // namespace

void console_ctrl_set_hooks(const console_ctrl_hooks *h) { hooks.store(h); }

// A running simulation takes precedence over a waiting GDB accept; true means the interrupt was
// consumed.
bool sigint_break() {
  const console_ctrl_hooks *h = hooks.load();
  if (machine_exists() && sim_running().load()) {
    if (library_mode && library_terminals_attached && h && h->library_stop_terminals)
      h->library_stop_terminals();
    break_flag().store(1);
    trace("SIGINT: Interrupt");
    return true;
  }
  if (gdb_accept_waiting.exchange(0) != 0) {
    trace("SIGINT: GDB accept abort");
    return true;
  }
  return false;
}

void sigint_handler() {
  if (sigint_break()) return;
  if (library_mode) {
    // Only a host that left Ctrl-C at its default action gets here: the
    // process ends as it would have, after the clean-up (the exit hook).
    trace("SIGINT: ZIROAPI exit");
    std::exit(0);
  }
  trace("SIGINT: exit");
  stop_without_console();
}

// The order decides who gets Ctrl-C: the console first, then a library session that is evaluating,
// and only then the raw handler.
void sigint_wrapper() {
  trace("SIGINT: wrapper");
  const console_ctrl_hooks *h = hooks.load();
  if (console_exists()) {
    trace("SIGINT: cli_sigint_handler");
    // `h` is not null here, because console_exists is true only with hooks set.
    if (h->request_break) h->request_break();
    return;
  }
  if (library_mode && h && h->session_evaluating && h->session_evaluating()) {
    trace("SIGINT: tclsh_interrupt");
    if (h->session_interrupt) h->session_interrupt();
    return;
  }
  trace("SIGINT: raw sigint_handler call");
  sigint_handler();
}

void sim_interrupt() { sigint_wrapper(); }

void sigterm_wrapper() {
  trace("SIGTERM: wrapper");
  if (console_exists()) {
    trace("SIGTERM: cli_sigterm_handler");
    const console_ctrl_hooks *h = hooks.load();
    if (h->request_stop) h->request_stop();
    return;
  }
  trace("SIGINT: exit");
  stop_without_console();
}

// Answers 1 for a handled event and 0 otherwise; every event but Ctrl-C takes the SIGTERM path.
int console_ctrl_handler(int type) {
  if (tracing()) sim_printf("%s\n", event_name(type));
  switch (type) {
    case CTRL_C_EVENT: sigint_wrapper(); return 1;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: sigterm_wrapper(); return 1;
    default: return 0;
  }
}

// For example, SIGHUP becomes CTRL_CLOSE_EVENT, which console_ctrl_handler treats like SIGTERM;
// any other signal gives -1.
int console_ctrl_event_of_signal(int signal_number) {
  switch (signal_number) {
    case SIGINT: return CTRL_C_EVENT;
    case SIGQUIT: return CTRL_BREAK_EVENT;
    case SIGHUP: return CTRL_CLOSE_EVENT;
    case SIGTERM: return CTRL_SHUTDOWN_EVENT;
    default: return -1;
  }
}

// Only SIGINT and SIGTERM are acted on; any other signal just prints an error line.
void signal_dispatch(int signal_number) {
  if (signal_number == SIGINT) {
    sigint_wrapper();
  } else if (signal_number == SIGTERM) {
    sigterm_wrapper();
  } else {
    sim_printf("\n\n Signal handler error  (%d)\n\n", signal_number);
    if (tracing()) sim_printf("UNHANDLED SIGNAL %d\n", signal_number);
  }
}
