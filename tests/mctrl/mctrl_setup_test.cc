// Memory controller set-up: allocation messages, size rounding and clamping,
// plug&play records, register descriptions, reset and run-start values and the
// register window.
#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "mctrl_fixture.h"
#include "regs/regs.h"
#include "system/machine.h"
#include "system/pnp.h"
#include "system/register_listing.h"

namespace mctrl_test {
namespace {

// The defaults are 8 MiB SRAM, 8 MiB PROM and 32 MiB SDRAM. RAM area 0 covers 0x20000000 bytes
// from 0x40000000, and area 1 starts at 0x60000000.
TEST_F(MctrlTest, DefaultAllocationMessages) {
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(take_output(),
            "Allocated 8192 KiB SRAM memory, in 1 bank at 0x40000000\n"
            "Allocated 32 MiB SDRAM memory, in 1 bank at 0x60000000\n"
            "Allocated 8192 KiB ROM memory at 0x00000000\n");
  EXPECT_EQ(mc->sram_size, 8u << 20);
  EXPECT_EQ(mc->prom_size, 8u << 20);
  EXPECT_EQ(mc->sdram.physical_size, 32u << 20);
  EXPECT_EQ(mc->ram_area_count, 2u);
  EXPECT_EQ(mc->ram_areas[0].size, 0x20000000u);
  EXPECT_EQ(mc->ram_areas[1].start, 0x60000000u);
}

struct size_case {
  uint32_t sram_kib, banks, prom_kib, sdram_mib;
  const char *expected;
  uint32_t sram_after, prom_after, sdram_after;
};

// SRAM and PROM round up to a power of two (5000 KiB to 8192, 100 KiB to 128), and so does SDRAM
// (33 MiB to 64). Small values rise to the minimum: 8 KiB per SRAM bank, 16 KiB PROM and 4 MiB
// SDRAM. A PROM or SDRAM size of zero allocates nothing and prints no line.
TEST_F(MctrlTest, SizesAreRoundedAndClamped) {
  const size_case cases[] = {
      {5000, 1, 100, 33,
       "Allocated 8192 KiB SRAM memory, in 1 bank at 0x40000000\n"
       "Allocated 64 MiB SDRAM memory, in 1 bank at 0x60000000\n"
       "Allocated 128 KiB ROM memory at 0x00000000\n",
       8192, 128, 64},
      {4, 1, 3, 3,
       "Allocated 8 KiB SRAM memory, in 1 bank at 0x40000000\n"
       "Allocated 4 MiB SDRAM memory, in 1 bank at 0x60000000\n"
       "Allocated 16 KiB ROM memory at 0x00000000\n",
       8, 16, 4},
      {4, 4, 0, 0, "Allocated 32 KiB SRAM memory, in 4 banks at 0x40000000\n", 32, 0, 0},
  };
  for (const size_case &c : cases) {
    SCOPED_TRACE(c.expected);
    // Repeats the fixture's tear-down and set-up so each case configures and initialises the
    // controller from the fixture's start state.
    TearDown();
    SetUp();
    memctrl_set_sizes(mc, c.sram_kib, c.prom_kib, c.sdram_mib);
    ASSERT_EQ(memctrl_set_sram_banks(mc, c.banks), 0);
    ASSERT_EQ(init(), 0);
    EXPECT_EQ(take_output(), c.expected);
    EXPECT_EQ(mc->config.sram_kib, c.sram_after);
    EXPECT_EQ(mc->config.prom_kib, c.prom_after);
    EXPECT_EQ(mc->config.sdram_mib, c.sdram_after);
    EXPECT_EQ(mc->sram_size, c.sram_after * 1024);
    EXPECT_EQ(mc->prom_size, c.prom_after * 1024);
    // The PROM mask is the size minus one, so 128 KiB gives 0x1FFFF. With no PROM the mask is all
    // ones.
    EXPECT_EQ(mc->prom_mask, c.prom_after ? c.prom_after * 1024 - 1 : 0xFFFFFFFFu);
    EXPECT_EQ(mc->sdram.physical_size, c.sdram_after << 20);
  }
}

struct clamp_case {
  uint32_t configured, banks, sram, prom, sdram;
};

// A plain test with no fixture, because the three clamp functions take their inputs as arguments.
// Examples: 9 rounds to 16 for all three. 1 KiB SRAM over 4 banks becomes 4 × 8 = 32. The largest
// SRAM is 262144 KiB with one bank and 524288 KiB with two or four. PROM tops out at 524288 KiB.
// SDRAM tops out at 512 MiB with one bank and 1024 MiB with two.
TEST(MctrlSizes, RoundingAndLimits) {
  const clamp_case cases[] = {
      {1, 1, 8, 16, 4},
      {1, 4, 32, 16, 8},
      {9, 1, 16, 16, 16},
      {5000, 2, 8192, 8192, 1024},
      {1u << 20, 1, 262144, 524288, 512},
      {1u << 20, 2, 524288, 524288, 1024},
      {1u << 20, 4, 524288, 524288, 1024},
      {0xFFFFFFFFu, 1, 262144, 524288, 512},
  };
  for (const clamp_case &c : cases) {
    SCOPED_TRACE(c.configured);
    EXPECT_EQ(memctrl_sram_kib_clamped(c.configured, c.banks), c.sram);
    EXPECT_EQ(memctrl_prom_kib_clamped(c.configured), c.prom);
    // SDRAM is clamped for one bank when the SRAM case has one bank, and for two banks otherwise.
    EXPECT_EQ(memctrl_sdram_mib_clamped(c.configured, c.banks == 1 ? 1 : 2), c.sdram);
  }
}

// With SRAM disabled, SDRAM is placed at the RAM start. After reset, mcfg2 has both SE and SI set,
// so both RAM areas answer from the same SDRAM storage.
TEST_F(MctrlTest, NoSramPutsSdramAtRamStart) {
  memctrl_set_nosram(mc, true);
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(take_output(),
            "Allocated 32 MiB SDRAM memory, in 1 bank at 0x40000000\n"
            "Allocated 8192 KiB ROM memory at 0x00000000\n");
  EXPECT_EQ(mc->sram_size, 0u);
  EXPECT_EQ(mc->config.sram_kib, 0u);
  restart();
  EXPECT_EQ(mc->mcfg2 & (MCFG2_SE | MCFG2_SI), MCFG2_SE | MCFG2_SI);
  EXPECT_EQ(mc->mcfg2, 0x7DC06020u);
  EXPECT_EQ(mc->sdram.start, RAM);
  // Both RAM areas answer from SDRAM, which wraps at its size.
  write(RAM + 0x10, BUS_SIZE_WORD, 0xCAFEF00D);
  EXPECT_EQ(word_at(RAM + 0x10), 0xCAFEF00Du);
  EXPECT_EQ(word_at(SDRAM_HIGH + 0x10), 0xCAFEF00Du);
  // The top of RAM is the SDRAM start plus its 32 MiB: 0x40000000 + 0x02000000.
  EXPECT_EQ(memctrl_ram_top(mc, RAM + 0x1000), 0x42000000u);
}

// A zero SRAM size turns on nosram, but SDRAM is also zero here, so nothing but PROM is allocated.
// Area 0 then uses the absent-RAM callbacks and has no direct pointer. A write is accepted and
// dropped, a read returns 0, and each costs 4 cycles.
TEST_F(MctrlTest, SramSizeZeroLeavesAbsentRam) {
  memctrl_set_sizes(mc, 0, 8192, 0);
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(take_output(), "Allocated 8192 KiB ROM memory at 0x00000000\n");
  EXPECT_EQ(mc->config.nosram, 1u);
  restart();
  EXPECT_EQ(mc->ram_areas[0].read, memctrl_ram_absent_read);
  EXPECT_EQ(mc->ram_areas[0].direct, nullptr);
  access w = write(RAM, BUS_SIZE_WORD, 0x12345678);
  EXPECT_EQ(w.result, 0);
  EXPECT_EQ(w.cycles, 4u);
  access r = read(RAM);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.words[0], 0u);
  EXPECT_EQ(r.cycles, 4u);
}

// The record binds the controller's state, register list and four lifecycle hooks. Both the RAM
// area and the PROM area point back to this record.
TEST_F(MctrlTest, DeviceRecord) {
  ASSERT_EQ(init(), 0);
  EXPECT_STREQ(record->name, "mctrl0");
  EXPECT_STREQ(record->description, "Vorn2 Memory Controller");
  EXPECT_STREQ(record->dbg_prefix, "");
  EXPECT_EQ(record->owner, mc);
  EXPECT_EQ(record->base, REG_BASE);
  EXPECT_EQ(record->regs, &mc->regs);
  EXPECT_EQ(record->init, memctrl_init);
  EXPECT_EQ(record->pre_reset, memctrl_pre_reset);
  EXPECT_EQ(record->reset, memctrl_reset);
  EXPECT_EQ(record->run_start, memctrl_run_start);
  EXPECT_EQ(record->exit, nullptr);
  EXPECT_EQ(record->post_init, nullptr);
  EXPECT_EQ(record->debug_command, nullptr);
  EXPECT_EQ(mc->ram_areas[0].device, record);
  EXPECT_EQ(mc->prom_area.device, record);
}

// The controller has one AHB slave entry with three bars (PROM, I/O, RAM) and an empty fourth. It
// also has one APB entry with the same identity word.
TEST_F(MctrlTest, PlugAndPlayRecords) {
  ASSERT_EQ(init(), 0);
  const amba_bus &b = amba_buses()[0];
  ASSERT_EQ(b.pnp_slave_count, 1u);
  const pnp_entry &e = b.pnp_slaves[0];
  EXPECT_EQ(pnp_entry_id_word(e), 0x0400F000u);
  EXPECT_EQ(pnp_ahb_bar_word(e.bar[0]), 0x0003E002u);  // PROM, prefetchable and cacheable
  EXPECT_EQ(pnp_ahb_bar_word(e.bar[1]), 0x2000E002u);  // I/O
  EXPECT_EQ(pnp_ahb_bar_word(e.bar[2]), 0x4003C002u);  // RAM
  EXPECT_EQ(pnp_ahb_bar_word(e.bar[3]), 0u);
  ASSERT_EQ(apb_bridges()[0].pnp_count, 1u);
  EXPECT_EQ(pnp_entry_id_word(apb_bridges()[0].pnp[0]), 0x0400F000u);
  EXPECT_EQ(pnp_apb_bar_word(apb_bridges()[0].pnp[0].bar[0]), 0x0000FFF1u);
  EXPECT_EQ(mc->pnp_version, 0);
}

// Walks the field array until it reaches an entry of width zero. Fields whose name is empty are
// skipped, so the result lists only the named fields, in table order.
std::vector<std::string> visible_fields(register_desc *reg) {
  std::vector<std::string> names;
  for (const register_field *f = reg->fields; f && f->width; ++f)
    if (f->name[0]) names.emplace_back(f->name);
  return names;
}

// The three registers sit at consecutive words from the register base, and each reads its value
// through read_word_be.
TEST_F(MctrlTest, RegisterDescriptions) {
  ASSERT_EQ(init(), 0);
  ASSERT_EQ(regs_list_size(mc->regs), 3u);
  const char *names[] = {"mcfg1", "mcfg2", "mcfg3"};
  for (uint32_t i = 0; i < 3; i++) {
    register_desc *r = regs_find_by_name(mc->regs, names[i]);
    EXPECT_EQ(r->address, REG_BASE + 4 * i);
    EXPECT_EQ(r->value, read_word_be) << names[i];
  }
  using v = std::vector<std::string>;
  EXPECT_EQ(visible_fields(regs_find_by_name(mc->regs, "mcfg1")),
            (v{"iobusw", "iows", "ioen", "pwen", "promwidth", "promwws", "promrws"}));
  EXPECT_EQ(
      visible_fields(regs_find_by_name(mc->regs, "mcfg2")),
      (v{"sdramrf", "sdramtrp", "sdramtrfc", "sdramtcas", "sdrambanksz", "sdramcolsz", "sdramcmd",
         "d64", "ms", "se", "si", "rambanksz", "rbrdy", "rmw", "ramwidth", "ramwws", "ramrws"}));
  EXPECT_EQ(visible_fields(regs_find_by_name(mc->regs, "mcfg3")), (v{"sdramreload"}));
}

// Clearing the RAM and I/O ranges before init leaves mcfg2 without a value callback and mcfg3
// without named fields. mcfg1 loses its I/O width and wait-state fields. Both ranges decode to the
// bus's empty area.
TEST_F(MctrlTest, WithoutRamOrIoAreas) {
  mc->ram_start = mc->ram_end = 0;
  mc->io_start = mc->io_end = 0;
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(take_output(), "Allocated 8192 KiB ROM memory at 0x00000000\n");
  EXPECT_EQ(regs_find_by_name(mc->regs, "mcfg2")->value, nullptr);
  EXPECT_EQ(visible_fields(regs_find_by_name(mc->regs, "mcfg3")).size(), 0u);
  using v = std::vector<std::string>;
  EXPECT_EQ(visible_fields(regs_find_by_name(mc->regs, "mcfg1")),
            (v{"ioen", "pwen", "promwidth", "promwws", "promrws"}));
  EXPECT_EQ(bus_decode(bus, RAM), &bus_empty_area);
  EXPECT_EQ(bus_decode(bus, IO), &bus_empty_area);
  restart();
  EXPECT_EQ(mc->mcfg2, 0x60u);
  reg_write(4, 0xFFFFFFFF);
  // With no RAM or I/O areas, only bits 0x1E7F of mcfg2 can be written.
  EXPECT_EQ(reg_read(4), 0x1E7Fu);
}

// Reset loads one set of values and run start loads another. Each restart goes back to the reset
// set.
TEST_F(MctrlTest, ResetAndRunStartValues) {
  ASSERT_EQ(init(), 0);
  restart();
  EXPECT_EQ(reg_read(0), 0x000002FFu);
  EXPECT_EQ(reg_read(4), 0x7DC05420u);
  EXPECT_EQ(reg_read(8), 0u);
  memctrl_run_start(mc, record);
  EXPECT_EQ(reg_read(0), 0x00000233u);
  EXPECT_EQ(reg_read(4), 0xFDC05420u);
  EXPECT_EQ(reg_read(8), 0x00184000u);
  // A restart begins from zeroed registers again.
  restart();
  EXPECT_EQ(reg_read(0), 0x000002FFu);
  EXPECT_EQ(reg_read(4), 0x7DC05420u);
  EXPECT_EQ(reg_read(8), 0u);
}

// -rom8 sets PROM width 0, which clears promwidth (bits 9:8), so mcfg1 resets to 0xFF instead of
// 0x2FF. A width of 24 and a bank count of 3 are rejected with result 1.
TEST_F(MctrlTest, WidthOptionsShapeResetValues) {
  ASSERT_EQ(memctrl_option_find("-rom8")->apply(mc, nullptr), 0);
  ASSERT_EQ(memctrl_option_find("-ramwidth")->apply(mc, "16"), 0);
  EXPECT_EQ(memctrl_option_find("-ramwidth")->apply(mc, "24"), 1);
  EXPECT_EQ(memctrl_option_find("-banks")->apply(mc, "3"), 1);
  EXPECT_EQ(memctrl_option_find("-banks")->apply(mc, "2"), 0);
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(take_output(),
            "Allocated 8192 KiB SRAM memory, in 2 banks at 0x40000000\n"
            "Allocated 32 MiB SDRAM memory, in 1 bank at 0x60000000\n"
            "Allocated 8192 KiB ROM memory at 0x00000000\n");
  restart();
  // Compared with the default reset value 0x2FF, only promwidth (bits 9:8) differs: it is 0 here.
  EXPECT_EQ(reg_read(0), 0x000000FFu);
  // rambanksz 9 (4 MiB per bank), ramwidth 16 bits.
  EXPECT_EQ(reg_read(4), 0x7DC05210u);
}

// One option applied to a default-built state, followed by the config values expected afterwards.
struct option_case {
  const char *name;
  const char *word;
  int result;
  uint32_t banks, ram_width, prom_width, nosram, strict;
};

// The defaults are one bank, both widths 2 (32-bit), nosram 0 and strict 0. A rejected option
// returns 1 and leaves all five values at their defaults, as the "-banks 8", "2x" and missing-word
// rows show.
TEST_F(MctrlTest, OptionTable) {
  const option_case cases[] = {
      {"-banks", "4", 0, 4, 2, 2, 0, 0},
      {"-banks", "8", 1, 1, 2, 2, 0, 0},
      {"-banks", "2x", 1, 1, 2, 2, 0, 0},
      {"-banks", nullptr, 1, 1, 2, 2, 0, 0},
      {"-nosram", nullptr, 0, 1, 2, 2, 1, 0},
      {"-rom8", nullptr, 0, 1, 2, 0, 0, 0},
      {"-rom16", nullptr, 0, 1, 2, 1, 0, 0},
      {"-rom32", nullptr, 0, 1, 2, 2, 0, 0},
      {"-ram8", nullptr, 0, 1, 0, 2, 0, 0},
      {"-ram16", nullptr, 0, 1, 1, 2, 0, 0},
      {"-ram32", nullptr, 0, 1, 2, 2, 0, 0},
      {"-romwidth", "16", 0, 1, 2, 1, 0, 0},
      {"-romwidth", "4", 1, 1, 2, 2, 0, 0},
      {"-ramwidth", "8", 0, 1, 0, 2, 0, 0},
      {"-strict_reset", nullptr, 0, 1, 2, 2, 0, 1},
  };
  for (const option_case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.word ? c.word : "-"));
    // Each case uses a new state so that options from earlier cases do not add up.
    memctrl_state s;
    const memctrl_option *o = memctrl_option_find(c.name);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->apply(&s, c.word), c.result);
    EXPECT_EQ(s.config.sram_banks, c.banks);
    EXPECT_EQ(s.config.ram_width, c.ram_width);
    EXPECT_EQ(s.config.prom_width, c.prom_width);
    EXPECT_EQ(s.config.nosram, c.nosram);
    EXPECT_EQ(s.config.strict_reset, c.strict);
  }
  EXPECT_EQ(memctrl_option_find("-banks")->syntax, std::string("<1|2|4>"));
  EXPECT_EQ(memctrl_option_find("-ramwidth")->syntax, std::string("<8|16|32>"));
  EXPECT_TRUE(memctrl_option_find("-ram16")->hidden);
  EXPECT_FALSE(memctrl_option_find("-nosram")->hidden);
  EXPECT_EQ(memctrl_option_find("-nosram")->help, std::string("Disable SRAM on startup"));
  // A name that is not in the table returns null.
  EXPECT_EQ(memctrl_option_find("-mcfg1"), nullptr);
}

