// The run loop: dispatch events until the break flag ends the run, let the
// system catch up to the stop time, and report the stop.
#include "core/run_loop.h"

#include <tcl.h>

#include <string>

#include "core/cpu.h"
#include "core/cpu_config.h"
#include "core/disasm.h"
#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "core/perf.h"
#include "core/process_mode.h"
#include "core/signal_name.h"
#include "core/symbol_lookup.h"

void (*profile_restart_hook)() = nullptr;
int library_terminals_attached = 0;
bool (*stop_report_quiet)(int stopping_cpu, uint32_t hit_id) = nullptr;
void (*run_terminals_open)() = nullptr;
void (*run_terminals_close)() = nullptr;

namespace {

// Catching up continues only while the stop time lies at least 256 cycles below the end of the
// 32-bit time range; a stop time in the top 256 values ends the run at once.
constexpr uint32_t TIME_GUARD_LIMIT = 0xFFFFFFFFu - 255;

// The stopped processor whose stop the run reports, and the time the others
// catch up to. Processors that stopped earlier are never run again in this
// run: the earliest stop time bounds the catching up.
int find_stopped(uint32_t *stop_time) {
  // The caller's starting value of stop_time is ignored: the first stopped processor found sets
  // it.
  int found = -1;
  for (int i = 0; i < cpu_count(); ++i) {
    const cpu_state &c = cpu_array()[i];
    if (!c.stopped) continue;
    // On equal stop times the higher index wins: processors 0 and 2 both stopped at 500 report
    // processor 2.
    if (found < 0 || c.stop_time <= *stop_time) {
      found = i;
      *stop_time = c.stop_time;
    }
  }
  return found;
}

// When the processor executes its first instruction of the next run: a stop
// after a trapping instruction leaves its step event some cycles ahead.
uint32_t first_step_time(const cpu_state *cpu) {
  // Walks the queue for the processor's own step event; when that event is not queued, the
  // processor starts at the current time.
  for (const event_node *n = event_queue_first(); n; n = n->next)
    if (n == cpu->step_node) return n->time;
  return sim_now();
}

// Only the current processor gets the step count and trace level; every other one runs unstepped
// and untraced. A negative count, as the unstepped -1, leaves steps_left at 0.
void prepare_cpus(int break_on_trap, int64_t steps, int trace_level, int check_breakpoints) {
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state *c = &cpu_array()[i];
    c->pending_trap = 0;
    c->stopped = 0;
    c->in_error_mode = 0;
    // Breakpoint checks take the processor's breakpoint count only when check_breakpoints is set.
    c->bp_check = check_breakpoints ? c->bp_count : 0;
    if (c == current_cpu()) {
      c->steps_left = steps < 0 ? 0 : static_cast<uint64_t>(steps);
      c->trace_level = trace_level;
      c->step_done = 0;
      inst_trace_set_active(c->itrace, trace_level);
    } else {
      c->steps_left = 0;
      c->trace_level = 0;
      c->step_done = 0;
      inst_trace_set_active(c->itrace, 0);
    }
    c->break_on_trap = static_cast<uint32_t>(break_on_trap);
    // Comes after every field above is set, so it sees this run's values.
    cpu_needs_checks_update(c);
  }
}

}  // namespace

// Each listed stop code is itself the signal number it reports; STOP_NONE reports as 17 (SIGSTOP
// in signal_name) and any other code as 0.
int stop_signal(int reason) {
  switch (reason) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 8:
    case 10:
    case 11:
    case 15: return reason;
    case STOP_NONE: return 17;
    default: return 0;
  }
}

namespace {
run_watch_fn run_watch = nullptr;
}  // namespace

// Returns the watcher it replaces so the installer can put it back when done.
run_watch_fn run_watch_install(run_watch_fn fn) {
  const run_watch_fn previous = run_watch;
  run_watch = fn;
  return previous;
}

void run_begin_hook() {
  if (the_system_ops().system_run_begin) the_system_ops().system_run_begin();
  if (run_watch) run_watch();
}

void run_end_hook(double host_seconds) {
  if (the_system_ops().system_run_end) the_system_ops().system_run_end(host_seconds);
}

void run_start_hooks() {
  if (the_system_ops().system_boot_setup) the_system_ops().system_boot_setup();
  if (the_system_ops().devices_run_start) the_system_ops().devices_run_start();
}

void reset_hooks() {
  if (the_system_ops().system_reset_devices) the_system_ops().system_reset_devices();
  if (the_system_ops().devices_reset) the_system_ops().devices_reset();
}

