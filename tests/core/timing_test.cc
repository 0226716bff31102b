// Cycle counts: base cycles, interlocks, branch waits, traps, power-down and interrupts.
#include "core/machine.h"
#include "core/perf.h"
#include "tests/core/core_test_util.h"

using namespace coretest;
using namespace sparc;

namespace {

// Cycles taken by the first `steps` instructions of a program.
uint32_t cycles_of(std::initializer_list<uint32_t> words, uint64_t steps,
                   const flat::options &o = flat::options(), bool traps_on = false) {
  load(words, traps_on, o);
  R(o0) = DATA;
  flat::write_word(DATA, DATA);
  flat::run_steps(steps);
  EXPECT_EQ(cpu0().insn_count, steps);
  return stop_time();
}

}  // namespace

TEST(Timing, BaseCyclesPerInstruction) {
  flat::options mul6;
  mul6.config.mul_cycles = 6;
  struct row {
    const char *name;
    uint32_t insn;
    uint32_t cycles;
    flat::options o;
  } rows[] = {
      {"nop", NOP, 1, {}},
      {"add", alu(op::ADD, o1, o2, o3), 1, {}},
      {"ld", memi(op::LD, o1, o0, 0), 1, {}},
      {"ldd", memi(op::LDD, o2, o0, 0), 2, {}},
      {"st", memi(op::ST, o1, o0, 0), 2, {}},
      {"stb", memi(op::STB, o1, o0, 0), 2, {}},
      {"std", memi(op::STD, o2, o0, 0), 3, {}},
      {"ldstub", memi(op::LDSTUB, o1, o0, 0), 3, {}},
      {"swap", memi(op::SWAP, o1, o0, 0), 3, {}},
      {"jmpl", alui(op::JMPL, g0, o0, 0), 3, {}},
      {"umul", alu(op::UMUL, o1, o2, o3), 4, {}},
      {"smulcc with -mul 6", alu(op::SMULCC, o1, o2, o3), 6, mul6},
      {"udiv", alui(op::UDIV, o1, o2, 3), 35, {}},
      {"sdivcc", alui(op::SDIVCC, o1, o2, 3), 35, {}},
      {"save", alu(op::SAVE, 0, 0, 0), 1, {}},
      {"call", call(2), 1, {}},
      {"sethi", sethi(o1, 0x1000), 1, {}},
      {"casa that stores", mema(op::CASA, o1, o0, o0, ASI_SUPER_DATA), 3, {}},
      {"casa that does not store", mema(op::CASA, o1, o0, g0, ASI_SUPER_DATA), 2, {}},
  };
  for (const row &r : rows) EXPECT_EQ(cycles_of({r.insn}, 1, r.o), r.cycles) << r.name;
}

TEST(Timing, LoadUseInterlockCostsOneCycle) {
  EXPECT_EQ(cycles_of({memi(op::LD, o1, o0, 0), alui(op::ADD, o2, o1, 1)}, 2), 3u);
  EXPECT_EQ(cycles_of({memi(op::LD, o1, o0, 0), alu(op::ADD, o2, o3, o1)}, 2), 3u);
  EXPECT_EQ(cycles_of({memi(op::LD, o1, o0, 0), NOP, alui(op::ADD, o2, o1, 1)}, 3), 3u);
  // Store data and rd of arithmetic take no part.
  EXPECT_EQ(cycles_of({memi(op::LD, o1, o0, 0), memi(op::ST, o1, o0, 8)}, 2), 3u);
  EXPECT_EQ(cycles_of({memi(op::LD, o1, o0, 0), alui(op::ADD, o1, o2, 1)}, 2), 2u);
  // LDD marks the odd register of the pair; a load into %g0 marks nothing.
  EXPECT_EQ(cycles_of({memi(op::LDD, o2, o0, 0), alui(op::ADD, o4, o3, 1)}, 2), 4u);
  EXPECT_EQ(cycles_of({memi(op::LD, g0, o0, 0), alui(op::ADD, o4, g0, 1)}, 2), 2u);
  // The address register of a load counts too.
  EXPECT_EQ(cycles_of({memi(op::LD, o0, o0, 0), memi(op::LD, o1, o0, 0)}, 2), 3u);
}

