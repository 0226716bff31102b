// Runs, stop reasons, the Tcl result and the stop reports.
#include <tcl.h>

#include <memory>

#include "core/machine.h"
#include "core/run_loop.h"
#include "core/signal_name.h"
#include "tests/core/core_test_util.h"

using namespace coretest;
using namespace sparc;

namespace {

struct interp_deleter {
  // Lets unique_ptr delete the interpreter with Tcl_DeleteInterp when run_tcl returns.
  void operator()(Tcl_Interp *i) const { Tcl_DeleteInterp(i); }
};
using interp_ptr = std::unique_ptr<Tcl_Interp, interp_deleter>;

// One run through run_and_report with an interpreter; returns the Tcl result.
std::string run_tcl(const run_duration &d, int break_on_trap = 0) {
  interp_ptr interp(Tcl_CreateInterp());
  // The console is cleared first so each test sees only this run's reports.
  flat::seen().console.clear();
  // The Tcl result set by this call is what the tests check; its return value is not used here.
  run_and_report(interp.get(), d, 0, break_on_trap);
  // The result is copied into a std::string before interp goes out of scope, since the string from
  // Tcl_GetStringResult is owned by the interpreter.
  return Tcl_GetStringResult(interp.get());
}

// Breakpoint storage, four entries per processor; it is static so the cpu_state pointers set below
// stay valid after set_breakpoint returns.
breakpoint_entry bp_table[MAX_NUM_CPUS][4];

void set_breakpoint(int cpu, uint32_t address, uint32_t id) {
  cpu_state &c = cpu_array()[cpu];
  c.breakpoints = bp_table[cpu];
  // Appends at bp_count and advances it; the id is the number the stop report prints, e.g. id 7
  // gives "breakpoint 7".
  c.breakpoints[c.bp_count++] = {address, id};
}

// Sets the shared break flag to 1, which the run loop reports as "Interrupt!" with SIGINT for each
// processor.
void interrupt_run(void *) { break_flag().store(1); }

}  // namespace

TEST(RunLoop, SignalNames) {
  flat::setup();
  EXPECT_STREQ(signal_name(5), "SIGTRAP");
  EXPECT_STREQ(signal_name(17), "SIGSTOP");
  EXPECT_STREQ(signal_name(10), "SIGBUS");
  EXPECT_STREQ(signal_name(3), "SIGUNKNOWN");
  EXPECT_EQ(stop_signal(STOP_NONE), 17);
  EXPECT_EQ(stop_signal(15), 15);
  EXPECT_EQ(stop_signal(6), 0);
}

TEST(RunLoop, SingleStepReportsNothing) {
  load({NOP, NOP});
  // {1, 0, 1} is the single-step form: it ends with SIGSTOP but prints no stop line and leaves no
  // stop reason.
  EXPECT_EQ(run_tcl({1, 0, 1}), "SIGSTOP");
  EXPECT_EQ(flat::seen().console, "");
  EXPECT_EQ(cpu0().stop_reason, STOP_NONE);
  EXPECT_EQ(cpu0().stop_time, 1u) << "stops at the completion of the instruction";
  EXPECT_EQ(cpu0().pc, CODE + 4);
}

TEST(RunLoop, ZeroLengthRunRunsNothing) {
  load({NOP});
  EXPECT_EQ(run_tcl({2, TU_C, 0}), "SIGSTOP");
  EXPECT_EQ(flat::seen().console, "\nStopped at time 0 (0.000000 s)\n");
  EXPECT_EQ(cpu0().insn_count, 0u);
}

TEST(RunLoop, TimedRunEndsAtItsTime) {
  // A branch-always to itself with a nop in its slot never ends, so only the time limit can stop
  // the run.
  load({bicc(CA, 0), NOP});
  EXPECT_EQ(run_tcl({2, TU_US, 2}), "SIGSTOP");  // 2 us at 50 MHz
  // 50 cycles per microsecond times 2 gives time 100, and 100 / 50e6 s prints as 0.000002 s.
  EXPECT_EQ(flat::seen().console, "\nStopped at time 100 (0.000002 s)\n");
  EXPECT_EQ(sim_now(), 100u);
}

TEST(RunLoop, UnknownTimeUnitRunsNothing) {
  load({NOP});
  // With a null interpreter the return value is the only result: 1 for the unknown unit 9, and
  // nothing runs.
  EXPECT_EQ(run_and_report(nullptr, {2, 9, 5}, 0, 0), 1);
  EXPECT_NE(flat::seen().console.find("Unknown time unit!\n"), std::string::npos);
}

