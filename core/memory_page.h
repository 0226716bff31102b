// Pages of plain storage: host words and access cycles of a page behind a bus
// area, as its slave describes them. The processors' memory paths keep the
// pages their accesses found (system/cpu_memory.cc fills them), so that the
// next accesses there make no call into the slave, and the step event stores
// into them directly.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/sdram_timing.h"

struct amba_bus;
struct cache_state;

// Stores the data of a write of size code 0-2 into the word holding `address`:
// the byte at offset a ^ 3 and the half word at a ^ 2 of a host-order word.
inline void memory_store_sized(uint32_t *word, uint32_t address, uint32_t size, uint32_t data) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // A little-endian host stores the byte or half word itself.
  unsigned char *const bytes = reinterpret_cast<unsigned char *>(word);
  if (size == 0) {
    bytes[(address & 3) ^ 3] = static_cast<unsigned char>(data);
  } else if (size == 1) {
    const uint16_t half = static_cast<uint16_t>(data);
    std::memcpy(bytes + ((address & 2) ^ 2), &half, sizeof half);
  } else {
    *word = data;
  }
#else
  switch (size) {
    case 0: {
      const uint32_t shift = (3 - (address & 3)) * 8;
      *word = (*word & ~(0xFFu << shift)) | ((data & 0xFFu) << shift);
      break;
    }
    case 1: {
      const uint32_t shift = (2 - (address & 2)) * 8;
      *word = (*word & ~(0xFFFFu << shift)) | ((data & 0xFFFFu) << shift);
      break;
    }
    default: *word = data; break;
  }
#endif
}

// A page stays valid while the bus's page generation stays the same
// (bus_pages_changed).
constexpr uint32_t BUS_PAGE_SHIFT = 12;
constexpr uint32_t BUS_PAGE_SIZE = 1u << BUS_PAGE_SHIFT;
constexpr uint32_t BUS_PAGE_MASK = BUS_PAGE_SIZE - 1;
struct bus_page {
  uint32_t *words = nullptr;      // the page's words from its first address, host order
  uint32_t writable = 0;          // writes store into the words as well
  uint32_t read_cycles[9] = {};   // slave cycles of a read of n words (n = 1 .. 8)
  uint32_t write_cycles[4] = {};  // slave cycles of a write, by size code
  // Instead of the tables: the cycles of an SDRAM's, which depend on its open
  // rows and refresh and keep them as its read and write callbacks do.
  sdram_timing *sdram = nullptr;
};

inline uint32_t bus_page_read_cycles(const bus_page &p, uint32_t count, uint32_t now) {
  return p.sdram ? sdram_read_cycles(p.sdram, count, now) : p.read_cycles[count];
}
// `now` gives the time, asked only of an SDRAM page.
template <typename Now>
inline uint32_t bus_page_write_cycles(const bus_page &p, uint32_t address, uint32_t size, Now now) {
  return p.sdram ? sdram_write_cycles(p.sdram, address, size, static_cast<uint32_t>(now()))
                 : p.write_cycles[size];
}

// Serialises an access issued at `issue_time` behind the time the bus is busy
// until: the cycles it waits. `issue_cycle`: one extra issue cycle on an idle
// bus.
inline uint32_t bus_wait_at(uint32_t &busy_until, uint32_t &issue_time, bool issue_cycle) {
  if (issue_time < busy_until) return busy_until - issue_time;
  if (issue_cycle) issue_time += 1;
  busy_until = issue_time;
  return 0;
}

// The data caches that snoop a processor's writes on its bus: the other
// processors'.
constexpr uint32_t MAX_SNOOPING_CACHES = 4;
struct cache_snoopers {
  uint32_t count = 0;
  cache_state *caches[MAX_SNOOPING_CACHES] = {};
};

// The pages a processor's bus accesses found last (by physical address; a
// direct-mapped table). An entry counts while its generation is the bus's page
// generation; one without words remembers a page that is not plain storage.
constexpr uint32_t MEMORY_PAGES = 128;
// Two host cache lines: an entry is found by a shift and never straddles a
// third line.
struct alignas(64) memory_page {
  uint32_t address = 0;     // the page's first address
  uint32_t generation = 0;  // 0: never filled
  amba_bus *bus = nullptr;
  uint32_t *busy_until = nullptr;  // the bus's
  uint32_t cacheable = 0;          // the area's
  // The other processors' snooping data caches, which see the bus's writes; null: none.
  const cache_snoopers *snoopers = nullptr;
  bus_page page{};
};
struct memory_page_table {
  memory_page entries[MEMORY_PAGES];
  cache_snoopers snoopers;  // what the entries' snoopers point to
};
static_assert(sizeof(memory_page) == 128, "a page entry fills two host cache lines");

// A processor's timed read of `count` words of a plain page issued at
// `issue`, at time now(): the cycles (the slave's and the wait), as bus_read
// times it.
template <typename Now>
inline uint32_t memory_page_read(const memory_page &p, uint32_t issue, uint32_t count, Now now) {
  const uint32_t wait = bus_wait_at(*p.busy_until, issue, false);
  const uint32_t cycles = bus_page_read_cycles(p.page, count, now());
  *p.busy_until += cycles;
  return cycles + wait;
}

inline memory_page &memory_page_entry(memory_page_table &t, uint32_t address) {
  return t.entries[(address >> BUS_PAGE_SHIFT) % MEMORY_PAGES];
}
