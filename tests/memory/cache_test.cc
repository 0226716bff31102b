// Caches on their own: replacement orders, fills of partial lines, locking,
// freezing, stores, flushes and the listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "system/cache.h"
#include "tests/common/output_capture.h"

namespace {

// Refers to the buffer that collects output between capture_start in SetUp and capture_stop in
// TearDown.
std::string &printed = test_common::captured();

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override { test_common::capture_start(); }
  void TearDown() override { test_common::capture_stop(); }

  // Reconfigures and resets the fixture's single shared cache and enables it. The name "dcache" is
  // the one the probe and dump listings print, and each call discards whatever an earlier call
  // held.
  cache_state &make(uint32_t ways, uint32_t repl, uint32_t kib = 4, uint32_t line = 16,
                    uint32_t lock = 0) {
    cache_settings s;
    s.ways = ways;
    s.replacement = repl;
    s.way_kib = kib;
    s.line_bytes = line;
    s.lock = lock;
    cache_configure(&c, s, "dcache");
    cache_reset(&c);
    c.enabled = 1;
    return c;
  }

  // Fills one word the way a load miss does; returns the way that took it.
  int fill(uint32_t address, uint32_t value) {
    // Passes the address both as the line address and as the last argument, then reports the way
    // that holds the line, or -1 when nothing was allocated, as with a frozen cache.
    cache_fill_line(&c, address, &value, 1, LOAD_NORMAL, address);
    return cache_find_line(&c, address);
  }

  // One cache_state is shared by every test of the fixture, so each test must call make before
  // using it.
  static inline cache_state c;
};

TEST(CacheLru, OrdersAreNumberedLexicographically) {
  // order_of<N>(k) is the k-th permutation in lexicographic order: index 1 swaps the last two
  // ways, index 6 is the first order that begins with way 1 (3! = 6 orders begin with 0), and 23
  // is the last of the 4! orders. For three ways, index 3 is (1,2,0).
  EXPECT_EQ((cache_lru::order_of<4>(0)), (std::array<uint32_t, 4>{0, 1, 2, 3}));
  EXPECT_EQ((cache_lru::order_of<4>(1)), (std::array<uint32_t, 4>{0, 1, 3, 2}));
  EXPECT_EQ((cache_lru::order_of<4>(6)), (std::array<uint32_t, 4>{1, 0, 2, 3}));
  EXPECT_EQ((cache_lru::order_of<4>(23)), (std::array<uint32_t, 4>{3, 2, 1, 0}));
  EXPECT_EQ((cache_lru::order_of<3>(3)), (std::array<uint32_t, 3>{1, 2, 0}));
  // An access moves the way to the most recent end.
  EXPECT_EQ(cache_lru::four.update[0][0], 9u);   // (1,2,3,0)
  EXPECT_EQ(cache_lru::three.update[0][1], 1u);  // (0,2,1)
  // The victim is the first way of the order at or above the lock count.
  EXPECT_EQ(cache_lru::four.victim[23][0], 3u);
  EXPECT_EQ(cache_lru::four.victim[23][2], 3u);
  EXPECT_EQ(cache_lru::four.victim[0][2], 2u);
  EXPECT_EQ(cache_lru::three.victim[5][1], 2u);
}

TEST_F(CacheTest, GeometryFromSettings) {
  struct row {
    uint32_t kib, line, ways;
    uint32_t words_per_way, index_mask, line_mask, line_shift, lines_shift, size_shift;
  };
  // First row: 4 KiB with 16-byte lines is 1024 words and 256 lines (shift 8) of 4 words (shift
  // 2), and size_shift is log2 of the KiB, 2. The 8 KiB, 32-byte row gives 2048 words, 8 words per
  // line and size_shift 3.
  const row rows[] = {
      {4, 16, 1, 1024, 0xFFF, 0xFF0, 2, 8, 2},
      {8, 32, 2, 2048, 0x1FFF, 0x1FE0, 3, 8, 3},
      {512, 64, 4, 65536, 0x3FFFF, 0x3FFE0, 3, 13, 8},  // clamped to 256 KiB, 32 bytes
  };
  for (const row &r : rows) {
    make(r.ways, CACHE_REPL_LRU, r.kib, r.line);
    EXPECT_EQ(c.present, 1u);
    EXPECT_EQ(c.words_per_way, r.words_per_way);
    EXPECT_EQ(c.index_mask, r.index_mask);
    EXPECT_EQ(c.line_mask, r.line_mask);
    EXPECT_EQ(c.line_shift, r.line_shift);
    EXPECT_EQ(c.lines_shift, r.lines_shift);
    EXPECT_EQ(c.size_shift, r.size_shift);
  }
  // A way size of 0 marks the cache as absent.
  cache_settings none;
  none.way_kib = 0;
  cache_configure(&c, none, "icache");
  EXPECT_EQ(c.present, 0u);
}

