// The processor memory path with the MMU off, alternate-space accesses, the
// cache control register and the ancillary state registers.
#include "system/cpu_memory.h"

#include <algorithm>

#include "core/event_queue.h"
#include "core/machine.h"
#include "system/amba_bus.h"
#include "system/bus_trace.h"
#include "system/cache.h"
#include "system/machine.h"
#include "system/mmu.h"

// The set used while the MMU is off. Instruction fetches go through the instruction cache, and
// every load and store slot goes to the data-cache routines. The two trailing entries match the
// ordinary load and store, so an ASI_MMU_BYPASS access behaves exactly like a normal one.
const cpu_memory_callbacks physical_memory_callbacks = {icache_fetch, dcache_read, dcache_write,
                                                        dcache_read, dcache_write};
// The set used while the MMU is on. Fetch, load and store translate first. The two trailing
// entries are the same as in the physical set, so asi_load and asi_store reach dcache_read and
// dcache_write with the address taken as it stands.
const cpu_memory_callbacks mmu_memory_callbacks = {mmu_fetch, mmu_load, mmu_store, dcache_read,
                                                   dcache_write};

namespace {

// Only these %asr17 bits take a written value; asr17_write leaves every other bit as it was.
constexpr uint32_t ASR17_WRITABLE = ASR17_SVT | ASR17_DWT;
// Bit 31 of %asr22. When it is set, this processor does not vote for the shared up-counter to run.
// asr22_write stores only this bit.
constexpr uint32_t ASR22_DISABLE = 0x80000000u;

// Bus results other than an access error stop the run quietly.
int bus_failure(cpu_state *cpu, int result) {
  // Both outcomes return 1 to the caller. An access error leaves pending_trap untouched; any other
  // result arms the quiet stop.
  if (result == BUS_ACCESS_ERROR) return 1;
  cpu->pending_trap = PSEUDO_TRAP_QUIET_STOP;
  return 1;
}

// Copies the run-time cache flags from cpu->ccr. It must run after every change to the register (a
// write, a reset or the boot set-up) so the cache routines can test plain flags.
void cache_flags_follow(cpu_state *cpu) {
  const uint32_t ccr = cpu->ccr;
  if (cache_state *ic = cpu->icache) {
    cache_changed(ic);
    ic->burst = (ccr & CCR_IB) ? 1 : 0;
    // A state field with its low bit set enables the cache, but only when the cache is present.
    // The value 01 also freezes it: a field of 01 gives enabled=1 and frozen=1, while 11 gives
    // enabled=1 and frozen=0.
    ic->enabled = (ccr & CCR_ICS_ENABLE) && ic->present ? 1 : 0;
    ic->frozen = (ccr & CCR_ICS) == 1 ? 1 : 0;
  }
  if (cache_state *dc = cpu->dcache) {
    cache_changed(dc);
    dc->enabled = (ccr & CCR_DCS_ENABLE) && dc->present ? 1 : 0;
    // The data field sits at bits 3:2, so the value 4 is 01 in that field, which is the frozen
    // case.
    dc->frozen = (ccr & CCR_DCS) == 4 ? 1 : 0;
    // Snooping follows CCR_DS on every register change, not only when the bit flips.
    cache_snoop_set(dc, (ccr & CCR_DS) ? 1 : 0);
  }
}

// Spreads a byte or halfword across the whole word, so a system register write sees the value
// whatever the address offset. For example, byte 0xAB becomes 0xABABABAB and halfword 0x1234
// becomes 0x12341234. Words and doublewords pass through unchanged.
uint32_t replicate(uint32_t value, int size) {
  switch (size) {
    case SIZE_BYTE: return (value & 0xFF) * 0x01010101u;
    case SIZE_HALF: return (value & 0xFFFF) | ((value & 0xFFFF) << 16);
    default: return value;
  }
}

// Every data-cache way whose physical line matches loses that line.
void bypass_snoop(cpu_state *cpu, uint32_t address) {
  cache_state *c = cpu->dcache;
  // A processor without a present data cache has nothing to drop.
  if (c && c->present) dcache_invalidate_physical(c, address);
}

// Bus hooks: snooping and the cache maintenance of debug writes.
int bus_hook_mmu_enabled(cpu_state *cpu) { return cpu->mmu && cpu->mmu->enable ? 1 : 0; }
uint32_t bus_hook_cpu_count() { return static_cast<uint32_t>(cpu_count()); }
cpu_state *bus_hook_cpu_at(uint32_t i) { return &cpu_array()[i]; }
// A debug write drops the address from both caches of the processor, so the next fetch or load
// reads the new bytes from memory.
void bus_hook_invalidate(cpu_state *cpu, uint32_t address) {
  if (cpu->icache) cache_invalidate_address(cpu->icache, address);
  if (cpu->dcache) cache_invalidate_address(cpu->dcache, address);
}
// A positional table; its order must follow the fields of bus_cache_ops. memory_bus_hooks_install
// hands it to the bus.
const bus_cache_ops memory_bus_cache_ops = {dcache_snoop,     bus_hook_cpu_count,
                                            bus_hook_cpu_at,  bus_hook_mmu_enabled,
                                            cpu_caches_flush, bus_hook_invalidate};

}  // namespace

