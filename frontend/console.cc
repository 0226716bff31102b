// The console of the program: the CLI built from the start-up settings, run
// with the start-up commands, and the hooks it and the terminals print and
// log through.
#include <tcl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/console_ctrl.h"
#include "core/output.h"
#include "core/version.h"
#include "frontend/program.h"
#include "frontend/startup_state.h"
#include "lib/ui/aterm/aterm.h"
#include "lib/ui/cli/cli.h"
#include "lib/ui/console/console_cmds.h"
#include "lib/ui/console/console_output.h"
#include "lib/ui/console/program_env.h"
#include "lib/ui/console/tclsh.h"
#include "platform/host_signals.h"
#include "system/devices/serial_port.h"
#include "system/machine.h"
#include "system/vorn3.h"

// publish sets these together under console_lock. The output hooks load them without taking the
// lock.
std::atomic<tclsh *> current_session{nullptr};
std::atomic<cli_outfilter *> console_outfilter_obj{nullptr};
std::atomic<cli *> console_cli{nullptr};

namespace {

// Guards the console's publication against the signal thread's use of it.
std::mutex console_lock;

// Output goes through the CLI's filter while one is published, and straight to standard output
// before and after that; filter_err does the same with standard error.
void filter_out(const char *text, size_t length) {
  if (cli_outfilter *f = console_outfilter_obj.load()) {
    cli_write(f, text, length);
  } else {
    stdout_write_bytes(text, length);
  }
}
void filter_err(const char *text, size_t length) {
  if (cli_outfilter *f = console_outfilter_obj.load()) {
    cli_write_stderr(f, text, length);
  } else {
    std::fwrite(text, 1, length, stderr);
  }
}
// console_run installs these before the console exists, so anything printed before publish takes
// the direct path.
const cli_output_hooks kConsoleOutput = {filter_out, filter_err};

bool console_exists() { return console_cli.load() != nullptr; }
// Holding console_lock keeps the CLI from being unpublished and freed between the load and the
// request, because console_run unpublishes under the same lock before cli_free.
void break_request() {
  std::lock_guard<std::mutex> hold(console_lock);
  if (cli *c = console_cli.load()) console_request_break(c);
}
void stop_request() {
  std::lock_guard<std::mutex> hold(console_lock);
  if (cli *c = console_cli.load()) console_request_stop(c);
}
const console_ctrl_hooks kCtrlHooks = {console_exists, break_request, stop_request,
                                       nullptr,        nullptr,       nullptr};

// A null CLI clears every published pointer. All four stores happen under the lock, so the break
// and stop requests see either the whole console or none of it.
void publish(cli *c) {
  std::lock_guard<std::mutex> hold(console_lock);
  current_session.store(c ? cli_session(c) : nullptr);
  console_output_set_session(c ? cli_session(c) : nullptr);
  console_outfilter_obj.store(c ? cli_outfilter_obj(c) : nullptr);
  console_cli.store(c);
}

}  // namespace

// The parameters are reset to their defaults first. A null env leaves vars and cmds null.
void shell_params_fill(program_env *env, tclsh_params *p) {
  *p = tclsh_params{};
  p->version = ZIRO_VERSION_TEXT;
  p->terminals = program_terminals;
  p->vars = env ? env->vars : nullptr;
  p->cmds = env ? env->cmds : nullptr;
  p->message = console_message_printf;
  p->log = console_log_write;
  p->post_init = console_prelude_hook;
  p->library_dir = share_dir;
  p->initial_echo_result = 0;
  p->program_name = "ziro";
}

// A UART chosen for standard I/O that has no serial port device is logged and handed to the
// session. If it does have one, the configuration's index is cleared to -1: index 2 with a device
// gives uart_given 0, and the configuration then reads -1.
void shell_params_set_uart(program_env *, tclsh_params *p) {
  const int i = vorn3_config().uart_stdio_index;
  p->uart_given = 0;
  p->uart_index = -1;
  if (i >= 0 && !serial_port_device(i)) {
    aterm_set_log_flag(program_terminals, i, 1);
    p->uart_given = 1;
    p->uart_index = i;
  } else if (i >= 0) {
    vorn3_config().uart_stdio_index = -1;
  }
  p->default_endpoint = nullptr;
}

// Writes only while a log file is open. A negative length means the data ends at its NUL byte and
// is measured with strlen. The answer is the count from log_write, or 0 when nothing is written.
int console_log_write(void *, const char *, const char *data, int length) {
  if (!log_file || !data) return 0;
  const size_t n = length < 0 ? std::strlen(data) : static_cast<size_t>(length);
  return static_cast<int>(log_write(data, n));
}

void console_message_printf(void *, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  sim_vprintf(format, ap);
  va_end(ap);
}

void stdout_flush(void *) { std::fflush(stdout); }

aterm_set *aterm_set_create() {
  aterm_params p{};
  p.log = console_log_write;
  return aterm_new(&p);
}

void aterm_set_free(aterm_set *set) {
  if (set) aterm_free(set);
}

void console_request_break(cli *c) { cli_sigint_handler(c); }
void console_request_stop(cli *c) { cli_sigterm_handler(c); }

cli *console_create(program_env *env) {
  cli_params p;
  p.prompt = "ziro> ";
  // output_only is read before shell_params_set_uart, which may clear uart_stdio_index in the same
  // configuration.
  p.output_only = static_cast<int>(vorn3_config().uart_stdout_only);
  shell_params_fill(env, &p.session);
  shell_params_set_uart(env, &p.session);
  p.log = console_log_write;
  p.flush = stdout_flush;
  p.directory = app_data_dir;
  p.batch = startup_config.batch_mode;
  return cli_new(&p);
}

// The order is: hooks, create, publish, check Tcl, run the start-up commands; then stop signals,
// unpublish, free and remove the hooks. A failure at any step answers 1.
int console_run(program_env *env) {
  output_set_cli_hooks(&kConsoleOutput);
  console_ctrl_set_hooks(&kCtrlHooks);
  cli *c = console_create(env);
  if (!c) {
    output_set_cli_hooks(nullptr);
    sim_printf("ERROR: Failed to set up console\n");
    return 1;
  }
  publish(c);
  if (cli_tcl_init_status(c) != 0) {
    sim_printf("ERROR: Failed to initialize tcl library, tcl library might be missing\n");
    // Signals are stopped before unpublishing, so no handler can reach the console while it is
    // being freed.
    host_signals_stop();
    publish(nullptr);
    cli_free(c);
    output_set_cli_hooks(nullptr);
    return 1;
  }
  // A stop request or Ctrl-C that came while there was no console ends the program now
  // that it exists: nothing runs, and the status is 1.
  int result = 1;
  // exchange reads the pending flag and clears it in one step.
  if (!console_stop_pending.exchange(0)) {
    const int r = cli_run(c, startup_commands_text());
    // A negative answer from cli_run counts as failure, giving status 1; otherwise the status is
    // the exit code that the session recorded.
    result = r < 0 ? 1 : cli_session(c)->exit_code.load();
  }
  // No signal may reach the console while it goes away; the program ends
  // after this, so a later stop request has nothing left to stop.
  host_signals_stop();
  publish(nullptr);
  cli_free(c);
  output_set_cli_hooks(nullptr);
  return result;
}
