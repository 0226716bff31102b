// The physical memory path, cycle by cycle against fixed-latency slaves:
// hits and misses, burst fills, the back-to-back rule, the LDD discount,
// write-through stores, replacement, snooping and watchpoints.
#include <gtest/gtest.h>

#include "core/machine.h"
#include "core/run_loop.h"
#include "system/cpu_memory.h"
#include "system/machine.h"
#include "tests/core/sparc_asm.h"
#include "tests/memory/mem_system.h"

namespace {

using namespace sparc;

// Tests that use a single processor drive the first entry of the processor array that
// memsys::setup prepares, calling the cache functions directly instead of going through the run
// loop.
cpu_state &cpu0() { return cpu_array()[0]; }

// A fresh instruction: no stall or extra cycles yet, a new instruction count.
void next_insn(cpu_state &c, uint64_t skip = 1) {
  c.insn_count += skip;
  c.stall = 0;
  c.extra = 0;
  c.cycles = 1;
}

class PathTest : public ::testing::Test {
 protected:
  // Each test starts from a rebuilt default memory system: empty caches, zeroed slave counters and
  // an idle bus. Tests that need other geometry call setup again with options.
  void SetUp() override { memsys::setup(); }
  amba_bus &bus() { return amba_buses()[0]; }
};

TEST_F(PathTest, DataMissCostsTheBusAndAHitCostsNothing) {
  cpu_state &c = cpu0();
  memsys::write_word(0x40000100, 0xCAFEF00D);
  uint32_t w = 0;
  next_insn(c);
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000100, &w, 0), 0);
  EXPECT_EQ(w, 0xCAFEF00Du);
  // A miss stalls for the RAM slave's three cycles and makes one slave read.
  EXPECT_EQ(c.stall, 3u);
  EXPECT_EQ(memsys::ram().reads, 1u);
  // Skipping five instructions keeps the back-to-back extra cycle out of the second access, so its
  // zero stall is the hit alone.
  next_insn(c, 5);
  w = 0;
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000100, &w, 0), 0);
  EXPECT_EQ(w, 0xCAFEF00Du);
  EXPECT_EQ(c.stall, 0u);
  EXPECT_EQ(memsys::ram().reads, 1u);
  // Both reads count as accesses, but only the second is a hit.
  EXPECT_EQ(c.dcache->hits, 1u);
  EXPECT_EQ(c.dcache->accesses, 2u);
}

TEST_F(PathTest, TwoLoadsThatMissInConsecutiveInstructions) {
  cpu_state &c = cpu0();
  uint32_t w;
  next_insn(c);
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000100, &w, 0), 0);
  EXPECT_EQ(c.stall, 3u);
  // After the first miss the bus stays occupied until cycle 3, which the next load must wait out.
  EXPECT_EQ(bus().busy_until, 3u);
  // The next instruction: one cycle before its bus time, then it waits for the bus.
  next_insn(c);
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000200, &w, 0), 0);
  EXPECT_EQ(memsys::ram().last_issue, 1u);
  // The stall adds up as follows: one extra cycle for a miss in the following instruction, two
  // cycles of waiting for the bus that is busy until 3, and the slave's three cycles.
  EXPECT_EQ(c.stall, 1u + 2u + 3u);
  // A stall already charged (a load-use wait, say) takes the place of the extra cycle.
  next_insn(c);
  // Freeing the bus keeps contention out, so only the back-to-back rule and the preset stall shape
  // the result.
  bus().busy_until = 0;
  // A stall of 1 is already charged, so the total is 1 + 3 rather than 1 + 1 + 3.
  c.stall = 1;
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000300, &w, 0), 0);
  EXPECT_EQ(c.stall, 1u + 3u);
  // With an instruction between them, no extra cycle.
  next_insn(c, 2);
  bus().busy_until = 0;
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000400, &w, 0), 0);
  EXPECT_EQ(c.stall, 3u);
}

