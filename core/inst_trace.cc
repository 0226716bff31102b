// Instruction trace rings, their cursor for the merged listings, and the
// "inst", "hist" and "ahb" listings.
#include "core/inst_trace.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu.h"
#include "core/disasm.h"
#include "core/interruptible.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/symbol_lookup.h"
#include "core/trace_buffer.h"

namespace {

// Kinds whose instruction trapped: the last field of a Tcl INST record. A failed fetch counts as a
// trap, while TRACE_KIND_TRAP_ENTRY does not.
bool trap_kind(uint8_t kind) {
  return kind == TRACE_KIND_TRAP || kind == TRACE_KIND_ADDR_TRAP ||
         kind == TRACE_KIND_ADDR_RESULT_TRAP || kind == TRACE_KIND_FETCH_FAILED;
}

// Always ten characters, so format_result can pad it to 28 columns. For example, result 3 (taken
// and annulled) gives "[TAKEN(A)]".
const char *branch_listing(uint32_t result) {
  bool taken = (result & TRACE_BRANCH_TAKEN) != 0;
  if (result & TRACE_BRANCH_ANNULLED) return taken ? "[TAKEN(A)]" : "[UNTAK(A)]";
  return taken ? "[TAKEN   ]" : "[UNTAKEN ]";
}

// The same four cases without brackets or padding; format_tcl_part adds the braces.
const char *branch_tcl(uint32_t result) {
  bool taken = (result & TRACE_BRANCH_TAKEN) != 0;
  if (result & TRACE_BRANCH_ANNULLED) return taken ? "TAKEN(A)" : "UNTAK(A)";
  return taken ? "TAKEN" : "UNTAKEN";
}

// The result columns of an entry; each kind fills the same width as written.
int format_result(char *out, size_t size, const inst_trace_entry *e) {
  switch (e->kind) {
    // Twelve characters of brackets and value, plus 18 spaces, make 30 columns. The other kinds
    // are padded to reach the same total.
    case TRACE_KIND_RESULT: return snprintf(out, size, "  [%08x]%-18s", e->result, "");
    case TRACE_KIND_RESULT2:
      return snprintf(out, size, "  [%08x %08x]%-9s", e->result, e->result2, "");
    case TRACE_KIND_ADDR_RESULT:
      return snprintf(out, size, "  [%08x %08x]%-9s", e->address, e->result, "");
    case TRACE_KIND_ADDR_RESULT2:
      return snprintf(out, size, "  [%08x %08x %08x]", e->address, e->result, e->result2);
    case TRACE_KIND_TRAP:
    case TRACE_KIND_FETCH_FAILED: return snprintf(out, size, "  [TRAP]%-22s", "");
    case TRACE_KIND_ADDR_TRAP: return snprintf(out, size, "  [%08x TRAP]%-13s", e->address, "");
    case TRACE_KIND_ADDR_RESULT_TRAP:
      return snprintf(out, size, "  [%08x %08x TRAP]%-13s", e->address, e->result, "");
    case TRACE_KIND_TRAP_ENTRY: return snprintf(out, size, "  [=> TRAP ]%-18s", "");
    case TRACE_KIND_BRANCH: return snprintf(out, size, "  %-28s", branch_listing(e->result));
    // TRACE_KIND_NONE, MEM_FILLED and QUIET show only blank columns.
    default: return snprintf(out, size, "  %-28s", "");
  }
}

// One braced element of a Tcl INST record. The longest, ADDR_RESULT2, is 34 characters, well
// inside the 64-byte buffer its caller passes.
int format_tcl_part(char *out, size_t size, const inst_trace_entry *e) {
  switch (e->kind) {
    case TRACE_KIND_RESULT: return snprintf(out, size, "{0x%08x}", e->result);
    case TRACE_KIND_RESULT2: return snprintf(out, size, "{0x%08x 0x%08x}", e->result, e->result2);
    case TRACE_KIND_ADDR_RESULT:
      return snprintf(out, size, "{0x%08x 0x%08x}", e->address, e->result);
    case TRACE_KIND_ADDR_RESULT2:
      return snprintf(out, size, "{0x%08x 0x%08x 0x%08x}", e->address, e->result, e->result2);
    case TRACE_KIND_TRAP:
    case TRACE_KIND_FETCH_FAILED: return snprintf(out, size, "{TRAP}");
    case TRACE_KIND_ADDR_TRAP: return snprintf(out, size, "{0x%08x TRAP}", e->address);
    case TRACE_KIND_ADDR_RESULT_TRAP:
      return snprintf(out, size, "{0x%08x 0x%08x TRAP}", e->address, e->result);
    case TRACE_KIND_TRAP_ENTRY: return snprintf(out, size, "{=>TRAP}");
    case TRACE_KIND_BRANCH: return snprintf(out, size, "{%s}", branch_tcl(e->result));
    default: return snprintf(out, size, "{}");
  }
}

// Valid only for cursors set up by inst_trace_cursor_init, which store the processor in source.
cpu_state *cursor_cpu(trace_buffer *cursor) { return static_cast<cpu_state *>(cursor->source); }

// Headers are left out only when the mask is exactly the selected processor's bit. With processor
// 0 selected, mask 1 prints no header and mask 3 prints one per processor.
bool header_needed(uint32_t mask) { return mask != cpu_mask_of(selected_cpu()); }

}  // namespace

