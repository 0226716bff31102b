// Integer arithmetic, multiply/divide, MAC and state registers, one instruction at a time
// (and the multiply-step routine against SMUL).
#include <iterator>
#include <vector>

#include "core/machine.h"
#include "tests/core/core_test_util.h"

using namespace coretest;
using namespace sparc;

namespace {

// The four flags as they sit in the value icc_of returns, so N | C = 9 means negative and carry
// set with Z and V clear; run_case shifts such a value by 20 to place it in the PSR.
constexpr uint32_t N = 8, Z = 4, V = 2, C = 1;  // icc nibble
// A row's trap field of 0 means the instruction must complete; any other value is the trap type it
// must raise.
constexpr int32_t NO_TRAP = 0;
constexpr uint32_t KEEP = 0xdeadbeefu;  // rd untouched

// One table row: a and b are loaded into %o0 and %o1, y and icc_in preset Y and the condition
// codes, and rd, icc and y_out are the expected results; trap is the expected trap type and config
// selects core options bit by bit.
struct alu_case {
  const char *name;
  uint32_t op3;
  uint32_t a, b, y, icc_in;
  uint32_t rd, icc, y_out;
  int32_t trap;
  uint32_t config = 0;  // 1 = "-mac", 2 = "-sparclite", 4 = "-nov8"
};

// Takes PSR bits 23..20, the integer condition codes, as a value that can be compared with
// combinations of N, Z, V and C.
uint32_t icc_of(const cpu_state &c) { return (c.psr >> 20) & 0xf; }

// Builds a fresh one-instruction system with the row's options, seeds registers, Y and icc,
// executes exactly one step, then checks either the trap path or the normal result. Every row gets
// its own setup, so no row depends on an earlier one.
void run_case(const alu_case &t) {
  flat::options o;
  o.config.mac = (t.config & 1) != 0;
  o.config.sparclite = (t.config & 2) != 0;
  o.config.nov8 = (t.config & 4) != 0;
  // The instruction computes %o2 = %o0 op %o1; traps are enabled so that a trapping row vectors
  // into the trap table instead of stopping the processor.
  load({alu(t.op3, o2, o0, o1)}, true, o);
  cpu_state &c = cpu0();
  R(o0) = t.a;
  R(o1) = t.b;
  R(o2) = KEEP;
  c.y = t.y;
  // Only the icc field is replaced; the other PSR bits, including ET set by load, are kept.
  c.psr = (c.psr & ~PSR_ICC) | (t.icc_in << 20);
  flat::run_steps(1);
  SCOPED_TRACE(t.name);
  // On a trap, TBR's tt field must hold the type and the pc must sit at that type's 16-byte
  // vector, e.g. type 0x2a leads to TRAPS + 0x2a0; the destination and icc must be left as they
  // were.
  if (t.trap) {
    EXPECT_EQ((c.tbr >> 4) & 0xff, static_cast<uint32_t>(t.trap));
    EXPECT_EQ(c.pc, TRAPS + static_cast<uint32_t>(t.trap) * 16);
    // The destination is read through window 0's map rather than R(), because entering the trap
    // moves the current window away from the one the instruction used.
    EXPECT_EQ(*c.wmaps[0][o2], KEEP);
    EXPECT_EQ((c.psr >> 20) & 0xf, t.icc_in);
    return;
  }
  // Without a trap, exactly one instruction has completed, so the pc is one word past CODE.
  EXPECT_EQ(c.pc, CODE + 4);
  EXPECT_EQ(R(o2), t.rd);
  EXPECT_EQ(icc_of(c), t.icc);
  EXPECT_EQ(c.y, t.y_out);
}

// Rows list name, op3, a, b, y, icc_in, rd, icc, y_out, trap and an optional config. Worked
// examples: "udiv uses Y" divides Y:a = 0x1_00000000 by 2, giving 0x80000000; "sdiv" divides
// 0xffffffff_ffffff9c (-100) by 7, truncating to -14 = 0xfffffff2; "umul" squares 0xffffffff to
// 0xfffffffe_00000001, split into Y and rd; "sll" by 33 shifts by 33 mod 32 = 1, so 1 becomes 2.
const alu_case alu_cases[] = {
    {"add", op::ADD, 5, 7, 0, 0, 12, 0, 0, NO_TRAP},
    {"add keeps icc", op::ADD, 0xffffffff, 1, 0, N | C, 0, N | C, 0, NO_TRAP},
    {"and", op::AND, 0xf0f0, 0xff00, 0, 0, 0xf000, 0, 0, NO_TRAP},
    {"or", op::OR, 0xf0f0, 0x0f0f, 0, 0, 0xffff, 0, 0, NO_TRAP},
    {"xor", op::XOR, 0xff, 0x0f, 0, 0, 0xf0, 0, 0, NO_TRAP},
    {"sub", op::SUB, 5, 7, 0, 0, 0xfffffffe, 0, 0, NO_TRAP},
    {"andn", op::ANDN, 0xff, 0x0f, 0, 0, 0xf0, 0, 0, NO_TRAP},
    {"orn", op::ORN, 0, 0xfffffff0, 0, 0, 0xf, 0, 0, NO_TRAP},
    {"xnor", op::XNOR, 0xff, 0x0f, 0, 0, 0xffffff0f, 0, 0, NO_TRAP},
    {"addx with carry", op::ADDX, 1, 2, 0, C, 4, C, 0, NO_TRAP},
    {"subx with carry", op::SUBX, 5, 2, 0, C, 2, C, 0, NO_TRAP},
    {"addcc carry and zero", op::ADDCC, 0xffffffff, 1, 0, 0, 0, Z | C, 0, NO_TRAP},
    {"addcc signed overflow", op::ADDCC, 0x7fffffff, 1, 0, 0, 0x80000000, N | V, 0, NO_TRAP},
    {"addxcc carry in", op::ADDXCC, 0xffffffff, 0, 0, C, 0, Z | C, 0, NO_TRAP},
    {"subcc equal", op::SUBCC, 9, 9, 0, N | V | C, 0, Z, 0, NO_TRAP},
    {"subcc borrow", op::SUBCC, 1, 2, 0, 0, 0xffffffff, N | C, 0, NO_TRAP},
    {"subcc overflow", op::SUBCC, 0x80000000, 1, 0, 0, 0x7fffffff, V, 0, NO_TRAP},
    {"subxcc borrow in", op::SUBXCC, 0, 0, 0, C, 0xffffffff, N | C, 0, NO_TRAP},
    {"andcc", op::ANDCC, 0x80000000, 0x80000001, 0, V | C, 0x80000000, N, 0, NO_TRAP},
    {"orcc zero", op::ORCC, 0, 0, 0, N, 0, Z, 0, NO_TRAP},
    {"sll", op::SLL, 1, 33, 0, 0, 2, 0, 0, NO_TRAP},
    {"srl", op::SRL, 0x80000000, 31, 0, 0, 1, 0, 0, NO_TRAP},
    {"sra", op::SRA, 0x80000000, 4, 0, 0, 0xf8000000, 0, 0, NO_TRAP},
    {"taddcc tag sets V", op::TADDCC, 1, 4, 0, 0, 5, V, 0, NO_TRAP},
    {"taddcc no tag", op::TADDCC, 4, 8, 0, 0, 12, 0, 0, NO_TRAP},
    {"tsubcc tag sets V", op::TSUBCC, 8, 2, 0, 0, 6, V, 0, NO_TRAP},
    {"taddcctv tag traps", op::TADDCCTV, 1, 4, 0, Z, 0, 0, 0, 10},
    {"taddcctv overflow traps", op::TADDCCTV, 0x7ffffffc, 4, 0, 0, 0, 0, 0, 10},
    {"taddcctv clean", op::TADDCCTV, 4, 8, 0, 0, 12, 0, 0, NO_TRAP},
    {"tsubcctv tag traps", op::TSUBCCTV, 8, 3, 0, 0, 0, 0, 0, 10},
    {"tsubcctv clean", op::TSUBCCTV, 8, 4, 0, 0, 4, 0, 0, NO_TRAP},
    {"umul", op::UMUL, 0xffffffff, 0xffffffff, 0, 0, 1, 0, 0xfffffffe, NO_TRAP},
    {"smul", op::SMUL, 0xffffffff, 0xffffffff, 0, 0, 1, 0, 0, NO_TRAP},
    {"smul negative", op::SMUL, 0xfffffffe, 3, 0, 0, 0xfffffffa, 0, 0xffffffff, NO_TRAP},
    {"umulcc", op::UMULCC, 0x10000, 0x10000, 0, V | C, 0, Z, 1, NO_TRAP},
    {"smulcc", op::SMULCC, 0xffffffff, 1, 0, 0, 0xffffffff, N, 0xffffffff, NO_TRAP},
    {"umul with -nov8", op::UMUL, 1, 1, 0, 0, 0, 0, 0, 2, 4},
    {"udiv", op::UDIV, 100, 7, 0, 0, 14, 0, 0, NO_TRAP},
    {"udiv uses Y", op::UDIV, 0, 2, 1, 0, 0x80000000, 0, 1, NO_TRAP},
    {"udiv by zero", op::UDIV, 1, 0, 0, 0, 0, 0, 0, 0x2a},
    {"udivcc saturates", op::UDIVCC, 0, 1, 1, 0, 0xffffffff, N | V, 1, NO_TRAP},
    {"udivcc zero", op::UDIVCC, 3, 7, 0, N, 0, Z, 0, NO_TRAP},
    {"sdiv", op::SDIV, 0xffffff9c, 7, 0xffffffff, 0, 0xfffffff2, 0, 0xffffffff, NO_TRAP},
    {"sdiv by zero", op::SDIV, 1, 0, 0, 0, 0, 0, 0, 0x2a},
    {"sdivcc -2^63 by -1", op::SDIVCC, 0, 0xffffffff, 0x80000000, 0, 0x7fffffff, V, 0x80000000,
     NO_TRAP},
    {"sdivcc positive overflow", op::SDIVCC, 0, 1, 1, 0, 0x7fffffff, V, 1, NO_TRAP},
    {"sdivcc negative overflow", op::SDIVCC, 0, 1, 0xfffffffe, 0, 0x80000000, N | V, 0xfffffffe,
     NO_TRAP},
    {"sdivcc exactly -2^31", op::SDIVCC, 0x80000000, 1, 0xffffffff, 0, 0x80000000, N, 0xffffffff,
     NO_TRAP},
    {"sdivcc -2^31 with a remainder", op::SDIVCC, 0xffffffff, 2, 0xfffffffe, 0, 0x80000000, N | V,
     0xfffffffe, NO_TRAP},
    {"sdivcc zero", op::SDIVCC, 3, 7, 0, 0, 0, Z, 0, NO_TRAP},
    // The quotient's limits fit; one beyond them overflows. C is always cleared.
    {"sdiv quotient 2^31-1", op::SDIV, 0xfffffffe, 2, 0, N | Z | V | C, 0x7fffffff, N | Z | V | C,
     0, NO_TRAP},
    {"sdivcc quotient 2^31-1", op::SDIVCC, 0xfffffffe, 2, 0, N | Z | V | C, 0x7fffffff, 0, 0,
     NO_TRAP},
    {"sdivcc -(2^31-1) by -1", op::SDIVCC, 0x80000001, 0xffffffff, 0xffffffff, V | C, 0x7fffffff, 0,
     0xffffffff, NO_TRAP},
    {"sdiv 2^31 by 1 overflows", op::SDIV, 0x80000000, 1, 0, 0, 0x7fffffff, 0, 0, NO_TRAP},
    {"sdivcc 2^31 by 1 overflows", op::SDIVCC, 0x80000000, 1, 0, N | Z | C, 0x7fffffff, V, 0,
     NO_TRAP},
    {"sdiv exactly -2^31", op::SDIV, 0x80000000, 1, 0xffffffff, V, 0x80000000, V, 0xffffffff,
     NO_TRAP},
    {"sdivcc exactly -2^31 clears V and C", op::SDIVCC, 0x80000000, 1, 0xffffffff, Z | V | C,
     0x80000000, N, 0xffffffff, NO_TRAP},
    {"sdivcc 2^31 by -1 is exactly -2^31", op::SDIVCC, 0x80000000, 0xffffffff, 0, V | C, 0x80000000,
     N, 0, NO_TRAP},
    {"sdiv -2^31-1 overflows", op::SDIV, 0x7fffffff, 1, 0xffffffff, 0, 0x80000000, 0, 0xffffffff,
     NO_TRAP},
    {"sdivcc -2^31-1 overflows", op::SDIVCC, 0x7fffffff, 1, 0xffffffff, Z | C, 0x80000000, N | V,
     0xffffffff, NO_TRAP},
    {"mulscc step", op::MULSCC, 6, 5, 1, 0, 8, 0, 0, NO_TRAP},
    {"mulscc N^V shifted in", op::MULSCC, 2, 5, 0, N, 0x80000001, N, 0, NO_TRAP},
    {"mulscc odd rs1 shifts into Y", op::MULSCC, 1, 0, 0, 0, 0, Z, 0x80000000, NO_TRAP},
    // icc comes from the step's addition: 0x7ffffffe + 0x7fffffff overflows.
    {"mulscc signed overflow", op::MULSCC, 0xfffffffc, 0x7fffffff, 1, 0, 0xfffffffd, N | V, 0,
     NO_TRAP},
    {"mulscc carry out", op::MULSCC, 2, 0xffffffff, 1, N, 0x80000000, N | C, 0, NO_TRAP},
    {"mulscc overflow and carry", op::MULSCC, 0, 0x80000000, 1, V, 0, Z | V | C, 0, NO_TRAP},
    {"mulscc Y bit 0 clear adds nothing", op::MULSCC, 0, 0x80000000, 0, N, 0x80000000, N, 0,
     NO_TRAP},
    {"umac", op::UMAC, 0xffff, 0xffff, 0, 0, 0xfffe0001, 0, 0, NO_TRAP, 1},
    {"umac without -mac", op::UMAC, 1, 1, 0, 0, 0, 0, 0, 2},
    {"divscc without -sparclite", op::DIVSCC, 1, 1, 0, 0, 0, 0, 0, 2},
    {"divscc step", op::DIVSCC, 0x80000001, 3, 0x80000000, 0, 3, N | V | C, 0xfffffffe, NO_TRAP, 2},
};

}  // namespace