TEST_F(PathTest, DoublewordMissIsOneRequestAndOneCycleLess) {
  cpu_state &c = cpu0();
  memsys::write_words(0x40000200, {0x11, 0x22});
  next_insn(c);
  // A doubleword load starts with a base cost of two cycles. On a miss the discount brings this
  // down to 1, while the stall stays at the slave's 3.
  c.cycles = 2;
  uint32_t w[2] = {};
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000200, w, 1), 0);
  EXPECT_EQ(w[0], 0x11u);
  EXPECT_EQ(w[1], 0x22u);
  EXPECT_EQ(memsys::ram().reads, 1u);
  // One request carries both words, so the slave sees one read with a count of two.
  EXPECT_EQ(memsys::ram().last_read_count, 2u);
  EXPECT_EQ(c.cycles, 1u);
  EXPECT_EQ(c.stall, 3u);
  // Both words are cached now: a hit, no discount.
  next_insn(c, 3);
  c.cycles = 2;
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000200, w, 1), 0);
  EXPECT_EQ(c.cycles, 2u);
  EXPECT_EQ(memsys::ram().reads, 1u);
}

TEST_F(PathTest, DoublewordNeedsBothWordsValid) {
  cpu_state &c = cpu0();
  uint32_t w[2];
  next_insn(c);
  // This single-word miss fills only word 0 of the line.
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000200, w, 0), 0);
  next_insn(c, 3);
  // Word 1 is still invalid, so the doubleword load misses again and refetches both words in one
  // request.
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000200, w, 1), 0);
  EXPECT_EQ(memsys::ram().reads, 2u);
  EXPECT_EQ(memsys::ram().last_read_count, 2u);
}

TEST_F(PathTest, StoresWriteThroughAndChargeOnlyTheWait) {
  cpu_state &c = cpu0();
  uint32_t w;
  memsys::write_word(0x40000100, 1);
  next_insn(c);
  // Caching the word first lets the later load show that the cached copy follows the store.
  dcache_read(&c, LOAD_NORMAL, 0x40000100, &w, 0);
  next_insn(c, 3);
  // With the bus idle, the write-through store adds no stall.
  bus().busy_until = 0;
  const uint32_t v = 0x55667788;
  ASSERT_EQ(dcache_write(&c, ASI_SUPER_DATA, 0x40000100, &v, SIZE_WORD), 0);
  EXPECT_EQ(c.stall, 0u);
  EXPECT_EQ(memsys::read_word(0x40000100), v);
  EXPECT_EQ(bus().busy_until, 2u);  // the slave's time occupies the bus only
  // The cached word follows the store.
  next_insn(c, 3);
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000100, &w, 0), 0);
  EXPECT_EQ(w, v);
  EXPECT_EQ(c.stall, 0u);
  // A store behind a busy bus waits.
  next_insn(c, 3);
  bus().busy_until = 10;
  ASSERT_EQ(dcache_write(&c, ASI_SUPER_DATA, 0x40000104, &v, SIZE_WORD), 0);
  // The stall equals the bus's busy_until of 10 here, because a store is charged only its wait for
  // the bus.
  EXPECT_EQ(c.stall, 10u);
  // The bypass ASI does not touch the cache.
  next_insn(c, 3);
  const uint32_t b = 0x12;
  ASSERT_EQ(dcache_write(&c, ASI_MMU_BYPASS, 0x40000100, &b, SIZE_BYTE), 0);
  // The byte store at offset 0 replaces the most significant byte: 0x55667788 becomes 0x12667788.
  EXPECT_EQ(memsys::read_word(0x40000100), 0x12667788u);
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000100, &w, 0), 0);
  // The line still holds 0x55667788, so the bypass store left the cache untouched.
  EXPECT_EQ(w, v);
}

TEST_F(PathTest, BurstFetchFillsToTheEndOfTheLine) {
  cpu_state &c = cpu0();
  memsys::write_words(0x40000100, {0xA0, 0xA1, 0xA2, 0xA3});
  next_insn(c);
  uint32_t insn = 0;
  ASSERT_EQ(icache_fetch(&c, 0x40000104, &insn), 0);
  EXPECT_EQ(insn, 0xA1u);
  // The fetch of word 1 bursts through words 1, 2 and 3 and stops at the line's end, so word 0
  // stays unfilled.
  EXPECT_EQ(memsys::ram().last_read_count, 3u);
  EXPECT_EQ(c.stall, 3u);
  EXPECT_TRUE(icache_hit(c.icache, 0x4000010C, &insn));
  EXPECT_EQ(insn, 0xA3u);
  EXPECT_FALSE(icache_hit(c.icache, 0x40000100, &insn));
  // Without burst fetch: one word.
  cache_control_write(&c, 0, c.ccr & ~CCR_IB);
  next_insn(c);
  ASSERT_EQ(icache_fetch(&c, 0x40000204, &insn), 0);
  EXPECT_EQ(memsys::ram().last_read_count, 1u);
  EXPECT_FALSE(icache_hit(c.icache, 0x40000208, &insn));
}

