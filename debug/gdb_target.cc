// The target operations of the debugger link: memory as the running program
// sees it, registers by the debugger's numbers, runs, breakpoints, threads and
// monitor commands, all on the processor selected for commands.
#include <tcl.h>

#include <cstdio>
#include <cstring>

#include "core/event_queue.h"
#include "core/machine.h"
#include "core/run_loop.h"
#include "core/window_order.h"
#include "debug/breakpoints.h"
#include "debug/gdb_server.h"
#include "debug/image_commands.h"
#include "debug/os_threads.h"
#include "debug/registers.h"
#include "lib/ui/aterm/aterm.h"
#include "lib/ui/console/program_env.h"
#include "lib/ui/console/tclsh.h"
#include "libloader/gdb/gdb_settings.h"
#include "platform/host_clock.h"
#include "system/machine.h"
#include "system/target_memory.h"

namespace {

constexpr uint64_t ADDRESS_SPACE = uint64_t{1} << 32;
constexpr uint32_t POLL_CYCLES = 1000000;
constexpr int REG_I0 = 24;
constexpr int KIND_WORD = 4;
constexpr int KIND_NONE = 0;
constexpr uint32_t NO_BREAKPOINT = 0;  // breakpoint ids start at 1
constexpr uint64_t BREAK_LOOKS_PER_SECOND = 100;
// Work of a packet that ends within 100 ms is answered in full, also when the client's next
// packet came meanwhile (in one write with it, say); that packet stops longer work (a run,
// a loop, a wait) and is answered in its place.
constexpr uint64_t SHORT_WORKS_PER_SECOND = 10;
// Gathered output of a run waits no longer than 20 ms while more comes.
constexpr uint64_t OUTPUT_SENDS_PER_SECOND = 50;
// The monitor command by which Eclipse identifies its target.
constexpr const char kEclipseProbe[] = "puts $quarn_version";

// Breakpoint types of Z and z packets.
enum : int { Z_SOFTWARE = 0, Z_HARDWARE = 1, Z_WRITE = 2, Z_READ = 3, Z_ACCESS = 4 };

cpu_state *selected() { return current_cpu(); }

bool in_address_space(uint64_t address, uint32_t length) {
  return address < ADDRESS_SPACE && address + length <= ADDRESS_SPACE;
}

void windows_rebuild_all() {
  for (int i = 0; i < cpu_count(); ++i) cpu_window_order(&cpu_array()[i]);
}

bool threads_on() { return os_threads_kind() != OS_THREADS_NONE; }

// The thread list as the client sees it, filled when it is stale.
bool thread_cache_fill() {
  gdb_session &s = gdb_session_state();
  if (s.threads_valid) return true;
  const int n = os_threads_list(s.threads, OS_THREADS_MAX);
  if (n <= 0) return false;
  s.thread_count = n;
  s.thread_position = 0;
  s.threads_valid = true;
  return true;
}

const os_thread_entry *cached_thread(int32_t id) {
  if (!thread_cache_fill()) return nullptr;
  const gdb_session &s = gdb_session_state();
  return thread_list_find(s.threads, s.thread_count, id);
}

int gdb_target_read_memory(void *, int32_t, uint64_t address, uint8_t *buffer, uint32_t length) {
  if (!in_address_space(address, length)) return gdb_failed;
  cpu_state *cpu = selected();
  // Registers may have changed since the last run (a new %sp, a new CWP).
  cpu_window_order(cpu);
  const uint32_t a = static_cast<uint32_t>(address);
  if (target_read_with_windows(cpu, a, buffer, length) == length) return gdb_ok;
  if (!gdb_link_config.eclipse || (a & 3) != 0 || (length & 3) != 0) return gdb_failed;
  for (uint32_t done = 0; done < length; done += 4)
    if (target_read_with_windows(cpu, a + done, buffer + done, 4) != 4)
      std::memset(buffer + done, 0xff, 4);
  return gdb_ok;
}

int gdb_target_write_memory(void *, int32_t, uint64_t address, const uint8_t *bytes,
                            uint32_t length) {
  if (!in_address_space(address, length)) return gdb_failed;
  cpu_state *cpu = selected();
  cpu_window_order(cpu);
  const uint32_t low_offset = gdb_link_config.aout ? memctrl_main().ram_start : 0;
  return target_write_with_windows(cpu, static_cast<uint32_t>(address), bytes, length,
                                   low_offset) == length
             ? gdb_ok
             : gdb_failed;
}

bool register_range_ok(int first, int count) {
  return first >= 0 && count >= 0 && first + count <= gdb_sparc_registers;
}

int gdb_target_read_registers(void *, int32_t thread, int first, uint64_t *values, int count) {
  if (!register_range_ok(first, count)) return gdb_failed;
  cpu_state *cpu = selected();
  if (thread != 0 && thread != -1 && threads_on()) {
    cpu = os_threads_cpu(thread);
    if (!cpu) {
      uint32_t saved[gdb_sparc_registers];
      if (os_threads_registers(thread, saved) != 0) return gdb_failed;
      for (int i = 0; i < count; ++i) values[i] = saved[first + i];
      return gdb_ok;
    }
  }
  for (int i = 0; i < count; ++i)
    values[i] = register_value_by_number(cpu, static_cast<uint32_t>(first + i));
  return gdb_ok;
}

int gdb_target_write_registers(void *, int32_t thread, int first, const uint64_t *values,
                               int count) {
  if (!register_range_ok(first, count)) return gdb_failed;
  cpu_state *cpu = selected();
  if (thread != 0 && threads_on()) {
    cpu = os_threads_cpu(thread);
    if (!cpu) return gdb_failed;
  }
  int rc = gdb_ok;
  // A register the configuration lacks takes nothing; a PSR whose window
  // pointer lies outside the register file is refused.
  for (int i = 0; i < count; ++i)
    if (gdb_register_write(cpu, static_cast<uint32_t>(first + i),
                           static_cast<uint32_t>(values[i])) == REG_ACCESS_INVALID_WINDOW)
      rc = gdb_failed;
  return rc;
}

void set_pc(cpu_state *cpu, uint32_t address) {
  cpu->pc = address;
  cpu->npc = address + 4;
}

int run_for_client(int64_t address, bool step) {
  if (address != gdb_no_address) set_pc(selected(), static_cast<uint32_t>(address));
  gdb_session_state().last_signal = gdb_run_target(step);
  return gdb_ok;
}

int gdb_target_continue(void *, int64_t address) { return run_for_client(address, false); }
int gdb_target_step(void *, int64_t address) { return run_for_client(address, true); }

int gdb_target_load(void *, const char *file) {
  if (image_load_and_set_entry(file) != 0) return gdb_failed;
  set_pc(selected(), image_entry_address());
  return gdb_ok;
}

int gdb_target_reset(void *) {
  gdb_session &s = gdb_session_state();
  select_cpu(0);
  s.last_signal = 0;
  s.current_thread = 0;
  sim_restart_wrapper();
  if (!gdb_link_config.no_init) run_start_hooks();
  gdb_thread_cache_invalidate();
  return gdb_ok;
}

int gdb_target_postload(void *) {
  const cpu_state *sel = selected();
  const uint32_t pc = sel->pc;
  const uint32_t npc = sel->npc;
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state &c = cpu_array()[i];
    if (c.entry_override_set) {
      set_pc(&c, c.entry_override);
    } else {
      c.pc = pc;
      c.npc = npc;
    }
  }
  return gdb_ok;
}