// Runs every row in order; SCOPED_TRACE inside run_case names the row behind any failing
// expectation.
TEST(Alu, Table) {
  for (const alu_case &t : alu_cases) run_case(t);
}

// The V8 signed multiply by steps: the multiplier in %y, 32 steps, a last step that
// only shifts, then the high word corrected for a negative multiplier. SMUL follows.
TEST(Alu, MulsccStepsGiveTheSignedProductOfSmul) {
  // a is the multiplier placed in Y, b the multiplicand, and product the 64-bit two's complement
  // result both routines must give; e.g. 0x80000000 * 0xffffffff is (-2^31)(-1) = 2^31 =
  // 0x00000000_80000000.
  const struct {
    uint32_t a, b;
    uint64_t product;
  } rows[] = {
      {0, 0, 0},
      {1, 1, 1},
      {0, 0x80000000, 0},
      {0xffffffff, 1, 0xffffffffffffffff},
      {1, 0xffffffff, 0xffffffffffffffff},
      {0xffffffff, 0xffffffff, 1},
      {0xfffffffe, 3, 0xfffffffffffffffa},
      {0x7fffffff, 0x7fffffff, 0x3fffffff00000001},
      {0x80000000, 0x80000000, 0x4000000000000000},
      {0x80000000, 0x7fffffff, 0xc000000080000000},
      {0x7fffffff, 0x80000000, 0xc000000080000000},
      {0x80000000, 0xffffffff, 0x0000000080000000},
      {0x80000000, 1, 0xffffffff80000000},
      {0x12345678, 0x9abcdef0, 0xf8cc93d6242d2080},
      {0xdeadbeef, 0x00c0ffee, 0xffe6e0ff49f79332},
      {0x2468ace1, 0x7ffffff3, 0x1234566ea6af3893},
  };
  // Y must hold the multiplier and both %o4 and icc must start at zero, since each MULSCC shifts N
  // xor V and the low bit of %o4 into its sum and tests Y's low bit.
  std::vector<uint32_t> program = {alu(op::WRY, 0, o0, g0),      // wr %o0, %y
                                   alu(op::ANDCC, o4, g0, g0)};  // %o4 = 0, icc = 0
  // Each of the 32 steps adds the multiplicand %o1 to the partial product in %o4 only when Y's low
  // bit is set, and shifts one bit from %o4 into Y, so the low product word builds up in Y.
  for (int i = 0; i < 32; ++i) program.push_back(alu(op::MULSCC, o4, o4, o1));
  // The extra step with %g0 adds nothing and only shifts. The steps treat the multiplier as
  // unsigned, so when %o0 is negative the multiplicand is subtracted from the high word; the bge
  // skips that subtraction otherwise, and its delay slot reads Y on both paths. SMUL then writes
  // its own product, and the final trap instruction stops the run because traps are disabled.
  const uint32_t tail[] = {
      alu(op::MULSCC, o4, o4, g0),  // last step: shift only
      alu(op::ORCC, g0, g0, o0),    // tst %o0
      bicc(CGE, 3),                 // bge 1f
      alu(op::RDY, o2, 0, 0),       //  rd %y, %o2: low word
      alu(op::SUB, o4, o4, o1),     // high word -= multiplicand
      alu(op::SMUL, o3, o0, o1),    // 1: smul %o0, %o1, %o3
      alu(op::RDY, o5, 0, 0),       // rd %y, %o5
      ticc(CA, g0, 0),              // traps off: stops
  };
  program.insert(program.end(), std::begin(tail), std::end(tail));
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.a << " * " << r.b);
    // Each row starts from a reset processor; the program is written after setup because setup
    // clears RAM.
    flat::setup();
    for (size_t i = 0; i < program.size(); ++i)
      flat::write_word(CODE + 4 * static_cast<uint32_t>(i), program[i]);
    R(o0) = r.a;
    R(o1) = r.b;
    flat::run_unbounded();
    // The pc must be on the final trap instruction, the last program word, so a wrong branch or an
    // earlier stop aborts this row before the products are compared.
    ASSERT_EQ(cpu0().pc, CODE + 4 * static_cast<uint32_t>(program.size() - 1));
    // The steps' result is %o4 as the high word and the copy of Y in %o2 as the low word; SMUL's
    // result is Y in %o5 and rd in %o3.
    EXPECT_EQ(static_cast<uint64_t>(R(o4)) << 32 | R(o2), r.product) << "steps";
    EXPECT_EQ(static_cast<uint64_t>(R(o5)) << 32 | R(o3), r.product) << "smul";
  }
}

