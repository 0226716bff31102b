// SPARC programs built from target/core, run on the flat test system; their
// output is checked against the SPARC V8 definitions computed on the host.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "core/run_loop.h"
#include "tests/common/text_format.h"
#include "tests/core/core_test_util.h"

using namespace coretest;

namespace {

// Runs an image to its exit; returns what it printed on UART 0.
std::string run_program(const std::string &name, int nwindows = 8) {
  // The window count goes into the options given to flat::setup before the image is loaded, so
  // each call can run the same image with a different number of register windows.
  flat::options o;
  o.nwindows = nwindows;
  flat::setup(o);
  uint32_t entry = 0;
  // An empty error string means the load worked; entry then holds the image's entry point, which
  // becomes CPU 0's starting pc.
  const std::string err = flat::load_elf(flat::target_path(name), &entry);
  EXPECT_EQ(err, "") << name;
  flat::set_pc(0, entry);
  // The cycle count is only a ceiling: a program that exits earlier ends the run with STOP_EXIT,
  // which the next check requires.
  flat::run_cycles(400000000);
  EXPECT_EQ(last_stop_reason(), STOP_EXIT) << name << ": " << flat::seen().console;
  EXPECT_EQ(flat::seen().console, "\nProgram exited normally on CPU 0.\n");
  // Besides the exit message, the value left in %o0 must be zero.
  EXPECT_EQ(R(sparc::o0), 0u) << "exit code";
  // Only the UART 0 text is returned; the console text has already been matched against the exact
  // exit message, so any extra console output fails the test.
  return flat::seen().uart;
}

using test_common::fmt;

// These are the bit weights of the icc nibble, N highest as in the V8 PSR icc field; the muldiv
// lines print flags packed the same way.
constexpr uint32_t N = 8, Z = 4, V = 2, C = 1;

// N copies bit 31 of the result, and Z is set only for an all-zero result; e.g. nz(0x80000000) =
// 8, nz(0) = 4, nz(1) = 0.
uint32_t nz(uint32_t r) { return (r >> 31 ? N : 0) | (r == 0 ? Z : 0); }

// V comes from redoing the sum in 64 bits: it is set when the exact signed sum differs from the
// 32-bit result read as signed. E.g. 0x7fffffff + 1 gives s = 2^31 but int32_t(r) = -2^31, so V
// and N are set, C is not, and icc is 0xa.
uint32_t add_icc(uint32_t a, uint32_t b) {
  const uint32_t r = a + b;
  const int64_t s = int64_t{int32_t(a)} + int32_t(b);
  return nz(r) | (s != int32_t(r) ? V : 0) | (uint64_t{a} + b > 0xffffffffu ? C : 0);
}
// C here is the borrow, set when a < b unsigned; e.g. 0 - 1 gives r = 0xffffffff with N and C set
// and no V, since -1 fits, so icc is 0x9.
uint32_t sub_icc(uint32_t a, uint32_t b) {
  const uint32_t r = a - b;
  const int64_t s = int64_t{int32_t(a)} - int32_t(b);
  return nz(r) | (s != int32_t(r) ? V : 0) | (a < b ? C : 0);
}

// The V8 branch conditions on an icc nibble.
bool holds(uint32_t cond, uint32_t icc) {
  const bool n = icc & N, z = icc & Z, v = icc & V, c = icc & C;
  // Conditions 0 to 7 and 8 (always) are written out; 9 to 15 are their negations, so the default
  // case uses !holds(cond - 8). E.g. cond 10 is !(z || n != v), numbered as CG in sparc_asm.h.
  switch (cond) {
    case 0: return false;
    case 1: return z;
    case 2: return z || (n != v);
    case 3: return n != v;
    case 4: return c || z;
    case 5: return c;
    case 6: return n;
    case 7: return v;
    case 8: return true;
    default: return !holds(cond - 8, icc);
  }
}

}  // namespace