TEST(RunLoop, TimeLineFormats) {
  flat::setup();
  struct row {
    double mhz;
    uint32_t now;
    const char *text;
  } rows[] = {
      {1.0, 90000000, "\nStopped at time 90000000 (00:01:30)\n"},
      {0.01, 900000000, "\nStopped at time 900000000 (1 days 01:00:00)\n"},
      {50.0, 25, "\nStopped at time 25 (0.000000 s)\n"},
  };
  for (const row &r : rows) {
    // At 1 MHz, 90000000 cycles are 90 s (00:01:30); at 0.01 MHz, 900000000 cycles are 90000 s,
    // one day plus 3600 s; at 50 MHz, 25 cycles are 0.0000005 s, which prints as 0.000000 s.
    sim_mhz_set(r.mhz);
    flat::seen().console.clear();
    print_stop_time(r.now);
    EXPECT_EQ(flat::seen().console, r.text);
  }
}

TEST(RunLoop, InterruptReportsTheTime) {
  flat::options o;
  o.cpus = 2;
  o.start_all = true;
  load({bicc(CA, 0), NOP}, false, o);
  event_schedule(interrupt_run, nullptr, 5);
  // The event fires at time 5; both processors report SIGINT, and last_stop_cpu is -1 because no
  // single processor made the stop.
  EXPECT_EQ(run_tcl({0, 0, 0}), "SIGINT SIGINT");
  EXPECT_EQ(flat::seen().console, "\nInterrupt!\nStopped at time 5 (0.000000 s)\n");
  EXPECT_EQ(last_stop_reason(), STOP_INTERRUPT);
  EXPECT_EQ(last_stop_cpu(), -1);
}

TEST(RunLoop, ProgramExitReport) {
  // Sets %g1 to 1, then ta 0; the run reports this as a normal exit on CPU 0.
  load({alui(op::OR, g1, g0, 1), ticc(CA, g0, 0)});
  EXPECT_EQ(run_tcl({0, 0, 0}), "SIGTERM");
  EXPECT_EQ(flat::seen().console, "\nProgram exited normally on CPU 0.\n");
  // Continuing repeats the exit at once.
  EXPECT_EQ(run_tcl({0, 0, 0}), "SIGTERM");
  // pc stays on the ta, which is why continuing repeats the exit at once.
  EXPECT_EQ(cpu0().pc, CODE + 4);
}

TEST(RunLoop, ErrorModeReport) {
  load({NOP, 0u});
  // A zero word is an illegal instruction, and taking it here ends in error mode; tbr already
  // holds tt 0x05 in bits 4 to 11, which the report shows as the trap before it.
  cpu0().tbr = 0x40000000 | (0x05 << 4);
  EXPECT_EQ(run_tcl({0, 0, 0}), "SIGSEGV");
  const std::string &out = flat::seen().console;
  const std::string head =
      "\nCPU 0 in error mode: tt=0x02, illegal instruction\n"
      "Before trap:         tt=0x05, window overflow\n"
      "        8  40000004  00000000   unimp";
  EXPECT_EQ(out.substr(0, head.size()), head) << out;
}

TEST(RunLoop, BreakpointAtTheStartingPcDoesNotStopThatRun) {
  load({NOP, bicc(CA, -1), NOP});
  // The path nop, ba -1, nop returns to CODE after three instructions, so the breakpoint stops the
  // run at time 3, though the run started on it.
  set_breakpoint(0, CODE, 7);
  EXPECT_EQ(run_tcl({0, 0, 0}), "SIGTRAP");
  EXPECT_EQ(flat::seen().console, "\nCPU 0 stopped at breakpoint 7: \n");
  EXPECT_EQ(cpu0().stop_time, 3u);
  EXPECT_EQ(cpu0().pc, CODE);
  // The next pass starts on the breakpoint and runs past it.
  EXPECT_EQ(run_tcl({0, 0, 0}), "SIGTRAP");
  EXPECT_EQ(cpu0().stop_time, 6u);
}

