// Trace rings, the merged listings, and the bus trace's entries.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bus_fixture.h"
#include "system/bus_trace.h"
#include "system/machine.h"

namespace bus_test {
namespace {

// Each ring prints its own letter, so merged listings show which ring each line came from.
void print_a(const trace_entry *) { sim_printf("A\n"); }
void print_b(const trace_entry *) { sim_printf("B\n"); }

// Tcl hook for the cursor's current entry. Returning nullptr at time 5 lets the Tcl test check
// that such an entry adds nothing.
char *tcl_entry(trace_buffer *c) {
  const trace_entry &e = c->entries[c->current];
  if (e.time == 5) return nullptr;  // an entry without a Tcl form
  char *text = static_cast<char *>(std::malloc(32));
  std::snprintf(text, 32, "{E %u}", e.time);
  return text;
}

// Test ring: a trace buffer of the given depth, filled with one entry per listed time, in order.
struct ring {
  trace_buffer tb;
  explicit ring(uint32_t depth, std::initializer_list<uint32_t> times = {},
                trace_entry_print_fn print = print_a) {
    EXPECT_EQ(trace_buffer_init(&tb, depth), 0);
    trace_buffer_ops_init(&tb);
    for (uint32_t t : times) push(t, print);
  }
  void push(uint32_t time, trace_entry_print_fn print) {
    // trace_buffer_next hands out the slot to fill; once the ring is full it reuses the oldest, as
    // the wrapped test shows.
    trace_entry *e = trace_buffer_next(&tb);
    e->time = time;
    e->print = print;
  }
};

class BusTraceRingTest : public BusTest {};

TEST_F(BusTraceRingTest, WrappedRingListsItsNewestOldestFirst) {
  // Six entries go into four slots, so 1 and 2 are overwritten and the write index wraps to 6 mod
  // 4 = 2.
  ring r(4, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(r.tb.write_index, 2u);
  EXPECT_EQ(r.tb.wrapped, 1u);
  trace_buffer *c[] = {&r.tb};
  // The count caps how many of the newest entries are listed, and the return is the number
  // printed. Lines run oldest first, each showing the time and then the print function's text.
  EXPECT_EQ(trace_merge_print(1, c, 10, 0), 4u);
  EXPECT_EQ(take_output(), " 3  A\n 4  A\n 5  A\n 6  A\n");
  EXPECT_EQ(trace_merge_print(1, c, 2, 0), 2u);
  EXPECT_EQ(take_output(), " 5  A\n 6  A\n");
  trace_buffer_print_last(&r.tb, 1);
  EXPECT_EQ(take_output(), " 6  A\n");
}

TEST_F(BusTraceRingTest, TwoRingsMergeInTimeOrder) {
  ring a(8, {1, 3, 5}, print_a), b(8, {2, 4, 6}, print_b);
  trace_buffer *c[] = {&a.tb, &b.tb};
  // The three newest entries over both rings are 4, 5 and 6, listed in time order across the
  // rings.
  EXPECT_EQ(trace_merge_print(2, c, 3, 0), 3u);
  EXPECT_EQ(take_output(), " 4  B\n 5  A\n 6  B\n");
  EXPECT_EQ(trace_merge_print(2, c, 100, 0), 6u);
  EXPECT_EQ(take_output(), " 1  A\n 2  B\n 3  A\n 4  B\n 5  A\n 6  B\n");
}

TEST_F(BusTraceRingTest, EmptyRings) {
  // A depth-zero ring and an empty ring take part in the merge without adding lines.
  ring empty(4), other(4, {7, 8}, print_b), none(0);
  trace_buffer *c[] = {&empty.tb, &other.tb, &none.tb};
  EXPECT_EQ(trace_merge_print(3, c, 10, 0), 2u);
  EXPECT_EQ(take_output(), " 7  B\n 8  B\n");
  trace_buffer *e[] = {&empty.tb, &none.tb};
  EXPECT_EQ(trace_merge_print(2, e, 10, 0), 0u);
  EXPECT_EQ(take_output(), "");
  // Clearing drops the entries but keeps the ring usable.
  trace_buffer_clear(&other.tb);
  EXPECT_EQ(trace_merge_print(1, &c[1], 10, 0), 0u);
}

TEST_F(BusTraceRingTest, EqualTimesListTheEarlierCursorFirst) {
  ring a(4, {5, 9}, print_a), b(4, {5, 9}, print_b);
  trace_buffer *c[] = {&b.tb, &a.tb};
  EXPECT_EQ(trace_merge_print(2, c, 3, 0), 3u);
  // Rewinding takes the later cursor's entry first, so the third newest is a's 5.
  EXPECT_EQ(take_output(), " 5  A\n 9  B\n 9  A\n");
  EXPECT_EQ(trace_merge_print(2, c, 4, 0), 4u);
  EXPECT_EQ(take_output(), " 5  B\n 5  A\n 9  B\n 9  A\n");
}

TEST_F(BusTraceRingTest, StopAtTheOldestEntryOfAnyRing) {
  ring a(8, {1, 2}, print_a), b(8, {3, 4, 5, 6}, print_b);
  trace_buffer *c[] = {&a.tb, &b.tb};
  // With the last argument 1 the listing stops once any ring has no older entry. b's oldest is 3,
  // so a's 1 and 2 are left out.
  EXPECT_EQ(trace_merge_print(2, c, 10, 1), 4u);
  EXPECT_EQ(take_output(), " 3  B\n 4  B\n 5  B\n 6  B\n");
  EXPECT_EQ(trace_merge_print(2, c, 10, 0), 6u);
  take_output();
}

TEST_F(BusTraceRingTest, EntryWithoutPrintFunction) {
  ring r(2, {7}, nullptr);
  trace_buffer *c[] = {&r.tb};
  EXPECT_EQ(trace_merge_print(1, c, 5, 0), 1u);
  // An entry without a print function gets a fixed notice as its text instead.
  EXPECT_EQ(take_output(), " 7  no print function for entry\n");
}

TEST_F(BusTraceRingTest, TclTextOfTheMergedEntries) {
  ring a(8, {1, 3, 5}), b(8, {2, 4, 6});
  a.tb.tcl_current = tcl_entry;
  trace_buffer *c[] = {&a.tb, &b.tb};
  // Only a has a Tcl hook, and its time-5 entry returns nullptr, so the text holds entries 1 and
  // 3; b's entries add nothing.
  char *text = trace_merge_tcl(2, c, 6, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "{E 1} {E 3} ");
  std::free(text);
  trace_buffer *only_b[] = {&b.tb};
  // When no entry gives any Tcl text, the result is nullptr rather than an empty string.
  EXPECT_EQ(trace_merge_tcl(1, only_b, 6, 0), nullptr);
  EXPECT_EQ(take_output(), "");
}

TEST_F(BusTraceRingTest, CursorStepsStopAtBothEnds) {
  ring r(3, {1, 2, 3, 4});  // wrapped: 2, 3, 4
  trace_buffer *t = &r.tb;
  // Reset puts the cursor on the newest entry and returns its time.
  EXPECT_EQ(trace_cursor_reset(t), 4u);
  // Stepping past the newest entry sets done_forward instead of moving.
  trace_cursor_step_forward(t);
  EXPECT_EQ(t->done_forward, 1u);
  trace_cursor_step_back(t);  // valid again, still on 4
  EXPECT_EQ(t->done_forward, 0u);
  EXPECT_EQ(t->current_time, 4u);
  trace_cursor_step_back(t);
  trace_cursor_step_back(t);
  EXPECT_EQ(t->current_time, 2u);
  // Entry 1 was overwritten, so 2 is the oldest, and one more step back sets done_back.
  trace_cursor_step_back(t);
  EXPECT_EQ(t->done_back, 1u);
  trace_cursor_step_forward(t);
  EXPECT_EQ(t->done_back, 0u);
  EXPECT_EQ(t->current_time, 2u);
}

TEST_F(BusTraceRingTest, DepthLimits) {
  trace_buffer t;
  // A depth above TRACE_DEPTH_MAX fails with 1 and leaves the buffer with depth 0 and no entries
  // array.
  EXPECT_EQ(trace_buffer_init(&t, TRACE_DEPTH_MAX + 1), 1);
  EXPECT_EQ(t.depth, 0u);
  EXPECT_EQ(t.entries, nullptr);
  EXPECT_EQ(trace_buffer_init(&t, 16), 0);
  EXPECT_EQ(t.depth, 16u);
}

// ---------------------------------------------------------------------------
// Bus trace

class BusTraceTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    ASSERT_EQ(add(ram, 0x1000, nullptr, 1), 0);
    // Each word holds its index plus one in every nibble, so a listing shows which words a burst
    // returned.
    for (uint32_t i = 0; i < 16; i++) ram.words[i] = 0x11111111 * (i + 1);
  }
  std::string listing(uint32_t count) {
    // Earlier output is discarded, so the result holds only this listing.
    take_output();
    trace_buffer *c[] = {&bus->trace};
    trace_merge_print(1, c, count, 0);
    return take_output();
  }
  fake_slave ram{0x40000000, 0x1000, 3, 2};
  device_record cpu = make_device("cpu0");
  // Master with index 0, listed as read(0); requests without a master are listed as 15.
  bus_master m0{0, 0, &amba_buses()[0], &cpu, nullptr};
};

TEST_F(BusTraceTest, DepthZeroWritesNothing) {
  // Depth 0 succeeds but turns tracing off, so a later read leaves the write index at 0.
  EXPECT_EQ(bus_trace_setup(bus, 0), 0);
  EXPECT_EQ(bus->trace_on, 0u);
  uint32_t w = 0;
  bus_request req;
  req.address = 0x40000000;
  req.data = &w;
  req.count = 1;
  bus_read(bus, &req);
  EXPECT_EQ(bus->trace.write_index, 0u);
  EXPECT_EQ(listing(10), "");
}

TEST_F(BusTraceTest, DoublewordFetchByProcessorZero) {
  ASSERT_EQ(bus_trace_setup(bus, 8), 0);
  EXPECT_EQ(bus->trace_on, 1u);
  bus->busy_until = 1229;
  uint32_t d[2] = {};
  bus_request req;
  req.address = 0x40000008;
  req.data = d;
  req.count = 2;
  req.master = &m0;
  req.issue_time = 1228;
  ASSERT_EQ(bus_read(bus, &req), 0);
  // The read waits from 1228 until the bus frees at 1229 (wait 1). The slave's 3 cycles then end
  // it at 1232, which becomes the entry's time.
  EXPECT_EQ(bus->busy_until, 1232u);
  const trace_entry &e = bus->trace.entries[0];
  EXPECT_EQ(e.time, 1232u);
  EXPECT_EQ(e.bus.issue, 1228u);
  EXPECT_EQ(e.bus.wait, 1u);
  EXPECT_EQ(e.bus.end, 1232u);
  EXPECT_EQ(e.bus.slave_cycles, 3u);
  EXPECT_EQ(e.bus.words, 2u);
  // Address 0x40000008 is word 2, so the burst returns the third and fourth words.
  EXPECT_EQ(listing(10), " 1232  read(0)   40000008 [33333333 44444444]\n");
}

TEST_F(BusTraceTest, ListingOfReadsWritesAndErrors) {
  ASSERT_EQ(bus_trace_setup(bus, 16), 0);
  uint32_t d[8] = {};
  bus_request r;
  r.address = 0x40000000;
  r.data = d;
  r.count = 8;
  r.master = &m0;
  bus_read(bus, &r);
  struct row {
    uint32_t size, d0, d1;
  };
  for (row w : {row{BUS_SIZE_BYTE, 0x41, 0}, row{BUS_SIZE_HALF, 0x1234, 0},
                row{BUS_SIZE_WORD, 0xDEADBEEF, 0}, row{BUS_SIZE_DOUBLE, 0xDEADBEEF, 0x01234567}}) {
    uint32_t data[2] = {w.d0, w.d1};
    bus_request q;
    q.address = 0x40000100;
    q.data = data;
    q.size = w.size;
    q.issue_time = bus->busy_until;
    bus_write(bus, &q);
  }
  bus_request bad;
  bad.address = 0x90000000;
  bad.data = d;
  bad.count = 1;
  bad.issue_time = bus->busy_until;
  // Reads and writes to an unmapped address are still recorded, with ERROR in place of data.
  bus_read(bus, &bad);
  bad.size = BUS_SIZE_WORD;
  bus_write(bus, &bad);
  EXPECT_EQ(listing(100),
            " 3  read(0)   40000000 [11111111 22222222 33333333 44444444 55555555 66666666 "
            "77777777 88888888]\n"
            " 5  write(15)  40000100 [41]\n"
            " 7  write(15)  40000100 [1234]\n"
            " 9  write(15)  40000100 [deadbeef]\n"
            " 11  write(15)  40000100 [deadbeef 01234567]\n"
            " 11  read(15)   90000000 [ERROR]\n"
            " 11  write(15)  90000000 [ERROR]\n");
  // A count of 2 lists just the two newest entries.
  EXPECT_EQ(listing(2), " 11  read(15)   90000000 [ERROR]\n 11  write(15)  90000000 [ERROR]\n");
  bus_trace_clear(bus);
  EXPECT_EQ(listing(100), "");
  // Clearing the trace keeps tracing switched on.
  EXPECT_EQ(bus->trace_on, 1u);
}

TEST_F(BusTraceTest, FailedSetupLeavesTracingOff) {
  ASSERT_EQ(bus_trace_setup(bus, 4), 0);
  EXPECT_EQ(bus_trace_setup(bus, TRACE_DEPTH_MAX + 1), 1);
  // A failed setup switches tracing off even after an earlier good setup, and leaves depth 0.
  EXPECT_EQ(bus->trace_on, 0u);
  EXPECT_EQ(bus->trace.depth, 0u);
}

}  // namespace
}  // namespace bus_test
