// The debugger link's TCP server and session loop: one client at a time,
// everything on the main thread. The server waits in 200 ms slices, so that
// Ctrl-C (which clears gdb_accept_waiting) and a console that is ending are
// noticed while it waits for a client or for the client's next packet.
//
// From the start of the server until the gdb command ends, gdb_accept_waiting
// stays set except while a packet is carried out. A Ctrl-C clears it; the next
// look takes it and sets the flag again in the same step, so no Ctrl-C is lost
// between two waits.
#include "debug/gdb_server.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console_ctrl.h"
#include "core/cpu_config.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/process_mode.h"
#include "core/run_loop.h"
#include "core/window_order.h"
#include "debug/breakpoints.h"
#include "lib/ui/console/tclsh.h"
#include "libloader/gdb/gdb_settings.h"
#include "platform/host_clock.h"
#include "platform/host_signals.h"

namespace {

constexpr int WAIT_SLICE_MS = 200;
constexpr int UNSENT_LIMIT = gdb_max_packet_size;
constexpr uint32_t FIRST_UNPRIVILEGED_PORT = 1024;
constexpr uint32_t LAST_PORT = 65535;

// Console output of the session's commands reaches the client but is not logged.
constexpr int REDIRECT_SUPPRESS = SUPPRESS_LOG_COMMAND | SUPPRESS_LOG_SCRIPT;

bool console_ending(const gdb_session &s) {
  return s.shell && s.shell->quit_state.load() != TCLSH_RUNNING;
}

void report_socket_error(const char *what, int error) {
  if (error == ECONNRESET) return;  // the client went away: nothing to explain
  sim_printf("%s, %s(%d)\n", what, std::strerror(error), error);
}

// Why the server cannot serve: the gdb command's error result, printed as any command's.
__attribute__((format(printf, 1, 2))) void server_failure(const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gdb_session_state().failure = text;
}

// What failed and the system's reason for it.
void report_server_failure(const char *what, int error) {
  server_failure("%s (%d, %s)", what, error, std::strerror(error));
}

// A Ctrl-C since the last look, taken (the flag is set again in the same step).
bool take_ctrl_c() { return gdb_accept_waiting.exchange(1) == 0; }

// The server waits for a client or a packet: a Ctrl-C ends the wait.
void link_arm(gdb_session &s) {
  gdb_accept_waiting.store(1);
  s.link_armed = true;
}

void link_disarm(gdb_session &s) {
  gdb_accept_waiting.store(0);
  s.link_armed = false;
}

// A wait on the client ends: the console ends, or a Ctrl-C drops the client. Between
// packets one does; while a packet is carried out the first stops its work (a run, a
// monitor command) and the second gives up on a client that still does not answer.
bool give_up_waiting(const gdb_session &s) {
  if (console_ending(s)) return true;
  if (s.link_armed) return take_ctrl_c();
  return host_signals_taken() - s.signals_at_work >= 2;
}

// Waits until the socket is readable: 1, 0 when Ctrl-C or the console's end
// stopped the wait, -1 when the wait itself failed. While a packet is carried out
// input that is there comes first.
int wait_readable(const gdb_session &s, const net_socket &socket) {
  for (;;) {
    const int r = net_wait_readable(socket, WAIT_SLICE_MS);
    if (r != 0 && !s.link_armed) return r;
    if (give_up_waiting(s)) return 0;
    if (r != 0) return r;
  }
}

// One packet: a Ctrl-C while it arrives drops the client; while it is carried out
// the work sees it itself (a run or a monitor command stops) and it is forgotten
// with the work, unless a second one gives up on a client that takes nothing; from the
// reply on it drops the client again.
int serve_packet(gdb_session &s) {
  int rc = gdb_engine_receive(s.engine);
  if (rc != gdb_ok) return rc;
  if (s.link_armed) {
    if (gdb_accept_waiting.exchange(0) == 0) {
      gdb_accept_waiting.store(1);  // taken; the server stays armed for the next client
      return gdb_failed;
    }
    s.link_armed = false;
  }
  s.signals_at_work = host_signals_taken();
  s.work_began = host_ticks();
  const bool answer = gdb_engine_carry_out(s.engine, &rc);
  // The work's Ctrl-Cs are answered; one from here on drops the client.
  if (!s.receive) link_arm(s);
  gdb_interrupt_clear(s.shell);
  return answer ? gdb_engine_send_reply(s.engine) : rc;
}

void rebuild_window_orders() {
  for (int i = 0; i < cpu_count(); ++i) cpu_window_order(&cpu_array()[i]);
}

// The serving of one client, shared by the socket and the caller's functions.
int serve(gdb_session &s, tclsh *shell) {
  s.shell = shell;
  s.active.store(1);
  // The client's thread choices select processors; the prompt gets its own back.
  s.user_cpu = selected_cpu();
  rebuild_window_orders();
  if (sim_now() == 0 && !gdb_link_config.no_init) run_start_hooks();
  s.engine = gdb_engine_new(&gdb_target_table, &gdb_target_sparc_config);
  s.detached = 0;
  s.output.clear();
  gdb_thread_cache_invalidate();
  if (!s.engine) sim_printf("gdb: out of memory\n");
  gdb_interrupt_clear(shell);
  while (s.engine && s.active.load() && !s.detached) {
    if (serve_packet(s) != 0 || console_ending(s)) s.active.store(0);
  }
  gdb_breakpoints_clear();
  select_cpu(s.user_cpu);
  sim_printf(s.detached ? "gdb: detached\n" : "gdb: disconnected\n");
  gdb_engine_free(&s.engine);
  gdb_socket_close();
  s.active.store(0);
  const int again = s.detached || console_ending(s) ? 0 : 1;
  // A Ctrl-C that dropped the client is answered: the next one is a first one again,
  // which ends the wait for a client rather than the script around the command. A second
  // Ctrl-C during a packet's work, which gave up on the client, cancelled that script:
  // the command serves on.
  if (again) {
    gdb_interrupt_clear(shell);
    tclsh_forget_cancel(shell);
  }
  if (!gdb_link_config.gdbexit) return again;
  sim_printf("-gdbexit specified, exiting\n");
  if (!shell) std::exit(0);
  // The console ends with status 0 and runs the program's clean-up on its way out.
  shell->exit_code.store(0);
  shell->exit_code_given.store(1);
  tclsh_request_quit(shell, TCLSH_EXIT_REQUESTED);
  return 0;
}

}  // namespace