TEST(RunLoop, SecondProcessorStopsAtABreakpoint) {
  flat::options o;
  o.cpus = 2;
  o.start_all = true;
  load({NOP, NOP, NOP, bicc(CA, -3), NOP}, false, o);
  set_breakpoint(1, CODE + 8, 1);
  // The result lists one signal per processor in processor order: processor 0's SIGSTOP, then
  // processor 1's SIGTRAP.
  EXPECT_EQ(run_tcl({0, 0, 0}), "SIGSTOP SIGTRAP");
  EXPECT_EQ(flat::seen().console, "\nCPU 1 stopped at breakpoint 1: \n");
  EXPECT_EQ(last_stop_cpu(), 1);
  EXPECT_EQ(cpu_array()[1].pc, CODE + 8);
  EXPECT_EQ(cpu_array()[0].pc, CODE + 12) << "processor 0 caught up to the stop time";
}

TEST(RunLoop, ProcessorStoppingWhileOthersCatchUpEndsTheRun) {
  // Processor 1 stops in error mode with its completion 7 cycles ahead;
  // processor 0 hits a breakpoint while catching up. The run must end.
  flat::options o;
  o.cpus = 2;
  o.start_all = true;
  load({NOP, NOP, NOP, NOP, NOP, NOP, NOP, NOP}, false, o);
  cpu_array()[1].pc = CODE + 0x100;  // an illegal instruction, traps disabled
  cpu_array()[1].npc = CODE + 0x104;
  set_breakpoint(0, CODE + 8, 2);
  // Processor 0 hits its breakpoint at time 2 while catching up to processor 1's time 7, and the
  // run still ends, with processor 0 named as the stopping processor.
  EXPECT_EQ(run_tcl({0, 0, 0}), "SIGTRAP SIGSTOP");
  EXPECT_EQ(last_stop_cpu(), 0);
  EXPECT_EQ(cpu_array()[0].stop_time, 2u);
  EXPECT_EQ(cpu_array()[1].stop_time, 7u);
  EXPECT_TRUE(cpu_array()[1].stopped);
}

TEST(RunLoop, WatchpointStopsBeforeTheStoreOutsideTheDebugger) {
  load({NOP, memi(op::ST, o1, o0, 0), NOP, NOP});
  R(o0) = DATA;
  R(o1) = 0x55;
  // Static so the watchpoints pointer in cpu_state stays valid after the test body returns.
  static breakpoint_entry wps[1];
  wps[0] = {DATA, 3};
  cpu0().watchpoints = wps;
  cpu0().wp_count = 1;
  EXPECT_EQ(run_tcl({0, 0, 0}), "SIGTRAP");
  const std::string line = "\nCPU 0 hit watchpoint 3  , addr 0x40020000, new data 0x00000055\n";
  // Outside a debugger run the stop comes before the store: memory is unchanged, pc stays on the
  // store, no trap is taken, and the same report line is expected twice.
  EXPECT_EQ(flat::seen().console, line + line);
  EXPECT_EQ(flat::read_word(DATA), 0u);
  EXPECT_EQ(cpu0().pc, CODE + 4);
  EXPECT_EQ(cpu0().tbr, 0u) << "no trap entered";
  // The next run performs the store.
  run_tcl({1, 0, 1});
  EXPECT_EQ(flat::read_word(DATA), 0x55u);
}

TEST(RunLoop, WatchpointInADebuggerRunStopsAfterTheStore) {
  load({memi(op::ST, o1, o0, 0), NOP, NOP});
  R(o0) = DATA;
  R(o1) = 0x66;
  static breakpoint_entry wps[1];
  wps[0] = {DATA, 4};
  cpu0().watchpoints = wps;
  cpu0().wp_count = 1;
  // The debugger flag with break_on_trap 1 makes the store complete before the stop; it is cleared
  // right after so later tests run without it.
  debugger_run_active() = 1;
  EXPECT_EQ(run_tcl({0, 0, 0}, 1), "SIGTRAP");
  debugger_run_active() = 0;
  EXPECT_EQ(flat::read_word(DATA), 0x66u);
  EXPECT_EQ(cpu0().pc, CODE + 4);
}

TEST(RunLoop, TimeOverflowHaltsEveryRun) {
  load({bicc(CA, 0), NOP});
  // With the optimisation the idle branch lets time jump until it passes 2^32 cycles; at 50 MHz,
  // 4294967040 cycles are about 85.9 s, printed as 00:01:25.
  ba_optimisation() = 1;
  EXPECT_EQ(run_tcl({0, 0, 0}), "SIGSTOP");
  ba_optimisation() = 0;
  EXPECT_EQ(flat::seen().console,
            "Simulation time overflow (2^32) - halting\n"
            "\nStopped at time 4294967040 (00:01:25)\n");
  // Until a restart every run ends the same way at once.
  EXPECT_EQ(run_tcl({0, 0, 0}), "SIGSTOP");
  EXPECT_NE(flat::seen().console.find("Simulation time overflow"), std::string::npos);
  // sim_restart returns 0 and puts time at 0 and pc at CODE, which ends the overflow halt.
  EXPECT_EQ(sim_restart(), 0);
  EXPECT_EQ(sim_now(), 0u);
  EXPECT_EQ(cpu0().pc, CODE);
}