// Builds the expected UART text from the host flag models: subtract first, then add, each over all
// 25 operand pairs, giving 50 lines.
TEST(Programs, EveryBiccConditionOverOperandPairs) {
  const uint32_t values[] = {0, 1, 0xffffffffu, 0x7fffffffu, 0x80000000u};
  std::string expected;
  for (int op = 0; op < 2; ++op)
    for (uint32_t a : values)
      for (uint32_t b : values) {
        const uint32_t icc = op ? add_icc(a, b) : sub_icc(a, b);
        uint32_t mask = 0;
        std::string annulled;
        for (uint32_t cond = 0; cond < 16; ++cond) {
          const bool t = holds(cond, icc);
          // Bit cond of the mask is the outcome of condition cond. E.g. sub 0 - 0 gives icc Z, so
          // conditions 1, 2, 4, 8, 11, 13, 14 and 15 hold and the mask is 0xe916.
          mask |= (t ? 1u : 0u) << cond;
          // Taken: the slot runs (+2), then the target (+1); BA,a skips its
          // slot; untaken annulled branches skip the slot and the target.
          annulled += cond == 8 ? '1' : t ? '3' : '0';
        }
        // E.g. sub 0 - 0 gives the line "sub 00000000 00000000 e916 0330300010030333"; the line
        // order must follow the program's own loop order.
        expected += fmt("%s %08x %08x %04x %s\n", op ? "add" : "sub", a, b, mask, annulled.c_str());
      }
  EXPECT_EQ(run_program("core_bicc"), expected);
}

TEST(Programs, SameBranchWordsAtTwoAddressesGoWhereTheirOwnAddressSays) {
  // Each twin: its number plus ten times that of the subroutine it called.
  EXPECT_EQ(run_program("core_twins"), fmt("twins 11 22\nsum %u\n", 100 * (11 * 3 + 22)));
}

TEST(Programs, CallsOverflowAndUnderflowTheWindowsForEveryCount) {
  // The same recursion on the host.
  struct host {
    // The host copy of the program's recursion: each level passes n*3+a and b+n down and adds l -
    // m on the way back, so depth d makes d + 1 nested calls.
    static unsigned depth_sum(unsigned n, unsigned a, unsigned b) {
      if (n == 0) return a ^ b;
      const unsigned l = n * 3 + a, m = b + n;
      return depth_sum(n - 1, l, m) + l - m;
    }
  };
  unsigned total = 0;
  // Seven depths, 1, 2, 4, ..., 64, each starting from a = d, b = 7. For d = 1: l = 4, m = 8,
  // depth_sum(0, 4, 8) = 4 ^ 8 = 12, and 12 + 4 - 8 = 8.
  for (unsigned d = 1; d <= 64; d *= 2) total += host::depth_sum(d, d, 7);
  // The same image runs with each window count, odd ones included; only the first line of the
  // expected text changes.
  for (int nwin : {3, 4, 5, 8, 16, 31, 32}) {
    SCOPED_TRACE(nwin);
    EXPECT_EQ(run_program("core_windows", nwin),
              fmt("windows %d\ndepth %u\nfib 6765\n", nwin, total));
  }
}

