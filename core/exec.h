// Instruction handlers and the decode tables the step event indexes with opcode fields.
#pragma once
#include <cstdint>

#include "core/cpu.h"

using fmt2_handler = void (*)(cpu_state *cpu);
using arith_handler = void (*)(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd);
using mem_handler = int (*)(cpu_state *cpu, uint32_t address, uint32_t asi, uint32_t rd,
                            uint32_t *rdp);

struct decode_tables {
  fmt2_handler fmt2[8];
  arith_handler arith[64];
  mem_handler mem[64];
};

// The FPU model installs its handlers here (FPop1/FPop2, FP loads and stores).
// The step event does CALL, SETHI, Bicc, the plain integer ALU operations,
// UMUL, SMUL, JMPL, SAVE and RESTORE, ordinary loads that hit in the data cache
// and ordinary stores into pages of plain memory itself; their handlers stay
// for every other case (traps among them).
void decode_set_arith(uint32_t op3, arith_handler handler);
void decode_set_mem(uint32_t op3, mem_handler handler);
// FBfcc calls the machine's fpu_branch_sync before it reads fcc (wait for the
// FPU, raise a deferred exception); it returns a trap type or 0. Null: no
// synchronisation.
using fpu_branch_sync_fn = int (*)(cpu_state *cpu);

// The step event's fast path keeps each processor's recent instruction words
// decoded (predecode_table, indexed by the address they were fetched from).
// An entry stands for the word it was decoded from at the address in its key:
// a fetched word that differs from it (other code, code written since) or
// is fetched from elsewhere is decoded again, so nothing has to invalidate
// the table.
constexpr uint32_t PREDECODE_ENTRIES = 4096;
// Marks in the address of a predecoded word's key: its hit updates the
// instruction cache line's LRU state, or it was not found in the cache.
constexpr uint32_t PREDECODE_LRU = 1;
constexpr uint32_t PREDECODE_NOT_HELD = 2;
struct predecoded_insn {
  // Where the word was last found: its address (with the marks) and, in the
  // upper half, the low half of the instruction cache's generation then; the
  // cache still holds it there while the generation is the same.
  uint64_t key = PREDECODE_NOT_HELD;
  uint32_t raw = 0;               // the instruction word
  uint32_t imm = 0;               // the immediate operand, or a branch's or call's target
  const void *handler = nullptr;  // the fast path's handler (cpu_step.cc)
  uint8_t rd = 0;                 // of a branch: its condition, and 16 when it annuls
  uint8_t rs1 = 0;                // the operand registers, 0 where the load-use
  uint8_t rs2 = 0;                // interlock does not look
  uint8_t icache_way = 0;  // a hit there updates the line's LRU state: the way plus 1; else 0
  uint32_t sources = 0;    // the load-use interlock's registers: bits rs1 and rs2
};
static_assert(sizeof(predecoded_insn) == 32, "a predecoded instruction fills 32 bytes");
struct predecode_table {
  predecoded_insn entries[PREDECODE_ENTRIES];
  // The upper half of the instruction cache's generation that the keys' lower
  // halves belong to; when it changes the table is cleared.
  uint32_t generation_high = 0;
};

// Instruction fields.
inline uint32_t insn_rd(uint32_t insn) { return (insn >> 25) & 31; }
inline uint32_t insn_rs1(uint32_t insn) { return (insn >> 14) & 31; }
inline uint32_t insn_rs2(uint32_t insn) { return insn & 31; }
inline uint32_t insn_op3(uint32_t insn) { return (insn >> 19) & 63; }
inline bool insn_i(uint32_t insn) { return (insn >> 13) & 1; }
inline uint32_t insn_cond(uint32_t insn) { return (insn >> 25) & 15; }
inline bool insn_annul(uint32_t insn) { return (insn >> 29) & 1; }
inline uint32_t insn_asi(uint32_t insn) { return (insn >> 5) & 0xff; }
inline uint32_t insn_simm13(uint32_t insn) {
  return static_cast<uint32_t>(static_cast<int32_t>(insn << 19) >> 19);
}

inline void raise_trap(cpu_state *cpu, int32_t tt) { cpu->pending_trap = tt; }

// Trace entry of the instruction being executed, when tracing.
inline void trace_result(cpu_state *cpu, uint8_t kind, uint32_t result) {
  if (cpu->itrace.tracing) {
    inst_trace_entry *e = cpu->itrace.current;
    e->kind = kind;
    e->result = result;
  }
}
inline void trace_mem(cpu_state *cpu, uint8_t kind, uint32_t address, uint32_t result,
                      uint32_t result2) {
  if (cpu->itrace.tracing) {
    inst_trace_entry *e = cpu->itrace.current;
    e->kind = kind;
    e->address = address;
    e->result = result;
    e->result2 = result2;
  }
}

inline bool supervisor(const cpu_state *cpu) { return (cpu->psr & PSR_S) != 0; }

// Integer condition codes (Bicc, Ticc): bit icc of cond_masks[cond] says
// whether the condition holds for that N Z V C nibble.
constexpr uint16_t icc_cond_mask(uint32_t cond) {
  uint16_t m = 0;
  for (uint32_t icc = 0; icc < 16; ++icc) {
    const bool n = icc & 8, z = icc & 4, v = icc & 2, c = icc & 1;
    bool r = false;
    switch (cond & 7) {
      case 0: r = false; break;
      case 1: r = z; break;
      case 2: r = z || (n != v); break;
      case 3: r = n != v; break;
      case 4: r = c || z; break;
      case 5: r = c; break;
      case 6: r = n; break;
      default: r = v; break;
    }
    if (cond & 8) r = !r;
    if (r) m = static_cast<uint16_t>(m | (1u << icc));
  }
  return m;
}
struct icc_cond_table {
  uint16_t mask[16];
  constexpr icc_cond_table() : mask() {
    for (uint32_t c = 0; c < 16; ++c) mask[c] = icc_cond_mask(c);
  }
};
inline constexpr icc_cond_table icc_conds{};
inline bool icc_holds(uint32_t psr, uint32_t cond) {
  return (icc_conds.mask[cond & 15] >> ((psr >> 20) & 15)) & 1;
}

// Window index after SAVE (-1) or RESTORE (+1) over the implemented windows.
inline uint32_t window_save(const cpu_state *cpu) {
  const uint32_t n = cpu->last_window + 1;
  return ((cpu->psr & PSR_CWP) + cpu->last_window) % n;
}
inline uint32_t window_restore(const cpu_state *cpu) {
  const uint32_t n = cpu->last_window + 1;
  return ((cpu->psr & PSR_CWP) + 1) % n;
}

// Handlers of the tables.
void exec_illegal(cpu_state *cpu);
void exec_sethi(cpu_state *cpu);
void exec_bicc(cpu_state *cpu);
void exec_fbfcc(cpu_state *cpu);
void exec_cp_disabled(cpu_state *cpu);

void arith_illegal(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd);
void register_arith_handlers(decode_tables &t);
void register_branch_handlers(decode_tables &t);
void register_mem_handlers(decode_tables &t);
int mem_illegal(cpu_state *cpu, uint32_t address, uint32_t asi, uint32_t rd, uint32_t *rdp);

// Trap handling of the step event; returns the stop reason (0 none).
int cpu_trap_handle(cpu_state *cpu);
