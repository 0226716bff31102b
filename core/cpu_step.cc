// The step event: one instruction of one processor per call, then re-queued
// after the instruction's cycles.
#include <initializer_list>

#include "core/cache_state.h"
#include "core/cpu_config.h"
#include "core/exec.h"
#include "core/machine.h"
#include "core/run_loop.h"

int (*lib_illegal_insn_hook)(void *user, int cpu_index, uint32_t insn, uint32_t **window,
                             uint32_t *cycles) = nullptr;
void *lib_illegal_insn_user = nullptr;

namespace {

// Store-class op3 values whose failed access is a data store error.
constexpr uint64_t store_class_mask() {
  uint64_t m = 0;
  for (uint32_t op3 : {0x04u, 0x05u, 0x06u, 0x07u, 0x0du, 0x0fu, 0x14u, 0x15u, 0x16u, 0x17u,
                       0x1du, 0x1fu, 0x24u, 0x25u, 0x26u, 0x27u, 0x34u, 0x35u, 0x36u, 0x37u,
                       0x3cu})
    m |= 1ull << op3;
  return m;
}
constexpr uint64_t STORE_CLASS = store_class_mask();

// Returns true when the processor stopped at a breakpoint on this PC.
__attribute__((noinline)) bool breakpoint_hit(cpu_state *cpu, uint32_t now) {
  const uint32_t pc = cpu->pc;
  for (uint32_t i = 0; i < cpu->bp_count; ++i) {
    if (cpu->breakpoints[i].address != pc) continue;
    cpu->stop_kind = STOP_KIND_BREAKPOINT;
    cpu->hit_id = cpu->breakpoints[i].id;
    // A run never stops at a breakpoint on its first instruction.
    if (now == cpu->run_start_time) return false;
    request_stop();
    cpu->stop_time = now;
    cpu->stopped = 1;
    cpu->stop_reason = STOP_BREAKPOINT;
    if (!cpu->powerdown) event_reschedule(cpu->step_node, 0);
    return true;
  }
  return false;
}

__attribute__((noinline)) void map_memory_status(cpu_state *cpu, uint32_t op3, int status) {
  if (op3 > 0x3c || !((STORE_CLASS >> op3) & 1) || (status & MEM_ATOMIC_READ_FAILED)) {
    cpu->pending_trap = TT_DATA_ACCESS;
  } else if (!(cpu->asr17 & ASR17_DWT)) {
    cpu->pending_trap = TT_DATA_STORE_ERROR;
  }
}

__attribute__((noinline)) void trace_memory(cpu_state *cpu, uint32_t op3, uint32_t address,
                                            uint32_t rd) {
  inst_trace_entry *e = cpu->itrace.current;
  if (e->kind != TRACE_KIND_NONE && e->kind != TRACE_KIND_MEM_FILLED) return;
  const bool dword = (op3 & 3) == 3 || (op3 & 0x2f) == 0x26;
  e->address = address;
  if (cpu->pending_trap) {
    e->kind = TRACE_KIND_ADDR_TRAP;
  } else if (e->kind == TRACE_KIND_MEM_FILLED) {
    e->kind = dword ? TRACE_KIND_ADDR_RESULT2 : TRACE_KIND_ADDR_RESULT;
  } else if (dword) {
    e->result = *cpu->cur[rd & 0x1e];
    e->result2 = *cpu->cur[(rd & 0x1e) + 1];
    e->kind = TRACE_KIND_ADDR_RESULT2;
  } else {
    e->result = *cpu->cur[rd];
    e->kind = TRACE_KIND_ADDR_RESULT;
  }
}

__attribute__((noinline)) void trace_complete(cpu_state *cpu, bool trap_handled, uint32_t t) {
  inst_trace_entry *e = cpu->itrace.current;
  if (trap_handled && e->kind == TRACE_KIND_NONE) e->kind = TRACE_KIND_TRAP;
  e->time = t;
  if (cpu->trace_level > 0) {
    const int both = cpu->trace_level >= 2 ? 1 : 0;
    inst_trace_entry_print(e, both, both);
  }
}

__attribute__((noinline)) int watchpoint_stop_in_debugger_run(cpu_state *cpu) {
  if (cpu->stop_kind == STOP_KIND_WATCHPOINT) watchpoint_hit_print(cpu);
  cpu->wp_hit = 0;
  request_stop();
  return STOP_BREAKPOINT;
}

__attribute__((noinline)) void library_illegal_insn(cpu_state *cpu) {
  const int r = lib_illegal_insn_hook(lib_illegal_insn_user, cpu->index, cpu->insn, cpu->cur,
                                      &cpu->cycles);
  cpu->g[0] = 0;
  cpu->pending_trap = r;
}

// Re-queues the step node; the common case of one processor ahead of every
// other event goes straight to the head of the queue.
inline void step_requeue(event_queue &q, event_node *node, uint32_t now, uint32_t cycles) {
  event_node *first = q.sentinel.next;
  const uint64_t t = uint64_t{now} + cycles;
  if (first && t < first->time) {
    node->time = static_cast<uint32_t>(t);
    node->next = first;
    q.sentinel.next = node;
    return;
  }
  event_reschedule(node, cycles);
}

// Load-use interlock: only the instruction right after a load that reads its
// destination waits, one cycle.
inline uint32_t load_use(const cpu_state *cpu, uint32_t insn, int64_t n) {
  if (cpu->scoreboard[insn_rs1(insn)] >= n) return 1;
  if (!insn_i(insn) && cpu->scoreboard[insn_rs2(insn)] >= n) return 1;
  return 0;
}

// Completion: the instruction's time, its trace entry, a stop, the re-queue.
inline void step_complete(event_queue &q, cpu_state *cpu, uint32_t now, int reason,
                          bool trap_handled) {
  const uint32_t cycles = cpu->cycles + cpu->stall + cpu->extra;
  cpu->cycles = cycles;
  const uint32_t t = now + cycles;
  if (__builtin_expect(cpu->itrace.tracing != 0, 0)) trace_complete(cpu, trap_handled, t);
  if (__builtin_expect(reason != 0 || cpu->step_done, 0)) {
    request_stop();
    cpu->stopped = 1;
    cpu->stop_time = t;
    cpu->stop_reason = reason ? reason : STOP_NONE;
  }
  if (__builtin_expect(!cpu->powerdown, 1)) step_requeue(q, cpu->step_node, now, cycles);
}

// The instruction went through without a trap.
inline void step_advance(event_queue &q, cpu_state *cpu, uint32_t now) {
  if (__builtin_expect(!cpu->powerdown, 1)) {
    cpu->pc = cpu->npc;
    cpu->npc = cpu->next_npc;
    ++cpu->insn_count;
    if (__builtin_expect(cpu->steps_left != 0, 0) && --cpu->steps_left == 0) cpu->step_done = 1;
  }
  int reason = 0;
  if (__builtin_expect(cpu->wp_hit != 0, 0) && debugger_run_active())
    reason = watchpoint_stop_in_debugger_run(cpu);
  step_complete(q, cpu, now, reason, false);
}

// A trap is pending: hand it to the trap handling, then complete.
__attribute__((noinline)) void step_trap(cpu_state *cpu, uint32_t now) {
  step_complete(the_event_queue(), cpu, now, cpu_trap_handle(cpu), true);
}

// The executed instruction left a trap pending.
__attribute__((noinline)) void step_trapped(cpu_state *cpu, uint32_t now) {
  if (cpu->pending_trap == TT_ILLEGAL_INSTRUCTION && lib_illegal_insn_hook) {
    library_illegal_insn(cpu);
    if (cpu->pending_trap == 0) return step_advance(the_event_queue(), cpu, now);
  }
  cpu->stall += 6;
  if (!cpu->powerdown) {
    ++cpu->insn_count;
    if (cpu->steps_left && --cpu->steps_left == 0) cpu->step_done = 1;
  }
  step_trap(cpu, now);
}

__attribute__((noinline)) void step_fetch_failed(cpu_state *cpu, uint32_t now) {
  if (cpu->pending_trap <= TT_MAX) cpu->pending_trap = TT_INSTRUCTION_ACCESS;
  cpu->cycles = 0;
  if (cpu->itrace.tracing) {
    cpu->itrace.current->insn = 0;
    cpu->itrace.current->kind = TRACE_KIND_FETCH_FAILED;
  }
  step_trap(cpu, now);
}

// Interrupt acceptance; true when the interrupt is taken instead of the instruction.
__attribute__((noinline)) bool step_interrupt(cpu_state *cpu, uint32_t now) {
  if (!(cpu->psr & PSR_ET) || cpu->pending_trap) return false;
  const uint32_t level = cpu->pending_irl;
  const uint32_t pil = (cpu->psr & PSR_PIL) >> PSR_PIL_SHIFT;
  if (level <= pil && level != 15) return false;
  cpu->pending_trap = TT_INTERRUPT_LEVEL + static_cast<int32_t>(level);
  if (the_system_ops().irq_acknowledge)
    the_system_ops().irq_acknowledge(cpu, static_cast<int>(level));
  step_trap(cpu, now);
  return true;
}

}  // namespace

