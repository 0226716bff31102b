// Memory controller accesses: wait states from the configuration registers,
// byte order of the storage, PROM/SRAM/SDRAM/I/O areas, bank addressing and
// the debug view through direct pointers.
#include <string>

#include "core/machine.h"
#include "mctrl_fixture.h"

namespace mctrl_test {
namespace {

TEST_F(MctrlTest, PromReadCostFollowsWaitStates) {
  ASSERT_EQ(init(), 0);
  restart();
  EXPECT_EQ(read(0x100).cycles, 19u);  // 15 wait states + 2 + 2
  EXPECT_EQ(read(0x100, 4).cycles, 70u);
  memctrl_run_start(mc, record);
  EXPECT_EQ(read(0x100).cycles, 7u);  // 3 + 2 + 2
}

TEST_F(MctrlTest, TimedBusAccessesCarryTheControllerCycles) {
  boot();
  uint32_t buffer[4] = {};
  bus_request first;
  first.address = 0x100;
  first.data = buffer;
  first.count = 1;
  first.issue_time = 0;
  EXPECT_EQ(bus_read(bus, &first), 0);
  EXPECT_EQ(first.cycles, 7u);
  EXPECT_EQ(bus->busy_until, 7u);
  bus_request second = first;
  second.data = buffer;
  second.issue_time = 3;
  EXPECT_EQ(bus_read(bus, &second), 0);
  EXPECT_EQ(second.wait, 4u);
  EXPECT_EQ(second.cycles, 7u + 4);
  // A refused PROM write is a memory exception of the bus.
  core_config().verbose = 1;
  take_output();
  uint32_t word = 1;
  bus_request w;
  w.address = 0x40;
  w.data = &word;
  w.size = BUS_SIZE_WORD;
  w.issue_time = 100;
  EXPECT_EQ(bus_write(bus, &w), BUS_ACCESS_ERROR);
  EXPECT_EQ(w.cycles, 3u);
  EXPECT_EQ(take_output(), "Memory exception for write to 0x00000040\n");
}

struct cost_case {
  const char *what;
  uint32_t mcfg2_low;  // rmw, ramwidth, ramwws, ramrws
  uint32_t read1, read4, byte, half, word, dword;
};

TEST_F(MctrlTest, RamCostsFromMcfg2) {
  boot();
  const uint32_t rws1_wws2 = (2u << 2) | 1u;
  const cost_case cases[] = {
      {"32-bit, no wait states", 2u << 4, 4, 10, 4, 4, 4, 7},
      {"32-bit, rmw", MCFG2_RMW | (2u << 4) | rws1_wws2, 5, 14, 9, 9, 6, 11},
      {"16-bit, rmw", MCFG2_RMW | (1u << 4) | rws1_wws2, 8, 26, 9, 6, 11, 21},
      {"8-bit, rmw", MCFG2_RMW | (0u << 4) | rws1_wws2, 14, 50, 18, 23, 21, 41},
      {"width code 3 counts as 32-bit", (3u << 4) | rws1_wws2, 5, 14, 6, 6, 6, 11},
  };
  for (const cost_case &c : cases) {
    SCOPED_TRACE(c.what);
    reg_write(4, (mc->mcfg2 & ~0x7Fu) | c.mcfg2_low);
    EXPECT_EQ(read(RAM).cycles, c.read1);
    EXPECT_EQ(read(RAM, 4).cycles, c.read4);
    EXPECT_EQ(write(RAM + 1, BUS_SIZE_BYTE, 0).cycles, c.byte);
    EXPECT_EQ(write(RAM + 2, BUS_SIZE_HALF, 0).cycles, c.half);
    EXPECT_EQ(write(RAM, BUS_SIZE_WORD, 0).cycles, c.word);
    EXPECT_EQ(write(RAM, BUS_SIZE_DOUBLE, 0, 0).cycles, c.dword);
  }
}

TEST_F(MctrlTest, PromWritesNeedWriteEnable) {
  boot();
  access refused = write(0x40, BUS_SIZE_WORD, 0x11111111);
  EXPECT_EQ(refused.result, BUS_ACCESS_ERROR);
  EXPECT_EQ(refused.cycles, 3u);
  EXPECT_EQ(word_at(0x40), 0u);
  reg_write(0, mc->mcfg1 | MCFG1_PWEN);
  access ok = write(0x40, BUS_SIZE_WORD, 0x11111111);
  EXPECT_EQ(ok.result, 0);
  EXPECT_EQ(ok.cycles, 7u);  // 3 write wait states: (3 + 2 + 1) + 1
  EXPECT_EQ(word_at(0x40), 0x11111111u);
  // 8-bit PROM: four accesses per word.
  reg_write(0, (mc->mcfg1 & ~0x300u) | MCFG1_PWEN);
  EXPECT_EQ(read(0x40).cycles, 4u * 5 + 2);
  EXPECT_EQ(write(0x40, BUS_SIZE_WORD, 0).cycles, 4u * 6 + 1);
  EXPECT_EQ(write(0x40, BUS_SIZE_BYTE, 0).cycles, 6u + 1);
}

TEST_F(MctrlTest, IoAreaNeedsIoEnable) {
  boot();
  access r = read(IO);
  EXPECT_EQ(r.result, BUS_ACCESS_ERROR);
  EXPECT_EQ(r.cycles, 0u);
  EXPECT_EQ(write(IO, BUS_SIZE_WORD, 1).result, BUS_ACCESS_ERROR);
  reg_write(0, mc->mcfg1 | MCFG1_IOEN);
  r = read(IO, 2);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.words[0], 0u);
  EXPECT_EQ(r.words[1], 0u);
  EXPECT_EQ(write(IO, BUS_SIZE_WORD, 1).result, 0);
  EXPECT_EQ(memctrl_io_direct(mc, IO, 4), nullptr);
  EXPECT_EQ(bus_decode(bus, IO)->cacheable, 0u);
  EXPECT_EQ(bus_decode(bus, RAM)->cacheable, 1u);
  EXPECT_EQ(bus_decode(bus, 0)->cacheable, 1u);
}

TEST_F(MctrlTest, StorageByteOrder) {
  boot();
  write(RAM + 0x100, BUS_SIZE_WORD, 0x11223344);
  write(RAM + 0x101, BUS_SIZE_BYTE, 0xAA);
  write(RAM + 0x106, BUS_SIZE_HALF, 0xBBCC);
  write(RAM + 0x108, BUS_SIZE_DOUBLE, 0x01020304, 0x05060708);
  EXPECT_EQ(word_at(RAM + 0x100), 0x11AA3344u);
  EXPECT_EQ(word_at(RAM + 0x104), 0x0000BBCCu);
  access d = read(RAM + 0x108, 2);
  EXPECT_EQ(d.words[0], 0x01020304u);
  EXPECT_EQ(d.words[1], 0x05060708u);
  // The processor's reads point into the storage itself.
  bus_request req;
  uint32_t buffer[1] = {0};
  req.address = RAM + 0x100;
  req.data = buffer;
  req.count = 1;
  bus_area *area = bus_decode(bus, RAM);
  area->read(area->owner, &req, area);
  EXPECT_EQ(req.data, mc->sram.words() + 0x40);
  // Host words: byte a at byte offset a ^ 3.
  const auto *bytes = reinterpret_cast<const uint8_t *>(mc->sram.words());
  EXPECT_EQ(bytes[0x101 ^ 3], 0xAA);
  EXPECT_EQ(debug_read(RAM + 0x100, 8), std::string("\x11\xAA\x33\x44\x00\x00\xBB\xCC", 8));
}

TEST_F(MctrlTest, ReadsAtTheEndOfStorageWrap) {
  boot();
  const uint32_t last = RAM + (8u << 20) - 4;
  write(last, BUS_SIZE_WORD, 0xEEEEEEEE);
  write(RAM, BUS_SIZE_WORD, 0x12121212);
  access r = read(last, 2);
  EXPECT_EQ(r.words[0], 0xEEEEEEEEu);
  EXPECT_EQ(r.words[1], 0u);  // the next address lies in bank 1, which is not populated
  // Four banks on, the addresses wrap to the first word.
  EXPECT_EQ(word_at(RAM + (32u << 20)), 0x12121212u);
  r = read(RAM + (32u << 20) - 4, 2);
  EXPECT_EQ(r.words[0], 0u);
  EXPECT_EQ(r.words[1], 0x12121212u);
  // PROM wraps at its size inside its 512 MiB area.
  reg_write(0, mc->mcfg1 | MCFG1_PWEN);
  write(0x007FFFFC, BUS_SIZE_WORD, 0xABABABAB);
  write(0, BUS_SIZE_WORD, 0xCDCDCDCD);
  r = read(0x007FFFFC, 2);
  EXPECT_EQ(r.words[0], 0xABABABABu);
  EXPECT_EQ(r.words[1], 0xCDCDCDCDu);
  EXPECT_EQ(word_at(0x00800000), 0xCDCDCDCDu);
}

// A programmed bank smaller than the held one: the debug view (direct
// pointers) must show the memory exactly as the processor sees it.
TEST_F(MctrlTest, SmallProgrammedBankWrapsForProcessorAndDebugger) {
  boot();
  reg_write(4, mc->mcfg2 & ~(0xFu << 9));  // 8 KiB banks, one bank
  EXPECT_EQ(mc->mcfg_bank_size, 8192u);
  EXPECT_EQ(mc->sram_bank_size, 8192u);
  write(RAM, BUS_SIZE_WORD, 0x11223344);
  // RAM start + bank size is bank 1: unpopulated, reads zero, drops writes.
  EXPECT_EQ(word_at(RAM + 0x2000), 0u);
  EXPECT_EQ(write(RAM + 0x2000, BUS_SIZE_WORD, 0x55555555).result, 0);
  EXPECT_EQ(word_at(RAM + 0x2000), 0u);
  // Four banks later the addresses wrap to bank 0.
  EXPECT_EQ(word_at(RAM + 0x8000), 0x11223344u);

  EXPECT_EQ(debug_read(RAM + 0x8000, 4), std::string("\x11\x22\x33\x44", 4));
  EXPECT_EQ(debug_read(RAM + 0x2000, 4), std::string(4, '\0'));
  EXPECT_EQ(memctrl_ram_direct(mc, RAM + 0x2000, 4), nullptr);
  EXPECT_EQ(memctrl_ram_direct(mc, RAM + 0x8000, 4), mc->sram.words());
  EXPECT_EQ(memctrl_ram_direct(mc, RAM + 0x1FFC, 8), nullptr);  // across the bank
  // A debug write to the unpopulated bank is dropped as the processor's would be.
  EXPECT_EQ(debug_write(RAM + 0x2000, "\x99\x99\x99\x99", BUS_BUF_DIRECT), 4u);
  EXPECT_EQ(debug_write(RAM + 0x9000, "\x77\x66\x55\x44", BUS_BUF_DIRECT), 4u);
  EXPECT_EQ(word_at(RAM + 0x1000), 0x77665544u);
  // With the full bank programmed again, nothing landed beyond the first 8 KiB.
  memctrl_run_start(mc, record);
  EXPECT_EQ(word_at(RAM + 0x2000), 0u);
  EXPECT_EQ(word_at(RAM + 0x9000), 0u);
  EXPECT_EQ(word_at(RAM + 0x1000), 0x77665544u);
}

TEST_F(MctrlTest, TwoSramBanks) {
  ASSERT_EQ(memctrl_set_sram_banks(mc, 2), 0);
  boot();
  EXPECT_EQ(mc->mcfg_bank_size, 4u << 20);
  write(RAM + (4u << 20), BUS_SIZE_WORD, 0xB1B1B1B1);
  EXPECT_EQ(mc->sram.words()[(4u << 20) / 4], 0xB1B1B1B1u);
  // 2 MiB programmed banks: bank 1 starts at 2 MiB and packs behind bank 0.
  reg_write(4, (mc->mcfg2 & ~(0xFu << 9)) | (8u << 9));
  EXPECT_EQ(mc->sram_bank_size, 2u << 20);
  write(RAM + (2u << 20) + 8, BUS_SIZE_WORD, 0xB2B2B2B2);
  EXPECT_EQ(mc->sram.words()[((2u << 20) + 8) / 4], 0xB2B2B2B2u);
  EXPECT_EQ(word_at(RAM + (4u << 20) + 8), 0u);  // bank 2: not populated
  EXPECT_EQ(debug_read(RAM + (2u << 20) + 8, 4), std::string("\xB2\xB2\xB2\xB2", 4));
  EXPECT_EQ(memctrl_ram_direct(mc, RAM + (2u << 20), 0x100), mc->sram.words() + (2u << 20) / 4);
}

TEST_F(MctrlTest, SdramMappingFollowsSeAndSi) {
  boot();
  write(RAM, BUS_SIZE_WORD, 0x5A5A5A5A);  // SRAM
  write(SDRAM_HIGH, BUS_SIZE_WORD, 0xD0D0D0D0);
  EXPECT_EQ(mc->sdram.storage.words()[0], 0xD0D0D0D0u);
  EXPECT_EQ(mc->ram_areas[1].owner, &mc->sdram);

  reg_write(4, mc->mcfg2 | MCFG2_SE | MCFG2_SI);  // SDRAM in both areas
  EXPECT_EQ(mc->sdram.start, RAM);
  EXPECT_EQ(word_at(RAM), 0xD0D0D0D0u);
  EXPECT_EQ(mc->ram_areas[0].read, sdram_read);
  EXPECT_EQ(memctrl_ram_top(mc, RAM + 0x100), 0x42000000u);

  reg_write(4, mc->mcfg2 & ~MCFG2_SI);  // back to SRAM low, SDRAM at 0x60000000
  EXPECT_EQ(mc->sdram.start, SDRAM_HIGH);
  EXPECT_EQ(word_at(RAM), 0x5A5A5A5Au);
  EXPECT_EQ(word_at(SDRAM_HIGH), 0xD0D0D0D0u);
  EXPECT_EQ(memctrl_ram_top(mc, RAM + 0x100), 0x40800000u);
  EXPECT_EQ(memctrl_ram_top(mc, SDRAM_HIGH + 0x100), 0x62000000u);
  EXPECT_EQ(memctrl_ram_top(mc, 0x10), 0x40800000u);

  reg_write(4, mc->mcfg2 & ~MCFG2_SE);  // no SDRAM: SRAM callbacks everywhere
  EXPECT_EQ(mc->sdram_mapped, 0u);
  EXPECT_EQ(mc->ram_areas[1].read, memctrl_sram_read);
  EXPECT_EQ(memctrl_ram_top(mc, SDRAM_HIGH + 0x100), 0x40800000u);
}

TEST_F(MctrlTest, DirectPointersOfEachArea) {
  boot();
  EXPECT_EQ(memctrl_rom_direct(mc, 0x100, 16), mc->prom.words() + 0x40);
  EXPECT_EQ(memctrl_rom_direct(mc, (8u << 20) - 4, 8), nullptr);
  EXPECT_EQ(memctrl_ram_direct(mc, RAM + 0x100, 16), mc->sram.words() + 0x40);
  EXPECT_EQ(memctrl_ram_direct(mc, RAM + (8u << 20) - 4, 8), nullptr);
  EXPECT_EQ(memctrl_ram_direct(mc, 0xFFFFFFFCu, 8), nullptr);
  EXPECT_EQ(sdram_direct(&mc->sdram, SDRAM_HIGH + 0x100, 16), mc->sdram.storage.words() + 0x40);
  EXPECT_EQ(sdram_direct(&mc->sdram, SDRAM_HIGH + (32u << 20) - 4, 8), nullptr);
  // A loader's write goes straight into storage and the processor reads it.
  EXPECT_EQ(debug_write(RAM + 0x2000, std::string("\xDE\xAD\xBE\xEF", 4),
                        BUS_BUF_DIRECT | BUS_BUF_DIRECT_ONLY),
            4u);
  EXPECT_EQ(word_at(RAM + 0x2000), 0xDEADBEEFu);
}

}  // namespace
}  // namespace mctrl_test