TEST_F(CacheTest, OneWayAlternatesBetweenAddressesOfOneSlot) {
  make(1, CACHE_REPL_LRU);
  // The addresses are 4 KiB apart and so share an index; the single way can hold only one of them.
  fill(0x40000000, 1);
  EXPECT_EQ(cache_find_word(&c, 0, 0x40000000), 0);
  fill(0x40001000, 2);
  EXPECT_EQ(cache_find_word(&c, 0, 0x40000000), -1);
  EXPECT_EQ(cache_find_word(&c, 0, 0x40001000), 0);
}

TEST_F(CacheTest, AMissFillsOnlyTheRequestedWordOfItsLine) {
  make(1, CACHE_REPL_LRU);
  fill(0x40000104, 0x11223344);
  // Only the word at 0x104 is valid. 0x100 is in the same line, so its probe reports a line hit
  // with a word miss, while 0x200 is a different line.
  cache_probe_print(&c, 0x40000104);
  cache_probe_print(&c, 0x40000100);
  cache_probe_print(&c, 0x40000200);
  EXPECT_EQ(printed,
            "0x40000104: dcache hit in set 0 with data 0x11223344\n"
            "0x40000100: dcache miss, but line hit in set 0\n"
            "0x40000200: dcache miss\n");
}

TEST_F(CacheTest, FourWayLruReplacesTheLeastRecentlyUsed) {
  make(4, CACHE_REPL_LRU);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(fill(0x40000000 + k * 0x1000, k), int(k));
  // After the four fills the order is (0,1,2,3), so way 0 is the victim and moves to the recent
  // end. Touching way 1 then gives (2,3,0,1), so way 2 is the next victim.
  EXPECT_EQ(fill(0x40004000, 4), 0);
  // A hit on way 1 saves it: the next victim is way 2.
  cache_lru_touch(&c, 0, 1);
  EXPECT_EQ(fill(0x40005000, 5), 2);
}

TEST_F(CacheTest, ThreeAndTwoWayLru) {
  make(3, CACHE_REPL_LRU);
  for (uint32_t k = 0; k < 3; ++k) fill(0x40000000 + k * 0x1000, k);
  // Touching way 0 turns (0,1,2) into (1,2,0), so way 1 is the victim; with two ways, touching way
  // 0 likewise leaves way 1.
  cache_lru_touch(&c, 0, 0);
  EXPECT_EQ(fill(0x40003000, 3), 1);
  make(2, CACHE_REPL_LRU);
  fill(0x40000000, 0);
  fill(0x40001000, 1);
  cache_lru_touch(&c, 0, 0);
  EXPECT_EQ(fill(0x40002000, 2), 1);
}

TEST_F(CacheTest, LrrWithFourWaysUsesWaysZeroAndOneOnly) {
  make(4, CACHE_REPL_LRR);
  std::string ways;
  // Six fills alternate between ways 0 and 1, so ways 2 and 3 are never chosen.
  for (uint32_t k = 0; k < 6; ++k) ways += std::to_string(fill(0x40000000 + k * 0x1000, k));
  EXPECT_EQ(ways, "010101");
}

TEST_F(CacheTest, RandomReplacementFollowsItsCounter) {
  make(3, CACHE_REPL_RANDOM);
  std::string ways;
  // The victims cycle 0,1,2,0,1, so the choice repeats and can be checked exactly.
  for (uint32_t k = 0; k < 5; ++k) ways += std::to_string(fill(0x40000000 + k * 0x1000, k));
  EXPECT_EQ(ways, "01201");
}