void run_end_event(void *) { break_flag().store(2, std::memory_order_relaxed); }

// Stores 4 over any reason already set; the run loop then ends with STOP_NONE.
void sim_stop() { break_flag().store(4, std::memory_order_relaxed); }

// Only a flag still at 0 becomes 2: an interrupt (1) or a stop request (4) already set keeps its
// reason.
void request_stop() {
  int expected = 0;
  break_flag().compare_exchange_strong(expected, 2, std::memory_order_relaxed);
}

// Returns the stop code; steps is -1 for an unstepped run. Block optimisation, the running state
// and the terminals are restored before it returns.
int run_event_loop(int break_on_trap, int64_t steps, int trace_level, int check_breakpoints) {
  const int saved_bopt = ba_optimisation();
  if (trace_level != 0 || steps != -1) ba_optimisation() = 0;
  // Cleared before the begin hooks, so a break that a hook raises is seen by the loop rather than
  // wiped.
  break_flag().store(0, std::memory_order_relaxed);
  if (!library_terminals_attached && run_terminals_open) run_terminals_open();
  // Running before the hooks look for a break that came first: one after their look
  // finds the run under way.
  sim_running().store(1);
  run_begin_hook();
  prepare_cpus(break_on_trap, steps, trace_level, check_breakpoints);
  const double t0 = host_seconds();

  int result = STOP_NONE;
  int flag;
  stopping_cpu() = -1;
  // The machine stays the same for the whole run: its queue and flag are
  // looked up once, not after every event.
  event_queue &queue = the_event_queue();
  std::atomic<int> &breaks = break_flag();
  for (;;) {
    // Dispatches one event at a time; the flag is read only after each callback returns.
    do {
      event_node *n = event_queue_pop(queue);
      n->callback(n->arg);
    } while ((flag = breaks.load(std::memory_order_relaxed)) == 0);

    stopping_cpu() = -1;
    if (flag == 1) {
      result = STOP_INTERRUPT;
      break;
    }
    if (flag == 2) {
      uint32_t t = 0;
      const int who = find_stopped(&t);
      if (who < 0) {
        result = STOP_NONE;
        break;
      }
      stopping_cpu() = who;
      result = cpu_array()[who].stop_reason;
      const event_node *next = event_queue_first();
      // The flag stays at 2, so each continue dispatches exactly one more event and then looks for
      // the stopped processor again. With a stop at 1000 and the next event at 990, that event
      // runs; once the next event is at 1000 or later, the run ends.
      if (next && next->time < t && t <= TIME_GUARD_LIMIT) continue;
      break;
    }
    if (flag == 4) {
      result = STOP_NONE;
      break;
    }
    sim_printf("INTERNAL ERROR: Break on %d, %d\n", flag, result);
    break;
  }

  // A stepped run with break_on_trap reports STOP_BREAKPOINT for every end but an interrupt, even
  // when no processor stopped.
  if (flag != 1 && break_on_trap && steps != -1 && result != STOP_INTERRUPT)
    result = STOP_BREAKPOINT;
  host_seconds_used() += host_seconds() - t0;
  cpus_idle_account();
  ba_optimisation() = saved_bopt;
  sim_running().store(0, std::memory_order_relaxed);
  // The hook gets the total host time of all runs so far, not this run's alone.
  run_end_hook(host_seconds_used());
  if (!library_terminals_attached && run_terminals_close) run_terminals_close();
  return result;
}

void print_stop_time(uint32_t now) {
  sim_printf("\nStopped at time %u (", now);
  // now is in cycles and sim_mhz() in MHz: 100,000,000 cycles at 50 MHz is 2 s, printed as
  // "2.000000 s".
  const double s = now / sim_mhz() / 1000000.0;
  if (s < 60.0) {
    sim_printf("%f s", s);
  } else {
    // From one minute on the seconds are truncated and shown as days and hh:mm:ss: 90,061 s prints
    // "1 days 01:01:01".
    const uint64_t secs = static_cast<uint64_t>(s);
    const uint64_t days = secs / 86400;
    if (days) sim_printf("%u days ", static_cast<unsigned>(days));
    sim_printf("%02u:%02u:%02u", static_cast<unsigned>((secs / 3600) % 24),
               static_cast<unsigned>((secs / 60) % 60), static_cast<unsigned>(secs % 60));
  }
  sim_printf(")\n");
}