gdb_session &gdb_session_state() {
  static gdb_session session;
  if (!session.redirect.output)
    session.redirect = output_redirect{nullptr, gdb_output_write, REDIRECT_SUPPRESS, ~0};
  return session;
}

bool gdb_session_refused() {
  gdb_session &s = gdb_session_state();
  if (!s.engine) return false;
  server_failure("gdb: a debugger session is already active");
  return true;
}

int gdb_session_run(tclsh *shell) {
  gdb_session &s = gdb_session_state();
  if (gdb_session_refused()) return 0;
  s.failure.clear();
  s.receive = nullptr;
  s.send = nullptr;
  s.io_user = nullptr;
  s.shell = shell;
  // Armed once for the whole gdb command: a Ctrl-C after one client was dropped
  // ends the wait for the next.
  if (!s.link_armed) link_arm(s);
  int again = 0;
  if (gdb_server_open() != 0)
    s.active.store(0);
  else
    again = serve(s, shell);
  if (!again) link_disarm(s);
  return again;
}

int gdb_session_run_custom_io(tclsh *shell, gdb_receive_fn receive, gdb_send_fn send, void *user) {
  gdb_session &s = gdb_session_state();
  if (s.engine || !receive || !send) return 1;
  s.receive = receive;
  s.send = send;
  s.io_user = user;
  const int rc = serve(s, shell);
  s.receive = nullptr;
  s.send = nullptr;
  s.io_user = nullptr;
  return rc;
}

gdb_engine *gdb_current_engine() { return gdb_session_state().engine; }

int gdb_output_write(tclio_chan *, const char *text, int length, int *) {
  if (length > 0) gdb_output_queue(text, static_cast<size_t>(length));
  return length;
}