TEST(Programs, MultiplyAndDivideWithY) {
  struct mcase {
    uint32_t y, a, b;
  };
  const mcase mul_cases[] = {
      {0, 3, 5},
      {0, 0xffffffffu, 0xffffffffu},
      {0, 0xfffffffeu, 3},
      {0, 0x10000u, 0x10000u},
      {0, 0x80000000u, 0x80000000u},
      {0, 0x7fffffffu, 0xffffffffu},
      {0, 0, 0x12345678u},
  };
  const mcase div_cases[] = {
      {0, 100, 7},
      {0, 0xffffffffu, 1},
      {1, 0, 1},
      {1, 0, 2},
      {0xffffffffu, 0xffffff9cu, 7},
      {0x80000000u, 0, 0xffffffffu},
      {0xffffffffu, 0x80000000u, 1},
      {0xfffffffeu, 0xffffffffu, 2},
      {0, 0x80000000u, 0xffffffffu},
      {0xfffffffeu, 0, 1},
      {0, 0x7fffffffu, 0xffffffffu},
      {0x12345678u, 0x9abcdef0u, 0x80000000u},
  };
  auto line = [](const char *op, const mcase &c, uint32_t rd, uint32_t y, uint32_t icc) {
    return fmt("%-6s %08x %08x %08x %08x %08x %x\n", op, c.y, c.a, c.b, rd, y, icc);
  };
  std::string expected;
  for (const mcase &c : mul_cases) {
    // Products are taken in 128 bits so both halves are exact: the low word goes to rd and the
    // high word to Y. E.g. 0xffffffff * 0xffffffff is 0xfffffffe00000001 unsigned (rd 1, Y
    // fffffffe), but signed it is -1 * -1 = 1 (rd 1, Y 0).
    const unsigned __int128 up = static_cast<unsigned __int128>(c.a) * c.b;
    const __int128 sp = static_cast<__int128>(int32_t(c.a)) * int32_t(c.b);
    const uint32_t ur = uint32_t(up), uy = uint32_t(up >> 32);
    const uint32_t sr = uint32_t(sp), sy = uint32_t(static_cast<unsigned __int128>(sp) >> 32);
    // The forms without cc are expected to print icc Z whatever the product; the cc forms print nz
    // of the low word, and V and C are never expected.
    expected += line("umul", c, ur, uy, Z);
    expected += line("smul", c, sr, sy, Z);
    expected += line("umulcc", c, ur, uy, nz(ur));
    expected += line("smulcc", c, sr, sy, nz(sr));
  }
  for (const mcase &c : div_cases) {
    // The dividend is Y:a with Y as the high word. E.g. Y = 1, a = 0 is 2^32: divided by 1 it
    // overflows and saturates to 0xffffffff, while divided by 2 it gives 0x80000000 exactly.
    const unsigned __int128 ud = (static_cast<unsigned __int128>(c.y) << 32) | c.a;
    const unsigned __int128 uq = ud / c.b;
    const bool uov = uq > 0xffffffffu;
    const uint32_t ur = uov ? 0xffffffffu : uint32_t(uq);
    // The signed dividend is the same 64 bits read as an int64. E.g. Y = 0xffffffff, a =
    // 0xffffff9c is -100, and -100 / 7 truncates toward zero to -14.
    const __int128 sd = static_cast<int64_t>((uint64_t{c.y} << 32) | c.a);
    const __int128 sq = sd / int32_t(c.b);  // 128-bit: even -2^63 / -1 is exact
    bool sov;
    uint32_t sr;
    // Out-of-range quotients saturate toward their sign and set V. E.g. Y = 0xfffffffe, a = 0 is
    // -2^33; over 1 that is below INT32_MIN, so rd is 0x80000000.
    if (sq > INT32_MAX) {
      sr = 0x7fffffffu;
      sov = true;
    } else if (sq < INT32_MIN) {
      sr = 0x80000000u;
      sov = true;
    } else {
      // Even an in-range -2^31 can overflow. E.g. Y = 0xfffffffe, a = 0xffffffff is -(2^32 + 1);
      // halved, it truncates to -2^31 with remainder -1, so V is expected.
      sr = uint32_t(int32_t(sq));
      // The system flags -2^31 as an overflow when the division is inexact.
      sov = sq == INT32_MIN && sd % int32_t(c.b) != 0;
    }
    expected += line("udiv", c, ur, c.y, Z);
    expected += line("sdiv", c, sr, c.y, Z);
    // An overflowing udivcc is expected to report N and V together (0xa) with no Z; otherwise its
    // flags are nz of the quotient.
    expected += line("udivcc", c, ur, c.y, uov ? N | V : nz(ur));
    // N follows the sign of the possibly saturated result, and Z is only possible without
    // overflow. E.g. a saturated 0x7fffffff gives icc 2 and 0x80000000 gives 0xa.
    expected += line("sdivcc", c, sr, c.y, (sr >> 31 ? N : 0) | (sov ? V : sr == 0 ? Z : 0));
  }
  EXPECT_EQ(run_program("core_muldiv"), expected);
}