// Compared with the default reset value 0x7DC05420, three fields are 0 here: sdrambanksz (25:23),
// down from 3; rambanksz (12:9), down from 10; and ramwidth (5:4), down from 2.
TEST_F(MctrlTest, StrictResetKeepsBankFieldsClear) {
  memctrl_set_strict_reset(mc, true);
  ASSERT_EQ(init(), 0);
  restart();
  EXPECT_EQ(reg_read(4), 0x7C404000u);
}

// Indices 2 and 3 are accepted and index 4 is refused with 1. The accepted values go into mcfg2
// and mcfg3 only at run start, and mcfg1 keeps its default.
TEST_F(MctrlTest, UserResetValuesAtRunStart) {
  EXPECT_EQ(memctrl_set_user_mcfg(mc, 4, 1), 1);
  ASSERT_EQ(memctrl_set_user_mcfg(mc, 2, 0x12), 0);
  ASSERT_EQ(memctrl_set_user_mcfg(mc, 3, 0xFFFFFFFF), 0);
  ASSERT_EQ(init(), 0);
  restart();
  EXPECT_EQ(reg_read(4), 0x7DC05420u);  // user values wait for the run start
  memctrl_run_start(mc, record);
  EXPECT_EQ(reg_read(0), 0x00000233u);
  EXPECT_EQ(reg_read(4), 0x12u);
  // 0xFFFFFFFF is stored through mcfg3's writable bits, which leaves 0x07FFF000.
  EXPECT_EQ(reg_read(8), 0x07FFF000u);
  EXPECT_EQ(mc->sdram_mapped, 0u);
  // mcfg2 = 0x12 sets no SE bit, so SDRAM is unmapped. Its ramrws field is 2, and a read costs 2
  // wait states + 2 = 4 cycles.
  EXPECT_EQ(mc->ram_read_cycles, 4u);  // ramrws 2
}

