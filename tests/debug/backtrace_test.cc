// Backtraces of a SPARC program built with symbols (target/debug/frames.c),
// run on the default system to breakpoints in a leaf function, a non-leaf
// function, a trap handler with traps disabled and the bottom of a deep
// recursion; frame chains that loop; the window order and memory as the
// program sees it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/run_loop.h"
#include "core/window_order.h"
#include "debug/backtrace.h"
#include "debug/profile.h"
#include "debug/symbols.h"
#include "libloader/loader/image_load.h"
#include "system/cpu_memory.h"
#include "system/machine.h"
#include "system/mmu.h"
#include "system/target_memory.h"
#include "tests/common/output_capture.h"
#include "tests/common/test_image.h"
#include "tests/debug/program_fixture.h"

namespace {

using systest::take_output;

constexpr uint32_t LEAF_ADD = 0x40001000;
constexpr uint32_t MIDDLE = 0x40001014;
constexpr uint32_t DEEP_BOTTOM = 0x40001060;
constexpr uint32_t TRAP_HANDLER = 0x40001110;
constexpr uint32_t STACK_TOP = 0x40400000;
constexpr int RECURSION_DEPTH = 150;

constexpr int REG_SP = 14, REG_O7 = 15, REG_L1 = 17, REG_FP = 30, REG_I7 = 31;

using systest::write_be;

std::string frame_line(int i, uint32_t pc, uint32_t sp, const char *name = nullptr,
                       uint32_t offset = 0) {
  char line[128];
  if (name)
    std::snprintf(line, sizeof line, "#%-2d  0x%08x   0x%08x   %s + 0x%x\n", i, pc, sp, name,
                  offset);
  else
    std::snprintf(line, sizeof line, "#%-2d  0x%08x   0x%08x\n", i, pc, sp);
  return line;
}

const char *const HEADER = "    %pc          %sp \n";

class Backtrace : public debugtest::ProgramTest {
 protected:
  cpu_state *cpu() { return &cpu_array()[0]; }

