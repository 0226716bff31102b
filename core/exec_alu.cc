// Integer arithmetic, multiply and divide, multiply-accumulate and the state registers.
#include "core/cpu_config.h"
#include "core/exec.h"
#include "core/machine.h"

namespace {

// Yields the carry flag as 0 or 1 so addx and subx can add or subtract it directly.
inline uint32_t carry(const cpu_state *cpu) { return (cpu->psr & PSR_C) ? 1u : 0u; }

// Replaces icc; a following conditional branch waits for it.
inline void set_icc(cpu_state *cpu, uint32_t icc) {
  // Only the icc bits change; the rest of the PSR is kept. cc_ready is the instruction count up to
  // which a conditional branch in exec_bicc must wait: set at count 100 it holds 102, so a branch
  // at 101 adds two cycles, one at 102 adds one, and one at 103 adds none.
  cpu->psr = (cpu->psr & ~PSR_ICC) | icc;
  cpu->cc_ready = static_cast<int64_t>(cpu->insn_count) + 2;
}
// Bit 23 takes r's sign and bit 22 is set only when r is zero: r = 0 gives 0x400000, r =
// 0x80000000 gives 0x800000.
inline uint32_t nz(uint32_t r) { return ((r >> 31) << 23) | (static_cast<uint32_t>(r == 0) << 22); }

// V and C from the sign bits; valid with a carry (borrow) in as well.
inline uint32_t add_icc(uint32_t a, uint32_t b, uint32_t r) {
  // Bit 21 is set when both operands differ in sign from the result, and bit 20 holds the carry
  // out of bit 31. Example: 0x7fffffff + 1 = 0x80000000 sets bit 21 but not bit 20.
  return nz(r) | ((((a ^ r) & (b ^ r)) >> 31) << 21) | ((((a & b) | ((a | b) & ~r)) >> 31) << 20);
}
inline uint32_t sub_icc(uint32_t a, uint32_t b, uint32_t r) {
  // Bit 21 is set when the operands differ in sign and the result's sign differs from a. Bit 20 is
  // the borrow. Example: 0 - 1 = 0xffffffff sets bit 20 and not bit 21.
  return nz(r) | ((((a ^ b) & (a ^ r)) >> 31) << 21) | ((((~a & b) | (r & (~a | b))) >> 31) << 20);
}

// Forms without cc write rd only and leave the PSR and cc_ready untouched.
void op_add(cpu_state *, uint32_t a, uint32_t b, uint32_t *rd) { *rd = a + b; }
void op_and(cpu_state *, uint32_t a, uint32_t b, uint32_t *rd) { *rd = a & b; }
void op_or(cpu_state *, uint32_t a, uint32_t b, uint32_t *rd) { *rd = a | b; }
void op_xor(cpu_state *, uint32_t a, uint32_t b, uint32_t *rd) { *rd = a ^ b; }
void op_sub(cpu_state *, uint32_t a, uint32_t b, uint32_t *rd) { *rd = a - b; }
void op_andn(cpu_state *, uint32_t a, uint32_t b, uint32_t *rd) { *rd = a & ~b; }
void op_orn(cpu_state *, uint32_t a, uint32_t b, uint32_t *rd) { *rd = a | ~b; }
void op_xnor(cpu_state *, uint32_t a, uint32_t b, uint32_t *rd) { *rd = ~(a ^ b); }
// The carry in is whatever C the PSR holds from an earlier cc instruction.
void op_addx(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) { *rd = a + b + carry(cpu); }
void op_subx(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) { *rd = a - b - carry(cpu); }

// The cc forms compute the flags from the operands and the result before rd is written.
void op_addcc(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  const uint32_t r = a + b;
  set_icc(cpu, add_icc(a, b, r));
  *rd = r;
}
void op_addxcc(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  const uint32_t r = a + b + carry(cpu);
  set_icc(cpu, add_icc(a, b, r));
  *rd = r;
}
void op_subcc(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  const uint32_t r = a - b;
  set_icc(cpu, sub_icc(a, b, r));
  *rd = r;
}
void op_subxcc(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  const uint32_t r = a - b - carry(cpu);
  set_icc(cpu, sub_icc(a, b, r));
  *rd = r;
}
// One template serves all six logical cc forms; each function F gives a separate handler
// instantiation.
template <uint32_t (*F)(uint32_t, uint32_t)>
void op_logic_cc(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  const uint32_t r = F(a, b);
  // Only N and Z can be set; V and C end up clear because set_icc replaces the whole icc field.
  set_icc(cpu, nz(r));
  *rd = r;
}
constexpr uint32_t f_and(uint32_t a, uint32_t b) { return a & b; }
constexpr uint32_t f_or(uint32_t a, uint32_t b) { return a | b; }
constexpr uint32_t f_xor(uint32_t a, uint32_t b) { return a ^ b; }
constexpr uint32_t f_andn(uint32_t a, uint32_t b) { return a & ~b; }
constexpr uint32_t f_orn(uint32_t a, uint32_t b) { return a | ~b; }
constexpr uint32_t f_xnor(uint32_t a, uint32_t b) { return ~(a ^ b); }

// Tagged arithmetic: the two low bits of either operand are a tag.
void op_taddcc(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  const uint32_t r = a + b;
  uint32_t icc = add_icc(a, b, r);
  // A nonzero tag in either operand forces V on top of arithmetic overflow: 4 + 5 sets V since (4
  // | 5) & 3 = 1.
  if ((a | b) & 3) icc |= PSR_V;
  set_icc(cpu, icc);
  *rd = r;
}
void op_tsubcc(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  const uint32_t r = a - b;
  uint32_t icc = sub_icc(a, b, r);
  if ((a | b) & 3) icc |= PSR_V;
  set_icc(cpu, icc);
  *rd = r;
}
void op_taddcctv(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  const uint32_t r = a + b;
  const uint32_t icc = add_icc(a, b, r);
  // On tag or arithmetic overflow the trap is raised before anything is written, so rd and icc
  // keep their old values.
  if ((icc & PSR_V) || ((a | b) & 3)) {
    raise_trap(cpu, TT_TAG_OVERFLOW);
    return;
  }
  set_icc(cpu, icc);
  *rd = r;
}
void op_tsubcctv(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  const uint32_t r = a - b;
  const uint32_t icc = sub_icc(a, b, r);
  if ((icc & PSR_V) || ((a | b) & 3)) {
    raise_trap(cpu, TT_TAG_OVERFLOW);
    return;
  }
  set_icc(cpu, icc);
  *rd = r;
}

// Only the low five bits of b count, so a shift count of 33 shifts by one.
void op_sll(cpu_state *, uint32_t a, uint32_t b, uint32_t *rd) { *rd = a << (b & 31); }
void op_srl(cpu_state *, uint32_t a, uint32_t b, uint32_t *rd) { *rd = a >> (b & 31); }
// Casting to int32_t makes the shift arithmetic, so the sign bit is copied in.
void op_sra(cpu_state *, uint32_t a, uint32_t b, uint32_t *rd) {
  *rd = static_cast<uint32_t>(static_cast<int32_t>(a) >> (b & 31));
}

void op_mulscc(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  // N xor V becomes bit 31 of the shifted first operand.
  const uint32_t nv = ((cpu->psr & PSR_N) != 0) != ((cpu->psr & PSR_V) != 0);
  const uint32_t op1 = (nv << 31) | (a >> 1);
  // b is added only when the low bit of Y is 1. Y is read here, before it is shifted below.
  const uint32_t addend = (cpu->y & 1) ? b : 0;
  const uint32_t r = op1 + addend;
  // Y shifts right one place and takes a's low bit into bit 31.
  cpu->y = (a << 31) | (cpu->y >> 1);
  set_icc(cpu, add_icc(op1, addend, r));
  *rd = r;
}

template <bool Signed, bool CC>
void op_mul(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  // With nov8 configured, every multiply form traps as illegal.
  if (core_config().nov8) {
    raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
    return;
  }
  uint64_t p;
  // Signed operands are widened through int64_t so the product keeps its sign. For example, -1 * 2
  // gives Y = 0xffffffff and rd = 0xfffffffe. Unsigned 0xffffffff * 2 gives Y = 1 and the same rd.
  if (Signed)
    p = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)) *
                              static_cast<int64_t>(static_cast<int32_t>(b)));
  else
    p = static_cast<uint64_t>(a) * b;
  // The configured multiply latency replaces the cycle count rather than adding to it.
  cpu->cycles = static_cast<uint32_t>(core_config().mul_cycles);
  const uint32_t r = static_cast<uint32_t>(p);
  cpu->y = static_cast<uint32_t>(p >> 32);
  // The cc forms set only N and Z from the low word; V and C become clear.
  if (CC) set_icc(cpu, nz(r));
  *rd = r;
}