// The refresh reload comes from the simulated clock. At 25 MHz it is 193, against 388 after the
// default boot.
TEST_F(MctrlTest, RefreshReloadFollowsFrequency) {
  sim_mhz_set(25.0);
  boot();
  EXPECT_EQ((mc->mcfg3 >> 12) & 0x7FFF, 193u);
}

// The writable masks are 0x19FFFFFF for mcfg1, 0x07FFF000 for mcfg3 and 0xFFE07FFF for mcfg2.
// Offsets past the three registers read 0, and writes there leave the registers unchanged.
TEST_F(MctrlTest, RegisterWindowMasksAndUnusedOffsets) {
  boot();
  reg_write(0, 0xFFFFFFFF);
  EXPECT_EQ(reg_read(0), 0x19FFFFFFu);
  reg_write(8, 0xFFFFFFFF);
  EXPECT_EQ(reg_read(8), 0x07FFF000u);
  reg_write(4, 0xFFFFFFFF);
  EXPECT_EQ(reg_read(4), 0xFFE07FFFu);  // writable bits, the command already done
  const uint32_t before[3] = {reg_read(0), reg_read(4), reg_read(8)};
  reg_write(0xC, 0xFFFFFFFF);
  EXPECT_EQ(reg_read(0xC), 0u);
  EXPECT_EQ(reg_read(0xFC), 0u);
  EXPECT_EQ(reg_read(0), before[0]);
  EXPECT_EQ(reg_read(4), before[1]);
  EXPECT_EQ(reg_read(8), before[2]);
  // The window repeats the registers at the mask; a byte store arrives replicated.
  ASSERT_EQ(bus_write_word_untimed(bus, 0x33, REG_BASE + 3, BUS_SIZE_BYTE), 0);
  // A byte store of 0x33 reaches the register as 0x33333333 and is then masked like a word write.
  EXPECT_EQ(reg_read(0), 0x33333333u & 0x19FFFFFFu);
}