void trace_print_disable_hints() {
  sim_puts("To disable tracing:\n");
  sim_puts("  Use inst len 0 to clear and disable instruction trace\n");
  sim_puts("  Use ahb len 0 to clear and disable amba bus trace\n");
  sim_puts("\n");
}

void trace_print_no_data() {
  sim_puts("No trace data available.\n");
  sim_puts("\n");
  sim_puts("To enable tracing:\n");
  sim_puts("  Use inst len <N> to set instruction trace buffer length\n");
  sim_puts("  Use ahb len <N> to set amba bus trace buffer length\n");
  sim_puts("\n");
}

namespace {

// Zeroed storage from calloc: a long ring is fresh pages of the system that stay untouched
// until the trace writes them, so asking for millions of entries takes no time.
inst_trace_entry *storage_new(uint32_t length) {
  // Both a zero length and an oversized one give null, which every caller treats as storage that
  // cannot be had.
  if (length == 0 || length > INST_TRACE_LENGTH_MAX) return nullptr;
  return static_cast<inst_trace_entry *>(std::calloc(length, sizeof(inst_trace_entry)));
}

// The ring takes the storage (none: off) in place of its old one.
void ring_install(inst_trace_ring &ring, inst_trace_entry *entries, uint32_t length) {
  // The old storage is freed even when no new storage comes, so a null argument turns the ring
  // off.
  inst_trace_ring_release(ring);
  if (!entries) return;
  ring.entries = entries;
  ring.length = length;
  ring.tracing = 1;
}

// Recomputes tracing from the ring length and trace level, then lets the processor refresh its
// checks so the step event starts or stops filling entries.
void cpu_trace_changed(cpu_state *cpu) {
  inst_trace_set_active(cpu->itrace, cpu->trace_level);
  cpu_needs_checks_update(cpu);
}

}  // namespace

int inst_trace_ring_set_length(inst_trace_ring &ring, uint32_t length) {
  // The old entries go before allocating, so a failed allocation leaves the ring off rather than
  // keeping the old ring. Length 0 returns 0 with the ring off.
  inst_trace_ring_release(ring);
  if (length == 0) return 0;
  inst_trace_entry *entries = storage_new(length);
  ring_install(ring, entries, length);
  return entries ? 0 : 1;  // stays off: no length over missing storage
}

// Calling it twice does no harm: free takes null. Current goes back to spare so it still points at
// writable storage.
void inst_trace_ring_release(inst_trace_ring &ring) {
  std::free(ring.entries);
  ring.entries = nullptr;
  ring.length = 0;
  ring.write_index = 0;
  ring.wrapped = 0;
  ring.current = &ring.spare;
  ring.tracing = 0;
}

const inst_trace_entry *inst_trace_ring_at(const inst_trace_ring &ring, uint32_t index) {
  // After release, length is 0 and every index gives null.
  if (index >= ring.length || !ring.entries) return nullptr;
  return &ring.entries[index];
}

int inst_trace_set_length(cpu_state *cpu, uint32_t length) {
  if (!cpu) return 1;
  int rc = inst_trace_ring_set_length(cpu->itrace, length);
  // Runs even when allocation failed, so tracing reflects the ring now being off.
  cpu_trace_changed(cpu);
  return rc;
}

