// Instruction trace rings, their listings and Tcl forms, and the trap names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu.h"
#include "core/inst_trace.h"
#include "core/machine.h"
#include "core/trace_buffer.h"
#include "core/trap_names.h"
#include "system/amba_bus.h"
#include "system/bus_trace.h"
#include "system/machine.h"
#include "tests/disasm/capture.h"

namespace {

std::string blanks(size_t n) { return std::string(n, ' '); }

// Builds an entry at time 7, pc 0x40000000, holding a nop in window 3; kind decides which of
// result, result2 and address the listing shows.
inst_trace_entry entry(uint8_t kind, uint32_t result = 0x11, uint32_t result2 = 0x22,
                       uint32_t address = 0x33) {
  inst_trace_entry e{};
  e.time = 7;
  e.pc = 0x40000000;
  e.insn = 0x01000000;  // nop
  e.result = result;
  e.result2 = result2;
  e.address = address;
  e.cwp = 3;
  e.kind = kind;
  return e;
}

// Returns exactly what inst_trace_entry_print writes for e, with the symbol and window columns
// switched as given.
std::string printed(const inst_trace_entry &e, int show_symbol, int show_window) {
  output_capture out;
  inst_trace_entry_print(&e, show_symbol, show_window);
  return out.take();
}

// The expected start of every line made from entry(): time, pc, word, and the nop text padded with
// 29 blanks.
const std::string head = " 7  40000000  01000000  nop" + blanks(29);

TEST(InstTraceListing, EveryKindHasItsResultColumns) {
  struct row {
    uint8_t kind;
    uint32_t result;
    std::string tail;
  };
  // Tails are padded so the next column starts in a fixed place. For example, kind 1's
  // 12-character "  [00000011]" gets 18 blanks to fill 30. For kind 9, result 3, 2, 1 and 0 give
  // TAKEN(A), UNTAK(A), TAKEN and UNTAKEN.
  const row rows[] = {
      {0, 0, blanks(2 + 28)},
      {1, 0x11, "  [00000011]" + blanks(18)},
      {2, 0x11, "  [00000011 00000022]" + blanks(9)},
      {3, 0x11, "  [00000033 00000011]" + blanks(9)},
      {4, 0x11, "  [00000033 00000011 00000022]"},
      {5, 0x11, "  [TRAP]" + blanks(22)},
      {6, 0x11, "  [00000033 TRAP]" + blanks(13)},
      {7, 0x11, "  [00000033 00000011 TRAP]" + blanks(13)},
      {8, 0x11, "  [=> TRAP ]" + blanks(18)},
      {9, 3, "  [TAKEN(A)]" + blanks(18)},
      {9, 2, "  [UNTAK(A)]" + blanks(18)},
      {9, 1, "  [TAKEN   ]" + blanks(18)},
      {9, 0, "  [UNTAKEN ]" + blanks(18)},
      {10, 0x11, blanks(30)},
      {11, 0x11, blanks(30)},
      {13, 0x11, blanks(30)},
      {200, 0x11, blanks(30)},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << int(r.kind) << " result " << r.result);
    // With symbol and window off, every line ends in two blanks and a newline.
    EXPECT_EQ(printed(entry(r.kind, r.result), 0, 0), head + r.tail + "  \n");
  }
}

TEST(InstTraceListing, FailedFetchShowsBlankInstructionColumns) {
  // A failed fetch shows blank word and text columns of 8 and 32 characters, plus the TRAP marker.
  inst_trace_entry e = entry(TRACE_KIND_FETCH_FAILED);
  e.insn = 0;
  EXPECT_EQ(printed(e, 0, 0),
            " 7  40000000  " + blanks(8) + "  " + blanks(32) + "  [TRAP]" + blanks(22) + "  \n");
}

