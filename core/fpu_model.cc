// The default FPU model, the deferred-trap state machine it shares with the
// QVFPU model, FSR access and the choice of model.
#include "core/fpu_model.h"

#include "core/machine.h"

// Indexed by fop in enum order, each entry gives the rs1 size, the rs2 size and the kind of
// result. For example, fsqrtd has rs1 size 0, so only the rs2 pair is read, and unimp reads
// nothing.
const fop_info fop_infos[static_cast<int>(fop::count)] = {
    /* unimp */ {0, 0, RES_SINGLE},
    /* fmovs */ {0, 1, RES_SINGLE},  /* fnegs */ {0, 1, RES_SINGLE},
    /* fabss */ {0, 1, RES_SINGLE},  /* fsqrts */ {0, 1, RES_SINGLE},
    /* fsqrtd */ {0, 2, RES_DOUBLE},
    /* fadds */ {1, 1, RES_SINGLE},  /* faddd */ {2, 2, RES_DOUBLE},
    /* fsubs */ {1, 1, RES_SINGLE},  /* fsubd */ {2, 2, RES_DOUBLE},
    /* fmuls */ {1, 1, RES_SINGLE},  /* fmuld */ {2, 2, RES_DOUBLE},
    /* fdivs */ {1, 1, RES_SINGLE},  /* fdivd */ {2, 2, RES_DOUBLE},
    /* fsmuld */ {1, 1, RES_DOUBLE},
    /* fitos */ {0, 1, RES_SINGLE},  /* fitod */ {0, 1, RES_DOUBLE},
    /* fstod */ {0, 1, RES_DOUBLE},  /* fdtos */ {0, 2, RES_SINGLE},
    /* fstoi */ {0, 1, RES_INT},     /* fdtoi */ {0, 2, RES_INT},
    /* fcmps */ {1, 1, RES_FCC},     /* fcmpd */ {2, 2, RES_FCC},
    /* fcmpes */ {1, 1, RES_FCC},    /* fcmped */ {2, 2, RES_FCC},
};

namespace {

inline uint64_t read_operand(const cpu_state *cpu, uint32_t r, uint8_t size) {
  // An operand of size 0 reads as 0 and touches no register.
  return size == 2 ? freg_double(cpu, r) : size == 1 ? freg_single(cpu, r) : 0;
}

// Register ranges [r, r + size) of an operand and of the last FP load; a
// double names its even/odd pair.
inline bool overlaps(uint32_t r, uint32_t size, uint32_t l, uint32_t lsize) {
  // A double operand is rounded down to its even register. For example, r=5 with size 2 covers
  // [4,6), so a single load into f5 (l=5, lsize=1) overlaps because 4<6 and 5<6.
  if (size == 2) r &= 0x1e;
  return r < l + lsize && l < r + size;
}

}  // namespace

void fpop_read_operands(const cpu_state *cpu, uint32_t insn, fpop_data &d) {
  const fop_info &info = fop_infos[static_cast<int>(d.op)];
  d.rs1 = insn_rs1(insn);
  d.rs2 = insn_rs2(insn);
  d.rd = insn_rd(insn);
  d.a = read_operand(cpu, d.rs1, info.rs1_size);
  d.b = read_operand(cpu, d.rs2, info.rs2_size);
  // cexc starts at zero because fpop_compute ORs its flags into it.
  d.value = 0;
  d.cexc = 0;
}