void watchpoint_hit_print(cpu_state *cpu) {
  if (stop_report_quiet && stop_report_quiet(cpu->index, cpu->hit_id)) return;
  sim_printf("\nCPU %d hit watchpoint %u  %s%s, addr 0x%08x, new data ", cpu->index, cpu->hit_id,
             symbol_name_at(cpu->pc), symbol_offset_text(cpu->pc), cpu->watch_address);
  const uint32_t *d = cpu->watch_data;
  const uint32_t v0 = d[0];
  // The size code picks the printed width; a double-word write shows both stored words, any other
  // code one full word.
  switch (cpu->watch_size) {
    case SIZE_BYTE: sim_printf("0x%02x\n", v0 & 0xff); break;
    case SIZE_HALF: sim_printf("0x%04x\n", v0 & 0xffff); break;
    case SIZE_DOUBLE: sim_printf("0x%08x:0x%08x (double word write)\n", v0, d[1]); break;
    default: sim_printf("0x%08x\n", v0); break;
  }
}

namespace {

void print_error_stop(const cpu_state *cpu) {
  sim_printf("\n");
  // The trap type is bits 4 to 11 of TBR.
  const uint32_t tt = (cpu->tbr >> 4) & 0xff;
  if (cpu->in_error_mode) {
    sim_printf("CPU %d in error mode: tt=0x%02x, %s\n", cpu->index, tt, trap_type_text(tt));
    // The extra space keeps the two lines' columns aligned for two-digit processor numbers: "CPU 1
    // in error mode: " and "Before trap:         " are both 21 characters.
    sim_printf("Before trap:         %stt=0x%02x, %s\n", cpu->index > 9 ? " " : "",
               cpu->error_tt_before, trap_type_text(cpu->error_tt_before));
  } else {
    sim_printf("CPU %d stopped due to: tt=0x%02x, %s\n", cpu->index, tt, trap_type_text(tt));
  }
  sim_printf(" %8u ", cpu->stop_time);
  print_disassembly_lines(const_cast<cpu_state *>(cpu), cpu->pc, 1);
}

void print_stop_report(int result, const run_duration &d) {
  // The report speaks of the stopped processor, or of the current one when none stopped, as after
  // an interrupt or a timed run's end.
  const cpu_state *cpu = stopping_cpu() >= 0 ? &cpu_array()[stopping_cpu()] : current_cpu();
  switch (result) {
    case STOP_INTERRUPT:
      sim_printf("\nInterrupt!");
      print_stop_time(sim_now());
      break;
    case STOP_BREAKPOINT:
      switch (cpu->stop_kind) {
        case STOP_KIND_WATCHPOINT: watchpoint_hit_print(const_cast<cpu_state *>(cpu)); break;
        case STOP_KIND_STEPOVER:
          sim_printf("\nstepover returned %s%s\n", symbol_name_at(cpu->pc),
                     symbol_offset_text(cpu->pc));
          break;
        case STOP_KIND_FINISH:
          sim_printf("\nfinish returned %s%s\n", symbol_name_at(cpu->pc),
                     symbol_offset_text(cpu->pc));
          break;
        default:
          if (stop_report_quiet && stop_report_quiet(stopping_cpu(), cpu->hit_id)) break;
          sim_printf("\nCPU %d stopped at breakpoint %d: %s%s\n", cpu->index,
                     static_cast<int>(cpu->hit_id), symbol_name_at(cpu->pc),
                     symbol_offset_text(cpu->pc));
          break;
      }
      break;
    case STOP_ERROR: print_error_stop(cpu); break;
    case STOP_EXIT: sim_printf("\nProgram exited normally on CPU %d.\n", cpu->index); break;
    case STOP_NONE:
      // A run of exactly one step (kind 1, count 1) prints no time line.
      if (!(d.kind == 1 && d.count == 1)) print_stop_time(sim_now());
      break;
    default: sim_printf("\nStopped for unknown reason\n"); break;
  }
}

// A library host's hooks are called from inside a run; a run or a restart started there
// would take the queue from under the run that is stepping.
bool refused_inside_run() {
  if (!sim_running().load(std::memory_order_relaxed)) return false;
  sim_printf("Not possible while the simulation runs\n");
  return true;
}

}  // namespace

