/*
 * Tests for the simulator's event queue: firing order, the node pool and its free list, registered
 * event types, removal, the listing, the guard at 2^32 and the parsing of run durations. The
 * fixture restarts the queue before each test and sends user output into captured, so error
 * messages are checked as exact text. run_until stands in for the run loop by popping each due
 * node before calling its callback. free_nodes counts the free list to show which calls take nodes
 * or give them back, and every event records its integer tag in fired.
 */
#include "core/event_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/machine.h"
#include "core/output.h"

namespace {

// Has the shape of the user output callback: it appends the text and reports the whole length as
// written.
std::string captured;
int capture(void *, const char *text, int length) {
  captured.append(text, static_cast<size_t>(length));
  return length;
}

std::vector<int> fired;
// record and tag carry a small integer through the void pointer argument and back, so fired shows
// which events ran and in what order.
void record(void *arg) { fired.push_back(static_cast<int>(reinterpret_cast<intptr_t>(arg))); }
void *tag(int i) { return reinterpret_cast<void *>(static_cast<intptr_t>(i)); }

// Fires every event queued up to and including time t, like the run loop until a break.
void run_until(uint32_t t) {
  // The loop stops at a nonzero break flag as well as at the first event later than t. Callback
  // and argument are copied out before the pop, because the callback may schedule new events into
  // the queue.
  while (break_flag().load() == 0 && event_queue_first() && event_queue_first()->time <= t) {
    const event_node *n = event_queue_first();
    event_callback cb = n->callback;
    void *arg = n->arg;
    event_queue_pop();
    cb(arg);
  }
}

// Walks the free list through next, so a drop in the count means nodes are in use.
int free_nodes() {
  int c = 0;
  for (event_node *n = the_event_queue().free_list; n; n = n->next) ++c;
  return c;
}

class EventQueue : public ::testing::Test {
 protected:
  // Restart must succeed for the pool counts below to hold. Output is captured from here on, so
  // messages printed by the queue can be compared as text.
  void SetUp() override {
    ASSERT_EQ(event_queue_restart(), 0);
    fired.clear();
    captured.clear();
    user_output_callback = capture;
  }
  void TearDown() override { user_output_callback = nullptr; }
};

// Equal times fire in the order they were scheduled. Times 5 and 10 give 2, 4, 1, 3, and the clock
// stops at the last time fired, 10.
TEST_F(EventQueue, EqualTimesFireInQueueOrder) {
  event_schedule(record, tag(1), 10);
  event_schedule(record, tag(2), 5);
  event_schedule(record, tag(3), 10);
  event_schedule(record, tag(4), 5);
  run_until(10);
  EXPECT_EQ(fired, (std::vector<int>{2, 4, 1, 3}));
  EXPECT_EQ(sim_now(), 10u);
}

// When tag 1 fires, it schedules tag 9 with a delay of 0, that is, at the current time.
void requeue_zero(void *arg) {
  record(arg);
  if (arg == tag(1)) event_schedule(record, tag(9), 0);
}

// The zero-delay event still fires after tag 2, which was already queued for time 3.
TEST_F(EventQueue, ZeroDelayFiresAfterEventsAlreadyQueuedForNow) {
  event_schedule(requeue_zero, tag(1), 3);
  event_schedule(requeue_zero, tag(2), 3);
  run_until(3);
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 9}));
}

// A delay must fit in 32 bits counted from now. With now at 100, 0xFFFFFFFF - 99 would reach 2^32
// and is refused, while 0xFFFFFFFF - 100 lands on 0xFFFFFFFF and is accepted. A refusal returns
// null, or 1 for the id form, takes no node and prints nothing.
TEST_F(EventQueue, DelaysBeyondTheTimeRangeAreRefused) {
  int before = free_nodes();
  EXPECT_EQ(event_schedule(record, nullptr, 1ull << 32), nullptr);
  EXPECT_EQ(event_schedule(record, nullptr, ~0ull), nullptr);
  EXPECT_EQ(event_schedule_id(record, nullptr, 1ull << 32, 7), 1);
  EXPECT_EQ(free_nodes(), before);
  the_event_queue().now = 100;
  EXPECT_EQ(event_schedule(record, nullptr, 0xFFFFFFFFull - 99), nullptr);
  EXPECT_NE(event_schedule(record, nullptr, 0xFFFFFFFFull - 100), nullptr);
  EXPECT_TRUE(captured.empty());
}