void fpop_compute(uint32_t control, fpop_data &d) {
  // Single operands take the low 32 bits of the operand words.
  const uint32_t a = static_cast<uint32_t>(d.a), b = static_cast<uint32_t>(d.b);
  uint32_t s = 0;
  uint64_t w = 0;
  uint32_t c = 0;
  switch (d.op) {
    // The move, negate and absolute operations only touch the sign bit. They raise no exception,
    // even on a signalling NaN.
    case fop::fmovs: s = b; break;
    case fop::fnegs: s = b ^ 0x80000000u; break;
    case fop::fabss: s = b & 0x7fffffffu; break;
    case fop::fsqrts: c = fpu_host_single(control, fp_arith::sqrt, b, 0, &s); break;
    case fop::fsqrtd: c = fpu_host_double(control, fp_arith::sqrt, d.b, 0, &w); break;
    case fop::fadds: c = fpu_host_single(control, fp_arith::add, a, b, &s); break;
    case fop::faddd: c = fpu_host_double(control, fp_arith::add, d.a, d.b, &w); break;
    case fop::fsubs: c = fpu_host_single(control, fp_arith::sub, a, b, &s); break;
    case fop::fsubd: c = fpu_host_double(control, fp_arith::sub, d.a, d.b, &w); break;
    case fop::fmuls: c = fpu_host_single(control, fp_arith::mul, a, b, &s); break;
    case fop::fmuld: c = fpu_host_double(control, fp_arith::mul, d.a, d.b, &w); break;
    case fop::fdivs: c = fpu_host_single(control, fp_arith::div, a, b, &s); break;
    case fop::fdivd: c = fpu_host_double(control, fp_arith::div, d.a, d.b, &w); break;
    case fop::fsmuld: c = fpu_host_smuld(control, a, b, &w); break;
    case fop::fitos: c = fpu_host_itos(control, b, &s); break;
    case fop::fitod: c = fpu_host_itod(b, &w); break;
    case fop::fstod: c = fpu_host_stod(b, &w); break;
    case fop::fdtos: c = fpu_host_dtos(control, d.b, &s); break;
    case fop::fstoi: c = fpu_host_stoi(b, &s); break;
    case fop::fdtoi: c = fpu_host_dtoi(d.b, &s); break;
    case fop::fcmps: c = fpu_host_cmps(a, b, false, &s); break;
    case fop::fcmpes: c = fpu_host_cmps(a, b, true, &s); break;
    case fop::fcmpd: c = fpu_host_cmpd(d.a, d.b, false, &s); break;
    case fop::fcmped: c = fpu_host_cmpd(d.a, d.b, true, &s); break;
    default: break;
  }
  // The table picks the result word. RES_DOUBLE takes w; single, integer and fcc results take s,
  // zero-extended.
  d.value = fop_infos[static_cast<int>(d.op)].result == RES_DOUBLE ? w : s;
  d.cexc |= c;
}

bool fpop_enter(cpu_state *cpu) {
  if (!fpu_enabled(cpu)) {
    raise_trap(cpu, TT_FP_DISABLED);
    return false;
  }
  // The count includes FPops that are then turned into a sequence error or a trap.
  ++cpu->fpops;
  switch (cpu->fpu_trap_state) {
    case FPU_EXCEPTION:
      // An FPop in exception mode is a sequence error, itself deferred.
      cpu->fpu_trap_state = FPU_DEFERRED;
      fsr_set_ftt(cpu, FTT_SEQUENCE);
      trace_result(cpu, TRACE_KIND_QUIET, 0);
      return false;
    case FPU_DEFERRED:
      // The pending trap is taken by this FPop, which does not execute. The state stays in
      // exception mode until a queue store through fpu_queue_done returns it to idle.
      cpu->fpu_trap_state = FPU_EXCEPTION;
      raise_trap(cpu, TT_FP_EXCEPTION);
      return false;
    default: return true;
  }
}

uint32_t fpop_wait(const cpu_state *cpu, const fpop_data &d) {
  const uint32_t now = sim_now();
  // A signed difference survives wraparound of the 32-bit clock. For example, free time 0x00000002
  // with now 0xfffffffe gives busy 4.
  const int32_t busy = static_cast<int32_t>(cpu->fpu_free_time - now);
  if (busy > 0) return static_cast<uint32_t>(busy);
  // The integer load-use stall already counts toward the loaded operand.
  const uint32_t width = cpu->fpu_last_load_width;
  // There is no load-use wait when no FP load is recorded (width 0), or when its value is ready by
  // the time this FPop issues after its stall.
  if (width == 0 || static_cast<int32_t>(cpu->fpu_last_load_ready - (now + cpu->stall)) <= 0)
    return 0;
  const fop_info &info = fop_infos[static_cast<int>(d.op)];
  const uint32_t last = cpu->fpu_last_load_reg;
  // An overlap with either source operand costs exactly one cycle, however late the load.
  if (info.rs1_size && overlaps(d.rs1, info.rs1_size, last, width)) return 1;
  if (info.rs2_size && overlaps(d.rs2, info.rs2_size, last, width)) return 1;
  return 0;
}

bool fpop_complete(cpu_state *cpu, const fpop_data &d) {
  const uint32_t cexc = d.cexc & FSR_CEXC;
  // TEM is shifted down to line up with cexc. Any enabled exception defers the trap: cexc is
  // written, but aexc and the destination are left unchanged.
  if (cexc & ((cpu->fsr & FSR_TEM) >> FSR_TEM_SHIFT)) {
    cpu->fsr = (cpu->fsr & ~FSR_CEXC) | cexc;
    fpu_defer(cpu, FTT_IEEE);
    return false;
  }
  // On success cexc is replaced, FTT is cleared and the new exceptions are ORed into the accrued
  // field, which is never cleared here.
  cpu->fsr = (cpu->fsr & ~(FSR_CEXC | FSR_FTT)) | cexc | (cexc << FSR_AEXC_SHIFT);
  switch (fop_infos[static_cast<int>(d.op)].result) {
    case RES_DOUBLE:
      freg_set_double(cpu, d.rd, d.value);
      if (cpu->itrace.tracing) {
        inst_trace_entry *e = cpu->itrace.current;
        e->kind = TRACE_KIND_RESULT2;
        e->result = static_cast<uint32_t>(d.value >> 32);
        e->result2 = static_cast<uint32_t>(d.value);
      }
      break;
    case RES_FCC:
      // A compare writes only fcc in the FSR, and the trace shows the whole FSR.
      cpu->fsr = (cpu->fsr & ~FSR_FCC) | (static_cast<uint32_t>(d.value) << FSR_FCC_SHIFT);
      trace_result(cpu, TRACE_KIND_RESULT, cpu->fsr);
      break;
    default:
      freg_set_single(cpu, d.rd, static_cast<uint32_t>(d.value));
      trace_result(cpu, TRACE_KIND_RESULT, static_cast<uint32_t>(d.value));
      break;
  }
  return true;
}

