// Performance statistics of the processors and of the simulator itself, and
// the configuration summary printed at start-up.
#pragma once
#include <cstdint>

// The time of the last statistics reset is the machine's perf_start_time().

// Statistics start now: instruction bases, FP and idle counters, cache counters.
void perf_counters_reset();

// The statistics report of the processors in mask (bit i: processor i); 0 means
// every started processor.
void perf_print(uint32_t mask);

// Start-up lines: processor count, FPU, windows, frequency, multiplier delay.
void print_configuration();
