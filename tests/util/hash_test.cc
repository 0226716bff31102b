/*
 * Tests an intrusive hash table whose entries carry a hash_handle at a fixed offset and are keyed
 * by a pointer and a length. It covers lookup, iteration in insertion order, unique, plain and
 * replacing adds, deletion that checks which table owns the entry, growth to 1000 entries, and
 * clearing with a free callback. Deleted and cleared entries are checked to have all-zero handles.
 */
#include "lib/util/hash.h"

#include <gtest/gtest.h>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
struct entry {
  char name[16];
  int value;
  hash_handle hh;
};

// Offset of the handle inside entry, given to every hash_init.
constexpr int handle = offsetof(entry, hh);

entry make(const char *name, int value) {
  entry e{};
  std::snprintf(e.name, sizeof e.name, "%s", name);
  e.value = value;
  return e;
}

// Keys on the name's strlen, so the NUL is not part of the key.
int add(hash *t, entry *e) { return hash_add_unique(t, e->name, strlen(e->name), e); }
entry *find(const hash *t, const char *name) {
  return static_cast<entry *>(hash_find(t, name, strlen(name)));
}

std::string order(const hash &t) {
  std::string out;
  for (auto *e = static_cast<entry *>(hash_first(&t)); e;
       e = static_cast<entry *>(hash_next(&t, e)))
    out += e->name;
  return out;
}

TEST(Hash, AddFindAndInsertionOrder) {
  hash t;
  hash_init(&t, handle);
  EXPECT_EQ(hash_first(&t), nullptr);
  EXPECT_EQ(hash_last(&t), nullptr);
  EXPECT_EQ(hash_count(&t), 0u);
  entry c = make("c", 3), a = make("a", 1), b = make("b", 2);
  for (entry *e : {&c, &a, &b}) EXPECT_EQ(add(&t, e), 0);
  // Iteration follows insertion order, c, a, b, not key order.
  EXPECT_EQ(order(t), "cab");
  EXPECT_EQ(hash_last(&t), &b);
  EXPECT_EQ(hash_count(&t), 3u);
  EXPECT_EQ(find(&t, "a"), &a);
  EXPECT_EQ(find(&t, "b"), &b);
  EXPECT_EQ(find(&t, "z"), nullptr);
  // Only the first byte of "ab" is used, so the key is "a".
  EXPECT_EQ(hash_find(&t, "ab", 1), &a);  // the length decides, not the NUL
  hash_clear(&t, nullptr);
  EXPECT_EQ(hash_count(&t), 0u);
}

TEST(Hash, AddUniqueKeepsTheFirst) {
  hash t;
  hash_init(&t, handle);
  entry first = make("key", 1), second = make("key", 2);
  EXPECT_EQ(add(&t, &first), 0);
  EXPECT_NE(add(&t, &second), 0);
  // Adding the same element again is also refused; hash_contains tests the element itself, so
  // second, with an equal key, is not a member.
  EXPECT_NE(add(&t, &first), 0);  // already in
  EXPECT_EQ(find(&t, "key"), &first);
  EXPECT_TRUE(hash_contains(&t, &first));
  EXPECT_FALSE(hash_contains(&t, &second));
  EXPECT_EQ(hash_count(&t), 1u);
  hash_clear(&t, nullptr);
}

TEST(Hash, PlainAddAllowsEqualKeys) {
  hash t;
  hash_init(&t, handle);
  entry first = make("k", 1), second = make("k", 2);
  EXPECT_EQ(hash_add(&t, first.name, 1, &first), 0);
  EXPECT_EQ(hash_add(&t, second.name, 1, &second), 0);
  // Plain add accepts a second element with an equal key but refuses the same element twice.
  EXPECT_NE(hash_add(&t, second.name, 1, &second),
            0);  // a second insertion would corrupt the table
  EXPECT_EQ(hash_count(&t), 2u);
  hash_clear(&t, nullptr);
}

