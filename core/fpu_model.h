// What the FPU models share: the FPop decode table, the deferred-trap state
// machine, the waits for a busy FPU and the write-back of results.
#pragma once
#include <cstdint>

#include "core/fpu.h"
#include "core/fpu_host.h"
#include "core/machine.h"

// FPop1/FPop2 operations.
enum class fop : uint8_t {
  unimp,
  fmovs,
  fnegs,
  fabss,
  fsqrts,
  fsqrtd,
  fadds,
  faddd,
  fsubs,
  fsubd,
  fmuls,
  fmuld,
  fdivs,
  fdivd,
  fsmuld,
  fitos,
  fitod,
  fstod,
  fdtos,
  fstoi,
  fdtoi,
  fcmps,
  fcmpd,
  fcmpes,
  fcmped,
  count,
};

// Operand and result sizes: 0 none, 1 one register, 2 a register pair.
enum fop_result : uint8_t { RES_SINGLE, RES_DOUBLE, RES_INT, RES_FCC };
struct fop_info {
  uint8_t rs1_size;
  uint8_t rs2_size;
  fop_result result;
};
extern const fop_info fop_infos[static_cast<int>(fop::count)];

// By (op3 & 1) << 9 | opf.
struct fop_decode_table {
  fop op[1024];
  constexpr fop_decode_table() : op() {
    struct {
      uint32_t key;
      fop op;
    } const rows[] = {
        {0x001, fop::fmovs},  {0x005, fop::fnegs},  {0x009, fop::fabss},  {0x029, fop::fsqrts},
        {0x02a, fop::fsqrtd}, {0x041, fop::fadds},  {0x042, fop::faddd},  {0x045, fop::fsubs},
        {0x046, fop::fsubd},  {0x049, fop::fmuls},  {0x04a, fop::fmuld},  {0x04d, fop::fdivs},
        {0x04e, fop::fdivd},  {0x069, fop::fsmuld}, {0x0c4, fop::fitos},  {0x0c6, fop::fdtos},
        {0x0c8, fop::fitod},  {0x0c9, fop::fstod},  {0x0d1, fop::fstoi},  {0x0d2, fop::fdtoi},
        {0x251, fop::fcmps},  {0x252, fop::fcmpd},  {0x255, fop::fcmpes}, {0x256, fop::fcmped},
    };
    for (uint32_t i = 0; i < 1024; ++i) op[i] = fop::unimp;
    for (const auto &r : rows) op[r.key] = r.op;
  }
};
inline constexpr fop_decode_table fop_decode{};
inline fop fop_of(uint32_t insn) {
  return fop_decode.op[((insn >> 10) & 0x200) | ((insn >> 5) & 0x1ff)];
}

// The operands and result of one FPop.
struct fpop_data {
  fop op;
  uint32_t rs1, rs2, rd;
  uint64_t a, b;   // operand words (singles in the low half)
  uint64_t value;  // result (fcc for compares)
  uint32_t cexc;
};
void fpop_read_operands(const cpu_state *cpu, uint32_t insn, fpop_data &d);
// The IEEE computation of every implemented operation; control is the host word.
void fpop_compute(uint32_t control, fpop_data &d);

// Waits until the FPU is free: the instruction completes at the free time.
inline void fpu_wait(cpu_state *cpu) {
  const uint32_t end = sim_now() + cpu->cycles + cpu->stall + cpu->extra;
  const int32_t d = static_cast<int32_t>(cpu->fpu_free_time - end);
  if (d > 0) cpu->extra += static_cast<uint32_t>(d);
}

inline void fsr_set_ftt(cpu_state *cpu, uint32_t ftt) {
  cpu->fsr = (cpu->fsr & ~FSR_FTT) | (ftt << FSR_FTT_SHIFT);
}

// An FPop that traps later: the queue holds it, the next FP instruction traps.
inline void fpu_defer(cpu_state *cpu, uint32_t ftt) {
  cpu->fpu_trap_state = FPU_DEFERRED;
  fsr_set_ftt(cpu, ftt);
  cpu->fsr |= FSR_QNE;
  cpu->fq_address = cpu->pc;
  cpu->fq_insn = cpu->insn;
  trace_result(cpu, TRACE_KIND_QUIET, 0);
}

// The deferred-trap state machine at the start of an FPop; false when the
// FPop does nothing more (fp disabled, a sequence error or a trap taken).
bool fpop_enter(cpu_state *cpu);
// Cycles the FPop waits: for a busy FPU, or one cycle for an operand of the
// FP load just before it.
uint32_t fpop_wait(const cpu_state *cpu, const fpop_data &d);
// Issue at now + stall + wait; the FPU stays busy for the latency.
inline void fpop_issue(cpu_state *cpu, uint32_t wait, uint32_t latency) {
  cpu->fpu_free_time = sim_now() + cpu->stall + wait + latency;
}
// Exceptions against TEM: defer the trap, or write the result and the flags.
// Returns true when the result was written.
bool fpop_complete(cpu_state *cpu, const fpop_data &d);

// Operand classes of the QVFPU model.
enum fp_operand_class : uint8_t { FPC_NORMAL, FPC_QNAN, FPC_SNAN, FPC_DENORMAL };
fp_operand_class fpu_check_single(uint32_t v);
fp_operand_class fpu_check_double(uint64_t v);

// Slots shared by the default and QVFPU models.
int fpu_sync_store(cpu_state *cpu);
int fpu_sync_load(cpu_state *cpu, uint32_t rd);
void fpu_note_load(cpu_state *cpu, uint32_t rd);
void fpu_note_load_double(cpu_state *cpu, uint32_t rd);
int fpu_queue_check(cpu_state *cpu, int *no_store);
void fpu_queue_done(cpu_state *cpu);
