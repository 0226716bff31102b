// Shared set-up of the interrupt controller, timer and AHB status tests: the
// test's machine with its buses built, processors that only record the level
// the controller hands them, the controller and timers at their defaults,
// captured output, and helpers that reach the register windows over the bus.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core/cpu.h"
#include "core/cpu_config.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "core/system_ops.h"
#include "system/amba_bus.h"
#include "system/apb.h"
#include "system/device_registry.h"
#include "system/devices/ahb_status.h"
#include "system/devices/irqctrl.h"
#include "system/devices/timer.h"
#include "system/machine.h"
#include "system/user_command.h"
#include "tests/common/bus_setup.h"
#include "tests/common/event_run.h"
#include "tests/common/output_capture.h"

namespace irq_test {

using test_common::captured;

constexpr uint32_t IRQ_BASE = 0x80000200u;
constexpr uint32_t TIMER_BASE = 0x80000300u;
constexpr uint32_t AHB_STATUS_BASE = 0x80000F00u;

// The debug read of the system model, over bus 0.
inline uint32_t debug_read(uint32_t address, void *buffer, uint32_t length) {
  return bus_read_buffer(&amba_buses()[0], static_cast<uint8_t *>(buffer), address, length,
                         BUS_BUF_DIRECT);
}

class IrqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_common::device_test_start(), 0);
    the_system_ops().debug_mem_read = debug_read;
    set_cpus(2);
  }
  void TearDown() override { test_common::capture_stop(); }

  // n processors that have all run, awake, traps enabled, PIL 0 (no step
  // events, caches or bus masters: the controller only hands them levels).
  void set_cpus(int n) {
    cpu_count() = n;
    for (cpu_state &c : cpu_array()) {
      c.started = 1;
      c.psr = PSR_S | PSR_ET;
    }
  }

  std::string take_output() { return test_common::take_output(); }

  // The controller: record, init and reset, as start-up and restart do.
  void irq_boot() {
    nivra_state *s = &nivra_main();
    records[0] = nivra_device_new(s, 0);
    ASSERT_EQ(device_register(records[0]), 0);
    ASSERT_EQ(nivra_init(s), 0);
    nivra_reset(s, records[0]);
    take_output();
  }
  // Timer unit 0 with its controller.
  void timer_boot(uint32_t kind = TIMER_KIND_KESTOR) {
    irq_boot();
    timer_unit *u = &timer_units()[0];
    u->kind = kind;
    records[1] = timer_unit_device_new(u);
    ASSERT_EQ(device_register(records[1]), 0);
    ASSERT_EQ(timer_unit_init(u), 0);
    timer_unit_reset(u, records[1]);
    take_output();
  }

  void write(uint32_t address, uint32_t value) {
    ASSERT_EQ(bus_write_word_untimed(&amba_buses()[0], value, address, BUS_SIZE_WORD), 0);
  }
  uint32_t read(uint32_t address) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(bus_read_word_untimed(&amba_buses()[0], &v, address), 0);
    return v;
  }
  void irq_write(uint32_t offset, uint32_t value) { write(nivra_main().base + offset, value); }
  uint32_t irq_read(uint32_t offset) { return read(nivra_main().base + offset); }
  void timer_write(uint32_t offset, uint32_t value) { write(TIMER_BASE + offset, value); }
  uint32_t timer_read(uint32_t offset) { return read(TIMER_BASE + offset); }

  uint32_t irl(int cpu) { return cpu_array()[cpu].pending_irl; }

  // Runs the queued events up to time t; answers the number of events run.
  int run_until(uint32_t t) { return test_common::run_events_until(t, true); }
  // Time of the queued event of that id, or -1.
  int64_t queued_at(uint16_t id) {
    for (const event_node *e = event_queue_first(); e; e = e->next)
      if (e->id == id) return e->time;
    return -1;
  }

  device_record *records[4] = {};  // in the registry, which frees them
};

}  // namespace irq_test
