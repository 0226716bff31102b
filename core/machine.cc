/*
 * Defines the current machine pointer and the core's lifetime: building it turns every trace ring
 * off, destroying it frees rings, profiles and breakpoint storage.
 */
#include "core/machine.h"

#include <cstdlib>

#include "core/inst_trace.h"

core_machine *current_machine_core = nullptr;

core_machine::core_machine() {
  // Release points each ring's current entry at its spare.
  for (cpu_state &c : cpu_array) inst_trace_ring_release(c.itrace);
}

core_machine::~core_machine() {
  for (cpu_state &c : cpu_array) {
    inst_trace_ring_release(c.itrace);
    profile_list_release(c.profile);
  }
  breakpoint_tables &t = breakpoint_state;
  for (int i = 0; i < MAX_NUM_CPUS; ++i) {
    std::free(t.bp_arrays[i]);
    std::free(t.wp_arrays[i]);
  }
  std::free(t.gdb_owned_ids);
}
