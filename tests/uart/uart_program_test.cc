// A SPARC program drives the real UART 1 on the memory path's test system:
// loop-back through the FIFOs, a line to and from its terminal under flow
// control, and reception by interrupt. Its report goes to the test system's
// UART 0 collector; UART 1's terminal is a recording endpoint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/machine.h"
#include "core/run_loop.h"
#include "core/system_ops.h"
#include "lib/ui/aterm/aterm.h"
#include "system/apb.h"
#include "system/device_registry.h"
#include "system/devices/irqctrl.h"
#include "system/devices/uart.h"
#include "system/devices/uart_backend.h"
#include "system/machine.h"
#include "system/user_command.h"
#include "tests/common/bus_setup.h"
#include "tests/memory/mem_system.h"

namespace {

// UART 1's host side: keeps the output with its times; once the program says
// "go" it types three more characters.
struct line_endpoint {
  aterm_endpoint ep{};
  std::string output;
  std::vector<uint32_t> times;
  std::string input = "pong\r";
  bool sent_more = false;

  line_endpoint() {
    ep.user = this;
    ep.name = "line";
    ep.open = [](void *) { return 0; };
    ep.poll = [](void *u, aterm_term *t, int) {
      auto *e = static_cast<line_endpoint *>(u);
      if (!e->sent_more && e->output.find("go\n") != std::string::npos) {
        e->input += "abc";
        e->sent_more = true;
      }
      for (char c : e->input) aterm_input_char(t, static_cast<unsigned char>(c));
      e->input.clear();
      return 0;
    };
    ep.write = [](void *u, int n, const char *b) {
      auto *e = static_cast<line_endpoint *>(u);
      for (int i = 0; i < n; ++i) {
        e->output += b[i];
        e->times.push_back(sim_now());
      }
      return n;
    };
  }
};

class UartPrograms : public ::testing::Test {
 protected:
  // The machine's interrupt controller and UARTs at their defaults, their
  // records in the registry.
  void SetUp() override {
    memsys::setup();
    device_record *irq = nivra_device_new(&nivra_main(), 0);
    ASSERT_EQ(device_register(irq), 0);
    ASSERT_EQ(nivra_init(&nivra_main()), 0);
    nivra_reset(&nivra_main(), irq);
    the_system_ops().irq_acknowledge = irq_acknowledge;
    the_system_ops().irq_pulse = irq_pulse;
    the_system_ops().irq_set_level = irq_set_level;

    // UART 0 of the test system is its collector; the real UART 0 moves aside.
    uart_configs()[0].address = 0x80000A00u;
    aterm_params params{};
    set = aterm_new(&params);
    ASSERT_EQ(orbux_config_check(set), 0);
    for (uint32_t i = 0; i < uart_count(); ++i) {
      records[i] = orbux_device_new(static_cast<int>(i));
      ASSERT_EQ(device_register(records[i]), 0);
      ASSERT_EQ(orbux_init(&uart_states()[i]), 0);
      ASSERT_EQ(orbux_post_init(&uart_states()[i], 1), 0);
    }
    for (uint32_t i = 0; i < uart_count(); ++i) orbux_pre_reset(&uart_states()[i], records[i]);
    for (uint32_t i = 0; i < uart_count(); ++i) orbux_system_reset(static_cast<int>(i));
    for (uint32_t i = 0; i < uart_count(); ++i) orbux_reset(&uart_states()[i], records[i]);
    aterm_set_program_set(set);
  }
  // The machine goes before the terminals its UARTs are attached to.
  void TearDown() override {
    machine_destroy();
    aterm_free(set);
  }
  device_record *records[2] = {};
  aterm_set *set = nullptr;
};

TEST_F(UartPrograms, LoopBackLineAndInterrupts) {
  line_endpoint line;
  aterm_endpoint *eps[2] = {nullptr, &line.ep};
  ASSERT_EQ(aterm_start(set, eps), 0);
  uint32_t entry = 0;
  ASSERT_EQ(memsys::load_elf(memsys::target_path("uart_link"), &entry), "");
  memsys::set_pc(0, entry);
  memsys::run_cycles(5000000);
  aterm_stop(set);
  EXPECT_EQ(last_stop_reason(), STOP_EXIT) << memsys::console();
  EXPECT_EQ(*cpu_array()[0].cur[8], 0u) << "exit code";
  EXPECT_EQ(memsys::uart(),
            "loop-back \"loop\" status 00000086\n"
            "line \"pong\"\n"
            "irq \"abc\" taken\n");
  EXPECT_EQ(line.output, "ping\ngo\n");
  // Scaler 3: 32 cycles a bit, 320 a character.
  ASSERT_EQ(line.times.size(), 8u);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(line.times[i] - line.times[i - 1], 320u) << i;
  EXPECT_EQ(uart_states()[1].attached, 0u);  // the run closed the terminals
}

}  // namespace
