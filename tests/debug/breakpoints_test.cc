// The breakpoint and watchpoint tables: ids shared by both kinds, subsets of
// processors, growth of every processor's array, deletion, the listing and
// its Tcl list form, the debugger's own entries and allocation failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/machine.h"
#include "debug/breakpoints.h"
#include "tests/common/output_capture.h"

namespace {

using test_common::take_output;

// Each test starts with two processors and captured output, so the messages printed by the calls
// below can be compared with take_output(). The breakpoint tables are initialised only after the
// processor count is set.
struct Breakpoints : ::testing::Test {
  void SetUp() override {
    // Mask bits 0 and 1 then name configured processors, which is why mask 0x8 (processor 3) is
    // refused in AMaskWithoutAConfiguredProcessorTakesNoId.
    cpu_count() = 2;
    test_common::capture_start();
    ASSERT_EQ(breakpoints_init(), 0);
  }
  void TearDown() override {
    // Puts the standard allocator back, because tests that install failing_allocator would
    // otherwise leave it in place for the tests that follow.
    breakpoint_allocator = std::realloc;
    test_common::capture_stop();
  }
  static cpu_state &cpu(int i) { return cpu_array()[i]; }
  // breakpoints_print both fills text with the Tcl list form and prints the table, so tests
  // compare the returned text and the captured output separately.
  static std::string listing() {
    std::string text;
    breakpoints_print(&text);
    return text;
  }
};

// Fails every allocation from the n-th on.
int allocations_left = 0;
// The counter is decremented on every call, before the check. With allocations_left = 2, the first
// call sees 2 and succeeds, the second sees 1 and succeeds, and the third sees 0 and returns
// nullptr.
void *failing_allocator(void *block, size_t size) {
  if (allocations_left-- <= 0) return nullptr;
  return std::realloc(block, size);
}

TEST_F(Breakpoints, IdsAreSharedAndMessagesNameThem) {
  uint32_t id = 0;
  // Breakpoints and watchpoints draw from one id counter, so the breakpoint gets 1 and the next
  // watchpoint gets 2.
  ASSERT_EQ(breakpoint_add(0x40000010, 3, 1, &id), 0);
  EXPECT_EQ(id, 1u);
  ASSERT_EQ(watchpoint_add(0x40000100, 3, 1, &id), 0);
  EXPECT_EQ(id, 2u);
  EXPECT_EQ(take_output(), "breakpoint 1 at 0x40000010:  \nwatchpoint 2 at 0x40000100\n");
  EXPECT_EQ(cpu(0).bp_count, 1u);
  EXPECT_EQ(cpu(1).wp_count, 1u);
  // The totals count each entry once, although mask 3 stores it in both processors' arrays.
  EXPECT_EQ(breakpoint_state().bp_total, 1u);
  EXPECT_EQ(breakpoint_state().wp_total, 1u);
}

TEST_F(Breakpoints, ListingAndListFormShowProcessorSubsets) {
  breakpoint_add(0x40000010, 2, 0, nullptr);  // processor 1 only
  breakpoint_add(0x40000020, 3, 0, nullptr);  // both
  watchpoint_add(0x40000100, 1, 0, nullptr);  // processor 0 only
  take_output();
  EXPECT_EQ(cpu(0).bp_count, 1u);
  EXPECT_EQ(cpu(1).bp_count, 2u);
  // In the list form, a single processor is a bare number and several are a braced list, matching
  // cpu_mask_format with braces. The watchpoint's type is the list {watch w}.
  EXPECT_EQ(listing(),
            "{1 0x40000010 0xffffffff hard 1 1 {} {}} "
            "{2 0x40000020 0xffffffff hard 1 {0 1} {} {}} "
            "{3 0x40000100 0xffffffff {watch w} 1 0 {} {}} ");
  EXPECT_EQ(take_output(),
            "NUM   ADDRESS     MASK        TYPE        EN CPU           SYMBOL\n"
            "  1 : 0x40000010  0xffffffff  (hard)      Y     1              \n"
            "  2 : 0x40000020  0xffffffff  (hard)      Y   0 1              \n"
            "  3 : 0x40000100  0xffffffff  (watch w)   Y     0              \n");
  // Id 2 was added with mask 3, and the mask is recovered from the processors that hold it.
  EXPECT_EQ(breakpoint_cpu_mask(2), 3u);
  int kind = -1;
  uint32_t address = 0;
  // A found id returns 1 and sets kind (1 for this watchpoint) and address; an unknown id returns
  // 0.
  EXPECT_EQ(breakpoint_lookup(3, &kind, &address), 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(address, 0x40000100u);
  EXPECT_EQ(breakpoint_lookup(9, &kind, &address), 0);
}

TEST_F(Breakpoints, DeletionClosesGapsAndEmptiesTheListing) {
  for (uint32_t a : {0x10u, 0x20u, 0x30u}) breakpoint_add(a, 3, 0, nullptr);
  watchpoint_add(0x40, 3, 0, nullptr);
  // A successful delete returns 0. Deleting id 2 again returns 1, and breakpoint_delete does not
  // remove watchpoint 4.
  EXPECT_EQ(breakpoint_delete(2), 0);
  EXPECT_EQ(breakpoint_delete(2), 1);
  EXPECT_EQ(breakpoint_delete(4), 1) << "4 is a watchpoint";
  ASSERT_EQ(cpu(0).bp_count, 2u);
  // The remaining entries keep their order with the gap closed: ids 1 and 3 sit at indices 0 and
  // 1.
  EXPECT_EQ(cpu(0).breakpoints[0].id, 1u);
  EXPECT_EQ(cpu(0).breakpoints[1].id, 3u);
  EXPECT_EQ(breakpoint_state().bp_total, 2u);
  EXPECT_EQ(watchpoint_delete(4), 0);
  breakpoints_delete_all();
  watchpoints_delete_all();
  take_output();
  // An empty table gives a list form of a single space, and the printed table keeps only its
  // header.
  EXPECT_EQ(listing(), " ");
  EXPECT_EQ(take_output(), "NUM   ADDRESS     MASK        TYPE        EN CPU           SYMBOL\n");
  uint32_t id = 0;
  breakpoint_add(0x50, 1, 0, &id);
  EXPECT_EQ(id, 5u) << "ids are never reused";
}

TEST_F(Breakpoints, The257thBreakpointDoublesEveryArray) {
  // Mask 1 fills processor 0, yet processor 1 reports the same capacity, because the capacity is
  // shared by every processor's array.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(breakpoint_add(0x1000 + 4 * i, 1, 0, nullptr), 0);
  EXPECT_EQ(cpu(1).bp_capacity, 256u);
  uint32_t id = 0;
  ASSERT_EQ(breakpoint_add(0x2000, 1, 0, &id), 0);
  EXPECT_EQ(id, 257u);
  // The 257th add doubles the shared capacity to 512 for every one of the MAX_NUM_CPUS processors,
  // not only the two configured.
  EXPECT_EQ(breakpoint_state().bp_capacity, 512u);
  for (int i = 0; i < MAX_NUM_CPUS; ++i) EXPECT_EQ(cpu(i).bp_capacity, 512u);
  EXPECT_EQ(cpu(0).bp_count, 257u);
  EXPECT_EQ(cpu(0).breakpoints[0].address, 0x1000u) << "the entries moved with the array";
  EXPECT_EQ(cpu(0).breakpoints[256].address, 0x2000u);
}

TEST_F(Breakpoints, FailedGrowthKeepsTheArraysAndTakesNoId) {
  for (int i = 0; i < 256; ++i) breakpoint_add(0x1000 + 4 * i, 1, 0, nullptr);
  // Kept so the test can check that a failed growth leaves processor 0's array where it was.
  breakpoint_entry *before = cpu(0).breakpoints;
  breakpoint_allocator = failing_allocator;
  allocations_left = 2;  // the third processor's array fails
  take_output();
  EXPECT_EQ(breakpoint_add(0x2000, 1, 0, nullptr), 1);
  EXPECT_EQ(take_output(), "Could not allocate more breakpoints, no breakpoint inserted\n");
  EXPECT_EQ(cpu(0).breakpoints, before);
  EXPECT_EQ(breakpoint_state().bp_capacity, 256u);
  // The counter stays at the last id handed out, so the failed add used up no id.
  EXPECT_EQ(breakpoint_state().id_counter, 256u);
}

TEST_F(Breakpoints, AMaskWithoutAConfiguredProcessorTakesNoId) {
  // Neither a mask naming an unconfigured processor nor a mask of 0 for the checked variants
  // advances id_counter or the total.
  EXPECT_EQ(breakpoint_add(0x10, 0x8, 0, nullptr), 1) << "processor 3 is not configured";
  EXPECT_EQ(breakpoint_add_checked(0x10, 0, 0, nullptr), 1);
  EXPECT_EQ(watchpoint_add_checked(0x10, 0, 0, nullptr), 1);
  EXPECT_EQ(breakpoint_state().id_counter, 0u);
  EXPECT_EQ(breakpoint_state().bp_total, 0u);
}

TEST_F(Breakpoints, TheDebuggersEntriesLeaveWithItsSession) {
  uint32_t user = 0;
  breakpoint_add(0x40000010, 3, 0, &user);
  // The debugger's entries go onto every processor, so processor 1 holds the user's breakpoint
  // plus the two debugger breakpoints.
  ASSERT_EQ(gdb_breakpoint_insert(0x40000010), 0);
  ASSERT_EQ(gdb_breakpoint_insert(0x40000020), 0);
  ASSERT_EQ(gdb_watchpoint_insert(0x40000100), 0);
  EXPECT_EQ(cpu(1).bp_count, 3u) << "the debugger's stand on every processor";
  // The removal finds the debugger's entry at the address, not the user's.
  EXPECT_EQ(gdb_breakpoint_remove(0x40000012), 0);
  EXPECT_EQ(gdb_breakpoint_remove(0x40000010), 1);
  // The user's breakpoint at the same address 0x40000010 survives, and stays in the first slot.
  EXPECT_EQ(cpu(0).bp_count, 2u);
  EXPECT_EQ(cpu(0).breakpoints[0].id, user);
  EXPECT_EQ(gdb_watchpoint_remove(0x40000200), 1);
  // Clearing takes every debugger entry off each processor and empties its id list, leaving only
  // the user's breakpoint and printing nothing.
  gdb_breakpoints_clear();
  EXPECT_EQ(cpu(0).bp_count, 1u);
  EXPECT_EQ(cpu(0).wp_count, 0u);
  EXPECT_EQ(breakpoint_state().gdb_owned_count, 0u);
  EXPECT_FALSE(gdb_ids_contains(user));
  EXPECT_EQ(take_output(), "");
}

TEST_F(Breakpoints, AnIdDeletedBehindTheDebuggersBackIsDroppedAtTheEnd) {
  gdb_breakpoint_insert(0x40000010);
  // The debugger's id is deleted through the user's command, so its id list still holds an id that
  // no entry has.
  uint32_t id = cpu(0).breakpoints[0].id;
  breakpoint_delete(id);  // "bp delete" as a monitor command
  gdb_breakpoint_insert(0x40000020);
  take_output();
  gdb_breakpoints_clear();
  // The stale id is reported, yet the clear still ends with an empty id list and no breakpoints
  // left.
  EXPECT_EQ(take_output(), "INTERNAL ERROR: 120549dd533fcbe106b4b0858c07b381\n");
  EXPECT_EQ(breakpoint_state().gdb_owned_count, 0u);
  EXPECT_EQ(cpu(0).bp_count, 0u);
}

TEST_F(Breakpoints, AnInsertThatCannotBeRememberedIsUndone) {
  breakpoint_allocator = failing_allocator;
  // With allocations_left = 0 the first allocation fails. The insert returns 1, and the breakpoint
  // it had added is taken back out.
  allocations_left = 0;  // the debugger's id list cannot be made
  EXPECT_EQ(gdb_breakpoint_insert(0x40000010), 1);
  EXPECT_EQ(cpu(0).bp_count, 0u) << "no breakpoint that the debugger cannot remove";
  EXPECT_EQ(breakpoint_state().bp_total, 0u);
  EXPECT_EQ(gdb_watchpoint_insert(0x40000100), 1);
  EXPECT_EQ(cpu(0).wp_count, 0u);
}

TEST_F(Breakpoints, TheDebuggersIdListGrowsByDoubling) {
  // After 33 ids the capacity is 64. Removing an id returns 0 the first time and 1 once it is
  // gone, and the other ids stay.
  for (uint32_t id = 1; id <= 33; ++id) ASSERT_EQ(gdb_ids_add(id), 0);
  EXPECT_EQ(breakpoint_state().gdb_owned_capacity, 64u);
  EXPECT_TRUE(gdb_ids_contains(33));
  EXPECT_EQ(gdb_ids_remove(1), 0);
  EXPECT_EQ(gdb_ids_remove(1), 1);
  EXPECT_FALSE(gdb_ids_contains(1));
  EXPECT_TRUE(gdb_ids_contains(2));
}

TEST_F(Breakpoints, ResetKeepsTheArrays) {
  breakpoint_add(0x10, 3, 0, nullptr);
  cpu(0).wp_hit = 1;
  breakpoint_entry *array = cpu(0).breakpoints;
  // Reset empties counts and hit flags but keeps the allocated arrays; the id counter restarts, so
  // the next add gets 1 again.
  breakpoints_reset();
  EXPECT_EQ(cpu(0).bp_count, 0u);
  EXPECT_EQ(cpu(0).wp_hit, 0u);
  EXPECT_EQ(cpu(0).breakpoints, array);
  uint32_t id = 0;
  breakpoint_add(0x10, 3, 0, &id);
  EXPECT_EQ(id, 1u);
}

TEST_F(Breakpoints, CpuMaskFormat) {
  struct {
    uint32_t mask;
    int braces;
    const char *text;
  } cases[] = {{1, 1, "0"}, {2, 1, "1"}, {3, 1, "{0 1}"}, {3, 0, "0 1"}, {0xa, 1, "{1 3}"}};
  for (const auto &c : cases) {
    std::string text;
    cpu_mask_format(c.mask, &text, c.braces);
    EXPECT_EQ(text, c.text) << c.mask;
  }
}

}  // namespace
