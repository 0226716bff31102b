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
  event_queue_insert(q, node, cycles);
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
// The mark's bits of a load into `reg` (%g0 never waits).
inline uint32_t load_mark_regs(uint32_t reg) { return (1u << reg) & ~1u; }
// A load at count n marks its register; the mark's bits.
inline uint32_t load_mark(cpu_state *cpu, uint32_t reg, int64_t n) {
  const uint32_t regs = load_mark_regs(reg);
  cpu->load_ready = n + 1;
  cpu->load_regs = regs;
  return regs;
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

// What the fast path does with a predecoded word; each kind has its handler
// in step_fast, the kinds of the second list one for each operand form (a
// register, an immediate). The three stores are in the order of their size
// codes.
// clang-format off
#define FAST_KINDS_ONE_FORM(X)                                              \
  X(GENERIC)  /* decoded as the generic step decodes it */                  \
  X(NOP)      /* SETHI or a plain ALU operation into %g0: only its cycle */ \
  X(CALL)                                                                   \
  X(SETHI)                                                                  \
  X(BICC)     /* a conditional Bicc (not BA, not BN) */                     \
  X(BA)       /* BA, not to itself */                                       \
  X(ARITH)    /* any other arithmetic-table instruction */                  \
  X(MEM)      /* any other memory-table instruction */
#define FAST_KINDS_TWO_FORMS(X)                                             \
  X(ADD) X(SUB) X(AND) X(OR) X(XOR) X(ANDN) X(SLL) X(SRL) X(SRA)            \
  X(ADDCC) X(SUBCC) X(ANDCC) X(ORCC) X(UMUL) X(SMUL)                        \
  X(CMP) X(BTST) X(TST) /* SUBcc, ANDcc and ORcc into %g0 */                \
  X(JMPL) X(SAVE) X(RESTORE)                                                \
  X(LD) X(LDUB) X(LDUH) X(LDSB) X(LDSH) X(LDD) X(STB) X(STH) X(ST) X(STD)
// clang-format on

enum predecoded_kind : uint8_t {
#define FAST_KIND_ENUM(k) PK_##k,
  FAST_KINDS_ONE_FORM(FAST_KIND_ENUM) FAST_KINDS_TWO_FORMS(FAST_KIND_ENUM)
#undef FAST_KIND_ENUM
      PK_COUNT
};

static_assert(PK_STH - PK_STB == SIZE_HALF && PK_ST - PK_STB == SIZE_WORD &&
                  PK_STD - PK_STB == SIZE_DOUBLE,
              "a store's kind gives its size code");

// The fast path's handlers by kind and operand form (1: an immediate).
struct fast_handlers {
  const void *kinds[PK_COUNT][2];
  const void *bicc[16];  // a conditional branch's, by its condition
};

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
    case 0x03: return PK_LDD;
    case 0x04: return PK_ST;
    case 0x05: return PK_STB;
    case 0x06: return PK_STH;
    case 0x07: return PK_STD;
    default: return PK_MEM;
  }
}

// The annul bit in a predecoded branch's condition (its rd field).
constexpr uint8_t BRANCH_ANNUL = 16;

// The word's kind and fields. The handlers of kinds with one form take the
// second operand as imm + *r[rs2] in both forms: the immediate with rs2 =
// %g0 (always 0 between instructions), or 0 with the register. Words without
// operands (op 0 and 1) keep rs1 = rs2 = 0, which no load waits for.
__attribute__((noinline)) void predecode(predecoded_insn *d, uint32_t insn, uint32_t pc,
                                         const fast_handlers &handlers) {
  const uint32_t op = insn >> 30;
  const bool imm_form = insn_i(insn);
  *d = predecoded_insn{};
  d->raw = insn;
  d->rd = static_cast<uint8_t>(insn_rd(insn));
  if (op >= 2) {
    d->rs1 = static_cast<uint8_t>(insn_rs1(insn));
    d->rs2 = imm_form ? 0 : static_cast<uint8_t>(insn_rs2(insn));
    d->imm = imm_form ? insn_simm13(insn) : 0;
  }
  d->sources = (1u << d->rs1) | (1u << d->rs2);
  predecoded_kind kind = PK_GENERIC;
  switch (op) {
    case 1:
      kind = PK_CALL;
      d->imm = pc + (insn << 2);
      break;
    case 0: {
      const uint32_t op2 = (insn >> 22) & 7;
      const uint32_t disp = static_cast<uint32_t>(static_cast<int32_t>(insn << 10) >> 8);
      if (op2 == 4) {
        kind = PK_SETHI;
        d->imm = insn << 10;
      } else if (op2 == 2 && (insn_cond(insn) & 7) != 0) {
        kind = PK_BICC;
        d->imm = pc + disp;
      } else if (op2 == 2 && insn_cond(insn) == 8 && (insn & 0x3fffff) != 0) {
        kind = PK_BA;
        d->imm = pc + disp;
      }
      break;
    }
    case 2: kind = arith_kind(insn_op3(insn)); break;
    default: kind = mem_kind(insn_op3(insn)); break;
  }
  // The handlers of these kinds leave %g0 alone.
  if (d->rd == 0 && (kind == PK_SETHI || (kind >= PK_ADD && kind <= PK_SRA))) kind = PK_NOP;
  if (d->rd == 0 && kind == PK_SUBCC) kind = PK_CMP;
  if (d->rd == 0 && kind == PK_ANDCC) kind = PK_BTST;
  if (d->rd == 0 && kind == PK_ORCC) kind = PK_TST;
  d->handler = kind == PK_BICC ? handlers.bicc[insn_cond(insn)] : handlers.kinds[kind][imm_form];
}