// The guards already hold two of the EVENT_POOL_SIZE nodes, so EVENT_POOL_SIZE - 2 more events
// fit. The next one fails with a message, and reset returns every node, the guards' included, to
// the free list.
TEST_F(EventQueue, PoolExhaustion) {
  // The two guards already hold two nodes.
  for (int i = 0; i < EVENT_POOL_SIZE - 2; ++i)
    ASSERT_NE(event_schedule(record, nullptr, 1), nullptr);
  EXPECT_EQ(event_schedule(record, nullptr, 1), nullptr);
  EXPECT_EQ(captured, "Error, too many events in event queue\n");
  event_queue_reset();
  EXPECT_EQ(free_nodes(), EVENT_POOL_SIZE);
}

// Types are numbered from EVENT_ID_TYPE_BASE in registration order. revent wants a type without a
// preregistered argument, and revent_prearg wants one with it. A mismatch or an unknown index
// prints a message and returns 1 without scheduling, so only the two correct calls fire: 42 at
// time 1, then 7 at time 2.
TEST_F(EventQueue, RegisteredTypesAndTheirMisuse) {
  uint16_t plain = event_type_register(record);
  uint16_t pre = event_type_register_arg(record, tag(42));
  ASSERT_GE(plain, EVENT_ID_TYPE_BASE);
  EXPECT_EQ(pre, plain + 1);
  EXPECT_EQ(revent(pre, tag(1), 1), 1);
  EXPECT_EQ(revent_prearg(plain, 1), 1);
  EXPECT_EQ(revent(5000, tag(1), 1), 1);
  EXPECT_EQ(revent_prearg(3, 1), 1);
  std::string expect = "revent called for index " + std::to_string(pre) +
                       " that has preregistered arg\n" + "revent_prearg called for index " +
                       std::to_string(plain) + " that has no preregistered arg\n" +
                       "revent called for invalid index 5000\n" +
                       "revent_prearg called for invalid index 3\n";
  EXPECT_EQ(captured, expect);
  EXPECT_EQ(revent(plain, tag(7), 2), 0);
  EXPECT_EQ(revent_prearg(pre, 1), 0);
  run_until(2);
  EXPECT_EQ(fired, (std::vector<int>{42, 7}));
}

// event_remove_id_time removes only the earliest event of the type and reports its time, 5. The
// cb/arg form removes one match, then finds none. The all form counts the two still queued with
// record, tags 2 and 3, so nothing is left to fire.
TEST_F(EventQueue, RemovalFirstMatchOrAll) {
  uint16_t t = event_type_register(record);
  revent(t, tag(1), 5);
  revent(t, tag(2), 6);
  event_schedule(record, tag(3), 7);
  event_schedule(record, tag(4), 8);
  uint32_t when = 0;
  EXPECT_EQ(event_remove_id_time(t, &when), 1);
  EXPECT_EQ(when, 5u);
  EXPECT_EQ(event_remove_cb_arg(record, tag(4)), 1);
  EXPECT_EQ(event_remove_cb_arg(record, tag(4)), 0);
  EXPECT_EQ(event_remove_all_cb(record), 2);
  run_until(100);
  EXPECT_TRUE(fired.empty());
}

// The static node is rescheduled and fired without leaving or joining the free list, and a delay
// of 2^32 is refused with 1. Reset keeps it out of the pool, leaving EVENT_POOL_SIZE - 1 free
// nodes until is_static is cleared and the queue is reset again.
TEST_F(EventQueue, StaticStepNodeIsReusedAndNeverFreed) {
  event_node *step = event_type_register_cpu(record, tag(5));
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->is_static, 1);
  int before = free_nodes();
  ASSERT_EQ(event_reschedule(step, 3), 0);
  run_until(3);
  EXPECT_EQ(free_nodes(), before);
  EXPECT_EQ(event_reschedule(step, 1ull << 32), 1);
  ASSERT_EQ(event_reschedule(step, 1), 0);
  EXPECT_EQ(event_remove_node(step, nullptr), 1);
  EXPECT_EQ(free_nodes(), before);
  event_queue_reset();
  EXPECT_EQ(free_nodes(), EVENT_POOL_SIZE - 1);
  step->is_static = 0;  // hand it back for the other tests
  event_queue_reset();
}

// Of the queued events, the listing shows only a header, the Now line, the type from
// event_type_register_arg and the plain event, whose id column reads 0x0000. The hidden type and
// the event scheduled with EVENT_ID_RUN_END do not appear.
TEST_F(EventQueue, ListingHidesStepEventsGuardsAndHiddenTypes) {
  uint16_t hidden = event_type_register_hidden(record, nullptr);
  uint16_t shown = event_type_register_arg(record, nullptr);
  revent_prearg(hidden, 4);
  revent_prearg(shown, 4);
  event_schedule(record, nullptr, 6);
  event_schedule_id(record, nullptr, 6, EVENT_ID_RUN_END);
  captured.clear();
  event_queue_print();
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < captured.size()) {
    size_t nl = captured.find('\n', pos);
    lines.push_back(captured.substr(pos, nl - pos));
    pos = nl + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "  index   function           time       arg               ");
  EXPECT_EQ(lines[1], "  -       - Now -                     0 -                 ");
  char id[16];
  snprintf(id, sizeof id, "0x%04x", shown);
  EXPECT_EQ(lines[2].substr(0, 8), std::string("  ") + id);
  EXPECT_EQ(lines[3].substr(0, 8), "  0x0000");
}

