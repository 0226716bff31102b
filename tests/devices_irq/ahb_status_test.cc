// AHB status register: capture of the first failing access through the bus,
// clearing, write errors, interrupts raised by software; pad and dummy
// registers.
#include <string>

#include "core/machine.h"
#include "irq_fixture.h"
#include "system/devices/dummy_regs.h"
#include "system/machine.h"
#include "system/pnp.h"

namespace irq_test {
namespace {

// No device maps this address, so a bus access there fails.
constexpr uint32_t UNMAPPED = 0x12345678u;

class AhbStatusTest : public IrqTest {
 protected:
  void boot() {
    irq_boot();
    irq_write(0x40, 0xFFFE);
    records[2] = merul_device_new(&merul_main(), 0);
    ASSERT_EQ(device_register(records[2]), 0);
    ASSERT_EQ(merul_init(&merul_main()), 0);
    merul_reset(&merul_main(), records[2]);
  }
  // Reads one word as the given master. It returns the bus result, which is nonzero when the
  // access fails.
  int bus_read_as(uint32_t master, uint32_t address) {
    uint32_t word = 0;
    bus_request req;
    req.address = address;
    req.data = &word;
    req.count = 1;
    req.master = bus_master_static(master);
    return bus_read(&amba_buses()[0], &req);
  }
  // Works like bus_read_as, but writes one item of the given size.
  int bus_write_as(uint32_t master, uint32_t address, uint32_t size) {
    uint32_t word = 0;
    bus_request req;
    req.address = address;
    req.data = &word;
    req.count = 1;
    req.size = size;
    req.master = bus_master_static(master);
    return bus_write(&amba_buses()[0], &req);
  }
  // Word 0 of the window holds the status and word 4 holds the failing address.
  uint32_t status() { return read(AHB_STATUS_BASE); }
  uint32_t failing() { return read(AHB_STATUS_BASE + 4); }
  void clear_line1() { irq_write(0x0C, 0xFFFE); }
};

TEST_F(AhbStatusTest, ReadErrorIsCapturedAndInterrupts) {
  boot();
  EXPECT_NE(bus_read_as(0, UNMAPPED), 0);
  EXPECT_EQ(status(), 0x102u);
  EXPECT_EQ(failing(), UNMAPPED);
  EXPECT_EQ(irq_read(0x04), 1u << 1);
  EXPECT_EQ(irl(0), 1u);
}

TEST_F(AhbStatusTest, OnlyTheFirstErrorStaysUntilCleared) {
  boot();
  bus_read_as(0, UNMAPPED);
  clear_line1();
  bus_read_as(2, 0x12345000u);
  // While the first error is still recorded, master 2's error is dropped: status, address and
  // interrupt all stay as they were.
  EXPECT_EQ(status(), 0x102u);
  EXPECT_EQ(failing(), UNMAPPED);
  EXPECT_EQ(irq_read(0x04), 0u) << "no new interrupt";
  write(AHB_STATUS_BASE, 0);
  EXPECT_EQ(status(), 0x2u) << "a write changes only ne and ce";
  bus_read_as(2, 0x12345000u);
  // Once the new-error bit is cleared, the next error is captured: 0x100 + (2 << 3) + 2 = 0x112.
  EXPECT_EQ(status(), 0x112u);
  EXPECT_EQ(failing(), 0x12345000u);
}

TEST_F(AhbStatusTest, ByteWriteErrorRecordsMasterAndDirection) {
  boot();
  EXPECT_NE(bus_write_as(1, UNMAPPED, BUS_SIZE_BYTE), 0);
  // 0x100 + 0x80 for the write + (1 << 3) for master 1 + byte size 0 = 0x188.
  EXPECT_EQ(status(), 0x188u);
}

struct record_case {
  uint32_t master, size_code, is_write, correctable;
  uint32_t expected;
};

TEST_F(AhbStatusTest, StatusWordOfRecordedErrors) {
  boot();
  const record_case cases[] = {
      {0, 2, 0, 0, 0x102},  {1, 0, 1, 0, 0x188},    {3, 1, 1, 1, 0x399},
      {15, 3, 0, 0, 0x17A}, {0x1F, 2, 0, 0, 0x17A},
  };
  // Each case writes 0 first so the record is accepted. Master 0x1F gives the same word as 15, so
  // only four master bits are kept. Master 3 doing a correctable halfword write gives 0x200 +
  // 0x100 + 0x80 + 0x18 + 1 = 0x399.
  for (const record_case &c : cases) {
    SCOPED_TRACE(c.expected);
    write(AHB_STATUS_BASE, 0);
    merul_record_error(&merul_main(), 0x40000000u, c.master, c.size_code, c.is_write,
                       c.correctable);
    EXPECT_EQ(status(), c.expected);
  }
}

TEST_F(AhbStatusTest, SoftwareRaisesTheInterruptBySettingNewError) {
  boot();
  write(AHB_STATUS_BASE, 0x100);
  EXPECT_EQ(status(), 0x100u);
  EXPECT_EQ(irq_read(0x04), 1u << 1);
  clear_line1();
  write(AHB_STATUS_BASE, 0x3FF);  // ne already set: no second interrupt
  // Of the value 0x3FF, only bits 8 and 9 are kept.
  EXPECT_EQ(status(), 0x300u);
  EXPECT_EQ(irq_read(0x04), 0u);
}

TEST_F(AhbStatusTest, FailingAddressIsReadOnlyAndOffsetsAlias) {
  boot();
  merul_record_error(&merul_main(), 0xABCD0000u, 0, 2, 0, 0);
  // A write to the failing-address word is ignored.
  write(AHB_STATUS_BASE + 4, 0);
  EXPECT_EQ(failing(), 0xABCD0000u);
  // The window repeats every 8 bytes, so offset 0xC reads the failing address and offset 0x8 reads
  // the status.
  EXPECT_EQ(read(AHB_STATUS_BASE + 0xC), 0xABCD0000u);
  EXPECT_EQ(read(AHB_STATUS_BASE + 0x8), 0x102u);
  merul_reset(&merul_main(), records[2]);
  // Reset clears the status word.
  EXPECT_EQ(status(), 0u);
}

TEST_F(AhbStatusTest, RecordAndPlugAndPlay) {
  const uint32_t before = apb_bridges()[0].pnp_count;
  boot();
  EXPECT_STREQ(records[2]->name, "merulus0");
  EXPECT_STREQ(records[2]->description, "AHB status register 0");
  EXPECT_EQ(records[2]->base, AHB_STATUS_BASE);
  ASSERT_EQ(apb_bridges()[0].pnp_count, before + 2);
  const pnp_entry &e = apb_bridges()[0].pnp[before + 1];
  EXPECT_EQ(e.device, 0x052u);
  EXPECT_EQ(e.interrupt, 1u);
  EXPECT_EQ(e.bar[0].address, 0x00Fu);
  // The bus keeps a pointer to the status register, which is how failed accesses reach it.
  EXPECT_EQ(amba_buses()[0].ahb_status, &merul_main());
}

TEST_F(AhbStatusTest, WithoutTheRegisterErrorsAreOnlyPrinted) {
  irq_boot();
  core_config().verbose = 1;
  // Without the status register, a failed access is only reported in verbose mode and raises no
  // line.
  EXPECT_NE(bus_read_as(0, UNMAPPED), 0);
  EXPECT_EQ(take_output(), "Memory exception for read from 0x12345678\n");
  EXPECT_EQ(irq_read(0x04), 0u);
}

// ---------------------------------------------------------------------------
// Pad and dummy registers

TEST(PadRegisters, NamedFromTheirIndexAndReadZero) {
  register_list list = nullptr;
  // Builds three registers in a list that ends with a null entry.
  EXPECT_EQ(pad_registers_build(&list, 3), 3u);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[0]->name, "pad_0::");
  EXPECT_STREQ(list[2]->name, "pad_2::");
  EXPECT_EQ(list[3], nullptr);
  auto *h = static_cast<pad_register_handlers *>(list[1]->user);
  uint32_t v = 7;
  // Reads give 0 and overwrite the caller's value; writes succeed.
  EXPECT_EQ(h->read(nullptr, 0, &v), 0);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(h->write(nullptr, 0, 5), 0);
  regs_list_free(list);
  char name[32];
  pad_register_name(name, 12);
  EXPECT_STREQ(name, "pad_12::");
}

using DummyTest = IrqTest;

TEST_F(DummyTest, RangesReadBackTheirMaskedValue) {
  // No range can be added before the dummy registers are enabled. A second enable answers 1 and
  // prints an internal error.
  EXPECT_EQ(dummy_reg_add(&dummy_regs_main(), "x", 0x80000400u, 0x100, 0, 0), nullptr)
      << "not enabled";
  ASSERT_EQ(dummy_regs_enable(&dummy_regs_main()), 0);
  EXPECT_EQ(dummy_regs_enable(&dummy_regs_main()), 1);
  EXPECT_EQ(take_output(),
            "Internal error: dummy registers enabled twice (!use_dummy_regs in dummy_reg)\n");
  dummy_range *b = dummy_reg_add(&dummy_regs_main(), "Second", 0x80000800u, 0x100, 0x1234, 0xFF);
  // The read value is the fourth argument masked by the fifth: 0xFFFF & 0xF0F0 = 0xF0F0 here, and
  // 0x1234 & 0xFF = 0x34 for Second.
  dummy_range *a = dummy_reg_add(&dummy_regs_main(), "", 0x80000400u, 0x100, 0xFFFF, 0xF0F0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  dummy_reg_set_pnp(b, 1, 0x0AB, 2, 5);
  const uint32_t before = apb_bridges()[0].pnp_count;
  device_record *d = dummy_regs_device_new(&dummy_regs_main());
  ASSERT_EQ(device_register(d), 0);
  // The dummy device has no address of its own. Only Second was given plug-and-play data, so init
  // adds exactly one entry.
  EXPECT_EQ(d->base, DEVICE_NO_ADDRESS);
  ASSERT_EQ(dummy_regs_init(&dummy_regs_main()), 0);
  ASSERT_EQ(apb_bridges()[0].pnp_count, before + 1);
  EXPECT_EQ(apb_bridges()[0].pnp[before].device, 0x0ABu);
  EXPECT_STREQ(b->record->name, "dummy: Second");

  EXPECT_EQ(read(0x80000400u), 0xF0F0u);
  // Only the first word of a range holds the value; the other words read 0 and ignore writes.
  EXPECT_EQ(read(0x80000404u), 0u);
  EXPECT_EQ(read(0x80000800u), 0x34u);
  write(0x80000800u, 0xABCD);
  // Writes are masked the same way: 0xABCD & 0xFF = 0xCD.
  EXPECT_EQ(read(0x80000800u), 0xCDu);
  write(0x80000804u, 0x5555);
  EXPECT_EQ(read(0x80000804u), 0u);
  core_config().verbose = 1;
  read(0x80000408u);
  write(0x80000800u, 1);
  // In verbose mode each access is traced, and an empty name is shown as Unnamed.
  EXPECT_EQ(take_output(),
            "Unnamed: dummy read at: 0x80000408\n"
            "Second: dummy write of 0x00000001 at: 0x80000800\n");
  core_config().verbose = 0;
  // Reset brings back the initial value, whatever was written since.
  dummy_regs_reset(&dummy_regs_main(), d);
  EXPECT_EQ(b->value, 0x1234u);
  EXPECT_EQ(read(0x80000800u), 0x34u);

  EXPECT_EQ(dummy_regs_print(&dummy_regs_main(), 0, nullptr), 0);
  // In the listing, an empty name leaves the description blank after "Dummy: ".
  EXPECT_EQ(take_output(),
            "\n"
            "Address range           Register description\n"
            "-------------           --------------------\n"
            "0x80000400-0x800004ff   Dummy: \n"
            "0x80000800-0x800008ff   Dummy: Second\n");
  user_command_entry *c = user_commands_first();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "print_dummies");
  EXPECT_EQ(c->short_help, "Prints a list of all dummy registers");
}

}  // namespace
}  // namespace irq_test