// Without the V8 divide, or with a zero divisor, a divide traps instead.
inline bool divide_traps(cpu_state *cpu, uint32_t divisor) {
  // nov8 is checked first, so with nov8 a zero divisor still gives the illegal-instruction trap.
  if (core_config().nov8) {
    raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
    return true;
  }
  if (divisor == 0) {
    raise_trap(cpu, TT_DIVISION_BY_ZERO);
    return true;
  }
  return false;
}

template <bool CC>
void op_udiv(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  if (divide_traps(cpu, b)) return;
  cpu->cycles = 35;
  // The dividend is Y:a taken as 64 bits.
  const uint64_t q = ((static_cast<uint64_t>(cpu->y) << 32) | a) / b;
  uint32_t r, icc;
  // A quotient wider than 32 bits saturates to 0xffffffff with N and V set and Z and C clear. For
  // example, Y = 1, a = 0 and b = 1 give 2^32, which saturates. The flags are worked out either
  // way but are written only by the cc form.
  if (q > 0xffffffffull) {
    r = 0xffffffffu;
    icc = PSR_N | PSR_V;
  } else {
    r = static_cast<uint32_t>(q);
    icc = nz(r);
  }
  if (CC) set_icc(cpu, icc);
  *rd = r;
}

template <bool CC>
void op_sdiv(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  if (divide_traps(cpu, b)) return;
  cpu->cycles = 35;
  uint32_t r;
  bool overflow = false;
  // This dividend is INT64_MIN, and dividing it by -1 in int64_t is undefined in C++. The case is
  // therefore handled apart and saturates positive.
  if (cpu->y == 0x80000000u && a == 0 && b == 0xffffffffu) {
    // -2^63 / -1 does not fit the host division either.
    r = 0x7fffffffu;
    overflow = true;
  } else {
    // Y:a is read as a signed 64-bit dividend and b as a signed 32-bit divisor.
    const int64_t dividend = static_cast<int64_t>((static_cast<uint64_t>(cpu->y) << 32) | a);
    const int64_t divisor = static_cast<int32_t>(b);
    const int64_t q = dividend / divisor;
    // Quotients outside int32_t saturate to the nearer bound and flag overflow.
    if (q > INT32_MAX) {
      r = 0x7fffffffu;
      overflow = true;
    } else if (q < INT32_MIN) {
      r = 0x80000000u;
      overflow = true;
    } else if (q == INT32_MIN) {
      r = 0x80000000u;
      overflow = (dividend % divisor) != 0;
    } else {
      r = static_cast<uint32_t>(static_cast<int32_t>(q));
    }
  }
  if (CC) {
    // N follows the result's sign, and Z is set only when there is no overflow. C is never set.
    uint32_t icc = (r & 0x80000000u) ? PSR_N : 0;
    if (overflow)
      icc |= PSR_V;
    else if (r == 0)
      icc |= PSR_Z;
    set_icc(cpu, icc);
  }
  *rd = r;
}

