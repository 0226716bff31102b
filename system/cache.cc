// Caches: geometry, line fills and replacement, store updates, snooping,
// flushes and the listings of the cache commands.
#include "system/cache.h"

#include "core/output.h"
#include "system/machine.h"
#include "system/mmu.h"

namespace {

// Gives the floor of log2, with 0 for inputs 0 and 1; for example, 48 gives 5.
uint32_t log2_floor(uint32_t v) {
  uint32_t n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

uint32_t clamp(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

bool mmu_on(const cpu_state *cpu) { return cpu && cpu->mmu && cpu->mmu->enable; }

}  // namespace

// A way size of 0 leaves the cache absent, with zero geometry. Worked example: way_kib 12 rounds
// to 8 KiB, so size_shift = 3 and words_per_way = 2048. With 32-byte lines, words_per_line = 8,
// line_shift = 3, lines = 256 and lines_shift = 8. Then index_mask = 0x1FFF and line_mask =
// 0x1FE0.
void cache_configure(cache_state *c, const cache_settings &s, const char *name) {
  cache_changed(c);
  c->name = name;
  if (s.way_kib == 0) {
    c->present = 0;
    c->ways = 0;
    c->words_per_way = 0;
    c->index_mask = 0;
    c->line_mask = 0;
    return;
  }
  c->present = 1;
  // Sizes are powers of two; anything else is rounded down to one.
  const uint32_t way_kib = 1u << log2_floor(clamp(s.way_kib, 1, 256));
  const uint32_t line_bytes = 1u << log2_floor(clamp(s.line_bytes, 16, 32));
  c->words_per_line = line_bytes / 4;
  c->line_shift = log2_floor(c->words_per_line);
  c->size_shift = log2_floor(way_kib);
  // Each KiB holds 256 words, so a way holds 256 << size_shift words.
  c->words_per_way = 256u << c->size_shift;
  c->lines_shift = log2_floor(c->words_per_way / c->words_per_line);
  const uint32_t lines = c->words_per_way / c->words_per_line;
  // The arrays are sized per word or per line of one way. Each element holds an entry for every
  // way, since cache_flush indexes CACHE_MAX_WAYS of them.
  c->data.assign(c->words_per_way, cache_ways{});
  c->word_tag.assign(c->words_per_way, cache_ways{});
  c->line_address.assign(lines, cache_ways{});
  c->repl_state.assign(lines, 0);
  c->lock_count.assign(lines, 0);
  c->index_mask = way_kib * 1024 - 1;
  c->line_mask = c->index_mask & ~(line_bytes - 1);
  c->lock_enabled = s.lock ? 1 : 0;
  c->ways = clamp(s.ways, 1, CACHE_MAX_WAYS);
  c->replacement = clamp(s.replacement, CACHE_REPL_LRU, CACHE_REPL_RANDOM);
  c->random_counter = 0;
  // The flush sets every tag to CACHE_TAG_INVALID and clears the replacement and lock state;
  // assign alone only value-initialises them.
  cache_flush(c);
}

// Each processor takes the cache states at its own index. For example, 4 ways of 8 KiB with
// 32-byte lines prints "4 * 8 KiB, 32 bytes/line (32 KiB total)".
void cache_setup(cpu_state *cpu, int print) {
  const int i = cpu->index;
  cpu->icache = &icache_states()[i];
  cpu->dcache = &dcache_states()[i];
  cache_configure(cpu->icache, icache_config(), "icache");
  cache_configure(cpu->dcache, dcache_config(), "dcache");
  if (!print) return;
  for (const cache_state *c : {cpu->icache, cpu->dcache}) {
    if (!c->present) continue;
    const uint32_t kib = 1u << c->size_shift;
    sim_printf("%s: %d * %d KiB, %d bytes/line (%d KiB total)\n", c->name,
               static_cast<int>(c->ways), static_cast<int>(kib),
               static_cast<int>(c->words_per_line * 4), static_cast<int>(c->ways * kib));
  }
}

// The store goes into the way that holds the line. With the MMU on, every other way whose line
// matches the physical address is invalidated, so no stale alias under another virtual address
// remains.
void dcache_store_update(cpu_state *cpu, cache_state *c, uint32_t address, const uint32_t *data,
                         int size, uint32_t physical) {
  const uint32_t line = cache_line_index(c, address);
  const int found = dcache_store_line(c, address, data, size);
  // With the MMU on, other ways may hold the physical line under another
  // virtual address.
  if (!mmu_on(cpu)) return;
  for (uint32_t w = 0; w < c->ways; ++w)
    if (static_cast<int>(w) != found && cache_line_matches(c, line, w, physical))
      cache_invalidate_line(c, line, w);
}

void dcache_invalidate_physical(cache_state *c, uint32_t address) {
  dcache_invalidate_ways(c, cache_line_index(c, address), 0, address);
}

// A null processor, or a data cache with snooping off, ignores the snoop.
void dcache_snoop(cpu_state *cpu, uint32_t address) {
  cache_state *c = cpu ? cpu->dcache : nullptr;
  if (c && c->snoop) dcache_snoop_line(c, address);
}

// Setting the current value is a no-op, so the pages are only made stale on a real change.
void cache_snoop_set(cache_state *c, uint32_t snoop) {
  if (c->snoop == snoop) return;
  c->snoop = snoop;
  // The processors' pages name the snooping caches.
  bus_pages_changed();
}

// All CACHE_MAX_WAYS ways are invalidated, not just the configured ones. An absent cache has
// words_per_way 0, so nothing runs, and the line count is guarded against a zero line length.
void cache_flush(cache_state *c) {
  cache_changed(c);
  // Only the configured part of the arrays is ever looked at.
  const uint32_t words = c->words_per_way;
  for (uint32_t i = 0; i < words; ++i)
    for (uint32_t w = 0; w < CACHE_MAX_WAYS; ++w) c->word_tag[i][w] = CACHE_TAG_INVALID;
  const uint32_t lines = c->words_per_line ? words / c->words_per_line : 0;
  for (uint32_t l = 0; l < lines; ++l) {
    c->repl_state[l] = 0;
    c->lock_count[l] = 0;
  }
}

void cpu_caches_flush(cpu_state *cpu) {
  if (cpu->icache) cache_flush(cpu->icache);
  if (cpu->dcache) cache_flush(cpu->dcache);
}

// A way loses its line only when its word tag equals exactly this word's aligned address. Another
// word of the same line being cached does not count.
void cache_invalidate_address(cache_state *c, uint32_t address) {
  const uint32_t i = cache_word_index(c, address);
  const uint32_t line = cache_line_index(c, address);
  for (uint32_t w = 0; w < c->ways; ++w)
    if (c->word_tag[i][w] == (address & ~3u)) cache_invalidate_line(c, line, w);
}

// Snooping is cleared through cache_snoop_set, so the pages are made stale only when it was on.
void cache_reset(cache_state *c) {
  cache_flush(c);
  c->random_counter = 0;
  c->enabled = 0;
  c->frozen = 0;
  cache_snoop_set(c, 0);
  c->burst = 0;
}

// Bit 3 is the MMU, 16-19 line_shift, 20-23 size_shift, 24-26 ways-1, 27 the data cache, and 28 up
// the replacement. For example, a 4-way 8 KiB data cache with 32-byte lines and no MMU gives
// 0x0B330000 ORed with replacement << 28.
uint32_t cache_config_value(const cache_state *c, int data_cache, uint32_t mmu_present) {
  uint32_t v = (mmu_present ? 1u << 3 : 0) | (data_cache ? 1u << 27 : 0);
  if (c && c->present)
    v |= (c->replacement << 28) | ((c->ways - 1) << 24) | (c->size_shift << 20) |
         (c->line_shift << 16);
  return v;
}

// An absent cache always reports a miss. A line hit whose word tag differs means that word is not
// valid.
void cache_probe_print(const cache_state *c, uint32_t address) {
  sim_printf("0x%08x: %s ", address & ~3u, c->name ? c->name : "cache");
  const int u = c->present ? cache_find_line(c, address) : -1;
  if (u < 0) {
    sim_printf("miss\n");
    return;
  }
  const uint32_t i = cache_word_index(c, address);
  if (c->word_tag[i][u] == (address & ~3u))
    sim_printf("hit in set %d with data 0x%08x\n", u, c->data[i][u]);
  else
    sim_printf("miss, but line hit in set %d\n", u);
}

// The line's tag is the upper bits of its first word's tag, and base adds back the word index as a
// byte offset. Word k sets bit k of valid when its tag equals tag plus its own offset. No bit is
// set unless the first word matches.
void cache_dump(const cache_state *c) {
  if (!c->present) return;
  const uint32_t lines = c->words_per_way / c->words_per_line;
  for (uint32_t w = 0; w < c->ways; ++w) {
    sim_printf("%s set %d\n", c->name, static_cast<int>(w));
    for (uint32_t j = 0; j < lines; ++j) {
      const uint32_t first = j * c->words_per_line;
      const uint32_t tag = c->word_tag[first][w] & ~c->index_mask;
      const uint32_t base = tag | (first << 2);
      uint32_t valid = 0;
      if (c->word_tag[first][w] == base)
        for (uint32_t k = 0; k < c->words_per_line; ++k)
          if (c->word_tag[first + k][w] == (tag | ((first + k) << 2))) valid |= 1u << k;
      sim_printf("%08x : %02x : ", base, valid);
      for (uint32_t k = 0; k < c->words_per_line; ++k) sim_printf("%08x ", c->data[first + k][w]);
      sim_printf("\n");
    }
  }
}

// With reset set, the counters are cleared and nothing is printed. The +1 in each denominator
// avoids division by zero but lowers the rates slightly; for example, 99 hits of 99 accesses shows
// 99.0%.
void cache_hit_rate_print(cpu_state *cpu, int reset) {
  cache_state *ic = cpu->icache, *dc = cpu->dcache;
  if (reset) {
    for (cache_state *c : {ic, dc})
      if (c) c->hits = c->accesses = 0;
    return;
  }
  const bool have_i = ic && ic->present, have_d = dc && dc->present;
  if (!have_i && !have_d) return;
  const double ih = ic ? ic->hits : 0, ia = ic ? ic->accesses : 0;
  const double dh = dc ? dc->hits : 0, da = dc ? dc->accesses : 0;
  sim_printf(" Cache hit rate              : %6.1f %% (inst: %4.1f, data: %4.1f)\n",
             100.0 * (ih + dh) / (ia + da + 1), 100.0 * ih / (ia + 1), 100.0 * dh / (da + 1));
}
