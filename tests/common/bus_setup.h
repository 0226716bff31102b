// Fresh buses and the common start of the device tests, as the default
// system lays the buses out.
#pragma once
#include "core/cpu_config.h"
#include "core/event_queue.h"
#include "system/amba_bus.h"
#include "system/apb.h"
#include "tests/common/output_capture.h"

namespace test_common {

// One APB bridge, at 0x80000000, with its default settings.
inline void one_apb_bridge() {
  apb_bridges_set_count(1);
  apb_bridge_configure(0, 0x80000000u);
  apb_bridges_set_defaults();
}

// The default buses built anew (memory exceptions on, no override, no caches
// behind them) with one APB bridge; 0, or the failing result of building them.
inline int fresh_buses() {
  bus_set_mexc(true);
  bus_set_override(false);
  bus_set_cache_ops(nullptr);
  bus_set_defaults();
  if (int rc = bus_create_all()) return rc;
  one_apb_bridge();
  return 0;
}

// The common start of a device test: output captured, no verbose messages, a
// 50 MHz clock, fresh buses with one APB bridge and an empty event queue; 0,
// or the failing result.
inline int device_test_start() {
  capture_start();
  core_config.verbose = 0;
  sim_mhz_set(50.0);
  if (int rc = fresh_buses()) return rc;
  return event_queue_restart();
}

}  // namespace test_common
