/*
 * Tests the strict number parsers, the wrapper that prints a parse error, the sys_reset refusal,
 * and the bit and power-of-two helpers. Each parser returns 0 on success and 1 on failure. The
 * output tests route user messages through user_output_callback into a string, so the exact text
 * can be compared.
 */
#include "core/numutil.h"

#include <gtest/gtest.h>
#include <string>

#include "core/output.h"

namespace {
// The base follows C prefixes: "0x" is hex and a leading 0 is octal, so "08" fails. A leading
// minus wraps modulo 2^32, so "-0x10" gives 0x100000000 - 16 = 0xfffffff0. Leading blanks are
// skipped but trailing ones fail, and an empty string parses as 0.
TEST(Numutil, ParseU32Strict) {
  struct {
    const char *text;
    int result;
    uint32_t value;
  } cases[] = {
      {"0x10", 0, 16},
      {"010", 0, 8},
      {"12ab", 1, 0},
      {"4294967296", 1, 0},
      {"4294967295", 0, 0xffffffffu},
      {"-1", 0, 0xffffffffu},
      {"-0x10", 0, 0xfffffff0u},
      {"", 0, 0},
      {"  7", 0, 7},
      {"7 ", 1, 0},
      {"-", 1, 0},
      {"0x", 1, 0},
      {"--1", 1, 0},
      {"0x100000000", 1, 0},
      {"08", 1, 0},
  };
  for (const auto &c : cases) {
    // The output starts nonzero, so a success that never wrote the value would not match a 0
    // result.
    uint32_t v = 0xdeadu;
    EXPECT_EQ(parse_u32_strict(c.text, &v), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  uint32_t v;
  EXPECT_EQ(parse_u32_strict(nullptr, &v), 1);
}

// The 64-bit variants follow the same rules. Seventeen hex digits overflow, INT64_MIN parses but
// one past INT64_MAX fails, and "-010" is octal 8 negated.
TEST(Numutil, Parse64Strict) {
  uint64_t u = 0;
  int64_t s = 0;
  EXPECT_EQ(parse_u64_strict("0xffffffffffffffff", &u), 0);
  EXPECT_EQ(u, UINT64_MAX);
  EXPECT_EQ(parse_u64_strict("0x1ffffffffffffffff", &u), 1);
  EXPECT_EQ(parse_u64_strict("", &u), 0);
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(parse_i64_strict("-9223372036854775808", &s), 0);
  EXPECT_EQ(s, INT64_MIN);
  EXPECT_EQ(parse_i64_strict("9223372036854775808", &s), 1);
  EXPECT_EQ(parse_i64_strict("-010", &s), 0);
  EXPECT_EQ(s, -8);
  EXPECT_EQ(parse_i64_strict("1 2", &s), 1);
}

std::string captured;
// Returning the full length tells the caller that every byte was taken.
int capture(void *, const char *text, int length) {
  captured.append(text, static_cast<size_t>(length));
  return length;
}

// Installs capture for the scope of a test and empties the buffer first, so each test sees only
// its own output; the destructor removes the hook.
struct capture_output {
  capture_output() {
    captured.clear();
    user_output_callback = capture;
  }
  ~capture_output() { user_output_callback = nullptr; }
};

TEST(Numutil, ParseMsgTellsTheUser) {
  capture_output cap;
  uint32_t v = 0;
  EXPECT_EQ(parse_u32_msg("0x20", &v), 0);
  EXPECT_EQ(v, 0x20u);
  EXPECT_EQ(captured, "");
  EXPECT_EQ(parse_u32_msg("12ab", &v), 1);
  EXPECT_EQ(captured, "Could not parse 12ab as an integer\n");
}

TEST(Numutil, SysResetIsRefused) {
  capture_output cap;
  EXPECT_EQ(sys_reset_unsupported(), 37);
  EXPECT_EQ(captured, "sys_reset is currently not supported\n");
}

// Gives the smallest n with 2^n >= value, and 0 also gives 0. For example, 4097 needs 13 because
// 2^12 = 4096 is too small.
TEST(Numutil, CeilLog2) {
  struct {
    uint64_t value;
    int log;
  } cases[] = {{0, 0},
               {1, 0},
               {2, 1},
               {3, 2},
               {4, 2},
               {5, 3},
               {4096, 12},
               {4097, 13},
               {0x80000000u, 31},
               {0x80000001u, 32},
               {0xffffffffu, 32},
               {uint64_t{1} << 32, 32}};
  for (const auto &c : cases) EXPECT_EQ(ceil_log2(c.value), c.log) << c.value;
}

// The value and both bounds round up to powers of two. With maximum 5000 the cap becomes 8192, so
// 4097 gives 8192; a zero maximum forces 0.
TEST(Numutil, RoundPow2Clamp) {
  struct {
    uint32_t minimum, maximum, value, result;
  } cases[] = {
      {1024, 65536, 3000, 4096},
      {1024, 65536, 100, 1024},
      {1024, 65536, 100000, 65536},
      {0, 0, 0, 0},
      {0, 100, 0, 0},
      {0, 0, 5, 0},
      {1000, 5000, 4097, 8192},
      {1, 0xffffffffu, 0xffffffffu, 0x80000000u},
      {0xffffffffu, 0, 1, 0x80000000u},  // the minimum rounds up past 32 bits: held at 2^31
  };
  for (const auto &c : cases)
    EXPECT_EQ(round_pow2_clamp(c.minimum, c.maximum, c.value), c.result)
        << c.minimum << " " << c.maximum << " " << c.value;
}

TEST(Numutil, BitsAndPowers) {
  // Widths of 64 or more saturate to all ones rather than shifting out of range.
  EXPECT_EQ(low_bits_mask(64), UINT64_MAX);
  EXPECT_EQ(low_bits_mask(100), UINT64_MAX);
  EXPECT_EQ(low_bits_mask(0), 0u);
  EXPECT_EQ(low_bits_mask(1), 1u);
  EXPECT_EQ(low_bits_mask(32), 0xffffffffu);
  EXPECT_EQ(low_bits_mask(63), UINT64_MAX >> 1);
  for (uint64_t v : {uint64_t{1}, uint64_t{2}, uint64_t{4096}, uint64_t{1} << 63})
    EXPECT_EQ(is_pow2(v), 1) << v;
  for (uint64_t v : {uint64_t{0}, uint64_t{3}, uint64_t{4097}, UINT64_MAX})
    EXPECT_EQ(is_pow2(v), 0) << v;
}

TEST(Numutil, HostSecondsIsWallClock) {
  double now = host_seconds();
  EXPECT_GT(now, 1.6e9);  // after 2020
  // Adding 0.5 before truncating rounds ms to the nearest integer, and the 1e-3 tolerance absorbs
  // floating-point error from the multiplication.
  double ms = now * 1000.0;
  EXPECT_NEAR(ms, static_cast<double>(static_cast<long long>(ms + 0.5)),
              1e-3);  // whole milliseconds
}
}  // namespace
