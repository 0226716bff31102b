/*
 * Checks two reentrant tokenizers against each other, along with the length-limited span functions
 * and case-insensitive comparison. Runs of delimiters collapse, so empty tokens never appear. The
 * two tokenizers differ only in where they leave the cursor after the last token.
 */
#include "lib/util/strutil.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
using tokenizer = char *(*)(char *, const char *, char **);

// The text is taken by value because tokenizing writes NULs into the buffer. The first call passes
// the text, and later calls pass nullptr to continue from the cursor.
std::vector<std::string> all_tokens(tokenizer next, std::string text, const char *delimiters) {
  std::vector<std::string> out;
  char *cursor = nullptr;
  for (char *t = next(text.data(), delimiters, &cursor); t; t = next(nullptr, delimiters, &cursor))
    out.emplace_back(t);
  return out;
}

TEST(Strutil, TokenizersAgreeOnTokens) {
  struct {
    const char *text;
    const char *delimiters;
    std::vector<std::string> tokens;
  } cases[] = {
      {",a,,b", ",", {"a", "b"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {"one", ",", {"one"}},
      {"  load  file.elf ", " \t", {"load", "file.elf"}},
      {"a;b,c", ",;", {"a", "b", "c"}},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(all_tokens(str_tok_r, c.text, c.delimiters), c.tokens) << c.text;
    EXPECT_EQ(all_tokens(string_next_token, c.text, c.delimiters), c.tokens) << c.text;
  }
}

TEST(Strutil, CursorAtTheEnd) {
  std::string text = "a,b";
  char *cursor = nullptr;
  EXPECT_STREQ(str_tok_r(text.data(), ",", &cursor), "a");
  // After "a", the cursor points just past the overwritten comma, at "b".
  EXPECT_EQ(cursor, text.data() + 2);
  EXPECT_STREQ(str_tok_r(nullptr, ",", &cursor), "b");
  // str_tok_r clears the cursor once the last token is returned. string_next_token, below, parks
  // it on the terminating NUL and keeps it there on further calls.
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(str_tok_r(nullptr, ",", &cursor), nullptr);

  std::string other = ",a,,b";
  char *end = nullptr;
  EXPECT_STREQ(string_next_token(other.data(), ",", &end), "a");
  EXPECT_STREQ(string_next_token(nullptr, ",", &end), "b");
  EXPECT_EQ(end, other.data() + other.size());
  EXPECT_EQ(*end, '\0');
  EXPECT_EQ(string_next_token(nullptr, ",", &end), nullptr);
  EXPECT_EQ(end, other.data() + other.size());
}

// n caps how many characters are examined: "aab:c" with n of 2 spans only "aa", and n of 0 always
// yields 0.
TEST(Strutil, Spans) {
  struct {
    const char *text;
    size_t n;
    const char *set;
    size_t span, cspan;
  } cases[] = {
      {"aab:c", 10, "ab", 3, 0}, {"aab:c", 2, "ab", 2, 0}, {"xyz", 10, "ab", 0, 3},
      {"xyz", 1, "ab", 0, 1},    {"", 5, "ab", 0, 0},      {"ab", 0, "ab", 0, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(str_span_n(c.text, c.n, c.set), c.span) << c.text << " " << c.n;
    EXPECT_EQ(str_cspan_n(c.text, c.n, c.set), c.cspan) << c.text << " " << c.n;
  }
}

TEST(Strutil, CaseInsensitiveCompare) {
  EXPECT_EQ(str_casecmp("Hello", "hELLO"), 0);
  EXPECT_LT(str_casecmp("abc", "ABD"), 0);
  // A string that matches the whole of the other and continues sorts after it.
  EXPECT_GT(str_casecmp("abcd", "ABC"), 0);
  // Only the first three characters, "CPU" and "cpu", are compared.
  EXPECT_EQ(str_ncasecmp("CPU0", "cpu1", 3), 0);
  EXPECT_NE(str_ncasecmp("CPU0", "cpu1", 4), 0);
  EXPECT_EQ(str_ncasecmp("x", "y", 0), 0);
}
}  // namespace
