// Bus trace: a ring per bus of its most recent timed transfers.
#pragma once
#include <cstdint>

#include "core/trace_buffer.h"
#include "system/amba_bus.h"

int bus_trace_setup(amba_bus *bus, uint32_t depth);
void bus_trace_clear(amba_bus *bus);
void bus_trace_print_entry(const trace_entry *entry);
// The trace ring of the processor's bus (bus 0 before its master is set).
trace_buffer *cpu_bus_trace(cpu_state *cpu);

// Length command and listing of bus 0's trace ("ahb").
int bus_trace_set_length(int32_t length);
void bus_trace_print(const char *file, int32_t length);

// Dispatch side: the head of a transfer's entry at its issue (null when the
// ring has no slots)...
inline trace_entry *bus_trace_begin(amba_bus *bus, const bus_request *request, uint32_t is_write) {
  if (bus->trace.depth == 0) return nullptr;
  trace_entry *e = trace_buffer_next(&bus->trace);
  e->time = request->issue_time;
  e->print = bus_trace_print_entry;
  e->bus.master = request->master ? request->master->master_id : BUS_DEBUG_MASTER_ID;
  e->bus.is_write = is_write;
  if (is_write) {
    e->bus.words = request->size == BUS_SIZE_DOUBLE ? 2 : 1;
    e->bus.size_code = request->size;
  } else {
    e->bus.words = request->count;
    e->bus.size_code = 0;
  }
  e->bus.issue = request->issue_time;
  e->bus.address = request->address;
  return e;
}

// ...and its completion, time-stamped with the bus's new busy-until time.
inline void bus_trace_end(trace_entry *e, const amba_bus *bus, const bus_request *request,
                          uint32_t slave_cycles, int result) {
  e->bus.result = static_cast<uint32_t>(result);
  if (result == 0 && request->data) {
    uint32_t n = e->bus.words < 8 ? e->bus.words : 8;
    for (uint32_t i = 0; i < n; i++) e->bus.data[i] = request->data[i];
  }
  e->bus.wait = request->wait;
  e->bus.end = bus->busy_until;
  e->bus.slave_cycles = slave_cycles;
  e->time = bus->busy_until;
}