TEST(Programs, TaggedArithmetic) {
  const uint32_t pairs[][2] = {{4, 8},           {1, 4},  {4, 2},          {0x7ffffffcu, 4},
                               {0x80000000u, 4}, {8, 12}, {0xfffffffcu, 4}};
  std::string expected;
  unsigned traps = 0;
  for (const auto &p : pairs) {
    const uint32_t a = p[0], b = p[1];
    // A tag is a nonzero low two bits in either operand; it adds V to the plain add or subtract
    // flags, and the trapping forms are expected to trap exactly when V ends up set, whether from
    // the tag or from signed overflow.
    const bool tag = ((a | b) & 3) != 0;
    const uint32_t ai = add_icc(a, b) | (tag ? V : 0), si = sub_icc(a, b) | (tag ? V : 0);
    expected += fmt("%-8s %08x %08x %08x %x\n", "taddcc", a, b, a + b, ai);
    expected += fmt("%-8s %08x %08x %08x %x\n", "tsubcc", a, b, a - b, si);
    for (int sub = 0; sub < 2; ++sub) {
      const char *name = sub ? "tsubcctv" : "taddcctv";
      const uint32_t icc = sub ? si : ai;
      if (icc & V) {
        ++traps;
        // A trapping form is expected to print deadbeef in place of its result and flags.
        expected += fmt("%-8s %08x %08x trap deadbeef\n", name, a, b);
      } else {
        expected += fmt("%-8s %08x %08x %08x %x\n", name, a, b, sub ? a - b : a + b, icc);
      }
    }
  }
  // For these pairs traps comes to 6: two each for the tagged pairs {1, 4} and {4, 2}, and one
  // each for the signed overflow of 0x7ffffffc + 4 and of 0x80000000 - 4.
  expected += fmt("traps %u\n", traps);
  EXPECT_EQ(run_program("core_tagged"), expected);
}

TEST(Programs, AtomicInstructions) {
  EXPECT_EQ(run_program("core_atomics"),
            "ldstub 11 00ff2233\n"
            "ldstub ff 00ff2233\n"
            "swap aaaa5555 12345678\n"
            "casa 5 9\n"
            "casa 9 9\n");
}

TEST(Programs, IntegerMixMatchesTheHost) {
  // intmix.c computed on the host.
  std::vector<unsigned char> buffer(2048), flags(4096);
  int ma[12][12], mb[12][12];
  // Bytes are i*7+3 cut to 8 bits; e.g. buffer[40] = 283 - 256 = 27.
  for (unsigned i = 0; i < 2048; i++) buffer[i] = static_cast<unsigned char>(i * 7 + 3);
  for (int i = 0; i < 12; i++)
    for (int j = 0; j < 12; j++) {
      ma[i][j] = i + j;
      mb[i][j] = i - j;
    }
  struct host {
    // Counts like Fibonacci plus n & 3 at each inner node: calls(2) = 1 + 1 + 2 = 4, calls(3) = 4
    // + 1 + 3 = 8.
    static unsigned calls(unsigned n) { return n < 2 ? 1 : calls(n - 1) + calls(n - 2) + (n & 3); }
  };
  uint32_t sum = 0;
  for (int r = 0; r < 40; r++) {
    // The XOR builds up over rounds, so round r sees bytes 1 to r changed and each CRC differs;
    // the sieve, trace and calls terms are the same every round.
    buffer[r] ^= static_cast<unsigned char>(r);
    uint32_t crc = 0xffffffffu;
    for (unsigned i = 0; i < 512; i++) {
      crc ^= buffer[i];
      // Bitwise reflected CRC-32 step: -(crc & 1) is all ones only when the low bit is set, so the
      // polynomial is XORed in only then.
      for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xedb88320u & -(crc & 1));
    }
    sum += ~crc;
    unsigned count = 0;
    std::fill(flags.begin(), flags.end(), 1);
    for (unsigned i = 2; i < 4096; i++) {
      if (!flags[i]) continue;
      count++;
      for (unsigned j = i + i; j < 4096; j += i) flags[j] = 0;
    }
    sum += count;
    int trace = 0;
    for (int i = 0; i < 12; i++) {
      int s = 0;
      // ma[i][k] * mb[k][i] = (i + k)(k - i) = k² - i², and summed over both indices these cancel,
      // so trace is 0 and this term adds nothing.
      for (int k = 0; k < 12; k++) s += ma[i][k] * mb[k][i];
      trace += s;
    }
    sum += static_cast<uint32_t>(trace);
    sum += host::calls(14);
    // r*1000 stays far below 2^32 for r < 40; e.g. r = 1 adds 142.
    sum += static_cast<uint32_t>(r * 1000) / 7u;
  }
  EXPECT_EQ(run_program("core_intmix"), fmt("intmix %08x\n", sum));
}