void cpu_step_event(void *arg) {
  cpu_state *cpu = static_cast<cpu_state *>(arg);
  core_machine &m = machine_core();
  const uint32_t now = m.the_event_queue.now;

  if (__builtin_expect(cpu->bp_check != 0, 0) && cpu->bp_count && breakpoint_hit(cpu, now))
    return;

  cpu->stall = 0;
  cpu->extra = 0;

  // Most instructions come from the instruction cache without a call.
  uint32_t insn = 0;
  int fetch_status = 0;
  if (!icache_hit(cpu->icache, cpu->pc, &insn)) fetch_status = cpu->mem.fetch(cpu, cpu->pc, &insn);
  cpu->insn = insn;
  const bool tracing = cpu->itrace.tracing != 0;
  if (__builtin_expect(tracing, 0)) inst_trace_take(cpu->itrace, now, cpu->pc, insn, cpu->psr);

  if (__builtin_expect(fetch_status != 0, 0)) return step_fetch_failed(cpu, now);
  if (__builtin_expect(cpu->pending_irl != 0, 0) && step_interrupt(cpu, now)) return;

  if (__builtin_expect(cpu->insn_hook != nullptr, 0)) cpu->insn_hook(cpu->index, cpu->pc);
  cpu->next_npc = cpu->npc + 4;
  const int64_t n = static_cast<int64_t>(cpu->insn_count);
  uint32_t **const r = cpu->cur;
  switch (insn >> 30) {
    case 1:
      cpu->cycles = 1;
      *r[15] = cpu->pc;
      cpu->next_npc = cpu->pc + (insn << 2);
      if (tracing) trace_result(cpu, TRACE_KIND_RESULT, cpu->pc);
      break;
    case 0:
      cpu->cycles = 1;
      m.decode.fmt2[(insn >> 22) & 7](cpu);
      break;
    case 2: {
      cpu->cycles = 1;
      cpu->stall += load_use(cpu, insn, n);
      const uint32_t b = insn_i(insn) ? insn_simm13(insn) : *r[insn_rs2(insn)];
      uint32_t *const rdp = r[insn_rd(insn)];
      m.decode.arith[insn_op3(insn)](cpu, *r[insn_rs1(insn)], b, rdp);
      if (tracing && cpu->itrace.current->kind == TRACE_KIND_NONE && !cpu->pending_trap)
        trace_result(cpu, TRACE_KIND_RESULT, *rdp);
      break;
    }
    default: {
      cpu->stall += load_use(cpu, insn, n);
      const uint32_t op3 = insn_op3(insn);
      const uint32_t rd = insn_rd(insn);
      const uint32_t b = insn_i(insn) ? insn_simm13(insn) : *r[insn_rs2(insn)];
      const uint32_t address = *r[insn_rs1(insn)] + b;
      cpu->cycles = (op3 & 4) ? 2 : 1;
      const int status = m.decode.mem[op3](cpu, address, cpu->data_asi, rd, r[rd]);
      if (__builtin_expect(status != 0, 0) && !cpu->pending_trap)
        map_memory_status(cpu, op3, status);
      if (!(op3 & 4)) {
        cpu->scoreboard[(op3 & 0x2f) == 0x03 ? (rd | 1) : rd] = n + 1;
        cpu->scoreboard[0] = SCOREBOARD_CLEAR;
      }
      if (tracing) trace_memory(cpu, op3, address, rd);
      break;
    }
  }

  cpu->g[0] = 0;
  if (__builtin_expect(cpu->pending_trap != 0, 0)) return step_trapped(cpu, now);
  step_advance(m.the_event_queue, cpu, now);
}
