#include "core/perf.h"

#include "core/cpu.h"
#include "core/run_loop.h"

uint32_t perf_start_time = 0;

void perf_counters_reset() {
  perf_start_time = sim_now();
  host_seconds_used = 0.0;
  for (int i = 0; i < cpu_count; ++i) {
    cpu_state *c = &cpu_array[i];
    c->insn_base = c->insn_count;
    c->fpops = 0;
    c->idle_cycles = 0;
    if (the_system_ops.cache_hit_rate_print) the_system_ops.cache_hit_rate_print(c, 1);
  }
}
