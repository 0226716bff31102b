// The line fill of the processor caches, shared by the memory path and the
// step loop's direct loads.
#include "core/cache_state.h"

#include "core/system_ops.h"

uint32_t cache_choose_victim(cache_state *c, uint32_t line) {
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

void cache_fill_line(cache_state *c, uint32_t address, const uint32_t *words, uint32_t count,
                     uint32_t flags, uint32_t line_address) {
  cache_fill(c, address, words, count, flags, line_address);
}
