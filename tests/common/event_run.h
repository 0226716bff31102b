// Runs the event queue by hand, as the device tests drive simulated time.
#pragma once
#include <cstdint>

#include "core/event_queue.h"
#include "core/machine.h"

namespace test_common {

// Runs every queued event up to and including time t (before the time guard
// when stop_at_guard); the clock then stands at t. Answers the events run.
inline int run_events_until(uint32_t t, bool stop_at_guard = false) {
  int n = 0;
  while (event_queue_first()->time <= t &&
         !(stop_at_guard && event_queue_first()->id == EVENT_ID_TIME_GUARD)) {
    event_node *e = event_queue_pop();
    e->callback(e->arg);
    ++n;
  }
  the_event_queue().now = t;
  return n;
}

}  // namespace test_common