// Runs in two passes. The first allocates for every selected processor and, on any failure, frees
// what it took and returns before a ring is touched. The second installs the storage. A length of
// 0 skips the first pass, so the second installs null and turns the selected rings off.
int inst_trace_set_lengths(uint32_t cpu_mask, uint32_t length) {
  inst_trace_entry *storage[MAX_NUM_CPUS] = {};
  const int count = cpu_count();
  for (int i = 0; i < count && length != 0; ++i) {
    if (!(cpu_mask & cpu_mask_of(i))) continue;
    storage[i] = storage_new(length);
    if (storage[i]) continue;
    // Slots of unselected processors are still null, and freeing them does nothing.
    for (int j = 0; j < i; ++j) std::free(storage[j]);
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    if (!(cpu_mask & cpu_mask_of(i))) continue;
    ring_install(cpu_array()[i].itrace, storage[i], length);
    cpu_trace_changed(&cpu_array()[i]);
  }
  return 0;
}

void inst_trace_entry_print(const inst_trace_entry *e, int show_symbol, int show_window) {
  char line[DISASM_TEXT_MAX + 160];
  size_t n = 0;
  // Adds each snprintf count, ignores negative ones and clamps at the last byte. Once the line is
  // full, later calls get a one-byte space and write only the terminator.
  auto put = [&](int k) {
    if (k > 0) n += static_cast<size_t>(k);
    if (n >= sizeof line) n = sizeof line - 1;
  };
  put(snprintf(line, sizeof line, " %u ", e->time));
  if (e->kind == TRACE_KIND_FETCH_FAILED) {
    // A failed fetch has no word to disassemble. Blank 8 and 32 character fields keep the columns
    // aligned.
    put(snprintf(line + n, sizeof line - n, " %08x  %-8s  %-32s", e->pc, "", ""));
  } else {
    char text[DISASM_TEXT_MAX];
    disassemble_instruction(text, sizeof text, e->pc, e->insn, 1);
    put(snprintf(line + n, sizeof line - n, " %08x  %08x  %s", e->pc, e->insn, text));
  }
  put(format_result(line + n, sizeof line - n, e));
  if (show_window) put(snprintf(line + n, sizeof line - n, "  w%d", e->cwp));
  sim_puts(line);
  const char *name = nullptr;
  uint32_t start = 0;
  // The line ends here either with a symbol suffix, such as "name + 0x10" for a pc 0x10 past the
  // function start, or with two spaces.
  if (show_symbol && symbol_function_at(e->pc, &name, &start) == 0 && name && name[0]) {
    sim_printf("  %s + 0x%x\n", name, e->pc - start);
    return;
  }
  sim_puts("  \n");
}

// The cursor starts empty and finished in both directions. inst_trace_cursor_reset must run before
// stepping, to load the ring's indices. print_option turns on both the symbol and the window
// column.
void inst_trace_cursor_init(cpu_state *cpu, trace_buffer *cursor, uint32_t print_option) {
  cursor->write_index = 0;
  cursor->wrapped = 0;
  cursor->depth = 0;
  cursor->entries = nullptr;
  cursor->reset = inst_trace_cursor_reset;
  cursor->step_back = trace_cursor_step_back;
  cursor->step_forward = trace_cursor_step_forward;
  cursor->print_current = inst_trace_cursor_print;
  cursor->tcl_current = inst_trace_entry_tcl;
  cursor->entry_time = inst_trace_entry_time;
  cursor->source = cpu;
  cursor->count = 0;
  cursor->done_back = 1;
  cursor->done_forward = 1;
  cursor->print_option = print_option;
}

uint32_t inst_trace_cursor_reset(trace_buffer *cursor) {
  const inst_trace_ring &ring = cursor_cpu(cursor)->itrace;
  // A ring without storage gives depth 0, so the generic reset finds nothing to walk.
  cursor->write_index = ring.entries ? ring.write_index : 0;
  cursor->wrapped = ring.entries ? ring.wrapped : 0;
  cursor->depth = ring.entries ? ring.length : 0;
  return trace_cursor_reset(cursor);
}

void inst_trace_cursor_print(trace_buffer *cursor) {
  if (cursor->done_forward) return;
  const inst_trace_entry *e = inst_trace_ring_at(cursor_cpu(cursor)->itrace, cursor->current);
  if (e) inst_trace_entry_print(e, cursor->print_option, cursor->print_option);
}