int gdb_target_breakpoint(void *, uint64_t address, int type, int remove, int kind) {
  if (address >= ADDRESS_SPACE) return gdb_failed;
  const uint32_t a = static_cast<uint32_t>(address);
  switch (type) {
    case Z_SOFTWARE:
    case Z_HARDWARE:
      // With "-swbp" the client plants its own trap instructions.
      if (type == Z_SOFTWARE && gdb_link_config.swbp) return gdb_not_supported;
      if (kind != KIND_NONE && kind != KIND_WORD) return gdb_not_supported;
      if (remove) {
        gdb_breakpoint_remove(a);
        return gdb_ok;
      }
      return gdb_breakpoint_insert(a) == 0 ? gdb_ok : gdb_no_room;
    case Z_WRITE:
      if (remove && kind == KIND_NONE) return gdb_ok;
      // Refused, not unsupported: an empty reply would make the client give up
      // write watchpoints for the rest of the session, words included.
      if (kind != KIND_WORD) return gdb_failed;
      if (remove) {
        gdb_watchpoint_remove(a);
        return gdb_ok;
      }
      return gdb_watchpoint_insert(a) == 0 ? gdb_ok : gdb_no_room;
    case Z_READ:
    case Z_ACCESS: return gdb_not_supported;
    default: return gdb_failed;
  }
}

