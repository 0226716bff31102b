// Trace rings of recent activity, their cursors, and the listings that merge
// several rings in time order.
#pragma once
#include <cstdint>
#include <memory>

struct trace_entry;
struct trace_buffer;

using trace_entry_print_fn = void (*)(const trace_entry *entry);

// Payload of one bus transfer (written by the bus dispatch, printed by the bus trace).
struct bus_trace_record {
  uint32_t master;  // master id, 15 for a debug access
  uint32_t is_write;
  uint32_t words;      // read: words asked for; write: 2 for a doubleword, else 1
  uint32_t size_code;  // writes only
  uint32_t issue;      // issue time after the optional extra cycle
  uint32_t wait;       // cycles waited for the bus
  uint32_t end;        // busy-until time after the transfer
  uint32_t slave_cycles;
  uint32_t result;  // 0 success
  uint32_t address;
  uint32_t data[8];  // valid when result is 0
};

// One slot of a generic ring.
struct trace_entry {
  uint32_t time;
  trace_entry_print_fn print;  // prints the payload after the time stamp
  bus_trace_record bus;
};

// Cursor operations; every one takes the cursor.
using trace_reset_fn = uint32_t (*)(trace_buffer *cursor);  // -> newest entry's time
using trace_step_fn = void (*)(trace_buffer *cursor);
using trace_print_fn = void (*)(trace_buffer *cursor);
using trace_tcl_fn = char *(*)(trace_buffer *cursor);  // heap text (free()), or null
using trace_time_fn = uint32_t (*)(trace_buffer *cursor, uint32_t index);

// A ring with its cursor. The same record serves as the cursor of a ring held
// elsewhere (an instruction ring reached through `source`).
struct trace_buffer {
  uint32_t write_index = 0;  // slot of the next entry to write
  uint32_t wrapped = 0;      // filled at least once
  uint32_t depth = 0;
  trace_entry *entries = nullptr;  // slots of a generic ring; null for foreign rings

  trace_reset_fn reset = nullptr;
  trace_step_fn step_back = nullptr;
  trace_step_fn step_forward = nullptr;
  trace_print_fn print_current = nullptr;
  trace_tcl_fn tcl_current = nullptr;
  trace_time_fn entry_time = nullptr;

  void *source = nullptr;  // owner of a foreign ring (the processor)

  // Cursor state.
  uint32_t count = 0;
  uint32_t oldest = 0;
  uint32_t newest = 0;
  uint32_t current = 0;
  uint32_t done_back = 1;
  uint32_t done_forward = 1;
  uint32_t current_time = 0;
  uint32_t print_option = 0;  // handed to instruction entry printing

  std::unique_ptr<trace_entry[]> storage;  // owns `entries` of a generic ring
};

// Largest ring depth that is accepted; deeper rings are refused as unobtainable.
constexpr uint32_t TRACE_DEPTH_MAX = 1u << 20;

// Storage for `depth` entries (none for 0); the old entries are dropped.
// 1 when the storage cannot be had: the ring is then empty with depth 0.
int trace_buffer_init(trace_buffer *ring, uint32_t depth);
void trace_buffer_clear(trace_buffer *ring);
void trace_buffer_ops_init(trace_buffer *ring);

// Producer side: the slot of the next entry; the write index advances and wraps.
inline trace_entry *trace_buffer_next(trace_buffer *ring) {
  trace_entry *e = &ring->entries[ring->write_index];
  if (++ring->write_index >= ring->depth) {
    ring->write_index = 0;
    ring->wrapped = 1;
  }
  return e;
}

// Generic operations of trace_entry rings (usable by other rings' cursors too).
uint32_t trace_cursor_reset(trace_buffer *cursor);
void trace_cursor_step_back(trace_buffer *cursor);
void trace_cursor_step_forward(trace_buffer *cursor);
void trace_buffer_print_current(trace_buffer *cursor);
uint32_t trace_buffer_entry_time(trace_buffer *cursor, uint32_t index);

// Newest `count` entries across `n` cursors, oldest first.
void trace_cursors_rewind(uint32_t n, trace_buffer *const *cursors, uint32_t count,
                          int stop_at_oldest);
uint32_t trace_merge_print(uint32_t n, trace_buffer *const *cursors, uint32_t count,
                           int stop_at_oldest);
// The count of a listing's length: a negative length asks for every entry.
inline uint32_t trace_merge_count(int32_t length) {
  return length < 0 ? UINT32_MAX : static_cast<uint32_t>(length);
}
// "%s " per entry that has a Tcl form; heap text (free()), or null when none had one.
char *trace_merge_tcl(uint32_t n, trace_buffer *const *cursors, uint32_t count, int stop_at_oldest);

void trace_buffer_print_last(trace_buffer *ring, uint32_t n);
void trace_entry_print(const trace_entry *entry);
