/*
 * Wraps the host clock: ticks_now and sleep_ms pass straight through, and the two conversions
 * scale by the host's tick frequency in double arithmetic, wrapping results past 2^64.
 */
#include "lib/util/timeutil.h"

#include <cmath>

#include "platform/host_clock.h"

namespace {
// Results too large for the unsigned range wrap around instead of being undefined.
uint64_t to_u64_wrapping(double value) {
  // Negative values and NaN both fail this test and give 0.
  if (!(value > 0.0)) return 0;
  constexpr double two64 = 18446744073709551616.0;
  constexpr double two63 = 9223372036854775808.0;
  value = std::fmod(value, two64);
  if (value >= two63) return static_cast<uint64_t>(value - two63) + (uint64_t{1} << 63);
  return static_cast<uint64_t>(value);
}
}  // namespace

uint64_t ticks_now() { return host_ticks(); }

uint64_t ticks_to_ns(uint64_t ticks) {
  uint64_t frequency = host_ticks_frequency();
  if (frequency == 0) return 0;
  // At 10 MHz, 25 ticks give 25 * 1e9 / 1e7 = 2500 ns.
  return to_u64_wrapping(static_cast<double>(ticks) * 1e9 / static_cast<double>(frequency));
}

uint64_t ns_to_ticks(uint64_t ns) {
  uint64_t frequency = host_ticks_frequency();
  if (frequency == 0) return 0;
  return to_u64_wrapping(static_cast<double>(ns) * static_cast<double>(frequency) / 1e9);
}

void sleep_ms(uint32_t milliseconds) { host_sleep_ms(milliseconds); }