// ---------------------------------------------------------------------------
// Shared pieces of both paths

namespace memory_path {

bool store_watched_slow(cpu_state *cpu, uint32_t address, const uint32_t *data, int size) {
  const bool debugger = debugger_run_active() != 0;
  // A run never stops at a watchpoint on its first instruction.
  if (!debugger && sim_now() == cpu->run_start_time) return false;
  // Watchpoints match by word, or by doubleword for SIZE_DOUBLE. A double store to 0x1000 hits a
  // watchpoint at 0x1004, and a byte store at 0x1003 hits one at 0x1000.
  const uint32_t mask = size == SIZE_DOUBLE ? ~7u : ~3u;
  bool hit = false;
  // Under the debugger, every matching watchpoint is recorded and the store still goes ahead
  // (false). Otherwise the first match is recorded and the store is refused.
  for (uint32_t i = 0; i < cpu->wp_count; ++i) {
    const breakpoint_entry &wp = cpu->watchpoints[i];
    if ((address ^ wp.address) & mask) continue;
    watchpoint_hit_record(cpu, address, data, size, wp.id);
    hit = true;
    if (!debugger) break;
  }
  if (!hit || debugger) return false;
  // The stop must not depend on %asr17's write-error bit: raise the data
  // store error here, and the trap path stops before entering it.
  if (!cpu->pending_trap) cpu->pending_trap = TT_DATA_STORE_ERROR;
  // The caller (dcache_write) returns 1 without writing memory or touching the cache.
  return true;
}

void back_to_back(cpu_state *cpu) {
  // Sets the stall to 1 rather than adding to it. It runs before the read, so timed_read's issue
  // time includes this cycle.
  if (bus_load_wait(cpu, cpu->insn_count, cpu->stall)) cpu->stall = 1;
}

// The data caches that bus_write's snooping changes on the processor's writes
// (the other processors' snooping ones on its bus), or null; they change only
// with the page generation.
const cache_snoopers *page_snoopers(cpu_state *cpu, const amba_bus *bus) {
  // Guarantees that s.caches can hold every snooping master the bus can list.
  static_assert(BUS_MAX_SNOOPERS <= MAX_SNOOPING_CACHES, "every snooper has a place");
  cache_snoopers &s = memory_pages()[cpu->index].snoopers;
  // The list lives in the processor's page table and is rebuilt from zero on each page fill, so
  // every entry filled under one page generation shares the same list.
  s.count = 0;
  const bus_cache_ops *ops = the_machine().bus_made.cache_ops;
  // Without a bus snoop hook, no other cache needs telling.
  if (!ops || !ops->dcache_snoop) return nullptr;
  for (uint32_t i = 0; i < bus->snoop_count; i++) {
    const bus_master *m = bus->snoop_masters[i];
    // The processor's own master is skipped, because dcache_store_update keeps its own cache
    // current. Masters without an owning processor are skipped too.
    cache_state *c = m != cpu->master && m->owner ? m->owner->dcache : nullptr;
    if (c && c->snoop) s.caches[s.count++] = c;
  }
  return s.count ? &s : nullptr;
}

// A page is plain storage when one area with pages holds all of it, below
// the bus's finest decode level, on a bus without a trace; not on the generic
// path.
__attribute__((noinline)) const memory_page *page_fill(cpu_state *cpu, memory_page &e,
                                                       uint32_t page) {
  // The entry is stamped with the page and generation before the plain-page tests. A null return
  // therefore still leaves a fresh entry with page.words cleared, and page_lookup answers null
  // from it without decoding again until the generation changes.
  amba_bus *bus = cpu_bus(cpu);
  bus_area *area = bus_decode(bus, page);
  cpu_forget_direct_pages(cpu);
  e.address = page;
  e.generation = bus_page_generation();
  e.bus = bus;
  e.busy_until = &bus->busy_until;
  e.cacheable = area->cacheable;
  e.snoopers = page_snoopers(cpu, bus);
  e.page = bus_page{};
  if (generic_paths() || bus->trace_on || !area->page) return nullptr;
  // The unsigned difference ends the walk at the end of the page, even for a page at the top of
  // the address space.
  for (uint32_t a = page; a - page < BUS_PAGE_SIZE; a += BUS_L2_BLOCK) {
    int level = 0;
    // A block that decodes to another area, or at a level deeper than 2, keeps the whole page on
    // the generic bus path.
    if (bus_decode_level(bus, a, &level) != area || level > 2) return nullptr;
  }
  bus_page p;
  // The area's page callback must succeed and supply a word array; otherwise the page uses the bus
  // path.
  if (!area->page(area->owner, page, &p) || !p.words) return nullptr;
  e.page = p;
  return &e;
}

inline memory_page &page_entry(cpu_state *cpu, uint32_t address) {
  return memory_page_entry(memory_pages()[cpu->index], address);
}

inline const memory_page *page_lookup(cpu_state *cpu, uint32_t address) {
  memory_page &e = page_entry(cpu, address);
  const uint32_t page = address & ~BUS_PAGE_MASK;
  // A fresh entry answers at once: the entry for a plain page, or null for one already found not
  // plain.
  if (e.address == page && e.generation == bus_page_generation())
    return e.page.words ? &e : nullptr;
  return page_fill(cpu, e, page);
}

// The page a store of `size` at `address` may go to directly, or null.
inline const memory_page *page_for_write(cpu_state *cpu, uint32_t address, int size) {
  const memory_page *p = page_lookup(cpu, address);
  if (!p || !p->page.writable) return nullptr;
  // A doubleword whose first word is the page's last word would put its second word past the page,
  // so it goes through the bus.
  if (size == SIZE_DOUBLE && (address & BUS_PAGE_MASK) >= BUS_PAGE_SIZE - 4) return nullptr;
  return p;
}

// A store into a plain page, timed as bus_write times it; answers the wait,
// which is all the processor is charged.
inline uint32_t page_write(cpu_state *cpu, const memory_page &p, uint32_t address,
                           const uint32_t *data, int size) {
  amba_bus *bus = p.bus;
  // Issue time is now plus the cycles already charged to this instruction, matching the bus path's
  // request time.
  uint32_t issue = sim_now() + cpu->extra + cpu->stall;
  const uint32_t wait = bus_arbitrate_at(bus, issue, false);
  // Word index inside the page: for example, page offset 0x24 gives w = words + 9.
  uint32_t *w = p.page.words + ((address & BUS_PAGE_MASK) >> 2);
  if (size == SIZE_DOUBLE) {
    w[0] = data[0];
    w[1] = data[1];
  } else {
    memory_store_sized(w, address, static_cast<uint32_t>(size), data[0]);
  }
  // The bus stays busy for the write's cycles, so later accesses on this bus wait for it, but the
  // processor pays only the arbitration wait.
  bus->busy_until +=
      bus_page_write_cycles(p.page, address, static_cast<uint32_t>(size), [] { return sim_now(); });
  // Another master's data cache may hold the address: bus_write's snooping.
  if (p.snoopers) dcache_snoop_all(*p.snoopers, address);
  return wait;
}

const memory_page *page_of(cpu_state *cpu, uint32_t address) { return page_lookup(cpu, address); }

bool cacheable(cpu_state *cpu, uint32_t address) {
  const memory_page &e = page_entry(cpu, address);
  // Only a fresh entry with words uses the stored flag. An entry for a non-plain page also records
  // cacheable, but words is null there, so the area is decoded again.
  if (e.address == (address & ~BUS_PAGE_MASK) && e.generation == bus_page_generation() &&
      e.page.words)
    return e.cacheable != 0;
  return bus_decode(cpu_bus(cpu), address)->cacheable != 0;
}

int timed_read(cpu_state *cpu, uint32_t address, uint32_t count, uint32_t *buffer,
               uint32_t **words) {
  // On a plain page the words are read in place and buffer is not used.
  if (const memory_page *p = page_lookup(cpu, address)) {
    const uint32_t issue = sim_now() + cpu->extra + cpu->stall;
    cpu->stall += memory_page_read(*p, issue, count, [] { return sim_now(); });
    *words = p->page.words + ((address & BUS_PAGE_MASK) >> 2);
    return 0;
  }
  bus_request req;
  const int r =
      bus_read_as(&req, cpu->master, address, buffer, count, sim_now() + cpu->extra + cpu->stall);
  if (r != 0) {
    // A failed bus read still charges one cycle.
    cpu->stall += 1;
    return bus_failure(cpu, r);
  }
  // A bus read charges the full request cycles, unlike a write, which charges only the wait.
  cpu->stall += req.cycles;
  *words = req.data;
  return 0;
}

int timed_write(cpu_state *cpu, uint32_t address, const uint32_t *data, int size) {
  if (const memory_page *p = page_for_write(cpu, address, size)) {
    cpu->stall += page_write(cpu, *p, address, data, size);
    return 0;
  }
  bus_request req;
  const int r = bus_write_as(&req, cpu->master, address, data, static_cast<uint32_t>(size),
                             sim_now() + cpu->extra + cpu->stall);
  // The slave's bus time is not the processor's: only the wait is charged.
  cpu->stall += req.wait;
  return r == 0 ? 0 : bus_failure(cpu, r);
}

}  // namespace memory_path

