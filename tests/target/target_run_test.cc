// The run-time of the target programs, run on the processor core over the flat
// test system: what each program prints on UART 0 and how it ends.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/run_loop.h"
#include "tests/core/flat_system.h"

namespace {

struct Outcome {
  int stop = 0;
  std::string uart;
  uint32_t exit_code = 0;  // %o0 at the exit trap
  uint32_t g1 = 0;
};

void load(const std::string &name, const flat::options &o) {
  flat::setup(o);
  uint32_t entry = 0;
  std::string error = flat::load_elf(flat::target_path(name), &entry);
  ASSERT_EQ(error, "") << name;
  for (int i = 0; i < o.cpus; i++) flat::set_pc(i, entry);
}

// After a run: the stop reason, the output and processor 0's exit registers.
Outcome finish() {
  cpu_state &c = cpu_array()[0];
  return Outcome{last_stop_reason(), flat::seen().uart, *c.cur[8], c.g[1]};
}

Outcome run_program(const std::string &name, const flat::options &o = flat::options()) {
  load(name, o);
  if (::testing::Test::HasFatalFailure()) return Outcome{};
  flat::run_cycles(200000000);
  return finish();
}

flat::options with_windows(int n) {
  flat::options o;
  o.nwindows = n;
  return o;
}

const char kHello[] =
    "Hello from SPARC\n"
    "fib(20) = 6765\n"
    "primes below 1000: 168\n"
    "sum of squares 1..100000 = 333338333350000\n";

TEST(TargetRun, HelloPrintsAndExitsNormally) {
  Outcome r = run_program("hello");
  EXPECT_EQ(r.stop, STOP_EXIT);
  EXPECT_EQ(r.uart, std::string(kHello) + "register windows: 8\n");
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(r.g1, 1u);
}

// The window handlers follow the count read at reset, whatever it is.
class TargetWindows : public ::testing::TestWithParam<int> {};

TEST_P(TargetWindows, RecursionTrapsAndFlushesWork) {
  Outcome r = run_program("rt_windows", with_windows(GetParam()));
  EXPECT_EQ(r.stop, STOP_EXIT);
  EXPECT_EQ(r.uart,
            "deep(200) = 20100\n"
            "flush: every frame on the stack\n"
            "trap from 40 depths: 51040\n"
            "deep(1000) = 500500\n");
  EXPECT_EQ(r.exit_code, 0u);
}

TEST_P(TargetWindows, HelloCountsTheWindows) {
  Outcome r = run_program("hello", with_windows(GetParam()));
  EXPECT_EQ(r.stop, STOP_EXIT);
  EXPECT_EQ(r.uart, std::string(kHello) + "register windows: " + std::to_string(GetParam()) + "\n");
}

TEST_P(TargetWindows, InterruptsRunAtTheirLevelAnywhere) {
  load("rt_irq", with_windows(GetParam()));
  ASSERT_FALSE(HasFatalFailure());
  flat::run_cycles(100000);
  EXPECT_EQ(flat::seen().uart, "waiting\n");
  cpu_set_irl(&cpu_array()[0], 5);
  flat::run_cycles(20000);
  EXPECT_EQ(flat::seen().uart, "waiting\ninterrupt tt=0x15 pil inside=5 pil after=0\n");
  EXPECT_EQ(flat::seen().irq_acks, 1);

  // Then a stream of them, at uneven intervals so that they land everywhere.
  for (int i = 0; i < 20000 && last_stop_reason() != STOP_EXIT; i++) {
    if (cpu_array()[0].pending_irl == 0) cpu_set_irl(&cpu_array()[0], 5);
    flat::run_cycles(700 + static_cast<uint64_t>(i % 11) * 37);
  }
  Outcome r = finish();
  EXPECT_EQ(r.stop, STOP_EXIT);
  EXPECT_EQ(r.uart,
            "waiting\n"
            "interrupt tt=0x15 pil inside=5 pil after=0\n"
            "storm: 100 of 100 right, handler right, interrupts many\n");
  EXPECT_GT(flat::seen().irq_acks, 50);
}

INSTANTIATE_TEST_SUITE_P(Counts, TargetWindows, ::testing::Values(3, 5, 8, 32));

// The output ends with the run-time's line for a trap nobody handles,
// "unexpected trap <trap> at 0x<address>", after `before`; the address holds
// the instruction that took the trap (`insn` under `mask`).
void expect_unexpected_trap(const std::string &uart, const std::string &before,
                            const std::string &trap, uint32_t mask, uint32_t insn) {
  EXPECT_EQ(uart.substr(0, before.size()), before);
  const std::string line = uart.size() > before.size() ? uart.substr(before.size()) : "";
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(line, m, std::regex("unexpected trap " + trap + " at 0x([0-9a-f]{8})\n")))
      << uart;
  const uint32_t address = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
  EXPECT_EQ(flat::read_word(address) & mask, insn) << std::hex << address;
}

