// Interrupt controller: holders and lines, level computation, force and
// broadcast, extended interrupts, acknowledges, processor start-up, register
// window and its trace texts.
#include <string>
#include <vector>

#include "core/machine.h"
#include "irq_fixture.h"
#include "system/apb.h"
#include "system/cache.h"
#include "system/machine.h"
#include "system/register_listing.h"

namespace irq_test {
namespace {

// Offsets in the controller window. The mask, force and extended-acknowledge registers have one
// word per processor from their base, 4 bytes apart.
constexpr uint32_t LEVEL = 0x00, PENDING = 0x04, FORCE = 0x08, CLEAR = 0x0C, STATUS = 0x10,
                   BCAST = 0x14, ERRSTAT = 0x18, MASK0 = 0x40, PFORCE0 = 0x80, EXTACK0 = 0xC0;

// Counts what the controller tells the I/O modules.
std::vector<std::pair<int, int>> module_events;
// The value module_ack returns. Nonzero means the module takes the acknowledge, so the controller
// leaves the pending bit set.
int module_takes_ack = 0;
// Records each change as a (source, level) pair; a pulse arrives as level 2.
void module_irq(int source, int level) { module_events.push_back({source, level}); }
int module_ack(int, int) { return module_takes_ack; }
const irq_module_hooks kModule = {module_irq, module_ack};

TEST_F(IrqTest, TwoHoldersKeepOneLineUntilTheLastLetsGo) {
  irq_boot();
  irq_write(MASK0, 0xFFFE);
  const int holder = irq_holder_alloc();
  EXPECT_EQ(holder, 1);
  irq_set_level(5, 1);
  irq_set_holder(5, holder, 1);
  EXPECT_EQ(irl(0), 5u);
  irq_set_level(5, 0);
  // Clearing does not drop the line while another holder still asserts it, because the pending bit
  // comes straight back.
  irq_write(CLEAR, 1u << 5);
  EXPECT_EQ(irl(0), 5u) << "still held by the second holder";
  irq_set_holder(5, holder, 0);
  // With both holders released, the source word is empty, but the pending bit stays until it is
  // cleared.
  EXPECT_EQ(irq_pending_word(), 0u);
  irq_write(CLEAR, 1u << 5);
  EXPECT_EQ(irl(0), 0u);
}

TEST_F(IrqTest, LevelHeldLineComesBackAfterClear) {
  irq_boot();
  irq_write(MASK0, 1u << 7);
  irq_set_level(7, 1);
  EXPECT_EQ(irq_pending_word(), 1u << 7);
  irq_write(CLEAR, 1u << 7);
  // A level source sets its pending bit again right after a clear.
  EXPECT_EQ(irq_read(PENDING), 1u << 7);
  EXPECT_EQ(irl(0), 7u);
  EXPECT_EQ(irl(1), 0u) << "processor 1 masks it";
}

struct level_case {
  const char *what;
  uint32_t level, pending, mask;
  uint32_t expected;
};

TEST_F(IrqTest, LevelRegisterChoosesThePriorityClass) {
  irq_boot();
  const level_case cases[] = {
      {"level bit 5 wins over 9", 1u << 5, (1u << 3) | (1u << 5) | (1u << 9), 0xFFFE, 5},
      {"two level lines: the higher wins", (1u << 3) | (1u << 7),
       (1u << 3) | (1u << 5) | (1u << 7) | (1u << 9), 0xFFFE, 7},
      {"no level bits: highest line", 0, (1u << 3) | (1u << 5) | (1u << 9), 0xFFFE, 9},
      {"level line masked: highest other", 1u << 5, (1u << 3) | (1u << 5) | (1u << 9),
       0xFFFE & ~(1u << 5), 9},
      {"nothing unmasked", 0, 1u << 4, 1u << 3, 0},
      {"bit 0 is no line", 0, 1u, 0xFFFF, 0},
  };
  // Each case writes level, mask and then pending, so processor 0's level reflects all three.
  // Lines named in the level register outrank the others, and the highest of them wins. Otherwise
  // the highest unmasked pending line wins, and bit 0 never counts as a line.
  for (const level_case &c : cases) {
    SCOPED_TRACE(c.what);
    irq_write(LEVEL, c.level);
    irq_write(MASK0, c.mask);
    irq_write(PENDING, c.pending);
    EXPECT_EQ(irl(0), c.expected);
  }
}

TEST_F(IrqTest, ExtendedLineStandsForLines16To31) {
  // The extended line is set before the controller boots.
  ASSERT_EQ(nivra_set_ext_line(12), 0);
  irq_boot();
  irq_write(MASK0, 0xFFFFFFFF);
  // Bit 0 stays clear, and bits 16–31 become usable.
  EXPECT_EQ(irq_read(MASK0), 0xFFFFFFFEu);
  irq_write(PENDING, 1u << 20);
  EXPECT_EQ(irl(0), 12u);
  irq_acknowledge(&cpu_array()[0], 12);
  EXPECT_EQ(irq_read(EXTACK0), 20u);
  EXPECT_EQ(irq_read(PENDING), 0u);
  EXPECT_EQ(irl(0), 0u);
  // Status bits 16–19 report the extended line.
  EXPECT_EQ(irq_read(STATUS) & 0x000F0000u, 12u << 16);
}

TEST_F(IrqTest, WithoutExtendedLinesHighBitsAreDropped) {
  irq_boot();
  irq_write(MASK0, 0xFFFFFFFF);
  EXPECT_EQ(irq_read(MASK0), 0xFFFEu);
  irq_write(PENDING, 0xFFFFFFFF);
  EXPECT_EQ(irq_read(PENDING), 0xFFFEu);
  EXPECT_EQ(irl(0), 15u);
}

TEST_F(IrqTest, OutOfRangeExtendedLineIsRefused) {
  for (uint32_t bad : {0u, 16u, 31u, 32u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(bad);
    // Only 1–15 is accepted. A refused value leaves the line unset and prints the allowed range.
    EXPECT_EQ(nivra_set_ext_line(bad), 1);
    EXPECT_EQ(nivra_main().ext_line, 0u);
    EXPECT_EQ(take_output(), "Extended interrupt number " + std::to_string(bad) +
                                 " is not valid: it must lie between 1 and 15\n");
  }
  EXPECT_EQ(nivra_set_ext_line(15), 0);
  EXPECT_EQ(nivra_main().ext_line, 15u);
}

TEST_F(IrqTest, ProcessorForceSetsAndClearsInOneWrite) {
  irq_boot();
  irq_write(PFORCE0, 1u << 1);
  EXPECT_EQ(irq_read(PFORCE0), 1u << 1);
  // Bits in the upper half clear the matching lower bits. Bit 17 clears bit 1 while bit 2 is set,
  // so the word reads 1 << 2; bit 17 itself is not stored.
  irq_write(PFORCE0, (1u << 2) | (1u << 17));
  EXPECT_EQ(irq_read(PFORCE0), 1u << 2);
  // Processor 1's force word is untouched.
  EXPECT_EQ(irq_read(PFORCE0 + 4), 0u);
  irq_write(MASK0, 0xFFFE);
  EXPECT_EQ(irl(0), 2u);
  irq_acknowledge(&cpu_array()[0], 2);
  EXPECT_EQ(irq_read(PFORCE0), 0u) << "acknowledge clears the force bit first";
}

TEST_F(IrqTest, AcknowledgeClearsOnlyTheAcknowledgingProcessorsForce) {
  irq_boot();
  irq_write(PFORCE0, 1u << 4);
  irq_write(PFORCE0 + 4, 1u << 4);
  irq_write(MASK0, 0xFFFE);
  irq_write(MASK0 + 4, 0xFFFE);
  EXPECT_EQ(irl(0), 4u);
  EXPECT_EQ(irl(1), 4u);
  irq_acknowledge(&cpu_array()[1], 4);
  EXPECT_EQ(irq_read(PFORCE0 + 4), 0u);
  EXPECT_EQ(irq_read(PFORCE0), 1u << 4);
  EXPECT_EQ(irl(1), 0u);
  EXPECT_EQ(irl(0), 4u);
}

TEST_F(IrqTest, BroadcastLinesReachEveryProcessorsForce) {
  irq_boot();
  irq_write(BCAST, 0xFFFF);
  EXPECT_EQ(irq_read(BCAST), 0xFFFEu);
  irq_write(BCAST, 1u << 6);
  irq_write(MASK0, 0xFFFE);
  irq_write(MASK0 + 4, 0xFFFE);
  // A pulse on a broadcast line sets each processor's force bit instead of the shared pending bit,
  // so each processor acknowledges it separately.
  irq_pulse(6);
  EXPECT_EQ(irq_read(PENDING), 0u);
  EXPECT_EQ(irq_read(PFORCE0), 1u << 6);
  EXPECT_EQ(irq_read(PFORCE0 + 4), 1u << 6);
  EXPECT_EQ(irl(0), 6u);
  EXPECT_EQ(irl(1), 6u);
  irq_acknowledge(&cpu_array()[0], 6);
  EXPECT_EQ(irl(0), 0u);
  EXPECT_EQ(irl(1), 6u);
}

TEST_F(IrqTest, OneProcessorHasNoBroadcastAndUsesTheForceRegister) {
  set_cpus(1);
  irq_boot();
  irq_write(BCAST, 1u << 6);
  // With one processor, the broadcast register reads 0 and pulses go to the pending register.
  EXPECT_EQ(irq_read(BCAST), 0u);
  irq_write(FORCE, 0xFFFF);
  EXPECT_EQ(irq_read(FORCE), 0xFFFEu);
  irq_write(MASK0 + 4, 0xFFFE);
  EXPECT_EQ(irq_read(MASK0 + 4), 0u) << "no processor 1";
  // The upper status bits depend on the processor count: 0 with one processor, 0x18000000 with
  // two, 0x38000000 with four.
  EXPECT_EQ(irq_read(STATUS), 0x00000000u);
  irq_pulse(6);
  EXPECT_EQ(irq_read(PENDING), 1u << 6);
}

TEST_F(IrqTest, StatusRegisterStartsAndWakesProcessors) {
  set_cpus(4);
  irq_boot();
  cpu_array()[1].started = 0;
  cpu_array()[3].started = 0;
  cpu_array()[2].powerdown = POWERDOWN_ASR19;
  cpu_array()[2].npc = 0x40000104;
  cpu_array()[2].next_npc = 0x40000108;
  // The low status bits mark halted processors. Processors 1 and 3 are not started and 2 is
  // powered down, giving 0xE.
  EXPECT_EQ(irq_read(STATUS), 0x38000000u | 0xEu);
  the_event_queue().now = 77;
  // Writing 0x6 starts processor 1 and wakes processor 2, which resumes at its npc. Processor 3 is
  // not named and stays halted, so the status then reads 0x8.
  irq_write(STATUS, 0x6);
  EXPECT_EQ(cpu_array()[1].started, 1u);
  EXPECT_EQ(cpu_array()[1].run_start_time, 77u);
  EXPECT_EQ(cpu_array()[2].powerdown, 0u);
  EXPECT_EQ(cpu_array()[2].pc, 0x40000104u);
  EXPECT_EQ(cpu_array()[3].started, 0u);
  EXPECT_EQ(irq_read(STATUS), 0x38000000u | 0x8u);
}

TEST_F(IrqTest, ErrorModeStatusShowsStoppedProcessors) {
  irq_boot();
  cpu_array()[1].in_error_mode = 1;
  // One bit per processor in error mode; writes do not change it.
  EXPECT_EQ(irq_read(ERRSTAT), 0x2u);
  irq_write(ERRSTAT, 0);
  EXPECT_EQ(irq_read(ERRSTAT), 0x2u);
}

TEST_F(IrqTest, FirstGroupIsMirroredAbove0x20) {
  irq_boot();
  // Offsets 0x20–0x3C mirror 0x00–0x1C, so 0x24 is the pending register and 0x20 the level
  // register.
  irq_write(0x24, 0x10);
  EXPECT_EQ(irq_read(PENDING), 0x10u);
  irq_write(0x20, 0x30);
  EXPECT_EQ(irq_read(LEVEL), 0x30u);
  // The unused last word reads 0 in both groups.
  EXPECT_EQ(irq_read(0x3C), 0u);
  EXPECT_EQ(irq_read(0x1C), 0u);
}

TEST_F(IrqTest, SourcesAndHoldersOutsideTheRangesAreIgnored) {
  irq_boot();
  irq_write(MASK0, 0xFFFE);
  irq_pulse(-1);
  irq_pulse(64);
  irq_pulse(0);
  irq_set_level(64, 1);
  irq_set_level(-3, 1);
  irq_set_holder(3, 32, 1);
  irq_set_holder(3, -1, 1);
  irq_acknowledge(&cpu_array()[0], 16);
  irq_acknowledge(nullptr, 3);
  EXPECT_EQ(irq_read(PENDING), 0u);
  EXPECT_EQ(irq_pending_word(), 0u);
  EXPECT_EQ(irl(0), 0u);
}

TEST_F(IrqTest, HoldersAreHandedOutOnce) {
  irq_boot();
  // Hands out 31 holders, numbered 1 to 31, then answers 0 once none are left.
  for (int expected = 1; expected <= 31; ++expected) EXPECT_EQ(irq_holder_alloc(), expected);
  EXPECT_EQ(irq_holder_alloc(), 0);
  EXPECT_EQ(irq_holder_alloc(), 0);
}

TEST_F(IrqTest, ResetKeepsSourceWords) {
  irq_boot();
  irq_write(MASK0, 0xFFFE);
  irq_set_level(4, 1);
  EXPECT_EQ(irl(0), 4u);
  nivra_reset(&nivra_main(), records[0]);
  // Reset clears what is pending but keeps each source's last level.
  EXPECT_EQ(irq_pending_word(), 0u);
  irq_write(MASK0, 0xFFFE);
  irq_set_level(4, 1);  // unchanged word: the line stays released
  EXPECT_EQ(irl(0), 0u);
  irq_set_level(4, 0);
  irq_set_level(4, 1);
  EXPECT_EQ(irl(0), 4u);
}

TEST_F(IrqTest, ModulesHearSourceChangesAndMayTakeAcknowledges) {
  irq_boot();
  module_events.clear();
  module_takes_ack = 0;
  ASSERT_EQ(irq_module_hooks_add(&kModule), 0);
  irq_set_level(3, 1);
  // Repeating the same level reports nothing, so only three events are recorded.
  irq_set_level(3, 1);
  irq_pulse(9);
  irq_set_level(3, 0);
  EXPECT_EQ(module_events, (std::vector<std::pair<int, int>>{{3, 1}, {9, 2}, {3, 0}}));
  module_takes_ack = 1;
  // While the module takes the acknowledge, the pending bit for 9 stays set. Once the module
  // declines, the controller clears it.
  irq_acknowledge(&cpu_array()[0], 9);
  EXPECT_EQ(irq_read(PENDING), (1u << 3) | (1u << 9));
  module_takes_ack = 0;
  irq_acknowledge(&cpu_array()[0], 9);
  EXPECT_EQ(irq_read(PENDING), 1u << 3);
}

TEST_F(IrqTest, VerboseMessagesAndCacheFreezeOnAcknowledge) {
  irq_boot();
  irq_write(MASK0, 0xFFFE);
  // Level 2 traces each level handed to a processor and each acknowledge.
  core_config().verbose = 2;
  cpu_array()[0].icache = &icache_states()[0];
  cpu_array()[0].dcache = &dcache_states()[0];
  cpu_array()[0].ccr = 0x3F;
  irq_pulse(5);
  irq_acknowledge(&cpu_array()[0], 5);
  EXPECT_EQ(take_output(),
            "CPU 0 irl: 5\n"
            "icache frozen\n"
            "dcache frozen\n"
            "interrupt 5 acknowledged\n");
  // The acknowledge freezes both caches and clears 0x0A from the control register: 0x3F becomes
  // 0x35.
  EXPECT_EQ(cpu_array()[0].ccr, 0x35u);
  EXPECT_EQ(icache_states()[0].frozen, 1u);
  EXPECT_EQ(dcache_states()[0].frozen, 1u);
  cpu_array()[0].ccr = 0x1D;  // instruction freeze, but the instruction cache is already frozen
  irq_pulse(5);
  irq_acknowledge(&cpu_array()[0], 5);
  EXPECT_EQ(cpu_array()[0].ccr, 0x1Du);
}

TEST_F(IrqTest, InitMapsTheWindowAddsPlugAndPlayAndTheDebugCommand) {
  const uint32_t before = apb_bridges()[0].pnp_count;
  irq_boot();
  // Init adds exactly one plug-and-play entry for the controller.
  ASSERT_EQ(apb_bridges()[0].pnp_count, before + 1);
  const pnp_entry &e = apb_bridges()[0].pnp[before];
  EXPECT_EQ(e.vendor, 1u);
  EXPECT_EQ(e.device, 0x00Du);
  EXPECT_EQ(e.interrupt, 0u);
  EXPECT_EQ(e.bar[0].address, 0x002u);
  EXPECT_EQ(e.bar[0].mask, 0xFFFu);
  device_record *d = records[0];
  EXPECT_STREQ(d->name, "nivra0");
  EXPECT_STREQ(d->description, "Multi-processor Interrupt Ctrl");
  EXPECT_STREQ(d->dbg_prefix, "NIVRA_");
  EXPECT_EQ(d->base, IRQ_BASE);
  // Each flag name comes back with a leading space.
  EXPECT_STREQ(d->flag_names(), " NIVRA_ACC");
  user_command_entry *c = user_commands_first();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "nivra0_dbg");
  EXPECT_STREQ(c->completion_rules[0], "c {} all list clean NIVRA_ACC");
  EXPECT_EQ(c->group, USER_COMMAND_GROUP_DEVICE);
  EXPECT_EQ(c->long_help,
            "Toggle individual debug flags, set none, set all or list current settings\n"
            "Possible flags:\n"
            "NIVRA_ACC             trace register accesses\n"
            "clean               clear all flags\n"
            "all                 set all flags\n"
            "list                list status of all flags");
}

// argv points into the strings of the by-value words, which live until the call returns; argv[0]
// is the command name.
int debug_command(std::vector<std::string> words) {
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  return nivra_debug_command(&nivra_main(), static_cast<int>(argv.size()), argv.data());
}

TEST_F(IrqTest, DebugCommandTogglesAndLists) {
  irq_boot();
  // With no flag given, the command prints its usage and still succeeds.
  EXPECT_EQ(debug_command({"nivra0_dbg"}), 0);
  EXPECT_EQ(take_output(),
            "Usage: nivra0_dbg <flag>\n"
            "Possible flags:\n"
            "NIVRA_ACC           trace register accesses\n"
            "clean               clear all flags\n"
            "all                 set all flags\n"
            "list                list status of all flags\n");
  EXPECT_EQ(debug_command({"nivra0_dbg", "NIVRA_ACC", "NIVRA_ACC"}), 0);
  EXPECT_EQ(take_output(),
            "Toggled dbg flag NIVRA_ACC to on\n"
            "Toggled dbg flag NIVRA_ACC to off\n");
  EXPECT_EQ(debug_command({"nivra0_dbg", "all"}), 0);
  // Words after list are ignored.
  EXPECT_EQ(debug_command({"nivra0_dbg", "list", "extra"}), 0);
  EXPECT_EQ(take_output(), "Turning on all flags\nSet flags:\nNIVRA_ACC     : 1 \n");
  EXPECT_EQ(debug_command({"nivra0_dbg", "clean"}), 0);
  EXPECT_EQ(take_output(), "Turning off all flags\n");
}

struct trace_case {
  uint32_t offset;
  bool write;
  uint32_t value;
  const char *expected;
};

TEST_F(IrqTest, RegisterAccessTraces) {
  irq_boot();
  EXPECT_EQ(debug_command({"nivra0_dbg", "NIVRA_ACC"}), 0);
  take_output();
  // The trace of this mask write is discarded, so the cases start from an empty capture.
  irq_write(MASK0, 0x20);
  take_output();
  // Some accesses print nothing: writes to the error-status and extended-acknowledge words, and
  // reads of 0x1C. The clear register reads 0. Status reads 0x18000000 with two running
  // processors. Processor 0's force word reads 0xc because the 0x4 written through the force
  // register lands in the same word as the 0x8 written here.
  const trace_case cases[] = {
      {LEVEL, true, 0x20, "NIVRA0: Writing ILEVEL register: [0x80000200]<-0x00000020\n"},
      {LEVEL, false, 0, "NIVRA0: Reading ILEVEL register: [0x80000200]->0x00000020\n"},
      {PENDING, true, 0x20, "NIVRA0: Writing IPEND register: [0x80000204]<-0x00000020\n"},
      {PENDING, false, 0, "NIVRA0: Reading IPEND register: [0x80000204]->0x00000020\n"},
      {FORCE, true, 0x4, "NIVRA0: Writing IFORCE register: [0x80000208]<-0x00000004\n"},
      {FORCE, false, 0, "NIVRA0: Reading IFORCE register: [0x80000208]->0x00000004\n"},
      {CLEAR, true, 0x20, "NIVRA0: Writing ICLEAR register: [0x8000020c]<-0x00000020\n"},
      {CLEAR, false, 0, "NIVRA0: Reading ICLEAR register: [0x8000020c]->0x00000000\n"},
      {STATUS, true, 0, "NIVRA0: Writing ISTATUS register: [0x80000210]<-0x00000000\n"},
      {STATUS, false, 0, "NIVRA0: Reading ISTATUS register: [0x80000210]->0x18000000\n"},
      {BCAST, true, 0x2, "NIVRA0: Writing IBRDCST register: [0x80000214]<-0x00000002\n"},
      {BCAST, false, 0, "NIVRA0: Reading IBRDCST register: [0x80000214]->0x00000002\n"},
      {ERRSTAT, true, 0, ""},
      {ERRSTAT, false, 0, "NIVRA0: Reading IERRSTAT register: [0x80000218]->0x00000000\n"},
      {0x1C, false, 0, ""},
      {MASK0 + 4, true, 0x8, "NIVRA0: Writing IMASK register: [0x80000244]<-0x00000008\n"},
      {MASK0 + 4, false, 0, "NIVRA0: Reading IMASK register: [0x80000244]->0x00000008\n"},
      {PFORCE0, true, 0x8, "NIVRA0: Writing IPFORCE register: [0x80000280]<-0x00000008\n"},
      {PFORCE0, false, 0, "NIVRA0: Reading IPFORCE register: [0x80000280]->0x0000000c\n"},
      {EXTACK0, true, 0, ""},
      {EXTACK0, false, 0, "NIVRA0: Reading IEXT register: [0x800002c0]->0x00000000\n"},
  };
  for (const trace_case &c : cases) {
    SCOPED_TRACE(c.expected);
    if (c.write)
      irq_write(c.offset, c.value);
    else
      irq_read(c.offset);
    // Each access must print exactly its expected text, or nothing at all.
    EXPECT_EQ(take_output(), c.expected);
  }
  // While a register listing is active, reads are not traced.
  register_listing_active() = 1;
  irq_read(LEVEL);
  register_listing_active() = 0;
  EXPECT_EQ(take_output(), "");
}

}  // namespace
}  // namespace irq_test

