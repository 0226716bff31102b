// Register listings of the interrupt controller, the timer unit and the AHB
// status register, read over the bus as "info reg" does, byte for byte.
#include <string>

#include "core/machine.h"
#include "irq_fixture.h"
#include "system/machine.h"
#include "system/register_listing.h"

namespace irq_test {
namespace {

class ListingTest : public IrqTest {
 protected:
  // Discards any output already pending, so the string returned holds only what regs_print_list
  // wrote. A fields value of 1 adds a row for each bit field under the registers that have fields,
  // followed by a blank line. A value of 0 prints only the register lines.
  std::string listing(register_list list, int fields) {
    reg_print_options o;
    reg_print_options_init(&o, fields, 0, 0, 0);
    take_output();
    regs_print_list(list, &o);
    return take_output();
  }
};

// Processor 1 gets its own mask, force and extended ack. register, each 4 bytes after processor
// 0's (0x40/0x44, 0x80/0x84, 0xc0/0xc4). Status 0x18000002 is ncpu 1 (two processors) at bits
// 31:28, giving 0x10000000, plus ba at bit 27, giving 0x08000000, plus 0x2 in the power-down
// field.
TEST_F(ListingTest, InterruptControllerOfTwoProcessors) {
  irq_boot();
  // Offsets 0x00 and 0x04 are the level and pending registers, and 0x44 is processor 1's mask, as
  // the listing shows.
  irq_write(0x00, 0x20);
  irq_write(0x04, 0x104);
  irq_write(0x44, 0xFFFE);
  // Marking processor 1 as not started sets bit 1 of the power-down status field, which is the 0x2
  // at the bottom of the status register.
  cpu_array()[1].started = 0;
  EXPECT_EQ(listing(nivra_main().regs, 1),
            "    0x80000200  level register                          0x00000020\n"
            "    0x80000204  pending register                        0x00000104\n"
            "    0x8000020c  clear register                          0x00000000\n"
            "    0x80000210  status register                         0x18000002\n"
            "    31:28  ncpu              0x1         Number of CPUs - 1                     \n"
            "    27     ba                0x1         Broadcast Available                    \n"
            "    26     er                0x0         Extended boot registers available      \n"
            "    19:16  eirq              0x0         Extended IRQ                           \n"
            "     1:0   status            0x2         Power-down status of CPU n             \n"
            "\n"
            "    0x80000214  broadcast register                      0x00000000\n"
            "    0x80000240  mask register  0                        0x00000000\n"
            "    0x80000244  mask register  1                        0x0000fffe\n"
            "    0x80000280  force register  0                       0x00000000\n"
            "    0x80000284  force register  1                       0x00000000\n"
            "    0x800002c0  extended ack. register  0               0x00000000\n"
            "     4:0   eid               0x0         Extended interrupt ID                  \n"
            "\n"
            "    0x800002c4  extended ack. register  1               0x00000000\n"
            "     4:0   eid               0x0         Extended interrupt ID                  \n"
            "\n");
}

// With one processor, the register at 0x08 is listed as the force register and takes the 0x6
// written below. There is no broadcast register, and only one mask and one extended ack. register.
// The status reads 0 because ncpu is 0 and ba is clear.
TEST_F(ListingTest, InterruptControllerOfOneProcessor) {
  set_cpus(1);
  irq_boot();
  irq_write(0x08, 0x6);
  EXPECT_EQ(listing(nivra_main().regs, 0),
            "    0x80000200  level register                          0x00000000\n"
            "    0x80000204  pending register                        0x00000000\n"
            "    0x80000208  force register                          0x00000006\n"
            "    0x8000020c  clear register                          0x00000000\n"
            "    0x80000210  status register                         0x00000000\n"
            "    0x80000240  mask register  0                        0x00000000\n"
            "    0x800002c0  extended ack. register  0               0x00000000\n");
}

// Scaler reload 49 makes one tick every 50 cycles. Control 7 sets en, rs and ld, so the reload
// 0xFFFFFFFF is loaded. After 1000 cycles that is 20 ticks: 0xFFFFFFFF - 20 = 0xffffffeb. ld reads
// back clear (0x3). Configuration 0x142 is si (0x100), irq 8 << 3 (0x40) and 2 timers.
TEST_F(ListingTest, TimerUnit) {
  timer_boot();
  timer_write(0x04, 49);
  timer_write(0x14, 0xFFFFFFFF);
  timer_write(0x18, 7);
  run_until(1000);
  EXPECT_EQ(listing(timer_units()[0].regs, 1),
            "    0x80000300  Scaler value register                   0x00000031\n"
            "    0x80000304  Scaler reload value register            0x00000031\n"
            "    0x80000308  Configuration register                  0x00000142\n"
            "     9     df                0x0         Disable timer freeze                   \n"
            "     8     si                0x1         Separate interrupts                    \n"
            "     7:3   irq               0x8         APB Interrupt                          \n"
            "     2:0   timers            0x2         Number of implemented timers           \n"
            "\n"
            "    0x80000310  Timer 0 Value register                  0xffffffeb\n"
            "    0x80000314  Timer 0 Reload value register           0xffffffff\n"
            "    0x80000318  Timer 0 Control register                0x00000003\n"
            "     5     ch                0x0         Chain                                  \n"
            "     4     ip                0x0         Interrupt Pending                      \n"
            "     3     ie                0x0         Interrupt Enable                       \n"
            "     2     ld                0x0         Load                                   \n"
            "     1     rs                0x1         Restart                                \n"
            "     0     en                0x1         Enable                                 \n"
            "\n"
            "    0x80000320  Timer 1 Value register                  0x00000000\n"
            "    0x80000324  Timer 1 Reload value register           0x00000000\n"
            "    0x80000328  Timer 1 Control register                0x00000000\n"
            "     5     ch                0x0         Chain                                  \n"
            "     4     ip                0x0         Interrupt Pending                      \n"
            "     3     ie                0x0         Interrupt Enable                       \n"
            "     2     ld                0x0         Load                                   \n"
            "     1     rs                0x0         Restart                                \n"
            "     0     en                0x0         Enable                                 \n"
            "\n");
}

TEST_F(ListingTest, AhbStatusRegister) {
  irq_boot();
  // The record is kept in records[2] and must be registered, then initialised, then reset before
  // its registers can be listed.
  records[2] = merul_device_new(&merul_main(), 0);
  ASSERT_EQ(device_register(records[2]), 0);
  ASSERT_EQ(merul_init(&merul_main()), 0);
  merul_reset(&merul_main(), records[2]);
  // The recorded error leaves ne, hw and an hm of 1 set, so the status is 0x100 | 0x80 | 1 << 3 =
  // 0x188. The address lands in the failing address register.
  merul_record_error(&merul_main(), 0x12345678u, 1, 0, 1, 0);
  EXPECT_EQ(listing(merul_main().regs, 1),
            "    0x80000f00  Status register                         0x00000188\n"
            "     9     ce                0x0         Correctable error                      \n"
            "     8     ne                0x1         New error                              \n"
            "     7     hw                0x1         HWRITE on error                        \n"
            "     6:3   hm                0x1         HMASTER on error                       \n"
            "     2:0   hs                0x0         HSIZE on error                         \n"
            "\n"
            "    0x80000f04  Failing address register                0x12345678\n");
  // Sets both AHB status pointers of bus 0 back to null before the test ends, so the next test
  // does not start with them set.
  bus_set_ahb_status(&amba_buses()[0], nullptr, nullptr);
}

TEST_F(ListingTest, ListingReadsLeaveNoTrace) {
  timer_boot();
  char a[] = "nivra0_dbg", b[] = "NIVRA_ACC";
  char *argv[] = {a, b};
  // Toggles the controller's NIVRA_ACC access trace on, so any traced register read would print a
  // line.
  nivra_debug_command(&nivra_main(), 2, argv);
  // Drops the toggle message, so that only output produced from here on is checked.
  take_output();
  listing(nivra_main().regs, 0);
  EXPECT_EQ(take_output(), "");
}

}  // namespace
}  // namespace irq_test

