/*
 * Checks the formatting helpers: bounded formatting into a caller's buffer, formatting into a new
 * allocation of the exact size, and appending to a heap string that grows in 1024-byte blocks. The
 * expected lengths are traced against the real allocation sizes through malloc_usable_size.
 */
#include "lib/util/format.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
TEST(Format, ToBufferAlwaysTerminatesAndReportsFullLength) {
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  // "abcdef-42" is nine characters; an 8-byte buffer keeps seven of them plus the NUL, and the
  // return value is still the full length, as with snprintf.
  EXPECT_EQ(format_to_buffer(buf, sizeof buf, "%s-%d", "abcdef", 42), 9);
  EXPECT_STREQ(buf, "abcdef-");
  EXPECT_EQ(format_to_buffer(buf, sizeof buf, "%d", 7), 1);
  EXPECT_STREQ(buf, "7");
  // A null buffer only measures: "%08x" always gives eight characters.
  EXPECT_EQ(format_to_buffer(nullptr, 100, "%08x", 0xbeefu), 8);
  buf[0] = 'q';
  // With size 0 nothing is written, not even the NUL, yet the length is returned.
  EXPECT_EQ(format_to_buffer(buf, 0, "%s", "text"), 4);
  EXPECT_EQ(buf[0], 'q');
}

TEST(Format, AllocExactSize) {
  char *text = nullptr;
  // The text is 27 characters and needs 28 bytes with its NUL; the check uses >= because the
  // allocator may round the size up.
  EXPECT_EQ(format_alloc(&text, "CPU %d stopped at 0x%08x", 1, 0x40000000u), 27);
  heap_text owner(text);
  EXPECT_STREQ(text, "CPU 1 stopped at 0x40000000");
  EXPECT_EQ(malloc_usable_size(text) >= 28, true);

  std::string big(5000, 'z');
  char *long_text = nullptr;
  EXPECT_EQ(format_alloc(&long_text, "<%s>", big.c_str()), 5002);
  heap_text owner2(long_text);
  EXPECT_EQ(std::string(long_text), "<" + big + ">");
}

TEST(Format, AppendGrowsInBlocks) {
  // The size is the length plus the NUL, rounded up to a multiple of 1024: 1023 + 1 fits in 1024,
  // while 1024 + 1 needs 2048.
  static_assert(append_alloc_size(0) == 1024);
  static_assert(append_alloc_size(1023) == 1024);
  static_assert(append_alloc_size(1024) == 2048);
  static_assert(append_alloc_size(2047) == 2048);

  char *text = nullptr;
  EXPECT_EQ(append_format(&text, "%s", ""), 0);  // null counts as empty
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  EXPECT_GE(malloc_usable_size(text), 1024u);
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    // Each append returns the new total length; every line is nine characters, so 100 lines make
    // 900.
    int n = append_format(&text, "line %03d\n", i);
    char line[32];
    std::snprintf(line, sizeof line, "line %03d\n", i);
    expected += line;
    ASSERT_EQ(n, static_cast<int>(expected.size()));
  }
  EXPECT_EQ(expected.size(), 900u);
  // 1023 characters and the NUL fill the first block; one more needs the second.
  EXPECT_EQ(append_string(&text, std::string(123, '-').c_str()), 1023);
  EXPECT_GE(malloc_usable_size(text), 1024u);
  EXPECT_EQ(append_string(&text, "+"), 1024);
  EXPECT_GE(malloc_usable_size(text), 2048u);
  expected += std::string(123, '-') + "+";
  EXPECT_EQ(std::string(text), expected);
  std::free(text);
}

TEST(Format, AppendStringFromItself) {
  char *text = nullptr;
  append_string(&text, "abc");
  // Appending the text to itself gives the text doubled, 6 characters.
  EXPECT_EQ(append_string(&text, text), 6);
  EXPECT_STREQ(text, "abcabc");
  // A null string appends nothing and returns the current length.
  EXPECT_EQ(append_string(&text, nullptr), 6);
  std::free(text);
}

// Both passes must see the same arguments.
int via_va_list(char **out, const char *format, ...) __attribute__((format(printf, 2, 3)));
int via_va_list(char **out, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vformat_alloc(out, format, ap);
  va_end(ap);
  return n;
}

TEST(Format, VaListFormsFormatTwice) {
  char *text = nullptr;
  // "pc=4096" is seven characters.
  EXPECT_EQ(via_va_list(&text, "%s=%u", "pc", 4096u), 7);
  EXPECT_STREQ(text, "pc=4096");
  std::free(text);
}
}  // namespace
