// Instruction word to assembler text. The text is the simulator's own and
// differs from GNU objdump on purpose: operands at column 10, "ba", "[%o1 - 8]",
// hexadecimal logical immediates, the synthetic forms.
#include "core/disasm.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Fixed-size text under construction; never overflows, never allocates.
struct insn_text {
  char buf[DISASM_TEXT_MAX];
  // Index of the terminator. It stays below sizeof buf because every append stops one byte short
  // of the end.
  size_t len = 0;

  // Copies until only the terminator's byte is left and drops the rest of s without reporting it;
  // the buffer is terminated even when s is empty.
  void add(const char *s) {
    while (*s && len + 1 < sizeof buf) buf[len++] = *s++;
    buf[len] = '\0';
  }
  void addf(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, format);
    // vsnprintf writes at most the remaining space, terminator included, but returns the full
    // length it wanted. len therefore advances by n only if that fits and otherwise stops at the
    // last byte: with a 64-byte buffer, len 60 and n 10, len becomes 63.
    int n = vsnprintf(buf + len, sizeof buf - len, format, ap);
    va_end(ap);
    if (n > 0)
      len +=
          static_cast<size_t>(n) < sizeof buf - len ? static_cast<size_t>(n) : sizeof buf - len - 1;
  }
};

// Each table is indexed by the four-bit cond field, so cond 8 gives "a" and the branch prints as
// "ba".
constexpr const char *icc_names[16] = {"n", "e",  "le", "l",  "leu", "cs", "neg", "vs",
                                       "a", "ne", "g",  "ge", "gu",  "cc", "pos", "vc"};
constexpr const char *fcc_names[16] = {"n", "ne", "lg", "ul", "l",   "ug", "g",   "u",
                                       "a", "e",  "ue", "ge", "uge", "le", "ule", "o"};
constexpr const char *ccc_names[16] = {"n", "123", "12", "13", "1",   "23", "2",   "3",
                                       "a", "0",   "03", "02", "023", "01", "013", "012"};

// Registers 14 and 30 are printed under their stack and frame pointer names rather than as
// numbered out and in registers.
constexpr const char *reg_names[32] = {"%g0", "%g1", "%g2", "%g3", "%g4", "%g5", "%g6", "%g7",  //
                                       "%o0", "%o1", "%o2", "%o3", "%o4", "%o5", "%sp", "%o7",  //
                                       "%l0", "%l1", "%l2", "%l3", "%l4", "%l5", "%l6", "%l7",  //
                                       "%i0", "%i1", "%i2", "%i3", "%i4", "%i5", "%fp", "%i7"};

// Decoded fields of one word.
struct fields {
  uint32_t word;
  uint32_t address;
  // Every field is extracted from every word, whatever its format. cond and annul overlap rd, and
  // opf overlaps asi, so each printer reads only the fields its format defines.
  uint32_t op, rd, op2, op3, rs1, i, rs2, asi, opf, cond, annul;
  int32_t simm13;
};

fields decode(uint32_t address, uint32_t w) {
  fields f{};
  f.word = w;
  f.address = address;
  f.op = w >> 30;
  f.rd = (w >> 25) & 0x1f;
  f.op2 = (w >> 22) & 7;
  f.op3 = (w >> 19) & 0x3f;
  f.rs1 = (w >> 14) & 0x1f;
  f.i = (w >> 13) & 1;
  f.rs2 = w & 0x1f;
  f.asi = (w >> 5) & 0xff;
  f.opf = (w >> 5) & 0x1ff;
  f.cond = (w >> 25) & 0xf;
  f.annul = (w >> 29) & 1;
  // The left shift puts bit 12 in the sign position and the arithmetic right shift sign-extends
  // it, so the field 0x1fff becomes -1.
  f.simm13 = static_cast<int32_t>(w << 19) >> 19;
  return f;
}

// The mask keeps any value inside the 32-entry table.
const char *R(uint32_t r) { return reg_names[r & 31]; }