// With an SDRAM size of zero, a write that asks for SDRAM is refused with a warning. The SDRAM
// settings and timing are still printed. mcfg2 keeps its reset value, and area 1 stays on the SRAM
// callbacks.
TEST_F(MctrlTest, VerboseMcfg2WriteReportsSdramAndTiming) {
  memctrl_set_sizes(mc, 8192, 8192, 0);
  ASSERT_EQ(init(), 0);
  restart();
  take_output();
  core_config().verbose = 1;
  reg_write(4, 0x7DC85420);
  EXPECT_EQ(take_output(),
            "Warning, refusing to enable SDRAM, no SDRAM available\n"
            "\nSDRAM settings: (SDRAM is Enabled)\n"
            " Refresh          = Disabled\n"
            " tRP              = 3 system clocks\n"
            " tRFC             = 10 system clocks\n"
            " CAS delay        = 3\n"
            " Bank size        = 32 MiB (regval:0x3)\n"
            " ColumnSize       = 1024\n"
            " Command Executed = PRECHARGE\n"
            "RAM size: 8192 KiB, ROM size: 8192 KiB\n"
            "Memory cycle timing = RAM read: 2, RAM write: 2, ROM read: 17, ROM write: 17\n");
  EXPECT_EQ(reg_read(4), 0x7DC05420u);
  EXPECT_EQ(mc->sdram_mapped, 0u);
  EXPECT_EQ(mc->ram_areas[1].read, memctrl_sram_read);
}

