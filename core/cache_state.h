// The state of one processor cache, with the lookups that the processor's
// instruction fetch makes inline on its hit path, the line fill and the step
// loop's fill of the word a load missed; the caches' other operations are the
// memory system's (system/cache.h).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "core/memory_page.h"
#include "core/system_ops.h"

constexpr uint32_t CACHE_MAX_WAYS = 4;
constexpr uint32_t CACHE_MAX_WORDS = 65536;  // words of one way of 256 KiB
constexpr uint32_t CACHE_MAX_LINES = CACHE_MAX_WORDS / 4;
constexpr uint32_t CACHE_TAG_INVALID = 0xFFFFFFFFu;

// Replacement codes, as the configuration registers show them.
constexpr uint32_t CACHE_REPL_LRU = 1;
constexpr uint32_t CACHE_REPL_LRR = 2;
constexpr uint32_t CACHE_REPL_RANDOM = 3;

// One slot per way.
using cache_ways = std::array<uint32_t, CACHE_MAX_WAYS>;

struct cache_state {
  uint32_t present;
  uint32_t enabled;
  uint32_t frozen;
  uint32_t snoop;
  uint32_t burst;
  // Sized by the geometry (cache_configure): words_per_way words, and lines.
  std::vector<cache_ways> data;
  std::vector<cache_ways> word_tag;  // word address held, or all ones
  std::vector<cache_ways> line_address;
  std::vector<uint32_t> repl_state;
  std::vector<uint32_t> lock_count;
  uint32_t random_counter;
  uint32_t lock_enabled;
  uint32_t ways;
  uint32_t replacement;
  uint32_t line_shift;
  uint32_t words_per_line;
  uint32_t lines_shift;
  uint32_t words_per_way;
  uint32_t index_mask;
  uint32_t line_mask;
  uint32_t size_shift;
  uint32_t hits;
  uint32_t accesses;
  const char *name;
  // Changes with every change of the stored words or their tags, of the
  // geometry and of the cache flags (cache_changed): while it stays the same,
  // a word found in a way is still there.
  uint64_t generation = 1;
};

inline void cache_changed(cache_state *c) { ++c->generation; }

// A line fill of `count` words at `address` (load flags: a present line takes
// them with LOAD_UPDATE, a miss allocates one with LOAD_ALLOCATE unless the
// cache is frozen); `line_address` is the physical line a data cache keeps.
void cache_fill_line(cache_state *c, uint32_t address, const uint32_t *words, uint32_t count,
                     uint32_t flags, uint32_t line_address);

// LRU orders of 3 and 4 ways, numbered lexicographically: the state after an
// access to a way, and the victim for a lock count.
namespace cache_lru {

constexpr uint32_t factorial(uint32_t n) { return n <= 1 ? 1 : n * factorial(n - 1); }

// The order of ways (least recently used first) numbered `state`.
template <uint32_t N>
constexpr std::array<uint32_t, N> order_of(uint32_t state) {
  std::array<uint32_t, N> pool{}, out{};
  for (uint32_t i = 0; i < N; ++i) pool[i] = i;
  uint32_t left = N;
  for (uint32_t pos = 0; pos < N; ++pos) {
    const uint32_t f = factorial(left - 1);
    const uint32_t k = state / f;
    state %= f;
    out[pos] = pool[k];
    for (uint32_t j = k; j + 1 < left; ++j) pool[j] = pool[j + 1];
    --left;
  }
  return out;
}

template <uint32_t N>
constexpr uint32_t number_of(const std::array<uint32_t, N> &order) {
  uint32_t state = 0;
  for (uint32_t pos = 0; pos < N; ++pos) {
    uint32_t smaller = 0;
    for (uint32_t j = pos + 1; j < N; ++j)
      if (order[j] < order[pos]) ++smaller;
    state += smaller * factorial(N - 1 - pos);
  }
  return state;
}

template <uint32_t N>
struct tables {
  uint32_t update[factorial(N)][N];  // state after an access to a way
  uint32_t victim[factorial(N)][N];  // way to replace for a lock count
};

template <uint32_t N>
constexpr tables<N> make_tables() {
  tables<N> t{};
  for (uint32_t s = 0; s < factorial(N); ++s) {
    const std::array<uint32_t, N> order = order_of<N>(s);
    for (uint32_t w = 0; w < N; ++w) {
      std::array<uint32_t, N> moved{};
      uint32_t k = 0;
      for (uint32_t pos = 0; pos < N; ++pos)
        if (order[pos] != w) moved[k++] = order[pos];
      moved[N - 1] = w;
      t.update[s][w] = number_of<N>(moved);
    }
    for (uint32_t locked = 0; locked < N; ++locked) {
      uint32_t v = order[N - 1];
      for (uint32_t pos = 0; pos < N; ++pos) {
        if (order[pos] >= locked) {
          v = order[pos];
          break;
        }
      }
      t.victim[s][locked] = v;
    }
  }
  return t;
}

inline constexpr tables<3> three = make_tables<3>();
inline constexpr tables<4> four = make_tables<4>();

}  // namespace cache_lru

