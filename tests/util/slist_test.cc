/*
 * Exercises an intrusive singly linked list: the caller's structs carry their own next pointer,
 * and the list is given its byte offset at init. Each test builds items on the stack and links
 * them through insert, sorted insert, chain append and removal. It then checks order, count and
 * tail, which the list keeps as state alongside the head.
 */
#include "lib/util/slist.h"

#include <gtest/gtest.h>
#include <cstddef>
#include <string>
#include <vector>

namespace {
struct item {
  int key;
  char tag;
  item *next;
};

// Passed to slist_init so the list can find and write each element's next field without knowing
// the item type.
constexpr int link = offsetof(item, next);

// Concatenates the tags from head to tail, giving a compact string to compare order against.
std::string tags(const slist &list) {
  std::string out;
  for (auto *e = static_cast<item *>(slist_first(&list)); e;
       e = static_cast<item *>(slist_next(&list, e)))
    out += e->tag;
  return out;
}

// Returns the key difference, so its sign orders items by key.
int by_key(const void *a, const void *b, void *) {
  return static_cast<const item *>(a)->key - static_cast<const item *>(b)->key;
}

TEST(Slist, InsertHeadTailAfter) {
  item a{0, 'a', nullptr}, b{0, 'b', nullptr}, c{0, 'c', nullptr}, d{0, 'd', nullptr};
  slist list;
  slist_init(&list, link);
  // Each insert returns the count after the insertion.
  EXPECT_EQ(slist_insert_tail(&list, &b), 1);
  EXPECT_EQ(slist_insert_head(&list, &a), 2);
  EXPECT_EQ(slist_insert_after(&list, &b, &d), 3);  // after the tail: new tail
  EXPECT_EQ(slist_insert_after(&list, &b, &c), 4);
  EXPECT_EQ(tags(list), "abcd");
  EXPECT_EQ(slist_last(&list), &d);
  EXPECT_EQ(slist_count(&list), 4);
}

// A new item goes after any existing equal keys, so 'x' stays before 'y'. Zero, smaller than every
// other key, becomes the head.
TEST(Slist, SortedInsertKeepsEqualKeysInOrder) {
  item two{2, 'x', nullptr}, one{1, 'o', nullptr}, two_again{2, 'y', nullptr},
      zero{0, 'z', nullptr};
  slist list;
  slist_init(&list, link);
  slist_set_compare(&list, by_key, nullptr);
  slist_insert_sorted(&list, &two);
  slist_insert_sorted(&list, &one);
  slist_insert_sorted(&list, &two_again);
  EXPECT_EQ(tags(list), "oxy");
  EXPECT_EQ(slist_last(&list), &two_again);
  slist_insert_sorted(&list, &zero);
  EXPECT_EQ(tags(list), "zoxy");
  EXPECT_EQ(slist_count(&list), 4);
}

// With no comparator set, sorted insert acts like insert_tail and ignores the keys.
TEST(Slist, SortedInsertWithoutCompareAppends) {
  item a{5, 'a', nullptr}, b{1, 'b', nullptr};
  slist list;
  slist_init(&list, link);
  slist_insert_sorted(&list, &a);
  slist_insert_sorted(&list, &b);
  EXPECT_EQ(tags(list), "ab");
}

TEST(Slist, AppendChainCountsAndTakesItsTail) {
  item a{0, 'a', nullptr}, b{0, 'b', nullptr};
  item x{0, 'x', nullptr}, y{0, 'y', nullptr}, z{0, 'z', nullptr};
  x.next = &y;
  y.next = &z;
  slist list;
  slist_init(&list, link);
  slist_insert_tail(&list, &a);
  slist_insert_tail(&list, &b);
  // The chain is walked through its next fields to find z as the new tail and to count three more
  // items: 2 + 3 = 5.
  EXPECT_EQ(slist_append_chain(&list, &x), 5);
  EXPECT_EQ(slist_count(&list), 5);
  EXPECT_EQ(slist_last(&list), &z);
  EXPECT_EQ(tags(list), "abxyz");

  slist empty;
  slist_init(&empty, link);
  a.next = &b;
  b.next = nullptr;
  EXPECT_EQ(slist_append_chain(&empty, &a), 2);
  EXPECT_EQ(slist_first(&empty), &a);
  EXPECT_EQ(slist_last(&empty), &b);
}

TEST(Slist, RemoveFixesTailAndCount) {
  item a{0, 'a', nullptr}, b{0, 'b', nullptr}, c{0, 'c', nullptr}, stranger{0, 's', nullptr};
  slist list;
  slist_init(&list, link);
  for (item *e : {&a, &b, &c}) slist_insert_tail(&list, e);

  // An item not in the list is reported as nullptr and leaves the count unchanged.
  EXPECT_EQ(slist_remove(&list, &stranger), nullptr);
  EXPECT_EQ(slist_count(&list), 3);
  EXPECT_EQ(slist_remove(&list, &c), &c);
  EXPECT_EQ(slist_last(&list), &b);
  EXPECT_EQ(slist_remove_after(&list, &b), nullptr);  // no successor
  EXPECT_EQ(slist_remove_after(&list, &a), &b);
  EXPECT_EQ(slist_last(&list), &a);
  EXPECT_EQ(slist_remove_head(&list), &a);
  EXPECT_EQ(slist_remove_head(&list), nullptr);
  EXPECT_EQ(slist_first(&list), nullptr);
  EXPECT_EQ(slist_last(&list), nullptr);
  EXPECT_EQ(slist_count(&list), 0);
}

std::vector<char> freed;
void record_free(void *e) {
  auto *it = static_cast<item *>(e);
  freed.push_back(it->tag);
  it->next = reinterpret_cast<item *>(0x1);  // a free function may scribble on the element
}

// Because record_free overwrites next, clear must read each successor before calling the free
// function; reading it afterwards would follow the bogus pointer.
TEST(Slist, ClearVisitsHeadToTail) {
  item a{0, 'a', nullptr}, b{0, 'b', nullptr}, c{0, 'c', nullptr};
  slist list;
  slist_init(&list, link);
  for (item *e : {&a, &b, &c}) slist_insert_tail(&list, e);
  freed.clear();
  slist_clear(&list, record_free);
  EXPECT_EQ(std::string(freed.begin(), freed.end()), "abc");
  EXPECT_EQ(slist_count(&list), 0);
  EXPECT_EQ(slist_first(&list), nullptr);
}
}  // namespace