constexpr uint32_t TA_0X55 = 0x91d02055u;
constexpr uint32_t OP3_MASK = 0xc1f80000u;  // op and op3
constexpr uint32_t UDIV = 0x80700000u;

const char kTrapsOutput[] =
    "service: 50 g5=0x5a5a z=1\n"
    "icc kept: 1\n"
    "faults: 0xa0 0xa1 0x02 0x07 0x2a\n";

TEST(TargetRun, TrapHandlersInC) {
  Outcome r = run_program("rt_traps");
  EXPECT_EQ(r.stop, STOP_EXIT);
  expect_unexpected_trap(r.uart, kTrapsOutput, "0xd5 \\(trap instruction\\)", ~0u, TA_0X55);
  EXPECT_EQ(r.exit_code, 0x1d5u) << "unhandled ta 0x55 exits with 0x100 | tt";
}

TEST(TargetRun, UnexpectedTrapIsNamedWithItsInstruction) {
  Outcome r = run_program("rt_divzero");
  EXPECT_EQ(r.stop, STOP_EXIT);
  expect_unexpected_trap(r.uart, "dividing by zero\n", "0x2a \\(division by zero\\)", OP3_MASK,
                         UDIV);
  EXPECT_EQ(r.exit_code, 0x12au);
}

// An interrupt that no handler takes is named with its level, 0x11 to 0x1f
// being levels 1 to 15.
TEST(TargetRun, UnexpectedInterruptIsNamedWithItsLevel) {
  struct Case {
    uint32_t level;
    const char *trap;
  };
  const Case cases[] = {
      {9, "0x19 \\(interrupt level 9\\)"},   {10, "0x1a \\(interrupt level 10\\)"},
      {11, "0x1b \\(interrupt level 11\\)"}, {12, "0x1c \\(interrupt level 12\\)"},
      {13, "0x1d \\(interrupt level 13\\)"}, {14, "0x1e \\(interrupt level 14\\)"},
      {15, "0x1f \\(interrupt level 15\\)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.level);
    load("rt_irq", flat::options());
    ASSERT_FALSE(HasFatalFailure());
    flat::run_cycles(100000);
    ASSERT_EQ(flat::seen().uart, "waiting\n");
    cpu_set_irl(&cpu_array()[0], c.level);
    flat::run_cycles(200000000);
    Outcome r = finish();
    EXPECT_EQ(r.stop, STOP_EXIT);
    // Anywhere in the waiting loop: any instruction.
    expect_unexpected_trap(r.uart, "waiting\n", c.trap, 0, 0);
    if (HasFatalFailure()) return;  // the first wrong line says enough
    EXPECT_EQ(r.exit_code, 0x110u + c.level);
  }
}

// A trap while the line is printed (UART 0 refuses the store) ends the
// program at once with its own code.
TEST(TargetRun, TrapWhileNamingATrapEndsTheProgram) {
  load("rt_divzero", flat::options());
  ASSERT_FALSE(HasFatalFailure());
  flat::fail_stores(flat::UART0_BASE, flat::UART0_BASE + 0x10);
  flat::run_cycles(200000000);
  Outcome r = finish();
  EXPECT_EQ(r.stop, STOP_EXIT);
  EXPECT_EQ(r.uart, "");
  EXPECT_EQ(r.exit_code, 0x12bu) << "data store error";
}

// Windowed code cannot run on two windows: it exits at once with 0x200 | 2.
TEST(TargetRun, WindowedProgramRefusesTwoWindows) {
  Outcome r = run_program("hello", with_windows(2));
  EXPECT_EQ(r.stop, STOP_EXIT);
  EXPECT_EQ(r.uart, "");
  EXPECT_EQ(r.exit_code, 0x202u);
}

// Flat builds run on any window count, two included.
class TargetFlat : public ::testing::TestWithParam<int> {};

TEST_P(TargetFlat, HelloRuns) {
  Outcome r = run_program("hello_flat", with_windows(GetParam()));
  EXPECT_EQ(r.stop, STOP_EXIT);
  EXPECT_EQ(r.uart, std::string(kHello) + "register windows: " + std::to_string(GetParam()) + "\n");
  EXPECT_EQ(r.exit_code, 0u);
}

TEST_P(TargetFlat, TrapHandlersInC) {
  Outcome r = run_program("rt_traps_flat", with_windows(GetParam()));
  EXPECT_EQ(r.stop, STOP_EXIT);
  expect_unexpected_trap(r.uart, kTrapsOutput, "0xd5 \\(trap instruction\\)", ~0u, TA_0X55);
  EXPECT_EQ(r.exit_code, 0x1d5u);
}

INSTANTIATE_TEST_SUITE_P(Counts, TargetFlat, ::testing::Values(2, 8));

TEST(TargetRun, PrintfFormats) {
  Outcome r = run_program("rt_printf");
  EXPECT_EQ(r.stop, STOP_EXIT);
  EXPECT_EQ(r.uart,
            "[-42] [7] [4000000000] [beef] [BEEF] [10]\n"
            "[00001234] [    1234] [1234    ] [  -12] [-12  ] [-0012]\n"
            "[a] [  b] [str] [    ab] [ab    ] [(null)]\n"
            "[0x40001000] [%] [   9] [123456789] [-5]\n"
            "[-1234567890123] [18446744073709551615] [123456789abcdef] [-9223372036854775808]\n"
            "snprintf: 20 \"truncated-text-\"\n"
            "snprintf size 0: 3\n"
            "udiv 60129542263 umod 72\n"
            "div -142857142857 mod -1\n"
            "div by big 4275878552\n");
}

// The compiler's helper calls, checked against values worked out on the host.
const char kHelpersOutput[] =
    "shift  0: 0123456789abcdef 0123456789abcdef fedcba9876543211\n"
    "shift  1: 02468acf13579bde 0091a2b3c4d5e6f7 ff6e5d4c3b2a1908\n"
    "shift 31: c4d5e6f780000000 0000000002468acf fffffffffdb97530\n"
    "shift 32: 89abcdef00000000 0000000001234567 fffffffffedcba98\n"
    "shift 33: 13579bde00000000 000000000091a2b3 ffffffffff6e5d4c\n"
    "shift 63: 8000000000000000 0000000000000000 ffffffffffffffff\n"
    "mul dca5e20890f2a521 -245956587649460685\n"
    "cmp 1 1 1\n"
    "div 81985529216486 -81985529216486 895 -895\n"
    "bits 00000001: clz 31 ctz 0 ffs 1 pop 1 parity 1 bswap 01000000\n"
    "bits 80000000: clz 0 ctz 31 ffs 32 pop 1 parity 1 bswap 00000080\n"
    "bits 00f00000: clz 8 ctz 20 ffs 21 pop 4 parity 0 bswap 0000f000\n"
    "bits ffffffff: clz 0 ctz 0 ffs 1 pop 32 parity 0 bswap ffffffff\n"
    "bits64: clz 7 ctz 4 pop 32 bswap efcdab8967452301\n"
    "to double: 1 1 1\n"
    "to float: 1 1\n"
    "from double 0: 0 0\n"
    "from double 1: 1 1\n"
    "from double 2: -2 0\n"
    "from double 3: 9007199254740992 9007199254740992\n"
    "from double 4: 9223372036854775807 18446744073709551615\n"
    "from double 5: -9223372036854775808 0\n";

TEST(TargetRun, CompilerHelpers) {
  Outcome r = run_program("rt_helpers");
  EXPECT_EQ(r.stop, STOP_EXIT);
  EXPECT_EQ(r.uart, kHelpersOutput);
}

// Linked as for PROM (code apart, .data copied at start-up, the script's
// stack), here with the "PROM" in the lower half of SRAM. A boot stack in %fp
// is ignored: without the boot set-up it would be stale.
TEST(TargetRun, PromLayoutCopiesDataAndUsesTheScriptStack) {
  load("rt_helpers_split", flat::options());
  ASSERT_FALSE(HasFatalFailure());
  *cpu_array()[0].cur[30] = 0x40200000u;
  flat::run_cycles(200000000);
  Outcome r = finish();
  EXPECT_EQ(r.stop, STOP_EXIT);
  EXPECT_EQ(r.uart, kHelpersOutput);
  EXPECT_EQ(cpu_array()[0].cur[14][0] & 0xfff00000u, 0x40700000u)
      << "stack near the top of the upper half";
}

TEST(TargetRun, ProgramWithoutStartUpCode) {
  Outcome r = run_program("rt_nocrt");
  EXPECT_EQ(r.stop, STOP_EXIT);
  EXPECT_EQ(r.uart, "K");
  EXPECT_EQ(r.exit_code, 42u);
}

// The simulator's boot set-up leaves the stack top in %fp; the start-up code
// takes it when it is plausible and else the linker script's top of SRAM.
TEST(TargetRun, StackTopFromTheBootSetUpWhenPlausible) {
  struct Case {
    uint32_t fp;
    const char *printed;
  };
  const Case cases[] = {
      {0x00000000u, "stack top 0x40800000\n"},  // no boot set-up
      {0x40700000u, "stack top 0x40700000\n"},  // "-stack" or a smaller RAM
      {0x40700004u, "stack top 0x40800000\n"},  // not 8-byte aligned
      {0x90000000u, "stack top 0x40800000\n"},  // outside RAM
      {0x40000100u, "stack top 0x40800000\n"},  // inside the image
  };
  for (const Case &c : cases) {
    load("rt_stack", flat::options());
    ASSERT_FALSE(HasFatalFailure());
    *cpu_array()[0].cur[30] = c.fp;
    flat::run_cycles(10000000);
    Outcome r = finish();
    EXPECT_EQ(r.stop, STOP_EXIT) << std::hex << c.fp;
    EXPECT_EQ(r.uart, c.printed) << std::hex << c.fp;
  }
}

// Processor 1 starts later, as the interrupt controller would start it.
TEST(TargetRun, SecondProcessorRunsSecondaryMain) {
  flat::options o;
  o.cpus = 2;
  load("rt_smp", o);
  ASSERT_FALSE(HasFatalFailure());
  flat::run_cycles(100000);
  EXPECT_EQ(flat::seen().uart, "");
  cpu_start(&cpu_array()[1]);
  flat::run_cycles(10000000);
  Outcome r = finish();
  EXPECT_EQ(r.stop, STOP_EXIT);
  EXPECT_EQ(r.uart, "cpu 1: sum 5050, stack 64 KiB below cpu 0's\n");
}

}  // namespace
