/*
 * Reads the host's monotonic and wall clocks with clock_gettime, counting ticks in nanoseconds,
 * and sleeps with nanosleep.
 */
#include "platform/host_clock.h"

#include <cerrno>
#include <ctime>

namespace {
constexpr uint64_t ns_per_second = 1000000000ull;
}

uint64_t host_ticks() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  // 2 s and 5 ns give 2000000005 ticks.
  return static_cast<uint64_t>(ts.tv_sec) * ns_per_second + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t host_ticks_frequency() {
  timespec res{};
  // A host without a monotonic clock has no tick counter to convert from.
  if (clock_getres(CLOCK_MONOTONIC, &res) != 0) return 0;
  // The rate is nanoseconds whatever the clock's resolution.
  return ns_per_second;
}

host_wall_time host_wall_clock() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return {0, 0};
  // Nanoseconds are truncated: 999999999 ns gives 999 ms.
  return {static_cast<int64_t>(ts.tv_sec), static_cast<int>(ts.tv_nsec / 1000000)};
}

void host_sleep_ms(uint32_t milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  // After a signal, left holds the unslept time and only that is slept.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
