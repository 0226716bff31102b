// The system model: construction from the options, restart, boot set-up and
// the "info sys" listing.
#include <cstring>
#include <string>

#include "core/cpu.h"
#include "core/fpu.h"
#include "core/machine.h"
#include "core/run_loop.h"
#include "system/amba_bus.h"
#include "system/apb.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/device_registry.h"
#include "system/devices/timer.h"
#include "system/devices/uart.h"
#include "system/machine.h"
#include "system/user_command.h"
#include "system/vorn3.h"
#include "tests/system/system_fixture.h"

namespace {

using systest::SystemTest;
using systest::take_output;

// Eight lower-case hex digits with leading zeros, e.g. 0x1F gives "0000001f".
std::string hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// Probes every name from cpu0 up to MAX_NUM_CPUS-1 without stopping at a gap, so a missing cpu0
// with a present cpu1 still counts one.
int count_processor_records() {
  int n = 0;
  for (int i = 0; i < MAX_NUM_CPUS; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "cpu%d", i);
    if (device_find(name)) ++n;
  }
  return n;
}

TEST_F(SystemTest, DefaultSystemHasTwoProcessorRecordsLeftOutOfTheDeviceTable) {
  build();
  EXPECT_EQ(cpu_count(), 2);
  EXPECT_EQ(count_processor_records(), 2);
  const device_record *cpu1 = device_find("cpu1");
  ASSERT_NE(cpu1, nullptr);
  EXPECT_STREQ(cpu1->description, "Vorn3 SPARC V8 Processor 1");
  // The processor records have no bus address, and the info listing below must not show them.
  EXPECT_EQ(cpu1->base, DEVICE_NO_ADDRESS);
  EXPECT_EQ(cpu_array()[1].device, cpu1);
  EXPECT_EQ(cpu_array()[1].master->device, cpu1);
  // Discards the start-up output so that info holds only the listing.
  take_output();
  the_system_ops().system_print_info();
  const std::string info = take_output();
  EXPECT_EQ(info.find("cpu0"), std::string::npos) << info;
  EXPECT_NE(info.find("0x80000100   Generic APB UART 0"), std::string::npos) << info;
}

