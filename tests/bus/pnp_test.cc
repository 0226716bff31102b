// Plug&play: word formats, BAR builders, records and the areas target software scans.
#include "system/pnp.h"
#include "bus_fixture.h"
#include "system/machine.h"

namespace bus_test {
namespace {

class BusPnpTest : public BusTest {
 protected:
  // The records of a one-processor system with its APB bridge.
  void add_system_records() {
    // A first argument of 1 makes a master record and 0 a slave record: the master shows at offset
    // 0x000 of the AHB area and the slave at 0x800, as the first test reads back.
    ASSERT_EQ(pnp_ahb_add(1, 0x01003000, 0, 0, 0, 0), 0);
    // Start 0x80000000 with a 1 MiB size gives address 0x800 in bits 31:20, mask 0xFFF in bits
    // 15:4 and type 2, so the BAR word is 0x8000FFF2.
    ASSERT_EQ(pnp_ahb_add(0, 0x01006000, pnp_ahb_membar(0x80000000, 0x100000, 0, 0), 0, 0, 0), 0);
    // Registering maps the AHB and APB plug&play areas on the bus, so the reads below reach them
    // through bus_read.
    ASSERT_EQ(pnp_ahb_areas_register(), 0);
    ASSERT_EQ(pnp_apb_areas_register(), 0);
  }
  uint32_t read_words(uint32_t address, uint32_t count, uint32_t *cycles = nullptr) {
    bus_request req;
    req.address = address;
    // Results land in the fixture's eight-word buffer, so count must stay at eight or below.
    req.data = words;
    req.count = count;
    // Issuing at busy_until means the read never waits on earlier traffic, so the cycles reported
    // are the area's own cost.
    req.issue_time = bus->busy_until;
    EXPECT_EQ(bus_read(bus, &req), 0);
    if (cycles) *cycles = req.cycles;
    return words[0];
  }
  uint32_t words[8] = {};
};

TEST_F(BusPnpTest, OneProcessorSystemAsTheTargetSeesIt) {
  add_system_records();
  // Records are 32 bytes, and master record 0 at 0xFFFFF000 returns the processor record's ID word
  // unchanged.
  EXPECT_EQ(read_words(0xFFFFF000, 1), 0x01003000u);
  EXPECT_EQ(read_words(0xFFFFF800, 1), 0x01006000u);
  // Offset 0x810 is the first BAR of slave record 0: 0x800 plus 0x10 for the ID word and three
  // user words.
  EXPECT_EQ(read_words(0xFFFFF810, 1), 0x8000FFF2u);
  EXPECT_EQ(read_words(0xFFFFF020, 1), 0u);  // beyond the master count
  EXPECT_EQ(read_words(0xFFFFFFF0, 1), 0u);  // the system ID word
  EXPECT_EQ(read_words(0xFFFFFFF4, 1), 0u);
  // The AHB area at the top of the I/O megabyte and the APB area at 0x800FF000 both decode to the
  // same plug&play device. The APB area lies inside the bridge's 0x80000000 BAR.
  EXPECT_EQ(bus_decode(bus, 0xFFFFF000)->device->name, std::string("plug&play"));
  EXPECT_EQ(bus_decode(bus, 0x800FF000)->device->name, std::string("plug&play"));
}

TEST_F(BusPnpTest, AreaReadCosts) {
  add_system_records();
  uint32_t cycles = 0;
  read_words(0xFFFFF800, 1, &cycles);
  // One word costs 3 cycles and four words cost 6, which fits two cycles plus one per word.
  EXPECT_EQ(cycles, 3u);
  read_words(0xFFFFF800, 4, &cycles);
  EXPECT_EQ(cycles, 6u);
  EXPECT_EQ(words[0], 0x01006000u);
  // The second word of a record is user word 1, which pnp_ahb_add left at 0.
  EXPECT_EQ(words[1], 0u);
  // Writes are ignored.
  uint32_t value = 0xFFFFFFFF;
  bus_request w;
  w.address = 0xFFFFF800;
  w.data = &value;
  w.size = BUS_SIZE_WORD;
  // The write still reports success; only the unchanged read afterwards shows that it had no
  // effect.
  EXPECT_EQ(bus_write(bus, &w), 0);
  EXPECT_EQ(read_words(0xFFFFF800, 1), 0x01006000u);
}

// Only offsets 0xFF0-0xFFF are cut off: the BARs of master record 63 at
// 0x7F0-0x7FC stay visible, those of slave record 63 read 0.
TEST_F(BusPnpTest, OnlyTheLastSixteenBytesReadZero) {
  // There are 65 records of each kind, one more than the 64 slots of 32 bytes that each 2 KiB half
  // of the area holds.
  for (uint32_t n = 0; n < 65; n++) {
    // For n = 63, 0x03F00000 with cacheable bit 16, mask 0xFFF0 and type 2 gives 0x03F1FFF2, the
    // word read below.
    uint32_t bar = pnp_ahb_membar(n << 20, 0x100000, 1, 0);
    // The same BAR goes into the first and fourth BAR slots and n into user word 1. That lets
    // reads at +0x10 and +0x1C be told apart from empty slots.
    ASSERT_EQ(pnp_add_entry(0, 1, pnp_make_id(1, n, 0, 0), n, 0, 0, bar, 0, 0, bar), 0);
    ASSERT_EQ(pnp_add_entry(0, 0, pnp_make_id(4, n, 0, 0), n, 0, 0, bar, 0, 0, bar), 0);
  }
  ASSERT_EQ(pnp_ahb_areas_register(), 0);
  // 63 times 32 is 0x7E0, the last master record.
  EXPECT_EQ(read_words(0xFFFFF7E0, 1), pnp_make_id(1, 63, 0, 0));
  EXPECT_EQ(read_words(0xFFFFF7E4, 1), 63u);  // user word 1
  EXPECT_EQ(read_words(0xFFFFF7F0, 1), 0x03F1FFF2u);
  EXPECT_EQ(read_words(0xFFFFF7FC, 1), 0x03F1FFF2u);
  // Slave record 63 sits at 0xFE0: its ID is visible, while its BARs at 0xFF0-0xFFC are not.
  EXPECT_EQ(read_words(0xFFFFFFE0, 1), pnp_make_id(4, 63, 0, 0));
  EXPECT_EQ(read_words(0xFFFFFFF0, 4), 0u);
  EXPECT_EQ(words[3], 0u);
  // Record 64 exists but is not visible: offset wraps to record 0's slot.
  EXPECT_EQ(amba_buses()[0].pnp_master_count, 65u);
  EXPECT_EQ(read_words(0xFFFFF000, 1), pnp_make_id(1, 0, 0, 0));
}

TEST_F(BusPnpTest, IdWords) {
  uint32_t id = pnp_make_id(1, 0x00C, 1, 35);
  // Interrupt 35 is split in two: its low five bits (3) go into bits 4:0 and the rest (35 >> 5 =
  // 1) into bits 11:10.
  EXPECT_EQ(id & 0x1F, 3u);
  EXPECT_EQ((id >> 10) & 3, 1u);
  // Vendor goes in bits 31:24, device in bits 23:12 and version in bits 9:5.
  EXPECT_EQ(id, 0x0100C000u | 1u << 5 | 3u | 1u << 10);
  pnp_entry e{};
  pnp_decode_id(&e, id);
  EXPECT_EQ(e.vendor, 1u);
  EXPECT_EQ(e.device, 0x00Cu);
  EXPECT_EQ(e.version, 1u);
  EXPECT_EQ(e.interrupt, 35u);
  EXPECT_EQ(pnp_entry_id_word(e), id);
  // Every field is cut to its width.
  EXPECT_EQ(pnp_make_id(0x1FF, 0x1FFF, 0x3F, 0xFF), 0xFFFFFFFFu);
  EXPECT_EQ(pnp_make_id(0x100, 0x1000, 0x20, 0x80), 0u);
}

TEST_F(BusPnpTest, MemoryBars) {
  struct row {
    uint32_t start, size, cacheable, prefetchable, word;
    const char *text;
  };
  const row rows[] = {
      {0x40000000, 0x10000000, 1, 1, 0x4003F002, ""},
      {0x80000000, 0x100000, 0, 0, 0x8000FFF2, ""},
      {0, 0, 1, 0, 0x00010002, ""},
      {0x40100000, 0x10000000, 1, 1, 0,
       "ERROR: Failed to build membar for 0x40100000-0x500fffff: start is not aligned to size\n"},
      {0x40000000, 0, 0, 0, 0,
       "ERROR: Failed to build membar for 0x40000000-0x3fffffff: both start and size should be 0 "
       "to disable a bar\n"},
      {0x40000000, 0x300000, 0, 0, 0,
       "ERROR: Failed to build membar for 0x40000000-0x402fffff: size is not power of two\n"},
      {0x00080000, 0x80000, 0, 0, 0,
       "ERROR: Failed to build membar for 0x00080000-0x000fffff: start is not zero in lower 20 "
       "bits\n"},
      {0x00000000, 0x80000, 0, 0, 0,
       "ERROR: Failed to build membar for 0x00000000-0x0007ffff: size is not zero in lower 20 "
       "bits\n"},
  };
  // A failed build returns 0 and prints its reason, while a good build prints nothing, so each row
  // checks both the word and the output.
  for (const row &r : rows) {
    EXPECT_EQ(pnp_ahb_membar(r.start, r.size, r.cacheable, r.prefetchable), r.word)
        << std::hex << r.start;
    EXPECT_EQ(take_output(), r.text);
  }
}

TEST_F(BusPnpTest, IoBars) {
  struct row {
    uint32_t start, size, word;
    const char *text;
  };
  // For 0xFFF00100 with size 0x100, (start >> 8) & 0xFFF = 0x001 goes into bits 31:20, mask 0xFFF
  // into bits 15:4 and type 3, giving 0x0010FFF3. A whole megabyte gives address 0 and mask 0,
  // leaving only the type.
  const row rows[] = {
      {0xFFF00100, 0x100, 0x0010FFF3, ""},
      {0xFFF00000, 0x100000, 0x00000003 | 0, ""},
      {0, 0, 0x00000003, ""},
      {0xFFF00100, 0x80, 0,
       "ERROR: Failed to build iobar for 0xfff00100-0xfff0017f: size too small\n"},
      {0x80000100, 0x100, 0,
       "ERROR: Failed to build iobar for 0x80000100-0x800001ff: No bus has a matching I/O area\n"},
      {0xFFF00100, 0x300, 0,
       "ERROR: Failed to build iobar for 0xfff00100-0xfff003ff: size is not power of two\n"},
      {0xFFF00100, 0x200, 0,
       "ERROR: Failed to build iobar for 0xfff00100-0xfff002ff: start is not aligned to size\n"},
      {0xFFF00010, 0x10, 0,
       "ERROR: Failed to build iobar for 0xfff00010-0xfff0001f: start is not zero in lower 8 "
       "bits\n"},
      {0xFFF00100, 0, 0,
       "ERROR: Failed to build iobar for 0xfff00100-0xfff000ff: both start and size should be 0 to "
       "disable a bar\n"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(pnp_ahb_iobar(r.start, r.size, 0, 0), r.word) << std::hex << r.start;
    EXPECT_EQ(take_output(), r.text);
  }
  // Cacheable and prefetchable set bits 16 and 17, as they do in a memory BAR.
  EXPECT_EQ(pnp_ahb_iobar(0xFFF00100, 0x100, 1, 1), 0x0013FFF3u);
  // Larger than the I/O area's megabyte: only reachable with a 2 MiB aligned I/O base.
  amba_buses()[0].io_base = 0xFFE00000;
  EXPECT_EQ(pnp_ahb_iobar(0xFFE00000, 0x200000, 0, 0), 0u);
  EXPECT_EQ(take_output(),
            "ERROR: Failed to build iobar for 0xffe00000-0xffffffff: size too large\n");
  // The I/O base is shared bus state, so it is put back for later checks.
  amba_buses()[0].io_base = BUS0_IO_BASE;
}

TEST_F(BusPnpTest, ApbRecordsLandInTheirBridge) {
  ASSERT_EQ(pnp_apb_areas_register(), 0);
  // The arguments are vendor, device, version, interrupt, address and mask; 0x80000100 lies in the
  // bridge whose p&p area is at 0x800FF000.
  ASSERT_EQ(apb_pnp_add(1, 0x00C, 1, 2, 0x80000100, 0xFFF00), 0);
  ASSERT_EQ(apb_pnp_add(4, 0x00F, 0x25, 0, 0x80000000, 0xFFF00), 0);
  EXPECT_EQ(apb_bridges()[0].pnp_count, 2u);
  // APB records are two words long. Vendor 0x01, device 0x00C, version 1 << 5 = 0x20 and interrupt
  // 2 give 0x0100C022.
  EXPECT_EQ(read_words(0x800FF000, 2), 0x0100C022u);
  // (0x80000100 >> 8) & 0xFFF = 0x001 goes into bits 31:20, mask 0xFFF into bits 15:4 and type 1,
  // giving 0x0010FFF1.
  EXPECT_EQ(words[1], 0x0010FFF1u);
  // A version wider than five bits is kept but shows only its low bits.
  EXPECT_EQ(apb_bridges()[0].pnp[1].version, 0x25u);
  // Version 0x25 keeps its low five bits 0x05, which shift to 0xA0.
  EXPECT_EQ(read_words(0x800FF008, 2), 0x0400F0A0u);
  EXPECT_EQ(words[1], 0x0000FFF1u);
  // Empty records read zero.
  EXPECT_EQ(read_words(0x800FF010, 2), 0u);
  EXPECT_EQ(words[1], 0u);
  // Reads through the APB cost as any register read.
  uint32_t cycles = 0;
  read_words(0x800FF000, 1, &cycles);
  EXPECT_EQ(cycles, 4u);
}

TEST_F(BusPnpTest, ApbRecordWithoutBridgeAndFullBridge) {
  // An address outside every bridge fails with 1 and prints which record was refused.
  EXPECT_EQ(apb_pnp_add(1, 0x011, 0, 8, 0x90000300, 0xFFF00), 1);
  EXPECT_EQ(take_output(),
            "Error: APB plug&play entry for address 0x90000300 has no APB controller\n"
            "       vendor 0x01, device 0x011, version 0, irq 8\n");
  // 512 records fill bridge 0; the next one fails with 1 but prints nothing.
  for (int i = 0; i < 512; i++) ASSERT_EQ(apb_pnp_add(1, i, 0, 0, 0x80000000, 0xFFF00), 0);
  EXPECT_EQ(apb_pnp_add(1, 1, 0, 0, 0x80000000, 0xFFF00), 1);
  EXPECT_EQ(take_output(), "");
  // Resetting the bridges empties their record lists, so later code starts with no APB records.
  apb_bridges_set_defaults();
  EXPECT_EQ(apb_bridges()[0].pnp_count, 0u);
}

TEST_F(BusPnpTest, AhbRecordLimits) {
  // The first argument is the bus index, and there is no bus 1 here.
  EXPECT_EQ(pnp_add_entry(1, 0, 0x01000000, 0, 0, 0, 0, 0, 0, 0), 1);  // no bus 1
  // With an I/O base of 0 an AHB add returns 1; the base is restored before the limit checks.
  amba_buses()[0].io_base = 0;
  EXPECT_EQ(pnp_ahb_add(0, 0x01000000, 0, 0, 0, 0), 1);
  amba_buses()[0].io_base = BUS0_IO_BASE;
  // After 256 slave records a further slave add fails while a master add still succeeds, so the
  // two kinds have separate limits.
  for (int i = 0; i < 256; i++) ASSERT_EQ(pnp_ahb_add_module(0, 0x01000000, 0, 0, 0, 0), 0);
  EXPECT_EQ(pnp_ahb_add(0, 0x01000000, 0, 0, 0, 0), 1);
  EXPECT_EQ(pnp_ahb_add(1, 0x01000000, 0, 0, 0, 0), 0);
}

TEST_F(BusPnpTest, AreaRegistrationFailure) {
  // The occupant covers the whole megabyte 0xFFF00000-0xFFFFFFFF, so the area at 0xFFFFF000
  // overlaps it and registration fails.
  fake_slave occupant(0xFFF00000, 0x100000, 1, 1);
  ASSERT_EQ(add(occupant, 0x100000), 0);
  EXPECT_EQ(pnp_ahb_areas_register(), 1);
  EXPECT_EQ(take_output(),
            "ERROR: Address space overlap for address 0xfffff000 in range 0xfff00000-0xffffffff\n"
            "Space occupied by unnamed device, when trying to add device plug&play\n"
            "Failed to initialize AHB p&p on bus 0\n");
}

}  // namespace
}  // namespace bus_test