namespace irq_test {
namespace {

// The devices as the system model registers them: start-up walks, the device
// table of "info sys", "info reg" by device and by path, debug-flag routing.
TEST_F(ListingTest, RegistryWalksListAndRouteTheDevices) {
  // Starts from an empty registry. The timer is registered before the controller, yet the
  // controller is listed and named first in the outputs below.
  device_registry_init();
  device_record *irq = nivra_device_new(&nivra_main(), 0);
  device_record *timer = timer_unit_device_new(&timer_units()[0]);
  ASSERT_EQ(device_register(timer), 0);
  ASSERT_EQ(device_register(irq), 0);
  // Devices must be initialised successfully before they are reset.
  ASSERT_EQ(devices_init(), 0);
  devices_reset();
  take_output();

  devices_print();
  EXPECT_EQ(take_output(),
            "0x80000200   Multi-processor Interrupt Ctrl         nivra0\n"
            "0x80000300   Modular Timer Unit0                    kestor0\n");

  reg_print_options o;
  reg_print_options_init(&o, 0, 0, 0, 0);
  // A "device::register" path lists a single register, while a bare device name lists all of them.
  // Each device's listing is headed by its description. After reset the status register is
  // 0x18000000: ncpu 1 and ba set, with no power-down bits.
  device_registers_print(nullptr, nullptr, "nivra0::status", &o);
  device_registers_print(nullptr, nullptr, "kestor0", &o);
  EXPECT_EQ(take_output(),
            "Multi-processor Interrupt Ctrl\n"
            "    0x80000210  status register                         0x18000000\n"
            "Modular Timer Unit0\n"
            "    0x80000300  Scaler value register                   0x0000ffff\n"
            "    0x80000304  Scaler reload value register            0x0000ffff\n"
            "    0x80000308  Configuration register                  0x00000142\n"
            "    0x80000310  Timer 0 Value register                  0x00000000\n"
            "    0x80000314  Timer 0 Reload value register           0x00000000\n"
            "    0x80000318  Timer 0 Control register                0x00000000\n"
            "    0x80000320  Timer 1 Value register                  0x00000000\n"
            "    0x80000324  Timer 1 Reload value register           0x00000000\n"
            "    0x80000328  Timer 1 Control register                0x00000000\n");

  // The flag is routed to the device whose debug prefix matches it, so only the timer's KESTOR_ACC
  // is set and the controller's NIVRA_ACC stays off.
  device_debug_flag("KESTOR_ACC");
  EXPECT_EQ(take_output(), "Toggled dbg flag KESTOR_ACC to on\n");
  EXPECT_TRUE(debug_flag_on(timer_units()[0].dbg, DBG_KESTOR_ACC));
  EXPECT_FALSE(debug_flag_on(nivra_main().dbg, DBG_NIVRA_ACC));
  // Returns every device's flag names joined together, each preceded by two spaces. The caller
  // owns the string and releases it with std::free.
  char *names = devices_debug_flag_names();
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names, "  NIVRA_ACC  KESTOR_ACC");
  std::free(names);
}

}  // namespace
}  // namespace irq_test