// Logical instructions (and the writes of state registers) show their
// immediates in hexadecimal even when negative.
bool logical_op3(uint32_t op3) {
  // Accepts the and, or, xor, andn, orn and xnor opcodes with and without cc, plus the four
  // state-register writes 0x30 to 0x33.
  switch (op3) {
    case 0x01:
    case 0x11:
    case 0x05:
    case 0x15:
    case 0x02:
    case 0x12:
    case 0x06:
    case 0x16:
    case 0x03:
    case 0x13:
    case 0x07:
    case 0x17:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33: return true;
    default: return false;
  }
}

void add_imm(insn_text &t, int32_t v, bool logical) {
  // Non-negative values and logical operands print as unsigned hex, so a logical -1 prints as
  // 0xffffffff and a zero prints as plain "0"; other negative values print in decimal.
  if (v >= 0 || logical)
    t.addf("%#x", static_cast<unsigned>(v));
  else
    t.addf("%d", v);
}

// Second operand: rs2 or the immediate.
void add_op2(insn_text &t, const fields &f, bool logical) {
  if (f.i)
    add_imm(t, f.simm13, logical);
  else
    t.add(R(f.rs2));
}

// A: rs1, op2, rd.
void form_a(insn_text &t, const fields &f) {
  t.add(R(f.rs1));
  t.add(", ");
  add_op2(t, f, logical_op3(f.op3));
  t.add(", ");
  t.add(R(f.rd));
}

// A' without rd: operands that are %g0 (or an immediate 0 beside rs1) left out.
void form_a_omit(insn_text &t, const fields &f) {
  bool logical = logical_op3(f.op3);
  bool have_rs1 = f.rs1 != 0;
  // An immediate is shown when it is nonzero or when there is no rs1 to stand in its place. For
  // example, rs1 %o1 with immediate 0 prints only "%o1", and register form with rs1 and rs2 both
  // %g0 prints "%g0".
  bool have_op2 = f.i ? (f.simm13 != 0 || !have_rs1) : f.rs2 != 0;
  if (have_rs1) t.add(R(f.rs1));
  if (have_op2) {
    if (have_rs1) t.add(", ");
    add_op2(t, f, logical);
  }
  if (!have_rs1 && !have_op2) t.add(f.i ? "0" : "%g0");
}

// P: rs1, op2.
void form_p(insn_text &t, const fields &f) {
  t.add(R(f.rs1));
  t.add(", ");
  add_op2(t, f, logical_op3(f.op3));
}

// E: an address expression.
void form_e(insn_text &t, const fields &f) {
  if (f.i) {
    // simm13 lies within ±4096, so negating it below cannot overflow.
    int32_t v = f.simm13;
    // With rs1 as %g0 the expression is an absolute address, printed alone: negative values in
    // decimal, others in hex.
    if (f.rs1 == 0) {
      if (v < 0)
        t.addf("%d", v);
      else
        t.addf("%#x", static_cast<unsigned>(v));
      return;
    }
    t.add(R(f.rs1));
    // A zero offset prints the register alone. A negative offset is printed as a subtraction of
    // its magnitude, so rs1 %o1 with -8 gives "%o1 - 8".
    if (v > 0)
      t.addf(" + %#x", static_cast<unsigned>(v));
    else if (v < 0)
      t.addf(" - %d", -v);
    return;
  }
  // %g0 is left out of register sums unless both operands are %g0, which prints "%g0".
  if (f.rs1 == 0 && f.rs2 == 0) {
    t.add("%g0");
    return;
  }
  if (f.rs1 != 0) t.add(R(f.rs1));
  if (f.rs1 != 0 && f.rs2 != 0) t.add(" + ");
  if (f.rs2 != 0) t.add(R(f.rs2));
}

// M: [E], with " asi" for the alternate forms.
void form_m(insn_text &t, const fields &f, bool alternate) {
  t.add("[");
  form_e(t, f);
  t.add("]");
  // The ASI is printed in hex after the closing bracket, as in "[%o1] 0x80".
  if (alternate) t.addf(" %#x", f.asi);
}

void unknown(insn_text &t, const fields &f) { t.addf("unknown opcode: 0x%08x", f.word); }

// ---- op = 0 --------------------------------------------------------------