void op_divscc(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  // Traps unless the sparclite option is set.
  if (!core_config().sparclite) {
    raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
    return;
  }
  // Y is saved because R overwrites it below, while its old top bit still decides q and Z.
  const uint32_t old_y = cpu->y;
  // A is Y shifted left with a's top bit entering at bit 0.
  const uint32_t A = (old_y << 1) | (a >> 31);
  // N xor V from the previous step chooses whether b is added or subtracted.
  const bool s = ((cpu->psr & PSR_N) != 0) != ((cpu->psr & PSR_V) != 0);
  const uint32_t R = s ? A + b : A - b;
  const bool q = (old_y >> 31) && (!s || (b >> 31));
  cpu->y = R;
  // rd is written only when its field is nonzero; a shifts left and takes q into bit 0.
  if (insn_rd(cpu->insn) != 0) *rd = (a << 1) | (q ? 1u : 0u);
  uint32_t icc = 0;
  if (R >> 31) icc |= PSR_N;
  if (R == 0 && s == ((old_y >> 31) != 0)) icc |= PSR_Z;
  if ((R >> 31) != (q ? 0u : 1u)) icc |= PSR_V;
  if (q) icc |= PSR_C;
  // The flags go straight into the PSR without set_icc, so cc_ready is not moved.
  cpu->psr = (cpu->psr & ~PSR_ICC) | icc;
}