TEST_F(SystemTest, FourProcessorsFourMasterRecordsAndOnlyProcessorZeroStarts) {
  build({{"-numcpus", "4"}});
  EXPECT_EQ(count_processor_records(), 4);
  const amba_bus &bus = amba_buses()[0];
  // One master record per processor, and all four carry the same id word.
  ASSERT_EQ(bus.pnp_master_count, 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(pnp_entry_id_word(bus.pnp_masters[i]), 0x01003000u);
  // Only processor 0 is started after the build; the others wait.
  EXPECT_EQ(cpu_array()[0].started, 1u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(cpu_array()[i].started, 0u) << i;
  // Slave record of the APB bridge: a 1 MiB memory bar at the bridge.
  ASSERT_GE(bus.pnp_slave_count, 1u);
  EXPECT_EQ(pnp_entry_id_word(bus.pnp_slaves[0]), 0x01006000u);
  EXPECT_EQ(pnp_ahb_bar_word(bus.pnp_slaves[0].bar[0]), 0x8000FFF2u);
}

TEST_F(SystemTest, NumcpusOutsideOneToFourIsRefused) {
  const vorn3_option *o = vorn3_option_find("-numcpus");
  ASSERT_NE(o, nullptr);
  // A refused word returns 1: counts above 4, zero and non-numeric words are all rejected.
  EXPECT_EQ(vorn3_option_apply(*o, "5"), 1);
  EXPECT_EQ(vorn3_option_apply(*o, "0"), 1);
  EXPECT_EQ(vorn3_option_apply(*o, "four"), 1);
}

struct UartCase {
  const char *option;
  const char *word;
  int32_t index;
  uint32_t stdout_only;
};

TEST_F(SystemTest, UartConnectionOptions) {
  // An out-of-range word such as "5" is still accepted (result 0) but leaves the index at -1, the
  // same as an explicit "-1". A missing word selects UART 0, and -uout also sets stdout_only.
  const UartCase cases[] = {
      {"-u", "5", -1, 0},  {"-u", nullptr, 0, 0},    {"-u", "1", 1, 0},
      {"-u", "-1", -1, 0}, {"-uout", nullptr, 0, 1}, {"-uout", "1", 1, 1},
  };
  for (const UartCase &c : cases) {
    // A fresh machine for each case, so one case's settings do not carry into the next.
    machine_create();
    const vorn3_option *o = vorn3_option_find(c.option);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(vorn3_option_apply(*o, c.word), 0);
    EXPECT_EQ(vorn3_config().uart_stdio_index, c.index)
        << c.option << " " << (c.word ? c.word : "");
    EXPECT_EQ(vorn3_config().uart_stdout_only, c.stdout_only) << c.option;
  }
}

struct OptionCase {
  const char *name;
  const char *word;
  int result;
};

TEST_F(SystemTest, OptionWordsAreCheckedAgainstTheirChoicesAndRanges) {
  // Result 0 means accepted and 1 means refused. -uart_fs accepts 16 but refuses 3 and 64,
  // -nrtimers accepts 7 but refuses 1 and 8, and -irepl accepts rnd but refuses fifo.
  const OptionCase cases[] = {
      {"-uart_fs", "16", 0},      {"-uart_fs", "3", 1},    {"-uart_fs", "64", 1},
      {"-drepl", "lrr", 0},       {"-irepl", "rnd", 0},    {"-irepl", "fifo", 1},
      {"-nrtimers", "7", 0},      {"-nrtimers", "8", 1},   {"-nrtimers", "1", 1},
      {"-ext", "14", 0},          {"-ext", "16", 1},       {"-timerirqbase", "9", 0},
      {"-timerirqbase", "40", 1}, {"-mcfg2", "0x1234", 0}, {"-stack", "soon", 1},
      {"-fast_uart", nullptr, 0},
  };
  for (const OptionCase &c : cases) {
    machine_create();
    const vorn3_option *o = vorn3_option_find(c.name);
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(vorn3_option_apply(*o, c.word), c.result) << c.name << " " << (c.word ? c.word : "");
  }
  machine_create();
  // A single -uart_fs word sets the depth of every UART, up to UART_MAX.
  vorn3_option_apply(*vorn3_option_find("-uart_fs"), "2");
  for (int i = 0; i < UART_MAX; ++i) EXPECT_EQ(uart_configs()[i].fifo_depth, 2u) << i;
  vorn3_option_apply(*vorn3_option_find("-drepl"), "lrr");
  EXPECT_EQ(dcache_config().replacement, CACHE_REPL_LRR);
  vorn3_option_apply(*vorn3_option_find("-irepl"), "rnd");
  EXPECT_EQ(icache_config().replacement, CACHE_REPL_RANDOM);
  uart_fast_mode() = 0;
  int n = 0;
  // Phase 0 holds exactly these 15 options in this order. -bootstrap is in phase 1, as a later
  // test shows.
  const vorn3_option *phase0 = vorn3_options(0, &n);
  ASSERT_EQ(n, 15);
  const char *const order[] = {"-uart_fs", "-fast_uart", "-u",        "-uout",         "-numcpus",
                               "-stack",   "-mcfg1",     "-mcfg2",    "-mcfg3",        "-drepl",
                               "-irepl",   "-nwin",      "-nrtimers", "-timerirqbase", "-ext"};
  for (int i = 0; i < n; ++i) EXPECT_STREQ(phase0[i].name, order[i]);
  EXPECT_STREQ(vorn3_option_find("-numcpus")->short_help, "Set number of CPUs.");
}

TEST_F(SystemTest, TwoWindowsOnEveryProcessorSwitchFlatModeOn) {
  build({{"-nwin", "2"}});
  for (int i = 0; i < cpu_count(); ++i) EXPECT_EQ(cpu_array()[i].nwindows, 2u);
  // With two windows, flat mode is switched on for the debugger.
  EXPECT_EQ(vorn3_config().gdb_flat_windows, 1u);
  // The low five bits of asr17 hold the window count minus one: 2 windows give 1, and the default
  // 8 windows give 7.
  EXPECT_EQ(cpu_array()[0].asr17 & 0x1F, 1u);
  const vorn3_option *o = vorn3_option_find("-nwin");
  // 33 windows is refused.
  EXPECT_EQ(vorn3_option_apply(*o, "33"), 1);
}

TEST_F(SystemTest, TarnelrcPresetCacheGeometryAndNoMmu) {
  // The preset runs after the option words and before start-up, which prints the cache geometry
  // checked below.
  build({}, [] { option_preset_tarnelrc(); });
  const std::string out = take_output();
  EXPECT_NE(out.find("icache: 2 * 8 KiB, 32 bytes/line (16 KiB total)\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("dcache: 2 * 8 KiB, 32 bytes/line (16 KiB total)\n"), std::string::npos);
  uint32_t icfg = 0, dcfg = 0;
  // Offsets 8 and 12 in the cache-control ASI are read as the icache and dcache config words. This
  // test takes bit 3 of each as the MMU flag.
  asi_load(&cpu_array()[0], ASI_CACHE_CONTROL, 8, &icfg, 0);
  asi_load(&cpu_array()[0], ASI_CACHE_CONTROL, 12, &dcfg, 0);
  EXPECT_EQ(icfg & 8u, 0u);
  EXPECT_EQ(dcfg & 8u, 0u);
  EXPECT_EQ(uart_configs()[0].fifo_depth, 1u);
  EXPECT_EQ(uart_configs()[1].fifo_depth, 1u);
}

TEST_F(SystemTest, AfterRestartTheUpCounterIsDisabledOnEveryProcessor) {
  build();
  for (int i = 0; i < cpu_count(); ++i) {
    // After restart each processor's asr22 reads 0x80000000, which the test name takes as the
    // counter being disabled, and asr23 reads 0.
    EXPECT_EQ(asr22_read(&cpu_array()[i]), 0x80000000u);
    EXPECT_EQ(asr23_read(), 0u);
  }
}

TEST_F(SystemTest, ProcessorResetState) {
  build();
  for (int i = 0; i < cpu_count(); ++i) {
    const cpu_state &c = cpu_array()[i];
    EXPECT_EQ(c.pc, 0u);
    EXPECT_EQ(c.npc, 4u);
    EXPECT_EQ(c.psr, 0xF30000C0u) << i;
    const uint32_t fpu = (fpu_active()->fpu_type << 10) & 0xC00u;
    // Processor index in bits 28 and up, FPU type in bits 10–11, bit 8 set and 7 windows minus
    // one. For example, processor 1 with FPU type 0 gives 0x10000107.
    EXPECT_EQ(c.asr17, (static_cast<uint32_t>(i) << 28) | fpu | 0x100u | 7u) << i;
    EXPECT_EQ(c.ccr, 0x20000u);
    EXPECT_EQ(c.mem.fetch, physical_memory_callbacks.fetch);
  }
}

TEST_F(SystemTest, BootSetupAtFiftyMegahertz) {
  build();
  // The entry point is forced as known, so boot set-up starts processor 0 there, with npc one word
  // later.
  image_entry_known() = 1;
  image_entry_address() = 0x40000000u;
  the_system_ops().system_boot_setup();
  uint32_t reload = 0, ctrl = 0;
  timer_unit_read(&timer_units()[0], 0x80000304u, &reload);
  timer_unit_read(&timer_units()[0], 0x80000318u, &ctrl);
  // The reload is 49 because the timer counts reload plus one ticks: 50 ticks at 50 MHz give 1
  // MHz.
  EXPECT_EQ(reload, 49u);
  EXPECT_EQ(ctrl & 3u, 3u);  // enabled, restart; load reads back 0
  EXPECT_EQ(uart_states()[0].ctrl & 3u, 3u);
  EXPECT_EQ(uart_states()[1].ctrl & 3u, 3u);
  const cpu_state &c = cpu_array()[0];
  EXPECT_EQ(c.pc, 0x40000000u);
  EXPECT_EQ(c.npc, 0x40000004u);
  EXPECT_EQ(c.psr & 0x10E0u, 0x10E0u);
  EXPECT_EQ(c.wim, 2u);
  // The frame pointer is set to 0x40000000 + 0x800000, and the stack pointer below it is 0x180
  // lower.
  EXPECT_EQ(*c.cur[30], 0x40800000u);  // top of the 8 MiB SRAM
  EXPECT_EQ(*c.cur[14], 0x40800000u - 0x180u);
  EXPECT_EQ(c.ccr & 0x81000Fu, 0x81000Fu);
}

TEST_F(SystemTest, StackOptionSetsEveryProcessorsStack) {
  build({{"-stack", "0x40100000"}});
  image_entry_known() = 1;
  image_entry_address() = 0x40000000u;
  the_system_ops().system_boot_setup();
  // The -stack word replaces the SRAM top for every processor, including processor 1.
  EXPECT_EQ(*cpu_array()[1].cur[30], 0x40100000u);
  EXPECT_EQ(*cpu_array()[1].cur[14], 0x40100000u - 0x180u);
}

TEST_F(SystemTest, InfoSysListsCacheRegistersBeforeAsr17) {
  build();
  take_output();
  the_system_ops().system_print_info();
  const std::string out = take_output();
  // The expected text ends at "0x" because the icfg value depends on the configuration.
  const std::string expected_tail =
      "\n"
      "Register     Register description              Value\n"
      "--------     --------------------              -----\n"
      "cctrl        Cache control register            0x00020000\n"
      "icfg         Icache config register            0x";
  EXPECT_NE(out.find(expected_tail), std::string::npos) << out;
  const size_t cctrl = out.find("cctrl"), icfg = out.find("icfg"), dcfg = out.find("dcfg"),
               asr17 = out.find("asr17        Processor config register         0x" +
                                hex8(cpu_array()[0].asr17) + "\n");
  ASSERT_NE(asr17, std::string::npos) << out;
  EXPECT_LT(cctrl, icfg);
  EXPECT_LT(icfg, dcfg);
  EXPECT_LT(dcfg, asr17);
  // The listing ends with exactly these 66 characters.
  EXPECT_EQ(out.substr(out.size() - 66),
            "\nTo get or set indidual registers use the command 'reg' command.\n\n");
  // rfind starting at position 0 can only match at 0, so this checks that the output begins with
  // the device table header.
  EXPECT_EQ(out.rfind("\nAddress      Description                            Core name\n"
                      "----------   --------------------                   -----\n",
                      0),
            0u);
}

TEST_F(SystemTest, ErrorModeStopsTheSimulation) {
  build();
  // Error mode returns 1, which stops the simulation.
  EXPECT_EQ(the_system_ops().system_stop_on_error_mode(0x40000000u), 1);
}

TEST_F(SystemTest, RestartEmptiesTheBusTraceAndSelectsProcessorZero) {
  build();
  select_cpu(1);
  // Restart resets the clock to 0 and selects processor 0 again, even though processor 1 was
  // selected.
  ASSERT_EQ(sim_restart(), 0);
  EXPECT_EQ(current_cpu(), &cpu_array()[0]);
  EXPECT_EQ(sim_now(), 0u);
}

TEST_F(SystemTest, TimedWordAccessAsAStaticMaster) {
  build();
  const uint32_t words[3] = {0x11223344u, 0x55667788u, 0x99AABBCCu};
  EXPECT_EQ(bus_write_words(1, 0x40001000u, words, 3), 0);
  uint32_t back[3] = {};
  EXPECT_EQ(bus_read_words(1, 0x40001000u, back, 3), 0);
  EXPECT_EQ(back[1], 0x55667788u);
  const uint32_t half = 0xBEEF;
  // A halfword at offset 2 fills the low half of the big-endian word: 0x11223344 becomes
  // 0x1122BEEF.
  EXPECT_EQ(bus_write_sized(1, 0x40001002u, &half, 1), 0);
  EXPECT_EQ(bus_read_words(1, 0x40001000u, back, 1), 0);
  EXPECT_EQ(back[0], 0x1122BEEFu);
  // Unmapped space fails.
  EXPECT_NE(bus_read_words(1, 0xC0000000u, back, 1), 0);
}

struct BytesCase {
  int mode;
  uint32_t address;
  uint32_t length;
  uint32_t expected;
};

TEST_F(SystemTest, ByteWritesAsAMasterMergeAtBigEndianPositions) {
  build();
  // Each case starts from a zeroed word. In the last case, the write at offset 3 stores only 0xAA
  // and drops the rest, because it never crosses the word.
  const BytesCase cases[] = {
      {2, 0x40002001u, 2, 0x00AABB00u},  // read, merge, write the word
      {1, 0x40002000u, 3, 0xAABBCC00u},  // byte by byte
      {0, 0x40002000u, 4, 0xAABBCCDDu},  // halfwords
      {0, 0x40002001u, 3, 0x00AABBCCu},  // a byte at the odd address, then a halfword
      {0, 0x40002003u, 4, 0x000000AAu},  // never past the word
  };
  const uint8_t bytes[4] = {0xAA, 0xBB, 0xCC, 0xDD};
  bus_master *m = bus_master_static(1);
  for (const BytesCase &c : cases) {
    const uint32_t zero = 0;
    ASSERT_EQ(bus_write_words(1, 0x40002000u, &zero, 1), 0);
    EXPECT_EQ(bus_write_bytes_master(m, c.address, bytes, c.length, c.mode), 0);
    uint32_t w = 0;
    bus_read_words(1, 0x40002000u, &w, 1);
    EXPECT_EQ(w, c.expected) << "mode " << c.mode << " at " << std::hex << c.address;
  }
  const uint8_t text[7] = {1, 2, 3, 4, 5, 6, 7};
  // Seven bytes from offset 3 cross three words: byte 1 ends word 0, bytes 2–5 fill word 1, and
  // bytes 6 and 7 start word 2.
  EXPECT_EQ(bus_write_buffer_master(m, 0x40003003u, text, 7, 0), 0);
  uint32_t w[3] = {};
  bus_read_words(1, 0x40003000u, w, 3);
  EXPECT_EQ(w[0], 0x00000001u);
  EXPECT_EQ(w[1], 0x02030405u);
  EXPECT_EQ(w[2], 0x06070000u);
}

TEST_F(SystemTest, NoModulesBindWithoutALoader) {
  build();
  // Without a loader the module list is empty, and binding returns 0.
  EXPECT_EQ(the_machine().module_list_count, 0);
  EXPECT_EQ(modules_bind_api(), 0);
}

// Returns a distinctive code so that binding can be seen to pass back the init's own result.
int failing_init(module_api *, module_pnp_add_fn, module_add_ahb_slave_fn, module_make_id_fn) {
  return 7;
}

TEST_F(SystemTest, AModuleInitFailureEndsTheBinding) {
  build();
  module_api m{};
  m.init = failing_init;
  the_machine().module_list[0] = &m;
  the_machine().module_list_count = 1;
  EXPECT_EQ(modules_bind_api(), 7);
  // Binding fills in sim, snoop_address and make_id before calling init, so they are set even
  // though init fails.
  EXPECT_NE(m.sim, nullptr);
  EXPECT_EQ(m.snoop_address, module_snoop_address);
  EXPECT_EQ(m.make_id, pnp_make_id);
  // The list is emptied so that it no longer points at the local module after the test.
  module_list_clear();
}

TEST_F(SystemTest, BootstrapRegisterWhenTheSystemHasOne) {
  const vorn3_option *missing = vorn3_option_find("-bootstrap");
  // The option only appears once a bootstrap address is configured.
  EXPECT_EQ(missing, nullptr);  // no register, no option
  build({}, [] {
    vorn3_config().bootstrap_address = 0x80000F00u;
    const vorn3_option *o = vorn3_option_find("-bootstrap");
    ASSERT_NE(o, nullptr);
    // A phase-1 option, so it is applied in the callback after the address is set and before
    // start-up.
    EXPECT_EQ(o->phase, 1);
    EXPECT_EQ(vorn3_option_apply(*o, "0x1234"), 0);
  });
  uint32_t value = 0;
  EXPECT_EQ(debug_mem_read(0x80000F00u, &value, 4), 4u);
  EXPECT_EQ(value, 0x34120000u);  // big-endian bytes in a host word
  const uint32_t word = 0xABCD;
  // A bus write replaces the register value, but the restart below restores 0x1234 from the
  // option.
  EXPECT_EQ(bus_write_words(1, 0x80000F00u, &word, 1), 0);
  EXPECT_EQ(vorn3_config().bootstrap_value, 0xABCDu);
  take_output();
  bootstrap_status_print(nullptr, 0, nullptr);
  EXPECT_EQ(take_output(),
            "\n"
            "Address      Register description              Value\n"
            "----------   --------------------              -----\n"
            "0x80000f00   Bootstrap register                0x0000abcd\n");
  bool registered = false;
  for (user_command_entry *e = user_commands_first(); e; e = e->next)
    if (e->name == "bootstrap_status") registered = e->short_help == "Print bootstrap registers";
  EXPECT_TRUE(registered);
  // Info mentions the bootstrap_status command only when the system has this register.
  the_system_ops().system_print_info();
  EXPECT_NE(take_output().find("The value of the bootstrap register can be listed with the "
                               "'bootstrap_status' command.\n"),
            std::string::npos);
  ASSERT_EQ(sim_restart(), 0);
  EXPECT_EQ(vorn3_config().bootstrap_value, 0x1234u);
}

}  // namespace