TEST(InstTraceListing, LoadEntryLinesUpWithOtherKinds) {
  inst_trace_entry load = entry(TRACE_KIND_ADDR_RESULT, 0x12345678, 0, 0x40001000);
  load.time = 100;
  load.insn = 0xd2027ff8;  // ld [%o1 - 8], %o1
  std::string want =
      " 100  40000000  d2027ff8  ld        [%o1 - 8], %o1        "
      "  [40001000 12345678]" +
      blanks(9) + "  w3  \n";
  // With the window column on, "w3" from cwp 3 follows the padded result columns.
  EXPECT_EQ(printed(load, 1, 1), want);
  inst_trace_entry one = entry(TRACE_KIND_RESULT);
  one.time = 100;
  one.insn = 0xd2027ff8;
  // A one-result entry puts its window column at the same offset, which shows the padding lines up
  // across kinds.
  EXPECT_EQ(printed(one, 1, 1).find("  w3"), want.find("  w3"));
}

TEST(InstTraceListing, WithoutSymbolsTheLineEndsInTwoBlanks) {
  std::string line = printed(entry(TRACE_KIND_RESULT), 1, 0);
  EXPECT_EQ(line.substr(line.size() - 3), "  \n");
}

// A ring of one processor filled as the step event fills it.
class InstTraceRing : public testing::Test {
 protected:
  // Two processors, processor 0 selected, and the bus trace of the memory path.
  void SetUp() override {
    // Two processors are configured with processor 0 selected, and the listings below decide on
    // CPU headers from this selection.
    the_system_ops().cpu_bus_trace = cpu_bus_trace;
    cpu_count() = 2;
    select_cpu(0);
  }
  // Takes n nop entries the way the step event does, ten time units and one word apart. For
  // example, first_time 10 and n 3 give times 10, 20 and 30 at 0x40000000, 0x40000004 and
  // 0x40000008.
  static void run(cpu_state &cpu, uint32_t first_time, int n) {
    for (int k = 0; k < n; k++) {
      uint32_t t = first_time + static_cast<uint32_t>(k) * 10;
      inst_trace_entry *e = inst_trace_take(cpu.itrace, t, 0x40000000 + 4u * k, 0x01000000, 0xe0);
      e->time = t;
    }
  }
  // Captures inst_trace_print for up to length entries of each processor whose bit is set in mask.
  static std::string list(int32_t length, uint32_t mask, int verbose = 0) {
    output_capture out;
    inst_trace_print(nullptr, verbose, length, mask);
    return out.take();
  }
};

// The expected line for one of run's entries: kind none, so 30 blank result columns, and no symbol
// or window.
std::string line_of(uint32_t time, uint32_t pc) {
  char buf[64];
  snprintf(buf, sizeof buf, " %u  %08x  01000000  ", time, pc);
  return buf + std::string("nop") + blanks(29) + blanks(30) + "  \n";
}

// Printed when the processor listed last holds no trace data.
const char *const no_data =
    "No trace data available.\n\nTo enable tracing:\n"
    "  Use inst len <N> to set instruction trace buffer length\n"
    "  Use ahb len <N> to set amba bus trace buffer length\n\n";
// Printed for a listing length of 0.
const char *const disable_hints =
    "To disable tracing:\n"
    "  Use inst len 0 to clear and disable instruction trace\n"
    "  Use ahb len 0 to clear and disable amba bus trace\n\n";

TEST_F(InstTraceRing, TakeAdvancesAndWraps) {
  inst_trace_ring &r = cpu_array()[0].itrace;
  ASSERT_EQ(inst_trace_set_length(&cpu_array()[0], 3), 0);
  EXPECT_EQ(r.length, 3u);
  EXPECT_EQ(r.tracing, 1u);
  // The first take lands in entries[0], becomes current, and records time, pc and word. Its window
  // is 2, from the 0xe2 passed in, and its kind stays none until the step fills it.
  inst_trace_entry *e = inst_trace_take(r, 5, 0x100, 0xabcdef01, 0xe2);
  EXPECT_EQ(e, &r.entries[0]);
  EXPECT_EQ(r.current, e);
  EXPECT_EQ(e->time, 5u);
  EXPECT_EQ(e->pc, 0x100u);
  EXPECT_EQ(e->insn, 0xabcdef01u);
  EXPECT_EQ(e->cwp, 2);
  EXPECT_EQ(e->kind, TRACE_KIND_NONE);
  inst_trace_take(r, 6, 0x104, 0, 0);
  EXPECT_EQ(r.wrapped, 0u);
  // The third take fills the last slot, so write_index returns to 0 and wrapped is set.
  inst_trace_take(r, 7, 0x108, 0, 0);
  EXPECT_EQ(r.write_index, 0u);
  EXPECT_EQ(r.wrapped, 1u);
}

