// The step event fills one trace entry per instruction: kinds and values.
#include "tests/core/core_test_util.h"

using namespace coretest;
using namespace sparc;

namespace {

// Runs one instruction with a ring of 4 entries and returns its entry.
inst_trace_entry traced(uint32_t insn, bool traps_on = false, const flat::options &o = {}) {
  // The NOP after the instruction gives the run a second word. The ring of four is set after
  // loading, so entry 0 belongs to the one instruction run below.
  load({insn, NOP}, traps_on, o);
  EXPECT_EQ(inst_trace_set_length(&cpu0(), 4), 0);
  // Memory rows address through o0, so ld and ldd see 0xa0a0a0a0 and 0xb0b0b0b0. ldstub at DATA +
  // 1 loads the byte 0xa0 and leaves 0xff as result2. o1 supplies the add, st and wr operand.
  R(o0) = DATA;
  R(o1) = 0x1234;
  flat::write_words(DATA, {0xa0a0a0a0, 0xb0b0b0b0});
  flat::run_steps(1);
  return cpu0().itrace.entries[0];
}

}  // namespace

TEST(Trace, EntryKindsAndValues) {
  struct row {
    const char *name;
    uint32_t insn;
    uint8_t kind;
    // Rows with no second value or no address expect zero in those fields.
    uint32_t result, result2, address;
    bool traps_on;
  } rows[] = {
      {"add", alui(op::ADD, o2, o1, 1), TRACE_KIND_RESULT, 0x1235, 0, 0, false},
      {"sethi", sethi(o2, 0x400), TRACE_KIND_RESULT, 0x400, 0, 0, false},
      {"call", call(4), TRACE_KIND_RESULT, CODE, 0, 0, false},
      {"ld", memi(op::LD, o2, o0, 0), TRACE_KIND_ADDR_RESULT, 0xa0a0a0a0, 0, DATA, false},
      {"ldd", memi(op::LDD, o2, o0, 0), TRACE_KIND_ADDR_RESULT2, 0xa0a0a0a0, 0xb0b0b0b0, DATA,
       false},
      {"st", memi(op::ST, o1, o0, 8), TRACE_KIND_ADDR_RESULT, 0x1234, 0, DATA + 8, false},
      {"ldstub", memi(op::LDSTUB, o2, o0, 1), TRACE_KIND_ADDR_RESULT2, 0xa0, 0xff, DATA + 1, false},
      {"bne,a untaken", bicc(CE, 4, true), TRACE_KIND_BRANCH, TRACE_BRANCH_ANNULLED, 0, 0, false},
      {"ba", bicc(CA, 4), TRACE_KIND_BRANCH, TRACE_BRANCH_TAKEN, 0, 0, false},
      {"untaken ticc", ticc(CE, g0, 3), TRACE_KIND_QUIET, 0, 0, 0, false},
      {"illegal", 0u, TRACE_KIND_TRAP, 0, 0, 0, true},
      {"misaligned load", memi(op::LD, o2, o0, 2), TRACE_KIND_ADDR_TRAP, 0, 0, DATA + 2, true},
      {"wr %y", alui(op::WRY, 0, o1, 0), TRACE_KIND_RESULT, 0x1234, 0, 0, false},
  };
  for (const row &r : rows) {
    // Each row reloads the machine, so nothing carries from one row to the next; SCOPED_TRACE
    // follows so a failure names its row.
    const inst_trace_entry e = traced(r.insn, r.traps_on);
    SCOPED_TRACE(r.name);
    EXPECT_EQ(e.kind, r.kind);
    EXPECT_EQ(e.result, r.result);
    EXPECT_EQ(e.result2, r.result2);
    EXPECT_EQ(e.address, r.address);
    // Every row's instruction sits at CODE, so pc is the same for all.
    EXPECT_EQ(e.pc, CODE);
    EXPECT_EQ(e.insn, r.insn);
  }
}

TEST(Trace, EntryTimeIsTheCompletionTime) {
  // The udiv is traced when it completes, so the time covers its extra cycles rather than its
  // issue cycle.
  const inst_trace_entry e = traced(alui(op::UDIV, o2, o1, 3));
  EXPECT_EQ(e.time, 35u);
}

TEST(Trace, FailedFetchIsKindTwelve) {
  load({}, true);
  ASSERT_EQ(inst_trace_set_length(&cpu0(), 4), 0);
  // With nothing loaded the PC points at 0x10, so the fetch fails and the entry carries no
  // instruction word.
  flat::set_pc(0, 0x10);
  flat::run_cycles(5);
  EXPECT_EQ(cpu0().itrace.entries[0].kind, TRACE_KIND_FETCH_FAILED);
  EXPECT_EQ(cpu0().itrace.entries[0].insn, 0u);
}

TEST(Trace, FloatingPointBranchFollowsFcc) {
  // fcc: 0 equal, 1 less, 2 greater, 3 unordered; bit fcc of each mask.
  const uint8_t masks[16] = {0x0, 0xe, 0x6, 0xa, 0x2, 0xc, 0x4, 0x8,
                             0xf, 0x1, 0x9, 0x5, 0xd, 0x3, 0xb, 0x7};
  for (uint32_t cond = 0; cond < 16; ++cond)
    for (uint32_t fcc = 0; fcc < 4; ++fcc) {
      // The displacement is four words, so a taken branch plus its delay slot leaves pc at CODE +
      // 16, and an untaken one leaves it at CODE + 8.
      load({fbfcc(cond, 4), NOP, NOP, NOP, NOP});
      // EF enables the floating-point unit so the fbfcc executes instead of trapping; fcc sits in
      // FSR bits 11:10.
      cpu0().psr |= PSR_EF;
      cpu0().fsr = fcc << 10;
      flat::run_steps(2);
      const bool taken = cpu0().pc == CODE + 16;
      // For example cond 1 has mask 0xe: fcc 0 (equal) is not taken, while fcc 1, 2 and 3 are
      // taken.
      EXPECT_EQ(taken, ((masks[cond] >> fcc) & 1) != 0) << cond << " " << fcc;
    }
}