TEST(RunLoop, RestartClearsCountersAndRestartsProcessorZero) {
  load({NOP, NOP, NOP});
  flat::run_steps(2);
  EXPECT_EQ(cpu0().insn_count, 2u);
  EXPECT_EQ(sim_restart(), 0);
  EXPECT_EQ(cpu0().insn_count, 0u);
  EXPECT_EQ(last_stop_reason(), STOP_NONE);
  EXPECT_EQ(cpu0().pc, CODE);
  // After the restart, the first queued event is a processor step again.
  EXPECT_EQ(event_queue_first()->callback, cpu_step_event);
}

namespace {

// Ends the run through sim_stop; the test below expects this to leave last_stop_reason at
// STOP_NONE.
void request_stop_event(void *) { sim_stop(); }
// A break flag of 3 is not a value the run loop knows, unlike the 1 of interrupt_run.
void odd_break_event(void *) { break_flag().store(3); }

}  // namespace

TEST(RunLoop, StopRequestEndsTheRunWithoutAStopOfItsOwn) {
  load({bicc(CA, 0), NOP});
  event_schedule(request_stop_event, nullptr, 10);
  EXPECT_EQ(run_tcl({0, 0, 0}), "SIGSTOP");
  EXPECT_EQ(flat::seen().console, "\nStopped at time 10 (0.000000 s)\n");
  EXPECT_EQ(last_stop_reason(), STOP_NONE);
}

TEST(RunLoop, UnknownBreakValueIsAnInternalError) {
  load({bicc(CA, 0), NOP});
  event_schedule(odd_break_event, nullptr, 3);
  run_tcl({0, 0, 0});
  // rfind with position 0 can only match at the start, so this checks that the console text begins
  // with the error line.
  EXPECT_EQ(flat::seen().console.rfind("INTERNAL ERROR: Break on 3, 19\n", 0), 0u)
      << flat::seen().console;
}

TEST(RunLoop, WatchpointLineBySize) {
  flat::setup();
  cpu_state &c = cpu0();
  c.hit_id = 9;
  c.pc = CODE;
  c.watch_address = DATA;
  c.watch_data[0] = 0x12345678;
  c.watch_data[1] = 0x9abcdef0;
  struct row {
    uint32_t size;
    const char *tail;
  } rows[] = {{SIZE_BYTE, "0x78\n"},
              {SIZE_HALF, "0x5678\n"},
              {SIZE_WORD, "0x12345678\n"},
              {SIZE_DOUBLE, "0x12345678:0x9abcdef0 (double word write)\n"}};
  // The byte and half forms print the low 8 and 16 bits of watch_data[0], the word form all of it,
  // and the double form both words.
  for (const row &r : rows) {
    c.watch_size = r.size;
    flat::seen().console.clear();
    watchpoint_hit_print(&c);
    EXPECT_EQ(flat::seen().console,
              std::string("\nCPU 0 hit watchpoint 9  , addr 0x40020000, new data ") + r.tail);
  }
}

TEST(RunLoop, AlignmentStopOfADebuggerRunIsReportedAsUnknown) {
  // An ld from %g0 + 2 is misaligned; in a debugger run (break_on_trap 1) it stops as SIGBUS, but
  // the printed reason is unknown.
  load({memi(op::LD, o1, g0, 2)}, true);
  EXPECT_EQ(run_tcl({0, 0, 0}, 1), "SIGBUS");
  EXPECT_EQ(flat::seen().console, "\nStopped for unknown reason\n");
}

TEST(RunLoop, BreakOnTrapStopReportsTheStoppingTrap) {
  flat::options o;
  o.config.break_on_error = 1;
  // break_on_error makes the data access exception of an ld from address 0 stop the run, and the
  // report names that trap.
  load({memi(op::LD, o1, g0, 0)}, true, o);
  EXPECT_EQ(run_tcl({0, 0, 0}), "SIGSEGV");
  const std::string head = "\nCPU 0 stopped due to: tt=0x09, data access exception\n";
  EXPECT_EQ(flat::seen().console.substr(0, head.size()), head) << flat::seen().console;
}