int fpu_sync_store(cpu_state *cpu) {
  // fpu_wait stretches cpu->extra until the FPU is free, so the access comes after every earlier
  // FPop has finished.
  fpu_wait(cpu);
  // A store with a trap pending takes it. In exception mode a store goes ahead unchanged, which is
  // how stfsr reads the FSR there.
  if (cpu->fpu_trap_state == FPU_DEFERRED) {
    cpu->fpu_trap_state = FPU_EXCEPTION;
    return TT_FP_EXCEPTION;
  }
  return 0;
}

int fpu_sync_load(cpu_state *cpu, uint32_t) {
  fpu_wait(cpu);
  // A load in exception mode is a deferred sequence error, yet it returns 0, so the load itself
  // still goes ahead.
  if (cpu->fpu_trap_state == FPU_EXCEPTION) {
    cpu->fpu_trap_state = FPU_DEFERRED;
    fsr_set_ftt(cpu, FTT_SEQUENCE);
    return 0;
  }
  if (cpu->fpu_trap_state == FPU_DEFERRED) {
    cpu->fpu_trap_state = FPU_EXCEPTION;
    return TT_FP_EXCEPTION;
  }
  return 0;
}

namespace {
// The loaded value is ready one cycle after the load completes.
void note_load(cpu_state *cpu, uint32_t reg, uint32_t width) {
  cpu->fpu_last_load_reg = reg;
  cpu->fpu_last_load_width = width;
  // For example, now 100, cycles 2, stall 0 and extra 0 give a ready time of 103.
  cpu->fpu_last_load_ready = sim_now() + cpu->cycles + cpu->stall + cpu->extra + 1;
}
}  // namespace

void fpu_note_load(cpu_state *cpu, uint32_t rd) { note_load(cpu, rd, 1); }
// A double load is recorded from its even register with width 2, matching how overlaps rounds a
// double operand.
void fpu_note_load_double(cpu_state *cpu, uint32_t rd) { note_load(cpu, rd & 0x1e, 2); }

int fpu_queue_check(cpu_state *cpu, int *no_store) {
  fpu_wait(cpu);
  // With a trap pending, the trap is taken and nothing is stored.
  if (cpu->fpu_trap_state == FPU_DEFERRED) {
    cpu->fpu_trap_state = FPU_EXCEPTION;
    *no_store = 1;
    return TT_FP_EXCEPTION;
  }
  // A non-empty queue is stored without any change of state.
  if (cpu->fsr & FSR_QNE) {
    *no_store = 0;
    return 0;
  }
  // Reading an empty queue is a sequence error, deferred like any other.
  cpu->fpu_trap_state = FPU_DEFERRED;
  fsr_set_ftt(cpu, FTT_SEQUENCE);
  *no_store = 1;
  return 0;
}

void fpu_queue_done(cpu_state *cpu) {
  // Emptying the queue ends exception mode, so the next FPop runs normally.
  cpu->fsr &= ~FSR_QNE;
  cpu->fpu_trap_state = FPU_IDLE;
}