void format2(insn_text &t, const fields &f) {
  // disp22 is sign-extended and counted in words. With disp22 equal to -1 at address 0x1000, the
  // target is 0xffc, the unsigned arithmetic wrapping around.
  int32_t disp22 = static_cast<int32_t>(f.word << 10) >> 10;
  uint32_t target = f.address + static_cast<uint32_t>(disp22) * 4u;
  const char *annul = f.annul ? ",a" : "";
  switch (f.op2) {
    case 0: t.add("unimp"); break;
    case 2: t.addf("b%s%s\t0x%08x", icc_names[f.cond], annul, target); break;
    case 4:
      // sethi into %g0 prints as nop, whatever the immediate.
      if (f.rd == 0) {
        t.add("nop");
      } else {
        // The 22-bit immediate is moved into the high bits, so an immediate of 1 prints as
        // %hi(0x400).
        t.addf("sethi\t%%hi(%#x), ", (f.word & 0x3fffff) << 10);
        t.add(R(f.rd));
      }
      break;
    case 6: t.addf("fb%s%s\t0x%08x", fcc_names[f.cond], annul, target); break;
    case 7: t.addf("cb%s%s\t0x%08x", ccc_names[f.cond], annul, target); break;
    // op2 values 1, 3 and 5 have no mnemonic here.
    default: unknown(t, f); break;
  }
}

// ---- op = 2 --------------------------------------------------------------

struct fpop_name {
  uint16_t opf;
  uint8_t operands;  // 2: rs2, rd; 3: rs1, rs2, rd
  const char *name;
};
constexpr fpop_name fpop1_names[] = {
    {0x01, 2, "fmovs"},  {0x05, 2, "fnegs"},  {0x09, 2, "fabss"},  {0x29, 2, "fsqrts"},
    {0x2a, 2, "fsqrtd"}, {0x2b, 2, "fsqrtq"}, {0xc4, 2, "fitos"},  {0xc6, 2, "fdtos"},
    {0xc7, 2, "fqtos"},  {0xc8, 2, "fitod"},  {0xc9, 2, "fstod"},  {0xcb, 2, "fqtod"},
    {0xcc, 2, "fitoq"},  {0xcd, 2, "fstoq"},  {0xce, 2, "fdtoq"},  {0xd1, 2, "fstoi"},
    {0xd2, 2, "fdtoi"},  {0xd3, 2, "fqtoi"},  {0x41, 3, "fadds"},  {0x42, 3, "faddd"},
    {0x43, 3, "faddq"},  {0x45, 3, "fsubs"},  {0x46, 3, "fsubd"},  {0x47, 3, "fsubq"},
    {0x49, 3, "fmuls"},  {0x4a, 3, "fmuld"},  {0x4b, 3, "fmulq"},  {0x4d, 3, "fdivs"},
    {0x4e, 3, "fdivd"},  {0x4f, 3, "fdivq"},  {0x69, 3, "fsmuld"}, {0x6e, 3, "fdmulq"},
};
constexpr fpop_name fpop2_names[] = {
    {0x51, 2, "fcmps"},  {0x52, 2, "fcmpd"},  {0x53, 2, "fcmpq"},
    {0x55, 2, "fcmpes"}, {0x56, 2, "fcmped"}, {0x57, 2, "fcmpeq"},
};

// Linear search on opf. Compare forms print rs1 and rs2 and no destination. An opf not in the
// table prints the word in hex without a 0x prefix.
void fpop(insn_text &t, const fields &f, const fpop_name *table, size_t n, bool compare) {
  for (size_t k = 0; k < n; k++) {
    if (table[k].opf != f.opf) continue;
    t.add(table[k].name);
    t.add("\t");
    if (compare)
      t.addf("%%f%u, %%f%u", f.rs1, f.rs2);
    else if (table[k].operands == 2)
      t.addf("%%f%u, %%f%u", f.rs2, f.rd);
    else
      t.addf("%%f%u, %%f%u, %%f%u", f.rs1, f.rs2, f.rd);
    return;
  }
  t.addf("unknown fpop:\t%08x", f.word);
}