TEST_F(PathTest, UncacheableAndDisabledAccessesAreNotFilled) {
  cpu_state &c = cpu0();
  uint32_t w;
  for (int k = 0; k < 2; ++k) {
    next_insn(c, 3);
    ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, memsys::IO_BASE, &w, 0), 0);
    ASSERT_EQ(icache_fetch(&c, memsys::IO_BASE + 0x100, &w), 0);
  }
  // Two passes of one data read and one fetch make four single-word reads, none of which was
  // cached.
  EXPECT_EQ(memsys::io().reads, 4u);
  EXPECT_EQ(memsys::io().last_read_count, 1u);
  // A cache control value of 0 disables caching, so both RAM loads go to the slave.
  cache_control_write(&c, 0, 0);
  for (int k = 0; k < 2; ++k) {
    next_insn(c, 3);
    ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000000, &w, 0), 0);
  }
  EXPECT_EQ(memsys::ram().reads, 2u);
}

TEST_F(PathTest, LoadFlagsDecideLookupAndAllocation) {
  cpu_state &c = cpu0();
  uint32_t w;
  next_insn(c);
  ASSERT_EQ(dcache_read(&c, LOAD_UPDATE, 0x40000100, &w, 0), 0);  // may not allocate
  next_insn(c, 3);
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000100, &w, 0), 0);
  // The LOAD_UPDATE access did not allocate, so the normal load misses as well, giving two reads.
  EXPECT_EQ(memsys::ram().reads, 2u);
  next_insn(c, 3);
  // Flags of 0 skip the lookup, so the word cached by the previous load is read from the slave
  // again, giving three reads.
  ASSERT_EQ(dcache_read(&c, 0, 0x40000100, &w, 0), 0);  // no lookup
  EXPECT_EQ(memsys::ram().reads, 3u);
}

TEST_F(PathTest, BusErrorsAndOtherResults) {
  cpu_state &c = cpu0();
  uint32_t w = 0x77;
  memsys::ram().fail = 1;
  next_insn(c);
  EXPECT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000100, &w, 0), 1);
  // A failed read returns 1, charges one stall cycle, leaves the destination unchanged and raises
  // no trap.
  EXPECT_EQ(c.stall, 1u);
  EXPECT_EQ(w, 0x77u);
  EXPECT_EQ(c.pending_trap, 0);
  memsys::ram().fail = 2;
  next_insn(c, 3);
  EXPECT_EQ(icache_fetch(&c, 0x40000100, &w), 1);
  // Fail mode 2 makes the failed fetch request the quiet stop pseudo-trap.
  EXPECT_EQ(c.pending_trap, PSEUDO_TRAP_QUIET_STOP);
  c.pending_trap = 0;
  memsys::ram().fail = 1;
  EXPECT_EQ(dcache_write(&c, ASI_SUPER_DATA, 0x40000100, &w, SIZE_WORD), 1);
  // Without memory exceptions a failed read is zeros and success.
  bus_set_mexc(false);
  next_insn(c, 3);
  // With memory exceptions off, the failed read reports success and delivers zero.
  EXPECT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000100, &w, 0), 0);
  EXPECT_EQ(w, 0u);
}

