// The line fill of the processor caches, shared by the memory path and the
// step loop's direct loads.
#include "core/cache_state.h"

#include "core/system_ops.h"

namespace {

// The way a miss replaces; updates the replacement state.
uint32_t choose_victim(cache_state *c, uint32_t line) {
  if (c->ways <= 1) return 0;
  const uint32_t locked = c->lock_enabled ? c->lock_count[line] : 0;
  uint32_t &state = c->repl_state[line];
  if (c->replacement == CACHE_REPL_RANDOM) {
    uint32_t way = c->random_counter;
    if (locked > way) way = locked < c->ways ? locked : c->ways - 1;
    return way;
  }
  if (c->replacement == CACHE_REPL_LRR || c->ways == 2) {
    // LRR alternates between ways 0 and 1 only.
    if (locked != 0) {
      state = 0;
      return 1;
    }
    const uint32_t way = state & 1;
    state = 1 - way;
    return way;
  }
  const uint32_t l = locked < c->ways ? locked : c->ways - 1;
  uint32_t way;
  if (c->ways == 3) {
    way = cache_lru::three.victim[state][l];
    state = cache_lru::three.update[state][way];
  } else {
    way = cache_lru::four.victim[state][l];
    state = cache_lru::four.update[state][way];
  }
  return way;
}

}  // namespace

void cache_fill_line(cache_state *c, uint32_t address, const uint32_t *words, uint32_t count,
                     uint32_t flags, uint32_t line_address) {
  cache_changed(c);
  const uint32_t i = cache_word_index(c, address);
  const uint32_t tag = address & ~c->index_mask;
  const uint32_t line = cache_line_index(c, address);
  const uint32_t words_per_line = c->words_per_line;
  // A fill never runs past the end of a way.
  if (i + count > c->words_per_way) count = c->words_per_way - i;
  const int found = cache_find_line(c, address);
  uint32_t way;
  cache_ways *const word_tags = c->word_tag.data();
  if (found >= 0) {
    way = static_cast<uint32_t>(found);
    if (!(flags & LOAD_UPDATE)) goto done;
    if (c->replacement == CACHE_REPL_LRU && c->ways > 1) cache_lru_touch(c, line, way);
  } else {
    if (!(flags & LOAD_ALLOCATE) || c->frozen) goto done;
    way = choose_victim(c, line);
    // Claim the line for the new tag with none of its other words valid.
    cache_ways *const first = word_tags + (i & ~(words_per_line - 1));
    for (uint32_t k = 0; k < words_per_line; ++k) first[k][way] = address & ~3u;
    c->line_address[line][way] = line_address;
  }
  {
    cache_ways *const data = c->data.data();
    for (uint32_t k = 0; k < count; ++k) {
      data[i + k][way] = words[k];
      word_tags[i + k][way] = tag | ((i + k) << 2);
    }
  }
done:
  if (c->replacement == CACHE_REPL_RANDOM && c->ways)
    c->random_counter = (c->random_counter + 1) % c->ways;
}

void cache_invalidate_line(cache_state *c, uint32_t line, uint32_t way) {
  cache_changed(c);
  const uint32_t first = line << c->line_shift;
  for (uint32_t k = 0; k < c->words_per_line; ++k) c->word_tag[first + k][way] = CACHE_TAG_INVALID;
}

void dcache_invalidate_ways(cache_state *c, uint32_t line, uint32_t way, uint32_t physical) {
  for (uint32_t w = way; w < c->ways; ++w)
    if (cache_line_matches(c, line, w, physical)) cache_invalidate_line(c, line, w);
}
