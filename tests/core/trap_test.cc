// Trap entry, error mode, break on trap, "-bz" and the pseudo-traps.
#include "core/machine.h"
#include "tests/core/core_test_util.h"

#include "core/run_loop.h"

using namespace coretest;
using namespace sparc;

namespace {

// TBR keeps the trap type in bits 11:4; for example TRAPS | (0x11 << 4) gives 0x11.
uint32_t tt_of(const cpu_state &c) { return (c.tbr >> 4) & 0xff; }

// Loads the words with traps on, runs once with the duration the tests treat as a single debugger
// step, and returns why the run stopped.
int run_debugger_step(const flat::options &o, std::initializer_list<uint32_t> words) {
  load(words, true, o);
  run_duration d{1, 0, 1};
  run_and_report(nullptr, d, 0, 1);
  return last_stop_reason();
}

}  // namespace

TEST(Traps, EntrySavesPcAndEntersTheNextWindowInSupervisorMode) {
  // Word 0 is illegal (tt 2), so after the NOP the trap enters at TRAPS + 2 * 16 = TRAPS + 0x20,
  // with l1 and l2 holding the trapping PC and nPC.
  load({NOP, 0u}, true);
  // Starting in user mode with PS set shows that PS takes the old S bit rather than keeping its
  // own value.
  cpu0().psr &= ~PSR_S;
  cpu0().psr |= PSR_PS;
  flat::run_steps(2);
  cpu_state &c = cpu0();
  EXPECT_EQ(tt_of(c), 2u);
  EXPECT_EQ(c.pc, TRAPS + 0x20);
  EXPECT_EQ(c.npc, TRAPS + 0x24);
  // CWP 0 goes down to the last of the eight windows.
  EXPECT_EQ(c.psr & PSR_CWP, 7u);
  EXPECT_TRUE(c.psr & PSR_S);
  EXPECT_FALSE(c.psr & PSR_PS);
  EXPECT_FALSE(c.psr & PSR_ET);
  EXPECT_EQ(R(l1), CODE + 4);
  EXPECT_EQ(R(l2), CODE + 8);
  EXPECT_EQ(c.insn_asi, ASI_SUPER_INSN);
  EXPECT_EQ(c.data_asi, ASI_SUPER_DATA);
}

TEST(Traps, EntryIgnoresWim) {
  load({0u}, true);
  // WIM marks window 7, the window the trap enters, yet no overflow trap is taken.
  cpu_set_wim(&cpu0(), 0x80);
  flat::run_steps(1);
  EXPECT_EQ(cpu0().psr & PSR_CWP, 7u);
}

TEST(Traps, SingleVectorTrappingEntersAtTheBase) {
  load({0u}, true);
  // With SVT every trap enters at the TBR base, while tt still records the trap type.
  cpu0().asr17 |= ASR17_SVT;
  flat::run_steps(1);
  EXPECT_EQ(tt_of(cpu0()), 2u);
  EXPECT_EQ(cpu0().pc, TRAPS);
}

TEST(Traps, ErrorModeStopsWithTheExitConventionOnG1) {
  for (uint32_t g1 : {1u, 2u}) {
    // The ticc traps while traps are off, which puts the CPU in error mode: the earlier tt 0x11 is
    // kept in error_tt_before and TBR then shows the software trap's 0x80.
    load({ticc(CA, g0, 0)});
    cpu0().g[1] = g1;
    cpu0().tbr = TRAPS | (0x11 << 4);
    flat::run_unbounded();
    // g1 = 1 reports an exit and any other value an error.
    EXPECT_EQ(last_stop_reason(), g1 == 1 ? STOP_EXIT : STOP_ERROR);
    EXPECT_EQ(cpu0().error_tt_before, 0x11u);
    EXPECT_EQ(tt_of(cpu0()), 0x80u);
    EXPECT_EQ(cpu0().pc, CODE) << "error mode leaves PC at the trapping instruction";
  }
}