// ---------------------------------------------------------------------------
// The physical set

int icache_fetch(cpu_state *cpu, uint32_t address, uint32_t *out) {
  cache_state *ic = cpu->icache;
  ++ic->accesses;
  uint32_t count = 1;
  bool fill = false;
  if (ic->enabled) {
    // A burst fills from the address to the end of its line. With 8 words per line, address 0x1014
    // is word 5, so 3 words are read. The mask requires words_per_line to be a power of two.
    if (ic->burst) count = ic->words_per_line - ((address >> 2) & (ic->words_per_line - 1));
    fill = memory_path::cacheable(cpu, address);
    // Uncacheable memory is fetched one word at a time and never filled.
    if (!fill) count = 1;
  }
  uint32_t buffer[8];
  uint32_t *words = nullptr;
  if (memory_path::timed_read(cpu, address, count, buffer, &words)) return 1;
  *out = words[0];
  if (fill) cache_fill_line(ic, address, words, count, LOAD_NORMAL, 0);
  return 0;
}

int dcache_read(cpu_state *cpu, uint32_t flags, uint32_t address, uint32_t *out, int doubleword) {
  cache_state *dc = cpu->dcache;
  // A hit answers the load with no bus access and no timing.
  if ((flags & LOAD_LOOKUP) && dcache_hit(dc, address, out, doubleword != 0)) return 0;
  const uint32_t count = doubleword ? 2 : 1;
  // The line is filled only when the flags ask for update or allocate, the cache is enabled and
  // the area is cacheable.
  const bool cacheable = (flags & (LOAD_UPDATE | LOAD_ALLOCATE)) && dc->enabled &&
                         memory_path::cacheable(cpu, address);
  memory_path::back_to_back(cpu);
  uint32_t buffer[2];
  uint32_t *words = nullptr;
  if (memory_path::timed_read(cpu, address, count, buffer, &words)) return 1;
  // The value is copied out before filling, so the fill uses out and not buffer.
  out[0] = words[0];
  if (doubleword) {
    out[1] = words[1];
    // One two-word request instead of two loads.
    if (cpu->cycles) cpu->cycles -= 1;
  }
  // Only loads that fill the cache are counted as accesses here.
  if (cacheable) {
    ++dc->accesses;
    cache_fill_line(dc, address, out, count, flags, address);
  }
  return 0;
}

