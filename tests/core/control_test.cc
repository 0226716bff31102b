// Branches, calls, jumps, trap instructions, SAVE/RESTORE, RETT and FLUSH.
#include <cstdio>
#include <string>

#include "tests/core/core_test_util.h"

using namespace coretest;
using namespace sparc;

namespace {

// Runs a branch followed by a delay slot that increments %o5 and a target
// that adds 16; reports which ran.
struct branch_outcome {
  // Set when bit 0 of %o5 shows the delay slot ran; target is set when bit 4 shows the branch
  // target ran.
  bool slot;
  bool target;
};
// The branch sits at CODE with a displacement of 4 words, so it targets CODE+16. Three steps cover
// the branch, its delay slot, and then either the target or the fall-through, which adds 4, a bit
// neither flag reads.
branch_outcome run_branch(uint32_t branch, uint32_t icc) {
  load({branch,                     // CODE+0
        alui(op::ADD, o5, o5, 1),   // +4 delay slot
        alui(op::ADD, o5, o5, 4),   // +8 fall through
        NOP,                        // +12
        alui(op::ADD, o5, o5, 16),  // +16 target
        NOP});
  // Only the icc field is replaced; an icc of 4 sets Z, which makes bne not taken.
  cpu0().psr = (cpu0().psr & ~PSR_ICC) | (icc << 20);
  flat::run_steps(3);
  const uint32_t v = R(o5);
  return {(v & 1) != 0, (v & 16) != 0};
}

}  // namespace

// An annulled conditional branch runs its slot only when taken; ba,a annuls its slot even though
// it is taken, and bn,a always annuls it.
TEST(Control, DelaySlotsAndAnnulling) {
  struct row {
    const char *name;
    uint32_t insn;
    uint32_t icc;
    bool slot, target;
  } rows[] = {
      {"bne taken", bicc(CNE, 4), 0, true, true},
      {"bne,a taken runs its slot", bicc(CNE, 4, true), 0, true, true},
      {"bne,a not taken skips its slot", bicc(CNE, 4, true), 4, false, false},
      {"bne not taken runs its slot", bicc(CNE, 4), 4, true, false},
      {"ba,a never runs its slot", bicc(CA, 4, true), 0, false, true},
      {"ba runs its slot", bicc(CA, 4), 0, true, true},
      {"bn,a skips its slot", bicc(CN, 4, true), 0, false, false},
      {"bn runs its slot", bicc(CN, 4), 0, true, false},
  };
  for (const row &r : rows) {
    const branch_outcome b = run_branch(r.insn, r.icc);
    EXPECT_EQ(b.slot, r.slot) << r.name;
    EXPECT_EQ(b.target, r.target) << r.name;
  }
}

TEST(Control, CallWritesO7AndJumpsAfterTheSlot) {
  // call(4) targets CODE+16 and writes its own address, CODE, into %o7; three steps run the call,
  // its slot and the target.
  load({call(4), NOP, NOP, NOP, alui(op::ADD, o0, g0, 7)});
  flat::run_steps(3);
  EXPECT_EQ(R(o7), CODE);
  EXPECT_EQ(R(o0), 7u);
}

TEST(Control, JmplToAMisalignedAddressTrapsAndKeepsRd) {
  // The target %o0 + 2 is not word aligned, so JMPL traps with tt 7 before writing %o3; the check
  // reads window 0's map because the trap changes the window.
  load({alui(op::JMPL, o3, o0, 2)}, true);
  R(o0) = CODE + 0x100;
  R(o3) = 0x55;
  flat::run_steps(1);
  EXPECT_EQ((cpu0().tbr >> 4) & 0xff, 7u);
  EXPECT_EQ(*cpu0().wmaps[0][o3], 0x55u);
}

TEST(Control, JmplLinksAndJumps) {
  // The target is (CODE+4) + 8 = CODE+12 and %o3 receives the JMPL's own address; after the JMPL
  // and its slot the pc is at the target.
  load({alui(op::JMPL, o3, o0, 8), NOP, NOP, NOP});
  R(o0) = CODE + 4;
  flat::run_steps(2);
  EXPECT_EQ(R(o3), CODE);
  EXPECT_EQ(cpu0().pc, CODE + 12);
}