// wr and mov forms of the state-register writes, without the destination.
void write_operands(insn_text &t, const fields &f) {
  // Tests the low five bits of the word, which are rs2 in register form and the low bits of simm13
  // in immediate form. When rs1 is %g0 or those bits are zero, the mov form is used with %g0
  // operands left out.
  if (f.rs1 != 0 && (f.word & 0x1f) != 0) {
    t.add("wr\t");
    form_p(t, f);
  } else {
    t.add("mov\t");
    form_a_omit(t, f);
  }
}

// Indexed by op3. Null entries reach the generic path in op_arith and print as unknown. Opcodes
// that the switch in op_arith handles return before this table is read, except save, restore and
// those that break out of the switch.
constexpr const char *arith_names[64] = {
    "add",    "and",    "or",       "xor",      "sub",    "andn",    "orn",    "xnor",
    "addx",   nullptr,  "umul",     "smul",     "subx",   nullptr,   "udiv",   "sdiv",
    "addcc",  "andcc",  "orcc",     "xorcc",    "subcc",  "andncc",  "orncc",  "xnorcc",
    "addxcc", nullptr,  "umulcc",   "smulcc",   "subxcc", nullptr,   "udivcc", "sdivcc",
    "taddcc", "tsubcc", "taddcctv", "tsubcctv", "mulscc", "sll",     "srl",    "sra",
    nullptr,  nullptr,  nullptr,    nullptr,    nullptr,  nullptr,   nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,    nullptr,    nullptr,  nullptr,   nullptr,  nullptr,
    nullptr,  nullptr,  nullptr,    nullptr,    "save",   "restore", "umac",   "smac"};

