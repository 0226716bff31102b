// Instruction words and the exact texts the disassembler must give for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/disasm.h"

namespace {

// Encoders, so that each row reads as the instruction it stands for.
constexpr uint32_t f3r(uint32_t op, uint32_t rd, uint32_t op3, uint32_t rs1, uint32_t rs2) {
  // Builds a format-3 word in register form: op in bits 31-30, rd in 29-25, op3 in 24-19, rs1 in
  // 18-14, bit 13 clear and rs2 in the low bits. No field is masked, so each argument must already
  // fit its width. Example: f3r(2, O2, 0x09, O0, O1) is 0x80000000 | 0x14000000 | 0x480000 |
  // 0x20000 | 9 = 0x944a0009, the word in the matching unknown-opcode row.
  return (op << 30) | (rd << 25) | (op3 << 19) | (rs1 << 14) | rs2;
}
// Same layout with bit 13 set and only the low 13 bits of simm kept, so simm must lie in
// -4096..4095; -5 is stored as 0x1ffb.
constexpr uint32_t f3i(uint32_t op, uint32_t rd, uint32_t op3, uint32_t rs1, int32_t simm) {
  return (op << 30) | (rd << 25) | (op3 << 19) | (rs1 << 14) | (1u << 13) |
         (static_cast<uint32_t>(simm) & 0x1fff);
}
// Register form with an address-space number in bits 12-5 between rs1 and rs2, as the
// alternate-space loads and stores and casa use.
constexpr uint32_t f3a(uint32_t op, uint32_t rd, uint32_t op3, uint32_t rs1, uint32_t asi,
                       uint32_t rs2) {
  return (op << 30) | (rd << 25) | (op3 << 19) | (rs1 << 14) | (asi << 5) | rs2;
}
// Format-3 word with op fixed at 2 and a 9-bit opf in bits 13-5. Example: fpo(0x34, 2, 0, 0x51, 1)
// is 0x80000000 | 0x04000000 | 0x1a00000 | 0xa20 | 1 = 0x85a00a21.
constexpr uint32_t fpo(uint32_t op3, uint32_t rd, uint32_t rs1, uint32_t opf, uint32_t rs2) {
  return (2u << 30) | (rd << 25) | (op3 << 19) | (rs1 << 14) | (opf << 5) | rs2;
}
// Format-2 word with op left 0: annul bit 29, cond in 28-25, op2 in 24-22 and the low 22 bits of
// disp22, so -4 is stored as 0x3ffffc. f2(0, 0, 1, 4) gives 0x00400004.
constexpr uint32_t f2(uint32_t a, uint32_t cond, uint32_t op2, int32_t disp22) {
  return (a << 29) | (cond << 25) | (op2 << 22) | (static_cast<uint32_t>(disp22) & 0x3fffff);
}

// Register numbers.
enum : uint32_t {
  // Five-bit register numbers: globals 0-7, outs 8-15, locals 16-23, ins 24-31.
  G0 = 0,
  G1 = 1,
  G2 = 2,
  O0 = 8,
  O1 = 9,
  O2 = 10,
  O3 = 11,
  O7 = 15,
  // 14 and 30 are the registers printed as %sp and %fp, which the RegisterNames test checks.
  SP = 14,
  L0 = 16,
  L1 = 17,
  L2 = 18,
  I0 = 24,
  I1 = 25,
  FP = 30,
  I7 = 31
};

// One expected result: the word disassembled as if it sat at address, which matters only for
// PC-relative targets.
struct golden {
  uint32_t address;
  uint32_t word;
  const char *text;  // unpadded
};

// Address of most rows. Targets are this plus four times the displacement: the call word
// 0x40000010 has disp30 0x10, giving 0x40000010 + 0x40 = 0x40000050, and f2(0, 8, 2, -4) gives
// 0x40000010 - 16 = 0x40000000.
constexpr uint32_t A = 0x40000010;

// Rows the table expects: sums wrap at 32 bits (call 0x40000008 at 0xfffffff0 gives 0x00000010);
// signed immediates of add, sub, smul, sdivcc, save and the cmp, jmpl and load forms show
// negatives in decimal, while logical ops show them as the sign-extended value in hex; zero is
// printed as 0; undefined op3 codes print the whole word with 0x, undefined FP operations print it
// without.
const golden rows[] = {
    // op = 1
    {A, 0x40000010, "call      0x40000050"},
    {A, 0x7ffffffc, "call      0x40000000"},
    {0xfffffff0, 0x40000008, "call      0x00000010"},
    // op = 0
    {A, 0x00000000, "unimp"},
    {A, 0x00000123, "unimp"},
    {A, f2(0, 0, 1, 4), "unknown opcode: 0x00400004"},
    {A, f2(0, 0, 3, 4), "unknown opcode: 0x00c00004"},
    {A, f2(0, 0, 5, 4), "unknown opcode: 0x01400004"},
    {A, f2(0, 8, 2, -4), "ba        0x40000000"},
    {A, f2(1, 8, 2, 4), "ba,a      0x40000020"},
    {A, f2(0, 1, 2, 1), "be        0x40000014"},
    {A, f2(1, 9, 2, -1), "bne,a     0x4000000c"},
    {A, f2(0, 0, 2, 0), "bn        0x40000010"},
    {0x00000004, f2(0, 8, 2, -2), "ba        0xfffffffc"},
    {A, 0x01000000, "nop"},
    {A, 0x01012345, "nop"},
    {A, 0x11100000, "sethi     %hi(0x40000000), %o0"},
    {A, 0x3d3fffff, "sethi     %hi(0xfffffc00), %fp"},
    {A, 0x03000000, "sethi     %hi(0), %g1"},
    {A, f2(0, 8, 6, -4), "fba       0x40000000"},
    {A, f2(1, 12, 6, 2), "fbuge,a   0x40000018"},
    {A, f2(0, 15, 6, 2), "fbo       0x40000018"},
    {A, f2(0, 8, 7, -4), "cba       0x40000000"},
    {A, f2(1, 15, 7, 1), "cb012,a   0x40000014"},
    {A, f2(0, 1, 7, 1), "cb123     0x40000014"},
    // op = 2, form A for every plain arithmetic code
    {A, f3r(2, O2, 0x00, O0, O1), "add       %o0, %o1, %o2"},
    {A, f3i(2, O2, 0x00, O0, -5), "add       %o0, -5, %o2"},
    {A, f3i(2, O2, 0x00, O0, 0), "add       %o0, 0, %o2"},
    {A, f3i(2, SP, 0x00, SP, 0xfff), "add       %sp, 0xfff, %sp"},
    {A, f3i(2, O2, 0x00, O0, -4096), "add       %o0, -4096, %o2"},
    {A, f3r(2, O2, 0x01, O0, O1), "and       %o0, %o1, %o2"},
    {A, f3i(2, O2, 0x01, O0, -1), "and       %o0, 0xffffffff, %o2"},
    {A, f3r(2, O2, 0x02, O0, O1), "or        %o0, %o1, %o2"},
    {A, f3i(2, O2, 0x02, O0, -8), "or        %o0, 0xfffffff8, %o2"},
    {A, f3i(2, O2, 0x03, O0, -2), "xor       %o0, 0xfffffffe, %o2"},
    {A, f3r(2, O2, 0x04, O0, O1), "sub       %o0, %o1, %o2"},
    {A, f3i(2, O2, 0x04, O0, -3), "sub       %o0, -3, %o2"},
    {A, f3i(2, O2, 0x04, G0, 3), "sub       %g0, 0x3, %o2"},
    {A, f3i(2, O2, 0x05, O0, -1), "andn      %o0, 0xffffffff, %o2"},
    {A, f3r(2, O2, 0x06, O0, O1), "orn       %o0, %o1, %o2"},
    {A, f3r(2, O2, 0x07, O0, O1), "xnor      %o0, %o1, %o2"},
    {A, f3i(2, O2, 0x07, O0, -1), "xnor      %o0, 0xffffffff, %o2"},
    {A, f3r(2, O2, 0x08, O0, O1), "addx      %o0, %o1, %o2"},
    {A, f3i(2, O2, 0x0a, O0, 10), "umul      %o0, 0xa, %o2"},
    {A, f3i(2, O2, 0x0b, O0, -3), "smul      %o0, -3, %o2"},
    {A, f3r(2, O2, 0x0c, O0, O1), "subx      %o0, %o1, %o2"},
    {A, f3r(2, O2, 0x0e, O0, O1), "udiv      %o0, %o1, %o2"},
    {A, f3r(2, O2, 0x0f, O0, O1), "sdiv      %o0, %o1, %o2"},
    {A, f3i(2, O2, 0x10, O0, -1), "addcc     %o0, -1, %o2"},
    {A, f3i(2, O2, 0x11, O0, -1), "andcc     %o0, 0xffffffff, %o2"},
    {A, f3r(2, O2, 0x12, O0, O1), "orcc      %o0, %o1, %o2"},
    {A, f3i(2, G0, 0x12, O0, 1), "orcc      %o0, 0x1, %g0"},
    {A, f3i(2, O2, 0x13, O0, -1), "xorcc     %o0, 0xffffffff, %o2"},
    {A, f3r(2, O2, 0x14, O0, O1), "subcc     %o0, %o1, %o2"},
    {A, f3i(2, O2, 0x15, O0, -1), "andncc    %o0, 0xffffffff, %o2"},
    {A, f3i(2, O2, 0x16, O0, -1), "orncc     %o0, 0xffffffff, %o2"},
    {A, f3i(2, O2, 0x17, O0, -1), "xnorcc    %o0, 0xffffffff, %o2"},
    {A, f3r(2, O2, 0x18, O0, O1), "addxcc    %o0, %o1, %o2"},
    {A, f3r(2, O2, 0x1a, O0, O1), "umulcc    %o0, %o1, %o2"},
    {A, f3r(2, O2, 0x1b, O0, O1), "smulcc    %o0, %o1, %o2"},
    {A, f3r(2, O2, 0x1c, O0, O1), "subxcc    %o0, %o1, %o2"},
    {A, f3r(2, O2, 0x1e, O0, O1), "udivcc    %o0, %o1, %o2"},
    {A, f3i(2, O2, 0x1f, O0, -7), "sdivcc    %o0, -7, %o2"},
    {A, f3r(2, O2, 0x20, O0, O1), "taddcc    %o0, %o1, %o2"},
    {A, f3r(2, O2, 0x21, O0, O1), "tsubcc    %o0, %o1, %o2"},
    {A, f3r(2, O2, 0x22, O0, O1), "taddcctv  %o0, %o1, %o2"},
    {A, f3i(2, O2, 0x23, O0, 4), "tsubcctv  %o0, 0x4, %o2"},
    {A, f3r(2, O2, 0x24, O0, O1), "mulscc    %o0, %o1, %o2"},
    {A, f3i(2, O2, 0x25, O0, 2), "sll       %o0, 0x2, %o2"},
    {A, f3i(2, O2, 0x26, O0, 31), "srl       %o0, 0x1f, %o2"},
    {A, f3r(2, O2, 0x27, O0, O1), "sra       %o0, %o1, %o2"},
    {A, f3r(2, O2, 0x3e, O0, O1), "umac      %o0, %o1, %o2"},
    {A, f3i(2, O2, 0x3f, O0, -2), "smac      %o0, -2, %o2"},
    // op3 codes without an instruction
    {A, f3r(2, O2, 0x09, O0, O1), "unknown opcode: 0x944a0009"},
    {A, f3r(2, O2, 0x0d, O0, O1), "unknown opcode: 0x946a0009"},
    {A, f3r(2, O2, 0x19, O0, O1), "unknown opcode: 0x94ca0009"},
    {A, f3r(2, O2, 0x1d, O0, O1), "unknown opcode: 0x94ea0009"},
    {A, f3r(2, O2, 0x2c, O0, O1), "unknown opcode: 0x95620009"},
    {A, f3r(2, O2, 0x2f, O0, O1), "unknown opcode: 0x957a0009"},
    // or and its synthetic forms
    {A, f3r(2, O1, 0x02, G0, G0), "clr       %o1"},
    {A, f3i(2, O0, 0x02, G0, 5), "mov       0x5, %o0"},
    {A, f3i(2, O0, 0x02, G0, -1), "mov       0xffffffff, %o0"},
    {A, f3i(2, O0, 0x02, O1, 0), "mov       %o1, %o0"},
    {A, f3i(2, O0, 0x02, G0, 0), "mov       0, %o0"},
    {A, f3r(2, O0, 0x02, G0, O3), "mov       %o3, %o0"},
    {A, f3r(2, O0, 0x02, O3, G0), "or        %o3, %g0, %o0"},
    // sub: neg
    {A, f3r(2, O0, 0x04, G0, O0), "neg       %o0"},
    {A, f3r(2, O0, 0x04, G0, O1), "neg       %o1, %o0"},
    // xnor: not
    {A, f3r(2, O0, 0x07, O0, G0), "not       %o0"},
    {A, f3r(2, O0, 0x07, O1, G0), "not       %o1, %o0"},
    // orcc: tst
    {A, f3r(2, G0, 0x12, G0, O1), "tst       %o1"},
    {A, f3r(2, G0, 0x12, O1, G0), "tst       %o1"},
    {A, f3r(2, G0, 0x12, G0, G0), "tst       %g0"},
    {A, f3r(2, G0, 0x12, O0, O1), "orcc      %o0, %o1, %g0"},
    // subcc: cmp
    {A, f3i(2, G0, 0x14, O0, 1), "cmp       %o0, 0x1"},
    {A, f3i(2, G0, 0x14, O0, -1), "cmp       %o0, -1"},
    {A, f3i(2, G0, 0x14, O0, 0), "cmp       %o0, 0"},
    {A, f3r(2, G0, 0x14, O0, O1), "cmp       %o0, %o1"},
    // state registers
    {A, f3r(2, O0, 0x28, 0, 0), "mov       %y, %o0"},
    {A, f3r(2, G0, 0x28, 15, 0), "stbar"},
    {A, f3r(2, O0, 0x28, 15, 0), "mov       %asr15, %o0"},
    {A, f3r(2, O0, 0x28, 17, 0), "mov       %asr17, %o0"},
    {A, f3r(2, O0, 0x29, 0, 0), "mov       %psr, %o0"},
    {A, f3r(2, L0, 0x2a, 0, 0), "mov       %wim, %l0"},
    {A, f3r(2, O1, 0x2b, 0, 0), "mov       %tbr, %o1"},
    {A, f3r(2, 0, 0x30, O0, O1), "wr        %o0, %o1, %y"},
    {A, f3i(2, 0, 0x30, O0, 3), "wr        %o0, 0x3, %y"},
    {A, f3i(2, 0, 0x30, O0, -1), "wr        %o0, 0xffffffff, %y"},
    {A, f3r(2, 0, 0x30, O0, G0), "mov       %o0, %y"},
    {A, f3i(2, 0, 0x30, O0, 0), "mov       %o0, %y"},
    {A, f3i(2, 0, 0x30, O0, 0x20), "mov       %o0, 0x20, %y"},
    {A, f3i(2, 0, 0x30, G0, 5), "mov       0x5, %y"},
    {A, f3r(2, 0, 0x30, G0, O1), "mov       %o1, %y"},
    {A, f3r(2, 0, 0x30, G0, G0), "mov       %g0, %y"},
    {A, f3i(2, 0, 0x30, G0, 0), "mov       0, %y"},
    {A, f3r(2, 17, 0x30, O0, O1), "wr        %o0, %o1, %asr17"},
    {A, f3r(2, 19, 0x30, G0, G0), "mov       %g0, %asr19"},
    {A, f3i(2, 0, 0x31, O0, 0x21), "wr        %o0, 0x21, %psr"},
    {A, f3i(2, 0, 0x31, O0, 0x20), "mov       %o0, 0x20, %psr"},
    {A, f3r(2, 0, 0x31, O0, G0), "mov       %o0, %psr"},
    {A, f3r(2, 1, 0x31, O0, G0), "pwr       %o0, %psr"},
    {A, f3r(2, 1, 0x31, O0, O1), "pwr       %o0, %o1, %psr"},
    {A, f3i(2, 1, 0x31, G0, 0), "pwr       0, %psr"},
    {A, f3r(2, 0, 0x32, G0, L0), "mov       %l0, %wim"},
    {A, f3i(2, 0, 0x32, L0, 2), "wr        %l0, 0x2, %wim"},
    {A, f3r(2, 0, 0x33, G1, G0), "mov       %g1, %tbr"},
    {A, f3r(2, 0, 0x33, G1, G2), "wr        %g1, %g2, %tbr"},
    // FPop1 and FPop2
    {A, fpo(0x34, 2, 0, 0x01, 1), "fmovs     %f1, %f2"},
    {A, fpo(0x34, 2, 0, 0x05, 1), "fnegs     %f1, %f2"},
    {A, fpo(0x34, 2, 0, 0x09, 1), "fabss     %f1, %f2"},
    {A, fpo(0x34, 2, 0, 0x29, 1), "fsqrts    %f1, %f2"},
    {A, fpo(0x34, 2, 0, 0x2a, 4), "fsqrtd    %f4, %f2"},
    {A, fpo(0x34, 4, 0, 0x2b, 8), "fsqrtq    %f8, %f4"},
    {A, fpo(0x34, 2, 0, 0xc4, 1), "fitos     %f1, %f2"},
    {A, fpo(0x34, 2, 0, 0xc6, 4), "fdtos     %f4, %f2"},
    {A, fpo(0x34, 2, 0, 0xc7, 4), "fqtos     %f4, %f2"},
    {A, fpo(0x34, 2, 0, 0xc8, 1), "fitod     %f1, %f2"},
    {A, fpo(0x34, 2, 0, 0xc9, 1), "fstod     %f1, %f2"},
    {A, fpo(0x34, 2, 0, 0xcb, 4), "fqtod     %f4, %f2"},
    {A, fpo(0x34, 4, 0, 0xcc, 1), "fitoq     %f1, %f4"},
    {A, fpo(0x34, 4, 0, 0xcd, 1), "fstoq     %f1, %f4"},
    {A, fpo(0x34, 4, 0, 0xce, 2), "fdtoq     %f2, %f4"},
    {A, fpo(0x34, 1, 0, 0xd1, 2), "fstoi     %f2, %f1"},
    {A, fpo(0x34, 1, 0, 0xd2, 2), "fdtoi     %f2, %f1"},
    {A, fpo(0x34, 1, 0, 0xd3, 4), "fqtoi     %f4, %f1"},
    {A, fpo(0x34, 3, 1, 0x41, 2), "fadds     %f1, %f2, %f3"},
    {A, fpo(0x34, 4, 0, 0x42, 2), "faddd     %f0, %f2, %f4"},
    {A, fpo(0x34, 8, 0, 0x43, 4), "faddq     %f0, %f4, %f8"},
    {A, fpo(0x34, 3, 1, 0x45, 2), "fsubs     %f1, %f2, %f3"},
    {A, fpo(0x34, 4, 0, 0x46, 2), "fsubd     %f0, %f2, %f4"},
    {A, fpo(0x34, 8, 0, 0x47, 4), "fsubq     %f0, %f4, %f8"},
    {A, fpo(0x34, 3, 1, 0x49, 2), "fmuls     %f1, %f2, %f3"},
    {A, fpo(0x34, 4, 0, 0x4a, 2), "fmuld     %f0, %f2, %f4"},
    {A, fpo(0x34, 8, 0, 0x4b, 4), "fmulq     %f0, %f4, %f8"},
    {A, fpo(0x34, 3, 1, 0x4d, 2), "fdivs     %f1, %f2, %f3"},
    {A, fpo(0x34, 4, 0, 0x4e, 2), "fdivd     %f0, %f2, %f4"},
    {A, fpo(0x34, 8, 0, 0x4f, 4), "fdivq     %f0, %f4, %f8"},
    {A, fpo(0x34, 4, 1, 0x69, 2), "fsmuld    %f1, %f2, %f4"},
    {A, fpo(0x34, 8, 2, 0x6e, 4), "fdmulq    %f2, %f4, %f8"},
    {A, fpo(0x35, 0, 1, 0x51, 2), "fcmps     %f1, %f2"},
    {A, fpo(0x35, 0, 0, 0x52, 2), "fcmpd     %f0, %f2"},
    {A, fpo(0x35, 0, 0, 0x53, 4), "fcmpq     %f0, %f4"},
    {A, fpo(0x35, 0, 1, 0x55, 2), "fcmpes    %f1, %f2"},
    {A, fpo(0x35, 0, 0, 0x56, 2), "fcmped    %f0, %f2"},
    {A, fpo(0x35, 0, 0, 0x57, 4), "fcmpeq    %f0, %f4"},
    {A, fpo(0x34, 2, 0, 0x51, 1), "unknown fpop: 85a00a21"},
    {A, fpo(0x35, 2, 0, 0x01, 1), "unknown fpop: 85a80021"},
    {A, fpo(0x34, 2, 0, 0x1ff, 1), "unknown fpop: 85a03fe1"},
    // coprocessor operate
    {A, fpo(0x36, 3, 1, 0x5, 2), "cpop1     0x5, %c1, %c2, %c3"},
    {A, fpo(0x37, 0, 0, 0, 0), "cpop2     0, %c0, %c0, %c0"},
    // jmpl and its synthetic forms
    {A, f3r(2, O7, 0x38, G1, G0), "call      %g1"},
    {A, f3i(2, O7, 0x38, O0, 4), "call      %o0 + 0x4"},
    {A, f3i(2, O7, 0x38, G0, 0x100), "call      0x100"},
    {A, f3i(2, O1, 0x38, O0, 4), "jmpl      %o0 + 0x4, %o1"},
    {A, f3r(2, O1, 0x38, O0, O2), "jmpl      %o0 + %o2, %o1"},
    {A, f3i(2, O1, 0x38, O0, -4), "jmpl      %o0 - 4, %o1"},
    {A, 0x81c7e008, "ret"},
    {A, 0x81c3e008, "retl"},
    {A, f3i(2, G0, 0x38, O0, 8), "jmp       %o0 + 0x8"},
    {A, f3i(2, G0, 0x38, I7, 12), "jmp       %i7 + 0xc"},
    {A, f3r(2, G0, 0x38, G0, G0), "jmp       %g0"},
    {A, f3r(2, G0, 0x38, G0, O1), "jmp       %o1"},
    {A, f3i(2, G0, 0x38, G0, 0), "jmp       0"},
    {A, f3i(2, G0, 0x38, G0, -8), "jmp       -8"},
    // rett, Ticc, flush
    {A, f3i(2, 0, 0x39, L2, 4), "rett      %l2 + 0x4"},
    {A, f3r(2, 0, 0x39, L1, G0), "rett      %l1"},
    {A, f3i(2, 8, 0x3a, G0, 1), "ta        0x1"},
    {A, f3r(2, 8, 0x3a, G0, G0), "ta        %g0"},
    {A, f3i(2, 9, 0x3a, O0, 3), "tne       %o0 + 0x3"},
    {A, f3r(2, 1, 0x3a, O0, O1), "te        %o0 + %o1"},
    {A, f3i(2, 0, 0x3a, O0, 0), "tn        %o0"},
    {A, f3i(2, 14, 0x3a, G0, 0x7f), "tpos      0x7f"},
    {A, f3r(2, 0, 0x3b, O0, G0), "flush     %o0"},
    {A, f3r(2, 0, 0x3b, G0, G0), "flush     %g0"},
    {A, f3i(2, 0, 0x3b, O0, 8), "flush     %o0 + 0x8"},
    // save and restore
    {A, f3i(2, SP, 0x3c, SP, -96), "save      %sp, -96, %sp"},
    {A, f3r(2, G0, 0x3c, G0, G0), "save      "},
    {A, f3i(2, G0, 0x3c, SP, -96), "save      "},
    {A, f3r(2, G0, 0x3d, G0, G0), "restore   "},
    {A, f3i(2, O0, 0x3d, O0, 1), "restore   %o0, 0x1, %o0"},
    {A, f3r(2, O1, 0x3d, I0, I1), "restore   %i0, %i1, %o1"},
    // op = 3
    {A, f3i(3, O1, 0x00, O1, -8), "ld        [%o1 - 8], %o1"},
    {A, f3i(3, O1, 0x00, O1, 8), "ld        [%o1 + 0x8], %o1"},
    {A, f3i(3, O1, 0x00, O1, 0), "ld        [%o1], %o1"},
    {A, f3r(3, O1, 0x00, O1, O2), "ld        [%o1 + %o2], %o1"},
    {A, f3r(3, O1, 0x00, G0, O2), "ld        [%o2], %o1"},
    {A, f3r(3, O1, 0x00, O2, G0), "ld        [%o2], %o1"},
    {A, f3r(3, O1, 0x00, G0, G0), "ld        [%g0], %o1"},
    {A, f3i(3, O1, 0x00, G0, 0x40), "ld        [0x40], %o1"},
    {A, f3i(3, O1, 0x00, G0, -8), "ld        [-8], %o1"},
    {A, f3i(3, O1, 0x00, G0, 0), "ld        [0], %o1"},
    {A, f3i(3, O1, 0x00, FP, -20), "ld        [%fp - 20], %o1"},
    {A, f3i(3, O1, 0x01, O0, 1), "ldub      [%o0 + 0x1], %o1"},
    {A, f3i(3, O1, 0x02, O0, 2), "lduh      [%o0 + 0x2], %o1"},
    {A, f3i(3, O2, 0x03, O0, 0), "ldd       [%o0], %o2"},
    {A, f3i(3, O1, 0x04, O0, 4), "st        %o1, [%o0 + 0x4]"},
    {A, f3i(3, G0, 0x04, O0, 4), "clr       [%o0 + 0x4]"},
    {A, f3r(3, O1, 0x05, O0, O2), "stb       %o1, [%o0 + %o2]"},
    {A, f3r(3, G0, 0x05, O0, O2), "clrb      [%o0 + %o2]"},
    {A, f3i(3, O1, 0x06, O0, -2), "sth       %o1, [%o0 - 2]"},
    {A, f3i(3, G0, 0x06, O0, -2), "clrh      [%o0 - 2]"},
    {A, f3i(3, O2, 0x07, SP, 64), "std       %o2, [%sp + 0x40]"},
    {A, f3i(3, G0, 0x07, SP, 64), "std       %g0, [%sp + 0x40]"},
    {A, f3i(3, O1, 0x09, O0, 3), "ldsb      [%o0 + 0x3], %o1"},
    {A, f3i(3, O1, 0x0a, O0, 2), "ldsh      [%o0 + 0x2], %o1"},
    {A, f3i(3, O1, 0x0d, O0, 0), "ldstub    [%o0], %o1"},
    {A, f3r(3, O1, 0x0f, O0, G0), "swap      [%o0], %o1"},
    {A, f3a(3, O1, 0x10, O0, 0x0a, G0), "lda       [%o0] 0xa, %o1"},
    {A, f3a(3, O1, 0x11, O0, 0x1c, O2), "lduba     [%o0 + %o2] 0x1c, %o1"},
    {A, f3a(3, O1, 0x12, O0, 0, G0), "lduha     [%o0] 0, %o1"},
    {A, f3a(3, O2, 0x13, O0, 0x20, G0), "ldda      [%o0] 0x20, %o2"},
    {A, f3a(3, O1, 0x14, O0, 0x20, O2), "sta       %o1, [%o0 + %o2] 0x20"},
    {A, f3a(3, G0, 0x14, O0, 0x20, G0), "sta       %g0, [%o0] 0x20"},
    {A, f3a(3, O1, 0x15, O0, 0x0b, G0), "stba      %o1, [%o0] 0xb"},
    {A, f3a(3, O1, 0x16, O0, 0x0b, G0), "stha      %o1, [%o0] 0xb"},
    {A, f3a(3, O2, 0x17, O0, 0x0b, G0), "stda      %o2, [%o0] 0xb"},
    {A, f3a(3, O1, 0x19, O0, 1, G0), "ldsba     [%o0] 0x1, %o1"},
    {A, f3a(3, O1, 0x1a, O0, 1, G0), "ldsha     [%o0] 0x1, %o1"},
    {A, f3a(3, O1, 0x1d, O0, 0x80, G0), "ldstuba   [%o0] 0x80, %o1"},
    {A, f3a(3, O1, 0x1f, O0, 0x0b, G0), "swapa     [%o0] 0xb, %o1"},
    {A, f3i(3, 3, 0x20, O0, 0), "ld        [%o0], %f3"},
    {A, f3i(3, 0, 0x21, O0, 0), "ld        [%o0], %fsr"},
    {A, f3i(3, 2, 0x23, O0, 8), "ldd       [%o0 + 0x8], %f2"},
    {A, f3i(3, 31, 0x24, O0, -4), "st        %f31, [%o0 - 4]"},
    {A, f3i(3, 0, 0x25, O0, 0), "st        %fsr, [%o0]"},
    {A, f3i(3, 0, 0x26, O0, 0), "std       %fq, [%o0]"},
    {A, f3i(3, 2, 0x27, O0, -8), "std       %f2, [%o0 - 8]"},
    {A, f3i(3, 3, 0x30, O0, 0), "ld        [%o0], %c3"},
    {A, f3i(3, 0, 0x31, O0, 0), "ld        [%o0], %csr"},
    {A, f3i(3, 2, 0x33, O0, 0), "ldd       [%o0], %c2"},
    {A, f3i(3, 2, 0x34, O0, 0), "st        %c2, [%o0]"},
    {A, f3i(3, 0, 0x35, O0, 0), "st        %csr, [%o0]"},
    {A, f3i(3, 0, 0x36, O0, 0), "std       %cq, [%o0]"},
    {A, f3i(3, 2, 0x37, O0, 0), "std       %c2, [%o0]"},
    {A, f3a(3, O2, 0x3c, O0, 0x0a, O1), "casa      [%o0] 0xa, %o1, %o2"},
    {A, f3a(3, O2, 0x3c, O0, 0x0b, G0), "casa      [%o0] 0xb, %g0, %o2"},
    // op3 codes of op = 3 without an instruction
    {A, f3r(3, O1, 0x08, O0, 0), "unknown opcode: 0xd2420000"},
    {A, f3r(3, O1, 0x0b, O0, 0), "unknown opcode: 0xd25a0000"},
    {A, f3r(3, O1, 0x0c, O0, 0), "unknown opcode: 0xd2620000"},
    {A, f3r(3, O1, 0x0e, O0, 0), "unknown opcode: 0xd2720000"},
    {A, f3r(3, O1, 0x18, O0, 0), "unknown opcode: 0xd2c20000"},
    {A, f3r(3, O1, 0x1b, O0, 0), "unknown opcode: 0xd2da0000"},
    {A, f3r(3, O1, 0x1c, O0, 0), "unknown opcode: 0xd2e20000"},
    {A, f3r(3, O1, 0x1e, O0, 0), "unknown opcode: 0xd2f20000"},
    {A, f3r(3, O1, 0x22, O0, 0), "unknown opcode: 0xd3120000"},
    {A, f3r(3, O1, 0x28, O0, 0), "unknown opcode: 0xd3420000"},
    {A, f3r(3, O1, 0x2f, O0, 0), "unknown opcode: 0xd37a0000"},
    {A, f3r(3, O1, 0x32, O0, 0), "unknown opcode: 0xd3920000"},
    {A, f3r(3, O1, 0x38, O0, 0), "unknown opcode: 0xd3c20000"},
    {A, f3r(3, O1, 0x3d, O0, 0), "unknown opcode: 0xd3ea0000"},
    {A, f3r(3, O1, 0x3f, O0, 0), "unknown opcode: 0xd3fa0000"},
};

// Disassembles one word into a buffer of DISASM_TEXT_MAX and checks that the returned count equals
// the length of the text actually stored.
std::string disasm(uint32_t address, uint32_t word, int pad) {
  char text[DISASM_TEXT_MAX];
  int n = disassemble_instruction(text, sizeof text, address, word, pad);
  EXPECT_EQ(n, static_cast<int>(std::string(text).size()));
  return text;
}

// All rows run in one test, so SCOPED_TRACE tags any failure with the word in hex to show which
// row broke.
TEST(DisasmGolden, EveryRowGivesItsText) {
  for (const golden &g : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << "word 0x" << g.word);
    EXPECT_EQ(disasm(g.address, g.word, 0), g.text);
  }
}

