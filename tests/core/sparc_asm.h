// Instruction words for hand-made test programs.
#pragma once
#include <cstdint>

namespace sparc {

// Register numbers as encoded in rd, rs1 and rs2: globals 0 to 7, outs 8 to 15, locals 16 to 23,
// ins 24 to 31.
enum reg : uint32_t {
  g0,
  g1,
  g2,
  g3,
  g4,
  g5,
  g6,
  g7,
  o0,
  o1,
  o2,
  o3,
  o4,
  o5,
  o6,
  o7,
  l0,
  l1,
  l2,
  l3,
  l4,
  l5,
  l6,
  l7,
  i0,
  i1,
  i2,
  i3,
  i4,
  i5,
  i6,
  i7,
};
constexpr reg sp = o6;
constexpr reg fp = i6;

// Condition field values 0 to 15; 8 to 15 negate 0 to 7, which holds in programs_test relies on.
enum cond : uint32_t {
  CN = 0,
  CE,
  CLE,
  CL,
  CLEU,
  CCS,
  CNEG,
  CVS,
  CA,
  CNE,
  CG,
  CGE,
  CGU,
  CCC,
  CPOS,
  CVC,
};

// Register form: op in bits 31-30, rd in 29-25, op3 in 24-19, rs1 in 18-14, i = 0 and rs2 in 4-0;
// only rs2 is masked, so the other fields must already be in range.
constexpr uint32_t fmt3(uint32_t op, uint32_t rd, uint32_t op3, uint32_t rs1, uint32_t rs2) {
  return op << 30 | rd << 25 | op3 << 19 | rs1 << 14 | (rs2 & 31);
}
// Sets i (bit 13) and keeps the low 13 bits of imm, so negatives encode as two's complement; e.g.
// -1 becomes 0x1fff.
constexpr uint32_t fmt3i(uint32_t op, uint32_t rd, uint32_t op3, uint32_t rs1, int32_t imm) {
  return op << 30 | rd << 25 | op3 << 19 | rs1 << 14 | 1u << 13 |
         (static_cast<uint32_t>(imm) & 0x1fff);
}
// Arithmetic (op 2) and memory (op 3) forms.
constexpr uint32_t alu(uint32_t op3, uint32_t rd, uint32_t rs1, uint32_t rs2) {
  return fmt3(2, rd, op3, rs1, rs2);
}
constexpr uint32_t alui(uint32_t op3, uint32_t rd, uint32_t rs1, int32_t imm) {
  return fmt3i(2, rd, op3, rs1, imm);
}
constexpr uint32_t mem(uint32_t op3, uint32_t rd, uint32_t rs1, uint32_t rs2) {
  return fmt3(3, rd, op3, rs1, rs2);
}
constexpr uint32_t memi(uint32_t op3, uint32_t rd, uint32_t rs1, int32_t imm) {
  return fmt3i(3, rd, op3, rs1, imm);
}
constexpr uint32_t mema(uint32_t op3, uint32_t rd, uint32_t rs1, uint32_t rs2, uint32_t asi) {
  // Places the ASI in bits 12-5 of the register form, as casa needs.
  return fmt3(3, rd, op3, rs1, rs2) | (asi & 0xff) << 5;
}

constexpr uint32_t NOP = 0x01000000u;
constexpr uint32_t sethi(uint32_t rd, uint32_t value) {
  // op2 = 4 with the top 22 bits of value as imm22; the low 10 bits are dropped, e.g. 0x1000 gives
  // imm22 = 4.
  return rd << 25 | 4u << 22 | (value >> 10);
}
constexpr uint32_t bicc(uint32_t c, int32_t disp_words, bool annul = false) {
  // Annul is bit 29, cond is bits 28-25, op2 = 2, and the displacement is in words, so bicc(CA,
  // -1) targets the previous word.
  return (annul ? 1u << 29 : 0) | c << 25 | 2u << 22 |
         (static_cast<uint32_t>(disp_words) & 0x3fffff);
}
constexpr uint32_t fbfcc(uint32_t c, int32_t disp_words, bool annul = false) {
  // Same layout as bicc with op2 = 6.
  return (annul ? 1u << 29 : 0) | c << 25 | 6u << 22 |
         (static_cast<uint32_t>(disp_words) & 0x3fffff);
}
constexpr uint32_t call(int32_t disp_words) {
  // The displacement is in words: call(2) targets pc + 8.
  return 1u << 30 | (static_cast<uint32_t>(disp_words) & 0x3fffffff);
}
constexpr uint32_t ticc(uint32_t c, uint32_t rs1, int32_t imm) {
  // op3 0x3a with i set; only the low 7 bits of imm are kept.
  return 2u << 30 | c << 25 | 0x3au << 19 | rs1 << 14 | 1u << 13 |
         (static_cast<uint32_t>(imm) & 0x7f);
}
// FPop1 and FPop2 (op3) with their opf.
constexpr uint32_t fpop(uint32_t op3, uint32_t opf, uint32_t rd, uint32_t rs1, uint32_t rs2) {
  // opf goes in bits 13-5 and rs2 in 4-0, neither masked.
  return 2u << 30 | rd << 25 | op3 << 19 | rs1 << 14 | opf << 5 | rs2;
}
constexpr uint32_t ticc_r(uint32_t c, uint32_t rs1, uint32_t rs2) {
  return 2u << 30 | c << 25 | 0x3au << 19 | rs1 << 14 | rs2;
}

// Common op3 values.
namespace op {
// op3 values for op = 2; the memory table below reuses the same numbers under op = 3, so ADD and
// LD are both 0x00.
constexpr uint32_t ADD = 0x00, AND = 0x01, OR = 0x02, XOR = 0x03, SUB = 0x04, ANDN = 0x05,
                   ORN = 0x06, XNOR = 0x07, ADDX = 0x08, UMUL = 0x0a, SMUL = 0x0b, SUBX = 0x0c,
                   UDIV = 0x0e, SDIV = 0x0f, ADDCC = 0x10, ANDCC = 0x11, ORCC = 0x12, XORCC = 0x13,
                   SUBCC = 0x14, ANDNCC = 0x15, ORNCC = 0x16, XNORCC = 0x17, ADDXCC = 0x18,
                   UMULCC = 0x1a, SMULCC = 0x1b, SUBXCC = 0x1c, DIVSCC = 0x1d, UDIVCC = 0x1e,
                   SDIVCC = 0x1f, TADDCC = 0x20, TSUBCC = 0x21, TADDCCTV = 0x22, TSUBCCTV = 0x23,
                   MULSCC = 0x24, SLL = 0x25, SRL = 0x26, SRA = 0x27, RDY = 0x28, RDPSR = 0x29,
                   RDWIM = 0x2a, RDTBR = 0x2b, WRY = 0x30, WRPSR = 0x31, WRWIM = 0x32, WRTBR = 0x33,
                   FPOP1 = 0x34, FPOP2 = 0x35, CPOP1 = 0x36, JMPL = 0x38, RETT = 0x39, FLUSH = 0x3b,
                   SAVE = 0x3c, RESTORE = 0x3d, UMAC = 0x3e, SMAC = 0x3f;
constexpr uint32_t LD = 0x00, LDUB = 0x01, LDUH = 0x02, LDD = 0x03, ST = 0x04, STB = 0x05,
                   STH = 0x06, STD = 0x07, LDSB = 0x09, LDSH = 0x0a, LDSTUB = 0x0d, SWAP = 0x0f,
                   LDA = 0x10, LDUHA = 0x12, LDDA = 0x13, STA = 0x14, STDA = 0x17, LDSHA = 0x1a,
                   LDSTUBA = 0x1d, SWAPA = 0x1f, LDF = 0x20, LDFSR = 0x21, LDDF = 0x23, STF = 0x24,
                   STFSR = 0x25, STDFQ = 0x26, STDF = 0x27, LDC = 0x30, STC = 0x34, CASA = 0x3c;
}  // namespace op

}  // namespace sparc