TEST_F(InstTraceRing, WithoutRingTheSpareEntryIsReused) {
  inst_trace_ring &r = cpu_array()[0].itrace;
  // With a trace level but no ring, tracing is on, yet every take returns the same spare entry and
  // write_index stays 0.
  cpu_array()[0].trace_level = 1;
  inst_trace_set_active(r, cpu_array()[0].trace_level);
  EXPECT_EQ(r.tracing, 1u);
  EXPECT_EQ(inst_trace_take(r, 1, 0, 0, 0), &r.spare);
  EXPECT_EQ(inst_trace_take(r, 2, 4, 0, 0), &r.spare);
  EXPECT_EQ(r.write_index, 0u);
  inst_trace_set_active(r, 0);
  EXPECT_EQ(r.tracing, 0u);
}

TEST_F(InstTraceRing, LengthThatCannotBeHadLeavesTracingOff) {
  cpu_state &cpu = cpu_array()[0];
  ASSERT_EQ(inst_trace_set_length(&cpu, 8), 0);
  run(cpu, 10, 3);
  // A length above INST_TRACE_LENGTH_MAX returns 1 and leaves no ring; the three entries taken
  // before it are gone.
  EXPECT_EQ(inst_trace_set_length(&cpu, INST_TRACE_LENGTH_MAX + 1), 1);
  EXPECT_EQ(cpu.itrace.length, 0u);
  EXPECT_EQ(cpu.itrace.entries, nullptr);
  EXPECT_EQ(cpu.itrace.tracing, 0u);
  EXPECT_EQ(cpu.itrace.write_index, 0u);
  // The step event then has nothing to write into but the spare entry.
  EXPECT_EQ(inst_trace_take(cpu.itrace, 1, 0, 0, 0), &cpu.itrace.spare);
  EXPECT_EQ(list(30, 1), no_data);
  EXPECT_EQ(inst_trace_set_length(&cpu, 0), 0);
  EXPECT_EQ(cpu.itrace.tracing, 0u);
}

TEST_F(InstTraceRing, RingOfThreeAfterFiveListsOldestFirst) {
  cpu_state &cpu = cpu_array()[0];
  ASSERT_EQ(inst_trace_set_length(&cpu, 3), 0);
  // A ring of 3 keeps only times 30, 40 and 50 of the five, and lists them oldest first.
  run(cpu, 10, 5);  // times 10..50
  EXPECT_EQ(list(30, 1),
            line_of(30, 0x40000008) + line_of(40, 0x4000000c) + line_of(50, 0x40000010));
  EXPECT_EQ(list(2, 1), line_of(40, 0x4000000c) + line_of(50, 0x40000010));
  // A negative length lists everything held, the same as the ring's own length.
  EXPECT_EQ(list(-1, 1), list(3, 1));
}

TEST_F(InstTraceRing, UnwrappedRingListsWhatItHolds) {
  cpu_state &cpu = cpu_array()[0];
  ASSERT_EQ(inst_trace_set_length(&cpu, 10), 0);
  run(cpu, 10, 3);
  EXPECT_EQ(list(30, 1),
            line_of(10, 0x40000000) + line_of(20, 0x40000004) + line_of(30, 0x40000008));
  EXPECT_EQ(list(1, 1), line_of(30, 0x40000008));
  // In an unwrapped ring, a negative length lists the three entries held, not ten.
  EXPECT_EQ(list(-5, 1), list(3, 1));
}