int gdb_server_open() {
  uint32_t port = gdb_link_config.port;
  if (port == 0) port = GDB_DEFAULT_PORT;
  // Ports above 65535 do not exist: 65536 would wrap around to port 0.
  if (port < FIRST_UNPRIVILEGED_PORT || port > LAST_PORT) {
    server_failure("illegal port number: %d", static_cast<int>(port));
    return 1;
  }
  return gdb_server_accept(port);
}

int gdb_server_accept(uint32_t port) {
  gdb_session &s = gdb_session_state();
  // Listening starts before the lines that announce the server, so that a client
  // that waits for them finds the port open.
  net_socket listener;
  net_step failed = net_step::none;
  const int listen_error =
      net_listen_at(gdb_link_config.address, static_cast<uint16_t>(port), 1, &listener, &failed);
  stdout_unbuffer();
  sim_printf("gdb interface: using port %d\n", static_cast<int>(port));
  if (std::strcmp(gdb_link_config.address, GDB_DEFAULT_ADDRESS) != 0)
    sim_printf(
        "Warning: the GDB server listens on %s: any host that reaches it can run "
        "commands of this prompt\n",
        gdb_link_config.address);
  if (!library_mode)
    sim_printf("Starting GDB server. Use Ctrl-C to stop waiting for connection.\n");

  // Every way out but Ctrl-C (or the console's end) is a server that failed.
  if (listen_error != 0) {
    if (failed == net_step::socket)
      server_failure("soc_alloc: could not create socket");
    else
      report_server_failure("soc_alloc: bind/listen failed", listen_error);
    return 1;
  }
  const int r = wait_readable(s, listener);
  if (r == 0) {
    sim_printf("\n");
    return 1;
  }
  if (r < 0) {
    server_failure("soc_select: select failed (%d, %s)", errno, "?");
    return 1;
  }
  const int error = net_accept(listener, &s.data);
  if (error != 0) {
    report_server_failure("soc_accept: accept failed", error);
    return 1;
  }
  sim_printf("connected\n");
  net_stream_options(s.data);
  // Output the client has not read delays what follows it, as a stop reply: no more
  // than one full output packet waits here behind what the client's socket holds.
  net_limit_unsent(s.data, UNSENT_LIMIT);
  return 0;
}

int gdb_socket_readable() {
  const gdb_session &s = gdb_session_state();
  return s.data.valid() && net_wait_readable(s.data, 0) == 1 ? 1 : 0;
}

int gdb_socket_recv(uint8_t *buffer, int size, int *count) {
  *count = 0;
  gdb_session &s = gdb_session_state();
  if (!s.data.valid()) return gdb_failed;
  // Ctrl-C at the console, or its end, gives up on a client that sends nothing.
  const int r = wait_readable(s, s.data);
  if (r <= 0) return gdb_failed;
  const long n = net_read(s.data, buffer, static_cast<size_t>(size));
  if (n == 0) return gdb_closed;
  if (n < 0) {
    const int error = errno;
    s.active.store(0);
    char what[32];
    std::snprintf(what, sizeof what, "read(%ld)", n);
    report_socket_error(what, error);
    return gdb_failed;
  }
  *count = static_cast<int>(n);
  return gdb_ok;
}

int gdb_socket_send(const uint8_t *bytes, int length, int *sent) {
  *sent = 0;
  gdb_session &s = gdb_session_state();
  if (!s.data.valid() || !s.active.load()) return gdb_failed;
  if (length <= 0) return gdb_ok;
  // Output may wait for a client that reads slowly, and the simulation with it.
  bool look = true;
  for (;;) {
    const long n = net_write_now(s.data, bytes, static_cast<size_t>(length));
    if (n > 0) {
      *sent = static_cast<int>(n);
      return gdb_ok;
    }
    net_ready ready;
    if ((n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
        net_wait_ready(s.data, look, WAIT_SLICE_MS, &ready) < 0) {
      const int error = errno;
      s.active.store(0);
      report_socket_error("write", error);
      return gdb_failed;
    }
    if (!look || ready.readable) look = gdb_look_while_sending(look && ready.readable);
    if (!s.active.load()) return gdb_failed;
    if (give_up_waiting(s)) {
      s.active.store(0);
      return gdb_failed;
    }
  }
}

void gdb_socket_close() { gdb_session_state().data.reset(); }