void op_umac(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  // Needs the mac option and no nov8.
  if (!core_config().mac || core_config().nov8) {
    raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
    return;
  }
  // The unsigned product of the low 16-bit halves is added to the accumulator formed from Y above
  // %asr18.
  const uint64_t acc = ((static_cast<uint64_t>(cpu->y) << 32) | cpu->asr18) +
                       static_cast<uint64_t>((a & 0xffff) * (b & 0xffff));
  cpu->asr18 = static_cast<uint32_t>(acc);
  // Only eight bits of the upper word are kept in Y, making a 40-bit accumulator: with Y = 0xff
  // and %asr18 = 0xffffffff, a product of 1 wraps both to 0.
  cpu->y = static_cast<uint32_t>(acc >> 32) & 0xff;
  *rd = cpu->asr18;
}

void op_smac(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  if (!core_config().mac || core_config().nov8) {
    raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
    return;
  }
  // Only Y's low eight bits and %asr18 form the 40-bit accumulator.
  const uint64_t raw = (static_cast<uint64_t>(cpu->y & 0xff) << 32) | cpu->asr18;
  // Shifting left 24 puts bit 39 at bit 63, and the arithmetic shift back sign-extends it. Y =
  // 0xff with %asr18 = 0xffffffff thus reads as -1.
  const int64_t acc40 = static_cast<int64_t>(raw << 24) >> 24;
  // The low halves are taken as signed 16-bit values, so 0xffff times 2 is -2.
  const int32_t product = static_cast<int32_t>(static_cast<int16_t>(a & 0xffff)) *
                          static_cast<int32_t>(static_cast<int16_t>(b & 0xffff));
  const uint64_t acc = static_cast<uint64_t>(acc40 + product);
  cpu->asr18 = static_cast<uint32_t>(acc);
  // Y keeps bits 32 to 39 of the sum, and its upper 24 bits are filled with ones when the product
  // is negative.
  cpu->y = (static_cast<uint32_t>(acc >> 32) & 0xff) | (product < 0 ? 0xffffff00u : 0u);
  *rd = cpu->asr18;
}