int dcache_write(cpu_state *cpu, uint32_t asi, uint32_t address, const uint32_t *data, int size) {
  // A refused store writes neither memory nor the cache.
  if (memory_path::store_watched(cpu, address, data, size)) return 1;
  int r = 0;
  bool cacheable;
  if (const memory_page *p = memory_path::page_for_write(cpu, address, size)) {
    cpu->stall += memory_path::page_write(cpu, *p, address, data, size);
    cacheable = p->cacheable != 0;
  } else {
    r = memory_path::timed_write(cpu, address, data, size);
    // On the bus path, cacheability is judged for the doubleword-aligned address.
    cacheable = memory_path::cacheable(cpu, address & ~7u);
  }
  cache_state *dc = cpu->dcache;
  // Memory is written first; the cache is then updated in place. Bypass stores never update it.
  if (asi != ASI_MMU_BYPASS && dc->enabled && cacheable)
    dcache_store_update(cpu, dc, address, data, size, address);
  return r;
}

void cpu_memory_install(cpu_state *cpu) {
  // The set is chosen from the MMU enable bit at install time. This function must run again
  // whenever that bit changes.
  cpu->mem = cpu->mmu && cpu->mmu->enable ? mmu_memory_callbacks : physical_memory_callbacks;
  // Both sets look an ordinary load up in the data cache first.
  cpu->dcache_inline = cpu->dcache;
  const bool physical = !(cpu->mmu && cpu->mmu->enable);
  // Only the physical set stores to pages directly, because page entries are filled from bus
  // (physical) addresses.
  cpu->store_pages = physical ? &memory_pages()[cpu->index] : nullptr;
  cpu->page_generation = &the_machine().bus_made.page_generation;
  cpu_forget_direct_pages(cpu);
}

