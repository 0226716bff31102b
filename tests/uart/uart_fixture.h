// Shared set-up of the UART tests: the test's machine with its buses built, its
// interrupt controller and UARTs at their defaults, a terminal set whose
// terminals use a fake endpoint that records every byte with its simulated
// time and feeds scripted input, captured output, and helpers that access the
// registers over the bus and run events.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/cpu_config.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "core/system_ops.h"
#include "lib/ui/aterm/aterm.h"
#include "system/amba_bus.h"
#include "system/apb.h"
#include "system/device_registry.h"
#include "system/devices/irqctrl.h"
#include "system/devices/uart.h"
#include "system/devices/uart_backend.h"
#include "system/machine.h"
#include "system/user_command.h"
#include "tests/common/bus_setup.h"
#include "tests/common/event_run.h"
#include "tests/common/output_capture.h"

namespace uart_test {

using test_common::captured;

constexpr uint32_t UART0 = 0x80000100u;
constexpr uint32_t UART1 = 0x80000900u;
// Register offsets in the window.
constexpr uint32_t UART_REG_DATA = 0x00;
constexpr uint32_t UART_REG_STATUS = 0x04;
constexpr uint32_t UART_REG_CTRL = 0x08;
constexpr uint32_t UART_REG_SCALER = 0x0C;

// A host endpoint that keeps what it is given and hands out scripted input.
struct fake_endpoint {
  aterm_endpoint ep{};
  std::vector<std::pair<uint32_t, uint8_t>> output;  // (time, byte)
  std::deque<int> input;
  std::vector<uint32_t> polls;  // times of the polls
  int open_result = 0;
  int write_result = -2;  // -2: take everything; else this result
  int opens = 0, closes = 0, writes = 0;

  fake_endpoint() {
    ep.user = this;
    ep.name = "fake";
    ep.open = [](void *u) {
      auto *f = static_cast<fake_endpoint *>(u);
      f->opens++;
      return f->open_result;
    };
    ep.close = [](void *u) {
      static_cast<fake_endpoint *>(u)->closes++;
      return 0;
    };
    ep.poll = [](void *u, aterm_term *t, int room) {
      auto *f = static_cast<fake_endpoint *>(u);
      f->polls.push_back(sim_now());
      while (!f->input.empty() && room-- > 0) {
        aterm_input_char(t, f->input.front());
        f->input.pop_front();
      }
      return 0;
    };
    ep.write = [](void *u, int n, const char *bytes) {
      auto *f = static_cast<fake_endpoint *>(u);
      f->writes++;
      if (n < 0) n = static_cast<int>(std::strlen(bytes));
      if (f->write_result != -2) return f->write_result;
      for (int i = 0; i < n; ++i) f->output.emplace_back(sim_now(), static_cast<uint8_t>(bytes[i]));
      return n;
    };
  }
  std::string text() const {
    std::string s;
    for (const auto &o : output) s += static_cast<char>(o.second);
    return s;
  }
  void type(const std::string &s) {
    for (char c : s) input.push_back(static_cast<unsigned char>(c));
  }
};

// The system's debug read over bus 0, for the register views that read the bus.
inline uint32_t debug_read(uint32_t address, void *buffer, uint32_t length) {
  auto *b = static_cast<uint8_t *>(buffer);
  for (uint32_t i = 0; i < length; i += 4) {
    uint32_t w = 0;
    if (bus_read_word_untimed(&amba_buses()[0], &w, (address + i) & ~3u) != 0) return i;
    for (uint32_t k = 0; k < 4 && i + k < length; ++k)
      b[i + k] = static_cast<uint8_t>(w >> (24 - 8 * k));
  }
  return length;
}

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_common::device_test_start(), 0);
    the_system_ops().debug_mem_read = debug_read;
    aterm_params params{};
    set = aterm_new(&params);
  }

  // The machine goes before the terminals its UARTs are attached to.
  void TearDown() override {
    machine_destroy();
    aterm_free(set);
    test_common::capture_stop();
  }

  std::string take_output() { return test_common::take_output(); }

  // Builds, checks, initialises and restarts the configured UARTs.
  void boot() {
    for (uint32_t i = 0; i < uart_count(); ++i) {
      device_record *r = orbux_device_new(static_cast<int>(i));
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(device_register(r), 0);
    }
    ASSERT_EQ(orbux_config_check(set), 0);
    for (uint32_t i = 0; i < uart_count(); ++i) {
      ASSERT_EQ(orbux_init(&uart_states()[i]), 0);
      ASSERT_EQ(orbux_post_init(&uart_states()[i], 1), 0);
    }
    restart();
  }

  // A restart as the system model does it: queue emptied, pre-reset, system
  // reset, device reset.
  void restart() {
    ASSERT_EQ(event_queue_restart(), 0);
    for (uint32_t i = 0; i < uart_count(); ++i) orbux_pre_reset(&uart_states()[i], nullptr);
    for (uint32_t i = 0; i < uart_count(); ++i) orbux_system_reset(static_cast<int>(i));
    for (uint32_t i = 0; i < uart_count(); ++i) orbux_reset(&uart_states()[i], nullptr);
  }

  // A terminal run with the fake endpoint on UART 0 (and 1 when given).
  void attach(fake_endpoint *e0, fake_endpoint *e1 = nullptr) {
    aterm_endpoint *eps[UART_MAX] = {};
    eps[0] = e0 ? &e0->ep : nullptr;
    eps[1] = e1 ? &e1->ep : nullptr;
    ASSERT_EQ(aterm_start(set, eps), 0);
    aterm_open_endpoints(set);
  }
  void detach() {
    orbux_flush_pending_output();
    aterm_close_endpoints(set);
    aterm_stop(set);
  }

  // Runs every event up to and including time t; the clock then stands at t.
  void run_until(uint32_t t) { test_common::run_events_until(t); }
  void run_for(uint32_t cycles) { run_until(sim_now() + cycles); }

  void write(uint32_t base, uint32_t offset, uint32_t value) {
    ASSERT_EQ(bus_write_word_untimed(&amba_buses()[0], value, base + offset, BUS_SIZE_WORD), 0);
  }
  uint32_t read(uint32_t base, uint32_t offset) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(bus_read_word_untimed(&amba_buses()[0], &v, base + offset), 0);
    return v;
  }
  uint32_t status(uint32_t base = UART0) { return read(base, UART_REG_STATUS); }

  aterm_set *set = nullptr;
};

}  // namespace uart_test
