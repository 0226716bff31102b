// The Tcl command reg in a session on the default system.
#include <gtest/gtest.h>

#include <string>

#include "core/cpu_config.h"
#include "core/machine.h"
#include "tests/commands/command_fixture.h"

namespace cmdtest {
namespace {

// Every test calls build() itself, some more than once, with different options.
class RegCommand : public CommandTest {
 protected:
  // True when name is an element of the Tcl list, tested with lsearch -exact inside an expr.
  bool listed(const std::string &list, const std::string &name) {
    return ok("expr {[lsearch -exact {" + list + "} " + name + "] >= 0}") == "1";
  }
};

TEST_F(RegCommand, SetsThenShowsEveryName) {
  build();
  *cpu_array()[0].cur[10] = 77;  // %o2
  // Pairs set a register, and a lone name only reads it. The result holds every named register's
  // value, in order.
  EXPECT_EQ(ok("reg g1 123 o2"), "123 77");
  EXPECT_EQ(shown(), "     g1 = 123 (0x0000007b) \n     o2 = 77 (0x0000004d) \n");
  EXPECT_EQ(cpu_array()[0].g[1], 123u);
  // By the number rule the empty text is 0.
  EXPECT_EQ(ok("reg g1 {} o2"), "0 77");
  EXPECT_EQ(cpu_array()[0].g[1], 0u);
  shown();
  // A failing name ends the command after the names before it were set.
  EXPECT_EQ(fails("reg g2 5 g0 1 g3 6"), "Cannot set g0");
  EXPECT_EQ(cpu_array()[0].g[2], 5u);
  EXPECT_EQ(cpu_array()[0].g[3], 0u);
  EXPECT_EQ(shown(), "");
  // A processor word stands last.
  build({{"-numcpus", "2"}});
  ok("reg y 9 cpu1");
  EXPECT_EQ(cpu_array()[1].y, 9u);
  EXPECT_EQ(cpu_array()[0].y, 0u);
}

TEST_F(RegCommand, FloatsAndDoubles) {
  build();
  // Register n lives in fregs[n ^ 1]. "1.5" is stored as its single-precision bits 0x3fc00000,
  // while "3" is stored as the integer 3. A d register fills two f registers: d1 = 1.0 gives
  // 0x3ff00000 and 0, and d2 = 0x123456789 gives 1 and 0x23456789.
  ok("reg f0 1.5 f1 3 d1 1.0 d2 0x123456789");
  EXPECT_EQ(cpu_array()[0].fregs[0 ^ 1], 0x3fc00000u);
  EXPECT_EQ(cpu_array()[0].fregs[1 ^ 1], 3u);
  EXPECT_EQ(cpu_array()[0].fregs[2 ^ 1], 0x3ff00000u);
  EXPECT_EQ(cpu_array()[0].fregs[3 ^ 1], 0u);
  EXPECT_EQ(cpu_array()[0].fregs[4 ^ 1], 1u);
  EXPECT_EQ(cpu_array()[0].fregs[5 ^ 1], 0x23456789u);
  EXPECT_EQ(fails("reg f1 1.5x"), "No such register: 1.5x");
}

// With 32 windows the names reach w31. Only -w, -wg and -wr add the per-window forms.
TEST_F(RegCommand, NamesForCompletionFollowTheConfiguration) {
  build({{"-nwin", "32"}});
  std::string names = ok("reg -l");
  EXPECT_TRUE(listed(names, "w31"));
  EXPECT_TRUE(listed(names, "f31"));
  EXPECT_TRUE(listed(names, "d15"));
  EXPECT_FALSE(listed(names, "w31i0"));
  EXPECT_TRUE(listed(ok("reg -l -w"), "w31i0"));
  EXPECT_TRUE(listed(ok("reg -l -wg"), "w31g7"));
  EXPECT_TRUE(listed(ok("reg -l -wr"), "w31r31"));
  EXPECT_TRUE(listed(ok("reg -l -r"), "r31"));
  // The function runs after the options are applied and before the build. Without an FPU the f, d
  // and fsr names go away, and the default eight windows end at w7.
  build({}, [] { core_config().nofpu = 1; });
  names = ok("reg -l");
  EXPECT_FALSE(listed(names, "f0"));
  EXPECT_FALSE(listed(names, "d0"));
  EXPECT_FALSE(listed(names, "fsr"));
  EXPECT_TRUE(listed(names, "w7"));
  EXPECT_FALSE(listed(names, "w8"));
  EXPECT_EQ(fails("reg f0"), "No such register: f0");
}

TEST_F(RegCommand, WindowsBeyondTheProcessor) {
  build();
  EXPECT_EQ(fails("reg w8"), "Window not available (w8)");
  EXPECT_EQ(fails("reg w8i0 1"), "Window not available (w8i0)");
  EXPECT_EQ(fails("reg w100"), "Window not available (w100)");
  ok("reg w7i1 0x55");
  // Windows wrap: window 7's ins are the same registers as window 0's outs, so both read 0x55 =
  // 85.
  EXPECT_EQ(ok("reg w7i1 w0o1"), "85 85");  // window 7's ins are window 0's outs
}

}  // namespace
}  // namespace cmdtest