// ---------------------------------------------------------------------------
// Alternate spaces

int asi_load(cpu_state *cpu, uint32_t asi_flags, uint32_t address, uint32_t *out, int doubleword) {
  // The low five bits select the space; the higher bits carry flags such as ASI_LOCKED.
  const uint32_t asi = asi_flags & 0x1F;
  const bool mmu = memory_config().mmu_present != 0;
  // The cache control space always acts as registers; the others do so only when an MMU is
  // configured.
  const bool system_register =
      asi == ASI_CACHE_CONTROL ||
      (mmu && (asi == ASI_MMU_REGS || asi == 0x14 || asi == 0x15 || asi == 0x1D));
  if (system_register) {
    // A doubleword reads two consecutive registers, at a cost of one cycle each.
    for (int k = 0; k <= (doubleword ? 1 : 0); ++k) {
      const uint32_t a = address + 4 * static_cast<uint32_t>(k);
      if (asi == ASI_CACHE_CONTROL)
        out[k] = cache_config_read(cpu, a);
      else if (asi == ASI_MMU_REGS)
        out[k] = mmu_register_read(cpu->mmu, a);
      else
        out[k] = 0;
      cpu->stall += 1;
    }
    return 0;
  }
  // A load with flags 0 neither looks in the data cache nor fills it.
  if (asi == ASI_MMU_BYPASS) return cpu->mem.phys_load(cpu, 0, address, out, doubleword);
  if (asi & 8) {
    // Cache diagnostic spaces clear the word; the data load then fills it.
    if ((asi >= 0x0C && asi <= 0x0F) || asi == 0x1E) out[0] = 0;
    // In the spaces with bit 3 set, a locked access may allocate; a plain one loads normally.
    const uint32_t flags = (asi_flags & ASI_LOCKED) ? LOAD_UPDATE | LOAD_ALLOCATE : LOAD_NORMAL;
    return cpu->mem.load(cpu, flags, address, out, doubleword);
  }
  // The other spaces always update the cache, and allocate only when the asi1allocate setting is
  // on.
  const uint32_t flags = memory_config().asi1allocate ? LOAD_UPDATE | LOAD_ALLOCATE : LOAD_UPDATE;
  return cpu->mem.load(cpu, flags, address, out, doubleword);
}