  // The default system with the frames program loaded and started.
  void start(std::initializer_list<std::pair<const char *, const char *>> options = {}) {
    build(options);
    load_program("debug_frames");
  }
  // Runs to the first arrival at the address.
  void run_to(uint32_t address) {
    run_to_breakpoint(address);
    ASSERT_EQ(cpu()->pc, address) << std::hex << cpu()->pc;
    ASSERT_EQ(cpu()->stop_reason, STOP_BREAKPOINT);
  }
  std::string backtrace() {
    take_output();
    backtrace_print(cpu());
    return take_output();
  }
};

TEST_F(Backtrace, InALeafFunction) {
  start();
  uint32_t bp = 0;
  ASSERT_EQ(breakpoint_address_from_text(cpu(), "leaf_add", &bp), 0);
  EXPECT_EQ(bp, LEAF_ADD) << "a leaf function stops at its first instruction";
  run_to(bp);
  EXPECT_EQ(backtrace(), std::string(HEADER) +
                             "#0   0x40001000   0x403ffe80   leaf_add + 0x0\n"
                             "#1   0x4000101c   0x403ffe80   middle + 0x8\n"
                             "#2   0x40001044   0x403ffee0   outer + 0x4\n"
                             "#3   0x400010c4   0x403fff40   frames_main + 0x4\n"
                             "#4   0x40001100   0x403fffa0   frames_run + 0x10\n");
}

TEST_F(Backtrace, InANonLeafFunction) {
  start();
  uint32_t bp = 0;
  ASSERT_EQ(breakpoint_address_from_text(cpu(), "middle", &bp), 0);
  EXPECT_EQ(bp, MIDDLE + 4) << "past the SAVE";
  run_to(bp);
  EXPECT_EQ(backtrace(), std::string(HEADER) +
                             "#0   0x40001018   0x403ffe80   middle + 0x4\n"
                             "#1   0x40001044   0x403ffee0   outer + 0x4\n"
                             "#2   0x400010c4   0x403fff40   frames_main + 0x4\n"
                             "#3   0x40001100   0x403fffa0   frames_run + 0x10\n");
}

TEST_F(Backtrace, InATrapHandlerWithTrapsDisabled) {
  start();
  run_to(TRAP_HANDLER + 4);
  ASSERT_EQ(cpu()->psr & PSR_ET, 0u);
  // Frame 1 is the trapped instruction (%l1), in the frame the handler made.
  EXPECT_EQ(backtrace(), std::string(HEADER) +
                             "#0   0x40001114   0x403ffee0   frames_trap_handler + 0x4\n"
                             "#1   0x400010b4   0x403ffee0   leaf_trap + 0x0\n"
                             "#2   0x400010d8   0x403fff40   frames_main + 0x18\n"
                             "#3   0x40001100   0x403fffa0   frames_run + 0x10\n");
  EXPECT_EQ(*cpu()->cur[REG_L1], 0x400010b4u);
}

TEST_F(Backtrace, DeepRecursionStopsAfter128Frames) {
  start();
  run_to(DEEP_BOTTOM);
  // Frames 2 and on are recursion levels whose windows were spilled to the stack.
  const uint32_t bottom_sp = STACK_TOP - 96 * (3 + RECURSION_DEPTH);
  std::string expected = std::string(HEADER) +
                         frame_line(0, DEEP_BOTTOM, bottom_sp, "deep_bottom", 0) +
                         frame_line(1, 0x400010a4, bottom_sp, "recurse", 0x2c);
  for (int i = 2; i < BACKTRACE_MAX_FRAMES; ++i)
    expected +=
        frame_line(i, 0x40001088, bottom_sp + 96 * static_cast<uint32_t>(i - 1), "recurse", 0x10);
  EXPECT_EQ(backtrace(), expected);
}

TEST_F(Backtrace, WithoutSymbolsNoLineNamesAFunction) {
  start();
  run_to(LEAF_ADD);
  symbols_clear();
  EXPECT_STREQ(symbol_name_at(LEAF_ADD), "");
  // Without the function table the leaf rule cannot apply: the caller's frame
  // is read from the stack pointer's save area.
  EXPECT_EQ(backtrace(), std::string(HEADER) +
                             "#0   0x40001000   0x403ffe80\n"
                             "#1   0x40001044   0x403ffee0\n"
                             "#2   0x400010c4   0x403fff40\n"
                             "#3   0x40001100   0x403fffa0\n");
}

TEST_F(Backtrace, FunctionOnStack) {
  start();
  run_to(LEAF_ADD);
  const struct {
    const char *name;
    int on_stack;
  } at_leaf[] = {
      {"leaf_add", 1}, {"middle", 1}, {"outer", 1},  {"frames_main", 1}, {"frames_run", 1},
      {"recurse", 0},  {"main", 0},   {"nosuch", 0}, {"sink", 0},
  };
  for (const auto &c : at_leaf) EXPECT_EQ(function_on_stack(cpu(), c.name), c.on_stack) << c.name;

  run_to(DEEP_BOTTOM);
  EXPECT_EQ(function_on_stack(cpu(), "recurse"), 1);
  EXPECT_EQ(function_on_stack(cpu(), "frames_main"), 0) << "beyond the first 10 frames";

  run_to(TRAP_HANDLER + 4);
  EXPECT_EQ(function_on_stack(cpu(), "frames_trap_handler"), 1);
  EXPECT_EQ(function_on_stack(cpu(), "leaf_trap"), 0) << "traps disabled: only frame 0";
  EXPECT_EQ(function_on_stack(cpu(), "frames_main"), 0);
}

// Frames visited by the shared walker.
bool collect(const stack_frame &f, void *user) {
  static_cast<std::vector<stack_frame> *>(user)->push_back(f);
  return true;
}

TEST_F(Backtrace, TheSharedWalkerFollowsItsRules) {
  start();
  run_to(TRAP_HANDLER + 4);
  std::vector<stack_frame> frames;
  EXPECT_EQ(stack_walk(cpu(), {500, true, false, true}, collect, &frames), 1);
  frames.clear();
  // Without the trap rule frame 1 is the handler window's stale %o7.
  const uint32_t o7 = *cpu()->cur[REG_O7];
  stack_walk(cpu(), {3, true, false, false}, collect, &frames);
  ASSERT_GE(frames.size(), 1u);
  if (frames.size() > 1) {
    EXPECT_EQ(frames[1].pc, o7);
  }
  frames.clear();
  EXPECT_EQ(stack_walk(cpu(), {2, true, true, false}, collect, &frames), 2);
  EXPECT_EQ(frames[1].pc, 0x400010b4u);
}

// The sampling profiler counts what is on each processor's stack.
class Profiler : public Backtrace {
 protected:
  // Counting restarted, then one sample of the processor where it stands.
  void sample_once() {
    profile_sample_period() = 1000;
    profile_enable();
    profile_sample_event(nullptr);
    take_output();
  }
  std::string report(uint32_t mask, uint32_t rows = UINT32_MAX) {
    take_output();
    profile_print(mask, rows);
    return take_output();
  }
  void TearDown() override {
    profile_disable();
    Backtrace::TearDown();
  }
};

const char *const PROFILE_HEAD =
    "Profile for CPU 0:\n\nfunction         ratio(%)\n--------         --------\n";

TEST_F(Profiler, ARecursionCountsOncePerSample) {
  start();
  run_to(DEEP_BOTTOM);
  sample_once();
  // 150 levels of recurse are one sample of it; only a start-up frame is not named.
  const std::string r = report(1);
  EXPECT_NE(r.find("recurse            100.00\n"), std::string::npos) << r;
  EXPECT_NE(r.find("deep_bottom        100.00\n"), std::string::npos) << r;
  EXPECT_EQ(r.find("leaf_add"), std::string::npos) << r;
  EXPECT_EQ(r.compare(0, std::strlen(PROFILE_HEAD), PROFILE_HEAD), 0) << r;
}

TEST_F(Profiler, WithTrapsDisabledOnlyTheFunctionAtThePcCounts) {
  start();
  run_to(TRAP_HANDLER + 4);
  sample_once();
  // A name of 19 letters widens the columns to 24 and the heading to 22.
  EXPECT_EQ(
      report(1),
      "Profile for CPU 0:\n\nfunction               ratio(%)\n--------               --------\n"
      "frames_trap_handler      100.00\n");
}

TEST_F(Profiler, ALeafFunctionCountsItsCallers) {
  start();
  run_to(LEAF_ADD);
  sample_once();
  profile_sample_event(nullptr);
  const std::string r = report(1, 3);
  // Two samples, the same functions in each; three rows at most.
  EXPECT_EQ(r, std::string(PROFILE_HEAD) + "leaf_add           100.00\n" +
                   "middle             100.00\n" + "outer              100.00\n");
}

TEST_F(Profiler, ProcessorsThatNeverStartedAreLeftOut) {
  start();
  run_to(LEAF_ADD);
  cpu()->started = false;
  sample_once();
  cpu()->started = true;
  // Nobody ran: the merged report has no rows and divides by nothing.
  EXPECT_EQ(report(0),
            "Merged profile for all started CPUs:\n\nfunction         ratio(%)\n--------         "
            "--------\n");
  EXPECT_EQ(report(1), std::string(PROFILE_HEAD) + "<not started>      100.00\n");
}

TEST_F(Profiler, NothingBeforeTheFirstSampleAndNothingAfterDisabling) {
  start();
  profile_sample_period() = 1000;
  profile_enable();
  EXPECT_EQ(report(0), "No profiling information available\n");
  profile_disable();
  EXPECT_EQ(profile_sample_period(), 0u);
  // A sampler still queued does nothing and is not queued again.
  profile_sample_event(nullptr);
  EXPECT_EQ(report(0), "No profiling information available\n");
}

class FrameChain : public Backtrace {
 protected:
  // A stopped processor in the default system without an image.
  void make() {
    build();
    take_output();
  }
};

TEST_F(FrameChain, ALoopingChainStopsAfter128Frames) {
  make();
  // Frame 0's stack pointer is the current window's: its save area is the
  // window's registers, which point on to a frame in memory, which points back.
  constexpr uint32_t X = 0x40100000, Y = 0x40100100;
  cpu()->pc = 0x40000100;
  *cpu()->cur[REG_SP] = X;
  *cpu()->cur[REG_FP] = Y;
  *cpu()->cur[REG_I7] = 0x40000200;
  write_be(Y + 56, X);
  write_be(Y + 60, 0x40000300);
  cpu()->psr |= PSR_ET;
  std::string expected = std::string(HEADER) + frame_line(0, 0x40000100, X);
  for (int i = 1; i < BACKTRACE_MAX_FRAMES; ++i)
    expected += i % 2 ? frame_line(i, 0x40000200, Y) : frame_line(i, 0x40000300, X);
  EXPECT_EQ(backtrace(), expected);
}

TEST_F(FrameChain, AFrameThatPointsAtItselfStopsToo) {
  make();
  constexpr uint32_t X = 0x40100000;
  cpu()->pc = 0x40000100;
  *cpu()->cur[REG_SP] = X;
  *cpu()->cur[REG_FP] = X;
  *cpu()->cur[REG_I7] = 0x40000104;
  cpu()->psr |= PSR_ET;
  const std::string out = backtrace();
  EXPECT_EQ(out.substr(out.rfind('#')), frame_line(127, 0x40000104, X));
  std::vector<stack_frame> frames;
  EXPECT_EQ(stack_walk(cpu(), {FUNCTION_ON_STACK_FRAMES, true, false, true}, collect, &frames), 10);
}

TEST_F(FrameChain, WalksEndAtBadStackPointersAndProgramCounters) {
  make();
  cpu()->psr |= PSR_ET;
  const struct {
    uint32_t pc, sp, next_pc, next_sp;
    int lines;
  } cases[] = {
      {0x40000100, 0, 0, 0, 0},                    // no stack: nothing
      {0x40000100, 0x40100002, 0, 0, 0},           // unaligned stack pointer
      {0x40000102, 0x40100000, 0, 0, 0},           // unaligned pc
      {0, 0x40100000, 0, 0, 0},                    // pc 0
      {0x40000100, 0x40100000, 0x40000200, 0, 1},  // the caller's stack pointer is 0
      {0x40000100, 0x40100000, 0, 0x40100100, 1},  // the caller's pc is 0
      {0x40000100, 0x40100000, 0x40000202, 0x40100100, 1},
      {0x40000100, 0x40100000, 0x40000200, 0x40100101, 1},
  };
  for (const auto &c : cases) {
    cpu()->pc = c.pc;
    *cpu()->cur[REG_SP] = c.sp;
    *cpu()->cur[REG_FP] = c.next_sp;
    *cpu()->cur[REG_I7] = c.next_pc;
    write_be(c.next_sp & ~3u, 0);  // a frame there would end in 0
    const std::string out = backtrace();
    int lines = 0;
    for (char ch : out) lines += ch == '#';
    EXPECT_EQ(lines, c.lines) << std::hex << c.pc << " " << c.sp << "\n" << out;
  }
}

TEST_F(FrameChain, FromAGivenFrameInAnMmuContext) {
  make();
  // Context 0: a region PTD; region 0x10 maps 16 MiB at 0x40000000.
  constexpr uint32_t CTX_TABLE = 0x40200000, REGIONS = 0x40200400;
  write_be(CTX_TABLE, (REGIONS >> 4) | 1);
  write_be(REGIONS + 4 * 0x10, ((0x40000000u >> 12) << 8) | (3u << 2) | 2);
  constexpr uint32_t V = 0x10100000, P = 0x40100000;
  write_be(P + 56, V + 0x100);
  write_be(P + 60, 0x40000200);
  write_be(P + 0x100 + 56, 0);
  write_be(P + 0x100 + 60, 0x40000300);
  take_output();
  backtrace_print_from(CTX_TABLE >> 4, 0, 0x40000100, V);
  EXPECT_EQ(take_output(), std::string(HEADER) + frame_line(0, 0x40000100, V) +
                               frame_line(1, 0x40000200, V + 0x100));
  // Physically the frame at V holds nothing: the walk ends with the unreadable caller.
  backtrace_print_from(0, -1, 0x40000100, P);
  EXPECT_EQ(take_output(), std::string(HEADER) + frame_line(0, 0x40000100, P) +
                               frame_line(1, 0x40000200, V + 0x100));
}

class WindowOrder : public Backtrace {};

TEST_F(WindowOrder, OldestResidentWindowFirst) {
  build();
  const struct {
    uint32_t wim, cwp;
    std::vector<uint32_t> windows;
  } cases[] = {
      {1u << 5, 2, {4, 3, 2}},
      {1u << 0, 6, {7, 6}},
      {1u << 3, 2, {2}},                       // the oldest is the current window
      {1u << 3, 3, {2, 1, 0, 7, 6, 5, 4, 3}},  // a trap into the invalid window
      {0, 5, {5}},                             // no invalid window
      {(1u << 6) | (1u << 1), 0, {0}},         // the lowest bit counts
  };
  for (const auto &c : cases) {
    cpu()->wim = c.wim;
    set_cwp(cpu(), c.cwp);
    for (uint32_t w = 0; w < 8; ++w) *cpu()->wmaps[w][REG_SP] = 0x40100000 + 0x100 * w;
    cpu_window_order(cpu());
    std::vector<uint32_t> got;
    for (int i = 0; i < cpu_window_order_size(cpu()); ++i) {
      got.push_back(cpu_window_order_window(cpu(), i));
      EXPECT_EQ(cpu_window_order_sp(cpu(), i), 0x40100000 + 0x100 * got.back());
    }
    EXPECT_EQ(got, c.windows) << "wim " << c.wim << " cwp " << c.cwp;
  }
}

TEST_F(WindowOrder, MemoryAsTheProgramSeesIt) {
  build();
  cpu()->wim = 1u << 4;
  set_cwp(cpu(), 2);
  constexpr uint32_t SA = 0x40100040;  // window 3's save area, in registers
  *cpu()->wmaps[3][REG_SP] = SA;
  *cpu()->wmaps[2][REG_SP] = 0x40100000;
  for (int r = 16; r < 32; ++r) *cpu()->wmaps[3][r] = 0x3000 + r;
  for (uint32_t a = 0x40100000; a < 0x40100100; a += 4) write_be(a, a);
  cpu_window_order(cpu());

  uint8_t b[0x100];
  // Window 2's save area at 0x40100000 ends where window 3's begins.
  ASSERT_EQ(target_read_with_windows(cpu(), 0x40100038, b, 16), 16u);
  auto word = [&b](int i) {
    return (uint32_t{b[4 * i]} << 24) | (uint32_t{b[4 * i + 1]} << 16) |
           (uint32_t{b[4 * i + 2]} << 8) | b[4 * i + 3];
  };
  EXPECT_EQ(word(0), *cpu()->wmaps[2][REG_FP]) << "window 2's %i6";
  EXPECT_EQ(word(1), *cpu()->wmaps[2][REG_I7]);
  EXPECT_EQ(word(2), 0x3010u) << "window 3's %l0";
  EXPECT_EQ(word(3), 0x3011u);
  // Past the save areas memory is read.
  ASSERT_EQ(target_read_with_windows(cpu(), 0x40100078, b, 16), 16u);
  EXPECT_EQ(word(0), 0x301eu);
  EXPECT_EQ(word(1), 0x301fu);
  EXPECT_EQ(word(2), 0x40100080u);
  // An unaligned range reads memory only.
  ASSERT_EQ(target_read_with_windows(cpu(), 0x40100042, b, 4), 4u);
  EXPECT_EQ(word(0), 0x00404010u);
  // With flat windows ("-mflat") memory only.
  vorn3_config().gdb_flat_windows = 1;
  ASSERT_EQ(target_read_with_windows(cpu(), 0x40100040, b, 4), 4u);
  EXPECT_EQ(word(0), 0x40100040u);
  vorn3_config().gdb_flat_windows = 0;
  uint32_t v = 0;
  ASSERT_EQ(target_read_word(cpu(), 0x40100040, &v), 0);
  EXPECT_EQ(v, 0x3010u);
  // Nothing at address 0xa0000000: the read ends there.
  EXPECT_EQ(target_read_word(cpu(), 0xa0000000, &v), 1);
  EXPECT_EQ(target_read_with_windows(cpu(), 0x1ffffff8, b, 16), 8u)
      << "the end of the PROM area ends the read";
  EXPECT_LE(target_read_with_windows(cpu(), 0xfffffffc, b, 16), 4u) << "no wrap past the top";
}

TEST_F(WindowOrder, EveryPageIsTranslated) {
  build();
  // Two consecutive virtual pages on physical pages that are not consecutive.
  constexpr uint32_t CTX = 0x40200000, REGIONS = 0x40200400, SEGMENTS = 0x40200800,
                     PAGES = 0x40200900;
  constexpr uint32_t P1 = 0x40300000, P2 = 0x40310000, V = 0x10000000;
  auto ptd = [](uint32_t table) { return (table >> 4) | 1; };
  auto pte = [](uint32_t pa) { return ((pa >> 12) << 8) | (3u << 2) | 2; };
  write_be(CTX, ptd(REGIONS));
  write_be(REGIONS + 4 * 0x10, ptd(SEGMENTS));
  write_be(SEGMENTS, ptd(PAGES));
  write_be(PAGES, pte(P1));
  write_be(PAGES + 4, pte(P2));
  write_be(P1 + 0xffc, 0x11111111);
  write_be(P1 + 0x1000, 0x33333333);  // what one translation of the first address would read next
  write_be(P2, 0x22222222);
  cpu()->mmu->context = 0;
  cpu()->mmu->context_table_pointer = CTX >> 4;
  mmu_control_write(cpu()->mmu, 1);
  uint8_t b[8];
  ASSERT_EQ(target_read_with_windows(cpu(), V + 0xffc, b, 8), 8u);
  EXPECT_EQ(b[3], 0x11);
  EXPECT_EQ(b[4], 0x22);
  ASSERT_EQ(target_read_with_windows(cpu(), V + 0xffe, b, 4), 4u);
  EXPECT_EQ(b[1], 0x11);
  EXPECT_EQ(b[2], 0x22);
  uint32_t v = 0;
  EXPECT_EQ(target_read_word(cpu(), V + 0x1000, &v), 0);
  EXPECT_EQ(v, 0x22222222u);
  // A page that does not translate is read at its own address, as debug reads do.
  EXPECT_EQ(target_read_word(cpu(), 0xa0000000, &v), 1);
}

TEST(BacktraceUnbuilt, NothingCrashes) {
  test_common::capture_start();
  backtrace_print(&cpu_array()[0]);
  EXPECT_EQ(function_on_stack(&cpu_array()[0], "main"), 0);
  EXPECT_EQ(test_common::take_output(), HEADER);
  test_common::capture_stop();
}

}  // namespace