void op_arith(insn_text &t, const fields &f) {
  switch (f.op3) {
    case 0x02:  // or
      // or with %g0 is shown as a synthetic form, checked in this order: both registers %g0 gives
      // clr; an immediate 0 gives a move of rs1, or "mov 0, %o0" when rs1 is %g0; rs1 as %g0 gives
      // a move of the immediate or of rs2.
      if (!f.i && f.rs1 == 0 && f.rs2 == 0) {
        t.addf("clr\t%s", R(f.rd));
      } else if (f.i && f.simm13 == 0) {
        t.addf("mov\t%s, %s", f.rs1 ? R(f.rs1) : "0", R(f.rd));
      } else if (f.i && f.rs1 == 0) {
        t.add("mov\t");
        add_imm(t, f.simm13, true);
        t.addf(", %s", R(f.rd));
      } else if (!f.i && f.rs1 == 0) {
        t.addf("mov\t%s, %s", R(f.rs2), R(f.rd));
      } else {
        t.add("or\t");
        form_a(t, f);
      }
      return;
    case 0x04:  // sub
      // sub from %g0 prints as neg, with a single operand when the source and destination are the
      // same register.
      if (!f.i && f.rs1 == 0) {
        if (f.rs2 == f.rd)
          t.addf("neg\t%s", R(f.rd));
        else
          t.addf("neg\t%s, %s", R(f.rs2), R(f.rd));
        return;
      }
      break;
    case 0x07:  // xnor
      // xnor with %g0 prints as not, with a single operand when rs1 and rd are the same register.
      if (!f.i && f.rs2 == 0) {
        if (f.rs1 == f.rd)
          t.addf("not\t%s", R(f.rd));
        else
          t.addf("not\t%s, %s", R(f.rs1), R(f.rd));
        return;
      }
      break;
    case 0x12:  // orcc
      // orcc into %g0 with one source %g0 prints as tst of the other source; when both are %g0 it
      // prints "tst %g0".
      if (f.rd == 0 && !f.i && (f.rs1 == 0 || f.rs2 == 0)) {
        t.addf("tst\t%s", R(f.rs1 != 0 ? f.rs1 : f.rs2));
        return;
      }
      break;
    case 0x14:  // subcc
      if (f.rd == 0) {
        t.add("cmp\t");
        form_p(t, f);
        return;
      }
      break;
    case 0x28:
      // rs1 selects the state register that is read: 0 is %y, 15 with rd %g0 is stbar, and any
      // other value is %asr followed by the number.
      if (f.rs1 == 0)
        t.addf("mov\t%%y, %s", R(f.rd));
      else if (f.rs1 == 15 && f.rd == 0)
        t.add("stbar");
      else
        t.addf("mov\t%%asr%u, %s", f.rs1, R(f.rd));
      return;
    case 0x29: t.addf("mov\t%%psr, %s", R(f.rd)); return;
    case 0x2a: t.addf("mov\t%%wim, %s", R(f.rd)); return;
    case 0x2b: t.addf("mov\t%%tbr, %s", R(f.rd)); return;
    case 0x30:
      write_operands(t, f);
      if (f.rd == 0)
        t.add(", %y");
      else
        t.addf(", %%asr%u", f.rd);
      return;
    case 0x31:
      // With a nonzero rd, this write prints as pwr and keeps the destination %psr.
      if (f.rd != 0) {
        t.add("pwr\t");
        form_a_omit(t, f);
      } else {
        write_operands(t, f);
      }
      t.add(", %psr");
      return;
    case 0x32:
      write_operands(t, f);
      t.add(", %wim");
      return;
    case 0x33:
      write_operands(t, f);
      t.add(", %tbr");
      return;
    case 0x34: fpop(t, f, fpop1_names, sizeof fpop1_names / sizeof fpop1_names[0], false); return;
    case 0x35: fpop(t, f, fpop2_names, sizeof fpop2_names / sizeof fpop2_names[0], true); return;
    case 0x36:
    case 0x37:
      // op3 0x36 prints as cpop1 and 0x37 as cpop2, with opf in hex.
      t.addf("cpop%u\t%#x, %%c%u, %%c%u, %%c%u", f.op3 - 0x35, f.opf, f.rs1, f.rs2, f.rd);
      return;
    case 0x38:  // jmpl
      // rd 15 (%o7) is shown as call. rd %g0 with offset 8 from %i7 is ret and from %o7 is retl;
      // any other rd %g0 case is jmp.
      if (f.rd == 15) {
        t.add("call\t");
        form_e(t, f);
      } else if (f.rd != 0) {
        t.add("jmpl\t");
        form_e(t, f);
        t.addf(", %s", R(f.rd));
      } else if (f.i && f.simm13 == 8 && f.rs1 == 31) {
        t.add("ret");
      } else if (f.i && f.simm13 == 8 && f.rs1 == 15) {
        t.add("retl");
      } else {
        t.add("jmp\t");
        form_e(t, f);
      }
      return;
    case 0x39:
      t.add("rett\t");
      form_e(t, f);
      return;
    case 0x3a:
      // Trap conditions reuse the integer condition names, so cond 8 prints "ta".
      t.addf("t%s\t", icc_names[f.cond]);
      form_e(t, f);
      return;
    case 0x3b:
      t.add("flush\t");
      form_e(t, f);
      return;
    case 0x3c:
    case 0x3d:
      t.add(arith_names[f.op3]);
      t.add("\t");
      // save and restore into %g0 print with no operands at all, though the tab is still added and
      // later expanded to blanks.
      if (f.rd != 0) form_a(t, f);
      return;
    default: break;
  }
  const char *name = arith_names[f.op3];
  if (!name) {
    unknown(t, f);
    return;
  }
  t.add(name);
  t.add("\t");
  form_a(t, f);
}

// ---- op = 3 --------------------------------------------------------------

