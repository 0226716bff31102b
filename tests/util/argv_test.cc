/*
 * Checks the argv helpers: argv_dup makes new copies of the strings, while argv_copy makes a new
 * array that shares them, so only that array is released with free. Single items, null entries and
 * zero counts are also covered.
 */
#include "lib/util/argv.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Argv, DupCopiesTheWordsAndCopyOnlyTheArray) {
  char a[] = "one", b[] = "two words";
  char *words[] = {a, b};
  char **dup = argv_dup(2, words);
  ASSERT_NE(dup, nullptr);
  EXPECT_NE(dup[0], a);
  EXPECT_STREQ(dup[0], "one");
  EXPECT_STREQ(dup[1], "two words");
  char **copy = argv_copy(2, dup);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy[1], dup[1]);
  std::free(copy);
  argv_free_item(nullptr, dup[0]);
  dup[0] = nullptr;
  argv_free(2, dup);
  argv_free(0, nullptr);
  char **empty = argv_dup(0, nullptr);
  EXPECT_NE(empty, nullptr);
  argv_free(0, empty);
}

}  // namespace
