#include "core/machine.h"

#include "core/inst_trace.h"

core_machine *current_machine_core = nullptr;

core_machine::core_machine() {
  for (cpu_state &c : cpu_array) inst_trace_ring_release(c.itrace);
}

core_machine::~core_machine() {
  for (cpu_state &c : cpu_array) {
    inst_trace_ring_release(c.itrace);
    profile_list_release(c.profile);
  }
}