void op_rdasr(cpu_state *cpu, uint32_t, uint32_t, uint32_t *rd) {
  const system_ops &ops = the_system_ops();
  uint32_t v = 0;
  // rs1 names the ancillary register; any number not listed reads as 0.
  switch (insn_rs1(cpu->insn)) {
    case 0: v = cpu->y; break;
    case 16: v = cpu->asr16; break;
    case 17: v = cpu->asr17; break;
    // %asr18 reads as 0 without the mac option.
    case 18: v = core_config().mac ? cpu->asr18 : 0; break;
    case 20:
      // Without a read callback the value is built from part_offset at bit 21, last_window at bit
      // 16 and the CWP field. Without rfpart it reads 0.
      if (core_config().rfpart)
        v = ops.asr20_read
                ? ops.asr20_read(cpu)
                : (cpu->part_offset << 21) | (cpu->last_window << 16) | (cpu->psr & PSR_CWP);
      break;
    case 22:
      // Both counter registers need upcounter and their callback; otherwise they read 0.
      if (core_config().upcounter && ops.asr22_read) v = ops.asr22_read(cpu);
      break;
    case 23:
      if (core_config().upcounter && ops.asr23_read) v = ops.asr23_read();
      break;
    default: break;
  }
  *rd = v;
}

void op_rdpsr(cpu_state *cpu, uint32_t, uint32_t, uint32_t *rd) {
  // In user mode the trap is raised and rd keeps its value; the same holds for the WIM and TBR
  // reads.
  if (!supervisor(cpu)) return raise_trap(cpu, TT_PRIVILEGED_INSTRUCTION);
  *rd = cpu->psr;
}
void op_rdwim(cpu_state *cpu, uint32_t, uint32_t, uint32_t *rd) {
  if (!supervisor(cpu)) return raise_trap(cpu, TT_PRIVILEGED_INSTRUCTION);
  *rd = cpu->wim;
}
void op_rdtbr(cpu_state *cpu, uint32_t, uint32_t, uint32_t *rd) {
  if (!supervisor(cpu)) return raise_trap(cpu, TT_PRIVILEGED_INSTRUCTION);
  *rd = cpu->tbr;
}

// No privilege check: the ancillary registers are open to user code.
void op_wrasr(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *) {
  const system_ops &ops = the_system_ops();
  // The written value is rs1 xor the second operand.
  const uint32_t v = a ^ b;
  const uint32_t r = insn_rd(cpu->insn);
  // Numbers 24 and up, and 18 without mac, trap before any write. Other numbers below 24 without a
  // case are accepted and ignored.
  if (r >= 24) return raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
  if (r == 18 && !core_config().mac) return raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
  switch (r) {
    case 0: cpu->y = v; break;
    case 16:
      // Without a callback a write to %asr16 is dropped.
      if (ops.asr16_write) ops.asr16_write(cpu, v);
      break;
    case 17:
      // The fallback changes only the SVT and DWT bits and keeps the rest of %asr17.
      if (ops.asr17_write)
        ops.asr17_write(cpu, v);
      else
        cpu->asr17 = (cpu->asr17 & ~(ASR17_SVT | ASR17_DWT)) | (v & (ASR17_SVT | ASR17_DWT));
      break;
    case 18: cpu->asr18 = v; break;
    // A write to %asr19 ignores the value and enters power-down.
    case 19: powerdown_enter(cpu, POWERDOWN_ASR19); break;
    case 20:
      if (core_config().rfpart && ops.asr20_write) ops.asr20_write(cpu, v);
      break;
    case 22:
      if (core_config().upcounter && ops.asr22_write) ops.asr22_write(cpu, v);
      break;
    default: break;
  }
  // The value is traced for every accepted register, including ignored ones.
  trace_result(cpu, TRACE_KIND_RESULT, v);
}