enum mem_form : uint8_t {
  MF_NONE,
  MF_LOAD,           // M, rd
  MF_STORE,          // rd, M
  MF_STORE_CLR,      // rd, M or clr M
  MF_LOAD_F,         // M, %fN
  MF_STORE_F,        // %fN, M
  MF_LOAD_C,         // M, %cN
  MF_STORE_C,        // %cN, M
  MF_LOAD_SPECIAL,   // M, special
  MF_STORE_SPECIAL,  // special, M
  MF_CASA,
};
struct mem_op {
  mem_form form;
  const char *name;
  // Indexed by op3. The alternate-space forms occupy 0x10 to 0x1f.
  const char *special;  // state register of the special forms, clr name of MF_STORE_CLR
};
constexpr mem_op mem_ops[64] = {
    /*00*/ {MF_LOAD, "ld", nullptr},         {MF_LOAD, "ldub", nullptr},
    /*02*/ {MF_LOAD, "lduh", nullptr},       {MF_LOAD, "ldd", nullptr},
    /*04*/ {MF_STORE_CLR, "st", "clr"},      {MF_STORE_CLR, "stb", "clrb"},
    /*06*/ {MF_STORE_CLR, "sth", "clrh"},    {MF_STORE, "std", nullptr},
    /*08*/ {MF_NONE, nullptr, nullptr},      {MF_LOAD, "ldsb", nullptr},
    /*0a*/ {MF_LOAD, "ldsh", nullptr},       {MF_NONE, nullptr, nullptr},
    /*0c*/ {MF_NONE, nullptr, nullptr},      {MF_LOAD, "ldstub", nullptr},
    /*0e*/ {MF_NONE, nullptr, nullptr},      {MF_LOAD, "swap", nullptr},
    /*10*/ {MF_LOAD, "lda", nullptr},        {MF_LOAD, "lduba", nullptr},
    /*12*/ {MF_LOAD, "lduha", nullptr},      {MF_LOAD, "ldda", nullptr},
    /*14*/ {MF_STORE, "sta", nullptr},       {MF_STORE, "stba", nullptr},
    /*16*/ {MF_STORE, "stha", nullptr},      {MF_STORE, "stda", nullptr},
    /*18*/ {MF_NONE, nullptr, nullptr},      {MF_LOAD, "ldsba", nullptr},
    /*1a*/ {MF_LOAD, "ldsha", nullptr},      {MF_NONE, nullptr, nullptr},
    /*1c*/ {MF_NONE, nullptr, nullptr},      {MF_LOAD, "ldstuba", nullptr},
    /*1e*/ {MF_NONE, nullptr, nullptr},      {MF_LOAD, "swapa", nullptr},
    /*20*/ {MF_LOAD_F, "ld", nullptr},       {MF_LOAD_SPECIAL, "ld", "%fsr"},
    /*22*/ {MF_NONE, nullptr, nullptr},      {MF_LOAD_F, "ldd", nullptr},
    /*24*/ {MF_STORE_F, "st", nullptr},      {MF_STORE_SPECIAL, "st", "%fsr"},
    /*26*/ {MF_STORE_SPECIAL, "std", "%fq"}, {MF_STORE_F, "std", nullptr},
    /*28*/ {MF_NONE, nullptr, nullptr},      {MF_NONE, nullptr, nullptr},
    /*2a*/ {MF_NONE, nullptr, nullptr},      {MF_NONE, nullptr, nullptr},
    /*2c*/ {MF_NONE, nullptr, nullptr},      {MF_NONE, nullptr, nullptr},
    /*2e*/ {MF_NONE, nullptr, nullptr},      {MF_NONE, nullptr, nullptr},
    /*30*/ {MF_LOAD_C, "ld", nullptr},       {MF_LOAD_SPECIAL, "ld", "%csr"},
    /*32*/ {MF_NONE, nullptr, nullptr},      {MF_LOAD_C, "ldd", nullptr},
    /*34*/ {MF_STORE_C, "st", nullptr},      {MF_STORE_SPECIAL, "st", "%csr"},
    /*36*/ {MF_STORE_SPECIAL, "std", "%cq"}, {MF_STORE_C, "std", nullptr},
    /*38*/ {MF_NONE, nullptr, nullptr},      {MF_NONE, nullptr, nullptr},
    /*3a*/ {MF_NONE, nullptr, nullptr},      {MF_NONE, nullptr, nullptr},
    /*3c*/ {MF_CASA, "casa", nullptr},       {MF_NONE, nullptr, nullptr},
    /*3e*/ {MF_NONE, nullptr, nullptr},      {MF_NONE, nullptr, nullptr},
};

