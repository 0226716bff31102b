// The debugger link: the target operations that the GDB protocol engine
// (libloader/gdb) carries packets out with, the TCP server that waits for one
// client at a time, and the session loop that feeds the engine packets. While
// the client runs the target, the console output goes to it as output
// packets and a poll event every 1000000 cycles lets it interrupt the run.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "debug/os_threads.h"
#include "lib/ui/console/tclio.h"
#include "libloader/gdb/gdb_engine.h"
#include "platform/net.h"

struct tclsh;
struct tclsh_interrupt_callback;
struct aterm_endpoint;

// A session's own byte stream instead of the socket (library mode): the same
// contracts as the engine's receive and send operations.
using gdb_receive_fn = int (*)(void *user, uint8_t *buffer, int size, int *count);
using gdb_send_fn = int (*)(void *user, const uint8_t *bytes, int length, int *sent);

// The one session of the process.
struct gdb_session {
  gdb_engine *engine = nullptr;  // null between sessions
  tclsh *shell = nullptr;        // runs the gdb command
  int detached = 0;              // the client sent D
  int32_t last_signal = 0;
  int32_t current_thread = 0;
  std::atomic<int> active{0};   // the connection is usable
  int user_cpu = 0;             // the prompt's processor, given back when the session ends
  uint64_t break_look = 0;      // when the socket was last looked at for a break
  bool in_monitor = false;      // a monitor command runs: a break stops it
  bool monitor_ran = false;     // the monitor command started a run
  bool monitor_broken = false;  // the client's break (or its link's end) came during it
  bool monitor_cut = false;     // and cancelled the rest of its script
  // Why the last gdb_session_run could not serve (no server, or busy); empty when it
  // served or Ctrl-C ended its wait.
  std::string failure;
  bool link_armed = false;       // gdb_accept_waiting stays set: a Ctrl-C drops the client
  unsigned signals_at_work = 0;  // console signals taken when the current packet's work began
  uint64_t work_began = 0;       // when it began, in host ticks
  // The threads as the client was last shown them.
  os_thread_entry threads[OS_THREADS_MAX]{};
  int thread_count = 0;
  int thread_position = 0;
  bool threads_valid = false;
  // Console output of runs and monitor commands goes to the client.
  output_redirect redirect{};
  // Output of a run not sent yet, gathered into full output packets, and since when.
  std::string output;
  uint64_t output_since = 0;
  bool output_busy = false;                 // output is being sent
  std::vector<aterm_endpoint *> endpoints;  // UART forwarding, one slot per terminal
  net_socket data;
  gdb_receive_fn receive = nullptr;
  gdb_send_fn send = nullptr;
  void *io_user = nullptr;
};
gdb_session &gdb_session_state();

// The operations table of the simulator.
extern const gdb_target_ops gdb_target_table;
// The "GDB" terminal endpoint: a UART's output forwarded to the client.
extern aterm_endpoint gdb_endpoint;

// Serves one connection: 1 after a disconnect (serve again), 0 after a detach,
// when the server could not be opened (failure then tells it from Ctrl-C)
// or when the console is ending.
int gdb_session_run(tclsh *shell);
// True when a session is active: a new one is refused (failure says so).
bool gdb_session_refused();
// The same over the caller's functions (no server, no poll event); 1 when a
// session is active or a function is missing.
int gdb_session_run_custom_io(tclsh *shell, gdb_receive_fn receive, gdb_send_fn send, void *user);
gdb_engine *gdb_current_engine();
// The write function of the redirected standard output.
int gdb_output_write(tclio_chan *chan, const char *text, int length, int *error_code);

// The server socket: 0, or 1 after the message saying why.
int gdb_server_open();
int gdb_server_accept(uint32_t port);
// 1 when the client has sent something that was not read yet.
int gdb_socket_readable();
// 0 ok, 2 the peer closed, 1 failed (the engine's codes).
int gdb_socket_recv(uint8_t *buffer, int size, int *count);
// Waits while the client takes nothing, seeing its break and its leaving meanwhile; gives
// up on it at a Ctrl-C that would drop it between packets, or at the second Ctrl-C of the
// work of a packet (the first stops the work).
int gdb_socket_send(const uint8_t *bytes, int length, int *sent);
// What the client sent while output waits for it to read (among what is there when
// `readable`, else among what was read): its break or next packet ends the work of the
// packet being carried out, its leaving ends the link. False once nothing more is read (a
// packet waits for the receiver, or the link ended); a packet that waits is looked at
// again, as it ends only long work.
bool gdb_look_while_sending(bool readable);
void gdb_socket_close();

// Runs the target for the client (a single step when asked) and returns the
// stop signal.
int gdb_run_target(bool step);
// The poll event of runs: input from the client stops the run; a break byte among it
// is taken at once. Output gathered meanwhile is sent.
void gdb_poll_event(void *arg);
// Console output for the client. During a run it is gathered into full output packets,
// sent when one is full, at least every 20 ms while more comes, at each poll and when
// the run ends; the client is looked at as the output goes, so that a break waits for
// no more output than that. Outside runs it is sent at once.
void gdb_output_queue(const char *text, size_t length);
void gdb_output_flush();
void gdb_thread_cache_invalidate();
// Clears the shell session's interrupt level, and answers the Ctrl-Cs that raised it: the
// work they stopped has reported its stop, so none of them stops a later run. The gdb
// command's Ctrl-C callback stays registered.
void gdb_interrupt_clear(tclsh *shell);
