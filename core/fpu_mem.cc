// Floating-point loads and stores: each synchronises with the FPU model at
// its slot before it touches memory.
#include "core/fpu.h"
#include "core/machine.h"

namespace {

// fp disabled comes before alignment.
inline bool fp_access_ok(cpu_state *cpu, uint32_t address, uint32_t mask) {
  if (!fpu_enabled(cpu)) {
    raise_trap(cpu, TT_FP_DISABLED);
    return false;
  }
  // The mask is the access size minus one: 3 for a word, 7 for a doubleword. For example, address
  // 0x1004 with mask 7 leaves 4, which raises the misaligned trap.
  if (address & mask) {
    raise_trap(cpu, TT_MEM_NOT_ALIGNED);
    return false;
  }
  return true;
}

inline bool synced(cpu_state *cpu, int tt) {
  // A nonzero trap type from the model's sync slot is raised here and the access is abandoned;
  // zero lets it go on to memory.
  if (tt) raise_trap(cpu, tt);
  return tt == 0;
}

int op_ldf(cpu_state *cpu, uint32_t address, uint32_t, uint32_t rd, uint32_t *) {
  // The order is access checks, then the FPU sync (which may add wait cycles or take a deferred
  // trap), then the load. A failed load returns its status before rd is written, so the register
  // keeps its old value. ldf_note records the load for the next FPop's operand wait.
  if (!fp_access_ok(cpu, address, 3) || !synced(cpu, fpu_active()->ldf_sync(cpu, rd))) return 0;
  uint32_t w;
  const int s = cpu->mem.load(cpu, LOAD_NORMAL, address, &w, 0);
  if (s != 0) return s;
  freg_set_single(cpu, rd, w);
  trace_mem(cpu, TRACE_KIND_ADDR_RESULT, address, w, 0);
  fpu_active()->ldf_note(cpu, rd);
  return 0;
}

int op_lddf(cpu_state *cpu, uint32_t address, uint32_t, uint32_t rd, uint32_t *) {
  if (!fp_access_ok(cpu, address, 7) || !synced(cpu, fpu_active()->lddf_sync(cpu, rd))) return 0;
  // cycles is set before lddf_note runs, because the ready time recorded there is computed from
  // cpu->cycles.
  cpu->cycles = 2;
  uint32_t w[2];
  const int s = cpu->mem.load(cpu, LOAD_NORMAL, address, w, 1);
  if (s != 0) return s;
  // The word at the lower address becomes the upper half of the pair, the same layout op_stdf
  // writes back.
  freg_set_double(cpu, rd, (uint64_t{w[0]} << 32) | w[1]);
  trace_mem(cpu, TRACE_KIND_ADDR_RESULT2, address, w[0], w[1]);
  fpu_active()->lddf_note(cpu, rd);
  return 0;
}

int op_ldfsr(cpu_state *cpu, uint32_t address, uint32_t, uint32_t rd, uint32_t *) {
  if (!fp_access_ok(cpu, address, 3) || !synced(cpu, fpu_active()->ldfsr_sync(cpu, rd))) return 0;
  uint32_t w;
  const int s = cpu->mem.load(cpu, LOAD_NORMAL, address, &w, 0);
  if (s != 0) return s;
  // fsr_write keeps the non-writable FSR fields and recomputes the host control word. No load is
  // noted, since the FSR is not an FPop operand.
  fsr_write(cpu, w);
  trace_mem(cpu, TRACE_KIND_ADDR_RESULT, address, w, 0);
  return 0;
}

int op_stf(cpu_state *cpu, uint32_t address, uint32_t asi, uint32_t rd, uint32_t *) {
  if (!fp_access_ok(cpu, address, 3) || !synced(cpu, fpu_active()->stf_sync(cpu))) return 0;
  const uint32_t v = freg_single(cpu, rd);
  // The trace entry is written before the store, so it is present whether or not the store
  // succeeds.
  trace_mem(cpu, TRACE_KIND_MEM_FILLED, address, v, 0);
  return cpu->mem.store(cpu, asi, address, &v, SIZE_WORD);
}

int op_stdf(cpu_state *cpu, uint32_t address, uint32_t asi, uint32_t rd, uint32_t *) {
  if (!fp_access_ok(cpu, address, 7) || !synced(cpu, fpu_active()->stdf_sync(cpu))) return 0;
  cpu->cycles = 3;
  const uint64_t pair = freg_double(cpu, rd);
  const uint32_t w[2] = {static_cast<uint32_t>(pair >> 32), static_cast<uint32_t>(pair)};
  trace_mem(cpu, TRACE_KIND_MEM_FILLED, address, w[0], w[1]);
  return cpu->mem.store(cpu, asi, address, w, SIZE_DOUBLE);
}

// ftt is cleared once the FSR has been stored: a failed store that is
// retried must still show the trap type.
int op_stfsr(cpu_state *cpu, uint32_t address, uint32_t asi, uint32_t, uint32_t *) {
  if (!fp_access_ok(cpu, address, 3) || !synced(cpu, fpu_active()->stfsr_sync(cpu))) return 0;
  const uint32_t v = cpu->fsr;
  trace_mem(cpu, TRACE_KIND_MEM_FILLED, address, v, 0);
  const int s = cpu->mem.store(cpu, asi, address, &v, SIZE_WORD);
  if (s == 0) {
    // After FTT is cleared, the host control word is recomputed from the updated FSR.
    cpu->fsr &= ~FSR_FTT;
    fpu_host_env_from_fsr(cpu);
  }
  return s;
}

int op_stdfq(cpu_state *cpu, uint32_t address, uint32_t asi, uint32_t, uint32_t *) {
  // The privilege check comes before the fp-disabled and alignment checks, so user mode sees the
  // privileged-instruction trap even with the FPU disabled.
  if (!supervisor(cpu)) {
    raise_trap(cpu, TT_PRIVILEGED_INSTRUCTION);
    return 0;
  }
  if (!fp_access_ok(cpu, address, 7)) return 0;
  int no_store = 0;
  // The model decides: if a trap is taken, nothing is stored. If the queue is empty, a sequence
  // error is deferred, nothing is stored and no trap is raised, and that case is traced as quiet
  // below.
  const int tt = fpu_active()->stdfq_check(cpu, &no_store);
  if (tt) raise_trap(cpu, tt);
  if (no_store) {
    if (!tt) trace_result(cpu, TRACE_KIND_QUIET, 0);
    return 0;
  }
  cpu->cycles = 3;
  // The queue entry is the address and instruction word saved by fpu_defer.
  const uint32_t w[2] = {cpu->fq_address, cpu->fq_insn};
  trace_mem(cpu, TRACE_KIND_MEM_FILLED, address, w[0], w[1]);
  const int s = cpu->mem.store(cpu, asi, address, w, SIZE_DOUBLE);
  // The queue is emptied only after a successful store, so a store that fails can be retried with
  // the entry still in place.
  if (s == 0) fpu_active()->stdfq_done(cpu);
  return s;
}

}  // namespace

void fpu_register_handlers(decode_tables &t) {
  t.mem[0x20] = op_ldf;
  t.mem[0x21] = op_ldfsr;
  t.mem[0x23] = op_lddf;
  t.mem[0x24] = op_stf;
  t.mem[0x25] = op_stfsr;
  t.mem[0x26] = op_stdfq;
  t.mem[0x27] = op_stdf;
  // FPop1 (op3 0x34) and FPop2 (op3 0x35) share one handler; fop_of tells them apart by the low
  // bit of op3.
  t.arith[0x34] = fpu_active()->fpop;
  t.arith[0x35] = fpu_active()->fpop;
  fpu_branch_sync() = fpu_active()->branch_sync;
}