int gdb_target_exit_code(void *, int32_t *value) {
  *value = static_cast<int32_t>(register_value_by_number(selected(), REG_I0));
  return gdb_ok;
}

int gdb_target_stop_signal(void *, int32_t *signal) {
  *signal = gdb_session_state().last_signal;
  return gdb_ok;
}

int gdb_target_watch_hit(void *, int *kind, uint64_t *address) {
  *kind = gdb_watch_none;
  *address = 0;
  const int n = last_stop_cpu();
  if (n < 0 || n >= cpu_count()) return gdb_ok;
  const cpu_state &c = cpu_array()[n];
  if (c.stop_kind != STOP_KIND_WATCHPOINT) return gdb_ok;
  *kind = gdb_watch_write;
  *address = c.watch_address;
  // The client matches the address against the words it watches: a double-word
  // store begins in the word before the second word it writes, so the watched
  // word itself is named.
  for (uint32_t i = 0; i < c.wp_count; ++i)
    if (c.watchpoints[i].id == c.hit_id) *address = c.watchpoints[i].address;
  return gdb_ok;
}

int gdb_target_no_threads(void *) { return threads_on() ? 0 : 1; }

int gdb_target_thread_next(void *, int32_t *id, uint64_t *cursor) {
  *id = 0;
  if (!threads_on()) return gdb_failed;
  gdb_session &s = gdb_session_state();
  if (*cursor == 0) {
    if (!thread_cache_fill()) return gdb_failed;
    s.thread_position = 0;
  }
  if (!s.threads_valid || s.thread_position >= s.thread_count) return gdb_failed;
  *id = s.threads[s.thread_position++].id;
  *cursor = static_cast<uint64_t>(s.thread_position);
  return gdb_ok;
}

int gdb_target_current_thread(void *, int32_t *id) {
  const int t = os_threads_current(0);
  if (t < 0) {
    *id = 0;
    return gdb_failed;
  }
  *id = t;
  return gdb_ok;
}

int gdb_target_thread_info(void *, int32_t id, gdb_thread_info *info) {
  const os_thread_entry *e = cached_thread(id);
  if (!e) return gdb_failed;
  info->cpu = e->cpu;
  std::snprintf(info->name, sizeof info->name, "%.15s", e->name);
  std::snprintf(info->extra, sizeof info->extra, "%.255s", os_threads_extra_text(e));
  return gdb_ok;
}

int gdb_target_select_thread(void *, int32_t id) {
  const os_thread_entry *e = cached_thread(id);
  if (!e) return gdb_failed;
  gdb_session_state().current_thread = id;
  if (e->cpu >= 0) select_cpu(e->cpu);
  return gdb_ok;
}

int gdb_target_receive(void *, uint8_t *buffer, int size, int *count) {
  *count = 0;
  gdb_session &s = gdb_session_state();
  if (!s.active.load() || size <= 0) return gdb_failed;
  const int rc =
      s.receive ? s.receive(s.io_user, buffer, size, count) : gdb_socket_recv(buffer, size, count);
  if (rc != gdb_ok) s.active.store(0);
  return rc;
}

int gdb_target_send(void *, const uint8_t *bytes, int length, int *sent) {
  *sent = 0;
  gdb_session &s = gdb_session_state();
  const int rc =
      s.send ? s.send(s.io_user, bytes, length, sent) : gdb_socket_send(bytes, length, sent);
  if (rc != gdb_ok) s.active.store(0);
  return rc;
}

// The client's break, or the end of its link: the run stops, and a monitor command ends
// as a second Ctrl-C at the prompt ends a script: no further command of it starts. A first
// break that stops a run of the command stops it as Ctrl-C does, and the command reports
// its stop alone; the script is cancelled only if it goes on to run again (a loop of runs),
// on a second break, or when the link is gone.
void stop_for_client(gdb_session &s) {
  break_flag().store(1);
  if (!s.in_monitor || !s.shell || s.monitor_cut) return;
  const bool first = !s.monitor_broken;
  s.monitor_broken = true;
  if (!first || !sim_running().load() || !s.active.load()) {
    s.monitor_cut = true;
    tclsh_cancel_script(s.shell);
  }
  tclsh_interrupt(s.shell, 1);
}

