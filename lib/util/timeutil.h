// High-resolution time: the host's tick counter and conversions to nanoseconds.
#pragma once
#include <cstdint>

uint64_t ticks_now();  // 0 when the counter cannot be read
// Both answer 0 when the counter's frequency is not available.
uint64_t ticks_to_ns(uint64_t ticks);
uint64_t ns_to_ticks(uint64_t ns);
void sleep_ms(uint32_t milliseconds);
