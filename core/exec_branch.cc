// Control transfer: branches, jumps, trap instructions, SAVE/RESTORE, RETT, FLUSH.
#include "core/cpu_config.h"
#include "core/exec.h"
#include "core/machine.h"

// Optional hook that stays null unless set. op_rett calls it only after every check has passed and
// before ET, CWP, S or the target change, passing the new CWP.
void (*lib_rett_notify)(int cpu_index, uint32_t cwp, uint32_t target, uint32_t psr) = nullptr;

namespace {

inline uint32_t disp22(uint32_t insn) {
  // Shifting left ten drops the upper bits, and the arithmetic shift right by eight sign-extends
  // and leaves the displacement times four. A field of 0x3fffff gives -4.
  return static_cast<uint32_t>(static_cast<int32_t>(insn << 10) >> 8);
}

// Skipping the delay slot moves one instruction ahead at the cost of a cycle.
inline void annul_slot(cpu_state *cpu) {
  cpu->stall += 1;
  // Moving npc on to next_npc skips the delay-slot instruction.
  cpu->npc = cpu->next_npc;
  cpu->next_npc += 4;
}

inline void branch_taken(cpu_state *cpu, bool annul) {
  // Only next_npc changes, so the delay slot at npc still runs unless annulled.
  cpu->next_npc = cpu->pc + disp22(cpu->insn);
  trace_result(cpu, TRACE_KIND_BRANCH, TRACE_BRANCH_TAKEN | (annul ? TRACE_BRANCH_ANNULLED : 0));
  if (annul) annul_slot(cpu);
}

inline void branch_not_taken(cpu_state *cpu, bool annul) {
  trace_result(cpu, TRACE_KIND_BRANCH, annul ? TRACE_BRANCH_ANNULLED : 0);
  if (annul) annul_slot(cpu);
}

bool fcc_holds(uint32_t fcc, uint32_t cond) {
  // Bit fcc of each mask says whether the condition holds (E, L, G, U).
  static constexpr uint8_t masks[16] = {0x0, 0xe, 0x6, 0xa, 0x2, 0xc, 0x4, 0x8,
                                        0xf, 0x1, 0x9, 0x5, 0xd, 0x3, 0xb, 0x7};
  // cond picks one of the sixteen masks, and fcc, 0 to 3, picks its bit.
  return (masks[cond] >> fcc) & 1;
}

void op_cpop(cpu_state *cpu, uint32_t, uint32_t, uint32_t *) { raise_trap(cpu, TT_CP_DISABLED); }

void op_jmpl(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *rd) {
  cpu->cycles = 3;
  const uint32_t target = a + b;
  // A misaligned target traps before rd or next_npc is written.
  if (target & 3) return raise_trap(cpu, TT_MEM_NOT_ALIGNED);
  // The delay slot still runs; rd gets the address of this instruction itself.
  cpu->next_npc = target;
  *rd = cpu->pc;
}

void op_rett(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *) {
  cpu->cycles = 2;
  // Checks run in order: privilege, ET already set, window underflow, then alignment. Any trap
  // leaves ET, CWP and S as they were.
  if (!supervisor(cpu)) return raise_trap(cpu, TT_PRIVILEGED_INSTRUCTION);
  if (cpu->psr & PSR_ET) return raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
  const uint32_t cwp = window_restore(cpu);
  if ((cpu->wim >> cwp) & 1) return raise_trap(cpu, TT_WINDOW_UNDERFLOW);
  const uint32_t target = a + b;
  if (target & 3) return raise_trap(cpu, TT_MEM_NOT_ALIGNED);
  if (lib_rett_notify) lib_rett_notify(cpu->index, cwp, target, cpu->psr);
  cpu->psr |= PSR_ET;
  set_cwp(cpu, cwp);
  cpu->next_npc = target;
  // S is restored from PS, and the current ASIs are then recomputed for the new mode.
  if (cpu->psr & PSR_PS)
    cpu->psr |= PSR_S;
  else
    cpu->psr &= ~PSR_S;
  cpu_set_current_asis(cpu);
  trace_result(cpu, TRACE_KIND_QUIET, 0);
}

void op_ticc(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *) {
  // The trap number adds the low seven bits of the sum: 0x10 + 0x85 gives 0x15 on top of
  // TT_TRAP_INSTRUCTION.
  if (icc_holds(cpu->psr, insn_cond(cpu->insn)))
    raise_trap(cpu, TT_TRAP_INSTRUCTION | static_cast<int32_t>((a + b) & 0x7f));
  else
    trace_result(cpu, TRACE_KIND_QUIET, 0);
}

void op_flush(cpu_state *cpu, uint32_t, uint32_t, uint32_t *) {
  if (the_system_ops().cpu_caches_flush) the_system_ops().cpu_caches_flush(cpu);
  trace_result(cpu, TRACE_KIND_QUIET, 0);
}

// The sum is read in the old window and written to rd of the new one.
inline void window_move(cpu_state *cpu, uint32_t cwp, uint32_t value) {
  const uint32_t r = insn_rd(cpu->insn);
  // Globals are shared by all windows and are written directly. Other registers go through the new
  // window's map before the CWP switches.
  if (r < 8)
    cpu->g[r] = value;
  else
    *cpu->wmaps[cwp][r] = value;
  trace_result(cpu, TRACE_KIND_RESULT, value);
  set_cwp(cpu, cwp);
}

void op_save(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *) {
  const uint32_t cwp = window_save(cpu);
  // If the new window's WIM bit is set, the trap is raised and no register or CWP changes.
  if ((cpu->wim >> cwp) & 1) return raise_trap(cpu, TT_WINDOW_OVERFLOW);
  window_move(cpu, cwp, a + b);
}

void op_restore(cpu_state *cpu, uint32_t a, uint32_t b, uint32_t *) {
  const uint32_t cwp = window_restore(cpu);
  if ((cpu->wim >> cwp) & 1) return raise_trap(cpu, TT_WINDOW_UNDERFLOW);
  window_move(cpu, cwp, a + b);
}

}  // namespace