// With pad set, each text must come back left-justified in 32 columns, exactly as snprintf with
// "%-32s" builds it, so shorter texts gain trailing spaces.
TEST(DisasmGolden, PadLeftJustifiesIn32Columns) {
  for (const golden &g : rows) {
    char want[DISASM_TEXT_MAX];
    snprintf(want, sizeof want, "%-32s", g.text);
    EXPECT_EQ(disasm(g.address, g.word, 1), want);
  }
  // A text longer than the pad is kept whole.
  EXPECT_EQ(disasm(A, fpo(0x36, 31, 31, 0x1ff, 31), 1), "cpop1     0x1ff, %c31, %c31, %c31");
}

// Each of the 16 condition codes, shifted into the cond field at bits 28-25, must name the same
// suffix in the three tables, and the integer names must also be what Bicc and Ticc words print
// after "b" and "t".
TEST(DisasmGolden, ConditionNamesCoverAllSixteenCodes) {
  const char *icc[] = {"n", "e",  "le", "l",  "leu", "cs", "neg", "vs",
                       "a", "ne", "g",  "ge", "gu",  "cc", "pos", "vc"};
  const char *fcc[] = {"n", "ne", "lg", "ul", "l",   "ug", "g",   "u",
                       "a", "e",  "ue", "ge", "uge", "le", "ule", "o"};
  const char *ccc[] = {"n", "123", "12", "13", "1",   "23", "2",   "3",
                       "a", "0",   "03", "02", "023", "01", "013", "012"};
  for (uint32_t c = 0; c < 16; c++) {
    EXPECT_STREQ(cond_name_icc(c << 25), icc[c]);
    EXPECT_STREQ(cond_name_fcc(c << 25), fcc[c]);
    EXPECT_STREQ(cond_name_ccc(c << 25), ccc[c]);
    char want[64];
    snprintf(want, sizeof want, "b%s", icc[c]);
    std::string got = disasm(A, f2(0, c, 2, 0), 0);
    // Only the mnemonic is compared, taken up to the first space, so the operand text and the
    // target address do not matter.
    EXPECT_EQ(got.substr(0, got.find(' ')), want);
    snprintf(want, sizeof want, "t%s", icc[c]);
    // A Ticc keeps its condition in the rd field, so passing c as rd selects it.
    got = disasm(A, f3i(2, c, 0x3a, G0, 3), 0);
    EXPECT_EQ(got.substr(0, got.find(' ')), want);
  }
}

