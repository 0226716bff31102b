/*
 * Checks the number parsers: strtoul32 and strtol32 report through errno and the end pointer like
 * the C library calls, the whole-text parsers fail on any leftover text and then leave the output
 * untouched, and the _end parsers return the error code and clamp on overflow. Base 0 chooses hex
 * from a 0x prefix and octal from a leading 0.
 */
#include "lib/util/numparse.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <climits>

namespace {
// In the cases below, "0x" and "0xg" consume only the 0, "019" stops at 9 as octal 1, "-1" wraps
// to 0xffffffff, overflow sets ERANGE with the maximum while consuming every digit, and empty
// text, a lone sign or a base outside 2 to 36 give EINVAL with nothing consumed.
TEST(Numparse, Strtoul32) {
  struct {
    const char *text;
    int base;
    uint32_t value;
    int error;
    int consumed;
  } cases[] = {
      {"42", 0, 42, 0, 2},
      {"  0x1F rest", 0, 0x1f, 0, 6},
      {"0X10", 0, 16, 0, 4},
      {"0x", 0, 0, 0, 1},  // no hex digit after the prefix: the 0 alone
      {"0xg", 16, 0, 0, 1},
      {"0x10", 16, 16, 0, 4},
      {"017", 0, 15, 0, 3},
      {"019", 0, 1, 0, 2},
      {"-1", 0, 0xffffffffu, 0, 2},
      {"+7", 10, 7, 0, 2},
      {"4294967295", 10, 0xffffffffu, 0, 10},
      {"4294967296", 10, 0xffffffffu, ERANGE, 10},
      {"99999999999999999999999", 0, 0xffffffffu, ERANGE, 23},
      {"zz", 36, 35 * 36 + 35, 0, 2},
      {"101", 2, 5, 0, 3},
      {"", 0, 0, EINVAL, 0},
      {"   ", 0, 0, EINVAL, 0},
      {"-", 0, 0, EINVAL, 0},
      {"12", 1, 0, EINVAL, 0},
      {"12", 37, 0, EINVAL, 0},
  };
  for (const auto &c : cases) {
    char *end = nullptr;
    // errno is cleared first, so a zero afterwards means no error was reported.
    errno = 0;
    EXPECT_EQ(strtoul32(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(errno, c.error) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
  }
}

TEST(Numparse, Strtol32) {
  struct {
    const char *text;
    int32_t value;
    int error;
  } cases[] = {
      {"-2147483648", INT32_MIN, 0},
      {"2147483647", INT32_MAX, 0},
      {"2147483648", INT32_MAX, ERANGE},
      {"-2147483649", INT32_MIN, ERANGE},
      {"-0x10", -16, 0},
      {"x", 0, EINVAL},
  };
  for (const auto &c : cases) {
    char *end = nullptr;
    errno = 0;
    // Values outside the 32-bit signed range are clamped to INT32_MIN or INT32_MAX with ERANGE.
    EXPECT_EQ(strtol32(c.text, &end, 0), c.value) << c.text;
    EXPECT_EQ(errno, c.error) << c.text;
  }
}

TEST(Numparse, WholeTextParsers) {
  uint32_t u = 0;
  struct {
    const char *text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"0x", false, 0}, {" 12", true, 12}, {"12 ", false, 0},        {"0x7fff", true, 0x7fff},
      {"010", true, 8}, {"", false, 0},    {"4294967296", false, 0}, {"-1", true, 0xffffffffu},
  };
  for (const auto &c : cases) {
    // The sentinel shows whether a failed parse wrote to u.
    u = 12345;
    int r = parse_u32(c.text, &u);
    EXPECT_EQ(r == 0, c.ok) << c.text;
    EXPECT_EQ(u, c.ok ? c.value : 12345u) << c.text;  // untouched on failure
  }

  int32_t s = 0;
  EXPECT_EQ(parse_s32("-17", &s), 0);
  EXPECT_EQ(s, -17);
  EXPECT_NE(parse_s32("3000000000", &s), 0);
  // The _dec parsers read a leading 0 as decimal and reject a 0x prefix, while the _hex parsers
  // accept hex digits with or without the prefix.
  EXPECT_EQ(parse_u32_dec("010", &u), 0);
  EXPECT_EQ(u, 10u);
  EXPECT_NE(parse_u32_dec("0x10", &u), 0);
  EXPECT_EQ(parse_u32_hex("ff", &u), 0);
  EXPECT_EQ(u, 255u);
  EXPECT_EQ(parse_u32_hex("0xff", &u), 0);
  EXPECT_EQ(parse_s32_hex("-1f", &s), 0);
  EXPECT_EQ(s, -31);
  EXPECT_EQ(parse_s32_dec("-0", &s), 0);
  EXPECT_EQ(s, 0);

  uint64_t u64 = 0;
  int64_t s64 = 0;
  EXPECT_EQ(parse_u64("0xffffffffffffffff", &u64), 0);
  EXPECT_EQ(u64, UINT64_MAX);
  EXPECT_NE(parse_u64("0x10000000000000000", &u64), 0);
  EXPECT_EQ(parse_s64("-9223372036854775808", &s64), 0);
  EXPECT_EQ(s64, INT64_MIN);
  EXPECT_NE(parse_s64("9223372036854775808", &s64), 0);
  EXPECT_EQ(parse_u64_dec("18446744073709551615", &u64), 0);
  EXPECT_EQ(parse_s64_dec("-12", &s64), 0);
  EXPECT_EQ(s64, -12);
  EXPECT_EQ(parse_u64_hex("DEADbeef00", &u64), 0);
  EXPECT_EQ(u64, 0xdeadbeef00ull);
  EXPECT_EQ(parse_s64_hex("-10", &s64), 0);
  EXPECT_EQ(s64, -16);
  EXPECT_NE(parse_s64("", &s64), 0);
  // Null text is rejected.
  EXPECT_NE(parse_u64(nullptr, &u64), 0);
  EXPECT_NE(parse_u32(nullptr, &u), 0);
}

TEST(Numparse, EndPointerParsers) {
  const char *text = "123abc";
  char *end = nullptr;
  uint32_t u = 0;
  // Base 10 stops at 'a', three characters in; base 16 takes all six.
  EXPECT_EQ(parse_u32_end(text, &end, 10, &u), 0);
  EXPECT_EQ(u, 123u);
  EXPECT_EQ(end, text + 3);
  EXPECT_EQ(parse_u32_end(text, &end, 16, &u), 0);
  EXPECT_EQ(u, 0x123abcu);
  EXPECT_EQ(end, text + 6);

  const char *none = "zz";
  // With no digits the result is EINVAL and end is left at the start.
  EXPECT_EQ(parse_u32_end(none, &end, 10, &u), EINVAL);
  EXPECT_EQ(end, none);
  EXPECT_EQ(parse_u32_end("5", &end, 99, &u), EINVAL);

  int32_t s = 0;
  // On overflow the value is clamped to INT32_MIN, and end stops after the digits, at the comma.
  EXPECT_EQ(parse_s32_end("-99999999999,", &end, 10, &s), ERANGE);
  EXPECT_EQ(s, INT32_MIN);
  EXPECT_EQ(*end, ',');

  uint64_t u64 = 0;
  int64_t s64 = 0;
  const char *wide = "77777777777777777777777 tail";
  EXPECT_EQ(parse_u64_end(wide, &end, 10, &u64), ERANGE);
  EXPECT_EQ(u64, UINT64_MAX);
  // The sign is followed by no octal digit, so this fails, while "-7" parses and stops at the
  // space.
  EXPECT_EQ(parse_s64_end("-8 x", &end, 8, &s64), EINVAL);  // 8 is no octal digit
  EXPECT_EQ(parse_s64_end("-7 x", &end, 8, &s64), 0);
  EXPECT_EQ(s64, -7);
  EXPECT_STREQ(end, " x");
}
}  // namespace
