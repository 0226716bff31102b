// Typed variable registry: types and sizes, names, observers and accessors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lib/util/varmgr.h"

namespace {

// The owner passed to kCell's accessors. A nonzero refuse makes set_cell reject the write and keep
// value unchanged.
struct cell {
  uint32_t value = 0;
  int refuse = 0;
};

// Copies 4 bytes and ignores the name, so it fits only single 32-bit variables.
int get_cell(void *owner, const char *, void *buffer) {
  std::memcpy(buffer, &static_cast<cell *>(owner)->value, 4);
  return 0;
}
int set_cell(void *owner, const char *, void *buffer) {
  auto *c = static_cast<cell *>(owner);
  if (c->refuse) return VARMGR_REFUSED;
  std::memcpy(&c->value, buffer, 4);
  return 0;
}
// Getter first, setter second, as 'noget' in GetSetAndRefusedWrites relies on.
const var_accessors kCell{get_cell, set_cell};

struct manager {
  // Frees the manager at the end of each test's scope, which also fires removal observers (see
  // ObserversSeeEveryVariable).
  varmgr *m = varmgr_new();
  ~manager() { varmgr_free(&m); }
};

TEST(Varmgr, TypeSizes) {
  struct {
    uint32_t type;
    int count, size;
  } cases[] = {{VAR_TEXT, 10, 11}, {VAR_INT8, 3, 3},  {VAR_INT16, 3, 6},  {VAR_INT32, 3, 12},
               {VAR_INT64, 2, 16}, {VAR_UINT8, 5, 5}, {VAR_UINT16, 1, 2}, {VAR_UINT32, 1, 4},
               {VAR_UINT64, 1, 8}, {VAR_FLOAT, 2, 8}, {VAR_DOUBLE, 1, 8}};
  manager mg;
  for (const auto &c : cases) {
    const std::string name = "v" + std::to_string(c.type);
    ASSERT_EQ(varmgr_add(mg.m, name.c_str(), c.type, c.count, kCell, nullptr), VARMGR_OK);
    int size = 0;
    // Visits variables in insertion order and overwrites size at each one, so after the call size
    // holds the newest variable's size. For example, 3 of VAR_INT16 gives 6, and 10 of VAR_TEXT
    // gives one more than the count, 11.
    varmgr_for_each(
        mg.m,
        [](void *user, const var_info *info) {
          *static_cast<int *>(user) = info->size;
          return 0;
        },
        &size);
    EXPECT_EQ(size, c.size) << c.type;
  }
  // Type code 11 is refused, and nothing is registered under the name.
  EXPECT_EQ(varmgr_add(mg.m, "bad", 11, 1, kCell, nullptr), VARMGR_BAD_TYPE);
  EXPECT_EQ(varmgr_find(mg.m, "bad"), nullptr);
}

TEST(Varmgr, NamesAndArguments) {
  manager mg;
  EXPECT_EQ(varmgr_add(nullptr, "x", VAR_UINT32, 1, kCell, nullptr), VARMGR_BAD_ARGUMENT);
  EXPECT_EQ(varmgr_add(mg.m, nullptr, VAR_UINT32, 1, kCell, nullptr), VARMGR_BAD_ARGUMENT);
  EXPECT_EQ(varmgr_add(mg.m, "", VAR_UINT32, 1, kCell, nullptr), VARMGR_BAD_ARGUMENT);
  // From here on, names are compared without case, so 'x' collides with 'X' and finds the same
  // handle.
  varmgr_lower_case_names(mg.m);
  EXPECT_EQ(varmgr_add(mg.m, "X", VAR_UINT32, 1, kCell, nullptr), VARMGR_OK);
  EXPECT_EQ(varmgr_add(mg.m, "x", VAR_UINT32, 1, kCell, nullptr), VARMGR_EXISTS);
  void *h = varmgr_find(mg.m, "x");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(varmgr_find(mg.m, "X"), h);
  int dummy = 0;
  varmgr_set_user(mg.m, &dummy);
  EXPECT_EQ(varmgr_get_user(mg.m), &dummy);
  // A null manager yields a null user pointer rather than failing.
  EXPECT_EQ(varmgr_get_user(nullptr), nullptr);
}

TEST(Varmgr, GetSetAndRefusedWrites) {
  manager mg;
  cell c{7, 0};
  cell ro{9, 1};
  // The last argument becomes the owner passed to the accessors.
  ASSERT_EQ(varmgr_add(mg.m, "rw", VAR_UINT32, 1, kCell, &c), VARMGR_OK);
  ASSERT_EQ(varmgr_add(mg.m, "ro", VAR_UINT32, 1, kCell, &ro), VARMGR_OK);
  ASSERT_EQ(varmgr_add(mg.m, "noget", VAR_UINT32, 1, var_accessors{nullptr, nullptr}, &c),
            VARMGR_OK);
  uint32_t v = 0;
  EXPECT_EQ(varmgr_get(mg.m, varmgr_find(mg.m, "rw"), &v), 0);
  EXPECT_EQ(v, 7u);
  v = 42;
  EXPECT_EQ(varmgr_set(mg.m, varmgr_find(mg.m, "rw"), &v), 0);
  EXPECT_EQ(c.value, 42u);
  EXPECT_EQ(varmgr_set(mg.m, varmgr_find(mg.m, "ro"), &v), VARMGR_REFUSED);
  EXPECT_EQ(ro.value, 9u);
  // A variable without a getter cannot be read.
  EXPECT_EQ(varmgr_get(mg.m, varmgr_find(mg.m, "noget"), &v), VARMGR_BAD_ARGUMENT);
  int not_a_handle = 0;
  // A pointer that varmgr_find did not return is rejected.
  EXPECT_EQ(varmgr_get(mg.m, &not_a_handle, &v), VARMGR_BAD_ARGUMENT);
}

struct observer_log {
  std::string text;
};
void obs_add(void *user, const var_info *info) {
  static_cast<observer_log *>(user)->text += std::string("+") + info->name + " ";
}
void obs_remove(void *user, const var_info *info) {
  static_cast<observer_log *>(user)->text += std::string("-") + info->name + " ";
}

TEST(Varmgr, ObserversSeeEveryVariable) {
  observer_log log;
  {
    manager mg;
    for (const char *n : {"a", "b", "c"}) varmgr_add(mg.m, n, VAR_UINT32, 1, kCell, nullptr);
    varmgr_observer *o = nullptr;
    // A new observer is first told about every existing variable, in insertion order.
    ASSERT_EQ(varmgr_add_observer(mg.m, {obs_add, obs_remove}, &log, &o), VARMGR_OK);
    EXPECT_EQ(log.text, "+a +b +c ");
    varmgr_add(mg.m, "d", VAR_UINT32, 1, kCell, nullptr);
    EXPECT_EQ(varmgr_remove(mg.m, "b"), VARMGR_OK);
    EXPECT_EQ(varmgr_remove(mg.m, "b"), VARMGR_BAD_ARGUMENT);
    EXPECT_EQ(log.text, "+a +b +c +d -b ");
    log.text.clear();
    // Removing an observer replays a removal for each remaining variable; a second removal fails.
    EXPECT_EQ(varmgr_remove_observer(mg.m, o), VARMGR_OK);
    EXPECT_EQ(log.text, "-a -c -d ");
    EXPECT_EQ(varmgr_remove_observer(mg.m, o), VARMGR_BAD_ARGUMENT);
    // Added with no handle out, so it can only go away with the manager; the log is then cleared
    // so only the free's calls remain.
    ASSERT_EQ(varmgr_add_observer(mg.m, {obs_add, obs_remove}, &log, nullptr), VARMGR_OK);
    log.text.clear();
  }
  EXPECT_EQ(log.text, "-a -c -d ");  // freeing the manager removes everything
}

TEST(Varmgr, RemovePrefix) {
  manager mg;
  for (const char *n : {"uart0::data", "uart0::ctrl", "uart1::data", "uart0x", "ziro_freq"})
    varmgr_add(mg.m, n, VAR_UINT32, 1, kCell, nullptr);
  // A plain string prefix: 'uart0x' and 'uart1::data' survive. A repeat call matches nothing and
  // fails.
  EXPECT_EQ(varmgr_remove_prefix(mg.m, "uart0::"), VARMGR_OK);
  EXPECT_EQ(varmgr_remove_prefix(mg.m, "uart0::"), VARMGR_BAD_ARGUMENT);
  std::string left;
  varmgr_for_each(
      mg.m,
      [](void *user, const var_info *info) {
        *static_cast<std::string *>(user) += std::string(info->name) + " ";
        return 0;
      },
      &left);
  EXPECT_EQ(left, "uart1::data uart0x ziro_freq ");
}

TEST(Varmgr, AccessorsOfOneVariableDoNotOverlap) {
  manager mg;
  // Static because the accessor lambda must capture nothing to convert to a function pointer.
  static std::atomic<int> inside{0};
  static std::atomic<int> overlaps{0};
  const var_accessors slow{[](void *, const char *, void *) {
                             // Counts an overlap whenever another call of this getter is already
                             // inside.
                             if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                             std::this_thread::yield();
                             inside.fetch_sub(1);
                             return 0;
                           },
                           nullptr};
  ASSERT_EQ(varmgr_add(mg.m, "busy", VAR_UINT32, 1, slow, nullptr), VARMGR_OK);
  void *h = varmgr_find(mg.m, "busy");
  std::vector<std::thread> threads;
  // Four threads each read the same handle 200 times; zero overlaps means the manager never runs
  // two accessor calls of one variable at once.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      uint32_t v;
      for (int i = 0; i < 200; ++i) varmgr_get(mg.m, h, &v);
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(varmgr_remove(mg.m, "busy"), VARMGR_OK);
}

}  // namespace
