// Address decode: area insertion, overlaps, overrides, innermost buses, map listing.
#include <cstdio>
#include <memory>

#include "bus_fixture.h"
#include "core/machine.h"
#include "system/machine.h"

namespace bus_test {
namespace {

class BusDecodeTest : public BusTest {};

// c starts at 0x80000180, which is not a 256-byte boundary, so it is refused while the aligned
// neighbours a and b are accepted.
TEST_F(BusDecodeTest, AdjacentBlocksOfWholeRegistersOnly) {
  fake_slave a(0x80000000, 0x100, 1, 1), b(0x80000100, 0x100, 1, 1), c(0x80000180, 0x100, 1, 1);
  EXPECT_EQ(add(a, 0x100), 0);
  EXPECT_EQ(add(b, 0x100), 0);
  EXPECT_EQ(take_output(), "");
  // out is preset to a non-null value so the test can see that a refused insertion clears it.
  bus_area *out = &bus_empty_area;
  EXPECT_EQ(add(c, 0x100, nullptr, 0, &out), 1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(take_output(),
            "ERROR: AMBA bus slave must fill whole address space blocks of 256 bytes\n");
  // 0x800000FC is a's last word. Past b, at 0x80000200, decoding falls back to the shared empty
  // area.
  EXPECT_EQ(bus_decode(bus, 0x800000FC)->owner, &a);
  EXPECT_EQ(bus_decode(bus, 0x80000100)->owner, &b);
  EXPECT_EQ(bus_decode(bus, 0x80000200), &bus_empty_area);
}

TEST_F(BusDecodeTest, OverlappingMegabytesNameBothDevices) {
  device_record d0 = make_device("ram0"), d1 = make_device("ram1");
  fake_slave a(0x40000000, 0x100000, 1, 1), b(0x40000000, 0x100000, 1, 1);
  ASSERT_EQ(add(a, 0x100000, &d0), 0);
  // Two whole megabytes at the same start conflict at the megabyte level; the message names the
  // occupant and the newcomer, and a keeps the space.
  EXPECT_EQ(add(b, 0x100000, &d1), 1);
  EXPECT_EQ(take_output(),
            "ERROR: Address space overlap for address 0x40000000 in range 0x40000000-0x400fffff\n"
            "Space occupied by device ram0, when trying to add device ram1\n");
  EXPECT_EQ(bus_decode(bus, 0x40080000)->owner, &a);
}

TEST_F(BusDecodeTest, OverrideTakesTheMegabyteAndSaysSoWhenVerbose) {
  device_record d0 = make_device("ram0"), d1 = make_device("ram1");
  fake_slave a(0x40000000, 0x100000, 1, 1), b(0x40000000, 0x100000, 1, 1);
  // With override on, the second megabyte replaces the first instead of failing. Verbosity turns
  // the notice into output, and every 16 KB step of the megabyte then decodes to b.
  bus_set_override(true);
  core_config().verbose = 1;
  ASSERT_EQ(add(a, 0x100000, &d0), 0);
  EXPECT_EQ(add(b, 0x100000, &d1), 0);
  EXPECT_EQ(take_output(),
            "INFO: Address space override for address 0x40000000 in range 0x40000000-0x400fffff\n"
            "Space Previously occupied by device ram0, when adding device ram1\n");
  for (uint32_t a_ = 0x40000000; a_ < 0x40100000; a_ += 0x4000)
    ASSERT_EQ(bus_decode(bus, a_)->owner, &b);
}

TEST_F(BusDecodeTest, OverrideOfOneWordSplitsTheOccupiedBlock) {
  device_record d0 = make_device("regs"), d1 = make_device("patch");
  fake_slave a(0x80000000, 0x1000, 1, 1), b(0x80000104, 4, 1, 1);
  ASSERT_EQ(add(a, 0x1000, &d0), 0);
  bus_set_override(true);
  // Six bytes is not a whole number of words, so the override is refused before anything changes.
  EXPECT_EQ(add(b, 6), 1);
  EXPECT_EQ(take_output(), "ERROR: AMBA bus override must fill at least whole words\n");
  EXPECT_EQ(add(b, 4, &d1), 0);
  EXPECT_EQ(take_output(), "");  // quiet without verbosity
  int level = 0;
  // Level 3 means the single word got its own entry below the 256-byte block that held it.
  EXPECT_EQ(bus_decode_level(bus, 0x80000104, &level)->owner, &b);
  EXPECT_EQ(level, 3);
  // Every other word of the 256-byte block keeps its old occupant.
  for (uint32_t w = 0x80000100; w < 0x80000200; w += 4) {
    if (w != 0x80000104) {
      EXPECT_EQ(bus_decode(bus, w)->owner, &a) << std::hex << w;
    }
  }
  // Blocks outside the split one are still level-2 entries of a.
  EXPECT_EQ(bus_decode_level(bus, 0x80000200, &level)->owner, &a);
  EXPECT_EQ(level, 2);

  // The message names the block where the previous occupant was split.
  fake_slave c(0x80000208, 4, 1, 1);
  core_config().verbose = 1;
  // The message's range is the 256-byte block 0x80000200-0x800002ff that is split, not the 4 bytes
  // that were added.
  EXPECT_EQ(add(c, 4, &d1), 0);
  EXPECT_EQ(take_output(),
            "INFO: Address space override for address 0x80000208 in range 0x80000200-0x800002ff\n"
            "Space Previously occupied by device regs, when adding device patch\n");
}

TEST_F(BusDecodeTest, PartlyOccupiedMegabyteNamesItsFirstOccupant) {
  device_record d0 = make_device("uart0"), d1 = make_device("big");
  fake_slave a(0x40000200, 0x100, 1, 1), b(0x40000000, 0x100000, 1, 1);
  ASSERT_EQ(add(a, 0x100, &d0), 0);
  // One 256-byte area is enough to block a whole-megabyte insertion, and the message names that
  // area's device.
  EXPECT_EQ(add(b, 0x100000, &d1), 1);
  EXPECT_EQ(take_output(),
            "ERROR: Address space overlap for address 0x40000000 in range 0x40000000-0x400fffff\n"
            "Space occupied by device uart0, when trying to add device big\n");
}

TEST_F(BusDecodeTest, OverrideReplacesAPartlyFilledMegabyteWhole) {
  device_record d0 = make_device("uart0"), d1 = make_device("big");
  fake_slave a(0x40000200, 0x100, 1, 1), b(0x40000000, 0x100000, 1, 1);
  ASSERT_EQ(add(a, 0x100, &d0), 0);
  bus_set_override(true);
  core_config().verbose = 1;
  // The override replaces the whole partly filled megabyte, so the old uart address now decodes to
  // b at level 1, with no subtable left.
  EXPECT_EQ(add(b, 0x100000, &d1), 0);
  EXPECT_EQ(take_output(),
            "INFO: Address space override for address 0x40000000 in range 0x40000000-0x400fffff\n"
            "Space Previously occupied by device uart0, when adding device big\n");
  int level = 0;
  EXPECT_EQ(bus_decode_level(bus, 0x40000200, &level)->owner, &b);
  EXPECT_EQ(level, 1);
}

TEST_F(BusDecodeTest, EntriesBeforeAConflictStayEntered) {
  fake_slave a(0x40000300, 0x100, 1, 1), b(0x40000000, 0x1000, 1, 1);
  ASSERT_EQ(add(a, 0x100), 0);
  // Blocks are entered in ascending order until the conflict. 0x40000000-0x400002FF keep b,
  // 0x40000300 stays with a, and nothing after it is entered.
  EXPECT_EQ(add(b, 0x1000), 1);
  EXPECT_EQ(bus_decode(bus, 0x40000000)->owner, &b);
  EXPECT_EQ(bus_decode(bus, 0x40000200)->owner, &b);
  EXPECT_EQ(bus_decode(bus, 0x40000300)->owner, &a);
  EXPECT_EQ(bus_decode(bus, 0x40000400), &bus_empty_area);
}

// The level-1 index is address >> 20. 0x400 is one whole entry, while the half megabyte at 0x401
// needs a subtable holding 0x80000 / 0x100 = 2048 blocks.
TEST_F(BusDecodeTest, MegabyteAndAHalfUsesOneL1EntryAndL2Blocks) {
  fake_slave a(0x40000000, 0x180000, 1, 1);
  ASSERT_EQ(add(a, 0x180000), 0);
  int level = 0;
  EXPECT_EQ(bus_decode_level(bus, 0x40000000, &level)->owner, &a);
  EXPECT_EQ(level, 1);
  EXPECT_EQ(bus_decode_level(bus, 0x4017FFFC, &level)->owner, &a);
  EXPECT_EQ(level, 2);
  // 0x40180000 is past the end but inside the subtable, so it decodes to the empty area at level
  // 2.
  EXPECT_EQ(bus_decode_level(bus, 0x40180000, &level), &bus_empty_area);
  EXPECT_EQ(level, 2);
  const bus_decode_entry &e = bus->level1[0x401];
  ASSERT_TRUE(e.is_subtable);
  int held = 0;
  for (uint32_t i = 0; i < BUS_L2_ENTRIES; i++) held += e.table[i].unallocated ? 0 : 1;
  EXPECT_EQ(held, 2048);
  EXPECT_FALSE(bus->level1[0x400].is_subtable);
}

TEST_F(BusDecodeTest, SizeZeroInsertsNothingAndTheTopOfMemoryIsGuarded) {
  fake_slave a(0x40000000, 0x100, 1, 1);
  // A size of zero returns success without entering anything.
  EXPECT_EQ(add(a, 0), 0);
  EXPECT_EQ(bus_decode(bus, 0x40000000), &bus_empty_area);
  bus_area area;
  // 0xFFF00000 + 0x200000 runs past 2^32 and is refused. 0x100000 ends exactly at 0xFFFFFFFF and
  // is accepted.
  area.start = 0xFFF00000;
  area.size = 0x200000;
  EXPECT_EQ(bus_insert_area(bus, &area), 1);
  EXPECT_NE(take_output().find("exceeds the address space"), std::string::npos);
  area.size = 0x100000;
  EXPECT_EQ(bus_insert_area(bus, &area), 0);
  EXPECT_EQ(bus_decode(bus, 0xFFFFFFFF), &area);
}

TEST_F(BusDecodeTest, RegistrationWithoutABusFindsTheInnermostBus) {
  // amba_bus_count() is assigned through a reference, and the buses are rebuilt so two exist.
  amba_bus_count() = 2;
  ASSERT_EQ(bus_create_all(), 0);
  fake_slave bridge(0xA0000000, 0x100000, 1, 1), inner(0xA0000400, 0x100, 1, 1);
  bus_area *bridge_area = nullptr;
  ASSERT_EQ(add(bridge, 0x100000, nullptr, 0, &bridge_area), 0);
  // Pointing the bridge's area at bus 1 makes addresses inside the bridge resolve to bus 1, while
  // addresses outside stay on bus 0.
  bridge_area->inner_bus = &amba_buses()[1];
  EXPECT_EQ(bus_innermost(0xA0000400), &amba_buses()[1]);
  EXPECT_EQ(bus_innermost(0xB0000000), &amba_buses()[0]);
  // With no bus given, the area is placed on the innermost bus, and bus 0 keeps the bridge at the
  // same address.
  EXPECT_EQ(bus_add_area(nullptr, nullptr, 0xA0000400, 0x100, 0, &inner, nullptr, fake_slave::read,
                         fake_slave::write, nullptr),
            0);
  EXPECT_EQ(bus_decode(&amba_buses()[1], 0xA0000400)->owner, &inner);
  EXPECT_EQ(bus_decode(&amba_buses()[0], 0xA0000400)->owner, &bridge);
}

TEST_F(BusDecodeTest, ABusNeverCreatedIsEmpty) {
  // A default-constructed bus that was never created decodes every address to the empty area, and
  // its empty trace prints no entries.
  auto fresh = std::make_unique<amba_bus>();
  EXPECT_EQ(bus_decode(fresh.get(), 0x40000000), &bus_empty_area);
  EXPECT_EQ(bus_decode(fresh.get(), 0xFFFFFFFC), &bus_empty_area);
  trace_buffer *c[] = {&fresh->trace};
  EXPECT_EQ(trace_merge_print(1, c, 10, 0), 0u);
}

TEST_F(BusDecodeTest, TooManyBusesAreRefused) {
  amba_bus_count() = 6;
  EXPECT_EQ(bus_create_all(), 1);
  EXPECT_EQ(take_output(), "Maximum number of buses exceeded: 6\n");
}

TEST_F(BusDecodeTest, RecordsAndModuleSlavesGoToTheInnermostBus) {
  fake_slave a(0x00000000, 0x100000, 1, 1), m(0xC0000000, 0x100, 1, 1);
  bus_area record;
  record.owner = &a;
  record.start = 0;
  record.size = 0x100000;
  record.read = fake_slave::read;
  record.write = fake_slave::write;
  record.cacheable = 1;
  EXPECT_EQ(bus_add_area_record(&record), 0);
  // The record is inserted as it is: decode returns the record's own address.
  EXPECT_EQ(bus_decode(bus, 0x000FFFFC), &record);
  EXPECT_EQ(
      module_add_ahb_slave(0xC0000000, 0x100, 0, &m, nullptr, fake_slave::read, fake_slave::write),
      0);
  EXPECT_EQ(bus_decode(bus, 0xC0000000)->owner, &m);
  EXPECT_EQ(bus_decode(bus, 0xC0000000)->device, nullptr);
  // An area without callbacks refuses every access instead of crashing.
  bus_area bare;
  bare.start = 0xD0000000;
  bare.size = 0x100;
  EXPECT_EQ(bus_add_area_record(&bare), 0);
  uint32_t w = 0;
  EXPECT_EQ(bus_read_word_untimed(bus, &w, 0xD0000000), 1);
  EXPECT_EQ(bus_write_word_untimed(bus, 0, 0xD0000000, BUS_SIZE_WORD), 1);
}

TEST_F(BusDecodeTest, CacheableFlagComesFromTheArea) {
  fake_slave a(0x40000000, 0x100, 1, 1);
  ASSERT_EQ(add(a, 0x100, nullptr, 1), 0);
  // The flag is read from the decoded area; unmapped space reports 0.
  EXPECT_EQ(bus_cacheable(bus, 0x40000010), 1u);
  EXPECT_EQ(bus_cacheable(bus, 0x50000000), 0u);
}

class BusMapTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    ASSERT_EQ(add(rom, 0x200000, &rom_dev), 0);
    ASSERT_EQ(add(scratch, 0x100), 0);
    ASSERT_EQ(add(uart, 0x100, &uart_dev), 0);
    ASSERT_EQ(add(irq, 0x100, &irq_dev), 0);
    // Discards any output from setting up the map, so each test sees only the listing.
    take_output();
    // An area without a device is listed with its own address, so the expected text is built from
    // the decoded area.
    std::snprintf(unnamed, sizeof unnamed, "unnamed (%p)",
                  static_cast<void *>(bus_decode(bus, 0x20000000)));
  }
  device_record rom_dev = make_device("mctrl0"), uart_dev = make_device("uart0"),
                irq_dev = make_device("nivra0");
  fake_slave rom{0, 0x200000, 1, 1}, scratch{0x20000000, 0x100, 1, 1},
      uart{0x80000100, 0x100, 1, 1}, irq{0x80000200, 0x100, 1, 1};
  char unnamed[64];
};

TEST_F(BusMapTest, RunsOfOneDeviceAreMerged) {
  // mctrl0's two megabytes merge into one line. uart0 and nivra0 are adjacent but belong to
  // different devices, so they stay separate.
  bus_map_print(nullptr, 0);
  EXPECT_EQ(take_output(), std::string("0x00000000-0x001fffff mctrl0\n") +
                               "0x20000000-0x200000ff " + unnamed + "\n" +
                               "0x80000100-0x800001ff uart0\n"
                               "0x80000200-0x800002ff nivra0\n");
}

TEST_F(BusMapTest, LevelOneShowsEmptySpace) {
  // Level 1 also lists the gaps between areas as (empty) ranges, from address 0 to the top of
  // memory.
  bus_map_print_index(0, 1);
  EXPECT_EQ(take_output(), std::string("0x00000000-0x001fffff mctrl0\n"
                                       "0x00200000-0x1fffffff (empty)\n"
                                       "0x20000000-0x200000ff ") +
                               unnamed + "\n" +
                               "0x20000100-0x800000ff (empty)\n"
                               "0x80000100-0x800001ff uart0\n"
                               "0x80000200-0x800002ff nivra0\n"
                               "0x80000300-0xffffffff (empty)\n");
}

TEST_F(BusMapTest, LevelTwoListsEveryEntry) {
  bus_map_print(bus, 2);
  std::string text = take_output();
  // rfind with position 0 checks only that the text starts with this prefix.
  EXPECT_EQ(text.rfind("0x00000000-0x000fffff mctrl0\n0x00100000-0x001fffff mctrl0\n"
                       "0x00200000-0x002fffff (empty)\n",
                       0),
            0u);
  // 4094 whole megabytes, two tables of 4096 blocks each.
  size_t lines = 0;
  for (char ch : text) lines += ch == '\n';
  // Of the 4096 level-1 entries, the megabytes holding scratch (0x200) and uart/nivra (0x800) are
  // subtables. That leaves 4094 single lines plus 4096 block lines per subtable.
  EXPECT_EQ(lines, 4094u + 2 * 4096u);
}

TEST_F(BusMapTest, UnknownBusNumber) {
  // The default setup builds one bus, so index 1 is refused.
  bus_map_print_index(1, 0);
  EXPECT_EQ(take_output(), "No such bus\n");
}

}  // namespace
}  // namespace bus_test