TEST(Timing, ConditionalBranchWaitsForTheConditionCodes) {
  flat::options bp;
  bp.config.branch_predict = 1;
  const uint32_t subcc = alu(op::SUBCC, g0, o1, o2);
  // R(o1) = R(o2) = 0: Z set, BNE not taken, BE taken.
  EXPECT_EQ(cycles_of({subcc, bicc(CNE, 4), NOP}, 2), 4u);
  EXPECT_EQ(cycles_of({subcc, NOP, bicc(CNE, 4), NOP}, 3), 4u);
  EXPECT_EQ(cycles_of({subcc, NOP, NOP, bicc(CNE, 4), NOP}, 4), 4u);
  EXPECT_EQ(cycles_of({subcc, bicc(CE, 4), NOP}, 2, bp), 2u) << "-bp: taken costs 1";
  EXPECT_EQ(cycles_of({subcc, bicc(CNE, 4), NOP}, 2, bp), 4u) << "-bp: untaken waits";
  EXPECT_EQ(cycles_of({subcc, bicc(CA, 4), NOP}, 2), 2u) << "ba never waits";
  EXPECT_EQ(cycles_of({subcc, bicc(CN, 4), NOP}, 2), 2u) << "bn never waits";
  EXPECT_EQ(cycles_of({alu(op::SUB, g0, o1, o2), bicc(CNE, 4), NOP}, 2), 2u);
}

TEST(Timing, AnnulledDelaySlotCostsOneCycle) {
  // icc is clear after reset: be,a is not taken and skips its slot.
  EXPECT_EQ(cycles_of({bicc(CE, 4, true), NOP, NOP}, 1), 2u);
  EXPECT_EQ(cpu0().pc, CODE + 8);
  EXPECT_EQ(cycles_of({bicc(CA, 4, true), NOP, NOP, NOP, NOP}, 1), 2u);
  EXPECT_EQ(cpu0().pc, CODE + 16);
  EXPECT_EQ(cycles_of({bicc(CNE, 4, true), NOP}, 1), 1u);
}

TEST(Timing, TrapEntryCostsFiveAndATrappingInstructionSixMore) {
  // An illegal instruction: 5 for the entry + 6 stall.
  EXPECT_EQ(cycles_of({0u}, 1, {}, true), 11u);
  EXPECT_EQ(cpu0().pc, TRAPS + 0x20);
  // A trap instruction is no different.
  EXPECT_EQ(cycles_of({ticc(CA, g0, 5)}, 1, {}, true), 11u);
  // A failed fetch: the entry only.
  load({}, true);
  flat::set_pc(0, 0x10);  // outside RAM
  flat::run_cycles(5);
  EXPECT_EQ((cpu0().tbr >> 4) & 0xff, 1u);
  EXPECT_EQ(cpu0().pc, TRAPS + 0x10);
  EXPECT_EQ(cpu0().step_node->time, 5u);
}

namespace {

uint32_t irq_level;
void raise_irq(void *cpu) { cpu_set_irl(static_cast<cpu_state *>(cpu), irq_level); }

}  // namespace

TEST(Timing, InterruptIsTakenBeforeTheNextInstruction) {
  load({NOP, NOP, NOP, NOP, NOP, NOP}, true);
  irq_level = 5;
  event_schedule(raise_irq, &cpu0(), 3);
  flat::run_cycles(8);  // three nops, then the interrupt's trap entry
  EXPECT_EQ(cpu0().insn_count, 3u);
  EXPECT_EQ(cpu0().pc, TRAPS + 0x150);
  EXPECT_EQ(*cpu0().cur[l1], CODE + 12);
  EXPECT_EQ(cpu0().step_node->time, 8u);
  EXPECT_EQ(flat::seen().irq_acks, 1);
  EXPECT_EQ(flat::seen().last_ack_level, 5);
  EXPECT_EQ(cpu0().pending_irl, 0u);
}

TEST(Timing, InterruptLevelsAndMasking) {
  struct row {
    const char *name;
    uint32_t level, pil;
    bool et;
    bool taken;
  } rows[] = {
      {"above PIL", 5, 4, true, true},
      {"at PIL", 4, 4, true, false},
      {"15 is never masked", 15, 15, true, true},
      {"traps disabled, even 15", 15, 0, false, false},
  };
  for (const row &r : rows) {
    load({NOP, NOP, NOP}, r.et);
    cpu0().psr = (cpu0().psr & ~PSR_PIL) | (r.pil << PSR_PIL_SHIFT);
    cpu_set_irl(&cpu0(), r.level);
    flat::run_steps(1);
    EXPECT_EQ(flat::seen().irq_acks, r.taken ? 1 : 0) << r.name;
  }
}