void gdb_target_interrupt(void *, uint8_t) { stop_for_client(gdb_session_state()); }

void gdb_target_detach(void *) { gdb_session_state().detached = 1; }

// The client's next packet waits: it stops the work once the work has gone on longer than
// short work, and the work's reply is then not sent.
bool packet_ends_work(gdb_session &s) {
  if (host_ticks() - s.work_began < host_ticks_frequency() / SHORT_WORKS_PER_SECOND) return false;
  gdb_engine_supersede(s.engine);
  return true;
}

// A break byte from the client while a packet is carried out, or a link that closed or
// failed: nobody is left to wait for the work. The socket is looked at no more often
// than every 10 ms, as long work asks all the time.
bool client_break(gdb_session &s) {
  if (!s.engine) return false;
  if (!s.active.load()) {
    stop_for_client(s);
    return true;
  }
  const uint64_t now = host_ticks();
  const uint64_t gap = host_ticks_frequency() / BREAK_LOOKS_PER_SECOND;
  if (now - s.break_look < gap) return false;
  s.break_look = now;
  const bool waiting = !s.receive && gdb_socket_readable();
  // The client's next packet says it no longer waits: long work ends as for a break. A
  // break byte went to the interrupt operation, which stopped the work.
  const int came = gdb_engine_take_break(s.engine, waiting);
  if (came == gdb_input_break) return true;
  if (s.active.load() &&
      (came == gdb_input_none || (came == gdb_input_packet && !packet_ends_work(s))))
    return false;
  stop_for_client(s);
  return true;
}

int gdb_target_interrupted(void *) {
  gdb_session &s = gdb_session_state();
  if (s.shell && tclsh_interrupt_level(s.shell) != 0) return 1;  // Ctrl-C, or the console ends
  return client_break(s) ? 1 : 0;
}

// Long commands poll their interrupt level; while a monitor command runs, the
// client's break raises it (the interrupt operation).
void monitor_poll(void *data, tclsh *) { client_break(*static_cast<gdb_session *>(data)); }

// Runs a monitor command starts (run, cont, ...) look for the client's break as the
// debugger's own runs do; a restart empties the queue, so each run queues it anew.
void monitor_run_poll(void *) {
  event_schedule_id(monitor_run_poll, nullptr, POLL_CYCLES, EVENT_ID_GDB_POLL);
  client_break(gdb_session_state());
  gdb_output_flush();
}

// A Ctrl-C that came before the run began, while the packet's work waited for the client
// (for the acknowledgement of the run's first output), stops it: the run's start cleared
// the break flag that the Ctrl-C did not set then, as nothing ran. One that an earlier run
// of the same monitor command answered does not.
void stop_if_interrupted(const gdb_session &s) {
  if (s.shell && tclsh_interrupt_unanswered(s.shell)) break_flag().store(1);
}

void client_run_watch() { stop_if_interrupted(gdb_session_state()); }

void monitor_run_watch() {
  gdb_session &s = gdb_session_state();
  s.monitor_ran = true;
  event_remove_all_cb(monitor_run_poll);
  event_schedule_id(monitor_run_poll, nullptr, POLL_CYCLES, EVENT_ID_GDB_POLL);
  // A script that runs again after the client's break stopped a run of it ends here.
  if (s.monitor_broken) stop_for_client(s);
  // Runs shorter than the poll's period are looked for as they begin. A break taken
  // before the run began (while its first output was acknowledged) stops it.
  client_break(s);
  stop_if_interrupted(s);
}

// While a monitor command's script runs, the interpreter's time limit comes every 10 ms
// and is pushed on each time: the client is looked at also while the script runs no
// program command (a loop, a wait).
constexpr long LIMIT_STEP_US = 10000;
constexpr long US_PER_SECOND = 1000000;

