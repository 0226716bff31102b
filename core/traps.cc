// Trap handling of the step event: stop decisions, pseudo-traps, trap entry, error mode.
#include "core/cpu_config.h"
#include "core/exec.h"
#include "core/machine.h"
#include "core/run_loop.h"

// Optional hook, checked after a watchpoint stop and before any other test. A non-zero answer
// raises the break flag and stops with STOP_BREAKPOINT.
int (*lib_trap_check)(int cpu_index, int tt, int watchpoint_hit) = nullptr;

namespace {

constexpr uint32_t TA_1_G0 = 0x91d02001u;  // ta 1: the debugger's breakpoint instruction

// %g1 equal to 1 makes a halt or error mode count as an exit; any other value counts as an error.
int error_code(const cpu_state *cpu) { return cpu->g[1] == 1 ? STOP_EXIT : STOP_ERROR; }

// When the system model's error-mode hook answers 0, no stop is requested and 0 is returned, so
// the run goes on. Without the hook the stop always happens.
int ask_stop(cpu_state *cpu, int code) {
  const system_ops &ops = the_system_ops();
  if (ops.system_stop_on_error_mode && !ops.system_stop_on_error_mode(cpu->pc)) return 0;
  request_stop();
  return code;
}

// Traps that "-bz" lets through: trap instructions, interrupts and the
// ordinary window and privilege traps.
bool bz_passes(int32_t tt) {
  // Examples: 0x85 and 0x13 pass; 0x05 passes because its low bits, 5, lie within 3 to 6; 0x07
  // stops.
  if (tt >= TT_TRAP_INSTRUCTION) return true;
  if ((tt & 0x30) == TT_INTERRUPT_LEVEL) return true;
  const int32_t low = tt & 0x3f;
  return low >= TT_PRIVILEGED_INSTRUCTION && low <= TT_WINDOW_UNDERFLOW;
}

}  // namespace

int cpu_trap_handle(cpu_state *cpu) {
  const int32_t tt = cpu->pending_trap;

  if (cpu->wp_hit && !debugger_run_active()) {
    // The store was not performed; the next run executes it again.
    if (cpu->stop_kind == STOP_KIND_WATCHPOINT) watchpoint_hit_print(cpu);
    cpu->wp_hit = 0;
    request_stop();
    cpu->cycles = 0;
    return STOP_BREAKPOINT;
  }

  if (lib_trap_check && lib_trap_check(cpu->index, tt, static_cast<int>(cpu->wp_hit))) {
    break_flag().store(1, std::memory_order_relaxed);
    return STOP_BREAKPOINT;
  }

  if (cpu->break_on_trap && !core_config().no_break_on_trap) {
    int reason = 0;
    switch (tt) {
      case TT_INSTRUCTION_ACCESS:
      case TT_DATA_ACCESS:
      case TT_DATA_STORE_ERROR: reason = STOP_ERROR; break;
      case TT_ILLEGAL_INSTRUCTION:
      case TT_PRIVILEGED_INSTRUCTION:
      case TT_TAG_OVERFLOW: reason = STOP_ILLEGAL; break;
      case TT_MEM_NOT_ALIGNED: reason = STOP_ALIGNMENT; break;
      // Only the exact ta 1 encoding counts as a breakpoint. Other software trap 1 forms go on to
      // normal handling.
      case TT_TRAP_INSTRUCTION + 1:
        if (cpu->insn == TA_1_G0) reason = STOP_BREAKPOINT;
        break;
      default: break;
    }
    if (reason) {
      request_stop();
      return reason;
    }
  }

  // Pending values above 0xff are pseudo-traps and never enter a trap handler. The quiet stop only
  // raises the break flag and reports 0.
  if (tt > TT_MAX) {
    if (tt == PSEUDO_TRAP_QUIET_STOP) {
      cpu->stall = 0;
      cpu->cycles = 0;
      break_flag().store(1, std::memory_order_relaxed);
      cpu->error_mode_code = 0;
      return 0;
    }
    cpu->error_mode_code = tt == PSEUDO_TRAP_HALT ? error_code(cpu) : STOP_ERROR;
    return ask_stop(cpu, cpu->error_mode_code);
  }

  if (core_config().break_on_error && !bz_passes(tt)) {
    // The tt goes into TBR for the stop report, keeping TBR bits 3-0, and the trap is not taken.
    cpu->tbr = (cpu->tbr & 0xfffff00fu) | (static_cast<uint32_t>(tt) << 4);
    request_stop();
    return STOP_ERROR;
  }

  const uint32_t tt_before = (cpu->tbr >> 4) & 0xff;
  cpu->tbr = (cpu->tbr & 0xfffff000u) | (static_cast<uint32_t>(tt) << 4);

  // With traps disabled the processor enters error mode, keeping the previous tt for the report.
  if (!(cpu->psr & PSR_ET)) {
    cpu->error_tt_before = tt_before;
    cpu->in_error_mode = 1;
    cpu->error_mode_code = error_code(cpu);
    return ask_stop(cpu, cpu->error_mode_code);
  }

  // Trap entry; no WIM test, the handler deals with a full window file.
  cpu->pending_trap = 0;
  uint32_t psr = cpu->psr;
  // PS takes the old S, then S is set and ET cleared, all before the window moves.
  psr = (psr & ~PSR_PS) | ((psr & PSR_S) ? PSR_PS : 0);
  psr |= PSR_S;
  psr &= ~PSR_ET;
  cpu->psr = psr;
  set_cwp(cpu, window_save(cpu));
  *cpu->cur[17] = cpu->pc;
  *cpu->cur[18] = cpu->npc;
  // With the ASR17 SVT bit, every trap goes to the trap base alone; without it, to the base plus
  // tt times 16.
  cpu->pc = (cpu->asr17 & ASR17_SVT) ? (cpu->tbr & 0xfffff000u) : cpu->tbr;
  cpu->npc = cpu->pc + 4;
  cpu->insn_asi = ASI_SUPER_INSN;
  cpu->data_asi = ASI_SUPER_DATA;
  cpu->cycles = 5;
  cpu->error_mode_code = 0;
  return 0;
}
