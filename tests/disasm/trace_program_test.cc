// A small SPARC program run on the flat test system: what the trace listings,
// the trace level printing of the step event and the stop report print for it.
#include <gtest/gtest.h>

#include <string>

#include "core/cpu.h"
#include "core/inst_trace.h"
#include "core/machine.h"
#include "core/run_loop.h"
#include "tests/core/flat_system.h"
#include "tests/core/sparc_asm.h"

namespace {

using namespace sparc;

constexpr uint32_t CODE = flat::RAM_BASE;

// mov 5, %o0; sethi; st; ld; cmp; bne,a (untaken: its delay slot is annulled);
// be,a (taken, so its delay slot runs); add in the delay slot; then an unimp
// that stops the processor in error mode (traps are disabled).
void load_program(const flat::options &o = flat::options()) {
  flat::setup(o);
  flat::write_words(CODE, {
                              alui(op::OR, o0, g0, 5),
                              sethi(o1, 0x40020000),
                              memi(0x04, o0, o1, 4),
                              memi(0x00, o2, o1, 4),
                              alui(op::SUBCC, g0, o2, 5),
                              bicc(CNE, 3, true),
                              alui(op::ADD, o2, o2, 7),
                              bicc(CE, 3, true),
                              alui(op::ADD, o2, o2, 1),
                              0x00000000,
                              0x00000000,
                          });
}

int run(int trace_level) {
  run_duration d{0, 0, 0};
  return run_and_report(nullptr, d, trace_level, 0);
}

using TraceProgram = testing::Test;

const char *const listing =
    " 1  40000000  90102005  mov       0x5, %o0                [00000005]                    w0  \n"
    " 2  40000004  13100080  sethi     %hi(0x40020000), %o1    [40020000]                    w0  \n"
    " 4  40000008  d0226004  st        %o0, [%o1 + 0x4]        [40020004 00000005]           w0  \n"
    " 5  4000000c  d4026004  ld        [%o1 + 0x4], %o2        [40020004 00000005]           w0  \n"
    " 7  40000010  80a2a005  cmp       %o2, 0x5                [00000000]                    w0  \n"
    " 11  40000014  32800003  bne,a     0x40000020              [UNTAK(A)]                    w0  "
    "\n"
    " 13  4000001c  22800003  be,a      0x40000028              [TAKEN   ]                    w0  "
    "\n"
    " 14  40000020  9402a001  add       %o2, 0x1, %o2           [00000006]                    w0  "
    "\n"
    " 21  40000028  00000000  unimp                             [TRAP]                        w0  "
    "\n";

TEST_F(TraceProgram, InstListingOfTheRunOldestFirst) {
  load_program();
  ASSERT_EQ(inst_trace_set_length(&cpu_array()[0], 16), 0);
  EXPECT_EQ(run(0), 0);
  flat::seen().console.clear();
  inst_trace_print(nullptr, 1, 30, 1);
  EXPECT_EQ(flat::seen().console, listing);
}

TEST_F(TraceProgram, TraceLevelPrintsEachEntryAsItCompletes) {
  load_program();
  EXPECT_EQ(run(2), 0);
  const std::string &out = flat::seen().console;
  // Without a ring the spare entry carries each instruction to the listing.
  EXPECT_EQ(out.substr(0, std::string(listing).size()), listing);
  EXPECT_EQ(cpu_array()[0].itrace.length, 0u);
}

TEST_F(TraceProgram, StopReportNamesTheTrapAndDisassemblesThePc) {
  load_program();
  EXPECT_EQ(run(0), 0);
  EXPECT_EQ(flat::seen().console,
            "\nCPU 0 in error mode: tt=0x02, illegal instruction\n"
            "Before trap:         tt=0x00, \n"
            "       21  40000028  00000000   unimp" +
                std::string(30, ' ') + "\n");
}

TEST_F(TraceProgram, WindowBeforeTheStopReportWhenAsked) {
  flat::options o;
  o.config.show_window = 4;
  load_program(o);
  EXPECT_EQ(run(0), 0);
  const std::string &out = flat::seen().console;
  // The window comes before the stop report.
  EXPECT_EQ(out.substr(0, out.find("\nCPU 0 in error mode")),
            "  40000024  00000000  unimp\n"
            "> 40000028  00000000  unimp\n"
            "v 4000002c  00000000  unimp\n"
            "  40000030  00000000  unimp\n");
}

}  // namespace