int asi_store(cpu_state *cpu, uint32_t asi, uint32_t address, const uint32_t *data, int size) {
  // Only register writes use the replicated value; memory stores pass data unchanged.
  const uint32_t value = replicate(data[0], size);
  const bool mmu = memory_config().mmu_present != 0;
  switch (asi) {
    case ASI_CACHE_CONTROL: cache_control_write(cpu, address, value); return 0;
    case ASI_FLUSH_ICACHE:
      if (cpu->icache) cache_flush(cpu->icache);
      // With an MMU, the instruction-flush space also flushes the data cache.
      if (mmu && cpu->dcache) cache_flush(cpu->dcache);
      return 0;
    case ASI_FLUSH_DCACHE:
      if (cpu->dcache) cache_flush(cpu->dcache);
      return 0;
    default: break;
  }
  if (mmu) {
    switch (asi) {
      case ASI_FLUSH_BOTH: cpu_caches_flush(cpu); return 0;
      case ASI_MMU_FLUSH_PROBE:
        mmu_tlb_flush(cpu->mmu);
        cpu_caches_flush(cpu);
        return 0;
      case ASI_MMU_REGS: mmu_register_write(cpu->mmu, address, value); return 0;
      case 0x1D:
      case 0x1E: return 0;
      case 0x14:
      // These two spaces answer 1, the failure value, and store nothing.
      case 0x15: return 1;
      default: break;
    }
  }
  if (asi == ASI_MMU_BYPASS) {
    const int r = cpu->mem.phys_store(cpu, ASI_MMU_BYPASS, address, data, size);
    // dcache_write skips the cache update for bypass stores. With the MMU on and snooping enabled,
    // the processor's own data cache drops the line by physical address instead.
    if (cpu->mmu && cpu->mmu->enable && cpu->dcache && cpu->dcache->snoop)
      bypass_snoop(cpu, address);
    return r;
  }
  return cpu->mem.store(cpu, asi, address, data, size);
}

// ---------------------------------------------------------------------------
// Cache control and configuration registers

uint32_t ccr_writable_mask(const cpu_state *cpu) {
  const bool i = cpu->icache && cpu->icache->present;
  const bool d = cpu->dcache && cpu->dcache->present;
  // The writable bits depend on which caches are present. With neither cache, nothing in %ccr is
  // writable and no flush happens.
  if (i && d) return 0x813FFFu;
  if (i) return 0x13C13u;
  if (d) return 0x8003ECu;
  return 0;
}

uint32_t cache_config_read(cpu_state *cpu, uint32_t address) {
  // Address bits 3:2 pick the register: 0 is %ccr, 2 is the instruction-cache configuration, 3 is
  // the data-cache configuration, and 1 reads 0. For example, address 0x08 reads the
  // instruction-cache value.
  switch ((address >> 2) & 3) {
    case 0: return cpu->ccr;
    case 2: return cache_config_value(cpu->icache, 0, memory_config().mmu_present);
    case 3: return cache_config_value(cpu->dcache, 1, memory_config().mmu_present);
    default: return 0;
  }
}

void cache_control_write(cpu_state *cpu, uint32_t address, uint32_t value) {
  // Only offset 0 is writable; writes to the configuration words are dropped.
  if (address & 0xC) return;
  const uint32_t mask = ccr_writable_mask(cpu);
  // Bits outside the mask keep their old values, so an absent cache stays disabled whatever is
  // written.
  cpu->ccr = (cpu->ccr & ~mask) | (value & mask);
  cache_flags_follow(cpu);
  // The flush bits act on the written value; they never read back.
  if ((value & CCR_FI) && cpu->icache && cpu->icache->present) cache_flush(cpu->icache);
  if ((value & CCR_FD) && cpu->dcache && cpu->dcache->present) cache_flush(cpu->dcache);
}