TEST(Alu, SmacAddsTheSignedProductToTheAccumulator) {
  flat::options o;
  o.config.mac = 1;
  load({alu(op::SMAC, o2, o0, o1)}, false, o);
  // asr18 serves as the accumulator; with %o0 = 1 and %o1 = -1 as signed halfwords the product is
  // -1, so 100 + (-1) = 99 must appear in both asr18 and the destination.
  cpu0().asr18 = 100;
  R(o0) = 1;
  R(o1) = 0xffff;  // -1 as a halfword
  flat::run_steps(1);
  EXPECT_EQ(cpu0().asr18, 99u);
  EXPECT_EQ(R(o2), 99u);
  EXPECT_EQ(cpu0().y, 0xffffff00u);
}

TEST(Alu, SethiFillsTheUpperBits) {
  // SETHI fills bits 31..10 and clears the low ten bits; 0xabcdec00 already has those ten bits
  // clear, so it comes back unchanged.
  load({sethi(o3, 0xabcdec00)});
  flat::run_steps(1);
  EXPECT_EQ(R(o3), 0xabcdec00u);
}

TEST(Alu, StateRegisterReadsAndWrites) {
  load({alui(op::WRY, 0, o0, 0x55),          // wr %o0, 0x55, %y
        alu(op::RDY, o1, 0, 0),              // rd %y, %o1
        alui(op::WRY, 17, g0, -1),           // wr -1, %asr17
        alu(op::RDY, o2, 17, 0),             // rd %asr17, %o2
        alu(op::RDY, o3, 21, 0),             // rd %asr21: 0
        alui(op::WRTBR, 0, g0, 0x12345fff),  // wr 0x..., %tbr (imm is sign-extended)
        alu(op::RDTBR, o4, 0, 0), alui(op::WRY, 24, g0, 1)});  // wr %asr24: illegal
  // Worked values: Y receives %o0 xor 0x55 = 0xf0 ^ 0x55 = 0xa5. Writing all ones to asr17 must
  // change only the bits 0x6000, so 0x10000107 becomes 0x10006107.
  R(o0) = 0xf0;
  cpu0().asr17 = 0x10000107;
  // The 13-bit immediate 0x1fff sign-extends to 0xffffffff; TBR takes its upper 20 bits from the
  // write and keeps its low 12 bits (0xab0), giving 0xfffffab0.
  cpu0().tbr = 0x40000ab0;
  // Seven steps run every instruction except the write to asr24.
  flat::run_steps(7);
  EXPECT_EQ(R(o1), 0xa5u);
  EXPECT_EQ(R(o2), 0x10006107u);
  EXPECT_EQ(R(o3), 0u);
  EXPECT_EQ(R(o4), 0xfffffab0u);
  // The asr24 write is illegal; traps were never enabled here, so instead of vectoring the
  // processor stops in error mode, with tt 2 still recorded in TBR.
  flat::run_steps(1);
  EXPECT_EQ(cpu0().stop_reason, STOP_ERROR);  // traps off: error mode
  EXPECT_EQ((cpu0().tbr >> 4) & 0xff, 2u);
}