// Replaces icc; a following conditional branch waits for it.
inline void set_icc_at(cpu_state *cpu, uint32_t icc, int64_t n) {
  cpu->psr = (cpu->psr & ~PSR_ICC) | icc;
  cpu->cc_ready = n + 2;
}
inline uint32_t icc_nz(uint32_t r) {
  return ((r >> 31) << 23) | (static_cast<uint32_t>(r == 0) << 22);
}
inline uint32_t icc_sub(uint32_t a, uint32_t b) {
  const uint32_t v = a - b;
  return icc_nz(v) | ((((a ^ b) & (a ^ v)) >> 31) << 21) |
         ((((~a & b) | (v & (~a | b))) >> 31) << 20);
}

// Whether condition `cond` holds for the icc of a - b, without computing them.
inline bool sub_condition(uint32_t a, uint32_t b, uint32_t cond) {
  const int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
  switch (cond & 15) {
    case 0: return false;
    case 1: return a == b;
    case 2: return sa <= sb;
    case 3: return sa < sb;
    case 4: return a <= b;
    case 5: return a < b;
    case 6: return static_cast<int32_t>(a - b) < 0;
    case 7: return ((a ^ b) & (a ^ (a - b))) >> 31;
    case 8: return true;
    case 9: return a != b;
    case 10: return sa > sb;
    case 11: return sa >= sb;
    case 12: return a > b;
    case 13: return a >= b;
    case 14: return static_cast<int32_t>(a - b) >= 0;
    default: return !(((a ^ b) & (a ^ (a - b))) >> 31);
  }
}

inline uint32_t byte_at(uint32_t w, uint32_t address) {
  return (w >> ((3 - (address & 3)) * 8)) & 0xff;
}
inline uint32_t half_at(uint32_t w, uint32_t address) {
  return (address & 2) ? (w & 0xffff) : (w >> 16);
}

// The store of store_direct into a page whose writes other data caches
// snoop: the slave's cycles at `now` and the snooping.
__attribute__((noinline)) void store_timed_page(const memory_page &p, uint32_t size,
                                                uint32_t address, uint32_t now) {
  *p.busy_until += bus_page_write_cycles(p.page, address, size, [now] { return now; });
  dcache_snoop_all(*p.snoopers, address);
}

// The table entry of the page of plain storage that a direct load (Store:
// store, writable) of `address` takes into *entry, or false; remembered for
// the next one.
// A store also takes the last load's page: a read-modify-write goes there.
template <bool Store>
inline bool direct_page(cpu_state *cpu, uint32_t address, const memory_page **entry) {
  // The page first: the generation is there only once a table is.
  const uint32_t page = address & ~BUS_PAGE_MASK;
  if (Store) {
    if (__builtin_expect(
            cpu->last_store_page == page && cpu->last_store_generation == *cpu->page_generation,
            1)) {
      *entry = cpu->last_store;
      return true;
    }
    if (cpu->last_load_page == page && cpu->last_load_generation == *cpu->page_generation &&
        cpu->last_load->page.writable) {
      cpu->last_store_page = page;
      cpu->last_store_generation = cpu->last_load_generation;
      *entry = cpu->last_store = cpu->last_load;
      return true;
    }
  } else if (__builtin_expect(
                 cpu->last_load_page == page && cpu->last_load_generation == *cpu->page_generation,
                 1)) {
    *entry = cpu->last_load;
    return true;
  }
  memory_page_table *const t = cpu->store_pages;
  if (!t) return false;
  const uint32_t g = *cpu->page_generation;
  const memory_page &p = memory_page_entry(*t, address);
  if (p.address != page || p.generation != g || !p.page.words || (Store && !p.page.writable))
    return false;
  if (Store) {
    cpu->last_store_page = page;
    cpu->last_store_generation = g;
    cpu->last_store = &p;
  } else {
    cpu->last_load_page = page;
    cpu->last_load_generation = g;
    cpu->last_load = &p;
  }
  *entry = &p;
  return true;
}

// An ordinary store into a page of plain storage, done as the physical path's
// store callback does it: the bus's wait from the issue time (added to
// *wait), the words, the slave's cycles at time now(), the other data caches'
// snooping and the own data cache's update; false leaves the store to its
// handler. `size` is the size code (byte, half, word, double word: `value`
// then `odd`).
template <typename Now>
inline bool store_direct(cpu_state *cpu, uint32_t size, uint32_t address, uint32_t value,
                         uint32_t odd, uint32_t issue, uint32_t *wait, Now now) {
  const uint32_t align = (1u << size) - 1;
  if (address & align) return false;
  const memory_page *q;
  if (!direct_page<true>(cpu, address, &q)) return false;
  const memory_page &p = *q;
  *wait += bus_wait_at(*p.busy_until, issue, false);
  uint32_t *const w = p.page.words + ((address & BUS_PAGE_MASK) >> 2);
  if (size == SIZE_DOUBLE) {
    w[0] = value;
    w[1] = odd;
  } else {
    memory_store_sized(w, address, size, value);
  }
  // The own data cache while the data is at hand; the snooping below reaches
  // only the others.
  cache_state *const dc = cpu->dcache;
  if (dc && dc->enabled && p.cacheable) {
    const uint32_t data[2] = {value, odd};
    dcache_store_line(dc, address, data, static_cast<int>(size));
  }
  if (__builtin_expect(!p.snoopers, 1))
    *p.busy_until += bus_page_write_cycles(p.page, address, size, now);
  else
    store_timed_page(p, size, address, now());
  return true;
}

// store_direct of a double word, out of the loop's line.
__attribute__((noinline)) bool store_direct_double(cpu_state *cpu, uint32_t address, uint32_t even,
                                                   uint32_t odd, uint32_t issue, uint32_t start,
                                                   uint32_t *wait) {
  return store_direct(cpu, SIZE_DOUBLE, address, even, odd, issue, wait, [start] { return start; });
}

