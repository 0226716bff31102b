#include "lib/util/dlist.h"

#include <gtest/gtest.h>
#include <cstddef>
#include <string>

namespace {
struct item {
  char tag;
  item *prev = nullptr;
  item *next = nullptr;
  explicit item(char t) : tag(t) {}
};

// Returns an intrusive list that links the caller's items through their own next and prev fields,
// whose offsets it is given.
dlist make_list() {
  dlist list;
  dlist_init(&list, offsetof(item, next), offsetof(item, prev));
  return list;
}

// Walks both ways so a broken back link shows up.
std::string tags(const dlist &list) {
  std::string forward, backward;
  for (auto *e = static_cast<item *>(dlist_first(&list)); e;
       e = static_cast<item *>(dlist_next(&list, e)))
    forward += e->tag;
  for (auto *e = static_cast<item *>(dlist_last(&list)); e;
       e = static_cast<item *>(dlist_prev(&list, e)))
    backward.insert(backward.begin(), e->tag);
  // If the walks disagree, both are returned joined by "|", so a failed assertion shows which
  // direction went wrong.
  return forward == backward ? forward : forward + "|" + backward;
}

TEST(Dlist, InsertsKeepBothDirections) {
  item a{'a'}, b{'b'}, c{'c'}, d{'d'}, e{'e'};
  dlist list = make_list();
  // Each insert returns the element count after the insertion: a, b, d and e are placed before or
  // after existing items, including before the head and after the tail.
  EXPECT_EQ(dlist_insert_head(&list, &c), 1);
  EXPECT_EQ(dlist_insert_before(&list, &c, &a), 2);  // before the head
  EXPECT_EQ(dlist_insert_after(&list, &a, &b), 3);
  EXPECT_EQ(dlist_insert_after(&list, &c, &e), 4);  // after the tail
  EXPECT_EQ(dlist_insert_before(&list, &e, &d), 5);
  EXPECT_EQ(tags(list), "abcde");
  EXPECT_EQ(dlist_count(&list), 5);
  EXPECT_EQ(dlist_first(&list), &a);
  EXPECT_EQ(dlist_last(&list), &e);
}

TEST(Dlist, RemovalsClearLinks) {
  item a{'a'}, b{'b'}, c{'c'}, d{'d'};
  dlist list = make_list();
  for (item *x : {&a, &b, &c, &d}) dlist_insert_tail(&list, x);

  EXPECT_EQ(dlist_remove(&list, &b), &b);
  // Removal clears the element's own links, and removing it again returns nullptr.
  EXPECT_EQ(b.next, nullptr);
  EXPECT_EQ(b.prev, nullptr);
  EXPECT_EQ(tags(list), "acd");
  EXPECT_EQ(dlist_remove(&list, &b), nullptr);  // already out
  EXPECT_EQ(dlist_remove_tail(&list), &d);
  EXPECT_EQ(dlist_remove_head(&list), &a);
  EXPECT_EQ(tags(list), "c");
  EXPECT_EQ(dlist_remove_head(&list), &c);
  // Removing from an empty list returns nullptr at either end.
  EXPECT_EQ(dlist_remove_head(&list), nullptr);
  EXPECT_EQ(dlist_remove_tail(&list), nullptr);
  EXPECT_EQ(dlist_count(&list), 0);
}

// These are globals because the clear callback is a plain function with no user argument.
std::string freed;
void record_free(void *e) {
  auto *it = static_cast<item *>(e);
  EXPECT_EQ(it->next, nullptr);
  freed += it->tag;
}

TEST(Dlist, ClearHandsOverUnlinkedElements) {
  item a{'a'}, b{'b'}, c{'c'};
  dlist list = make_list();
  for (item *x : {&a, &b, &c}) dlist_insert_tail(&list, x);
  freed.clear();
  // Clear hands each element to the callback in order from the head, already unlinked; with a null
  // callback it just empties the list.
  dlist_clear(&list, record_free);
  EXPECT_EQ(freed, "abc");
  EXPECT_EQ(dlist_count(&list), 0);
  EXPECT_EQ(dlist_first(&list), nullptr);
  EXPECT_EQ(dlist_last(&list), nullptr);

  dlist_insert_tail(&list, &a);
  dlist_clear(&list, nullptr);
  EXPECT_EQ(dlist_count(&list), 0);
  EXPECT_EQ(dlist_first(&list), nullptr);
}
}  // namespace
