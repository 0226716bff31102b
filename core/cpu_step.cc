// The step event: one instruction of one processor, then re-queued after the
// instruction's cycles; inside a run it goes on with the next instructions
// itself while the processor stays ahead of every other event.
#include <initializer_list>

#include "core/cache_state.h"
#include "core/cpu_config.h"
#include "core/exec.h"
#include "core/machine.h"
#include "core/memory_page.h"
#include "core/run_loop.h"

int (*lib_illegal_insn_hook)(void *user, int cpu_index, uint32_t insn, uint32_t **window,
                             uint32_t *cycles) = nullptr;
void *lib_illegal_insn_user = nullptr;

namespace {

// Store-class op3 values whose failed access is a data store error.
constexpr uint64_t store_class_mask() {
  uint64_t m = 0;
  for (uint32_t op3 : {0x04u, 0x05u, 0x06u, 0x07u, 0x0du, 0x0fu, 0x14u, 0x15u, 0x16u, 0x17u, 0x1du,
                       0x1fu, 0x24u, 0x25u, 0x26u, 0x27u, 0x34u, 0x35u, 0x36u, 0x37u, 0x3cu})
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
  const int r =
      lib_illegal_insn_hook(lib_illegal_insn_user, cpu->index, cpu->insn, cpu->cur, &cpu->cycles);
  cpu->g[0] = 0;
  cpu->pending_trap = r;
}

// Whether the step event may go on with the next instruction itself: only
// inside the run loop, and not on the generic path.
inline bool batch_allowed() {
  const core_machine &m = machine_core();
  return !m.generic_paths && m.sim_running.load(std::memory_order_relaxed) != 0;
}

// After an instruction: when the processor's next time is strictly before
// every queued event and no stop is asked for, the run loop would take this
// node next; time advances to it as the pop would, and the step event goes on
// with the next instruction (true). Otherwise the node is re-queued; the
// common case of one processor ahead of every other event goes straight to the
// head of the queue.
inline bool step_requeue(cpu_state *cpu, uint32_t now, uint32_t cycles, bool batch) {
  core_machine &m = machine_core();
  event_queue &q = m.the_event_queue;
  event_node *node = cpu->step_node;
  event_node *first = q.sentinel.next;
  const uint64_t t = uint64_t{now} + cycles;
  if (first && t < first->time) {
    node->time = static_cast<uint32_t>(t);
    if (batch && m.break_flag.load(std::memory_order_relaxed) == 0) {
      q.now = node->time;
      return true;
    }
    node->next = first;
    q.sentinel.next = node;
    return false;
  }
  event_reschedule(node, cycles);
  return false;
}

// The registers an instruction reads as operands: rs1, and rs2 without an
// immediate.
inline uint32_t source_regs(uint32_t insn) {
  return (1u << insn_rs1(insn)) | (insn_i(insn) ? 0u : 1u << insn_rs2(insn));
}

// Load-use interlock: only the instruction right after a load that reads its
// destination waits, one cycle.
inline uint32_t load_wait(const cpu_state *cpu, uint32_t sources, int64_t n) {
  return (cpu->load_ready >= n && (cpu->load_regs & sources)) ? 1u : 0u;
}
inline uint32_t load_use(const cpu_state *cpu, uint32_t insn, int64_t n) {
  return load_wait(cpu, source_regs(insn), n);
}
// A load at count n marks its register (%g0 never waits).
inline void load_mark(cpu_state *cpu, uint32_t reg, int64_t n) {
  cpu->load_ready = n + 1;
  cpu->load_regs = (1u << reg) & ~1u;
}

// Completion: the instruction's time, its trace entry, a stop, the re-queue;
// true when the step event goes on with the next instruction. Without checks
// there is no trace entry and no stop reason.
template <bool Checked>
inline bool step_complete(cpu_state *cpu, uint32_t now, int reason, bool trap_handled, bool batch) {
  const uint32_t cycles = cpu->cycles + cpu->stall + cpu->extra;
  cpu->cycles = cycles;
  const uint32_t t = now + cycles;
  if (Checked) {
    if (__builtin_expect(cpu->itrace.tracing != 0, 0)) trace_complete(cpu, trap_handled, t);
    if (__builtin_expect(reason != 0 || cpu->step_done, 0)) {
      request_stop();
      cpu->stopped = 1;
      cpu->stop_time = t;
      cpu->stop_reason = reason ? reason : STOP_NONE;
    }
  }
  if (__builtin_expect(cpu->powerdown != 0, 0)) return false;
  return step_requeue(cpu, now, cycles, batch);
}

// The instruction went through without a trap.
template <bool Checked>
inline bool step_advance(cpu_state *cpu, uint32_t now, bool batch) {
  if (__builtin_expect(!cpu->powerdown, 1)) {
    cpu->pc = cpu->npc;
    cpu->npc = cpu->next_npc;
    ++cpu->insn_count;
    if (Checked && __builtin_expect(cpu->steps_left != 0, 0) && --cpu->steps_left == 0)
      cpu->step_done = 1;
  }
  int reason = 0;
  if (Checked && __builtin_expect(cpu->wp_hit != 0, 0) && debugger_run_active())
    reason = watchpoint_stop_in_debugger_run(cpu);
  return step_complete<Checked>(cpu, now, reason, false, batch);
}

// A trap is pending: hand it to the trap handling, then complete.
__attribute__((noinline)) bool step_trap(cpu_state *cpu, uint32_t now, bool batch) {
  return step_complete<true>(cpu, now, cpu_trap_handle(cpu), true, batch);
}

// The executed instruction left a trap pending.
__attribute__((noinline)) bool step_trapped(cpu_state *cpu, uint32_t now, bool batch) {
  if (cpu->pending_trap == TT_ILLEGAL_INSTRUCTION && lib_illegal_insn_hook) {
    library_illegal_insn(cpu);
    if (cpu->pending_trap == 0) return step_advance<true>(cpu, now, batch);
  }
  cpu->stall += 6;
  if (!cpu->powerdown) {
    ++cpu->insn_count;
    if (cpu->steps_left && --cpu->steps_left == 0) cpu->step_done = 1;
  }
  return step_trap(cpu, now, batch);
}

__attribute__((noinline)) bool step_fetch_failed(cpu_state *cpu, uint32_t now, bool batch) {
  if (cpu->pending_trap <= TT_MAX) cpu->pending_trap = TT_INSTRUCTION_ACCESS;
  cpu->cycles = 0;
  if (cpu->itrace.tracing) {
    cpu->itrace.current->insn = 0;
    cpu->itrace.current->kind = TRACE_KIND_FETCH_FAILED;
  }
  return step_trap(cpu, now, batch);
}

// Interrupt acceptance: whether the interrupt is taken instead of the instruction.
__attribute__((noinline)) bool interrupt_accepted(cpu_state *cpu) {
  if (!(cpu->psr & PSR_ET) || cpu->pending_trap) return false;
  const uint32_t level = cpu->pending_irl;
  const uint32_t pil = (cpu->psr & PSR_PIL) >> PSR_PIL_SHIFT;
  if (level <= pil && level != 15) return false;
  cpu->pending_trap = TT_INTERRUPT_LEVEL + static_cast<int32_t>(level);
  if (the_system_ops().irq_acknowledge)
    the_system_ops().irq_acknowledge(cpu, static_cast<int>(level));
  return true;
}

// The execution of a fetched word, as the step event decodes it; with
// Tracing the trace entry gets the results.
template <bool Tracing>
inline void execute(cpu_state *cpu, uint32_t insn) {
  cpu->next_npc = cpu->npc + 4;
  const int64_t n = static_cast<int64_t>(cpu->insn_count);
  uint32_t **const r = cpu->cur;
  switch (insn >> 30) {
    case 1:
      cpu->cycles = 1;
      *r[15] = cpu->pc;
      cpu->next_npc = cpu->pc + (insn << 2);
      if (Tracing) trace_result(cpu, TRACE_KIND_RESULT, cpu->pc);
      break;
    case 0:
      cpu->cycles = 1;
      decode().fmt2[(insn >> 22) & 7](cpu);
      break;
    case 2: {
      cpu->cycles = 1;
      cpu->stall += load_use(cpu, insn, n);
      const uint32_t b = insn_i(insn) ? insn_simm13(insn) : *r[insn_rs2(insn)];
      uint32_t *const rdp = r[insn_rd(insn)];
      decode().arith[insn_op3(insn)](cpu, *r[insn_rs1(insn)], b, rdp);
      if (Tracing && cpu->itrace.current->kind == TRACE_KIND_NONE && !cpu->pending_trap)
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
      const int status = decode().mem[op3](cpu, address, cpu->data_asi, rd, r[rd]);
      if (__builtin_expect(status != 0, 0) && !cpu->pending_trap)
        map_memory_status(cpu, op3, status);
      if (!(op3 & 4)) load_mark(cpu, (op3 & 0x2f) == 0x03 ? (rd | 1) : rd, n);
      if (Tracing) trace_memory(cpu, op3, address, rd);
      break;
    }
  }
}

// One instruction with every check: breakpoints, trace entries, the hook,
// step counts and watchpoint stops; true when the step event goes on with the
// next one.
inline bool step_checked(cpu_state *cpu, bool batch) {
  const uint32_t now = sim_now();

  if (__builtin_expect(cpu->bp_check != 0, 0) && cpu->bp_count && breakpoint_hit(cpu, now))
    return false;

  cpu->stall = 0;
  cpu->extra = 0;

  // Most instructions come from the instruction cache without a call.
  uint32_t insn = 0;
  int fetch_status = 0;
  if (!icache_hit(cpu->icache, cpu->pc, &insn)) fetch_status = cpu->mem.fetch(cpu, cpu->pc, &insn);
  cpu->insn = insn;
  const bool tracing = cpu->itrace.tracing != 0;
  if (__builtin_expect(tracing, 0)) inst_trace_take(cpu->itrace, now, cpu->pc, insn, cpu->psr);

  if (__builtin_expect(fetch_status != 0, 0)) return step_fetch_failed(cpu, now, batch);
  if (__builtin_expect(cpu->pending_irl != 0, 0) && interrupt_accepted(cpu))
    return step_trap(cpu, now, batch);

  if (__builtin_expect(cpu->insn_hook != nullptr, 0)) cpu->insn_hook(cpu->index, cpu->pc);
  if (__builtin_expect(tracing, 0))
    execute<true>(cpu, insn);
  else
    execute<false>(cpu, insn);

  cpu->g[0] = 0;
  if (__builtin_expect(cpu->pending_trap != 0, 0)) return step_trapped(cpu, now, batch);
  return step_advance<true>(cpu, now, batch);
}

// ---------------------------------------------------------------------------
// The fast path: predecoded instructions, the most frequent ones done here.

enum predecoded_kind : uint8_t {
  PK_GENERIC = 0,  // decoded as the generic step decodes it
  PK_CALL,
  PK_SETHI,
  PK_BICC,  // a conditional Bicc (not BA, not BN)
  PK_BA,    // BA, not to itself
  PK_ADD,
  PK_SUB,
  PK_AND,
  PK_OR,
  PK_XOR,
  PK_ANDN,
  PK_SLL,
  PK_SRL,
  PK_SRA,
  PK_ADDCC,
  PK_SUBCC,
  PK_ANDCC,
  PK_ORCC,
  PK_UMUL,
  PK_SMUL,
  PK_JMPL,
  PK_SAVE,
  PK_RESTORE,
  PK_ARITH,  // any other arithmetic-table instruction: its handler
  PK_LD,
  PK_LDUB,
  PK_LDUH,
  PK_LDSB,
  PK_LDSH,
  PK_STB,  // the three stores in the order of their size codes
  PK_STH,
  PK_ST,
  PK_MEM,  // any other memory-table instruction: its handler
};

static_assert(PK_STH - PK_STB == SIZE_HALF && PK_ST - PK_STB == SIZE_WORD,
              "a store's kind gives its size code");

constexpr predecoded_kind arith_kind(uint32_t op3) {
  switch (op3) {
    case 0x00: return PK_ADD;
    case 0x04: return PK_SUB;
    case 0x01: return PK_AND;
    case 0x02: return PK_OR;
    case 0x03: return PK_XOR;
    case 0x05: return PK_ANDN;
    case 0x25: return PK_SLL;
    case 0x26: return PK_SRL;
    case 0x27: return PK_SRA;
    case 0x10: return PK_ADDCC;
    case 0x14: return PK_SUBCC;
    case 0x11: return PK_ANDCC;
    case 0x12: return PK_ORCC;
    case 0x0a: return PK_UMUL;
    case 0x0b: return PK_SMUL;
    case 0x38: return PK_JMPL;
    case 0x3c: return PK_SAVE;
    case 0x3d: return PK_RESTORE;
    default: return PK_ARITH;
  }
}

constexpr predecoded_kind mem_kind(uint32_t op3) {
  switch (op3) {
    case 0x00: return PK_LD;
    case 0x01: return PK_LDUB;
    case 0x02: return PK_LDUH;
    case 0x09: return PK_LDSB;
    case 0x0a: return PK_LDSH;
    case 0x04: return PK_ST;
    case 0x05: return PK_STB;
    case 0x06: return PK_STH;
    default: return PK_MEM;
  }
}

// The annul bit in a predecoded branch.
constexpr uint8_t BRANCH_ANNUL = 16;

__attribute__((noinline)) void predecode(predecoded_insn *d, uint32_t insn) {
  *d = predecoded_insn{};
  d->raw = insn;
  d->rd = static_cast<uint8_t>(insn_rd(insn));
  d->rs1 = static_cast<uint8_t>(insn_rs1(insn));
  d->op3 = static_cast<uint8_t>(insn_op3(insn));
  d->imm_form = insn_i(insn) ? 1 : 0;
  d->rs2 = d->imm_form ? 0 : static_cast<uint8_t>(insn_rs2(insn));
  d->sources = source_regs(insn);
  d->imm = d->imm_form ? insn_simm13(insn) : 0;
  d->branch = static_cast<uint8_t>(insn_cond(insn) | (insn_annul(insn) ? BRANCH_ANNUL : 0));
  switch (insn >> 30) {
    case 1:
      d->kind = PK_CALL;
      d->imm = insn << 2;
      break;
    case 0: {
      const uint32_t op2 = (insn >> 22) & 7;
      const uint32_t disp = static_cast<uint32_t>(static_cast<int32_t>(insn << 10) >> 8);
      if (op2 == 4) {
        d->kind = PK_SETHI;
        d->imm = insn << 10;
      } else if (op2 == 2 && (insn_cond(insn) & 7) != 0) {
        d->kind = PK_BICC;
        d->imm = disp;
      } else if (op2 == 2 && insn_cond(insn) == 8 && (insn & 0x3fffff) != 0) {
        d->kind = PK_BA;
        d->imm = disp;
      }
      break;
    }
    case 2: d->kind = arith_kind(d->op3); break;
    default: d->kind = mem_kind(d->op3); break;
  }
}

// Replaces icc; a following conditional branch waits for it.
inline void set_icc_at(cpu_state *cpu, uint32_t icc, int64_t n) {
  cpu->psr = (cpu->psr & ~PSR_ICC) | icc;
  cpu->cc_ready = n + 2;
}
inline uint32_t icc_nz(uint32_t r) {
  return ((r >> 31) << 23) | (static_cast<uint32_t>(r == 0) << 22);
}

// An ordinary load that hits in the data cache, done as its handler and the
// load callbacks do it; false leaves the load to its handler.
inline bool load_hit(cpu_state *cpu, uint32_t kind, uint32_t address, uint32_t *rdp) {
  cache_state *dc = cpu->dcache_inline;
  const uint32_t align = kind == PK_LD ? 3 : (kind == PK_LDUH || kind == PK_LDSH) ? 1 : 0;
  uint32_t w;
  if (!dc || (address & align) || !dcache_hit(dc, address, &w)) return false;
  const uint32_t byte = (w >> ((3 - (address & 3)) * 8)) & 0xff;
  const uint32_t half = (address & 2) ? (w & 0xffff) : (w >> 16);
  switch (kind) {
    case PK_LD: *rdp = w; break;
    case PK_LDUB: *rdp = byte; break;
    case PK_LDUH: *rdp = half; break;
    case PK_LDSB: *rdp = static_cast<uint32_t>(static_cast<int8_t>(byte)); break;
    default: *rdp = static_cast<uint32_t>(static_cast<int16_t>(half)); break;
  }
  return true;
}

// An ordinary store into a page of plain storage, done as the physical path's
// store callback does it: the bus's wait from the issue time (added to
// *wait), the words, the slave's cycles and the data cache's update; false
// leaves the store to its handler. `size` is the size code (byte, half, word).
inline bool store_direct(cpu_state *cpu, uint32_t size, uint32_t address, uint32_t value,
                         uint32_t now, uint32_t issue, uint32_t *wait) {
  memory_page_table *const t = cpu->store_pages;
  const uint32_t align = (1u << size) - 1;
  if (!t || (address & align)) return false;
  const memory_page &p = memory_page_entry(*t, address);
  if (p.address != (address & ~BUS_PAGE_MASK) || p.generation != *cpu->page_generation ||
      !p.page.words || !p.page.writable || p.snooped)
    return false;
  *wait += bus_wait_at(*p.busy_until, issue, false);
  memory_store_sized(p.page.words + ((address & BUS_PAGE_MASK) >> 2), address, size, value);
  *p.busy_until += bus_page_write_cycles(p.page, address, size, now);
  cache_state *const dc = cpu->dcache;
  if (dc && dc->enabled && p.cacheable)
    dcache_store_line(dc, address, &value, static_cast<int>(size));
  return true;
}

// The fast path looks at the break flag after every call out and at least
// this often (in cycles); a stop asked for from another thread is not tied to
// an instruction.
constexpr uint32_t BREAK_POLL_CYCLES = 1u << 16;

// The time before which this processor may go on without the queue: the
// first queued event's, or the next look at the break flag; 0 when it may not.
inline uint64_t batch_limit(const event_queue &q, bool batch, uint32_t now) {
  const event_node *first = q.sentinel.next;
  if (!batch || !first) return 0;
  const uint64_t poll = uint64_t{now} + BREAK_POLL_CYCLES;
  return first->time < poll ? first->time : poll;
}

// An interrupt that the next instruction would take.
inline bool interrupt_due(const cpu_state *cpu) {
  const uint32_t level = cpu->pending_irl;
  if (level == 0 || !(cpu->psr & PSR_ET)) return false;
  return level > ((cpu->psr & PSR_PIL) >> PSR_PIL_SHIFT) || level == 15;
}

// The instruction cache of a processor without one: never enabled, and its
// generation is none that a predecoded word was found in.
cache_state *no_icache() {
  static cache_state none = [] {
    cache_state c{};
    c.generation = ~0ull;
    return c;
  }();
  return &none;
}

// How the fast path goes on after one of its calls out.
enum fast_result : int {
  FAST_ON = 0,       // the instruction completes on the fast path
  FAST_GENERIC = 1,  // (fetch) the instruction is executed as the generic step does
  FAST_ENDED = 2,    // the step event ends
  FAST_CHECKED = 3,  // the step event goes on with the checked step
};
inline fast_result fast_exit(bool go_on) { return go_on ? FAST_CHECKED : FAST_ENDED; }

// A fetch that is not where the word was found last time: the instruction
// cache's lookup, else the fetch callback; the word is predecoded when it is
// new there. The processor's state is the generic step's.
__attribute__((always_inline)) inline fast_result fetch_slow(cpu_state *cpu, predecoded_insn *d,
                                                             cache_state *ic, uint32_t now,
                                                             bool batch) {
  const uint32_t pc = cpu->pc;
  uint32_t insn = 0;
  cpu->stall = 0;
  cpu->extra = 0;
  const int way = icache_lookup(ic, pc, &insn);
  fast_result result = FAST_ON;
  if (way < 0) {
    const int status = cpu->mem.fetch(cpu, pc, &insn);
    cpu->insn = insn;
    if (__builtin_expect(status != 0, 0)) return fast_exit(step_fetch_failed(cpu, now, batch));
    // The fetch may have reached a device.
    if (__builtin_expect(cpu->pending_irl != 0, 0) && interrupt_accepted(cpu))
      return fast_exit(step_trap(cpu, now, batch));
    if (cpu->pending_trap | cpu->powerdown | cpu->needs_checks) result = FAST_GENERIC;
  }
  if (d->raw != insn) predecode(d, insn);
  d->pc = pc;
  if (way < 0) {
    d->icache_generation = 0;
  } else {
    d->icache_generation = ic->generation;
    const bool lru = ic->replacement == CACHE_REPL_LRU && ic->ways > 1;
    d->icache_way = lru ? static_cast<uint8_t>(way + 1) : 0;
  }
  return result;
}

// A predecoded instruction that the fast path leaves to its handler (or to
// the generic decode), up to its completion: FAST_ON when it completes
// without a trap and without power-down (the state then is the generic
// step's before its completion), else how the event goes on.
__attribute__((noinline)) fast_result call_out(cpu_state *cpu, const predecoded_insn *d,
                                               uint32_t kind, uint32_t a, uint32_t b, uint32_t now,
                                               bool batch) {
  const decode_tables &tables = decode();
  const int64_t n = static_cast<int64_t>(cpu->insn_count);
  uint32_t *const rdp = cpu->cur[d->rd];
  switch (kind) {
    case PK_LD:
    case PK_LDUB:
    case PK_LDUH:
    case PK_LDSB:
    case PK_LDSH:
    case PK_ST:
    case PK_STB:
    case PK_STH:
    case PK_MEM: {
      const uint32_t op3 = d->op3;
      const int status = tables.mem[op3](cpu, a + b, cpu->data_asi, d->rd, rdp);
      if (__builtin_expect(status != 0, 0) && !cpu->pending_trap)
        map_memory_status(cpu, op3, status);
      if (!(op3 & 4)) load_mark(cpu, (op3 & 0x2f) == 0x03 ? (d->rd | 1) : d->rd, n);
      break;
    }
    case PK_UMUL:
    case PK_SMUL:
    case PK_JMPL:
    case PK_SAVE:
    case PK_RESTORE:
    case PK_ARITH: tables.arith[d->op3](cpu, a, b, rdp); break;
    default: execute<false>(cpu, d->raw); break;
  }
  cpu->g[0] = 0;
  if (__builtin_expect(cpu->pending_trap != 0, 0)) return fast_exit(step_trapped(cpu, now, batch));
  if (__builtin_expect(cpu->powerdown != 0, 0))
    return fast_exit(step_advance<false>(cpu, now, batch));
  return FAST_ON;
}

// Instructions while the processor needs no checks: true when the step event
// goes on with the checked step, false when the event ends. The program
// counters, the instruction count, time, the register window and the
// instruction cache's generation live in locals; the processor's state is
// written before every call out (the slow fetch, handlers, memory callbacks,
// the completion and trap paths) and what a call may change is read back after
// it. Only a call out changes the interrupt level, the queue, the needs-checks
// word, a pending trap, power-down or a stop request, so those are looked at
// after one.
inline bool step_fast(cpu_state *cpu, bool batch) {
  core_machine &m = machine_core();
  event_queue &q = m.the_event_queue;
  predecoded_insn *table = m.predecoded[cpu->index].entries;
  // One register for the table, not the machine plus an offset.
  asm("" : "+r"(table));
  cache_state *const ic = cpu->icache ? cpu->icache : no_icache();
  const bool branch_predict = m.core_config.branch_predict != 0;
  const bool nov8 = m.core_config.nov8 != 0;
  const uint32_t mul_cycles = static_cast<uint32_t>(m.core_config.mul_cycles);

  uint32_t now = q.now;
  uint32_t pc = cpu->pc;
  uint32_t npc = cpu->npc;
  uint64_t count = cpu->insn_count;
  uint64_t limit = batch_limit(q, batch, now);
  uint64_t icache_generation = ic->generation;
  uint32_t **r = cpu->cur;
  // Instructions from count `hit_base` on were found where the word was found
  // last time (unless fetched otherwise, which moves the base past them): hits
  // not yet counted in the cache, added before every call out and at the end.
  uint64_t hit_base = count;
  const auto count_hits = [&](uint64_t upto) {
    const uint32_t hits = static_cast<uint32_t>(upto - hit_base);
    ic->hits += hits;
    ic->accesses += hits;
    hit_base = upto;
  };
  // The processor's state as the generic step has it, before a call out.
  const auto write_back = [&](uint32_t next_npc) {
    q.now = now;
    cpu->pc = pc;
    cpu->npc = npc;
    cpu->next_npc = next_npc;
    cpu->insn_count = count;
  };

  for (;;) {
    predecoded_insn *const d = &table[(pc >> 2) % PREDECODE_ENTRIES];
    uint32_t kind;
    // The instruction's cycles with the cycles it waits (the stall and extra
    // cycles), of which the fetch's extra cycles, which a call out is handed
    // apart.
    uint32_t cycles = 1, fetch_extra = 0;
    if (__builtin_expect(d->pc == pc && d->icache_generation == icache_generation, 1)) {
      // Where the word was found last time: the cache still holds it there.
      if (d->icache_way) cache_lru_touch(ic, cache_line_index(ic, pc), d->icache_way - 1u);
      kind = d->kind;
    } else {
      count_hits(count);
      hit_base = count + 1;
      write_back(npc);
      const fast_result got = fetch_slow(cpu, d, ic, now, batch);
      if (got >= FAST_ENDED) return got == FAST_CHECKED;
      kind = got == FAST_GENERIC ? static_cast<uint32_t>(PK_GENERIC) : d->kind;
      fetch_extra = cpu->extra;
      cycles += cpu->stall + fetch_extra;
      limit = batch_limit(q, batch, now);
      if (m.break_flag.load(std::memory_order_relaxed) != 0) limit = 0;
      icache_generation = ic->generation;
    }

    const int64_t n = static_cast<int64_t>(count);
    uint32_t next_npc = npc + 4;
    uint32_t a = 0, b = 0;
    uint32_t *rdp = nullptr;
    // The operands; instructions with operands wait one cycle right after a
    // load of one.
    const auto operands = [&] {
      cycles += load_wait(cpu, d->sources, n);
      a = *r[d->rs1];
      b = d->imm_form ? d->imm : *r[d->rs2];
      rdp = r[d->rd];
    };
    switch (kind) {
      case PK_CALL:
        *r[15] = pc;
        next_npc = pc + d->imm;
        goto complete;
      case PK_SETHI: *r[d->rd] = d->imm; break;
      case PK_BICC: {
        // It waits for the condition codes of a recent instruction, unless
        // predicted taken.
        const uint32_t cc_wait =
            cpu->cc_ready >= n ? static_cast<uint32_t>(cpu->cc_ready - n + 1) : 0;
        if (icc_holds(cpu->psr, d->branch)) {
          if (!branch_predict) cycles += cc_wait;
          next_npc = pc + d->imm;
        } else {
          cycles += cc_wait;
          if (d->branch & BRANCH_ANNUL) {
            cycles += 1;
            npc = next_npc;
            next_npc += 4;
          }
        }
        goto complete;
      }
      case PK_BA:
        next_npc = pc + d->imm;
        if (d->branch & BRANCH_ANNUL) {
          cycles += 1;
          npc = next_npc;
          next_npc += 4;
        }
        goto complete;
      case PK_ADD:
        operands();
        *rdp = a + b;
        break;
      case PK_SUB:
        operands();
        *rdp = a - b;
        break;
      case PK_AND:
        operands();
        *rdp = a & b;
        break;
      case PK_OR:
        operands();
        *rdp = a | b;
        break;
      case PK_XOR:
        operands();
        *rdp = a ^ b;
        break;
      case PK_ANDN:
        operands();
        *rdp = a & ~b;
        break;
      case PK_SLL:
        operands();
        *rdp = a << (b & 31);
        break;
      case PK_SRL:
        operands();
        *rdp = a >> (b & 31);
        break;
      case PK_SRA:
        operands();
        *rdp = static_cast<uint32_t>(static_cast<int32_t>(a) >> (b & 31));
        break;
      case PK_ADDCC: {
        operands();
        const uint32_t v = a + b;
        set_icc_at(cpu,
                   icc_nz(v) | ((((a ^ v) & (b ^ v)) >> 31) << 21) |
                       ((((a & b) | ((a | b) & ~v)) >> 31) << 20),
                   n);
        *rdp = v;
        break;
      }
      case PK_SUBCC: {
        operands();
        const uint32_t v = a - b;
        set_icc_at(cpu,
                   icc_nz(v) | ((((a ^ b) & (a ^ v)) >> 31) << 21) |
                       ((((~a & b) | (v & (~a | b))) >> 31) << 20),
                   n);
        *rdp = v;
        break;
      }
      case PK_ANDCC: {
        operands();
        const uint32_t v = a & b;
        set_icc_at(cpu, icc_nz(v), n);
        *rdp = v;
        break;
      }
      case PK_ORCC: {
        operands();
        const uint32_t v = a | b;
        set_icc_at(cpu, icc_nz(v), n);
        *rdp = v;
        break;
      }
      case PK_UMUL:
      case PK_SMUL: {
        operands();
        if (nov8) goto call;
        const uint64_t p =
            kind == PK_SMUL ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)) *
                                                    static_cast<int64_t>(static_cast<int32_t>(b)))
                            : uint64_t{a} * b;
        cycles += mul_cycles - 1;
        cpu->y = static_cast<uint32_t>(p >> 32);
        *rdp = static_cast<uint32_t>(p);
        break;
      }
      case PK_JMPL:
        operands();
        if ((a + b) & 3) goto call;
        cycles += 2;
        next_npc = a + b;
        *rdp = pc;
        break;
      case PK_SAVE:
      case PK_RESTORE: {
        operands();
        const uint32_t cwp = kind == PK_SAVE ? window_save(cpu) : window_restore(cpu);
        if ((cpu->wim >> cwp) & 1) goto call;
        if (d->rd < 8)
          cpu->g[d->rd] = a + b;
        else
          *cpu->wmaps[cwp][d->rd] = a + b;
        set_cwp(cpu, cwp);
        r = cpu->cur;
        break;
      }
      case PK_LD:
      case PK_LDUB:
      case PK_LDUH:
      case PK_LDSB:
      case PK_LDSH:
        operands();
        if (!load_hit(cpu, kind, a + b, rdp)) goto call;
        load_mark(cpu, d->rd, n);
        break;
      case PK_STB:
      case PK_STH:
      case PK_ST:
        operands();
        cycles += 1;
        if (!store_direct(cpu, kind - PK_STB, a + b, *rdp, now, now + cycles - 2, &cycles))
          goto call;
        goto complete;
      case PK_MEM:
        operands();
        cycles += (d->op3 & 4) ? 1 : 0;
        goto call;
      case PK_ARITH: operands(); goto call;
      case PK_GENERIC: goto call;  // the generic decode does its own interlock
      default: __builtin_unreachable();
    }
    // The instruction wrote its destination register.
    cpu->g[0] = 0;
    goto complete;

  call : {
    count_hits(count + 1);
    if (kind == PK_GENERIC) next_npc = npc;
    write_back(next_npc);
    cpu->insn = d->raw;
    // The handler starts from the instruction's own cycles: 2 of a store.
    const uint32_t base =
        (kind >= PK_STB && kind <= PK_ST) || (kind == PK_MEM && (d->op3 & 4)) ? 2 : 1;
    cpu->cycles = base;
    cpu->stall = cycles - base - fetch_extra;
    cpu->extra = fetch_extra;
    const fast_result done = call_out(cpu, d, kind, a, b, now, batch);
    if (done != FAST_ON) return done == FAST_CHECKED;
    npc = cpu->npc;
    next_npc = cpu->next_npc;
    cycles = cpu->cycles + cpu->stall + cpu->extra;
    r = cpu->cur;
    icache_generation = ic->generation;
    limit = batch_limit(q, batch, now);
    // What the call changed may ask for the checked step from the next
    // instruction on, or a stop.
    if (__builtin_expect(cpu->needs_checks != 0, 0) || interrupt_due(cpu) ||
        m.break_flag.load(std::memory_order_relaxed) != 0)
      limit = 0;
  }

  complete : {
    pc = npc;
    npc = next_npc;
    ++count;
    const uint64_t t = uint64_t{now} + cycles;
    if (__builtin_expect(t >= limit, 0)) {
      count_hits(count);
      write_back(next_npc);
      cpu->insn = d->raw;
      cpu->cycles = cycles;
      if (!step_requeue(cpu, now, cycles, batch)) return false;
      if (cpu->needs_checks != 0 || interrupt_due(cpu)) return true;
      limit = batch_limit(q, batch, static_cast<uint32_t>(t));
    }
    now = static_cast<uint32_t>(t);
  }
  }
}

}  // namespace

void cpu_step_event(void *arg) {
  cpu_state *cpu = static_cast<cpu_state *>(arg);
  const bool batch = batch_allowed();
  for (;;) {
    // A pending trap, power-down or an interrupt to take are rare: the
    // checked step handles them.
    if ((cpu->needs_checks | cpu->pending_trap | cpu->powerdown) || interrupt_due(cpu)) {
      if (!step_checked(cpu, batch)) return;
      continue;
    }
    if (!step_fast(cpu, batch)) return;
  }
}