// Every register number is used as rd, rs1 and rs2 of one add, so each name must appear three
// times in the text, and the name function must agree with it.
TEST(DisasmGolden, RegisterNames) {
  const char *want[32] = {"%g0", "%g1", "%g2", "%g3", "%g4", "%g5", "%g6", "%g7",
                          "%o0", "%o1", "%o2", "%o3", "%o4", "%o5", "%sp", "%o7",
                          "%l0", "%l1", "%l2", "%l3", "%l4", "%l5", "%l6", "%l7",
                          "%i0", "%i1", "%i2", "%i3", "%i4", "%i5", "%fp", "%i7"};
  for (uint32_t r = 0; r < 32; r++) {
    EXPECT_STREQ(int_reg_name(r), want[r]);
    EXPECT_EQ(disasm(A, f3r(2, r, 0x00, r, r), 0),
              std::string("add       ") + want[r] + ", " + want[r] + ", " + want[r]);
  }
}

// An 8-byte buffer keeps 7 characters and the terminator, and the return value is the length
// actually stored, 7, not the length of the whole text.
TEST(DisasmGolden, SmallBufferIsCutAndTerminated) {
  char text[8];
  int n = disassemble_instruction(text, sizeof text, A, f3i(3, O1, 0x00, O1, -8), 1);
  EXPECT_EQ(n, 7);
  EXPECT_STREQ(text, "ld     ");
}

