// Alternate spaces: the cache control and configuration registers through
// ASI 2, flushes, the MMU bypass and the ancillary state registers.
#include <gtest/gtest.h>

#include "core/event_queue.h"
#include "core/machine.h"
#include "system/cpu_memory.h"
#include "system/machine.h"
#include "system/mmu.h"
#include "tests/memory/mem_system.h"

namespace {

// Every helper below works on processor 0, the first entry of cpu_array().
cpu_state &cpu0() { return cpu_array()[0]; }

// Reads one word through asi_load, with 0 as the last argument where the doubleword read below
// passes 1, and expects status 0; w starts at 0, so a failing load still returns 0 after the
// expectation is reported.
uint32_t asi_read(uint32_t asi, uint32_t address) {
  uint32_t w = 0;
  EXPECT_EQ(asi_load(&cpu0(), asi, address, &w, 0), 0);
  return w;
}

// Returns asi_store's status unchanged so that tests can check refusals, as the store into ASI
// 0x14 with an MMU expects 1.
int asi_write(uint32_t asi, uint32_t address, uint32_t value, int size = SIZE_WORD) {
  return asi_store(&cpu0(), asi, address, &value, size);
}

// Writing all ones to the cache control register reads back only the writable bits for the caches
// present plus CCR_MMU, so a configuration with neither cache reads back CCR_MMU alone.
TEST(CacheControl, WritableMaskFollowsTheCachesPresent) {
  struct row {
    uint32_t ikib, dkib, mask;
  };
  const row rows[] = {{4, 4, 0x813FFF}, {4, 0, 0x13C13}, {0, 4, 0x8003EC}, {0, 0, 0}};
  for (const row &r : rows) {
    memsys::options o;
    o.icache.way_kib = r.ikib;
    o.dcache.way_kib = r.dkib;
    // With boot_ccr false, setup leaves the register at CCR_MMU alone, which the next check relies
    // on before the all-ones write.
    o.boot_ccr = false;
    memsys::setup(o);
    EXPECT_EQ(cpu0().ccr, CCR_MMU);
    ASSERT_EQ(asi_write(ASI_CACHE_CONTROL, 0, 0xFFFFFFFF), 0);
    EXPECT_EQ(asi_read(ASI_CACHE_CONTROL, 0), r.mask | CCR_MMU) << r.ikib << " " << r.dkib;
  }
}

TEST(CacheControl, FlagsFollowTheRegister) {
  memsys::setup();
  cpu_state &c = cpu0();
  struct row {
    uint32_t value;
    uint32_t ien, ifrozen, iburst, den, dfrozen, dsnoop;
  };
  const row rows[] = {
      {0x81000F, 1, 0, 1, 1, 0, 1},
      {0x000005, 1, 1, 0, 1, 1, 0},
      {0x00000A, 0, 0, 0, 0, 0, 0},
      {0x800003, 1, 0, 0, 0, 0, 1},
  };
  // Each row overwrites the whole register, and the rows set and clear each flag, so every flag is
  // seen changing in both directions; the last row's value is still there when the check after the
  // loop runs.
  for (const row &r : rows) {
    asi_write(ASI_CACHE_CONTROL, 0, r.value);
    EXPECT_EQ(c.icache->enabled, r.ien) << std::hex << r.value;
    EXPECT_EQ(c.icache->frozen, r.ifrozen) << std::hex << r.value;
    EXPECT_EQ(c.icache->burst, r.iburst) << std::hex << r.value;
    EXPECT_EQ(c.dcache->enabled, r.den) << std::hex << r.value;
    EXPECT_EQ(c.dcache->frozen, r.dfrozen) << std::hex << r.value;
    EXPECT_EQ(c.dcache->snoop, r.dsnoop) << std::hex << r.value;
  }
  // Offsets other than 0 do nothing.
  asi_write(ASI_CACHE_CONTROL, 4, 0);
  asi_write(ASI_CACHE_CONTROL, 8, 0);
  // The register still holds the last row's 0x800003 plus CCR_MMU, so the zero writes at offsets 4
  // and 8 changed nothing.
  EXPECT_EQ(c.ccr, 0x800003u | CCR_MMU);
}

TEST(CacheControl, FlushBitsActButReadAsZero) {
  memsys::setup();
  cpu_state &c = cpu0();
  uint32_t w;
  // Loads one line into each cache so that each flush bit can be seen removing only its own
  // cache's line.
  dcache_read(&c, LOAD_NORMAL, 0x40000100, &w, 0);
  icache_fetch(&c, 0x40000200, &w);
  ASSERT_GE(cache_find_line(c.dcache, 0x40000100), 0);
  asi_write(ASI_CACHE_CONTROL, 0, CCR_BOOT | CCR_FD);
  EXPECT_LT(cache_find_line(c.dcache, 0x40000100), 0);
  EXPECT_GE(cache_find_line(c.icache, 0x40000200), 0);
  // The flush bit acted on the data cache but is not kept in the register.
  EXPECT_EQ(c.ccr & CCR_FD, 0u);
  asi_write(ASI_CACHE_CONTROL, 0, CCR_BOOT | CCR_FI);
  EXPECT_LT(cache_find_line(c.icache, 0x40000200), 0);
}

TEST(CacheControl, ByteStoreIsReplicatedBeforeMasking) {
  memsys::options o;
  o.boot_ccr = false;
  memsys::setup(o);
  ASSERT_EQ(asi_write(ASI_CACHE_CONTROL, 0, 0x0C, SIZE_BYTE), 0);
  // The byte 0x0C is copied into all four byte lanes (0x0C0C0C0C) and then masked; the half word
  // 0x0001 becomes 0x00010001 the same way.
  EXPECT_EQ(cpu0().ccr, (0x0C0C0C0Cu & 0x813FFF) | CCR_MMU);
  ASSERT_EQ(asi_write(ASI_CACHE_CONTROL, 0, 0x0001, SIZE_HALF), 0);
  EXPECT_EQ(cpu0().ccr, (0x00010001u & 0x813FFF) | CCR_MMU);
}

// Offsets 8 and 12 read the instruction and data cache configuration words, and offset 4 reads 0;
// in every row, and with no caches, the two words differ only by 0x08000000.
TEST(CacheControl, ConfigurationRegisters) {
  struct row {
    uint32_t ways, kib, line, repl, mmu;
    uint32_t icfg, dcfg;
  };
  const row rows[] = {
      {1, 4, 16, CACHE_REPL_LRU, 1, 0x10220008, 0x18220008},
      {2, 8, 32, CACHE_REPL_LRU, 0, 0x11330000, 0x19330000},
      {4, 16, 16, CACHE_REPL_RANDOM, 1, 0x33420008, 0x3B420008},
      {3, 4, 16, CACHE_REPL_LRR, 1, 0x22220008, 0x2A220008},
  };
  for (const row &r : rows) {
    memsys::options o;
    // The data cache is given the same geometry, replacement and last field as the instruction
    // cache.
    o.icache = {r.ways, r.kib, r.line, r.repl, 0};
    o.dcache = o.icache;
    o.mmu_present = r.mmu;
    memsys::setup(o);
    EXPECT_EQ(asi_read(ASI_CACHE_CONTROL, 8), r.icfg);
    EXPECT_EQ(asi_read(ASI_CACHE_CONTROL, 12), r.dcfg);
    EXPECT_EQ(asi_read(ASI_CACHE_CONTROL, 4), 0u);
  }
  memsys::options o;
  o.icache.way_kib = 0;
  o.dcache.way_kib = 0;
  memsys::setup(o);
  EXPECT_EQ(asi_read(ASI_CACHE_CONTROL, 8), 0x8u);
  EXPECT_EQ(asi_read(ASI_CACHE_CONTROL, 12), 0x08000008u);
  // Each system-register word costs a cycle; a doubleword reads two.
  cpu0().stall = 0;
  uint32_t w[2];
  // A last argument of 1 reads a doubleword: offset 8 goes into w[0] and offset 12 into w[1]. The
  // stall is cleared first so that the increase of 2 can be counted exactly.
  ASSERT_EQ(asi_load(&cpu0(), ASI_CACHE_CONTROL, 8, w, 1), 0);
  EXPECT_EQ(w[0], 0x8u);
  EXPECT_EQ(w[1], 0x08000008u);
  EXPECT_EQ(cpu0().stall, 2u);
}

TEST(AsiSpaces, LoadFlagsByAsi) {
  memsys::setup();
  cpu_state &c = cpu0();
  struct row {
    uint32_t asi;
    bool cached_after;
  };
  // Bit 3 set: an ordinary cacheable load; the bypass never allocates;
  // the others may allocate with "-asi1allocate".
  const row rows[] = {{0x0B, true}, {0x0A, true}, {0x1C, false},
                      {0x01, true}, {0x20, true}, {0x10B, true}};
  // Each row starts from flushed caches and a fresh memory word, so the allocation check sees only
  // that row's load.
  for (const row &r : rows) {
    cpu_caches_flush(&c);
    memsys::write_word(0x40000100, 0x1234);
    uint32_t w = 0;
    ASSERT_EQ(asi_load(&c, r.asi, 0x40000100, &w, 0), 0);
    EXPECT_EQ(w, 0x1234u);
    EXPECT_EQ(cache_find_line(c.dcache, 0x40000100) >= 0, r.cached_after) << std::hex << r.asi;
  }
  // With asi1allocate cleared, the ASI 0x01 load no longer leaves the line in the data cache; the
  // setting is set back to 1 afterwards.
  memory_config().asi1allocate = 0;
  cpu_caches_flush(&c);
  uint32_t w;
  asi_load(&c, 0x01, 0x40000100, &w, 0);
  EXPECT_LT(cache_find_line(c.dcache, 0x40000100), 0);
  memory_config().asi1allocate = 1;
  // Diagnostic spaces: the ordinary load fills the word.
  EXPECT_EQ(asi_read(0x0C, 0x40000100), 0x1234u);
}

TEST(AsiSpaces, MmuSpacesWithAndWithoutTheMmu) {
  memsys::setup();
  memsys::write_word(0x40000300, 0xABCD);
  // With the MMU present, ASI 0x19 at offset 0 returns a fixed word rather than memory. ASI 0x14
  // reads 0 and refuses the store with status 1, and ASI 0x1D accepts the store, but the memory
  // word at that address stays 0xABCD.
  EXPECT_EQ(asi_read(0x19, 0x000), 0x01904000u);
  EXPECT_EQ(asi_read(0x14, 0x40000300), 0u);
  EXPECT_EQ(asi_write(0x14, 0x40000300, 1), 1);
  EXPECT_EQ(asi_write(0x1D, 0x40000300, 1), 0);
  EXPECT_EQ(memsys::read_word(0x40000300), 0xABCDu);
  memsys::options o;
  o.mmu_present = 0;
  memsys::setup(o);
  memsys::write_word(0x40000300, 0xABCD);
  // Without an MMU these are ordinary data accesses.
  EXPECT_EQ(asi_read(0x19, 0x40000300), 0xABCDu);
  EXPECT_EQ(asi_write(0x14, 0x40000300, 7), 0);
  EXPECT_EQ(memsys::read_word(0x40000300), 7u);
}

TEST(AsiSpaces, FlushSpaces) {
  struct row {
    uint32_t asi, mmu;
    bool iflushed, dflushed;
  };
  const row rows[] = {
      {0x10, 1, true, true}, {0x10, 0, true, false}, {0x11, 1, false, true},
      {0x13, 1, true, true}, {0x18, 1, true, true},
  };
  // A fresh setup for each row puts one line in each cache and sets the flag bit of one data TLB
  // entry. Only ASI 0x18 clears that bit. ASI 0x10 skips the data cache when there is no MMU, and
  // ASI 0x11 leaves the instruction cache alone.
  for (const row &r : rows) {
    memsys::options o;
    o.mmu_present = r.mmu;
    memsys::setup(o);
    cpu_state &c = cpu0();
    uint32_t w;
    dcache_read(&c, LOAD_NORMAL, 0x40000100, &w, 0);
    icache_fetch(&c, 0x40000200, &w);
    c.mmu->dtlb[3].flags = 1;
    ASSERT_EQ(asi_write(r.asi, 0, 0), 0);
    EXPECT_EQ(cache_find_line(c.icache, 0x40000200) < 0, r.iflushed) << std::hex << r.asi;
    EXPECT_EQ(cache_find_line(c.dcache, 0x40000100) < 0, r.dflushed) << std::hex << r.asi;
    EXPECT_EQ(c.mmu->dtlb[3].flags & 1, r.asi == 0x18 ? 0 : 1);
  }
}

TEST(Asr, Asr17KeepsItsFixedFields) {
  memsys::setup();
  cpu_state &c = cpu0();
  const uint32_t before = c.asr17;
  // Writing all ones adds only 0x6000 to the value after setup, and writing 0 brings back exactly
  // that value, so only those bits change and the rest keep their setup values.
  asr17_write(&c, 0xFFFFFFFF);
  EXPECT_EQ(c.asr17, before | 0x6000);
  asr17_write(&c, 0);
  EXPECT_EQ(c.asr17, before);
}

TEST(Asr, Asr20SelectsWindowsAndCwp) {
  memsys::setup();
  cpu_state &c = cpu0();
  EXPECT_EQ(asr20_read(&c), 7u << 16);
  // The write sets 2 at bit 21, 3 at bit 16, bit 5 and the value 2. The read-back drops bit 5, and
  // cur now points at wmaps[2].
  asr20_write(&c, (2u << 21) | (3u << 16) | (1u << 5) | 2);
  EXPECT_EQ(asr20_read(&c), (2u << 21) | (3u << 16) | 2u);
  EXPECT_EQ(c.cur, c.wmaps[2]);
  // Count 0 leaves the partition; bit 5 clear leaves CWP.
  asr20_write(&c, 1);
  EXPECT_EQ(asr20_read(&c), (2u << 21) | (3u << 16) | 2u);
}

TEST(Asr, UpCounterRunsWhileAProcessorVotes) {
  memsys::setup();
  cpu_state &c = cpu0();
  // After setup the top bit of ASR 22 is set and the counter in ASR 23 reads 0. Writing 0 clears
  // that bit and starts counting from time 0, so it reads 100 at time 100.
  EXPECT_EQ(asr22_read(&c), 0x80000000u);
  EXPECT_EQ(asr23_read(), 0u);
  asr22_write(&c, 0);
  the_event_queue().now = 100;
  EXPECT_EQ(asr23_read(), 100u);
  EXPECT_EQ(asr22_read(&c), 0u);  // the upper word is masked
  asr22_write(&c, 0x80000000u);
  the_event_queue().now = 250;
  // Setting the top bit again stops the count at 100. Writing a value with the top bit clear
  // restarts it without adding the 150 stopped cycles, so 10 cycles later it reads 110.
  EXPECT_EQ(asr23_read(), 100u);
  asr22_write(&c, 0x12345678u);
  EXPECT_EQ(c.asr22_disable, 0u);
  the_event_queue().now = 260;
  EXPECT_EQ(asr23_read(), 110u);
  // The time goes back to 0 so that later tests start at time 0.
  the_event_queue().now = 0;
}

TEST(CacheListings, GeometryAndHitRate) {
  memsys::options o;
  o.icache = {2, 8, 32, CACHE_REPL_LRU, 0};
  o.dcache = o.icache;
  memsys::setup(o);
  cpu_state &c = cpu0();
  memsys::console().clear();
  // A second argument of 1 prints one geometry line per cache; each line's total is ways times KiB
  // per way (2 × 8 = 16).
  cache_setup(&c, 1);
  EXPECT_EQ(memsys::console(),
            "icache: 2 * 8 KiB, 32 bytes/line (16 KiB total)\n"
            "dcache: 2 * 8 KiB, 32 bytes/line (16 KiB total)\n");
  c.icache->hits = 9;
  c.icache->accesses = 9;
  c.dcache->hits = 1;
  c.dcache->accesses = 4;
  memsys::console().clear();
  cache_hit_rate_print(&c, 0);
  EXPECT_EQ(memsys::console(),
            " Cache hit rate              :   71.4 % (inst: 90.0, data: 20.0)\n");
  // Passing 1 clears all four counters, as the next check shows.
  cache_hit_rate_print(&c, 1);
  EXPECT_EQ(c.icache->hits + c.icache->accesses + c.dcache->hits + c.dcache->accesses, 0u);
  // Without caches nothing is printed.
  o.icache.way_kib = 0;
  o.dcache.way_kib = 0;
  memsys::setup(o);
  memsys::console().clear();
  cache_setup(&cpu0(), 1);
  cache_hit_rate_print(&cpu0(), 0);
  EXPECT_EQ(memsys::console(), "");
}

}  // namespace