// With now at 0xFFFFFF00, the event 0xFF later never fires. The time guard, due at the current
// time, sets the break flag to 2, prints the overflow message and stays queued at that time.
TEST_F(EventQueue, TimeGuardEndsTheRunWithOverflow) {
  break_flag() = 0;
  the_event_queue().now = 0xFFFFFF00u;
  event_schedule(record, tag(1), 0xFF);  // dropped by the guard
  run_until(0xFFFFFF00u);
  EXPECT_EQ(break_flag().load(), 2);
  EXPECT_EQ(captured, "Simulation time overflow (2^32) - halting\n");
  EXPECT_TRUE(fired.empty());
  // The new guard stays queued at this time: the next run ends at once.
  ASSERT_NE(event_queue_first(), nullptr);
  EXPECT_EQ(event_queue_first()->id, EVENT_ID_TIME_GUARD);
  EXPECT_EQ(event_queue_first()->time, 0xFFFFFF00u);
  break_flag() = 0;
}

// One parse case: the words, the expected return code, the kind, unit and count checked only on
// success, and the exact message printed.
struct duration_case {
  std::vector<const char *> words;
  int rc;
  uint32_t kind, unit;
  uint64_t count;
  const char *message;
};

// A bare number gives kind 1 and unit 0, and a number followed by a unit gives kind 2. 0x reads as
// hex and a leading 0 as octal, so 010 is 8. Negative numbers, trailing letters and values beyond
// 64 bits are refused.
TEST_F(EventQueue, ParseDuration) {
  const duration_case cases[] = {
      {{"10", "ms"}, 0, 2, 1, 10, ""},
      {{"0x10"}, 0, 1, 0, 16, ""},
      {{"010", "c"}, 0, 2, 6, 8, ""},
      {{"3", "min"}, 0, 2, 3, 3, ""},
      {{"5", "sec"}, 1, 0, 0, 0, "Unknown time unit: sec\n"},
      {{"12x"}, 1, 0, 0, 0, "error: 12x is not a valid integer.\n"},
      {{"-1"}, 1, 0, 0, 0, "error: -1 is not a valid integer.\n"},
      {{"99999999999999999999"},
       1,
       0,
       0,
       0,
       "error: 99999999999999999999 is not a valid integer.\n"},
  };
  for (const auto &c : cases) {
    captured.clear();
    run_duration d{};
    int rc = parse_duration(static_cast<int>(c.words.size()), c.words.data(), 0, &d);
    EXPECT_EQ(rc, c.rc) << c.words[0];
    EXPECT_EQ(captured, c.message) << c.words[0];
    if (rc == 0) {
      EXPECT_EQ(d.kind, c.kind);
      EXPECT_EQ(d.unit, c.unit);
      EXPECT_EQ(d.count, c.count);
    }
  }
  // With no word after index 1, kind is overwritten with 0 for no duration, replacing the preset
  // 9.
  run_duration none{9, 9, 9};
  const char *w[] = {"run"};
  EXPECT_EQ(parse_optional_duration(1, w, 1, &none), 0);
  EXPECT_EQ(none.kind, 0u);
}

// At 50 MHz one second is 50,000,000 cycles, the cycle unit passes the count through, and one day
// is 86,400 × 50,000,000 = 4,320,000,000,000. For 2^40 days the product exceeds 64 bits, and the
// result is still refused by event_schedule. Unit 7 is unknown: it returns 1 with a message.
TEST_F(EventQueue, DurationToCycles) {
  sim_mhz_set(50.0);
  uint64_t c = 0;
  ASSERT_EQ(duration_to_cycles({2, TU_S, 1}, &c), 0);
  EXPECT_EQ(c, 50000000u);
  ASSERT_EQ(duration_to_cycles({2, TU_C, 77}, &c), 0);
  EXPECT_EQ(c, 77u);
  ASSERT_EQ(duration_to_cycles({2, TU_D, 1}, &c), 0);
  EXPECT_EQ(c, 4320000000000ull);
  // An overflowing product is beyond the queue's range, never wrapped.
  ASSERT_EQ(duration_to_cycles({2, TU_D, 1ull << 40}, &c), 0);
  EXPECT_EQ(event_schedule(record, nullptr, c), nullptr);
  EXPECT_EQ(duration_to_cycles({2, 7, 1}, &c), 1);
  EXPECT_EQ(captured, "Unknown time unit!\n");
}

}  // namespace
