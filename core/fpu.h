// Floating-point unit: the exchangeable timing and trap model, FSR access and
// the host floating-point environment of each processor.
#pragma once
#include <cstdint>

#include "core/exec.h"
#include "core/machine.h"

// FSR fields.
constexpr uint32_t FSR_RD_SHIFT = 30;
constexpr uint32_t FSR_TEM_SHIFT = 23;
constexpr uint32_t FSR_TEM = 0x1fu << FSR_TEM_SHIFT;
constexpr uint32_t FSR_NS = 1u << 22;
constexpr uint32_t FSR_VER_SHIFT = 17;
constexpr uint32_t FSR_VER = 7u << FSR_VER_SHIFT;
constexpr uint32_t FSR_FTT_SHIFT = 14;
constexpr uint32_t FSR_FTT = 7u << FSR_FTT_SHIFT;
constexpr uint32_t FSR_QNE = 1u << 13;
constexpr uint32_t FSR_FCC_SHIFT = 10;
constexpr uint32_t FSR_FCC = 3u << FSR_FCC_SHIFT;
constexpr uint32_t FSR_AEXC_SHIFT = 5;
constexpr uint32_t FSR_AEXC = 0x1fu << FSR_AEXC_SHIFT;
constexpr uint32_t FSR_CEXC = 0x1fu;

// Exception bits as they stand in cexc, aexc (shifted) and TEM (shifted).
constexpr uint32_t FP_NV = 0x10;  // invalid
constexpr uint32_t FP_OF = 0x08;  // overflow
constexpr uint32_t FP_UF = 0x04;  // underflow
constexpr uint32_t FP_DZ = 0x02;  // division by zero
constexpr uint32_t FP_NX = 0x01;  // inexact

// FSR.ftt values.
enum fp_trap_type : uint32_t {
  FTT_NONE = 0,
  FTT_IEEE = 1,
  FTT_UNFINISHED = 2,
  FTT_UNIMPLEMENTED = 3,
  FTT_SEQUENCE = 4,
};

// cpu_state::fpu_trap_state.
enum fpu_trap_state_code : uint32_t {
  FPU_IDLE = 0,
  FPU_DEFERRED = 1,   // an exception waits for the next FP instruction
  FPU_EXCEPTION = 2,  // the trap was taken; the queue waits for STDFQ
};

// Synchronisation points return a trap type or 0.
using fpu_sync_fn = int (*)(cpu_state *cpu);
using fpu_load_sync_fn = int (*)(cpu_state *cpu, uint32_t rd);
using fpu_load_note_fn = void (*)(cpu_state *cpu, uint32_t rd);
using fpu_queue_check_fn = int (*)(cpu_state *cpu, int *no_store);
using fpu_queue_done_fn = void (*)(cpu_state *cpu);

// One FPU model: 12 operation slots, then its parameters.
struct fpu_model {
  fpu_sync_fn branch_sync;         // 0: FBfcc, before fcc is read
  fpu_load_sync_fn ldf_sync;       // 1: LDF
  fpu_load_note_fn ldf_note;       // 2: after LDF
  fpu_load_sync_fn lddf_sync;      // 3: LDDF
  fpu_load_note_fn lddf_note;      // 4: after LDDF
  fpu_sync_fn stf_sync;            // 5: STF
  fpu_sync_fn stdf_sync;           // 6: STDF
  fpu_load_sync_fn ldfsr_sync;     // 7: LDFSR
  fpu_sync_fn stfsr_sync;          // 8: STFSR
  fpu_queue_check_fn stdfq_check;  // 9: STDFQ, before the store
  fpu_queue_done_fn stdfq_done;    // 10: STDFQ, after a successful store
  arith_handler fpop;              // 11: FPop1 and FPop2
  uint32_t fpu_type;               // FPU field of %asr17
  uint32_t fsr_version;            // FSR.ver
  uint32_t ns_writable;
  uint32_t flush_to_zero;
  uint32_t unimplemented_traps;
};

extern const fpu_model fpu_model_default;
extern const fpu_model fpu_model_qvfpu;   // "-qvfpu", "-qvfpulite"
extern const fpu_model fpu_model_simple;  // immediate traps, no timing; nothing selects it

// The model in use is the machine's fpu_active(); fpu_model_default until
// start-up selects another. Chosen once at start-up, after the options: installs
// the model's FPop and synchronisation handlers in the decode tables.
void fpu_select_model(const fpu_model &model);
// Start-up's choice from the options: QVFPU for "-qvfpu" or "-qvfpulite".
inline void fpu_select_model_for_options(bool qvfpu) {
  fpu_select_model(qvfpu ? fpu_model_qvfpu : fpu_model_default);
}
// The FPU field of %asr17 for a processor that has an FPU.
inline uint32_t fpu_asr17_bits() { return (fpu_active()->fpu_type << 10) & 0xc00u; }

// The FP loads and stores, FPop1/FPop2 and FBfcc synchronisation of the active
// model into the tables (init_decode_tables calls it).
void fpu_register_handlers(decode_tables &t);

// Processor reset: idle, empty queue, FSR = version only, host state from FSR.
void fpu_reset(cpu_state *cpu);
// LDFSR and register writes: only RD, TEM, fcc, aexc, cexc (and NS where the
// model allows it) change.
void fsr_write(cpu_state *cpu, uint32_t value);

// Host floating-point environment (rounding, flush-to-zero, flags).
void fpu_host_env_from_fsr(cpu_state *cpu);
void fpu_host_env_restore(const cpu_state *cpu);
uint32_t fpu_host_exceptions();  // host flags as cexc bits
void fpu_host_clear_exceptions();
uint32_t fpu_host_control_word();

inline bool fpu_enabled(const cpu_state *cpu) {
  return (cpu->psr & PSR_EF) != 0 && cpu->fpu_present != 0;
}

// Single register n is file word n ^ 1; a double is the even/odd pair with the
// even register as its high word.
inline uint32_t freg_single(const cpu_state *cpu, uint32_t r) { return cpu->fregs[r ^ 1]; }
inline void freg_set_single(cpu_state *cpu, uint32_t r, uint32_t v) { cpu->fregs[r ^ 1] = v; }
inline uint64_t freg_double(const cpu_state *cpu, uint32_t r) {
  r &= 0x1e;
  return (uint64_t{cpu->fregs[r ^ 1]} << 32) | cpu->fregs[(r + 1) ^ 1];
}
inline void freg_set_double(cpu_state *cpu, uint32_t r, uint64_t v) {
  r &= 0x1e;
  cpu->fregs[r ^ 1] = static_cast<uint32_t>(v >> 32);
  cpu->fregs[(r + 1) ^ 1] = static_cast<uint32_t>(v);
}