TEST(Traps, BreakOnTrapStopsTheDebuggerRun) {
  struct row {
    const char *name;
    uint32_t insn;
    int reason;
  } rows[] = {
      {"illegal", 0u, STOP_BREAKPOINT},  // a single debugger step reports a trap signal
      {"ta 1", 0x91d02001u, STOP_BREAKPOINT},
  };
  for (const row &r : rows) {
    // A trap in a single step stops before entry: TBR keeps its base with tt 0 and PC stays at the
    // instruction.
    EXPECT_EQ(run_debugger_step({}, {r.insn}), r.reason) << r.name;
    EXPECT_EQ(cpu0().pc, CODE) << r.name;
    EXPECT_EQ(cpu0().tbr, TRAPS) << r.name << ": no trap entered";
  }
}

TEST(Traps, BreakOnTrapReasonsOfAContinue) {
  struct row {
    const char *name;
    uint32_t insn;
    int reason;
  } rows[] = {
      {"illegal instruction", 0u, STOP_ILLEGAL},
      {"privileged", alu(op::RDPSR, o1, 0, 0), STOP_ILLEGAL},
      {"alignment", memi(op::LD, o1, g0, 2), STOP_ALIGNMENT},
      {"data access", memi(op::LD, o1, g0, 0), STOP_ERROR},
      {"ta 1", 0x91d02001u, STOP_BREAKPOINT},
  };
  for (const row &r : rows) {
    load({r.insn}, true);
    // Only the rdpsr row clears S, which makes its instruction privileged; ANDing with ~0u leaves
    // the other rows' PSR alone.
    cpu0().psr &= r.insn == alu(op::RDPSR, o1, 0, 0) ? ~PSR_S : ~0u;
    // Unlike the single step, this duration lets the run continue, and the stop reason names the
    // kind of trap.
    run_duration d{0, 0, 0};
    run_and_report(nullptr, d, 0, 1);
    EXPECT_EQ(last_stop_reason(), r.reason) << r.name;
    EXPECT_EQ(cpu0().pc, CODE) << r.name;
  }
}

TEST(Traps, TaOneThroughARegisterIsEntered) {
  load({ticc_r(CA, g0, o0)}, true);
  // Through a register, ta 1 has tt 0x81 and is entered rather than stopping the run.
  R(o0) = 1;
  run_duration d{0, 0, 0};
  // The handler at TRAPS + 0x81 * 16 = TRAPS + 0x810 traps again with ET off. Error mode therefore
  // records tt 0x80 + 0x7f = 0xff and keeps 0x81 as the trap before.
  flat::write_word(TRAPS + 0x810, ticc(CA, g0, 0x7f));  // traps are off in the handler
  run_and_report(nullptr, d, 0, 1);
  EXPECT_EQ(tt_of(cpu0()), 0xffu);  // the handler's trap went to error mode
  EXPECT_EQ(cpu0().error_tt_before, 0x81u);
}

TEST(Traps, NoBreakOnTrapOptionEntersTheTrap) {
  flat::options o;
  // With the option set, the illegal instruction is entered at TRAPS + 0x20 instead of stopping
  // the run.
  o.config.no_break_on_trap = 1;
  load({0u, NOP}, true, o);
  run_duration d{1, 0, 1};
  run_and_report(nullptr, d, 0, 1);
  EXPECT_EQ(cpu0().pc, TRAPS + 0x20);
}

TEST(Traps, StopOnErrorTrapsWithBz) {
  flat::options o;
  o.config.break_on_error = 1;
  // A window overflow is entered as usual.
  load({alu(op::SAVE, 0, 0, 0)}, true, o);
  // WIM marks window 7, so a SAVE from window 0 overflows (tt 5) and is entered at TRAPS + 0x50
  // even with -bz.
  cpu_set_wim(&cpu0(), 0x80);
  flat::run_steps(1);
  EXPECT_EQ(cpu0().pc, TRAPS + 0x50);
  // A data access exception stops before entry with TBR.tt = 9.
  load({memi(op::LD, o1, g0, 0)}, true, o);
  flat::run_unbounded();
  EXPECT_EQ(last_stop_reason(), STOP_ERROR);
  EXPECT_EQ(tt_of(cpu0()), 9u);
  EXPECT_EQ(cpu0().pc, CODE);
  EXPECT_TRUE(cpu0().psr & PSR_ET);
}

