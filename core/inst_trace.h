// Instruction trace history: one ring of recent instructions per processor.
#pragma once
#include <cstddef>
#include <cstdint>

struct cpu_state;
struct trace_buffer;

// One executed instruction; the step event fills it, the listings read it.
struct inst_trace_entry {
  uint32_t time;  // completion time of the instruction
  uint32_t pc;
  uint32_t insn;
  uint32_t result;
  uint32_t result2;
  uint32_t address;
  uint8_t cwp;
  uint8_t kind;  // inst_trace_kind
};

// What the entry's result fields hold.
enum inst_trace_kind : uint8_t {
  TRACE_KIND_NONE = 0,
  TRACE_KIND_RESULT = 1,        // result
  TRACE_KIND_RESULT2 = 2,       // result, result2
  TRACE_KIND_ADDR_RESULT = 3,   // address, result
  TRACE_KIND_ADDR_RESULT2 = 4,  // address, result, result2
  TRACE_KIND_TRAP = 5,
  TRACE_KIND_ADDR_TRAP = 6,         // address
  TRACE_KIND_ADDR_RESULT_TRAP = 7,  // address, result
  TRACE_KIND_TRAP_ENTRY = 8,
  TRACE_KIND_BRANCH = 9,       // result: TRACE_BRANCH_* bits
  TRACE_KIND_MEM_FILLED = 10,  // a memory handler already stored the values
  TRACE_KIND_QUIET = 11,       // nothing to show
  TRACE_KIND_FETCH_FAILED = 12,
};
constexpr uint32_t TRACE_BRANCH_TAKEN = 1;
constexpr uint32_t TRACE_BRANCH_ANNULLED = 2;

// The ring a processor embeds (cpu_state member `itrace`). Zero-initialised it
// is a valid ring that is off; the storage is owned and released by
// inst_trace_ring_set_length / inst_trace_ring_release.
struct inst_trace_ring {
  uint32_t length;       // slots; 0 = no ring
  uint32_t write_index;  // slot of the next entry
  uint32_t wrapped;      // the ring has been filled at least once
  inst_trace_entry *entries;
  inst_trace_entry *current;  // entry of the instruction being executed
  uint32_t tracing;           // the step event fills entries
  inst_trace_entry spare;     // used when tracing without a ring (trace level only)
};

// Whether the step event must fill entries: a ring or a trace level that prints.
inline void inst_trace_set_active(inst_trace_ring &ring, int trace_level) {
  ring.tracing = (ring.length != 0 || trace_level > 0) ? 1u : 0u;
}

// Step event: the entry of the instruction at pc, time/pc/insn/cwp filled,
// kind 0. The write index advances and wraps; no allocation.
inline inst_trace_entry *inst_trace_take(inst_trace_ring &ring, uint32_t now, uint32_t pc,
                                         uint32_t insn, uint32_t psr) {
  inst_trace_entry *e;
  if (ring.length != 0) {
    e = &ring.entries[ring.write_index];
    if (++ring.write_index >= ring.length) {
      ring.write_index = 0;
      ring.wrapped = 1;
    }
  } else {
    e = &ring.spare;
  }
  e->time = now;
  e->pc = pc;
  e->insn = insn;
  e->result = 0;
  e->result2 = 0;
  e->address = 0;
  e->cwp = static_cast<uint8_t>(psr & 0x1f);
  e->kind = TRACE_KIND_NONE;
  ring.current = e;
  return e;
}

// Longest ring that is accepted; longer ones count as storage that cannot be had.
constexpr uint32_t INST_TRACE_LENGTH_MAX = 1u << 22;

// Ring set-up. A length whose storage cannot be had leaves the ring off
// (length 0) and returns 1; the old entries are dropped in every case.
int inst_trace_ring_set_length(inst_trace_ring &ring, uint32_t length);
void inst_trace_ring_release(inst_trace_ring &ring);
// Slot `index` of the ring (oldest-first order is the caller's business).
const inst_trace_entry *inst_trace_ring_at(const inst_trace_ring &ring, uint32_t index);

// Processor forms.
int inst_trace_set_length(cpu_state *cpu, uint32_t length);
// Every processor of the mask gets a new ring of the length, or, when the storage of any
// one cannot be had, none changes: 0, or 1.
int inst_trace_set_lengths(uint32_t cpu_mask, uint32_t length);

// One listing line of an entry through the output routes; allocates nothing.
void inst_trace_entry_print(const inst_trace_entry *entry, int show_symbol, int show_window);

// Cursor over a processor's ring for the merged listings.
void inst_trace_cursor_init(cpu_state *cpu, trace_buffer *cursor, uint32_t print_option);
uint32_t inst_trace_cursor_reset(trace_buffer *cursor);
void inst_trace_cursor_print(trace_buffer *cursor);
char *inst_trace_entry_tcl(trace_buffer *cursor);  // heap text (free()), or null
uint32_t inst_trace_entry_time(trace_buffer *cursor, uint32_t index);

// Listings of the "inst", "hist" and "ahb" commands; file may be null (console).
void inst_trace_print(const char *file, int verbose, int32_t length, uint32_t cpu_mask);
void hist_print(const char *file, int32_t length, uint32_t cpu_mask, int verbose);
// The lines of a listing asked for length 0, and of one that found no entry.
void trace_print_disable_hints();
void trace_print_no_data();