char *inst_trace_entry_tcl(trace_buffer *cursor) {
  if (cursor->done_forward) return nullptr;
  const inst_trace_entry *e = inst_trace_ring_at(cursor_cpu(cursor)->itrace, cursor->current);
  if (!e) return nullptr;
  char part[64];
  format_tcl_part(part, sizeof part, e);
  // A failed fetch has no instruction word, so all ones stands in its place.
  uint32_t insn = e->kind == TRACE_KIND_FETCH_FAILED ? 0xffffffffu : e->insn;
  char line[160];
  int n = snprintf(line, sizeof line, "{INST %u 0x%08x 0x%08x %s %d}", e->time, e->pc, insn, part,
                   trap_kind(e->kind) ? 1 : 0);
  if (n < 0) return nullptr;
  // snprintf returns the length it wanted. Clamping keeps a truncated record inside the buffer;
  // the copy is on the heap for the caller to free.
  size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  char *text = static_cast<char *>(malloc(len + 1));
  if (text) {
    memcpy(text, line, len);
    text[len] = '\0';
  }
  return text;
}

uint32_t inst_trace_entry_time(trace_buffer *cursor, uint32_t index) {
  const inst_trace_entry *e = inst_trace_ring_at(cursor_cpu(cursor)->itrace, index);
  // Slots out of range read as time 0.
  return e ? e->time : 0;
}

// A listing to a file is the console listing: nothing in the system writes
// trace files, so the name is accepted and the listing goes to the console.
void inst_trace_print(const char *, int verbose, int32_t length, uint32_t cpu_mask) {
  if (length == 0) {
    trace_print_disable_hints();
    return;
  }
  // Only the count of the last processor listed is kept, so the no-data lines follow when that one
  // showed nothing.
  uint32_t last_shown = 0;
  work_poll poll;
  for (int i = 0; i < cpu_count() && i < MAX_NUM_CPUS && !poll.stopped(); i++) {
    if (!(cpu_mask & cpu_mask_of(i))) continue;
    if (header_needed(cpu_mask)) sim_printf("=== CPU %d ===\n", i);
    const inst_trace_ring &ring = cpu_array()[i].itrace;
    uint32_t n;
    if (ring.length == 0 || !ring.entries) {
      n = 0;
    } else if (ring.wrapped) {
      // A wrapped ring holds length entries. A negative request means all of them, and a request
      // of 5 on a 100-slot ring shows the newest 5.
      n = (length < 0 || static_cast<uint32_t>(length) >= ring.length)
              ? ring.length
              : static_cast<uint32_t>(length);
    } else {
      // Before wrapping, only write_index entries exist.
      n = (length >= 0 && static_cast<uint32_t>(length) < ring.write_index)
              ? static_cast<uint32_t>(length)
              : ring.write_index;
    }
    // Steps n slots back from the write index. With 8 slots, write index 3 and n 5 this gives (3 +
    // 3) % 8 = 6, so it lists slots 6, 7, 0, 1, 2. With no ring, n is 0 and the divisor guard only
    // avoids a division by zero.
    uint32_t index = (ring.write_index + (ring.length - n)) % (ring.length ? ring.length : 1);
    for (uint32_t k = 0; k < n; k++) {
      // An interrupt leaves the whole listing, skipping the no-data lines.
      if (poll.stop()) return;
      inst_trace_entry_print(&ring.entries[index], verbose, verbose);
      if (++index >= ring.length) index = 0;
    }
    last_shown = n;
  }
  if (last_shown == 0) trace_print_no_data();
}

void hist_print(const char *, int32_t length, uint32_t cpu_mask, int verbose) {
  if (length == 0) {
    trace_print_disable_hints();
    return;
  }
  uint32_t last_printed = 0;
  for (int i = 0; i < cpu_count() && i < MAX_NUM_CPUS; i++) {
    if (work_interrupted()) return;
    if (!(cpu_mask & cpu_mask_of(i))) continue;
    if (header_needed(cpu_mask)) sim_printf("=== CPU %d ===\n", i);
    cpu_state *cpu = &cpu_array()[i];
    trace_buffer inst;
    // Verbose turns on both the symbol suffix and the window column.
    inst_trace_cursor_init(cpu, &inst, verbose ? 1u : 0u);
    trace_buffer *bus =
        the_system_ops().cpu_bus_trace ? the_system_ops().cpu_bus_trace(cpu) : nullptr;
    trace_buffer *cursors[2] = {bus, &inst};
    // A bus not built yet has no trace to merge.
    if (bus && bus->reset)
      last_printed = trace_merge_print(2, cursors, trace_merge_count(length), 0);
    else
      last_printed = trace_merge_print(1, cursors + 1, trace_merge_count(length), 0);
  }
  // As in inst_trace_print, this looks only at the last processor listed. An interrupted listing
  // prints nothing more.
  if (last_printed == 0 && !work_interrupted()) trace_print_no_data();
}