TEST_F(CacheTest, LockedWaysAreNotReplaced) {
  // With locking on and a lock count of 1 in set 0, the two-way LRR cache always picks way 1. With
  // a count of 2, four-way LRU uses only ways 2 and 3, in LRU order (2,3,2), and random
  // replacement with a count of 3 is left with way 3.
  make(2, CACHE_REPL_LRR, 4, 16, 1);
  c.lock_count[0] = 1;
  EXPECT_EQ(fill(0x40000000, 0), 1);
  EXPECT_EQ(fill(0x40001000, 0), 1);
  make(4, CACHE_REPL_LRU, 4, 16, 1);
  c.lock_count[0] = 2;
  EXPECT_EQ(fill(0x40000000, 0), 2);
  EXPECT_EQ(fill(0x40001000, 0), 3);
  EXPECT_EQ(fill(0x40002000, 0), 2);
  make(4, CACHE_REPL_RANDOM, 4, 16, 1);
  c.lock_count[0] = 3;
  EXPECT_EQ(fill(0x40000000, 0), 3);
  // Without the lock setting the count is ignored.
  make(2, CACHE_REPL_LRR);
  c.lock_count[0] = 1;
  EXPECT_EQ(fill(0x40000000, 0), 0);
}

TEST_F(CacheTest, StoresUpdateOnlyAllocatedLines) {
  make(1, CACHE_REPL_LRU);
  const uint32_t word = 0xAABBCCDD;
  dcache_store_update(nullptr, &c, 0x40000010, &word, SIZE_WORD, 0x40000010);
  // 0x40000014 is word 5 and 0x40000010 is word 4, so the fill makes the line present with word 4
  // still invalid.
  EXPECT_EQ(cache_find_line(&c, 0x40000010), -1);  // stores never allocate
  fill(0x40000014, 0x01020304);
  // A byte store to a word that is not valid leaves the line unchanged.
  const uint32_t byte = 0x99;
  dcache_store_update(nullptr, &c, 0x40000011, &byte, SIZE_BYTE, 0x40000011);
  EXPECT_EQ(cache_find_word(&c, 4, 0x40000010), -1);
  // A word store makes its word valid inside the allocated line.
  dcache_store_update(nullptr, &c, 0x40000010, &word, SIZE_WORD, 0x40000010);
  EXPECT_EQ(cache_find_word(&c, 4, 0x40000010), 0);
  struct row {
    uint32_t address;
    int size;
    uint32_t value;
    uint32_t want;
  };
  const row rows[] = {
      {0x40000014, SIZE_BYTE, 0xEE, 0xEE020304},
      {0x40000017, SIZE_BYTE, 0x77, 0xEE020377},
      {0x40000014, SIZE_HALF, 0x1234, 0x12340377},
      {0x40000016, SIZE_HALF, 0x5678, 0x12345678},
  };
  // Byte and half-word stores merge into word 5 at big-endian positions: offset 0x14 writes the
  // top byte and offset 0x17 the lowest.
  for (const row &r : rows) {
    dcache_store_update(nullptr, &c, r.address, &r.value, r.size, r.address);
    EXPECT_EQ(c.data[5][0], r.want) << std::hex << r.address;
  }
  const uint32_t pair[2] = {7, 8};
  // The doubleword at 0x18 fills words 6 and 7 and marks word 7 valid.
  dcache_store_update(nullptr, &c, 0x40000018, pair, SIZE_DOUBLE, 0x40000018);
  EXPECT_EQ(c.data[6][0], 7u);
  EXPECT_EQ(c.data[7][0], 8u);
  EXPECT_EQ(cache_find_word(&c, 7, 0x4000001C), 0);
}

TEST_F(CacheTest, LoadHitsAndStoresFindOnlyTheirOwnLine) {
  // 0x40001010 is 4 KiB above the filled address and has the same index. Even with a second, empty
  // way it neither hits nor takes the store; dcache_store_line returns the way that took the
  // store, or -1.
  for (const uint32_t ways : {1u, 2u}) {
    SCOPED_TRACE(ways);
    make(ways, CACHE_REPL_LRU);
    const int way = fill(0x40000010, 1);
    ASSERT_GE(way, 0);
    // Another line of the same slot neither hits nor takes the store.
    const uint32_t word = 2;
    uint32_t out = 0;
    EXPECT_FALSE(dcache_hit(&c, 0x40001010, &out));
    EXPECT_EQ(dcache_store_line(&c, 0x40001010, &word, SIZE_WORD), -1);
    EXPECT_TRUE(dcache_hit(&c, 0x40000010, &out));
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(dcache_store_line(&c, 0x40000010, &word, SIZE_WORD), way);
    EXPECT_TRUE(dcache_hit(&c, 0x40000010, &out));
    EXPECT_EQ(out, 2u);
  }
}