TEST(Hash, ReplaceReturnsTheDisplaced) {
  hash t;
  hash_init(&t, handle);
  entry old = make("x", 1), fresh = make("x", 2), other = make("y", 3);
  add(&t, &old);
  add(&t, &other);
  // The displaced entry leaves the table and fresh is appended at the end, so the order becomes y,
  // x.
  EXPECT_EQ(hash_replace(&t, fresh.name, 1, &fresh), &old);
  EXPECT_FALSE(hash_contains(&t, &old));
  EXPECT_EQ(find(&t, "x"), &fresh);
  EXPECT_EQ(order(t), "yx");
  entry lone = make("z", 4);
  // Replacing a key that is absent adds the entry and returns nullptr, giving three entries.
  EXPECT_EQ(hash_replace(&t, lone.name, 1, &lone), nullptr);
  EXPECT_EQ(hash_count(&t), 3u);
  hash_clear(&t, nullptr);
}

TEST(Hash, DeleteOnlyFromItsOwnTable) {
  hash t1, t2;
  hash_init(&t1, handle);
  hash_init(&t2, handle);
  entry a = make("a", 1), b = make("b", 2), c = make("c", 3);
  add(&t1, &a);
  add(&t1, &b);
  add(&t2, &c);
  // Deleting c from t1, which does not hold it, returns nullptr and leaves both tables unchanged.
  EXPECT_EQ(hash_delete(&t1, &c), nullptr);
  EXPECT_EQ(hash_count(&t1), 2u);
  EXPECT_EQ(hash_count(&t2), 1u);
  EXPECT_EQ(find(&t2, "c"), &c);

  EXPECT_EQ(hash_delete(&t1, &a), &a);
  hash_handle zero{};
  // Deletion zeroes the entry's handle, and a second delete returns nullptr.
  EXPECT_EQ(std::memcmp(&a.hh, &zero, sizeof zero), 0);
  EXPECT_EQ(hash_delete(&t1, &a), nullptr);
  EXPECT_EQ(order(t1), "b");
  EXPECT_EQ(hash_delete(&t1, &b), &b);
  EXPECT_EQ(hash_first(&t1), nullptr);
  EXPECT_EQ(hash_delete(&t2, &c), &c);
  EXPECT_EQ(hash_count(&t2), 0u);
}

// These are globals because the free callback is a plain function.
int freed_total;
void free_entry(void *p) {
  auto *e = static_cast<entry *>(p);
  hash_handle zero{};
  // Each handle is already zeroed when the entry is handed over, so the callback may delete it.
  EXPECT_EQ(std::memcmp(&e->hh, &zero, sizeof zero), 0);
  freed_total += e->value;
  delete e;
}

TEST(Hash, GrowsPastItsFirstBucketsAndClearsWithFree) {
  hash t;
  hash_init(&t, handle);
  int expected = 0;
  // 1000 heap entries keyed "0" to "999"; their values sum to 499500.
  for (int i = 0; i < 1000; ++i) {
    auto *e = new entry(make(std::to_string(i).c_str(), i));
    ASSERT_EQ(add(&t, e), 0);
    expected += i;
  }
  EXPECT_EQ(hash_count(&t), 1000u);
  // Every 97th key is looked up after growth.
  for (int i = 0; i < 1000; i += 97) EXPECT_EQ(find(&t, std::to_string(i).c_str())->value, i);
  // Insertion order survives growth: "0" is still first and "999" last.
  EXPECT_STREQ(static_cast<entry *>(hash_first(&t))->name, "0");
  EXPECT_STREQ(static_cast<entry *>(hash_last(&t))->name, "999");
  freed_total = 0;
  hash_clear(&t, free_entry);
  EXPECT_EQ(freed_total, expected);
  EXPECT_EQ(hash_count(&t), 0u);
  EXPECT_EQ(hash_first(&t), nullptr);
}
}  // namespace