namespace {

void halt_and_irq(void *cpu) {
  auto *c = static_cast<cpu_state *>(cpu);
  c->pending_trap = PSEUDO_TRAP_HALT;
  cpu_set_irl(c, 3);
}

}  // namespace

TEST(Timing, InterruptWaitsWhileATrapIsPending) {
  load({NOP, NOP, NOP}, true);
  event_schedule(halt_and_irq, &cpu0(), 1);
  flat::run_cycles(100);
  EXPECT_EQ(flat::seen().irq_acks, 0);
  EXPECT_EQ(cpu0().stop_reason, STOP_ERROR);
}

// A processor still powered down when a run ends has been idle up to the end
// of that run; its wake-up later counts only the time after it.
TEST(Timing, PowerDownIsIdleUpToTheEndOfEveryRun) {
  load({NOP, alu(op::WRY, 19, g0, g0), NOP}, true);
  flat::run_cycles(1000);  // the nop, then the power-down write at time 1
  ASSERT_NE(cpu0().powerdown, 0u);
  EXPECT_EQ(cpu0().idle_cycles, 999u);
  flat::seen().console.clear();
  perf_print(1);
  const std::string &report = flat::seen().console;
  EXPECT_NE(report.find(" Overall CPI  :      1.00\n"), std::string::npos) << report;
  EXPECT_NE(report.find(" Processor utilisation       :   0.10 %\n"), std::string::npos) << report;
  flat::run_cycles(500);
  EXPECT_EQ(cpu0().idle_cycles, 1499u);
  irq_level = 2;
  event_schedule(raise_irq, &cpu0(), 100);
  flat::run_cycles(200);
  EXPECT_EQ(cpu0().powerdown, 0u);
  EXPECT_EQ(cpu0().idle_cycles, 1599u) << "the wake-up adds the 100 cycles since the last run";
}

TEST(Timing, PowerDownUntilAnInterruptWakesTheProcessor) {
  load({alu(op::WRY, 19, g0, g0), NOP, NOP}, true);
  irq_level = 2;
  event_schedule(raise_irq, &cpu0(), 100);
  flat::run_cycles(105);  // the power-down write, then the interrupt's trap entry
  EXPECT_EQ(cpu0().idle_cycles, 100u);
  EXPECT_EQ(cpu0().insn_count, 1u);
  EXPECT_EQ(cpu0().pc, TRAPS + 0x120);
  EXPECT_EQ(cpu0().step_node->time, 105u);
  // The interrupted instruction is the one after the power-down write.
  EXPECT_EQ(*cpu0().cur[l1], CODE + 4);
}

TEST(Timing, MaskedInterruptDoesNotWakeAPoweredDownProcessor) {
  load({alu(op::WRY, 19, g0, g0), NOP}, true);
  cpu0().psr |= 7u << PSR_PIL_SHIFT;
  irq_level = 3;
  event_schedule(raise_irq, &cpu0(), 10);
  flat::run_cycles(1000);
  EXPECT_EQ(cpu0().powerdown, static_cast<uint32_t>(POWERDOWN_ASR19));
  EXPECT_EQ(flat::seen().irq_acks, 0);
}

TEST(Timing, IdleLoopBranchSleepsOnlyWithTheOptimisation) {
  for (int bopt : {0, 1}) {
    load({bicc(CA, 0), NOP}, true);
    ba_optimisation() = bopt;
    flat::run_cycles(1000);
    if (bopt) {
      EXPECT_EQ(cpu0().powerdown, static_cast<uint32_t>(POWERDOWN_IDLE_LOOP));
      EXPECT_EQ(cpu0().insn_count, 0u);
    } else {
      EXPECT_EQ(cpu0().powerdown, 0u);
      EXPECT_GE(cpu0().insn_count, 999u);
    }
  }
  // A wake-up continues with the delay slot, then the branch.
  load({bicc(CA, 0), NOP}, true);
  ba_optimisation() = 1;
  flat::run_cycles(10);
  cpu_set_irl(&cpu0(), 15);
  EXPECT_EQ(cpu0().powerdown, 0u);
  EXPECT_EQ(cpu0().pc, CODE + 4);
  EXPECT_EQ(cpu0().npc, CODE);
}
