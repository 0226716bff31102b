// The simple FPU model: no timing, every FP exception trapped at once. No
// option selects it; it serves tests and the module interface.
#include "core/fpu_model.h"

namespace {

int sync_none(cpu_state *) { return 0; }
int load_sync_none(cpu_state *, uint32_t) { return 0; }

// There is never a queue to read.
int queue_sequence_error(cpu_state *cpu, int *no_store) {
  fsr_set_ftt(cpu, FTT_SEQUENCE);
  *no_store = 1;
  return TT_FP_EXCEPTION;
}

void queue_none(cpu_state *) {}

void fpop_simple(cpu_state *cpu, uint32_t, uint32_t, uint32_t *) {
  if (!fpu_enabled(cpu)) return raise_trap(cpu, TT_FP_DISABLED);
  ++cpu->fpops;
  const uint32_t insn = cpu->insn;
  fpop_data d;
  d.op = fop_of(insn);
  if (d.op == fop::unimp || d.op == fop::fsmuld) {
    fsr_set_ftt(cpu, FTT_UNIMPLEMENTED);
    return raise_trap(cpu, TT_FP_EXCEPTION);
  }
  fpop_read_operands(cpu, insn, d);
  fpop_compute(cpu->fpu_host_control, d);
  const uint32_t cexc = d.cexc & FSR_CEXC;
  if (cexc & ((cpu->fsr & FSR_TEM) >> FSR_TEM_SHIFT)) {
    cpu->fsr = (cpu->fsr & ~FSR_CEXC) | cexc;
    fsr_set_ftt(cpu, FTT_IEEE);
    return raise_trap(cpu, TT_FP_EXCEPTION);
  }
  fpop_complete(cpu, d);
}

}  // namespace

const fpu_model fpu_model_simple = {
    sync_none,
    load_sync_none,
    fpu_note_load,
    load_sync_none,
    fpu_note_load_double,
    sync_none,
    sync_none,
    load_sync_none,
    sync_none,
    queue_sequence_error,
    queue_none,
    fpop_simple,
    /* fpu_type */ 2,
    /* fsr_version */ 0,
    /* ns_writable */ 0,
    /* flush_to_zero */ 0,
    /* unimplemented_traps */ 0,
};