TEST(Alu, WrpsrTakesEffectAtOnceAndChecksTheWindow) {
  load({alui(op::WRPSR, 0, o0, 0),                             // wr %o0, %psr
        alu(op::RDPSR, o1, 0, 0), alui(op::WRPSR, 0, g0, 9)},  // CWP 9 > 7: illegal, PSR unchanged
       true);
  // Bit 0x20 (ET) is set in this value, so after the first write the illegal third instruction
  // vectors through TBR instead of stopping.
  R(o0) = 0xffffffe2;  // CWP 2, S, PS, ET, icc, PIL
  flat::run_steps(2);
  // impl/ver kept, bits 19-14 cleared; the read already sees the new window.
  EXPECT_EQ(cpu0().psr, 0xf3f03fe2u);
  // The RDPSR already ran with CWP 2, so its %o1 is in window 2's map, not window 0's.
  EXPECT_EQ(*cpu0().wmaps[2][o1], 0xf3f03fe2u);
  flat::run_steps(1);
  EXPECT_EQ((cpu0().tbr >> 4) & 0xff, 2u);
}

TEST(Alu, PrivilegedReadsTrapInUserMode) {
  load({alu(op::RDPSR, o1, 0, 0)}, true);
  // Clearing S puts the processor in user mode, where RDPSR is privileged and traps with tt 3.
  cpu0().psr &= ~PSR_S;
  flat::run_steps(1);
  EXPECT_EQ((cpu0().tbr >> 4) & 0xff, 3u);
  // Entering the trap copies the old S, which is 0, into PS and sets S.
  EXPECT_FALSE(cpu0().psr & PSR_PS);
  EXPECT_TRUE(cpu0().psr & PSR_S);
}

