// Instruction and data caches of the processors: stored words with per-word
// tags, replacement, locking, flushes, snooping and their listings.
#pragma once
#include <cstdint>

#include "core/cache_state.h"
#include "core/cpu.h"

// Geometry and policy of one cache, from the start-up settings (the machine's
// icache_config() and dcache_config()).
struct cache_settings {
  uint32_t ways = 1;     // "-isets", "-dsets"
  uint32_t way_kib = 4;  // 0 = no cache
  uint32_t line_bytes = 16;
  uint32_t replacement = CACHE_REPL_LRU;  // "-irepl", "-drepl"
  uint32_t lock = 0;                      // "-ilock", "-dlock"
};

// The caches of each processor are the machine's (icache_states(), dcache_states()).

// Geometry of both caches of a processor from the settings; prints it for processor 0.
void cache_setup(cpu_state *cpu, int print);
void cache_configure(cache_state *c, const cache_settings &s, const char *name);
void dcache_store_update(cpu_state *cpu, cache_state *c, uint32_t address, const uint32_t *data,
                         int size, uint32_t physical);
void dcache_snoop(cpu_state *cpu, uint32_t address);
// Switches a data cache's snooping.
void cache_snoop_set(cache_state *c, uint32_t snoop);
void cache_flush(cache_state *c);
void cpu_caches_flush(cpu_state *cpu);
void cache_invalidate_address(cache_state *c, uint32_t address);
// Every way whose physical line holds `address` loses that line.
void dcache_invalidate_physical(cache_state *c, uint32_t address);
void cache_reset(cache_state *c);
// The configuration register value of a cache (0 fields when absent).
uint32_t cache_config_value(const cache_state *c, int data_cache, uint32_t mmu_present);

void cache_probe_print(const cache_state *c, uint32_t address);
void cache_dump(const cache_state *c);
void cache_hit_rate_print(cpu_state *cpu, int reset);