void push_limit(Tcl_Interp *interp) {
  Tcl_Time next;
  Tcl_GetTime(&next);
  next.usec += LIMIT_STEP_US;
  if (next.usec >= US_PER_SECOND) {
    next.sec += 1;
    next.usec -= US_PER_SECOND;
  }
  Tcl_LimitSetTime(interp, &next);
}

void monitor_limit(ClientData data, Tcl_Interp *interp) {
  client_break(*static_cast<gdb_session *>(data));
  push_limit(interp);
}

// The time limit the interpreter had before.
struct script_limit {
  bool on;
  Tcl_Time time;
  int granularity;
};

script_limit watch_script(Tcl_Interp *interp, gdb_session &s) {
  script_limit saved{Tcl_LimitTypeEnabled(interp, TCL_LIMIT_TIME) != 0,
                     {},
                     Tcl_LimitGetGranularity(interp, TCL_LIMIT_TIME)};
  Tcl_LimitGetTime(interp, &saved.time);
  Tcl_LimitAddHandler(interp, TCL_LIMIT_TIME, monitor_limit, &s, nullptr);
  Tcl_LimitSetGranularity(interp, TCL_LIMIT_TIME, 1);
  push_limit(interp);
  Tcl_LimitTypeSet(interp, TCL_LIMIT_TIME);
  return saved;
}

void unwatch_script(Tcl_Interp *interp, gdb_session &s, script_limit saved) {
  Tcl_LimitRemoveHandler(interp, TCL_LIMIT_TIME, monitor_limit, &s);
  Tcl_LimitSetGranularity(interp, TCL_LIMIT_TIME, saved.granularity);
  Tcl_LimitSetTime(interp, &saved.time);
  if (!saved.on) Tcl_LimitTypeReset(interp, TCL_LIMIT_TIME);
}

int gdb_target_monitor(void *, const char *command, const char **out) {
  *out = nullptr;
  if (std::strcmp(command, kEclipseProbe) == 0) gdb_link_config.eclipse = 1;
  gdb_session &s = gdb_session_state();
  Tcl_Interp *interp = tclsh_interp(s.shell);
  if (!interp) return gdb_failed;
  gdb_interrupt_clear(s.shell);
  output_redirect *previous = tclsh_set_output_redirect(s.shell, &s.redirect);
  const tclsh_interrupt_poll saved = tclsh_set_interrupt_poll(s.shell, {monitor_poll, &s});
  const run_watch_fn saved_watch = run_watch_install(monitor_run_watch);
  const script_limit saved_limit = watch_script(interp, s);
  s.in_monitor = true;
  s.monitor_ran = false;
  s.monitor_broken = false;
  s.monitor_cut = false;
  // Errors are printed, so they reach the client too; the packet still succeeds.
  tcl_eval_print(s.shell, command);
  gdb_output_flush();
  s.in_monitor = false;
  unwatch_script(interp, s, saved_limit);
  // Tcl would keep a cancel of the command (a break, Ctrl-C) until the gdb command ends.
  tclsh_forget_cancel(s.shell);
  // A break that came while no program command ran is the monitor command's too: the
  // next command's runs do not stop for it.
  tclsh_interrupts_answered(s.shell);
  // The target now stands where the command's last run stopped it, or the client's break.
  if (s.monitor_ran)
    s.last_signal = stop_signal(s.monitor_broken ? STOP_INTERRUPT : last_stop_reason());
  run_watch_install(saved_watch);
  event_remove_all_cb(monitor_run_poll);
  tclsh_set_interrupt_poll(s.shell, saved);
  tclsh_set_output_redirect(s.shell, previous);
  return gdb_ok;
}

// The stop report leaves out what the client reports itself: a stop at one of its
// own breakpoints, at a trap instruction (no breakpoint id: the client planted it,
// or the program holds one), and the end of a single step.
bool quiet_for_debugger(int stopping, uint32_t hit_id) {
  return stopping < 0 || hit_id == NO_BREAKPOINT || gdb_ids_contains(hit_id);
}