TEST_F(InstTraceRing, LengthZeroPrintsTheDisableHints) { EXPECT_EQ(list(0, 1), disable_hints); }

// Bit k of mask selects processor k; headers are printed unless the mask is just the selected
// processor's bit.
TEST_F(InstTraceRing, HeadersUnlessTheMaskIsTheSelectedProcessor) {
  ASSERT_EQ(inst_trace_set_length(&cpu_array()[0], 4), 0);
  ASSERT_EQ(inst_trace_set_length(&cpu_array()[1], 4), 0);
  run(cpu_array()[0], 10, 1);
  run(cpu_array()[1], 15, 1);
  EXPECT_EQ(list(10, 1), line_of(10, 0x40000000));
  EXPECT_EQ(list(10, 2), "=== CPU 1 ===\n" + line_of(15, 0x40000000));
  EXPECT_EQ(list(10, 3), "=== CPU 0 ===\n" + line_of(10, 0x40000000) + "=== CPU 1 ===\n" +
                             line_of(15, 0x40000000));
  select_cpu(1);
  // After select_cpu(1), mask 2 is the selected processor alone, so no header is printed.
  EXPECT_EQ(list(10, 2), line_of(15, 0x40000000));
}

TEST_F(InstTraceRing, NoDataDependsOnTheLastProcessorOfTheMask) {
  ASSERT_EQ(inst_trace_set_length(&cpu_array()[0], 4), 0);
  run(cpu_array()[0], 10, 1);
  // Processor 1 has no ring and is the last one in mask 3, so the no-data text follows its header
  // even though processor 0 printed a line.
  EXPECT_EQ(list(10, 3), "=== CPU 0 ===\n" + line_of(10, 0x40000000) + "=== CPU 1 ===\n" + no_data);
  EXPECT_EQ(list(10, 0), no_data);
  // Bit 3 names no processor, since only two are configured.
  EXPECT_EQ(list(10, 1u << 3), no_data);  // not a configured processor
}

TEST_F(InstTraceRing, TclFormOfEntries) {
  cpu_state &cpu = cpu_array()[0];
  ASSERT_EQ(inst_trace_set_length(&cpu, 8), 0);
  struct row {
    uint8_t kind;
    uint32_t result;
    const char *text;
  };
  const row rows[] = {
      {0, 0, "{INST 7 0x40000000 0x01000000 {} 0}"},
      {1, 0x11, "{INST 7 0x40000000 0x01000000 {0x00000011} 0}"},
      {2, 0x11, "{INST 7 0x40000000 0x01000000 {0x00000011 0x00000022} 0}"},
      {3, 0x11, "{INST 7 0x40000000 0x01000000 {0x00000033 0x00000011} 0}"},
      {4, 0x11, "{INST 7 0x40000000 0x01000000 {0x00000033 0x00000011 0x00000022} 0}"},
      {5, 0x11, "{INST 7 0x40000000 0x01000000 {TRAP} 1}"},
      {6, 0x11, "{INST 7 0x40000000 0x01000000 {0x00000033 TRAP} 1}"},
      {7, 0x11, "{INST 7 0x40000000 0x01000000 {0x00000033 0x00000011 TRAP} 1}"},
      {8, 0x11, "{INST 7 0x40000000 0x01000000 {=>TRAP} 0}"},
      {9, 3, "{INST 7 0x40000000 0x01000000 {TAKEN(A)} 0}"},
      {9, 2, "{INST 7 0x40000000 0x01000000 {UNTAK(A)} 0}"},
      {9, 1, "{INST 7 0x40000000 0x01000000 {TAKEN} 0}"},
      {9, 0, "{INST 7 0x40000000 0x01000000 {UNTAKEN} 0}"},
      {10, 0, "{INST 7 0x40000000 0x01000000 {} 0}"},
      {11, 0, "{INST 7 0x40000000 0x01000000 {} 0}"},
      {12, 0, "{INST 7 0x40000000 0xffffffff {TRAP} 1}"},
      {13, 0, "{INST 7 0x40000000 0x01000000 {} 0}"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << int(r.kind));
    // Setting the length again for each row starts from an empty ring, so the cursor sees only
    // this row's entry.
    inst_trace_ring_set_length(cpu.itrace, 8);
    inst_trace_entry *e = inst_trace_take(cpu.itrace, 7, 0x40000000, 0x01000000, 0);
    *e = entry(r.kind, r.result);
    if (r.kind == TRACE_KIND_FETCH_FAILED) e->insn = 0;
    trace_buffer cursor;
    inst_trace_cursor_init(&cpu, &cursor, 0);
    trace_buffer *cursors[1] = {&cursor};
    // Each entry becomes "{INST time pc word {results} flag}" plus a blank. The flag is 1 for rows
    // showing a bare TRAP and 0 for "=>TRAP".
    char *text = trace_merge_tcl(1, cursors, 10, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string(r.text) + " ");
    // The merged text is released with free.
    free(text);
  }
}