TEST(Traps, BzEntersPrivilegeWindowInterruptAndSoftwareTrapsButStopsOnIllegal) {
  struct row {
    const char *name;
    uint32_t insn;
    bool user;
    uint32_t wim;
    uint32_t irl;
    uint32_t tt;
    bool entered;
    uint32_t handler_offset;  // where the handler is after the step
  } rows[] = {
      {"privileged instruction", alu(op::RDPSR, o1, 0, 0), true, 0, 0, 3, true, 0},
      {"window underflow", alu(op::RESTORE, 0, 0, 0), false, 1u << 1, 0, 6, true, 0},
      // The entry and the handler's first instruction make up the step.
      {"interrupt", NOP, false, 0, 5, 0x15, true, 4},
      {"software trap", ticc(CA, g0, 5), false, 0, 0, 0x85, true, 0},
      {"illegal instruction", 0u, false, 0, 0, 2, false, 0},
  };
  for (const row &r : rows) {
    flat::options o;
    o.config.break_on_error = 1;
    load({r.insn, NOP}, true, o);
    if (r.user) cpu0().psr &= ~PSR_S;
    // A RESTORE from window 0 goes to window 1, which WIM bit 1 marks, giving underflow tt 6.
    // Interrupt level 5 gives tt 0x15, and ta 5 gives 0x85.
    if (r.wim) cpu_set_wim(&cpu0(), r.wim);
    if (r.irl) cpu_set_irl(&cpu0(), r.irl);
    // A NOP at each handler's vector lets the interrupt row run the handler's first instruction
    // inside the step, ending at offset 4.
    flat::write_word(TRAPS + r.tt * 16, NOP);
    flat::run_steps(1);
    EXPECT_EQ(tt_of(cpu0()), r.tt) << r.name;
    if (r.entered) {
      EXPECT_EQ(cpu0().pc, TRAPS + r.tt * 16 + r.handler_offset) << r.name;
      EXPECT_NE(last_stop_reason(), STOP_ERROR) << r.name;
    } else {
      // The illegal row stops before entry, leaving PC and ET as they were at the instruction.
      EXPECT_EQ(cpu0().pc, CODE) << r.name;
      EXPECT_EQ(last_stop_reason(), STOP_ERROR) << r.name;
      EXPECT_TRUE(cpu0().psr & PSR_ET) << r.name;
    }
  }
}

namespace {

// Called by the event queue with the CPU as its argument; the pseudo-trap is picked up by the run
// loop.
void quiet_stop(void *cpu) { static_cast<cpu_state *>(cpu)->pending_trap = PSEUDO_TRAP_QUIET_STOP; }

}  // namespace

TEST(Traps, QuietStopEndsTheRunAsAnInterrupt) {
  load({NOP, NOP, NOP, NOP}, true);
  event_schedule(quiet_stop, &cpu0(), 2);
  flat::run_unbounded();
  // The quiet stop shows as an interrupt that names no CPU and sets no error-mode code.
  EXPECT_EQ(last_stop_reason(), STOP_INTERRUPT);
  EXPECT_EQ(last_stop_cpu(), -1);
  EXPECT_EQ(cpu0().error_mode_code, 0);
}

namespace {

void halt_and_jump_away(void *cpu) {
  auto *c = static_cast<cpu_state *>(cpu);
  c->pending_trap = PSEUDO_TRAP_HALT;
  // Setting the halt and moving PC outside RAM makes the next fetch fail while the halt is still
  // pending.
  c->pc = 0x10;  // outside RAM
  c->npc = 0x14;
}

}  // namespace

TEST(Traps, FailedFetchKeepsAPendingHalt) {
  load({NOP, NOP}, true);
  event_schedule(halt_and_jump_away, &cpu0(), 0);  // after the first instruction
  // g1 = 1 makes the halt stop as an exit, following the convention tested above.
  cpu0().g[1] = 1;
  flat::run_unbounded();
  EXPECT_EQ(last_stop_reason(), STOP_EXIT);
  // The failed fetch leaves the pending halt in place rather than replacing it.
  EXPECT_EQ(cpu0().pending_trap, PSEUDO_TRAP_HALT);
}
