// Shared set-up of the memory controller tests: the test's machine with its
// buses built and its controller (the system's defaults), captured output, and
// helpers that access memory the way the processor path and the debug
// commands do.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "core/cpu_config.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "system/amba_bus.h"
#include "system/apb.h"
#include "system/device_registry.h"
#include "system/devices/mctrl.h"
#include "system/machine.h"
#include "tests/common/bus_setup.h"
#include "tests/common/event_run.h"
#include "tests/common/output_capture.h"

namespace mctrl_test {

using test_common::captured;

constexpr uint32_t REG_BASE = 0x80000000u;
constexpr uint32_t RAM = 0x40000000u;
constexpr uint32_t SDRAM_HIGH = 0x60000000u;
constexpr uint32_t IO = 0x20000000u;

// One access as seen by the slave: its cycles, result and data.
struct access {
  int result = 0;
  uint32_t cycles = 0;
  uint32_t words[8] = {};
};

class MctrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_common::device_test_start(), 0);
    bus = &amba_buses()[0];
    mc = &memctrl_main();
  }
  void TearDown() override { test_common::capture_stop(); }

  std::string take_output() { return test_common::take_output(); }

  // Builds the controller's record (the registry keeps it) and runs its init hook.
  int init() {
    record = memctrl_device_new(mc, 0);
    device_register(record);
    return memctrl_init(mc);
  }
  void restart() {
    memctrl_pre_reset(mc, record);
    memctrl_reset(mc, record);
  }
  // Init, reset and the run start of a directly started image.
  void boot() {
    ASSERT_EQ(init(), 0);
    restart();
    memctrl_run_start(mc, record);
    take_output();
  }

  // Register window through the bus.
  void reg_write(uint32_t offset, uint32_t value) {
    ASSERT_EQ(bus_write_word_untimed(bus, value, REG_BASE + offset, BUS_SIZE_WORD), 0);
  }
  uint32_t reg_read(uint32_t offset) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(bus_read_word_untimed(bus, &v, REG_BASE + offset), 0);
    return v;
  }

  // A read of `count` words as the processor's bus request reaches the slave.
  access read(uint32_t address, uint32_t count = 1) {
    access a;
    bus_request req;
    req.address = address;
    req.data = a.words;
    req.count = count;
    bus_area *area = bus_decode(bus, address);
    a.result = area->read(area->owner, &req, area);
    a.cycles = req.cycles;
    for (uint32_t i = 0; i < count && a.result == 0; i++) a.words[i] = req.data[i];
    return a;
  }
  access write(uint32_t address, uint32_t size, uint32_t w0, uint32_t w1 = 0) {
    access a;
    a.words[0] = w0;
    a.words[1] = w1;
    bus_request req;
    req.address = address;
    req.data = a.words;
    req.count = size == BUS_SIZE_DOUBLE ? 2 : 1;
    req.size = size;
    bus_area *area = bus_decode(bus, address);
    a.result = area->write(area->owner, &req, area);
    a.cycles = req.cycles;
    return a;
  }
  uint32_t word_at(uint32_t address) { return read(address).words[0]; }

  // Debug-command view (direct pointers allowed, as the system's debug read).
  std::string debug_read(uint32_t address, uint32_t length) {
    std::string bytes(length, '\0');
    uint32_t n = bus_read_buffer(bus, reinterpret_cast<uint8_t *>(bytes.data()), address, length,
                                 BUS_BUF_DIRECT);
    bytes.resize(n);
    return bytes;
  }
  uint32_t debug_write(uint32_t address, const std::string &bytes, uint32_t flags) {
    return bus_write_buffer(bus, reinterpret_cast<const uint8_t *>(bytes.data()), address,
                            static_cast<uint32_t>(bytes.size()), flags);
  }

  // Runs the queued events up to time t.
  void run_until(uint32_t t) { test_common::run_events_until(t); }
  int queued(uint16_t id) {
    int n = 0;
    for (const event_node *e = event_queue_first(); e; e = e->next) n += e->id == id;
    return n;
  }

  amba_bus *bus = nullptr;
  memctrl_state *mc = nullptr;  // the machine's controller
  device_record *record = nullptr;
};

}  // namespace mctrl_test