TEST(Control, SaveIntoAnInvalidWindowTrapsWithoutChanges) {
  load({alui(op::SAVE, o1, o0, 5)}, true);
  // WIM bit 7 marks window 7 invalid; SAVE from window 0 would move to window 7, so it traps with
  // tt 5 and writes no destination.
  cpu_set_wim(&cpu0(), 1u << 7);
  R(o1) = 0x77;
  flat::run_steps(1);
  EXPECT_EQ((cpu0().tbr >> 4) & 0xff, 5u);
  EXPECT_EQ(*cpu0().wmaps[0][o1], 0x77u);
  EXPECT_EQ(*cpu0().wmaps[7][o1], 0u);
  // The trap itself enters window 7 without a WIM test.
  EXPECT_EQ(cpu0().psr & PSR_CWP, 7u);
  // The trap saves the pc of the SAVE in %l1 and its npc in %l2 of window 7.
  EXPECT_EQ(*cpu0().wmaps[7][l1], CODE);
  EXPECT_EQ(*cpu0().wmaps[7][l2], CODE + 4);
}

TEST(Control, RestoreIntoAnInvalidWindowTraps) {
  load({alu(op::RESTORE, 0, 0, 0)}, true);
  // RESTORE from window 0 moves to window 1, which WIM marks invalid, so it traps with tt 5's
  // counterpart, tt 6.
  cpu_set_wim(&cpu0(), 1u << 1);
  flat::run_steps(1);
  EXPECT_EQ((cpu0().tbr >> 4) & 0xff, 6u);
}

TEST(Control, RestoreWritesGlobalsDirectly) {
  // The sum %o0 + 1 = 42 is computed in window 0 and written after the move to window 1; globals
  // belong to no window, so %g3 receives it.
  load({alui(op::RESTORE, g3, o0, 1)});
  R(o0) = 41;
  flat::run_steps(1);
  EXPECT_EQ(cpu0().g[3], 42u);
  EXPECT_EQ(cpu0().psr & PSR_CWP, 1u);
}

TEST(Control, TrapInstructionsUseTheLowSevenBits) {
  // The trap type is 0x80 plus the low seven bits of the sum, here 0x81, so the vector is TRAPS +
  // 0x81 * 16 = TRAPS + 0x810.
  load({alui(0x3a, CA, g0, 0x81)}, true);  // ta 0x81 as a 13-bit immediate
  flat::run_steps(1);
  EXPECT_EQ((cpu0().tbr >> 4) & 0xff, 0x81u);
  EXPECT_EQ(cpu0().pc, TRAPS + 0x810);
}

TEST(Control, UntakenTrapInstructionFallsThrough) {
  // te is not taken because Z is clear, so execution goes on at the next word and TBR keeps no
  // trap type.
  load({ticc(CE, g0, 5), NOP}, true);
  flat::run_steps(1);
  EXPECT_EQ(cpu0().pc, CODE + 4);
  EXPECT_EQ(cpu0().tbr, TRAPS);
}

TEST(Control, RettReturnsToUserModeWithTrapsOn) {
  // The RETT runs in the JMPL's delay slot. It moves from window 7 to window 0, sets ET and
  // restores S from the cleared PS, so the data ASI becomes user data. The pc becomes the JMPL
  // target CODE+8 and the npc becomes the RETT target CODE+12.
  load({alui(op::JMPL, 0, l1, 0), alui(op::RETT, 0, l2, 0), NOP, NOP});
  cpu_state &c = cpu0();
  c.psr &= ~(PSR_PS | PSR_ET);  // in window 7, came from user mode
  set_cwp(&c, 7);
  R(l1) = CODE + 8;
  R(l2) = CODE + 12;
  flat::run_steps(2);
  EXPECT_EQ(c.psr & PSR_CWP, 0u);
  EXPECT_TRUE(c.psr & PSR_ET);
  EXPECT_FALSE(c.psr & PSR_S);
  EXPECT_EQ(c.data_asi, ASI_USER_DATA);
  EXPECT_EQ(c.pc, CODE + 8);
  EXPECT_EQ(c.npc, CODE + 12);
}

TEST(Control, RettWithTrapsEnabledIsIllegal) {
  // With ET set by load and S set, RETT is illegal and traps with tt 2.
  load({alui(op::RETT, 0, l2, 0)}, true);
  flat::run_steps(1);
  EXPECT_EQ((cpu0().tbr >> 4) & 0xff, 2u);
}