TEST_F(InstTraceRing, CursorWalksTheRingForTheMerge) {
  cpu_state &cpu = cpu_array()[0];
  ASSERT_EQ(inst_trace_set_length(&cpu, 4), 0);
  // Six takes in a ring of 4 keep times 30 to 60.
  run(cpu, 10, 6);  // wrapped, times 30..60 kept
  trace_buffer cursor;
  inst_trace_cursor_init(&cpu, &cursor, 0);
  // reset reports the newest time held, 60, and the cursor counts all four entries.
  EXPECT_EQ(cursor.reset(&cursor), 60u);
  EXPECT_EQ(cursor.count, 4u);
  output_capture out;
  trace_buffer *cursors[1] = {&cursor};
  // The merge prints the four entries oldest first and returns how many it printed.
  EXPECT_EQ(trace_merge_print(1, cursors, 10, 0), 4u);
  EXPECT_EQ(out.take(), line_of(30, 0x40000008) + line_of(40, 0x4000000c) +
                            line_of(50, 0x40000010) + line_of(60, 0x40000014));
}

// Bus entries print a marker of their own, so the merge order is visible.
void bus_marker(const trace_entry *e) { sim_printf("bus %u\n", e->bus.address); }

TEST_F(InstTraceRing, HistMergesInstructionsWithTheirBusTransfers) {
  cpu_state &cpu = cpu_array()[0];
  // With no master set, processor 0's transfers are those traced on bus 0.
  cpu.master = nullptr;  // processor 0's bus is bus 0
  amba_bus &bus = amba_buses()[0];
  ASSERT_EQ(trace_buffer_init(&bus.trace, 8), 0);
  trace_buffer_ops_init(&bus.trace);
  // Bus entries at 15 and 25 fall between the instruction times 10, 20 and 30, so the interleaving
  // shows.
  for (uint32_t t : {15u, 25u}) {
    trace_entry *b = trace_buffer_next(&bus.trace);
    b->time = t;
    b->print = bus_marker;
    b->bus.address = t;
  }
  ASSERT_EQ(inst_trace_set_length(&cpu, 4), 0);
  run(cpu, 10, 3);  // 10, 20, 30
  output_capture out;
  hist_print(nullptr, 10, 1, 0);
  EXPECT_EQ(out.take(), line_of(10, 0x40000000) + " 15  bus 15\n" + line_of(20, 0x40000004) +
                            " 25  bus 25\n" + line_of(30, 0x40000008));
  // Length 2 counts merged entries from both sources, so the newest two are bus entry 25 and
  // instruction 30.
  hist_print(nullptr, 2, 1, 0);
  EXPECT_EQ(out.take(), " 25  bus 25\n" + line_of(30, 0x40000008));
  hist_print(nullptr, 0, 1, 0);
  EXPECT_EQ(out.take(), disable_hints);
  // Once both traces are cleared, the merge reports no data.
  trace_buffer_init(&bus.trace, 0);
  inst_trace_set_length(&cpu, 0);
  hist_print(nullptr, 10, 1, 0);
  EXPECT_EQ(out.take(), no_data);
}

