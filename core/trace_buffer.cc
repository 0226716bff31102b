// Trace rings: storage, cursor walks and the time-ordered merge of several rings.
#include "core/trace_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/interruptible.h"
#include "core/output.h"

// Every field is reset before anything can fail. A depth above TRACE_DEPTH_MAX or a failed
// allocation therefore leaves an empty ring of depth 0, and the old entries are freed either way.
// Depth 0 succeeds with no storage. New slots start with time 0 and a null print function.
int trace_buffer_init(trace_buffer *ring, uint32_t depth) {
  ring->storage.reset();
  ring->entries = nullptr;
  ring->depth = 0;
  ring->write_index = 0;
  ring->wrapped = 0;
  if (depth == 0) return 0;
  if (depth > TRACE_DEPTH_MAX) return 1;
  trace_entry *slots = new (std::nothrow) trace_entry[depth]();
  if (!slots) return 1;
  ring->storage.reset(slots);
  ring->entries = slots;
  ring->depth = depth;
  return 0;
}

// The old slot contents stay in place. trace_cursor_reset counts only from write_index and
// wrapped, so none of them is listed again.
void trace_buffer_clear(trace_buffer *ring) {
  ring->write_index = 0;
  ring->wrapped = 0;
}

void trace_buffer_ops_init(trace_buffer *ring) {
  ring->entry_time = trace_buffer_entry_time;
  ring->reset = trace_cursor_reset;
  ring->step_back = trace_cursor_step_back;
  ring->step_forward = trace_cursor_step_forward;
  ring->print_current = trace_buffer_print_current;
  // Generic entries have no Tcl form: trace_merge_tcl skips them but still steps past them.
  ring->tcl_current = nullptr;
}

uint32_t trace_buffer_entry_time(trace_buffer *cursor, uint32_t index) {
  return cursor->entries[index].time;
}

// Example: depth 4, wrapped, write_index 1 gives count 4, oldest 1, newest 0. An unwrapped ring
// with write_index 0 is empty: both done flags are set and 0 is returned, so the underflowed
// newest is never used.
uint32_t trace_cursor_reset(trace_buffer *c) {
  if (!c->wrapped) {
    c->count = c->write_index;
    c->oldest = 0;
    c->newest = c->write_index - 1;
  } else {
    c->count = c->depth;
    c->oldest = c->write_index;
    c->newest = c->write_index == 0 ? c->depth - 1 : c->write_index - 1;
  }
  if (c->count == 0) {
    c->done_back = 1;
    c->done_forward = 1;
    return 0;
  }
  c->done_back = 0;
  c->done_forward = 0;
  c->current = c->newest;
  c->current_time = c->entry_time(c, c->current);
  return c->current_time;
}

void trace_cursor_step_back(trace_buffer *c) {
  if (c->done_back) return;
  // The done flags mark a cursor that has stepped past an end. From past the newest, a step back
  // only lands on the newest again and does not move current.
  if (c->done_forward) {
    if (c->count != 0) c->done_forward = 0;  // the current entry is valid again
    return;
  }
  // At the oldest entry the cursor goes past the end without moving, so a step forward returns it
  // onto that same entry.
  if (c->current == c->oldest) {
    c->done_back = 1;
    return;
  }
  c->current = c->current == 0 ? c->depth - 1 : c->current - 1;
  c->current_time = c->entry_time(c, c->current);
}

void trace_cursor_step_forward(trace_buffer *c) {
  if (c->done_forward) return;
  if (c->done_back) {
    if (c->count != 0) c->done_back = 0;
    return;
  }
  if (c->current == c->newest) {
    c->done_forward = 1;
    return;
  }
  c->current = c->current + 1 >= c->depth ? 0 : c->current + 1;
  c->current_time = c->entry_time(c, c->current);
}

void trace_entry_print(const trace_entry *entry) {
  sim_printf(" %u  ", entry->time);
  if (entry->print)
    entry->print(entry);
  else
    sim_printf("no print function for entry\n");
}

void trace_buffer_print_current(trace_buffer *c) {
  if (c->done_forward) return;
  trace_entry_print(&c->entries[c->current]);
}

// Steps back count times, each time the cursor whose current entry is latest (a later cursor wins
// a tie). Example: ring A with times 10 and 30, ring B with 20, count 2. A steps from 30 to 10,
// then B, now latest at 20, passes its oldest. The final step forward puts A on 30 and B on 20.
// With stop_at_oldest, the rewind ends once one ring runs out.
void trace_cursors_rewind(uint32_t n, trace_buffer *const *cursors, uint32_t count,
                          int stop_at_oldest) {
  for (uint32_t i = 0; i < n; i++) cursors[i]->reset(cursors[i]);
  for (uint32_t k = 0; k < count; k++) {
    trace_buffer *latest = nullptr;
    for (uint32_t i = 0; i < n; i++) {
      trace_buffer *c = cursors[i];
      if (c->done_back) continue;
      if (!latest || c->current_time >= latest->current_time) latest = c;
    }
    if (!latest) break;
    latest->step_back(latest);
    if (stop_at_oldest && latest->done_back) break;
  }
  // Each step back took the current entry into the listing; one step forward
  // brings every cursor onto its first listed entry. A cursor that went past
  // its oldest entry comes back onto it (the step only clears done_back), so
  // the oldest entry is listed once.
  for (uint32_t i = 0; i < n; i++) cursors[i]->step_forward(cursors[i]);
}

// Cursor with the earliest current entry (the first one on equal times), or null.
static trace_buffer *earliest_cursor(uint32_t n, trace_buffer *const *cursors) {
  trace_buffer *best = nullptr;
  for (uint32_t i = 0; i < n; i++) {
    trace_buffer *c = cursors[i];
    if (c->done_forward) continue;
    if (!best || c->current_time < best->current_time) best = c;
  }
  return best;
}

// Always prints the cursor with the earliest current entry. It ends when every cursor is past its
// newest or the work poll asks to stop, and returns the number printed.
uint32_t trace_merge_print(uint32_t n, trace_buffer *const *cursors, uint32_t count,
                           int stop_at_oldest) {
  trace_cursors_rewind(n, cursors, count, stop_at_oldest);
  uint32_t printed = 0;
  work_poll poll;
  while (trace_buffer *c = poll.stop() ? nullptr : earliest_cursor(n, cursors)) {
    c->print_current(c);
    c->step_forward(c);
    printed++;
  }
  return printed;
}

char *trace_merge_tcl(uint32_t n, trace_buffer *const *cursors, uint32_t count,
                      int stop_at_oldest) {
  trace_cursors_rewind(n, cursors, count, stop_at_oldest);
  std::string text;
  bool any = false;
  work_poll poll;
  while (trace_buffer *c = poll.stop() ? nullptr : earliest_cursor(n, cursors)) {
    if (c->tcl_current) {
      if (char *entry = c->tcl_current(c)) {
        text += entry;
        text += ' ';
        any = true;
        std::free(entry);
      }
    }
    c->step_forward(c);
  }
  // A stopped listing gives null like an empty one, and so does a failed allocation. The caller
  // frees the result with free().
  if (!any || poll.stopped()) return nullptr;
  char *result = static_cast<char *>(std::malloc(text.size() + 1));
  if (result) std::memcpy(result, text.c_str(), text.size() + 1);
  return result;
}

void trace_buffer_print_last(trace_buffer *ring, uint32_t n) {
  trace_buffer *cursors[1] = {ring};
  trace_merge_print(1, cursors, n, 0);
}