TEST_F(MctrlTest, VerboseWarnsAboutMoreSramThanHeld) {
  boot();
  core_config().verbose = 1;
  // Bank field 12 asks for 8 KiB << 12 = 32 MiB per bank, but only 8 MiB is held.
  reg_write(4, (mc->mcfg2 & ~(0xFu << 9)) | (12u << 9));  // 32 MiB banks, 8 MiB held
  EXPECT_NE(take_output().find("WARNING: trying to use more SRAM than physically configured!\n"
                               "RAM size: 8192 KiB, ROM size: 8192 KiB\n"),
            std::string::npos);
  // After the warning, the decoded size and the bank size are both capped at the 8 MiB held.
  EXPECT_EQ(mc->ram_decoded_size, 8u << 20);
  EXPECT_EQ(mc->sram_bank_size, 8u << 20);
}

TEST_F(MctrlTest, SdramSettingsColumnSizeException) {
  boot();
  // Stored straight into the state, bypassing the register window's masks. Bank field 7 prints 512
  // MiB, and combined with column field 3 it prints 4096 columns.
  mc->mcfg2 = (7u << 23) | (3u << 21) | (2u << 19) | MCFG2_SDRAMRF;
  sdram_settings_print(mc);
  EXPECT_EQ(take_output(),
            "\nSDRAM settings: (SDRAM is Disabled)\n"
            " Refresh          = Enabled\n"
            " tRP              = 2 system clocks\n"
            " tRFC             = 3 system clocks\n"
            " CAS delay        = 2\n"
            " Bank size        = 512 MiB (regval:0x7)\n"
            " ColumnSize       = 4096\n"
            " Command Executed = AUTO-REFRESH\n");
}