// ---------------------------------------------------------------------------
// Ancillary state registers

void asr16_write(cpu_state *, uint32_t) {}

void asr17_write(cpu_state *cpu, uint32_t value) {
  cpu->asr17 = (cpu->asr17 & ~ASR17_WRITABLE) | (value & ASR17_WRITABLE);
}

uint32_t asr20_read(cpu_state *cpu) {
  // Packs part_offset into bits from 21 up, last_window into bits from 16 up, and the current
  // window pointer into the low bits.
  return (cpu->part_offset << 21) | (cpu->last_window << 16) | (cpu->psr & PSR_CWP);
}

void asr20_write(cpu_state *cpu, uint32_t value) {
  const uint32_t count = (value >> 16) & 0x1F;
  // A zero count in bits 20:16 leaves the window set unchanged, so such a write can only move the
  // current window pointer.
  if (count != 0) {
    cpu->last_window = count;
    cpu->altwin_count = count;
    cpu->part_offset = (value >> 21) & 0x1F;
    cpu_windows_rebuild(cpu);
  }
  // Bit 5 asks for the current window pointer to move to the written value.
  if (value & (1u << 5)) {
    set_cwp(cpu, value & PSR_CWP);
  }
}

uint64_t upcounter_now() {
  const upcounter_state &u = upcounter();
  const uint64_t now = sim_now();
  // A stopped counter reads its banked total; a running one adds the time since it started.
  return u.accumulated + (u.running ? now - u.start : 0);
}

void upcounter_update() {
  upcounter_state &u = upcounter();
  // The interrupt controller's hook can keep the counter running. Otherwise the first processor
  // with bit 31 clear is enough.
  bool wanted = u.timestamp_active && u.timestamp_active();
  for (int i = 0; i < cpu_count() && !wanted; ++i)
    if (!(cpu_array()[i].asr22_disable & ASR22_DISABLE)) wanted = true;
  const uint64_t now = sim_now();
  // Only changes of state act, so calling this again with the same votes leaves the counter
  // untouched.
  if (u.running && !wanted) {
    u.accumulated += now - u.start;
    u.running = 0;
  } else if (!u.running && wanted) {
    u.start = now;
    u.running = 1;
  }
}

void upcounter_reset() {
  upcounter_state &u = upcounter();
  u.running = 0;
  u.accumulated = 0;
  u.start = 0;
  // The counter restarts at once if anything still wants it.
  upcounter_update();
}

void upcounter_restart() {
  for (int i = 0; i < cpu_count(); ++i) cpu_array()[i].asr22_disable = ASR22_DISABLE;
  upcounter_reset();
}

uint32_t asr22_read(cpu_state *cpu) {
  // The top 32 bits of the counter are masked by upper_mask; with a mask of 0, only bit 31 shows.
  const uint32_t upper = static_cast<uint32_t>(upcounter_now() >> 32) & upcounter().upper_mask;
  // A read stores the fresh upper bits beside the kept bit 31 and returns that value.
  cpu->asr22_disable = (cpu->asr22_disable & ASR22_DISABLE) | upper;
  return cpu->asr22_disable;
}

void asr22_write(cpu_state *cpu, uint32_t value) {
  // A write keeps only bit 31, then the run vote is taken again.
  cpu->asr22_disable = value & ASR22_DISABLE;
  upcounter_update();
}

// Returns the low 32 bits of the counter.
uint32_t asr23_read() { return static_cast<uint32_t>(upcounter_now()); }

// ---------------------------------------------------------------------------
// Debug access and wiring

uint32_t debug_mem_read(uint32_t address, void *buffer, uint32_t length) {
  // Debug reads go only to bus 0, through direct buffer access.
  return bus_read_buffer(&amba_buses()[0], static_cast<uint8_t *>(buffer), address, length,
                         BUS_BUF_DIRECT);
}