// With traps off a failing RETT cannot trap: the processor stops in error mode at the
// RETT, still in its window, with the trap type in TBR and in the stop report.
TEST(Control, RettWithTrapsOffStopsInErrorModeOrReturns) {
  // The last two rows fix the order of the checks: privilege comes before the window check, and
  // the window check comes before alignment.
  struct row {
    const char *name;
    bool user;
    uint32_t wim;     // RETT returns from window 7 to window 0
    uint32_t target;  // %l2
    uint32_t tt;      // 0: returns to the target
  } rows[] = {
      {"valid window returns", false, 0, CODE + 12, 0},
      {"only the window returned to counts", false, 0xfe, CODE + 12, 0},
      {"window marked invalid underflows", false, 1, CODE + 12, 6},
      {"misaligned target", false, 0, CODE + 14, 7},
      {"underflow before alignment", false, 1, CODE + 14, 6},
      {"user mode is privileged", true, 1, CODE + 14, 3},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    load({alui(op::JMPL, 0, l1, 0), alui(op::RETT, 0, l2, 0), NOP, NOP});
    cpu_state &c = cpu0();
    c.psr &= ~(PSR_PS | PSR_ET);
    if (r.user) c.psr &= ~PSR_S;
    set_cwp(&c, 7);
    cpu_set_wim(&c, r.wim);
    R(l1) = CODE + 8;
    R(l2) = r.target;
    flat::run_steps(2);
    if (r.tt == 0) {
      EXPECT_EQ(c.psr & PSR_CWP, 0u);
      EXPECT_TRUE(c.psr & PSR_ET);
      EXPECT_EQ(c.pc, CODE + 8);
      EXPECT_EQ(c.npc, r.target);
      EXPECT_FALSE(c.in_error_mode);
      continue;
    }
    EXPECT_TRUE(c.in_error_mode);
    EXPECT_EQ(last_stop_reason(), STOP_ERROR);
    EXPECT_EQ((c.tbr >> 4) & 0xff, r.tt);
    // The pc stays on the RETT at CODE+4, after the JMPL.
    EXPECT_EQ(c.pc, CODE + 4);
    EXPECT_EQ(c.psr & PSR_CWP, 7u);
    EXPECT_FALSE(c.psr & PSR_ET);
    // 40 bytes hold the message, whose type is printed as two hex digits.
    char report[40];
    std::snprintf(report, sizeof report, "CPU 0 in error mode: tt=0x%02x", r.tt);
    EXPECT_NE(flat::seen().console.find(report), std::string::npos) << flat::seen().console;
  }
}

TEST(Control, FlushInvalidatesTheCaches) {
  // FLUSH must reach the system's cache flush hook exactly once, which the test system counts.
  load({alui(op::FLUSH, 0, o0, 0)});
  flat::run_steps(1);
  EXPECT_EQ(flat::seen().flushes, 1);
}

TEST(Control, CoprocessorAndFpuWithoutUnits) {
  struct row {
    uint32_t insn;
    uint32_t tt;
  } rows[] = {
      {bicc(CA, 4) | (7u << 22), 0x24},  // CBccc
      {alu(0x36, o0, o1, o2), 0x24},     // CPop1
      {memi(op::LDC, 0, o0, 0), 0x24},   // LDC, also with EC set
      {memi(op::STC, 0, o0, 0), 0x24},
      {fbfcc(CA, 4), 4},  // FBfcc with EF clear
      {alu(op::FPOP1, 0, 0, 0), 4},
      {memi(op::LDF, 0, o0, 0), 4},
      {0x0u, 2},  // UNIMP
      {alu(0x09, 0, 0, 0), 2},
      {memi(0x08, 0, o0, 0), 2},
  };
  for (const row &r : rows) {
    load({r.insn}, true);
    // EC is set before every row, yet the coprocessor forms still trap with 0x24. EF stays clear,
    // so the FPU forms give 4, and the last three words are encodings that trap as illegal with 2.
    cpu0().psr |= PSR_EC;
    R(o0) = DATA;
    flat::run_steps(1);
    EXPECT_EQ((cpu0().tbr >> 4) & 0xff, r.tt) << std::hex << r.insn;
  }
}