// A run's terminals: the console's endpoints, or with "-gdbuartfwd" the "-u"
// UART's output forwarded to the client. True when this run began the terminal run.
bool attach_terminals(gdb_session &s) {
  if (!s.shell || !s.shell->terminals) return false;
  aterm_set *set = s.shell->terminals;
  const size_t count = static_cast<size_t>(aterm_count(set));
  aterm_endpoint *const *endpoints = nullptr;
  if (gdb_link_config.uart_forward) {
    if (s.endpoints.size() != count) s.endpoints.assign(count, nullptr);
    const tclsh_params &p = s.shell->params;
    const int u = p.uart_given ? p.uart_index : -1;
    if (u >= 0 && static_cast<size_t>(u) < count)
      s.endpoints[static_cast<size_t>(u)] = &gdb_endpoint;
    endpoints = s.endpoints.data();
  } else if (s.shell->terminal_endpoints.size() >= count) {
    endpoints = s.shell->terminal_endpoints.data();
  }
  return aterm_start(set, endpoints) == ATERM_OK;
}

}  // namespace

const gdb_target_ops gdb_target_table = {
    nullptr,
    gdb_target_read_memory,
    gdb_target_write_memory,
    gdb_target_read_registers,
    gdb_target_write_registers,
    gdb_target_continue,
    gdb_target_step,
    gdb_target_load,
    gdb_target_reset,
    gdb_target_postload,
    gdb_target_breakpoint,
    gdb_target_exit_code,
    gdb_target_stop_signal,
    gdb_target_watch_hit,
    gdb_target_no_threads,
    gdb_target_thread_next,
    gdb_target_current_thread,
    gdb_target_thread_info,
    gdb_target_select_thread,
    gdb_target_receive,
    gdb_target_send,
    gdb_target_interrupt,
    gdb_target_detach,
    gdb_target_monitor,
    gdb_target_interrupted,
};

int gdb_run_target(bool step_once) {
  gdb_session &s = gdb_session_state();
  output_redirect *previous = s.shell ? tclsh_set_output_redirect(s.shell, &s.redirect) : nullptr;
  const bool polling = s.receive == nullptr;
  if (polling) event_schedule_id(gdb_poll_event, nullptr, POLL_CYCLES, EVENT_ID_GDB_POLL);
  const int saved_active = debugger_run_active();
  debugger_run_active() = 1;
  bool (*saved_quiet)(int, uint32_t) = stop_report_quiet;
  stop_report_quiet = quiet_for_debugger;

  const bool owns_run = attach_terminals(s);
  const run_watch_fn saved_watch = run_watch_install(client_run_watch);
  tclsh_interrupt_callback *callback = nullptr;
  if (owns_run)
    callback =
        tclsh_add_interrupt_callback(s.shell, terminal_stop_on_interrupt, s.shell->terminals);

  // A stop at a trap instruction records no breakpoint or watchpoint: what an
  // earlier stop recorded must not name one.
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_array()[i].hit_id = NO_BREAKPOINT;
    cpu_array()[i].stop_kind = STOP_KIND_BREAKPOINT;
  }
  run_duration duration{};
  if (step_once) duration = run_duration{1, 0, 1};
  run_and_report(nullptr, duration, 0, 1);
  const int signal = stop_signal(last_stop_reason());
  gdb_output_flush();

  if (callback) tclsh_remove_interrupt_callback(s.shell, callback);
  run_watch_install(saved_watch);
  if (owns_run) aterm_stop(s.shell->terminals);
  stop_report_quiet = saved_quiet;
  debugger_run_active() = saved_active;
  if (polling) event_remove_all_cb(gdb_poll_event);
  if (s.shell) tclsh_set_output_redirect(s.shell, previous);

  windows_rebuild_all();
  if (threads_on()) {
    // The stop is named after the processor that took it. An interrupt took none: the
    // processor the run was for stays selected.
    const int stopped = last_stop_cpu();
    if (signal != STOP_INTERRUPT && stopped >= 0) select_cpu(stopped);
    s.current_thread = os_threads_current(0);
  } else {
    s.current_thread = 0;
  }
  gdb_thread_cache_invalidate();
  return signal;
}

namespace {

// The client during a run of its own: input from it, or the end of its link, stops the
// run; its next packet only once the run has gone on longer than short work. The break
// byte is taken now, also one read with the packet that began the run: it marks this stop,
// and none after it.
void look_at_client(gdb_session &s) {
  const bool waiting = gdb_socket_readable() != 0;
  const int came = s.engine ? gdb_engine_take_break(s.engine, waiting) : gdb_input_none;
  const bool input =
      came == gdb_input_packet ? packet_ends_work(s) : waiting || came != gdb_input_none;
  if (input || !s.active.load()) break_flag().store(1);
}

void send_output(gdb_session &s, size_t length) {
  s.output_busy = true;
  gdb_console_output(s.engine, s.output.data(), length);
  s.output_busy = false;
  s.output.erase(0, length);
  s.output_since = host_ticks();
}

}  // namespace

