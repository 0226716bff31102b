// The common start of the device tests: a fresh machine, whose defaults lay
// the buses out as the default system does (one APB bridge at 0x80000000,
// memory exceptions on, no override, no caches behind the bus).
#pragma once
#include "core/event_queue.h"
#include "system/amba_bus.h"
#include "system/machine.h"
#include "tests/common/output_capture.h"

namespace test_common {

// A fresh machine, output captured, the buses built and the event queue
// started at time 0; 0, or the failing result.
inline int device_test_start() {
  machine_create();
  capture_start();
  if (int rc = bus_create_all()) return rc;
  return event_queue_restart();
}

}  // namespace test_common