TEST_F(PathTest, TwoWayLruThroughLoads) {
  memsys::options o;
  o.dcache.ways = 2;
  memsys::setup(o);
  cpu_state &c = cpu0();
  uint32_t w;
  // Addresses 0x1000 apart share a line index, so all three compete for the same two ways.
  const uint32_t a = 0x40000100, b = 0x40001100, d = 0x40002100;
  for (uint32_t x : {a, b, a, d}) {
    next_insn(c, 3);
    dcache_read(&c, LOAD_NORMAL, x, &w, 0);
  }
  // The pattern a miss, b miss, a hit, d miss gives three reads. The hit on a leaves b as the
  // least recently used, so b is the one evicted.
  EXPECT_EQ(memsys::ram().reads, 3u);
  // d replaced b, the least recently used.
  const uint32_t reads = memsys::ram().reads;
  for (uint32_t x : {a, d}) {
    next_insn(c, 3);
    dcache_read(&c, LOAD_NORMAL, x, &w, 0);
  }
  EXPECT_EQ(memsys::ram().reads, reads);
  next_insn(c, 3);
  dcache_read(&c, LOAD_NORMAL, b, &w, 0);
  // b was evicted, so loading it costs one more read.
  EXPECT_EQ(memsys::ram().reads, reads + 1);
}

TEST_F(PathTest, SnoopingInvalidatesOtherProcessorsLines) {
  memsys::options o;
  o.cpus = 2;
  o.start_all = true;
  memsys::setup(o);
  cpu_state &c0 = cpu_array()[0], &c1 = cpu_array()[1];
  uint32_t w;
  const uint32_t v = 42;
  for (bool snoop : {true, false}) {
    // CCR_BOOT with CCR_DS set enables snooping for the first round. Clearing CCR_DS turns it off
    // for the second round.
    cache_control_write(&c0, 0, snoop ? CCR_BOOT : CCR_BOOT & ~CCR_DS);
    next_insn(c0, 3);
    ASSERT_EQ(dcache_read(&c0, LOAD_NORMAL, 0x40000100, &w, 0), 0);
    next_insn(c1, 3);
    ASSERT_EQ(dcache_write(&c1, ASI_SUPER_DATA, 0x40000100, &v, SIZE_WORD), 0);
    EXPECT_EQ(cache_find_line(c0.dcache, 0x40000100) < 0, snoop) << snoop;
    // Flushing empties processor 0's caches so that the second round starts with a miss again.
    cpu_caches_flush(&c0);
  }
  // A processor's own store does not snoop its own cache.
  next_insn(c1, 3);
  dcache_read(&c1, LOAD_NORMAL, 0x40000100, &w, 0);
  next_insn(c1, 3);
  dcache_write(&c1, ASI_SUPER_DATA, 0x40000100, &v, SIZE_WORD);
  // Processor 1's line stays in way 0 after its own store.
  EXPECT_EQ(cache_find_line(c1.dcache, 0x40000100), 0);
}

TEST_F(PathTest, SnoopingDropsOnlyTheWayHoldingTheLine) {
  memsys::options o;
  o.cpus = 2;
  o.start_all = true;
  o.dcache.ways = 2;
  memsys::setup(o);
  cpu_state &c0 = cpu_array()[0], &c1 = cpu_array()[1];
  uint32_t w;
  const uint32_t v = 42;
  const uint32_t a = 0x40000100, b = 0x40001100;  // one line index, ways 0 and 1
  for (uint32_t x : {a, b}) {
    next_insn(c0, 3);
    ASSERT_EQ(dcache_read(&c0, LOAD_NORMAL, x, &w, 0), 0);
  }
  // b went into way 1 because a already held way 0.
  ASSERT_EQ(cache_find_line(c0.dcache, b), 1);
  next_insn(c1, 3);
  // A store to another word of b's line on processor 1 is enough to invalidate the whole line on
  // processor 0.
  ASSERT_EQ(dcache_write(&c1, ASI_SUPER_DATA, b + 4, &v, SIZE_WORD), 0);
  EXPECT_EQ(cache_find_line(c0.dcache, a), 0);
  EXPECT_EQ(cache_find_line(c0.dcache, b), -1);
}