bool gdb_look_while_sending(bool readable) {
  gdb_session &s = gdb_session_state();
  if (!s.engine) return false;
  s.break_look = host_ticks();
  const int came = gdb_engine_take_break(s.engine, readable);
  // Input stops the client's own run, as the poll finds it; a monitor command or a
  // checksum ends on a break (which went to the interrupt operation) or the link's end;
  // the next packet ends long work of any kind.
  bool stop = !s.active.load();
  if (came == gdb_input_packet)
    stop = packet_ends_work(s) || stop;
  else if (readable && sim_running().load() && !s.in_monitor)
    stop = true;
  if (s.engine->carrying_out && stop) stop_for_client(s);
  return came != gdb_input_packet && s.active.load();
}

void gdb_poll_event(void *) {
  event_schedule_id(gdb_poll_event, nullptr, POLL_CYCLES, EVENT_ID_GDB_POLL);
  gdb_session &s = gdb_session_state();
  s.break_look = host_ticks();
  look_at_client(s);
  gdb_output_flush();
}

void gdb_output_queue(const char *text, size_t length) {
  gdb_session &s = gdb_session_state();
  // Text printed while output is sent (a failed send's own message) or after the link
  // failed has no client to go to: it is dropped.
  if (!s.engine || length == 0 || s.output_busy || !s.active.load()) return;
  const uint64_t now = host_ticks();
  if (s.output.empty()) s.output_since = now;
  s.output.append(text, length);
  if (!sim_running().load()) {
    send_output(s, s.output.size());
    return;
  }
  const uint64_t frequency = host_ticks_frequency();
  if (now - s.output_since >= frequency / OUTPUT_SENDS_PER_SECOND) {
    send_output(s, s.output.size());
  } else {
    const size_t packet = gdb_console_packet_chars(s.engine);
    if (packet > 0 && s.output.size() >= packet)
      send_output(s, s.output.size() - s.output.size() % packet);
  }
  // A run that prints much may take long for the next poll: the client is looked at here too.
  if (s.in_monitor) {
    client_break(s);
  } else if (now - s.break_look >= frequency / BREAK_LOOKS_PER_SECOND) {
    s.break_look = now;
    look_at_client(s);
  }
}

void gdb_output_flush() {
  gdb_session &s = gdb_session_state();
  if (!s.engine || s.output_busy) return;
  if (s.active.load() && !s.output.empty()) send_output(s, s.output.size());
  s.output.clear();
}

void gdb_interrupt_clear(tclsh *shell) {
  if (!shell) return;
  shell->interrupt_level.store(0);
  tclsh_interrupts_answered(shell);
}

void gdb_thread_cache_invalidate() {
  gdb_session &s = gdb_session_state();
  s.threads_valid = false;
  s.thread_count = 0;
  s.thread_position = 0;
}

namespace {

int endpoint_open(void *) { return ATERM_OPEN_NO_INPUT_WARN; }
int endpoint_close(void *) { return 0; }

int endpoint_write(void *, int n, const char *bytes) {
  if (!gdb_current_engine() || !bytes) return 0;
  const size_t length = n < 0 ? std::strlen(bytes) : static_cast<size_t>(n);
  // Output packets carry no NUL: each is taken and dropped, and the text after it goes on.
  // Ending at one would leave it to the fast UART, which offers what is left again.
  size_t start = 0;
  while (start < length) {
    const void *nul = std::memchr(bytes + start, '\0', length - start);
    const size_t end = nul ? static_cast<size_t>(static_cast<const char *>(nul) - bytes) : length;
    gdb_output_queue(bytes + start, end - start);
    start = end + 1;
  }
  return static_cast<int>(length);
}

}  // namespace

aterm_endpoint gdb_endpoint = {
    nullptr, "GDB", endpoint_open, endpoint_close, nullptr, nullptr, endpoint_write,
};
