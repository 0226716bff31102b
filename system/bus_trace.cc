// Bus trace: ring set-up and the listing of one transfer.
#include "system/bus_trace.h"

#include "core/inst_trace.h"
#include "core/interruptible.h"
#include "core/output.h"
#include "system/machine.h"

// Tracing is switched off and the processors' pages are made stale before the ring is rebuilt, so
// no transfer records into it meanwhile. A failed allocation leaves tracing off. Depth 0 gives an
// empty ring with tracing off.
int bus_trace_setup(amba_bus *bus, uint32_t depth) {
  bus->trace_on = 0;
  bus_pages_changed();
  if (trace_buffer_init(&bus->trace, depth) != 0) return 1;
  trace_buffer_ops_init(&bus->trace);
  if (depth > 0) bus->trace_on = 1;
  return 0;
}

void bus_trace_clear(amba_bus *bus) { trace_buffer_clear(&bus->trace); }

// A write shows only the bytes of its size code, a read lists up to eight words, and a failed
// transfer shows [ERROR] with no data. Master 15 marks a debug access.
void bus_trace_print_entry(const trace_entry *entry) {
  const bus_trace_record &t = entry->bus;
  if (t.is_write)
    sim_printf("write(%d) ", static_cast<int>(t.master));
  else
    sim_printf("read(%d)  ", static_cast<int>(t.master));
  sim_printf(" %08x ", t.address);
  if (t.result != 0) {
    sim_printf("[ERROR]");
  } else if (t.is_write && t.size_code <= 3) {
    switch (t.size_code) {
      case 0: sim_printf("[%02x]", t.data[0] & 0xFF); break;
      case 1: sim_printf("[%04x]", t.data[0] & 0xFFFF); break;
      case 2: sim_printf("[%08x]", t.data[0]); break;
      default: sim_printf("[%08x %08x]", t.data[0], t.data[1]); break;
    }
  } else if (!t.is_write) {
    uint32_t n = t.words < 8 ? t.words : 8;
    sim_printf("[%08x", t.data[0]);
    for (uint32_t i = 1; i < n; i++) sim_printf(" %08x", t.data[i]);
    sim_printf("]");
  }
  sim_printf("\n");
}

trace_buffer *cpu_bus_trace(cpu_state *cpu) { return &cpu_bus(cpu)->trace; }

// A negative length is rejected with the same message as a failed allocation.
int bus_trace_set_length(int32_t length) {
  if (length < 0 || bus_trace_setup(&amba_buses()[0], static_cast<uint32_t>(length)) != 0) {
    sim_printf("failed to allocate memory for ahb trace history length %d\n", length);
    return 1;
  }
  sim_printf("ahb trace history length = %d\n", length);
  return 0;
}

// Length 0 prints the hints instead of a listing. "No data" is printed when the ring was never
// reset, or when the merge printed nothing and the work was not interrupted.
void bus_trace_print(const char *, int32_t length) {
  if (length == 0) {
    trace_print_disable_hints();
    return;
  }
  trace_buffer *cursors[1] = {&amba_buses()[0].trace};
  if (!cursors[0]->reset ||
      (trace_merge_print(1, cursors, trace_merge_count(length), 0) == 0 && !work_interrupted()))
    trace_print_no_data();
}