int run_and_report(Tcl_Interp *interp, const run_duration &duration, int trace_level,
                   int break_on_trap) {
  // Returns 1 only when refused or for an unknown time unit; any run that took place returns 0
  // with its stop code in last_stop_reason().
  if (refused_inside_run()) return 1;
  last_stop_reason() = STOP_NONE;
  last_stop_cpu() = -1;
  int result = STOP_NONE;

  // A counted duration of zero runs nothing and reports as STOP_NONE.
  if (duration.kind != 0 && duration.count == 0) {
    stopping_cpu() = -1;
  } else {
    // Removes every end event left by an earlier timed run, so it cannot end this one early.
    while (event_remove_id(EVENT_ID_RUN_END)) {
    }
    // run_start_time is when each processor will execute its next instruction, not the current
    // time.
    for (int i = 0; i < cpu_count(); ++i)
      cpu_array()[i].run_start_time = first_step_time(&cpu_array()[i]);

    if (duration.kind == 1) {
      // The unsigned count is clamped so it cannot turn into -1, the unstepped marker, or another
      // negative count.
      const int64_t steps = duration.count > static_cast<uint64_t>(INT64_MAX)
                                ? INT64_MAX
                                : static_cast<int64_t>(duration.count);
      result = run_event_loop(break_on_trap, steps, trace_level, 1);
    } else {
      if (duration.kind == 2) {
        if (duration.unit > TU_C) {
          sim_printf("Unknown time unit!\n");
          return 1;
        }
        uint64_t cycles = 0;
        // A duration beyond the 32-bit time range has no end event; the time
        // guard ends the run.
        if (duration_to_cycles(duration, &cycles) == 0)
          event_schedule_id(run_end_event, nullptr, cycles, EVENT_ID_RUN_END);
      }
      // Per-instruction checks are asked for only when tracing or some processor has trace
      // history, breakpoints, watchpoints, other stop counts, an instruction hook or a raised
      // shared check flag.
      bool check = trace_level != 0;
      for (int i = 0; i < cpu_count() && !check; ++i) {
        const cpu_state &c = cpu_array()[i];
        check = c.itrace.length != 0 || c.bp_count || c.wp_count || c.other_stop_counts[0] ||
                c.other_stop_counts[1] || c.insn_hook ||
                (c.shared_check_flag && *c.shared_check_flag);
      }
      result = run_event_loop(break_on_trap, -1, trace_level, check ? 1 : 0);
    }
  }

  if (core_config().show_window) print_disassembly_window(current_cpu());
  // Removes the end event again when the run stopped before it fired.
  while (event_remove_id(EVENT_ID_RUN_END)) {
  }
  last_stop_reason() = result;
  last_stop_cpu() = stopping_cpu();

  if (interp) {
    std::string names;
    for (int i = 0; i < cpu_count(); ++i) {
      // Processors other than the one that stopped report 17; with no stopping processor all
      // report the same signal. With two processors and processor 1 stopped, the result is
      // "SIGSTOP" followed by processor 1's signal name.
      const int sig = (stopping_cpu() >= 0 && i != stopping_cpu()) ? 17 : stop_signal(result);
      if (i) names += ' ';
      names += signal_name(sig);
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(names.c_str(), static_cast<int>(names.size())));
  }

  if (!library_mode) print_stop_report(result, duration);
  return 0;
}

// Refuses inside a run, and returns 1 before touching any other state when the queue cannot
// restart.
int sim_restart() {
  if (refused_inside_run()) return 1;
  if (event_queue_restart() != 0) {
    sim_printf("Internal error 583fe11397fd1b9229ef0f359a78b49c\n");
    return 1;
  }
  // Instruction counts are zeroed before perf_counters_reset so that its instruction bases start
  // from zero.
  for (int i = 0; i < cpu_count(); ++i) cpu_array()[i].insn_count = 0;
  perf_counters_reset();
  if (profile_restart_hook) profile_restart_hook();
  if (the_system_ops().system_reset_processors) the_system_ops().system_reset_processors();
  if (the_system_ops().devices_pre_reset) the_system_ops().devices_pre_reset();
  last_stop_reason() = STOP_NONE;
  last_stop_cpu() = -1;
  // Clears each processor's watchpoint hit, stop kind and trace write position, so the next run
  // starts with an empty trace.
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state &c = cpu_array()[i];
    c.wp_hit = 0;
    c.stop_kind = 0;
    c.itrace.write_index = 0;
    c.itrace.wrapped = 0;
  }
  // Device resets come last, after the processors and the stop state are reset.
  reset_hooks();
  return 0;
}

int sim_restart_wrapper() { return sim_restart(); }
