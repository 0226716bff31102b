// Register windows, WIM and processor masks.
#include "core/machine.h"
#include "tests/core/core_test_util.h"

using namespace coretest;
using namespace sparc;

// With eight windows a SAVE from window 0 goes to window 7. o1 = o0 + 5 = 37 + 5 = 42 reads o0 in
// the old window and writes o1 in the new one.
TEST(Windows, SaveFromWindowZeroGoesToTheLastWindowWhoseInsAreOurOuts) {
  load({alui(op::SAVE, o1, o0, 5)});
  R(o0) = 37;
  flat::run_steps(1);
  EXPECT_EQ(cpu0().psr & PSR_CWP, 7u);
  EXPECT_EQ(R(o1), 42u);  // rd is written in the new window
  R(i3) = 0x1234;         // window 7's ins are window 0's outs
  // Writing i3 in window 7 shows through window 0's map for o3 because the two names share one
  // register.
  EXPECT_EQ(*cpu0().wmaps[0][o3], 0x1234u);
}

TEST(Windows, ThirtyTwoWindowsHaveAllOnesMasks) {
  flat::options o;
  o.nwindows = 32;
  flat::setup(o);
  // With 32 windows every WIM bit is an implemented window, so both masks and WIM keep all ones.
  EXPECT_EQ(cpu0().win_mask_cfg, 0xffffffffu);
  EXPECT_EQ(cpu0().win_mask_impl, 0xffffffffu);
  cpu_set_wim(&cpu0(), 0xffffffffu);
  EXPECT_EQ(cpu0().wim, 0xffffffffu);
}

TEST(Windows, WimKeepsOnlyImplementedWindows) {
  flat::setup();
  cpu_set_wim(&cpu0(), 0xffffffffu);
  // The default eight windows leave only the low eight WIM bits.
  EXPECT_EQ(cpu0().wim, 0xffu);
}

TEST(Windows, EveryWindowCountWrapsItsMaps) {
  for (uint32_t n : {2u, 3u, 5u, 8u, 16u, 31u, 32u}) {
    flat::options o;
    o.nwindows = static_cast<int>(n);
    flat::setup(o);
    cpu_state &c = cpu0();
    for (uint32_t j = 0; j < n; ++j) {
      // For example, with 3 windows window 0's outs are window 2's ins; globals map to the same
      // registers in every window.
      const uint32_t below = (j + n - 1) % n;  // the window a SAVE goes to
      EXPECT_EQ(c.wmaps[below][i0], c.wmaps[j][o0]) << n << " windows, window " << j;
      EXPECT_EQ(c.wmaps[j][g5], &c.g[5]);
    }
  }
}

TEST(Windows, ProcessorMasks) {
  flat::options o;
  o.cpus = 3;
  flat::setup(o);
  // With three CPUs a mask names a CPU only if it has exactly one bit set; zero or two bits give
  // -1.
  EXPECT_EQ(cpu_index_from_mask(0b0110), -1);
  EXPECT_EQ(cpu_index_from_mask(0b0100), 2);
  EXPECT_EQ(cpu_index_from_mask(0), -1);
  EXPECT_EQ(cpu_mask_of(3), 8u);
  EXPECT_EQ(cpu_mask_of(4), 0u);
  EXPECT_EQ(cpu_mask_of(-1), 0u);
  // Only the three existing CPUs' bits are counted, so 0xf gives 3.
  EXPECT_EQ(cpu_mask_count(0xf), 3);
  // An index out of range returns 1, while selecting CPU 2 returns 0 and makes it current.
  EXPECT_EQ(select_cpu(3), 1);
  EXPECT_EQ(select_cpu(-1), 1);
  EXPECT_EQ(select_cpu(2), 0);
  EXPECT_EQ(current_cpu(), &cpu_array()[2]);
  EXPECT_EQ(cpu_by_mask_bit(2), &cpu_array()[1]);
  EXPECT_EQ(cpu_by_mask_bit(4), nullptr);
  // There is no CPU 3, so setting its hook returns 1.
  EXPECT_EQ(cpu_set_insn_hook(3, nullptr), 1);
}