// The EDAC variant changes the description and identity word and gives the ms field width 0. Its
// PROM reads cost 2 × 15 + 2 + 2 = 34 cycles, against 19 by default.
TEST_F(MctrlTest, VariantsCarryTheirIdentity) {
  mc->edac_variant = 1;
  ASSERT_EQ(init(), 0);
  EXPECT_STREQ(record->description, "Memory controller with EDAC");
  EXPECT_EQ(pnp_entry_id_word(amba_buses()[0].pnp_slaves[0]), pnp_make_id(1, 0x054, 1, 0));
  EXPECT_EQ(regs_field_by_name(regs_find_by_name(mc->regs, "mcfg2"), "ms")->width, 0u);
  restart();
  EXPECT_EQ(read(0).cycles, 34u);  // PROM wait states count double

  // A new set-up, so the second variant starts from a controller without the EDAC setting.
  TearDown();
  SetUp();
  mc->ft_sram_variant = 1;
  ASSERT_EQ(init(), 0);
  EXPECT_STREQ(record->description, "Simple FT SRAM Controller");
  EXPECT_EQ(pnp_entry_id_word(amba_buses()[0].pnp_slaves[0]), pnp_make_id(1, 0x051, 3, 0));
  EXPECT_EQ(visible_fields(regs_find_by_name(mc->regs, "mcfg2")),
            (std::vector<std::string>{"rambanksz", "rmw", "ramws"}));
  restart();
  EXPECT_EQ(reg_read(0), 0x20Fu);
  EXPECT_EQ(reg_read(4), 0x40u);
  EXPECT_EQ(reg_read(8), 0u);
  reg_write(0, 0xFFFFFFFF);
  reg_write(4, 0xFFFFFFFF);
  reg_write(8, 0xFFFFFFFF);
  // These are the FT SRAM variant's own writable masks. mcfg3 takes no bits at all.
  EXPECT_EQ(reg_read(0), 0x0003CB0Fu);
  EXPECT_EQ(reg_read(4), 0x00001E43u);
  EXPECT_EQ(reg_read(8), 0u);
  EXPECT_EQ(mc->sdram_mapped, 0u);
  memctrl_run_start(mc, record);
  // Run start sets rambanksz to 10 and promrws to 3 while keeping the reset bits 0x40.
  EXPECT_EQ(reg_read(4), (10u << 9) | 0x40u);
  EXPECT_EQ(reg_read(0) & 0xF, 3u);
  // The I/O read succeeds even though mcfg1 has no I/O enable bit set.
  EXPECT_EQ(read(IO).result, 0);  // I/O always forwarded
}

}  // namespace
}  // namespace mctrl_test