TEST_F(CacheTest, AFrozenCacheHitsAndTakesStoresButAllocatesNothing) {
  make(1, CACHE_REPL_LRU);
  fill(0x40000000, 5);
  c.frozen = 1;
  // The fill into an absent line returns -1, yet the existing line still hits.
  EXPECT_EQ(fill(0x40002000, 6), -1);
  EXPECT_EQ(cache_find_word(&c, 0, 0x40000000), 0);
  const uint32_t word = 9;
  dcache_store_update(nullptr, &c, 0x40000000, &word, SIZE_WORD, 0x40000000);
  EXPECT_EQ(c.data[0][0], 9u);
  // A present line still takes fetched words.
  const uint32_t more = 10;
  cache_fill_line(&c, 0x40000004, &more, 1, LOAD_NORMAL, 0x40000004);
  EXPECT_EQ(cache_find_word(&c, 1, 0x40000004), 0);
}

TEST_F(CacheTest, FlushInvalidatesAndClearsReplacementState) {
  make(2, CACHE_REPL_LRU);
  fill(0x40000000, 1);
  // 0x40001FF0 falls in the last line index, 255, so both ends of the set array are checked.
  fill(0x40001FF0, 2);
  c.lock_count[3] = 1;
  cache_flush(&c);
  EXPECT_EQ(cache_find_line(&c, 0x40000000), -1);
  EXPECT_EQ(cache_find_line(&c, 0x40001FF0), -1);
  EXPECT_EQ(c.repl_state[0], 0u);
  EXPECT_EQ(c.lock_count[3], 0u);
  // The storage is the configured geometry: 2 ways of 1024 words, 256 lines.
  EXPECT_EQ(c.word_tag.size(), c.words_per_way);
  EXPECT_EQ(c.data.size(), 1024u);
  EXPECT_EQ(c.repl_state.size(), 256u);
}

TEST_F(CacheTest, InvalidateAddressDropsTheWholeLine) {
  make(2, CACHE_REPL_LRU);
  const uint32_t words[4] = {1, 2, 3, 4};
  cache_fill_line(&c, 0x40000020, words, 4, LOAD_NORMAL, 0x40000020);
  // The fill made words 8 to 11 valid; 9 is the word index of 0x40000024.
  cache_invalidate_address(&c, 0x40000100);  // not held: nothing happens
  EXPECT_EQ(cache_find_word(&c, 9, 0x40000024), 0);
  // Invalidating any word of the line, here word 11 at 0x2C, drops all four words.
  cache_invalidate_address(&c, 0x4000002C);
  EXPECT_EQ(cache_find_line(&c, 0x40000020), -1);
}

TEST_F(CacheTest, DumpShowsLinesWithTheirValidBits) {
  // A 1 KiB way of 32-byte lines has 32 lines, so the dump has one set header plus 32 line rows,
  // which gives 33 newlines.
  make(1, CACHE_REPL_LRU, 1, 32);
  const uint32_t words[2] = {0xA, 0xB};
  cache_fill_line(&c, 0x40000020, words, 2, LOAD_NORMAL, 0x40000020);
  cache_fill_line(&c, 0x40000048, words, 1, LOAD_NORMAL, 0x40000048);
  cache_dump(&c);
  const std::string want_head =
      "dcache set 0\n"
      "fffffc00 : 00 : 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 \n"
      "40000020 : 03 : 0000000a 0000000b 00000000 00000000 00000000 00000000 00000000 00000000 \n"
      "40000040 : 00 : 00000000 00000000 0000000a 00000000 00000000 00000000 00000000 00000000 \n";
  // Only the header and the first three rows are compared exactly; the newline count checks the
  // rest.
  EXPECT_EQ(printed.substr(0, want_head.size()), want_head);
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 33);
}

}  // namespace