namespace irq_test {
namespace {

// Registers that no configuration of the system reaches: a window of 1 KiB
// (aligned to its size) with time stamps, boot addresses and an interrupt map.
class WideIrqTest : public IrqTest {
 protected:
  // The configuration is set before irq_boot, so init maps a 1 KiB window at 0x80000400 with two
  // time-stamp sets, boot addresses and eight map entries.
  void SetUp() override {
    IrqTest::SetUp();
    nivra_main().base = 0x80000400u;
    nivra_main().size = 0x400;
    nivra_main().timestamp_count = 2;
    nivra_main().boot_addr = 1;
    nivra_main().map_count = 8;
    irq_boot();
  }
};

TEST_F(WideIrqTest, InterruptMapRoutesSources) {
  // Each map byte routes one source. By default source n goes to line n, four sources per word.
  EXPECT_EQ(irq_read(0x300), 0x00010203u);
  EXPECT_EQ(irq_read(0x308), 0u) << "two map registers for eight sources";
  irq_write(0x304, 0x0A1F0000);  // source 4 -> line 10, source 5 -> line 31
  irq_write(MASK0, 0xFFFE);
  irq_pulse(4);
  EXPECT_EQ(irq_read(PENDING), 1u << 10);
  EXPECT_EQ(irl(0), 10u);
  irq_pulse(8);  // at or above the map's count: ignored
  EXPECT_EQ(irq_read(PENDING), 1u << 10);
  EXPECT_EQ(irq_read(0x304), 0x0A1F0000u);
  nivra_reset(&nivra_main(), records[0]);
  // Reset restores the default map.
  EXPECT_EQ(irq_read(0x304), 0x04050607u);
}

TEST_F(WideIrqTest, TimeStampsOfAssertionAndAcknowledge) {
  // The time-stamp control words carry the set count, 2, from bit 27 up; the sets lie 0x10 apart.
  EXPECT_EQ(irq_read(0x104), 2u << 27);
  EXPECT_EQ(nivra_timestamp_active(), 0);
  irq_write(0x114, NIVRA_TS_KEEP | 6);  // set 1: line 6, keep the first stamp
  EXPECT_EQ(nivra_timestamp_active(), 1);
  irq_write(MASK0, 0xFFFE);
  run_until(100);
  irq_pulse(6);
  const uint32_t asserted = irq_read(0x118);
  EXPECT_EQ(irq_read(0x114) & NIVRA_TS_ASSERT_STAMPED, NIVRA_TS_ASSERT_STAMPED);
  run_until(150);
  irq_acknowledge(&cpu_array()[0], 6);
  // The acknowledge stamp minus the assertion stamp is 150 - 100 = 50 ticks.
  EXPECT_EQ(irq_read(0x11C) - asserted, 50u);
  EXPECT_EQ(irq_read(0x114),
            (2u << 27) | NIVRA_TS_ASSERT_STAMPED | NIVRA_TS_ACK_STAMPED | NIVRA_TS_KEEP | 6);
  run_until(200);
  irq_pulse(6);
  EXPECT_EQ(irq_read(0x118), asserted) << "kept";
  // Writing the stamped bits back as 1 clears them, so the next pulse stamps again: 200 - 100 =
  // 100.
  irq_write(0x114, NIVRA_TS_ASSERT_STAMPED | NIVRA_TS_ACK_STAMPED | NIVRA_TS_KEEP | 6);
  irq_pulse(6);
  EXPECT_EQ(irq_read(0x118) - asserted, 100u);
  EXPECT_EQ(irq_read(0x124), 0u) << "no third set";
}

TEST_F(WideIrqTest, BootAddressStartsAProcessor) {
  cpu_array()[1].started = 0;
  // Processor 1's boot address. The low bits are dropped from pc, and only bit 0 starts the
  // processor, so 0x40001006 sets pc to 0x40001000 and leaves the processor stopped.
  irq_write(0x204, 0x40001006);
  EXPECT_EQ(cpu_array()[1].pc, 0x40001000u);
  EXPECT_EQ(cpu_array()[1].started, 0u);
  irq_write(0x204, 0x40002001);
  EXPECT_EQ(cpu_array()[1].pc, 0x40002000u);
  EXPECT_EQ(cpu_array()[1].npc, 0x40002004u);
  EXPECT_EQ(cpu_array()[1].started, 1u);
  // Reading back returns the value as written, start bit included.
  EXPECT_EQ(irq_read(0x204), 0x40002001u);
  EXPECT_EQ(irq_read(0x208), 0u) << "no processor 2";
}

TEST_F(WideIrqTest, DormantRegistersTraceWithTheirNames) {
  // Turns on access tracing before the dormant registers are touched.
  char a[] = "nivra0_dbg", b[] = "NIVRA_ACC";
  char *argv[] = {a, b};
  nivra_debug_command(&nivra_main(), 2, argv);
  take_output();
  irq_write(0x104, 0);
  irq_read(0x108);
  irq_read(0x10C);
  irq_write(0x200, 0x40000000);
  irq_read(0x300);
  // Each address is the moved base 0x80000400 plus the offset.
  EXPECT_EQ(take_output(),
            "NIVRA0: Writing ITIMECTRL register: [0x80000504]<-0x00000000\n"
            "NIVRA0: Reading IASSERTIME register: [0x80000508]->0x00000000\n"
            "NIVRA0: Reading IACKTIME register: [0x8000050c]->0x00000000\n"
            "NIVRA0: Writing IBOOTADDR register: [0x80000600]<-0x40000000\n"
            "NIVRA0: Reading IRQMAP register: [0x80000700]->0x00010203\n");
}

}  // namespace
}  // namespace irq_test