uint32_t debug_mem_write(uint32_t address, const void *buffer, uint32_t length) {
  return bus_write_buffer(&amba_buses()[0], static_cast<const uint8_t *>(buffer), address, length,
                          BUS_BUF_DIRECT | BUS_BUF_INVALIDATE);
}

uint32_t image_mem_write(uint32_t address, const void *buffer, uint32_t length) {
  // Zero storage at the address means nothing is written and 0 is returned.
  const uint32_t stored = bus_storage_length(&amba_buses()[0], address, length);
  return stored ? debug_mem_write(address, buffer, stored) : 0;
}

uint32_t debug_mem_write_landed(uint32_t address, const void *buffer, uint32_t length) {
  amba_bus *bus = &amba_buses()[0];
  const auto *bytes = static_cast<const uint8_t *>(buffer);
  uint32_t done = 0;
  while (done < length) {
    const uint32_t at = address + done;
    // Runs of storage are written whole. A device takes bytes up to the next word boundary: 6
    // bytes at 0x102 first give a piece of 2.
    uint32_t piece = bus_storage_length(bus, at, length - done);
    if (piece == 0) {
      // No storage here: a memory area would drop the bytes, a device takes them.
      const bus_area *area = bus_decode(bus, at);
      // No area, or a memory area without storage here, stops the write.
      if (!area || area->direct) break;
      piece = std::min(4 - (at & 3), length - done);
    }
    const uint32_t n = debug_mem_write(at, bytes + done, piece);
    done += n;
    // A short write stops the loop and reports the bytes that were written.
    if (n < piece) break;
  }
  return done;
}

// cpu->mmu must be set before cpu_memory_install, which reads its enable bit.
int cpu_memory_path_setup(cpu_state *cpu, int print) {
  const int i = cpu->index;
  cpu->mmu = &mmu_states()[i];
  mmu_clear(cpu->mmu, cpu);
  bus_master *m = &the_machine().cpu_masters[i];
  *m = bus_master{};
  m->master_id = static_cast<uint32_t>(i);
  m->bus = &amba_buses()[0];
  m->device = cpu->device;
  m->owner = cpu;
  cpu->master = m;
  cache_setup(cpu, print);
  cpu_memory_install(cpu);
  // Returns the bus registration's result as the setup's result.
  return bus_master_register(m);
}

void cpu_memory_reset(cpu_state *cpu) {
  // %ccr returns to CCR_MMU or 0, so the cache_flags_follow call at the end leaves both caches
  // disabled.
  cpu->ccr = memory_config().mmu_present ? CCR_MMU : 0;
  if (cpu->mmu) mmu_clear(cpu->mmu, cpu);
  // The MMU was just cleared, so the callback set is chosen again.
  cpu_memory_install(cpu);
  for (cache_state *c : {cpu->icache, cpu->dcache})
    if (c) cache_reset(c);
  cache_flags_follow(cpu);
}

void cpu_memory_boot_setup(cpu_state *cpu) {
  const uint32_t mask = ccr_writable_mask(cpu);
  // The boot bits are limited to the writable mask, so an absent cache is never enabled.
  cpu->ccr = (cpu->ccr & ~mask) | (CCR_BOOT & mask);
  cache_flags_follow(cpu);
}

void memory_system_ops_fill(system_ops *ops) {
  ops->asi_load = asi_load;
  ops->asi_store = asi_store;
  ops->debug_mem_read = debug_mem_read;
  ops->debug_mem_write = debug_mem_write;
  ops->cache_hit_rate_print = cache_hit_rate_print;
  ops->asr16_write = asr16_write;
  ops->asr17_write = asr17_write;
  ops->asr20_read = asr20_read;
  ops->asr20_write = asr20_write;
  ops->asr22_read = asr22_read;
  ops->asr22_write = asr22_write;
  ops->asr23_read = asr23_read;
  ops->cpu_caches_flush = cpu_caches_flush;
  ops->mmu_debug_translate = mmu_debug_translate;
  ops->bus_attach_master = bus_attach_master;
  ops->cpu_bus_trace = cpu_bus_trace;
}

void memory_bus_hooks_install() { bus_set_cache_ops(&memory_bus_cache_ops); }
