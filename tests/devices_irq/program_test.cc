// A SPARC program programs timer 0, takes its interrupts through the
// interrupt controller, starts processor 1 through the controller's status
// register and takes the interrupt that processor forces on it.
#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"
#include "core/run_loop.h"
#include "system/apb.h"
#include "system/device_registry.h"
#include "system/devices/irqctrl.h"
#include "system/devices/timer.h"
#include "system/machine.h"
#include "system/user_command.h"
#include "tests/common/bus_setup.h"
#include "tests/memory/mem_system.h"

namespace {

// The memory path's test system with the interrupt controller and timer unit 0.
class IrqPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    memsys::options o;
    o.cpus = 2;
    memsys::setup(o);
    device_record *irq = nivra_device_new(&nivra_main(), 0);
    device_record *timer = timer_unit_device_new(&timer_units()[0]);
    ASSERT_EQ(device_register(irq), 0);
    ASSERT_EQ(device_register(timer), 0);
    ASSERT_EQ(nivra_init(&nivra_main()), 0);
    ASSERT_EQ(timer_unit_init(&timer_units()[0]), 0);
    nivra_reset(&nivra_main(), irq);
    timer_unit_reset(&timer_units()[0], timer);
    the_system_ops().irq_acknowledge = irq_acknowledge;
    the_system_ops().irq_pulse = irq_pulse;
    the_system_ops().irq_set_level = irq_set_level;
  }
};

TEST_F(IrqPrograms, TimerInterruptsAndProcessorStart) {
  uint32_t entry = 0;
  ASSERT_EQ(memsys::load_elf(memsys::target_path("devices_irq_timer"), &entry), "");
  memsys::set_pc(0, entry);
  memsys::run_cycles(20000000);
  EXPECT_EQ(last_stop_reason(), STOP_EXIT) << memsys::console();
  EXPECT_EQ(*cpu_array()[0].cur[8], 0u) << "exit code";
  EXPECT_EQ(memsys::uart(),
            "cfg 00000142 status 18000002\n"
            "ticks 3 ip 10 ctrl 00 pending 00000000\n"
            "cpu 1 started, forced 1, status 18000000 pforce 00000000\n");
}

}  // namespace