void op_mem(insn_text &t, const fields &f) {
  const mem_op &m = mem_ops[f.op3];
  // Only the MF_LOAD and MF_STORE cases pass alt on to form_m, so only they print the ASI.
  bool alt = (f.op3 & 0x30) == 0x10;
  switch (m.form) {
    case MF_NONE: unknown(t, f); return;
    case MF_LOAD:
      t.addf("%s\t", m.name);
      form_m(t, f, alt);
      t.addf(", %s", R(f.rd));
      return;
    case MF_STORE_CLR:
      // A store of %g0 prints as its clr form, for example "clr [%o1]"; any other rd falls through
      // to the plain store.
      if (f.rd == 0) {
        t.addf("%s\t", m.special);
        form_m(t, f, false);
        return;
      }
      [[fallthrough]];
    case MF_STORE:
      t.addf("%s\t%s, ", m.name, R(f.rd));
      form_m(t, f, alt);
      return;
    case MF_LOAD_F:
    case MF_LOAD_C:
      t.addf("%s\t", m.name);
      form_m(t, f, false);
      // The doubled percent sign produces a literal one, so a float load into register 3 ends in
      // ", %f3".
      t.addf(", %%%c%u", m.form == MF_LOAD_F ? 'f' : 'c', f.rd);
      return;
    case MF_STORE_F:
    case MF_STORE_C:
      t.addf("%s\t%%%c%u, ", m.name, m.form == MF_STORE_F ? 'f' : 'c', f.rd);
      form_m(t, f, false);
      return;
    case MF_LOAD_SPECIAL:
      t.addf("%s\t", m.name);
      form_m(t, f, false);
      t.addf(", %s", m.special);
      return;
    case MF_STORE_SPECIAL:
      t.addf("%s\t%s, ", m.name, m.special);
      form_m(t, f, false);
      return;
    // casa prints only rs1 inside the brackets and always shows the ASI, whatever the i bit.
    case MF_CASA: t.addf("casa\t[%s] %#x, %s, %s", R(f.rs1), f.asi, R(f.rs2), R(f.rd)); return;
  }
}

// Tabs become blanks up to column 10; from column 9 on a tab is one blank.
size_t expand_tabs(char *out, size_t size, const char *in) {
  // Each tab emits at least one blank and pads until column 10, so "ld\t" becomes "ld" plus eight
  // blanks and the operands start at index 10. A mnemonic of nine or more characters gets one
  // blank. The output is cut at size - 1 and the returned length excludes the terminator.
  size_t n = 0;
  for (; *in && n + 1 < size; in++) {
    if (*in != '\t') {
      out[n++] = *in;
      continue;
    }
    do {
      out[n++] = ' ';
    } while (n < 10 && n + 1 < size);
  }
  out[n] = '\0';
  return n;
}

}  // namespace

// Only bits 25 to 28 of the word are used, so any word gives a name.
const char *cond_name_icc(uint32_t word) { return icc_names[(word >> 25) & 0xf]; }
const char *cond_name_fcc(uint32_t word) { return fcc_names[(word >> 25) & 0xf]; }
const char *cond_name_ccc(uint32_t word) { return ccc_names[(word >> 25) & 0xf]; }
const char *int_reg_name(uint32_t r) { return R(r); }

// Returns the number of characters stored, not counting the terminator. A null buffer or zero size
// returns 0 without writing.
int disassemble_instruction(char *text, size_t size, uint32_t address, uint32_t word, int pad) {
  if (!text || size == 0) return 0;
  fields f = decode(address, word);
  insn_text t;
  // buf has no initializer, so it is terminated before any append.
  t.buf[0] = '\0';
  switch (f.op) {
    case 0: format2(t, f); break;
    // Shifting left by two drops the op bits and scales the 30-bit displacement to bytes. For
    // example, 0x40000001 at 0x1000 targets 0x1004, with wraparound.
    case 1: t.addf("call\t0x%08x", address + (word << 2)); break;
    case 2: op_arith(t, f); break;
    default: op_mem(t, f); break;
  }
  char expanded[DISASM_TEXT_MAX];
  expand_tabs(expanded, sizeof expanded, t.buf);
  // A nonzero pad left-justifies the text in 32 columns. snprintf truncates to size but returns
  // the length it wanted.
  int n = pad ? snprintf(text, size, "%-32s", expanded) : snprintf(text, size, "%s", expanded);
  if (n < 0) {
    text[0] = '\0';
    return 0;
  }
  // The count is clamped to what was stored: with pad and size 16, n is 32 and the result is 15.
  return static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}