TEST(Alu, WriteToAsr19PowersDown) {
  load({alu(op::WRY, 19, g0, g0), NOP});
  // Over 100 cycles the write to asr19 must leave the processor powered down, with the pc still at
  // CODE and no instruction counted.
  flat::run_cycles(100);
  EXPECT_EQ(cpu0().powerdown, static_cast<uint32_t>(POWERDOWN_ASR19));
  EXPECT_EQ(cpu0().pc, CODE);
  EXPECT_EQ(cpu0().insn_count, 0u);
}

TEST(Alu, AncillaryRegisterWritesNeedNoPrivilege) {
  load({alui(op::WRY, 17, g0, -1), alui(op::WRY, 0, g0, 7)}, true);
  // Both writes run in user mode; TBR still equal to TRAPS afterwards shows no trap wrote a type
  // into it.
  cpu0().psr &= ~PSR_S;
  cpu0().asr17 = 0x10000107;
  flat::run_steps(2);
  // As in the state register test, only the bits 0x6000 of asr17 take the written ones.
  EXPECT_EQ(cpu0().asr17, 0x10006107u);
  EXPECT_EQ(cpu0().y, 7u);
  EXPECT_EQ(cpu0().tbr, TRAPS) << "no trap";
}

TEST(Alu, StartAddressPrefersTheOverrideThenTheImageEntry) {
  flat::setup();
  cpu_reset_address() = 0x100;
  // The second argument picks whether the image entry may be used. With no image entry known, the
  // reset address 0x100 is returned.
  EXPECT_EQ(cpu_start_address(&cpu0(), 1), 0x100u);
  image_entry_known() = 1;
  image_entry_address() = 0x40001003;
  // A known image entry wins and is aligned down to a word, 0x40001003 becoming 0x40001000;
  // passing 0 ignores it and returns the reset address, and an entry override set on the processor
  // beats both.
  EXPECT_EQ(cpu_start_address(&cpu0(), 1), 0x40001000u);
  EXPECT_EQ(cpu_start_address(&cpu0(), 0), 0x100u);
  cpu0().entry_override = 0x40002000;
  cpu0().entry_override_set = 1;
  EXPECT_EQ(cpu_start_address(&cpu0(), 1), 0x40002000u);
}
