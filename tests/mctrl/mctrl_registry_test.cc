// The controller as a registered device: driven by the registry's walks, listed
// in the device table and register listings, registers readable by path.
#include <string>

#include "core/machine.h"
#include "core/system_ops.h"
#include "mctrl_fixture.h"
#include "system/machine.h"
#include "system/register_listing.h"

namespace mctrl_test {
namespace {

// Matches the system's debug memory read signature by reading bus 0 into the caller's buffer with
// direct pointers allowed; it returns the byte count that bus_read_buffer reports, which can be
// less than `length`.
uint32_t debug_read_bus0(uint32_t address, void *buffer, uint32_t length) {
  return bus_read_buffer(&amba_buses()[0], static_cast<uint8_t *>(buffer), address, length,
                         BUS_BUF_DIRECT);
}

// Same fixture, but the system's operations hold a debug memory read that reaches bus 0, so any
// register read routed through those operations sees this test's bus.
class MctrlRegistryTest : public MctrlTest {
 protected:
  void SetUp() override {
    MctrlTest::SetUp();
    // Set after the base SetUp so the hook exists before the test registers the controller or
    // walks the registry.
    the_system_ops().debug_mem_read = debug_read_bus0;
  }
};

// Runs the registry walks in the same order as the fixture's boot(): init, pre-reset, reset, run
// start. The values read back later are therefore the run-start values, with mcfg1 at 0x233 and
// mcfg3 at 0x00184000.
TEST_F(MctrlRegistryTest, DrivenByTheRegistryWalks) {
  record = memctrl_device_new(mc, 0);
  ASSERT_EQ(device_register(record), 0);
  ASSERT_EQ(devices_init(), 0);
  devices_pre_reset();
  devices_reset();
  devices_run_start();
  take_output();

  devices_print();
  EXPECT_EQ(take_output(), "0x80000000   Vorn2 Memory Controller                mctrl0\n");

  reg_print_options o;
  reg_print_options_init(&o, 1, 1, 1, 0);
  // A `dev::reg` path picks a single register. The output shows the device heading once, then each
  // register's row followed by its named fields.
  device_registers_print(nullptr, nullptr, "mctrl0::mcfg1", &o);
  device_registers_print(nullptr, nullptr, "mctrl0::mcfg3", &o);
  EXPECT_EQ(take_output(),
            "Vorn2 Memory Controller\n"
            "    0x80000000  Memory config register 1                0x00000233\n"
            "    28:27  iobusw            0x0         I/O bus width                          \n"
            "    23:20  iows              0x0         I/O wait states                        \n"
            "    19     ioen              0x0         I/O enable                             \n"
            "    11     pwen              0x0         PROM write enable                      \n"
            "     9:8   promwidth         0x2         PROM width                             \n"
            "     7:4   promwws           0x3         PROM write wait states                 \n"
            "     3:0   promrws           0x3         PROM read wait states                  \n"
            "\n"
            "    0x80000008  Memory config register 3                0x00184000\n"
            "    26:12  sdramreload       0x184       SDRAM refresh counter reload value     \n"
            "\n");

  // The same word that ResetAndRunStartValues reads after run start. Its sdrambanksz field (bits
  // 25:23) is 3, and mcfg3's sdramreload (bits 26:12) is 0x184, which is 388.
  EXPECT_EQ(regs_read_by_path(nullptr, mc->regs, "mctrl0::mcfg2"), 0xFDC05420u);
  EXPECT_EQ(regs_read_by_path(nullptr, mc->regs, "mctrl0::mcfg2::sdrambanksz"), 3u);
  EXPECT_EQ(regs_read_by_path(nullptr, mc->regs, "mctrl0::mcfg3::sdramreload"), 388u);
  // pbrdy resolves by path and reads 0, although the mcfg1 listing above prints no row for it.
  EXPECT_EQ(regs_read_by_path(nullptr, mc->regs, "mctrl0::mcfg1::pbrdy"), 0u);
}

}  // namespace
}  // namespace mctrl_test