namespace {

inline bool zero_word(uint64_t operand, uint8_t size) {
  // For a double only the high word is tested. A single is its low 32 bits, so -0.0 (0x80000000)
  // does not count as zero.
  return (size == 2 ? static_cast<uint32_t>(operand >> 32) : static_cast<uint32_t>(operand)) == 0;
}

struct fop_timing {
  uint32_t latency;
  uint32_t charge;  // extra cycles of the processor itself (compares)
};

// Latencies of the default FPU; a "zero" operand is a zero first word.
fop_timing default_timing(const fpop_data &d) {
  const fop_info &info = fop_infos[static_cast<int>(d.op)];
  // za stays false for operations with no rs1 operand.
  const bool za = info.rs1_size && zero_word(d.a, info.rs1_size);
  const bool zb = zero_word(d.b, info.rs2_size);
  switch (d.op) {
    case fop::fmovs:
    case fop::fnegs:
    case fop::fabss: return {4, 0};
    case fop::fadds:
    case fop::faddd: return {za && zb ? 8u : 6u, 0};
    case fop::fsubs:
    case fop::fsubd: return {za && zb ? 12u : 8u, 0};
    case fop::fmuls: return {za || zb ? 9u : 7u, 0};
    case fop::fmuld: return {11, 0};
    case fop::fdivs: return {za ? 8u : 20u, 0};
    case fop::fdivd: return {za ? 8u : 36u, 0};
    case fop::fsqrts: return {zb ? 8u : 39u, 0};
    case fop::fsqrtd: return {zb ? 8u : 67u, 0};
    case fop::fitos: return {zb ? 7u : 8u, 0};
    case fop::fitod: return {zb ? 6u : 8u, 0};
    case fop::fstod: return {zb ? 8u : 4u, 0};
    case fop::fdtos: return {zb ? 7u : 5u, 0};
    case fop::fstoi: return {zb ? 8u : 9u, 0};
    case fop::fdtoi: return {zb ? 9u : 10u, 0};
    case fop::fcmps:
    case fop::fcmpd:
    case fop::fcmpes:
    // Compares occupy no FPU time; their cost is charged to the processor through extra. For
    // example, fcmps of two +0 operands adds 10 cycles.
    case fop::fcmped: return {0, za && zb ? 10u : 6u};
    default: return {0, 0};
  }
}

void fpop_default(cpu_state *cpu, uint32_t, uint32_t, uint32_t *) {
  if (!fpop_enter(cpu)) return;
  const uint32_t insn = cpu->insn;
  fpop_data d;
  d.op = fop_of(insn);
  // Single-by-single to double multiply is not in this FPU.
  if (d.op == fop::unimp || d.op == fop::fsmuld) {
    // Without the model's unimplemented_traps flag, the FPop does nothing and raises no trap.
    if (fpu_active()->unimplemented_traps) fpu_defer(cpu, FTT_UNIMPLEMENTED);
    return;
  }
  fpop_read_operands(cpu, insn, d);
  // The wait is measured before fpop_issue overwrites fpu_free_time.
  const uint32_t wait = fpop_wait(cpu, d);
  fpop_compute(cpu->fpu_host_control, d);
  const fop_timing t = default_timing(d);
  // The FPU is marked busy even when fpop_complete then defers a trap and writes no result.
  fpop_issue(cpu, wait, t.latency);
  fpop_complete(cpu, d);
  cpu->extra += wait + t.charge;
}

}  // namespace

// Positional initialiser: each entry's slot is fixed by the order of fpu_model's members.
const fpu_model fpu_model_default = {
    fpu_sync_store,
    fpu_sync_load,
    fpu_note_load,
    fpu_sync_load,
    fpu_note_load_double,
    fpu_sync_store,
    fpu_sync_store,
    fpu_sync_load,
    fpu_sync_store,
    fpu_queue_check,
    fpu_queue_done,
    fpop_default,
    /* fpu_type */ 3,
    /* fsr_version */ 3,
    /* ns_writable */ 0,
    /* flush_to_zero */ 0,
    /* unimplemented_traps */ 1,
};

void fpu_reset(cpu_state *cpu) {
  cpu->fpu_trap_state = FPU_IDLE;
  cpu->fq_address = 0;
  cpu->fq_insn = 0;
  // Only the version field is set, so RD is round-to-nearest and TEM, aexc, cexc, FTT, QNE and fcc
  // are all zero.
  cpu->fsr = fpu_active()->fsr_version << FSR_VER_SHIFT;
  cpu->fpu_free_time = 0;
  cpu->fpu_last_load_reg = 0;
  cpu->fpu_last_load_ready = 0;
  cpu->fpu_last_load_width = 0;
  fpu_host_env_from_fsr(cpu);
}

void fsr_write(cpu_state *cpu, uint32_t value) {
  // The two masks differ only in bit 22, which is writable only when the model sets ns_writable.
  // Bits outside the mask keep their current values.
  const uint32_t mask = fpu_active()->ns_writable ? 0xcfc00fffu : 0xcf800fffu;
  cpu->fsr = (value & mask) | (cpu->fsr & ~mask);
  fpu_host_env_from_fsr(cpu);
}

void fpu_select_model(const fpu_model &model) {
  fpu_active() = &model;
  // The decode tables hold the model's own function pointers, so they are rebuilt for the new
  // model.
  fpu_register_handlers(decode());
  // Flush-to-zero belongs to the model.
  for (cpu_state &cpu : cpu_array()) fpu_host_env_from_fsr(&cpu);
}
