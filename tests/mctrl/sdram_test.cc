// SDRAM model: read latency, refresh stalls, the write cost rules with open
// rows and banks, idle time, the refresh event and the status listing.
#include <string>

#include "core/machine.h"
#include "mctrl_fixture.h"

namespace mctrl_test {
namespace {

constexpr uint32_t SDRAM_TIMING_MASK = 0x7C000000u;  // tRP, tRFC, CAS
uint32_t timing_bits(uint32_t trp, uint32_t trfc, uint32_t cas) {
  return trp << 30 | trfc << 27 | cas << 26;
}

TEST_F(MctrlTest, SdramDecodedAfterRunStart) {
  boot();
  const sdram_record &d = mc->sdram;
  EXPECT_EQ(d.trp, 1u);
  EXPECT_EQ(d.trfc, 7u);
  EXPECT_EQ(d.cas, 1u);
  EXPECT_EQ(d.refresh_reload, 388u);
  EXPECT_EQ(d.configured_size, 32u << 20);
  EXPECT_EQ(d.mask, (32u << 20) - 1);
  EXPECT_EQ(d.row_bytes, 2048u);
  EXPECT_EQ(d.read_latency, 7u);
  EXPECT_EQ(d.row_cycles, 12u);
  sdram_status_print(&d);
  EXPECT_EQ(take_output(),
            "\nSDRAM status\n"
            "------------\n"
            "Physical size     : 32 MiB\n"
            "Number of banks   : 1\n"
            "\n"
            "Configured size   : 32 MiB\n"
            "Bank size         : 32 MiB\n"
            "Column size       : 1024 bytes\n"
            "\n"
            "Refresh           : enabled\n"
            "Refresh rate      : 388 clocks\n"
            "CAS delay         : 3 clocks\n"
            "tRP timing        : 3 clocks\n"
            "tRFC timing       : 10 clocks\n");
}

TEST_F(MctrlTest, SdramReadsPayARunningRefreshOnce) {
  boot();
  EXPECT_EQ(read(SDRAM_HIGH).cycles, 9u);  // 1 + latency 7 + 1
  EXPECT_EQ(read(SDRAM_HIGH, 4).cycles, 12u);
  run_until(390);  // the refresh at 388 runs until 398
  EXPECT_EQ(read(SDRAM_HIGH).cycles, 9u + 8);
  EXPECT_EQ(read(SDRAM_HIGH).cycles, 9u);
}

TEST_F(MctrlTest, SdramRefreshKeepsStallingWithoutAccessesBetween) {
  boot();
  run_until(390);  // refresh at 388
  run_until(780);  // refresh at 777, no access to the first one
  EXPECT_EQ(read(SDRAM_HIGH).cycles, 9u + 7);
  run_until(1170);  // refresh at 1166
  // A first write: another row (12), long idle (down to CAS + 4 = 5), plus the refresh.
  EXPECT_EQ(write(SDRAM_HIGH, BUS_SIZE_WORD, 1).cycles, 5u + 6);
}

TEST_F(MctrlTest, SdramWriteCostRules) {
  boot();                                                         // time 0, no refresh before 388
  EXPECT_EQ(write(SDRAM_HIGH, BUS_SIZE_WORD, 1).cycles, 12u);     // row opened
  EXPECT_EQ(write(SDRAM_HIGH + 4, BUS_SIZE_WORD, 2).cycles, 3u);  // same row
  EXPECT_EQ(write(SDRAM_HIGH + 8, BUS_SIZE_DOUBLE, 3, 4).cycles, 4u);
  EXPECT_EQ(write(SDRAM_HIGH + 1, BUS_SIZE_BYTE, 5).cycles, 3u);
  EXPECT_EQ(write(SDRAM_HIGH + 2048, BUS_SIZE_WORD, 6).cycles, 12u);  // another row
  EXPECT_EQ(write(SDRAM_HIGH + 4, BUS_SIZE_WORD, 7).cycles, 12u);
  EXPECT_EQ(mc->sdram.busy_until, 12u);
  // Idle time hides part of the next cost: 13 idle cycles, 10 of them needed.
  the_event_queue().now = 25;
  EXPECT_EQ(write(SDRAM_HIGH + 4096, BUS_SIZE_WORD, 8).cycles, 9u);
  // A long idle period cannot cut below CAS + 4, even from a small cost.
  the_event_queue().now = 300;
  EXPECT_EQ(write(SDRAM_HIGH + 4096, BUS_SIZE_WORD, 9).cycles, 5u);
  EXPECT_EQ(mc->sdram.busy_until, 305u);
  // The data landed where reads find it.
  EXPECT_EQ(word_at(SDRAM_HIGH), 0x00050001u);
  EXPECT_EQ(word_at(SDRAM_HIGH + 4), 7u);
  access d = read(SDRAM_HIGH + 8, 2);
  EXPECT_EQ(d.words[0], 3u);
  EXPECT_EQ(d.words[1], 4u);
}

struct rule_case {
  const char *what;
  uint32_t trp, trfc, cas;
  uint32_t size;
  uint32_t cycles;
  uint32_t again;  // the same store at once after it, into the row it opened
};

TEST_F(MctrlTest, SdramShortTimingRules) {
  boot();
  const rule_case cases[] = {
      {"tRFC - CAS <= 3, tRP 0: CAS + d + 5", 0, 2, 0, BUS_SIZE_WORD, 6, 6},
      {"the same for a double word", 0, 2, 0, BUS_SIZE_DOUBLE, 7, 7},
      {"tRFC - CAS = 3, the last that costs every store the same", 0, 3, 0, BUS_SIZE_WORD, 6, 6},
      {"tRFC - CAS = 4: the row cycles, then 3 in the open row", 0, 4, 0, BUS_SIZE_WORD, 7, 3},
      {"tRFC - CAS negative counts as large", 0, 0, 1, BUS_SIZE_WORD, 7, 3},
      {"tRFC <= 3 with tRP: CAS + 2 tRP + 6", 1, 2, 1, BUS_SIZE_WORD, 9, 3},
      {"tRFC > 3: the row cycles", 1, 5, 0, BUS_SIZE_WORD, 10, 3},
  };
  uint32_t address = SDRAM_HIGH + 0x100000;
  for (const rule_case &c : cases) {
    SCOPED_TRACE(c.what);
    reg_write(4, (mc->mcfg2 & ~SDRAM_TIMING_MASK) | timing_bits(c.trp, c.trfc, c.cas));
    mc->sdram.busy_until = 0;  // no idle time at time 0
    EXPECT_EQ(write(address, c.size, 0, 0).cycles, c.cycles);
    EXPECT_EQ(write(address, c.size, 0, 0).cycles, c.again);
    address += 0x10000;  // a row not open yet
  }
}

// A record's write costs before any decode are those its all-zero timing
// fields give.
TEST(SdramRecord, WriteCostsStartAsForZeroTimingFields) {
  sdram_record fresh, decoded;
  sdram_timing_update(&decoded);
  const struct {
    uint32_t address, size;
    uint64_t now;
  } writes[] = {{0, BUS_SIZE_WORD, 0}, {4, BUS_SIZE_DOUBLE, 100}, {0x800, BUS_SIZE_BYTE, 101}};
  for (const auto &w : writes)
    EXPECT_EQ(sdram_write_cycles(&fresh, w.address, w.size, w.now),
              sdram_write_cycles(&decoded, w.address, w.size, w.now));
}

TEST_F(MctrlTest, SdramTwoBanks) {
  mc->config.sdram_banks = 2;
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(take_output(),
            "Allocated 8192 KiB SRAM memory, in 1 bank at 0x40000000\n"
            "Allocated 32 MiB SDRAM memory, in 2 banks at 0x60000000\n"
            "Allocated 8192 KiB ROM memory at 0x00000000\n");
  restart();
  memctrl_run_start(mc, record);
  EXPECT_EQ(mc->sdram.bank_bytes, 16u << 20);
  EXPECT_EQ(mc->sdram.configured_size, 32u << 20);
  EXPECT_EQ(write(SDRAM_HIGH, BUS_SIZE_WORD, 1).cycles, 12u);
  EXPECT_EQ(write(SDRAM_HIGH + (16u << 20), BUS_SIZE_WORD, 2).cycles, 12u);
  // Row 0 is still open in bank 0, but the last write was in bank 1.
  EXPECT_EQ(write(SDRAM_HIGH + 4, BUS_SIZE_WORD, 3).cycles, 10u);
  // The last word of bank 0 is bank 0's (another row there), so bank 1's row
  // is still open after it.
  EXPECT_EQ(write(SDRAM_HIGH + (16u << 20) - 4, BUS_SIZE_WORD, 4).cycles, 12u);
  EXPECT_EQ(write(SDRAM_HIGH + (16u << 20) + 4, BUS_SIZE_WORD, 5).cycles, 10u);
}

TEST_F(MctrlTest, SdramInvalidBankCountFallsBack) {
  mc->config.sdram_banks = 3;
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(take_output(),
            "Allocated 8192 KiB SRAM memory, in 1 bank at 0x40000000\n"
            "sdram: 3 is not a valid number of banks. Changing to default of 1 banks.\n"
            "Allocated 32 MiB SDRAM memory, in 1 bank at 0x60000000\n"
            "Allocated 8192 KiB ROM memory at 0x00000000\n");
  EXPECT_EQ(mc->sdram.bank_count, 1u);
}

TEST_F(MctrlTest, SdramRefreshEventFollowsRefreshEnable) {
  ASSERT_EQ(init(), 0);
  const uint16_t id = mc->sdram.refresh_event_id;
  ASSERT_NE(id, 0);
  restart();
  EXPECT_EQ(queued(id), 0);
  memctrl_run_start(mc, record);
  EXPECT_EQ(queued(id), 1);
  reg_write(4, mc->mcfg2);  // enabled again: still exactly one
  EXPECT_EQ(queued(id), 1);
  reg_write(4, mc->mcfg2 & ~MCFG2_SDRAMRF);
  EXPECT_EQ(queued(id), 0);
  EXPECT_EQ(mc->sdram.refresh_armed, 0u);
  reg_write(4, mc->mcfg2 | MCFG2_SDRAMRF);
  EXPECT_EQ(queued(id), 1);
  run_until(2000);  // it re-queues itself
  EXPECT_EQ(queued(id), 1);
  // A restart empties the queue; the run start arms the refresh again.
  event_queue_restart();
  restart();
  EXPECT_EQ(queued(id), 0);
  memctrl_run_start(mc, record);
  EXPECT_EQ(queued(id), 1);
}

TEST_F(MctrlTest, SdramConfiguredBeyondPhysicalWraps) {
  memctrl_set_sizes(mc, 8192, 8192, 8);
  boot();
  EXPECT_EQ(mc->sdram.configured_size, 8u << 20);
  core_config().verbose = 1;
  reg_write(4, (mc->mcfg2 & ~(7u << 23)) | (3u << 23));
  EXPECT_NE(take_output().find("WARNING: trying to use more SDRAM than physically configured!\n"),
            std::string::npos);
  EXPECT_EQ(mc->sdram.mask, (8u << 20) - 1);
  write(SDRAM_HIGH + (8u << 20), BUS_SIZE_WORD, 0x01020304);
  EXPECT_EQ(word_at(SDRAM_HIGH), 0x01020304u);
  EXPECT_EQ(sdram_direct(&mc->sdram, SDRAM_HIGH + (8u << 20) - 4, 8), nullptr);
  EXPECT_EQ(debug_read(SDRAM_HIGH + (8u << 20) - 4, 8).substr(4), "\x01\x02\x03\x04");
}

}  // namespace
}  // namespace mctrl_test
