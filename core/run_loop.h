// Run control: the run loop, the break flag, stop reasons, stop reports and restart.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/event_queue.h"

struct cpu_state;
struct Tcl_Interp;

// The run state is the machine's (core/machine.h): break_flag() (0 running,
// 1 interrupted, 2 a processor stopped, a timed run ended or the time
// overflowed, 4 stop requested), sim_running(), last_stop_reason() (19 before
// any run), last_stop_cpu() and stopping_cpu() (-1 when no processor stopped)
// and host_seconds_used().

// Reported signal of a stop code (19 becomes 17; unknown codes 0).
int stop_signal(int reason);

int run_and_report(Tcl_Interp *interp, const run_duration &duration, int trace_level,
                   int break_on_trap);
int run_event_loop(int break_on_trap, int64_t steps, int trace_level, int check_breakpoints);
void run_end_event(void *arg);
void sim_stop();
// A processor stops the run: the break flag becomes 2 unless a reason is already set.
void request_stop();
int sim_restart();
int sim_restart_wrapper();
void run_begin_hook();
// Called at the start of every run once the system's own run-begin work is done and the
// run counts as running. The debugger link sets it while a monitor command runs, to watch
// its socket during the runs that command starts; the program command, to stop a run that
// a Ctrl-C came before. Returns the one it replaces.
using run_watch_fn = void (*)();
run_watch_fn run_watch_install(run_watch_fn fn);
void run_end_hook(double host_seconds);
void run_start_hooks();
void reset_hooks();

void watchpoint_hit_print(cpu_state *cpu);
// The time line of a stop report: "\nStopped at time %u (...)\n".
void print_stop_time(uint32_t now);

// Optional hooks of other parts (null when absent).
extern void (*profile_restart_hook)();  // the sampling profiler restarts
extern int library_terminals_attached;  // library mode attached the terminals itself
// The debugger link reports some stops to its client itself (its own
// breakpoints and watchpoints, the end of its single steps): a breakpoint or
// watchpoint stop for which this answers true gets no stop report. The arguments are the processor
// that stopped (-1 when none did: a step ended) and the id it hit.
extern bool (*stop_report_quiet)(int stopping_cpu, uint32_t hit_id);
// The attached terminals' endpoints, opened when a run starts and closed when it
// ends; the program's terminal set installs them.
extern void (*run_terminals_open)();
extern void (*run_terminals_close)();
// Library interface: trap check before a trap is entered, and the function
// for illegal instructions.
extern int (*lib_trap_check)(int cpu_index, int tt, int watchpoint_hit);
extern int (*lib_illegal_insn_hook)(void *user, int cpu_index, uint32_t insn, uint32_t **window,
                                    uint32_t *cycles);
extern void *lib_illegal_insn_user;
// Library interface: told of every RETT (new CWP, target, PSR before the change).
extern void (*lib_rett_notify)(int cpu_index, uint32_t cwp, uint32_t target, uint32_t psr);