// Takes effect at once: the next instruction already sees the new PSR.
void op_wrpsr(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *) {
  if (!supervisor(cpu)) return raise_trap(cpu, TT_PRIVILEGED_INSTRUCTION);
  const uint32_t v = a ^ b;
  // A CWP beyond the last implemented window traps and leaves the PSR unchanged.
  if ((v & PSR_CWP) > cpu->last_window) return raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
  cpu_write_psr(cpu, v);
  // The trace shows the PSR as cpu_write_psr left it, not the raw value.
  trace_result(cpu, TRACE_KIND_RESULT, cpu->psr);
}

void op_wrwim(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *) {
  if (!supervisor(cpu)) return raise_trap(cpu, TT_PRIVILEGED_INSTRUCTION);
  cpu_set_wim(cpu, a ^ b);
  trace_result(cpu, TRACE_KIND_RESULT, cpu->wim);
}

void op_wrtbr(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *) {
  if (!supervisor(cpu)) return raise_trap(cpu, TT_PRIVILEGED_INSTRUCTION);
  // Bits 31..12 come from the value, bits 11..4 are kept, and bits 3..0 become zero. For example,
  // the value 0x40001234 over a TBR of 0x00000560 gives 0x40000560.
  cpu->tbr = ((a ^ b) & 0xfffff000u) | (cpu->tbr & 0xff0u);
  trace_result(cpu, TRACE_KIND_RESULT, cpu->tbr);
}

}  // namespace

void arith_illegal(cpu_state *cpu, uint32_t, uint32_t, uint32_t *) {
  raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
}

void exec_sethi(cpu_state *cpu) {
  // Shifting left ten keeps the low 22 bits of the instruction as bits 31..10 and zeros the low
  // ten.
  const uint32_t v = cpu->insn << 10;
  *cpu->cur[insn_rd(cpu->insn)] = v;
  trace_result(cpu, TRACE_KIND_RESULT, v);
}

// Slots are indexed by op3. Those not set here keep what they held, and register_branch_handlers
// fills 0x36 to 0x3d.
void register_arith_handlers(decode_tables &t) {
  arith_handler *a = t.arith;
  a[0x00] = op_add;
  a[0x01] = op_and;
  a[0x02] = op_or;
  a[0x03] = op_xor;
  a[0x04] = op_sub;
  a[0x05] = op_andn;
  a[0x06] = op_orn;
  a[0x07] = op_xnor;
  a[0x08] = op_addx;
  a[0x0a] = op_mul<false, false>;
  a[0x0b] = op_mul<true, false>;
  a[0x0c] = op_subx;
  a[0x0e] = op_udiv<false>;
  a[0x0f] = op_sdiv<false>;
  a[0x10] = op_addcc;
  a[0x11] = op_logic_cc<f_and>;
  a[0x12] = op_logic_cc<f_or>;
  a[0x13] = op_logic_cc<f_xor>;
  a[0x14] = op_subcc;
  a[0x15] = op_logic_cc<f_andn>;
  a[0x16] = op_logic_cc<f_orn>;
  a[0x17] = op_logic_cc<f_xnor>;
  a[0x18] = op_addxcc;
  a[0x1a] = op_mul<false, true>;
  a[0x1b] = op_mul<true, true>;
  a[0x1c] = op_subxcc;
  a[0x1d] = op_divscc;
  a[0x1e] = op_udiv<true>;
  a[0x1f] = op_sdiv<true>;
  a[0x20] = op_taddcc;
  a[0x21] = op_tsubcc;
  a[0x22] = op_taddcctv;
  a[0x23] = op_tsubcctv;
  a[0x24] = op_mulscc;
  a[0x25] = op_sll;
  a[0x26] = op_srl;
  a[0x27] = op_sra;
  a[0x28] = op_rdasr;
  a[0x29] = op_rdpsr;
  a[0x2a] = op_rdwim;
  a[0x2b] = op_rdtbr;
  a[0x30] = op_wrasr;
  a[0x31] = op_wrpsr;
  a[0x32] = op_wrwim;
  a[0x33] = op_wrtbr;
  a[0x3e] = op_umac;
  a[0x3f] = op_smac;
}