TEST_F(InstTraceRing, BusTraceLengthAndListing) {
  output_capture out;
  EXPECT_EQ(bus_trace_set_length(4), 0);
  EXPECT_EQ(out.take(), "ahb trace history length = 4\n");
  // A ring that exists but is still empty also gives the no-data text.
  bus_trace_print(nullptr, 10);
  EXPECT_EQ(out.take(), no_data);
  amba_bus &bus = amba_buses()[0];
  // Five entries in a ring of 4 drop the oldest, time 5.
  for (uint32_t t : {5u, 6u, 7u, 8u, 9u}) {
    trace_entry *b = trace_buffer_next(&bus.trace);
    b->time = t;
    b->print = bus_marker;
    b->bus.address = t;
  }
  bus_trace_print(nullptr, 2);
  EXPECT_EQ(out.take(), " 8  bus 8\n 9  bus 9\n");
  // A negative length lists all four entries held.
  bus_trace_print(nullptr, -1);
  EXPECT_EQ(out.take(), " 6  bus 6\n 7  bus 7\n 8  bus 8\n 9  bus 9\n");
  bus_trace_print(nullptr, 0);
  EXPECT_EQ(out.take(), disable_hints);
  const int32_t too_long = static_cast<int32_t>(TRACE_DEPTH_MAX + 1);
  // A length above TRACE_DEPTH_MAX returns 1 and prints an allocation failure naming the length.
  EXPECT_EQ(bus_trace_set_length(too_long), 1);
  EXPECT_EQ(out.take(), "failed to allocate memory for ahb trace history length " +
                            std::to_string(too_long) + "\n");
  EXPECT_EQ(bus_trace_set_length(0), 0);
  EXPECT_EQ(out.take(), "ahb trace history length = 0\n");
}

TEST(TrapNames, EveryTrapType) {
  // Expected names indexed by trap type; unnamed types stay null and are expected as "".
  const char *names[256] = {};
  names[0x01] = "instruction access exception";
  names[0x02] = "illegal instruction";
  names[0x03] = "privileged instruction";
  names[0x04] = "fp disabled";
  names[0x05] = "window overflow";
  names[0x06] = "window underflow";
  names[0x07] = "mem address not aligned";
  names[0x08] = "fp exception";
  names[0x09] = "data access exception";
  names[0x0a] = "tag overflow";
  names[0x0b] = "watchpoint detected";
  names[0x20] = "r register access error";
  names[0x21] = "instruction access error";
  names[0x24] = "cp disabled";
  names[0x25] = "unimplemented FLUSH";
  names[0x28] = "cp exception";
  names[0x29] = "data access error";
  names[0x2a] = "division by zero";
  names[0x2b] = "data store error";
  names[0x2c] = "data access MMU miss";
  names[0x3c] = "instruction access MMU miss";
  std::string levels[16];
  // Types 0x11 to 0x1f are interrupt levels 1 to 15; levels keeps the strings alive so the c_str
  // pointers stay valid through the checks.
  for (int l = 1; l <= 15; l++) {
    levels[l] = "interrupt level " + std::to_string(l);
    names[0x10 + l] = levels[l].c_str();
  }
  for (uint32_t tt = 0; tt < 256; tt++) {
    SCOPED_TRACE(testing::Message() << "tt " << tt);
    EXPECT_STREQ(trap_name(tt), names[tt] ? names[tt] : "");
    // trap_type_text names whole ranges: from 0x80 trap instructions, and from 0x60
    // implementation-dependent exceptions. Below 0x60 it matches trap_name.
    const char *text = tt >= 0x80   ? "trap instruction"
                       : tt >= 0x60 ? "impl.-dependent exception"
                                    : (names[tt] ? names[tt] : "");
    EXPECT_STREQ(trap_type_text(tt), text);
  }
  // Past the table, trap_name gives "" while trap_type_text still applies its 0x80 range.
  EXPECT_STREQ(trap_name(0x1000), "");
  EXPECT_STREQ(trap_type_text(0x1000), "trap instruction");
}

}  // namespace