TEST_F(PathTest, WatchedStoreIsDroppedOutsideTheDebuggerLink) {
  cpu_state &c = cpu0();
  breakpoint_entry wp[1] = {{0x40000100, 7}};
  c.watchpoints = wp;
  c.wp_count = 1;
  // A run start time that differs from the current time keeps the watchpoint check active.
  c.run_start_time = 99;
  memsys::write_word(0x40000100, 1);
  const uint32_t v[2] = {5, 6};
  next_insn(c);
  // The half-word store at 0x102 falls inside the watched word, so it is refused with 1 and memory
  // keeps its 1.
  EXPECT_EQ(dcache_write(&c, ASI_SUPER_DATA, 0x40000102, v, SIZE_HALF), 1);
  EXPECT_EQ(memsys::read_word(0x40000100), 1u);
  EXPECT_EQ(c.wp_hit, 1u);
  EXPECT_EQ(c.hit_id, 7u);
  EXPECT_EQ(c.watch_address, 0x40000102u);
  // The refused store records the hit, the watchpoint's id 7 and the store's own address, and sets
  // pending trap 0x2b.
  EXPECT_EQ(c.pending_trap, 0x2b);
  // A doubleword store covers the watched word from the word before it.
  c.wp_hit = 0;
  c.pending_trap = 0;
  EXPECT_EQ(dcache_write(&c, ASI_SUPER_DATA, 0x40000100, v, SIZE_DOUBLE), 1);
  c.wp_hit = 0;
  c.pending_trap = 0;
  // A word store at 0x104 does not overlap the watched word, so it goes through and records no
  // hit.
  EXPECT_EQ(dcache_write(&c, ASI_SUPER_DATA, 0x40000104, v, SIZE_WORD), 0);
  EXPECT_EQ(c.wp_hit, 0u);
  // Under the debugger link the store is made and the hit recorded.
  debugger_run_active() = 1;
  EXPECT_EQ(dcache_write(&c, ASI_SUPER_DATA, 0x40000100, v, SIZE_WORD), 0);
  EXPECT_EQ(memsys::read_word(0x40000100), 5u);
  EXPECT_EQ(c.wp_hit, 1u);
  EXPECT_EQ(c.pending_trap, 0);
  debugger_run_active() = 0;
  // At the run's start time the check is skipped.
  c.wp_hit = 0;
  c.run_start_time = sim_now();
  // Because run_start_time equals sim_now(), the store is made and no hit is recorded.
  EXPECT_EQ(dcache_write(&c, ASI_SUPER_DATA, 0x40000100, &v[1], SIZE_WORD), 0);
  EXPECT_EQ(c.wp_hit, 0u);
  // Detaching the stack array keeps later tests from reading freed watchpoints.
  c.watchpoints = nullptr;
  c.wp_count = 0;
}

// With %asr17's write-error trap disabled, a watched store still stops the
// processor at the store, with memory unchanged.
TEST_F(PathTest, WatchedStoreStopsAlsoWithWriteErrorTrapsDisabled) {
  for (bool dwt : {false, true}) {
    memsys::setup();
    cpu_state &c = cpu0();
    const uint32_t code = memsys::RAM_BASE;
    // The program puts 0x40000400 in %g1 and 0x55 in %g2, writes the DWT bit (or 0) into %asr17,
    // and then stores at code + 20. The OR into %g3 after the store shows whether execution went
    // past it.
    memsys::write_words(code, {
                                  sethi(g1, 0x40000000),
                                  alui(op::OR, g1, g1, 0x400),  // data address
                                  alui(op::OR, g2, g0, 0x55),
                                  sethi(g4, dwt ? ASR17_DWT : 0),
                                  alu(op::WRY, 17, g4, g0),  // wr %g4, %asr17
                                  memi(op::ST, g2, g1, 0),
                                  alui(op::OR, g3, g0, 1),
                                  NOP,
                                  NOP,
                                  NOP,
                              });
    breakpoint_entry wp[1] = {{0x40000400, 3}};
    c.watchpoints = wp;
    c.wp_count = 1;
    memsys::write_word(0x40000400, 0x99);
    // Nine steps are enough to go past the store if it is not stopped.
    memsys::run_steps(9);
    EXPECT_EQ(last_stop_reason(), STOP_BREAKPOINT) << dwt;
    // The stop leaves pc at the store instruction itself.
    EXPECT_EQ(c.pc, code + 20) << dwt;
    EXPECT_EQ(memsys::read_word(0x40000400), 0x99u) << dwt;
    EXPECT_EQ(*c.cur[g3], 0u) << dwt;
    EXPECT_EQ(c.asr17 & ASR17_DWT, dwt ? ASR17_DWT : 0u);
    c.watchpoints = nullptr;
    c.wp_count = 0;
  }
}

}  // namespace