// An LDD of the pair from `rd` (even) that hits in the data cache: both
// words into the registers and the load's mark, out of the loop's line.
__attribute__((noinline)) bool load_double_hit(cpu_state *cpu, uint32_t address, uint32_t rd,
                                               uint64_t count) {
  cache_state *const dc = cpu->dcache_inline;
  uint32_t w[2];
  if ((address & 7) || !dc || !dcache_hit(dc, address, w, true)) return false;
  *cpu->cur[rd] = w[0];
  *cpu->cur[rd + 1] = w[1];
  cpu->g[0] = 0;
  load_mark(cpu, rd + 1, static_cast<int64_t>(count));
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

// Whether the processor's next instruction may take the fast path: not when
// a trap is pending, it is powered down, an interrupt is to be taken, it needs
// checks or a program counter is off the word; the checked step handles those.
inline bool fast_path_allowed(const cpu_state *cpu) {
  return !(cpu->needs_checks | cpu->pending_trap | cpu->powerdown | ((cpu->pc | cpu->npc) & 3)) &&
         !interrupt_due(cpu);
}

// The instruction cache of a processor without one: never enabled, and its
// generation is none that a predecoded word was found in.
cache_state make_no_icache() {
  cache_state c{};
  c.generation = ~0ull;
  return c;
}
cache_state no_icache_state = make_no_icache();
inline cache_state *no_icache() { return &no_icache_state; }

// The upper half of a predecoded word's key for words found in the
// instruction cache now; the table is cleared when the cache's generation
// passes into a new upper half, so that the keys' lower halves of the
// generation stay unique.
inline uint64_t predecode_key_high(predecode_table &t, const cache_state *ic) {
  const uint64_t g = ic->generation;
  const uint32_t high = static_cast<uint32_t>(g >> 32);
  if (__builtin_expect(high != t.generation_high, 0)) {
    // The keys no longer say where a word was predecoded for: predecode again.
    for (predecoded_insn &e : t.entries) {
      e.key = PREDECODE_NOT_HELD;
      e.handler = nullptr;
    }
    t.generation_high = high;
  }
  return g << 32;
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
                                                             bool batch,
                                                             const fast_handlers &handlers) {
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
  // A branch's target depends on where the word is.
  if (d->raw != insn || !d->handler || (static_cast<uint32_t>(d->key) & ~3u) != pc)
    predecode(d, insn, pc, handlers);
  if (way < 0) {
    d->key = pc | PREDECODE_NOT_HELD;
    d->icache_way = 0;
  } else {
    const bool lru = ic->replacement == CACHE_REPL_LRU && ic->ways > 1;
    d->key = (ic->generation << 32) | pc | (lru ? PREDECODE_LRU : 0);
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
  const uint32_t op3 = insn_op3(d->raw);
  uint32_t *const rdp = cpu->cur[d->rd];
  switch (kind) {
    case PK_LD:
    case PK_LDUB:
    case PK_LDUH:
    case PK_LDSB:
    case PK_LDSH:
    case PK_LDD:
    case PK_ST:
    case PK_STB:
    case PK_STH:
    case PK_STD:
    case PK_MEM: {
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
    case PK_ARITH: tables.arith[op3](cpu, a, b, rdp); break;
    default: execute<false>(cpu, d->raw); break;
  }
  cpu->g[0] = 0;
  if (__builtin_expect(cpu->pending_trap != 0, 0)) return fast_exit(step_trapped(cpu, now, batch));
  if (__builtin_expect(cpu->powerdown != 0, 0))
    return fast_exit(step_advance<false>(cpu, now, batch));
  return FAST_ON;
}

// The fast loop's state in memory: what its rare paths use, and the values
// that live in the loop's registers, written here before a rare path and read
// back after it.
struct fast_state {
  cpu_state *cpu;
  core_machine *m;
  predecode_table *pt;
  cache_state *ic;                // never null (no_icache)
  const fast_handlers *handlers;  // set by the loop
  bool batch;
  bool branch_predict;
  bool nov8;
  uint32_t mul_cycles;
  // The loop's registers: the program counters, the instruction count, the
  // cycles left before the limit (the time is limit - budget), the current
  // window map and the current instruction's entry.
  uint32_t pc, npc;
  uint64_t count;
  int64_t budget;
  uint32_t **r;
  predecoded_insn *d;
  // The upper half of a key found in the instruction cache now (read in
  // place: a register is worth more to the table).
  uint64_t key_high;
  uint64_t limit;  // the time before which the processor goes on
  // Instructions from count `hit_base` on were found where the word was found
  // last time (unless fetched otherwise, which moves the base past them): hits
  // not yet counted in the cache, added before every call out and at the end.
  uint64_t hit_base;
  // Cycles taken from the budget before instruction `folded_at`'s own (a
  // load's use, a slow fetch's), of which `fetch_extra` are a slow fetch's
  // extra cycles (a call out is handed them apart).
  uint64_t folded_at;
  uint32_t folded;
  uint32_t fetch_extra;
  uint32_t exit_cycles;  // the exit through the limit: the instruction's own cycles
  uint32_t call_kind;    // a call out: its kind and operands
  uint32_t call_a;
  uint32_t call_b;
  // icc that the loop has not written into the PSR yet: while `icc_pending`,
  // those of icc_a - icc_b (a compare; a logical result v is v - 0). Every
  // way out of the loop writes them first.
  uint32_t icc_pending;
  uint32_t icc_a;
  uint32_t icc_b;
};

// The loop's deferred icc into the PSR.
inline void icc_settle(cpu_state *cpu, fast_state &st) {
  if (st.icc_pending) {
    cpu->psr = (cpu->psr & ~PSR_ICC) | icc_sub(st.icc_a, st.icc_b);
    st.icc_pending = 0;
  }
}

// What the loop does after a rare path.
enum fast_next : int {
  NEXT_FETCH_CHECKED,  // fetch the instruction at pc, looking at a load's use
  NEXT_DISPATCH,       // run the handler of d
  NEXT_END,            // the step event ends
  NEXT_CHECKED,        // the step event goes on with the checked step
  NEXT_SWITCH,         // another processor's step event goes on in the loop
};
inline fast_next next_of(fast_result r) { return r == FAST_CHECKED ? NEXT_CHECKED : NEXT_END; }

// The time with the current instruction's waits, and its start.
inline uint32_t fast_now(const fast_state &st) {
  return static_cast<uint32_t>(st.limit - st.budget);
}
inline uint32_t fast_waited(const fast_state &st) {
  return st.folded_at == st.count ? st.folded : 0u;
}
inline uint32_t fast_start(const fast_state &st) { return fast_now(st) - fast_waited(st); }

// Cycles the current instruction waits before its own.
inline void fast_fold(fast_state &st, uint32_t cycles) {
  if (st.folded_at != st.count) st.fetch_extra = 0;
  st.folded = fast_waited(st) + cycles;
  st.folded_at = st.count;
  st.budget -= cycles;
}

// A new limit from the start `now` of the next instruction; with `stop`, the
// next instruction's end is at it.
inline void fast_new_limit(fast_state &st, uint32_t now, bool stop = false) {
  st.limit = stop ? now : batch_limit(st.m->the_event_queue, st.batch, now);
  st.budget = static_cast<int64_t>(st.limit) - static_cast<int64_t>(now);
}

inline void fast_count_hits(fast_state &st, uint64_t upto) {
  const uint32_t hits = static_cast<uint32_t>(upto - st.hit_base);
  st.ic->hits += hits;
  st.ic->accesses += hits;
  st.hit_base = upto;
}

// The processor's state as the generic step has it, before a call out.
inline void fast_write_back(fast_state &st, uint32_t now, uint32_t next_npc) {
  cpu_state *cpu = st.cpu;
  icc_settle(cpu, st);
  st.m->the_event_queue.now = now;
  cpu->pc = st.pc;
  cpu->npc = st.npc;
  cpu->next_npc = next_npc;
  cpu->insn_count = st.count;
}

// The loop's state for processor `cpu` that the loop keeps in memory.
inline void fast_enter_memory(fast_state &st, cpu_state *cpu) {
  core_machine &m = *st.m;
  st.cpu = cpu;
  st.pt = &m.predecoded[cpu->index];
  st.ic = cpu->icache ? cpu->icache : no_icache();
  st.hit_base = cpu->insn_count;
  st.folded_at = ~0ull;
  st.key_high = predecode_key_high(*st.pt, st.ic);
  fast_new_limit(st, m.the_event_queue.now);
}

// The loop's state for processor `cpu` at the start of its step event.
inline void fast_enter(fast_state &st, cpu_state *cpu) {
  fast_enter_memory(st, cpu);
  st.count = cpu->insn_count;
  st.pc = cpu->pc;
  st.npc = cpu->npc;
  st.r = cpu->cur;
}

// The step event ended with the processor queued again. When the run loop's
// next event is another processor's step event on the fast path, the step
// event goes on with it, as the run loop would: time moves to it and it
// leaves the queue.
__attribute__((always_inline)) inline fast_next fast_switch(fast_state &st) {
  core_machine &m = *st.m;
  event_queue &q = m.the_event_queue;
  event_node *const next = q.sentinel.next;
  if (!st.batch || m.break_flag.load(std::memory_order_relaxed) != 0 || !next ||
      next->callback != cpu_step_event)
    return NEXT_END;
  cpu_state *const cpu = static_cast<cpu_state *>(next->arg);
  if (!fast_path_allowed(cpu)) return NEXT_END;
  event_queue_pop(q);
  st.cpu = cpu;
  return NEXT_SWITCH;
}

// The current instruction ends at or after the limit (its own cycles
// st.exit_cycles; the program counters have moved on): the queue decides.
// Its start and cycles are those without what was taken from the budget.
__attribute__((noinline)) fast_next fast_at_limit(fast_state &st) {
  cpu_state *cpu = st.cpu;
  const uint32_t waited = fast_waited(st);
  const uint32_t now = fast_now(st) - waited;
  const uint32_t cycles = st.exit_cycles + waited;
  ++st.count;
  fast_count_hits(st, st.count);
  fast_write_back(st, now, st.npc);
  cpu->insn = st.d->raw;
  cpu->cycles = cycles;
  if (!step_requeue(cpu, now, cycles, st.batch)) return fast_switch(st);
  if (!fast_path_allowed(cpu)) return NEXT_CHECKED;
  fast_new_limit(st, now + cycles);
  st.folded_at = ~0ull;
  return NEXT_FETCH_CHECKED;
}

// The current instruction (st.d) on its handler or the generic decode, up to
// its completion (st.call_kind, st.call_a, st.call_b).
__attribute__((noinline)) fast_next fast_call(fast_state &st) {
  cpu_state *cpu = st.cpu;
  const predecoded_insn *d = st.d;
  const uint32_t waited = fast_waited(st);
  const uint32_t extra = st.folded_at == st.count ? st.fetch_extra : 0;
  const uint32_t now = fast_now(st) - waited;
  fast_count_hits(st, st.count + 1);
  fast_write_back(st, now, st.call_kind == PK_GENERIC ? st.npc : st.npc + 4);
  cpu->insn = d->raw;
  // The handler starts from the instruction's own cycles: 2 of a store.
  const bool store = (st.call_kind >= PK_STB && st.call_kind <= PK_STD) ||
                     (st.call_kind == PK_MEM && (insn_op3(d->raw) & 4));
  cpu->cycles = store ? 2 : 1;
  cpu->stall = waited - extra;
  cpu->extra = extra;
  const fast_result done = call_out(cpu, d, st.call_kind, st.call_a, st.call_b, now, st.batch);
  if (done != FAST_ON) return next_of(done);
  st.r = cpu->cur;
  st.key_high = predecode_key_high(*st.pt, st.ic);
  // What the call changed may ask for the checked step from the next
  // instruction on, or a stop.
  const bool stop = cpu->needs_checks != 0 || interrupt_due(cpu) ||
                    st.m->break_flag.load(std::memory_order_relaxed) != 0 ||
                    ((cpu->npc | cpu->next_npc) & 3) != 0;
  fast_new_limit(st, now, stop);
  st.folded_at = ~0ull;
  // The completion, as the loop's.
  const uint32_t cycles = cpu->cycles + cpu->stall + cpu->extra;
  st.pc = cpu->npc;
  st.npc = cpu->next_npc;
  if (static_cast<int64_t>(cycles) >= st.budget) {
    st.exit_cycles = cycles;
    return fast_at_limit(st);
  }
  st.budget -= cycles;
  ++st.count;
  return NEXT_FETCH_CHECKED;
}

// The load-use wait of the current instruction.
inline uint32_t fast_load_wait(const fast_state &st, const predecoded_insn *d) {
  return load_wait(st.cpu, d->sources, static_cast<int64_t>(st.count));
}

// A fetch whose key does not match: the instruction cache's LRU update of a
// word found where it was, else the slow fetch.
__attribute__((noinline)) fast_next fast_fetch_other(fast_state &st) {
  cpu_state *cpu = st.cpu;
  cache_state *ic = st.ic;
  predecoded_insn *d = st.d;
  if (d->key == (st.key_high | st.pc | PREDECODE_LRU)) {
    cache_lru_touch(ic, cache_line_index(ic, st.pc), d->icache_way - 1u);
    if (fast_load_wait(st, d)) fast_fold(st, 1);
    return NEXT_DISPATCH;
  }
  const uint32_t now = fast_now(st);
  fast_count_hits(st, st.count);
  st.hit_base = st.count + 1;
  fast_write_back(st, now, st.npc);
  const fast_result got = fetch_slow(cpu, d, ic, now, st.batch, *st.handlers);
  if (got >= FAST_ENDED) return next_of(got);
  fast_new_limit(st, now, st.m->break_flag.load(std::memory_order_relaxed) != 0);
  st.key_high = predecode_key_high(*st.pt, ic);
  fast_fold(st, cpu->stall + cpu->extra);
  st.fetch_extra = cpu->extra;
  if (got == FAST_GENERIC) {
    // The generic decode does its own interlock.
    st.call_kind = PK_GENERIC;
    st.call_a = st.call_b = 0;
    return fast_call(st);
  }
  if (fast_load_wait(st, d)) fast_fold(st, 1);
  return NEXT_DISPATCH;
}

// An ordinary (aligned) load that does not hit in the data cache, from a
// page of plain storage, done as the physical path's load callback does it:
// two bus loads back to back, the timed read, the line fill. The current
// instruction is number `count` and has `budget` left; *added gets its cycles
// beyond those it waited before. `dc`: the processor's data cache that it
// missed in. False leaves the load to its handler.
inline __attribute__((always_inline)) bool load_direct(fast_state &st, cache_state *dc,
                                                       uint32_t address, uint64_t count,
                                                       int64_t budget, uint32_t *word,
                                                       uint32_t *added) {
  cpu_state *cpu = st.cpu;
  const memory_page *q;
  if (!direct_page<false>(cpu, address, &q)) return false;
  const memory_page &p = *q;
  // The waits folded before it (the fetch's extra cycles and the stall) are
  // behind the time now; the read is issued after them and the bus wait.
  const bool waits = st.folded_at == count;
  const uint32_t now = static_cast<uint32_t>(st.limit - budget);
  const uint32_t start = now - (waits ? st.folded : 0);
  const uint32_t wait = bus_load_wait(cpu, count, waits ? st.folded - st.fetch_extra : 0);
  *added = wait + memory_page_read(p, now + wait, 1, [start] { return start; });
  *word = p.page.words[(address & BUS_PAGE_MASK) >> 2];
  if (dc->enabled && p.cacheable) {
    ++dc->accesses;
    cache_fill_word(dc, address, *word);
  }
  return true;
}

// Instructions while the processor needs no checks, and those of the
// processors whose step events follow on the fast path: NEXT_CHECKED when the
// step event of st.cpu goes on with the checked step, NEXT_END when it ends.
// The program counters, the instruction count, time, the register window and
// the table live in locals; the processor's state is written before every call
// out (the slow fetch, handlers, memory callbacks, the completion and trap
// paths) and what a call may change is read back after it. Only a call out
// changes the interrupt level, the queue, the needs-checks word, a pending
// trap, power-down or a stop request, so those are looked at after one, and
// the next processor's before the loop goes on with it.
//
// Time is kept as the cycles left before the limit (`budget`). The cycles an
// instruction waits before its own (a load's use, a slow fetch's) are taken
// from the budget when they are known and remembered with the instruction's
// count, so that a call out and the limit's exit find the instruction's
// start. Each handler ends in ADVANCE (the next nPC, the instruction's own
// cycles), which moves the program counters on and looks at the limit; after
// a load the next instruction's operands are checked against it
// (fetch_checked), after any other instruction the fetch goes straight to the
// handler. The rare paths are functions of the state in memory (RARE).
inline fast_next step_fast(fast_state &st) {
  static const fast_handlers handlers = {
      {
#define FAST_KIND_ONE(k) {&&do_##k, &&do_##k},
#define FAST_KIND_TWO(k) {&&do_##k, &&do_##k##_I},
          FAST_KINDS_ONE_FORM(FAST_KIND_ONE) FAST_KINDS_TWO_FORMS(FAST_KIND_TWO)
#undef FAST_KIND_ONE
#undef FAST_KIND_TWO
      },
      // BN and BA are not conditional branches here.
      {&&do_BICC, &&do_BICC_1, &&do_BICC_2, &&do_BICC_3, &&do_BICC_4, &&do_BICC_5, &&do_BICC_6,
       &&do_BICC_7, &&do_BICC, &&do_BICC_9, &&do_BICC_10, &&do_BICC_11, &&do_BICC_12, &&do_BICC_13,
       &&do_BICC_14, &&do_BICC_15}};
  st.handlers = &handlers;
  cpu_state *cpu = st.cpu;
  predecode_table *pt = st.pt;
  // One register for the table, not the machine plus an offset.
  asm("" : "+r"(pt));

  uint32_t pc = st.pc;
  uint32_t npc = st.npc;
  uint64_t count = st.count;
  int64_t budget = st.budget;
  uint32_t **r = st.r;
  predecoded_insn *d = nullptr;
  uint32_t a = 0, b = 0;  // the operands

  // A rare path: the registers into the state, the path, the registers back.
#define RARE(path)                                 \
  do {                                             \
    st.pc = pc;                                    \
    st.npc = npc;                                  \
    st.count = count;                              \
    st.budget = budget;                            \
    st.r = r;                                      \
    st.d = d;                                      \
    const fast_next next_ = path(st);              \
    pc = st.pc;                                    \
    npc = st.npc;                                  \
    count = st.count;                              \
    budget = st.budget;                            \
    r = st.r;                                      \
    d = st.d;                                      \
    switch (next_) {                               \
      case NEXT_FETCH_CHECKED: goto fetch_checked; \
      case NEXT_DISPATCH: goto * d->handler;       \
      case NEXT_SWITCH: goto switched;             \
      default: return next_;                       \
    }                                              \
  } while (0)
#define ENTRY_OF(pc_) \
  reinterpret_cast<predecoded_insn *>(reinterpret_cast<char *>(pt->entries) + ((pc_)&0x3ffcu) * 8)
  static_assert(PREDECODE_ENTRIES * 4 == 0x4000 && sizeof(predecoded_insn) == 32,
                "ENTRY_OF indexes the table by the address bits 13-2");
  // The time with the current instruction's waits, and its start.
#define NOW() static_cast<uint32_t>(st.limit - budget)
#define START() (NOW() - (st.folded_at == count ? st.folded : 0u))
#define ADVANCE_TO(label, next, cycles)                            \
  do {                                                             \
    const uint32_t next_ = (next);                                 \
    const uint32_t c_ = (cycles);                                  \
    pc = npc;                                                      \
    npc = next_;                                                   \
    if (__builtin_expect(static_cast<int64_t>(c_) >= budget, 0)) { \
      st.exit_cycles = c_;                                         \
      goto at_limit;                                               \
    }                                                              \
    budget -= c_;                                                  \
    ++count;                                                       \
    label;                                                         \
  } while (0)
  // The current instruction's address, in a handler: pc is not kept across
  // the dispatch, the entry's key holds it.
#define PC() (static_cast<uint32_t>(d->key) & ~3u)
  // Each handler jumps to the next one itself, which the host's branch
  // predictor tells apart by where the jump is.
#define DISPATCH()                                                           \
  do {                                                                       \
    d = ENTRY_OF(pc);                                                        \
    if (__builtin_expect(d->key != (st.key_high | pc), 0)) goto fetch_other; \
    goto * d->handler;                                                       \
  } while (0)
#define ADVANCE(next, cycles) ADVANCE_TO(DISPATCH(), next, cycles)
  // The next instruction waits a cycle for a load's register, its first wait
  // (no slow fetch came before).
#define LOAD_USE_WAIT()   \
  do {                    \
    st.folded = 1;        \
    st.fetch_extra = 0;   \
    st.folded_at = count; \
    budget -= 1;          \
  } while (0)
// After a load whose register bits are `regs` (a variable: it is read after
// the count moved on): the next instruction waits when it reads the load's
// register. Each load kind jumps to the next handler itself too.
#define DISPATCH_LOADED(regs)                                                \
  do {                                                                       \
    d = ENTRY_OF(pc);                                                        \
    if (__builtin_expect(d->key != (st.key_high | pc), 0)) goto fetch_other; \
    if (d->sources & (regs)) LOAD_USE_WAIT();                                \
    goto * d->handler;                                                       \
  } while (0)
#define ADVANCE_LOAD(regs, next, cycles) ADVANCE_TO(DISPATCH_LOADED(regs), next, cycles)
#define RD (*r[d->rd])
#define CALL_OUT(kind_)     \
  do {                      \
    pc = PC();              \
    st.call_kind = (kind_); \
    st.call_a = a;          \
    st.call_b = b;          \
    RARE(fast_call);        \
  } while (0)
  // A call out of a load or store: the operands again from the registers
  // (unchanged so far), which need not stay live across the direct access.
#define CALL_OUT_ACCESS(kind_) \
  do {                         \
    a = *r[d->rs1];            \
    b = d->imm + *r[d->rs2];   \
    CALL_OUT(kind_);           \
  } while (0)
  // The two entries of a kind with operand forms: a = rs1, b = rs2 or the
  // immediate, then the handler's body.
// clang-format off
#define OPERANDS(k)                                      \
  do_##k:     a = *r[d->rs1]; b = *r[d->rs2]; goto k;    \
  do_##k##_I: a = *r[d->rs1]; b = d->imm;                \
  k:
// The same with the body in each entry, so that each form jumps to the next
// handler from its own place (the host predicts each jump by its place).
#define FORMS(k, ...)                                                 \
  do_##k:     a = *r[d->rs1]; b = *r[d->rs2]; { __VA_ARGS__ }        \
  do_##k##_I: a = *r[d->rs1]; b = d->imm;     { __VA_ARGS__ }
// clang-format on
// rd was written: %g0 stays 0.
#define RD_WRITTEN() cpu->g[0] = 0
  // rd is not %g0 (PK_NOP).
#define ALU(k, expr) FORMS(k, RD = (expr); ADVANCE(npc + 4, 1);)
  // A load that hits in the data cache or reads a page of plain storage.
#define LOAD(k, align, value)                                                   \
  OPERANDS(k) {                                                                 \
    const uint32_t address = a + b;                                             \
    uint32_t w, added = 0;                                                      \
    cache_state *const dc = cpu->dcache_inline;                                 \
    if ((address & (align)) || !dc ||                                           \
        (!dcache_hit(dc, address, &w) &&                                        \
         !load_direct(st, dc, address, count, budget, &w, &added)))             \
      CALL_OUT_ACCESS(PK_##k);                                                  \
    RD = (value);                                                               \
    RD_WRITTEN();                                                               \
    const uint32_t marked = load_mark(cpu, d->rd, static_cast<int64_t>(count)); \
    ADVANCE_LOAD(marked, npc + 4, 1 + added);                                   \
  }
  // A store into a page of plain storage: its own cycles, the data.
#define STORE(k, size, cycles, value, odd)                                                  \
  OPERANDS(k) {                                                                             \
    uint32_t wait = 0;                                                                      \
    if (!store_direct(cpu, size, a + b, value, odd, NOW(), &wait, [&] { return START(); })) \
      CALL_OUT_ACCESS(PK_##k);                                                              \
    ADVANCE(npc + 4, (cycles) + wait);                                                      \
  }

  // The instruction ended at or after the limit. Mostly another processor's
  // step event is next, on the fast path too: the loop goes on with it as
  // the run loop would, with this processor queued again (what
  // fast_at_limit does, done here); else the queue decides there.
  if (false) {
  at_limit : {
    const uint32_t waited = st.folded_at == count ? st.folded : 0u;
    const uint32_t now = NOW() - waited;
    const uint32_t cycles = st.exit_cycles + waited;
    const uint64_t t = uint64_t{now} + cycles;
    event_queue &q = st.m->the_event_queue;
    event_node *const first = q.sentinel.next;
    if (!first || t < first->time || (t >> 32) != 0 || !st.batch ||
        st.m->break_flag.load(std::memory_order_relaxed) != 0 ||
        first->callback != cpu_step_event ||
        !fast_path_allowed(static_cast<cpu_state *>(first->arg)))
      RARE(fast_at_limit);
    ++count;
    st.ic->hits += static_cast<uint32_t>(count - st.hit_base);
    st.ic->accesses += static_cast<uint32_t>(count - st.hit_base);
    icc_settle(cpu, st);
    cpu->pc = pc;
    cpu->npc = npc;
    cpu->next_npc = npc;
    cpu->insn_count = count;
    cpu->insn = d->raw;
    cpu->cycles = cycles;
    // The processor goes after every event at or before its time, so after
    // `first` at least; then `first` leaves the queue, as the run loop's pop.
    event_queue_link(first, cpu->step_node, static_cast<uint32_t>(t));
    event_queue_pop(q);
    st.cpu = static_cast<cpu_state *>(first->arg);
  }
  switched:
    cpu = st.cpu;
    fast_enter_memory(st, cpu);
    asm("" : "+r"(cpu));
    pt = st.pt;
    asm("" : "+r"(pt));
    pc = cpu->pc;
    npc = cpu->npc;
    count = cpu->insn_count;
    budget = st.budget;
    r = cpu->cur;
  }
fetch_checked:
  d = ENTRY_OF(pc);
  if (__builtin_expect(d->key != (st.key_high | pc), 0)) RARE(fast_fetch_other);
  if (load_wait(cpu, d->sources, static_cast<int64_t>(count))) LOAD_USE_WAIT();
  goto * d->handler;

fetch_other:
  RARE(fast_fetch_other);

do_GENERIC:
  // The generic decode does its own interlock.
  a = b = 0;
  CALL_OUT(PK_GENERIC);

do_CALL:
  *r[15] = PC();
  ADVANCE(d->imm, 1);

do_NOP:
  ADVANCE(npc + 4, 1);

do_SETHI:
  RD = d->imm;
  ADVANCE(npc + 4, 1);

  // A conditional branch waits for the condition codes of a recent
  // instruction, unless predicted taken. One handler for each condition.
#define BICC(label, cond)                                                                     \
  label : {                                                                                   \
    const int64_t n = static_cast<int64_t>(count);                                            \
    const uint32_t cc_wait =                                                                  \
        cpu->cc_ready >= n ? static_cast<uint32_t>(cpu->cc_ready - n + 1) : 0;                \
    const bool holds =                                                                        \
        st.icc_pending ? sub_condition(st.icc_a, st.icc_b, cond) : icc_holds(cpu->psr, cond); \
    if (holds) ADVANCE(d->imm, st.branch_predict ? 1 : 1 + cc_wait);                          \
    if (d->rd & BRANCH_ANNUL) {                                                               \
      npc += 4;                                                                               \
      ADVANCE(npc + 4, 2 + cc_wait);                                                          \
    }                                                                                         \
    ADVANCE(npc + 4, 1 + cc_wait);                                                            \
  }
  BICC(do_BICC, d->rd)
  BICC(do_BICC_1, 1)
  BICC(do_BICC_2, 2)
  BICC(do_BICC_3, 3)
  BICC(do_BICC_4, 4)
  BICC(do_BICC_5, 5)
  BICC(do_BICC_6, 6)
  BICC(do_BICC_7, 7)
  BICC(do_BICC_9, 9)
  BICC(do_BICC_10, 10)
  BICC(do_BICC_11, 11)
  BICC(do_BICC_12, 12)
  BICC(do_BICC_13, 13)
  BICC(do_BICC_14, 14)
  BICC(do_BICC_15, 15)
#undef BICC

do_BA : {
  const uint32_t target = d->imm;
  if (d->rd & BRANCH_ANNUL) {
    npc = target;
    ADVANCE(target + 4, 2);
  }
  ADVANCE(target, 1);
}

do_ARITH:
  a = *r[d->rs1];
  b = d->imm + *r[d->rs2];
  CALL_OUT(PK_ARITH);

do_MEM:
  a = *r[d->rs1];
  b = d->imm + *r[d->rs2];
  CALL_OUT(PK_MEM);

  ALU(ADD, a + b)
  ALU(SUB, a - b)
  ALU(AND, a & b)
  ALU(OR, a | b)
  ALU(XOR, a ^ b)
  ALU(ANDN, a & ~b)
  ALU(SLL, a << (b & 31))
  ALU(SRL, a >> (b & 31))
  ALU(SRA, static_cast<uint32_t>(static_cast<int32_t>(a) >> (b & 31)))

  OPERANDS(ADDCC) {
    const uint32_t v = a + b;
    st.icc_pending = 0;
    set_icc_at(cpu,
               icc_nz(v) | ((((a ^ v) & (b ^ v)) >> 31) << 21) |
                   ((((a & b) | ((a | b) & ~v)) >> 31) << 20),
               static_cast<int64_t>(count));
    RD = v;
    RD_WRITTEN();
    ADVANCE(npc + 4, 1);
  }

  // The icc of SUBcc, ANDcc and ORcc wait for a branch that reads them.
#define DEFER_ICC(x, y) \
  st.icc_pending = 1;   \
  st.icc_a = (x);       \
  st.icc_b = (y);       \
  cpu->cc_ready = static_cast<int64_t>(count) + 2
  // The result into rd, or (into %g0) nowhere.
#define ICC_DEFERRED(k, x, y, result) FORMS(k, DEFER_ICC(x, y); RD = (result); ADVANCE(npc + 4, 1);)
#define ICC_DEFERRED_G0(k, x, y) FORMS(k, DEFER_ICC(x, y); ADVANCE(npc + 4, 1);)
  ICC_DEFERRED(SUBCC, a, b, a - b)
  ICC_DEFERRED(ANDCC, a & b, 0, a & b)
  ICC_DEFERRED(ORCC, a | b, 0, a | b)
  ICC_DEFERRED_G0(CMP, a, b)
  ICC_DEFERRED_G0(BTST, a & b, 0)
  ICC_DEFERRED_G0(TST, a | b, 0)
#undef ICC_DEFERRED
#undef ICC_DEFERRED_G0
#undef DEFER_ICC

  OPERANDS(UMUL) {
    if (st.nov8) CALL_OUT(PK_UMUL);
    const uint64_t p = uint64_t{a} * b;
    cpu->y = static_cast<uint32_t>(p >> 32);
    RD = static_cast<uint32_t>(p);
    RD_WRITTEN();
    ADVANCE(npc + 4, st.mul_cycles);
  }

  OPERANDS(SMUL) {
    if (st.nov8) CALL_OUT(PK_SMUL);
    const int64_t p = int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b);
    cpu->y = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
    RD = static_cast<uint32_t>(p);
    RD_WRITTEN();
    ADVANCE(npc + 4, st.mul_cycles);
  }

  OPERANDS(JMPL)
  if ((a + b) & 3) CALL_OUT(PK_JMPL);
  RD = PC();
  RD_WRITTEN();
  ADVANCE(a + b, 3);

  // SAVE and RESTORE write rd in the new window.
#define WINDOW_MOVE(k, new_cwp)                  \
  OPERANDS(k) {                                  \
    const uint32_t cwp = (new_cwp);              \
    if ((cpu->wim >> cwp) & 1) CALL_OUT(PK_##k); \
    if (d->rd < 8)                               \
      cpu->g[d->rd] = a + b;                     \
    else                                         \
      *cpu->wmaps[cwp][d->rd] = a + b;           \
    RD_WRITTEN();                                \
    set_cwp(cpu, cwp);                           \
    r = cpu->cur;                                \
    ADVANCE(npc + 4, 1);                         \
  }
  WINDOW_MOVE(SAVE, window_save(cpu))
  WINDOW_MOVE(RESTORE, window_restore(cpu))
#undef WINDOW_MOVE

  LOAD(LD, 3, w)
  LOAD(LDUB, 0, byte_at(w, address))
  LOAD(LDUH, 1, half_at(w, address))
  LOAD(LDSB, 0, static_cast<uint32_t>(static_cast<int8_t>(byte_at(w, address))))
  LOAD(LDSH, 1, static_cast<uint32_t>(static_cast<int16_t>(half_at(w, address))))
  OPERANDS(LDD) {
    if (!load_double_hit(cpu, a + b, d->rd & 0x1e, count)) CALL_OUT_ACCESS(PK_LDD);
    // Taken before the dispatch moves d to the next instruction.
    const uint32_t marked = load_mark_regs((d->rd & 0x1e) + 1);
    ADVANCE_LOAD(marked, npc + 4, 2);
  }

  STORE(STB, SIZE_BYTE, 2, RD, 0)
  STORE(STH, SIZE_HALF, 2, RD, 0)
  STORE(ST, SIZE_WORD, 2, RD, 0)
  OPERANDS(STD) {
    uint32_t wait = 0;
    if (!store_direct_double(cpu, a + b, *r[d->rd & 0x1e], *r[(d->rd & 0x1e) + 1], NOW(), START(),
                             &wait))
      CALL_OUT_ACCESS(PK_STD);
    ADVANCE(npc + 4, 3 + wait);
  }

#undef RARE
#undef ENTRY_OF
#undef NOW
#undef START
#undef ADVANCE_TO
#undef PC
#undef ADVANCE
#undef ADVANCE_LOAD
#undef DISPATCH
#undef DISPATCH_LOADED
#undef LOAD_USE_WAIT
#undef RD
#undef CALL_OUT
#undef CALL_OUT_ACCESS
#undef OPERANDS
#undef FORMS
#undef RD_WRITTEN
#undef ALU
#undef LOAD
#undef STORE
}

#undef FAST_KINDS_ONE_FORM
#undef FAST_KINDS_TWO_FORMS

}  // namespace

void cpu_step_event(void *arg) {
  cpu_state *cpu = static_cast<cpu_state *>(arg);
  core_machine &m = machine_core();
  const bool batch = batch_allowed();
  fast_state st;
  st.m = &m;
  st.batch = batch;
  st.branch_predict = m.core_config.branch_predict != 0;
  st.nov8 = m.core_config.nov8 != 0;
  st.mul_cycles = static_cast<uint32_t>(m.core_config.mul_cycles);
  st.icc_pending = 0;
  for (;;) {
    if (!fast_path_allowed(cpu)) {
      if (!step_checked(cpu, batch)) return;
      continue;
    }
    // The fast path goes on with other processors' step events that follow
    // on it.
    fast_next next;
    do {
      fast_enter(st, cpu);
      next = step_fast(st);
      cpu = st.cpu;
    } while (next == NEXT_SWITCH);
    if (next == NEXT_END) return;
  }
}