// A hit moves the way to the most recently used end (LRU with 2 ways or more).
inline void cache_lru_touch(cache_state *c, uint32_t line, uint32_t way) {
  switch (c->ways) {
    case 2: c->repl_state[line] = way ^ 1; break;
    case 3: c->repl_state[line] = cache_lru::three.update[c->repl_state[line]][way]; break;
    case 4: c->repl_state[line] = cache_lru::four.update[c->repl_state[line]][way]; break;
    default: break;
  }
}

inline uint32_t cache_word_index(const cache_state *c, uint32_t address) {
  return (address & c->index_mask) >> 2;
}
inline uint32_t cache_line_index(const cache_state *c, uint32_t address) {
  return (address & c->line_mask) >> (c->line_shift + 2);
}

// Whether way `way` of line `line` of a data cache was allocated for the
// physical line of `physical`.
inline bool cache_line_matches(const cache_state *c, uint32_t line, uint32_t way,
                               uint32_t physical) {
  return ((c->line_address[line][way] ^ physical) & ~c->index_mask) == 0;
}

// Every word of the line in the way becomes invalid.
void cache_invalidate_line(cache_state *c, uint32_t line, uint32_t way);

// The ways from `way` on that hold the physical line of `physical` forget it.
void dcache_invalidate_ways(cache_state *c, uint32_t line, uint32_t way, uint32_t physical);

// Another master's write at the physical address: a snooping data cache
// forgets the line (whether the cache snoops is the caller's test). Mostly no
// way holds it: the look needs no call, a direct-mapped cache one compare.
inline void dcache_snoop_line(cache_state *c, uint32_t physical) {
  const uint32_t line = cache_line_index(c, physical);
  const uint32_t ways = c->ways;
  if (ways == 1) {
    if (cache_line_matches(c, line, 0, physical)) dcache_invalidate_ways(c, line, 0, physical);
    return;
  }
  for (uint32_t w = 0; w < ways && w < CACHE_MAX_WAYS; ++w)
    if (cache_line_matches(c, line, w, physical))
      return dcache_invalidate_ways(c, line, w, physical);
}

inline void dcache_snoop_all(const cache_snoopers &s, uint32_t physical) {
  for (uint32_t i = 0; i < s.count; ++i) dcache_snoop_line(s.caches[i], physical);
}

// First way holding the line of the address, or -1.
inline int cache_find_line(const cache_state *c, uint32_t address) {
  const cache_ways &tags = c->word_tag[cache_word_index(c, address)];
  for (uint32_t w = 0; w < c->ways; ++w)
    if (((tags[w] ^ address) & ~c->index_mask) == 0) return static_cast<int>(w);
  return -1;
}

// Word lookup: the first way whose word tag equals the word address, or -1.
inline int cache_find_word(const cache_state *c, uint32_t index, uint32_t word_address) {
  const cache_ways &tags = c->word_tag[index];
  for (uint32_t w = 0; w < c->ways; ++w)
    if (tags[w] == word_address) return static_cast<int>(w);
  return -1;
}

// The counts and replacement update of an instruction-cache hit in way w.
inline void icache_hit_count(cache_state *c, uint32_t pc, uint32_t w) {
  ++c->hits;
  ++c->accesses;
  if (c->ways > 1 && c->replacement == CACHE_REPL_LRU)
    cache_lru_touch(c, ((pc & c->index_mask) >> 2) >> c->line_shift, w);
}

// The instruction-cache hit path of the step event: the way that holds the
// word at pc, with the word, counted; -1 when the cache is off or the word
// is not held.
inline int icache_lookup(cache_state *c, uint32_t pc, uint32_t *out) {
  if (!c || !c->enabled) return -1;
  const uint32_t i = (pc & c->index_mask) >> 2;
  const int w = cache_find_word(c, i, pc);
  if (w < 0) return -1;
  *out = c->data[i][w];
  icache_hit_count(c, pc, static_cast<uint32_t>(w));
  return w;
}
inline bool icache_hit(cache_state *c, uint32_t pc, uint32_t *out) {
  return icache_lookup(c, pc, out) >= 0;
}

