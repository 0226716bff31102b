// The sampling profiler: every sample period it walks the call stack of each
// running processor and counts, in that processor's function table, every
// function on the stack once. Its period in clock cycles (0: off) and the
// samples taken are the machine's (profile_sample_period(),
// profile_sample_serial()); each processor keeps its count of samples taken
// before it started (cpu_state::profile_not_started).
#pragma once
#include <cstdint>

// Deepest stack a sample walks.
constexpr int PROFILE_MAX_FRAMES = 500;
// Cycles from enabling to the first sample.
constexpr uint32_t PROFILE_FIRST_SAMPLE_DELAY = 1000;

// (Re)starts counting: counts cleared, the sampler queued when a period and
// symbols are there ("Profiling enabled with sample period %d\n").
void profile_enable();
// Stops sampling; the counts stay.
void profile_disable();
// The sampler event: one sample, then queued again after the period.
void profile_sample_event(void *arg);
// The report of the processors in mask; 0 means every processor that ran. At
// most max_rows rows (UINT32_MAX for all).
void profile_print(uint32_t mask, uint32_t max_rows);
// A simulation restart restarts the counts.
void profile_install();