// Stress check that no word, defined or not, at any address, breaks the output shape: with pad
// set, each line must be 32 to 47 characters, with no tab or newline, and a count that matches
// strlen. ASSERT stops at the first failing word.
TEST(DisasmGolden, AnyWordGivesOneShortLine) {
  // Every op/op3/op2 pattern with many operand fields, plus pseudo-random words.
  uint32_t seed = 12345;
  for (uint32_t k = 0; k < 200000; k++) {
    // A linear congruential step modulo 2^32 fixes the sequence, so a failure repeats on every
    // run.
    seed = seed * 1664525u + 1013904223u;
    // For the first 8192 words, k << 19 fills bits 31-19 with every value once, so every op, rd
    // and op3 combination is tried. The XOR mask 0x3e07ffff keeps op and op3 as k set them and
    // randomizes rd and bits 18-0.
    uint32_t word = k < 8192 ? (k << 19) ^ (seed & 0x3e07ffffu) : seed;
    char text[DISASM_TEXT_MAX];
    // The address is varied too, so PC-relative targets take varied values.
    int n = disassemble_instruction(text, sizeof text, seed ^ 0x5a5a5a5au, word, 1);
    ASSERT_GE(n, 32);
    ASSERT_LT(n, 48) << text;
    ASSERT_EQ(strlen(text), static_cast<size_t>(n));
    ASSERT_EQ(strchr(text, '\t'), nullptr);
    ASSERT_EQ(strchr(text, '\n'), nullptr);
  }
}

// print_insn_line writes to stdout, captured here through gtest's internal hooks. With pad 0 the
// line is a space, the 8-digit address, two spaces, the 8-digit word, two spaces and the unpadded
// text, with no newline.
TEST(DisasmGolden, PrintInsnLine) {
  testing::internal::CaptureStdout();
  print_insn_line(0x40000000, 0x01000000, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " 40000000  01000000  nop");
}

}  // namespace