// dcache_hit of a cache of one way (`direct`: its one tag compared without
// the loop over ways, no replacement state) or of any number of ways.
template <bool direct>
inline bool dcache_hit_way(cache_state *c, uint32_t address, uint32_t *out, bool doubleword) {
  const uint32_t i = (address & c->index_mask) >> 2;
  const int w = !direct ? cache_find_word(c, i, address & ~3u)
                        : (c->word_tag[i][0] == (address & ~3u) ? 0 : -1);
  if (w < 0) return false;
  const uint32_t j = doubleword ? cache_word_index(c, address + 4) : i;
  if (doubleword && c->word_tag[j][w] != ((address + 4) & ~3u)) return false;
  out[0] = c->data[i][w];
  if (doubleword) out[1] = c->data[j][w];
  ++c->accesses;
  ++c->hits;
  if (!direct && c->ways > 1 && c->replacement == CACHE_REPL_LRU)
    cache_lru_touch(c, i >> c->line_shift, static_cast<uint32_t>(w));
  return true;
}

// The data-cache hit of an ordinary load, as the memory path's load callbacks
// take it: true with the word holding the address (and the next one for a
// double word), counted; false when the cache is off or a word is not held.
inline bool dcache_hit(cache_state *c, uint32_t address, uint32_t *out, bool doubleword = false) {
  if (!c->enabled) return false;
  return c->ways == 1 ? dcache_hit_way<true>(c, address, out, doubleword)
                      : dcache_hit_way<false>(c, address, out, doubleword);
}

// dcache_store_line of a cache of one way (`direct`: its one tag compared
// without the loop over ways, no replacement state) or of any number of ways.
template <bool direct>
inline int dcache_store_way(cache_state *c, uint32_t address, const uint32_t *data, int size) {
  const uint32_t i = cache_word_index(c, address);
  const int found = !direct ? cache_find_line(c, address)
                    : ((c->word_tag[i][0] ^ address) & ~c->index_mask) == 0 ? 0
                                                                            : -1;
  if (found < 0) return -1;
  const uint32_t h = static_cast<uint32_t>(found);
  const uint32_t word_address = address & ~3u;
  cache_changed(c);
  if (size < 2) {
    // Partial stores change only a word that is valid.
    if (c->word_tag[i][h] == word_address)
      memory_store_sized(&c->data[i][h], address, static_cast<uint32_t>(size), data[0]);
  } else {
    c->word_tag[i][h] = word_address;
    c->data[i][h] = data[0];
    if (size == 3) {
      const uint32_t next = (address + 4) & ~3u;
      const uint32_t j = cache_word_index(c, next);
      c->word_tag[j][h] = next;
      c->data[j][h] = data[1];
    }
  }
  if (!direct && c->ways > 1 && c->replacement == CACHE_REPL_LRU)
    cache_lru_touch(c, cache_line_index(c, address), h);
  return found;
}

// A store's update of the data cache where the address is its physical one:
// the way holding the line gets the data (a byte or half word only into a
// valid word) and becomes the most recent; answers the way, or -1 when no way
// holds the line. `size` is the size code (0 byte, 1 half, 2 word, 3 double).
inline int dcache_store_line(cache_state *c, uint32_t address, const uint32_t *data, int size) {
  return c->ways == 1 ? dcache_store_way<true>(c, address, data, size)
                      : dcache_store_way<false>(c, address, data, size);
}

// cache_fill_line of the one word an ordinary load missed (LOAD_NORMAL, the line
// address the word's own): a direct-mapped cache without the loops over ways
// and the victim choice.
inline void cache_fill_word(cache_state *c, uint32_t address, uint32_t word) {
  if (c->ways != 1) {
    cache_fill_line(c, address, &word, 1, LOAD_NORMAL, address);
    return;
  }
  const uint32_t index_mask = c->index_mask;
  const uint32_t i = (address & index_mask) >> 2;
  cache_ways *const word_tags = c->word_tag.data();
  cache_ways *const tag = word_tags + i;
  cache_changed(c);
  // The word's tag is its address (the index mask covers the byte bits).
  const uint32_t word_address = address & ~3u;
  if ((((*tag)[0] ^ address) & ~index_mask) != 0) {
    if (c->frozen) goto done;
    // Claim the line for the new tag with none of its other words valid:
    // each holds the missed word's address, the word's own tag.
    const uint32_t n = c->words_per_line;
    cache_ways *const first = word_tags + (i & ~(n - 1));
    if (n == 4) {
      first[0][0] = first[1][0] = first[2][0] = first[3][0] = word_address;
    } else {
      for (uint32_t k = 0; k < n; ++k) first[k][0] = word_address;
    }
    c->line_address[i >> c->line_shift][0] = address;
  } else {
    (*tag)[0] = word_address;
  }
  c->data[i][0] = word;
done:
  // (counter + 1) % 1.
  if (c->replacement == CACHE_REPL_RANDOM) c->random_counter = 0;
}
