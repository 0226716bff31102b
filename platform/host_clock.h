// Host clocks: the monotonic tick counter and the wall clock.
#pragma once
#include <cstdint>

// Monotonic counter in ticks; 0 when the host clock cannot be read.
uint64_t host_ticks();
// Ticks per second of host_ticks(); 0 when the clock is not available.
uint64_t host_ticks_frequency();

// Wall-clock time as whole seconds and milliseconds since the epoch.
struct host_wall_time {
  int64_t seconds;
  int milliseconds;
};
host_wall_time host_wall_clock();

// Sleeps at least the given time, resuming after signals.
void host_sleep_ms(uint32_t milliseconds);