void exec_illegal(cpu_state *cpu) { raise_trap(cpu, TT_ILLEGAL_INSTRUCTION); }
void exec_cp_disabled(cpu_state *cpu) { raise_trap(cpu, TT_CP_DISABLED); }

void exec_bicc(cpu_state *cpu) {
  const uint32_t insn = cpu->insn;
  const uint32_t cond = insn_cond(insn);
  // cond & 7 is zero only for cond 0, never taken, and cond 8, always taken. Every other value
  // tests icc.
  if (__builtin_expect((cond & 7) != 0, 1)) {
    // A conditional branch waits for the condition codes of a recent instruction.
    const int64_t n = static_cast<int64_t>(cpu->insn_count);
    // A branch at count n waits cc_ready - n + 1 cycles while the flags are still pending.
    if (cpu->cc_ready >= n) cpu->cycles += static_cast<uint32_t>(cpu->cc_ready - n + 1);
    if (icc_holds(cpu->psr, cond)) {
      // With branch_predict a taken branch costs one cycle, which replaces any wait just added.
      if (core_config().branch_predict) cpu->cycles = 1;
      // A taken conditional branch never annuls; the annul bit skips the slot only when the branch
      // is not taken.
      branch_taken(cpu, false);
    } else {
      branch_not_taken(cpu, insn_annul(insn));
    }
    return;
  }
  cpu->cycles = 1;
  if (cond == 0) {
    branch_not_taken(cpu, insn_annul(insn));
    return;
  }
  // A branch always to itself is an idle loop: sleep until an interrupt.
  if (ba_optimisation() && (insn & 0x3fffff) == 0) powerdown_enter(cpu, POWERDOWN_IDLE_LOOP);
  branch_taken(cpu, insn_annul(insn));
}

void exec_fbfcc(cpu_state *cpu) {
  if (!(cpu->psr & PSR_EF) || !cpu->fpu_present) return raise_trap(cpu, TT_FP_DISABLED);
  // The model's sync may raise a pending FP trap before fcc is read.
  if (fpu_branch_sync_fn sync = fpu_branch_sync()) {
    const int tt = sync(cpu);
    if (tt) return raise_trap(cpu, tt);
  }
  const uint32_t insn = cpu->insn;
  const uint32_t cond = insn_cond(insn);
  const uint32_t fcc = (cpu->fsr >> 10) & 3;
  // fcc is FSR bits 11..10. A taken branch annuls only for cond 8 with the annul bit set.
  if (fcc_holds(fcc, cond))
    branch_taken(cpu, cond == 8 && insn_annul(insn));
  else
    branch_not_taken(cpu, insn_annul(insn));
}

void register_branch_handlers(decode_tables &t) {
  // Of the eight format-2 slots only 2, 4 and 6 get real handlers; 7 raises coprocessor-disabled
  // and the rest are illegal.
  t.fmt2[0] = exec_illegal;
  t.fmt2[1] = exec_illegal;
  t.fmt2[2] = exec_bicc;
  t.fmt2[3] = exec_illegal;
  t.fmt2[4] = exec_sethi;
  t.fmt2[5] = exec_illegal;
  t.fmt2[6] = exec_fbfcc;
  t.fmt2[7] = exec_cp_disabled;
  t.arith[0x36] = op_cpop;
  t.arith[0x37] = op_cpop;
  t.arith[0x38] = op_jmpl;
  t.arith[0x39] = op_rett;
  t.arith[0x3a] = op_ticc;
  t.arith[0x3b] = op_flush;
  t.arith[0x3c] = op_save;
  t.arith[0x3d] = op_restore;
}
