// Performance statistics of the processors.
#pragma once
#include <cstdint>

// Time at which the statistics were last reset.
extern uint32_t perf_start_time;

// Statistics start now: instruction bases, FP and idle counters, cache counters.
void perf_counters_reset();
