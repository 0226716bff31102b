// SRMMU: translation through the TLBs and the page tables, permissions,
// referenced/modified bits, fault recording, registers, the MMU set of the
// memory callbacks and the debugging listings.
#include "system/mmu.h"

#include <tcl.h>

#include <cstring>

#include "core/event_queue.h"
#include "core/interruptible.h"
#include "core/machine.h"
#include "core/output.h"
#include "system/amba_bus.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/machine.h"

namespace {

// Per-level data, indexed as the table below: alignment is the byte boundary a table of that level
// should start on, page_mask selects the physical bits a PTE at that level supplies, and fsr_level
// is the level value stored in the fault status register. For example, a PTE found in a segment
// table maps 256 KiB (mask 0xFFFC0000) and a fault there records level 2.
struct level_row {
  const char *name;
  uint32_t alignment;
  uint32_t page_mask;
  uint32_t fsr_level;
};
// By level index: 0 page, 1 segment, 2 region, 3 context.
constexpr level_row levels[4] = {
    {"Page", 0x100, 0xFFFFF000u, 3},
    {"Segment", 0x100, 0xFFFC0000u, 2},
    {"Region", 0x400, 0xFF000000u, 1},
    {"Context", 0x400, 0x00000000u, 0},
};

// Indexed by the entry-type field, entry & 3.
constexpr const char *entry_type_names[4] = {"INV", "PTD", "PTE", "RSV"};
// Indexed by the PTE access field, (pte >> 2) & 7. Each text shows the user rights, then the
// supervisor rights, and agrees case by case with permission_fault below.
constexpr const char *access_texts[8] = {"r--r--", "rw-rw-", "r-xr-x", "rwxrwx",
                                         "--x--x", "rw-r--", "r-x---", "rwx---"};
// Indexed by fault type. mmu_record_fault prints only types below 6, and type 0 has no text.
constexpr const char *fault_messages[6] = {
    "",
    "*!Page fault\n",
    "*!Protection violation\n",
    "*!Priviledge violation\n",
    "*!Translation fault\n",
    "*!bus writeback fault\n",
};

// Bits that every control-register read returns. mmu_control_write keeps only the enable,
// no-fault, bit-7 and TLB-disable fields, so these bits can never be cleared.
constexpr uint32_t CONTROL_FIXED = (1u << 14) | 0x900000u | (1u << 24);
// The only flag bit the code tests. A flush clears just this bit, so the other fields of a stale
// entry stay in place.
constexpr uint32_t TLB_VALID = 1;

// The virtual-address bits that index the table of a level.
uint32_t level_index(uint32_t level, uint32_t va, uint32_t context) {
  // Example with va 0x12345678: region index 0x12, segment index (va >> 18) & 0x3F = 0x0D, page
  // index (va >> 12) & 0x3F = 0x05. The context table is indexed by the context number, not by the
  // address.
  switch (level) {
    case 3: return context;
    case 2: return va >> 24;
    case 1: return (va >> 18) & 0x3F;
    default: return (va >> 12) & 0x3F;
  }
}

// 0 allowed, else the fault type.
uint32_t permission_fault(uint32_t acc, uint32_t flags) {
  // An access counts as a read only when it is neither a fetch nor a write. The supervisor flag
  // matters only for codes 5 to 7. Codes 6 and 7 refuse every user access with a privilege fault
  // before the kind of access is checked.
  const bool exec = flags & MMU_ACCESS_FETCH;
  const bool write = flags & MMU_ACCESS_WRITE;
  const bool super = flags & MMU_ACCESS_SUPER;
  const bool read = !exec && !write;
  switch (acc & 7) {
    case 0: return read ? 0 : MMU_FAULT_PROTECTION;
    case 1: return exec ? MMU_FAULT_PROTECTION : 0;
    case 2: return write ? MMU_FAULT_PROTECTION : 0;
    case 3: return 0;
    case 4: return exec ? 0 : MMU_FAULT_PROTECTION;
    case 5: return exec || (write && !super) ? MMU_FAULT_PROTECTION : 0;
    case 6:
      if (!super) return MMU_FAULT_PRIVILEGE;
      return write ? MMU_FAULT_PROTECTION : 0;
    default: return super ? 0 : MMU_FAULT_PRIVILEGE;
  }
}

// Falls back to bus 0 when there is no processor, or when the processor has no master or bus. The
// scratch MMU of debug_read_virtual is such a case.
amba_bus *mmu_bus(const mmu_state *mmu) {
  const cpu_state *cpu = mmu->cpu;
  return cpu && cpu->master && cpu->master->bus ? cpu->master->bus : &amba_buses()[0];
}

// One word of a table: untimed for debug accesses, else a timed read whose
// cycles count into the walk.
int table_read(mmu_state *mmu, uint32_t address, uint32_t *out, bool debug, uint32_t *cycles) {
  // Timed reads issue after the cycles this walk has already spent, plus the processor's stall and
  // extra cycles. Each level's read therefore follows the one before it, and the bus cycles add
  // into *cycles. *out is written only when the read succeeds.
  uint32_t word = 0;
  bus_request req;
  req.address = address;
  req.data = &word;
  req.count = 1;
  int r;
  if (debug || !mmu->cpu) {
    r = bus_read_untimed(&amba_buses()[0], &req);
  } else {
    cpu_state *cpu = mmu->cpu;
    req.master = cpu->master;
    req.issue_time = sim_now() + *cycles + cpu->stall + cpu->extra;
    r = bus_read(mmu_bus(mmu), &req);
    *cycles += req.cycles;
  }
  if (r == 0) *out = req.data[0];
  return r;
}

// Same timing as table_read. Without a processor the write goes untimed to bus 0.
int pte_write_back(mmu_state *mmu, uint32_t address, uint32_t value, uint32_t *cycles) {
  cpu_state *cpu = mmu->cpu;
  uint32_t word = value;
  bus_request req;
  req.address = address;
  req.data = &word;
  req.size = BUS_SIZE_WORD;
  req.count = 1;
  if (!cpu) return bus_write_untimed(&amba_buses()[0], &req);
  req.master = cpu->master;
  req.issue_time = sim_now() + *cycles + cpu->stall + cpu->extra;
  const int r = bus_write(mmu_bus(mmu), &req);
  *cycles += req.cycles;
  return r;
}

// Warns only. The walk still uses the table at its unaligned address.
void print_table_misaligned(uint32_t level, uint32_t table) {
  if (table & (levels[level].alignment - 1))
    sim_printf("mmu: warning %s table at 0x%08x not aligned properly\n", levels[level].name, table);
}

// Linear search where the first match wins. An entry matches when it is valid, belongs to the
// current context, and equals the address in the bits of its own mask, so one region-level entry
// covers a whole 16 MiB.
tlb_entry *tlb_lookup(mmu_state *mmu, uint32_t va, bool fetch) {
  tlb_entry *tlb = fetch ? mmu->itlb : mmu->dtlb;
  for (int i = 0; i < MMU_TLB_ENTRIES; ++i) {
    tlb_entry &e = tlb[i];
    if ((e.flags & TLB_VALID) && e.context == mmu->context && ((va ^ e.tag) & e.mask) == 0)
      return &e;
  }
  return nullptr;
}

// Outcome of a walk: a PTE with its level and address, or a fault.
struct walk_result {
  // MMU_FAULT_INVALID, MMU_FAULT_TRANSLATION or 0. Permission faults are decided later, by
  // mmu_translate.
  uint32_t fault;  // 0 or the fault type
  // Index into levels of the entry that ended the walk.
  uint32_t level;
  uint32_t pte;
  uint32_t pte_address;
  // Set only when a table read failed. pte is then 0.
  bool bus_error;
};

// Starts at the context table, whose base is the register value shifted left by 4. It descends one
// level per PTD until it finds a PTE or a fault. The loop always ends, because a PTD in a page
// table returns a translation fault.
walk_result table_walk(mmu_state *mmu, uint32_t va, uint32_t context, bool debug, bool trace,
                       bool warn, uint32_t *cycles) {
  uint32_t level = MMU_LEVEL_CONTEXT;
  uint32_t table = mmu->context_table_pointer << 4;
  for (;;) {
    if (warn) print_table_misaligned(level, table);
    const uint32_t index = level_index(level, va, context);
    const uint32_t address = table + 4 * index;
    uint32_t entry = 0;
    const int r = table_read(mmu, address, &entry, debug, cycles);
    if (trace)
      sim_printf("  %-9s %3d 0x%08x ", levels[level].name, static_cast<int>(index), address);
    if (r != 0) {
      if (trace) sim_printf("Error\n");
      // A failed table read becomes a translation fault at the level being read.
      return {MMU_FAULT_TRANSLATION, level, 0, address, true};
    }
    if (trace) sim_printf("%s: 0x%08x\n", entry_type_names[entry & 3], entry);
    switch (entry & 3) {
      case MMU_ET_PTE: return {0, level, entry, address, false};
      case MMU_ET_INVALID: return {MMU_FAULT_INVALID, level, entry, address, false};
      case MMU_ET_RESERVED: return {MMU_FAULT_TRANSLATION, level, entry, address, false};
      default:
        if (level == MMU_LEVEL_PAGE) return {MMU_FAULT_TRANSLATION, level, entry, address, false};
        // The table pointer field shifted into place, with the low six bits cleared. For example,
        // entry 0x00040001 gives the next table at 0x00400000.
        table = (entry << 4) & ~0x3Fu;
        --level;
        break;
    }
  }
}

}  // namespace

// Zeroes every field, including both TLBs, the fault registers and the replacement indexes, then
// attaches the processor. A null processor is allowed.
void mmu_clear(mmu_state *mmu, cpu_state *cpu) {
  std::memset(static_cast<void *>(mmu), 0, sizeof *mmu);
  mmu->cpu = cpu;
}

// A null MMU is ignored. The replacement indexes are kept, so allocation continues round-robin
// from where it was.
void mmu_tlb_flush(mmu_state *mmu) {
  if (!mmu) return;
  for (int i = 0; i < MMU_TLB_ENTRIES; ++i) {
    mmu->itlb[i].flags &= ~TLB_VALID;
    mmu->dtlb[i].flags &= ~TLB_VALID;
  }
}

// Always returns 1, so callers can return its result as the failure. Debug accesses may print
// messages but never change the fault registers. Invalid-entry faults print only at debug level 3
// and above.
int mmu_record_fault(mmu_state *mmu, uint32_t type, uint32_t address, uint32_t flags,
                     uint32_t level) {
  const bool debug = flags & MMU_ACCESS_DEBUG;
  if (mmu->debug_level != 0) {
    if (type < 6 && (type != MMU_FAULT_INVALID || mmu->debug_level > 2))
      sim_printf("%s", fault_messages[type]);
    if (!debug)
      sim_printf("Fault from tablewalk: %x, %s,write:%s,su:%s \n", address,
                 (flags & MMU_ACCESS_FETCH) ? "icache" : "dcache",
                 (flags & MMU_ACCESS_WRITE) ? "y" : "n", (flags & MMU_ACCESS_SUPER) ? "y" : "n");
  }
  if (debug) return 1;
  const bool fetch = flags & MMU_ACCESS_FETCH;
  // A translation fault always replaces the record and clears overwrite. Otherwise, with a fault
  // already pending: a data fault sets overwrite only if the pending fault was also a data fault,
  // and an instruction fault over an instruction fault sets it as well.
  if (type == MMU_FAULT_TRANSLATION) {
    mmu->overwrite = 0;
  } else if (mmu->fault_valid) {
    if (!fetch) {
      mmu->overwrite = mmu->fault_instruction ? 0 : 1;
    } else {
      // A recorded data fault outranks a later instruction fault.
      if (!mmu->fault_instruction) return 1;
      mmu->overwrite = 1;
    }
  }
  mmu->fault_instruction = fetch ? 1 : 0;
  mmu->fault_write = (flags & MMU_ACCESS_WRITE) ? 1 : 0;
  mmu->fault_supervisor = (flags & MMU_ACCESS_SUPER) ? 1 : 0;
  mmu->fault_type = type;
  mmu->fault_address = address;
  // Converts the walk's level index into the register's numbering. A fault at the page level
  // (index 0) records 3.
  mmu->fault_level = levels[level & 3].fsr_level;
  mmu->fault_valid = 1;
  return 1;
}

// Returns 0 with *pa, *cacheable and *cycles filled in, or 1 from mmu_record_fault. *cycles starts
// at 0 and gains the bus cycles of the table reads and of the PTE write-back.
int mmu_translate(mmu_state *mmu, uint32_t va, uint32_t *pa, uint32_t flags, uint32_t *cacheable,
                  uint32_t *cycles) {
  *cacheable = 0;
  *cycles = 0;
  const bool debug = flags & MMU_ACCESS_DEBUG;
  const bool fetch = flags & MMU_ACCESS_FETCH;
  // Debug accesses neither look up nor allocate TLB entries, so they leave the TLBs exactly as
  // they were.
  const bool use_tlb = !mmu->tlb_disable && !debug;
  tlb_entry *entry = use_tlb ? tlb_lookup(mmu, va, fetch) : nullptr;
  uint32_t pte, pte_address, level;
  if (entry) {
    pte = entry->pte;
    pte_address = entry->pte_address;
    level = entry->level;
  } else {
    const bool trace = mmu->debug_level > 2;
    if (trace)
      sim_printf("Tablewalk: 0x(%x)(%x)(%x), %s %s %s\n", va >> 24, (va >> 18) & 0x3F,
                 (va >> 12) & 0x3F, (flags & MMU_ACCESS_SUPER) ? "superuser" : "user",
                 fetch ? "instruction" : "data", (flags & MMU_ACCESS_WRITE) ? "write" : "read");
    const walk_result w = table_walk(mmu, va, mmu->context, debug, trace, trace, cycles);
    if (w.fault) return mmu_record_fault(mmu, w.fault, va, flags, w.level);
    pte = w.pte;
    pte_address = w.pte_address;
    level = w.level;
    if (use_tlb) {
      // The index advances before it is used, so after a clear the first entry allocated is entry
      // 1, and slots are reused round-robin. The full address is stored as the tag; the level's
      // mask is applied at lookup.
      uint32_t &next = fetch ? mmu->itlb_next : mmu->dtlb_next;
      next = (next + 1) % MMU_TLB_ENTRIES;
      entry = &(fetch ? mmu->itlb : mmu->dtlb)[next];
      entry->flags = TLB_VALID;
      entry->level = level;
      entry->pte = pte;
      entry->pte_address = pte_address;
      entry->tag = va;
      entry->context = mmu->context;
      entry->mask = levels[level].page_mask;
      if (mmu->debug_level > 2)
        sim_printf("%cTLB entry %d allocated\n", fetch ? 'I' : 'D', static_cast<int>(next));
    }
  }
  // Permissions are checked on TLB hits too, so a hit can still fault.
  const uint32_t fault = permission_fault((pte >> 2) & 7, flags);
  if (fault) return mmu_record_fault(mmu, fault, va, flags, level);

  // Every access sets the referenced bit, and writes also set the modified bit. The table word is
  // written only when these bits change, so repeated accesses to an entry already marked cost no
  // write.
  const uint32_t updated =
      pte | MMU_PTE_REFERENCED | ((flags & MMU_ACCESS_WRITE) ? MMU_PTE_MODIFIED : 0);
  if (updated != pte && !debug) {
    if (mmu->debug_level > 1) sim_printf("*PTE write back: %08x : %08x\r\n", pte_address, updated);
    // A failed write-back becomes a translation fault, even though the translation itself
    // succeeded.
    if (pte_write_back(mmu, pte_address, updated, cycles) != 0)
      return mmu_record_fault(mmu, MMU_FAULT_TRANSLATION, va, flags, level);
    if (entry) {
      entry->pte = updated;
      pte = updated;
    }
  }
  // Page example: pte 0x00012346, va 0x12345678 gives (0x00123460 & 0xFFFFF000) | 0x678 =
  // 0x00123678. A context-level PTE has mask 0, so the whole virtual address passes through
  // unchanged.
  const uint32_t mask = levels[level].page_mask;
  *pa = (va & ~mask) | ((pte << 4) & mask);
  *cacheable = (pte & MMU_PTE_CACHEABLE) ? 1 : 0;
  if (mmu->debug_level > 2) sim_printf("= %x(pte:%x)\n", *pa, pte);
  return 0;
}

// ---------------------------------------------------------------------------
// Registers

uint32_t mmu_control_read(const mmu_state *mmu) {
  // control_bit7 is stored already masked to 0x80, so it ORs back into place. The TLB-disable flag
  // sits at the bit mmu_td_position gives, 15 by default.
  return mmu->enable | (mmu->no_fault << 1) | mmu->control_bit7 | CONTROL_FIXED |
         (mmu->tlb_disable << mmu_td_position());
}

void mmu_control_write(mmu_state *mmu, uint32_t value) {
  mmu->enable = value & 1;
  mmu->no_fault = (value >> 1) & 1;
  mmu->control_bit7 = value & 0x80;
  mmu->tlb_disable = (value >> mmu_td_position()) & 1;
  // Scratch MMUs have no processor and skip the install call.
  if (mmu->cpu) cpu_memory_install(mmu->cpu);
}

uint32_t mmu_fault_status_read(const mmu_state *mmu) {
  // Layout: bit 0 overwrite, bit 1 valid, bits 2-4 type, bit 5 supervisor, bit 6 instruction, bit
  // 7 write, bits 8-9 level. The write below uses the same layout.
  return mmu->overwrite | (mmu->fault_valid << 1) | (mmu->fault_type << 2) |
         (mmu->fault_supervisor << 5) | (mmu->fault_instruction << 6) | (mmu->fault_write << 7) |
         (mmu->fault_level << 8);
}

void mmu_fault_status_write(mmu_state *mmu, uint32_t value) {
  mmu->overwrite = value & 1;
  mmu->fault_valid = (value >> 1) & 1;
  mmu->fault_type = (value >> 2) & 7;
  mmu->fault_supervisor = (value >> 5) & 1;
  mmu->fault_instruction = (value >> 6) & 1;
  mmu->fault_write = (value >> 7) & 1;
  mmu->fault_level = (value >> 8) & 3;
}

// The fault address is kept, and read back, with the page offset cleared.
uint32_t mmu_fault_address_read(const mmu_state *mmu) { return mmu->fault_address & 0xFFFFF000u; }
void mmu_fault_address_write(mmu_state *mmu, uint32_t value) {
  mmu->fault_address = value & 0xFFFFF000u;
}

// Address bits 8-10 select the register; for example, 0x300 is the fault status register. A null
// MMU reads as 0.
uint32_t mmu_register_read(mmu_state *mmu, uint32_t address) {
  if (!mmu) return 0;
  switch ((address >> 8) & 7) {
    case 0: return mmu_control_read(mmu);
    case 1: return mmu->context_table_pointer;
    case 2: return mmu->context;
    case 3: {
      const uint32_t v = mmu_fault_status_read(mmu);
      // The read returns the status as it was, then clears valid and overwrite, so a second read
      // reports no fault.
      mmu->fault_valid = 0;
      mmu->overwrite = 0;
      return v;
    }
    case 4: return mmu_fault_address_read(mmu);
    default: return 0;
  }
}

// Only control, context table pointer and context are writable here. Writes to the fault registers
// are dropped, and the context is cut to 8 bits.
void mmu_register_write(mmu_state *mmu, uint32_t address, uint32_t value) {
  if (!mmu) return;
  switch ((address >> 8) & 7) {
    case 0: mmu_control_write(mmu, value); break;
    case 1: mmu->context_table_pointer = value & ~3u; break;
    case 2: mmu->context = value & 0xFF; break;
    default: break;
  }
}

// ---------------------------------------------------------------------------
// The MMU set of the memory callbacks

namespace {

uint32_t mode_flags(const cpu_state *cpu) { return (cpu->psr & PSR_S) ? MMU_ACCESS_SUPER : 0; }

// A translation fault: a failure, or silence with the no-fault bit. A silent
// load gives zeros rather than whatever the caller's buffer held.
int translation_failed(cpu_state *cpu, int failure, uint32_t *out = nullptr, int words = 0) {
  if (cpu->mmu->no_fault) {
    for (int k = 0; k < words; ++k) out[k] = 0;
    return 0;
  }
  cpu->stall += 1;
  return failure;
}

}  // namespace

// The two stall cycles are charged before translation, so a faulting fetch pays them too, as well
// as any walk cycles.
int mmu_fetch(cpu_state *cpu, uint32_t va, uint32_t *out) {
  cache_state *ic = cpu->icache;
  mmu_state *mmu = cpu->mmu;
  ++ic->accesses;
  // A miss under the MMU costs two cycles more, as for data.
  cpu->stall += 2;
  uint32_t pa = 0, cacheable = 0, cycles = 0;
  const int t =
      mmu_translate(mmu, va, &pa, MMU_ACCESS_FETCH | mode_flags(cpu), &cacheable, &cycles);
  cpu->stall += cycles;
  if (t) return translation_failed(cpu, 1, out, 1);
  uint32_t count = 1;
  bool fill = false;
  if (ic->enabled && cacheable) {
    fill = bus_decode(mmu_bus(mmu), pa)->cacheable != 0;
    // A burst reads from the fetched word to the end of its line. With 8 words per line and va
    // 0x1014 the word index is 5, so 3 words are read. buffer holds 8 words, which bounds the line
    // length.
    if (fill && ic->burst) count = ic->words_per_line - ((va >> 2) & (ic->words_per_line - 1));
  }
  uint32_t buffer[8];
  uint32_t *words = nullptr;
  if (memory_path::timed_read(cpu, pa, count, buffer, &words)) return 1;
  *out = words[0];
  if (fill) cache_fill_line(ic, va, words, count, LOAD_NORMAL, pa);
  return 0;
}

int mmu_load(cpu_state *cpu, uint32_t flags, uint32_t va, uint32_t *out, int doubleword) {
  cache_state *dc = cpu->dcache;
  mmu_state *mmu = cpu->mmu;
  // A lookup that hits in the data cache returns before any translation or stall is charged.
  if ((flags & LOAD_LOOKUP) && dcache_hit(dc, va, out, doubleword != 0)) return 0;
  cpu->stall += 2;
  uint32_t pa = 0, cacheable = 0, cycles = 0;
  const int t = mmu_translate(mmu, va, &pa, mode_flags(cpu), &cacheable, &cycles);
  cpu->stall += cycles;
  if (t) return translation_failed(cpu, 1, out, doubleword ? 2 : 1);
  const uint32_t count = doubleword ? 2 : 1;
  // Filling needs a cacheable PTE, an update or allocate flag, an enabled cache, and a cacheable
  // bus area; the cache access count rises only when a fill happens.
  const bool fill = cacheable && (flags & (LOAD_UPDATE | LOAD_ALLOCATE)) && dc->enabled &&
                    bus_decode(mmu_bus(mmu), pa)->cacheable;
  memory_path::back_to_back(cpu);
  uint32_t buffer[2];
  uint32_t *words = nullptr;
  if (memory_path::timed_read(cpu, pa, count, buffer, &words)) return 1;
  out[0] = words[0];
  if (doubleword) {
    out[1] = words[1];
    // A doubleword load gives back one processor cycle, but never takes the count below zero.
    if (cpu->cycles) cpu->cycles -= 1;
  }
  if (fill) {
    ++dc->accesses;
    cache_fill_line(dc, va, out, count, flags, pa);
  }
  return 0;
}

int mmu_store(cpu_state *cpu, uint32_t asi, uint32_t va, const uint32_t *data, int size) {
  mmu_state *mmu = cpu->mmu;
  // A watched store fails before translation, and so charges no stall.
  if (memory_path::store_watched(cpu, va, data, size)) return 1;
  cpu->stall += 2;
  uint32_t pa = 0, cacheable = 0, cycles = 0;
  const int t =
      mmu_translate(mmu, va, &pa, MMU_ACCESS_WRITE | mode_flags(cpu), &cacheable, &cycles);
  cpu->stall += cycles;
  // Bit 16: an MMU fault is a data access exception, not a store error.
  if (t) return translation_failed(cpu, MEM_ATOMIC_READ_FAILED | 1);
  const int r = memory_path::timed_write(cpu, pa, data, size);
  cache_state *dc = cpu->dcache;
  // The cache is updated only for cacheable PTEs outside the bypass ASI, with the cache enabled
  // and the doubleword-aligned bus area cacheable. The function returns the bus write result
  // whether or not the cache was updated.
  if (cacheable && asi != ASI_MMU_BYPASS && dc->enabled &&
      bus_decode(mmu_bus(mmu), pa & ~7u)->cacheable)
    dcache_store_update(cpu, dc, va, data, size, pa);
  return r;
}

// ---------------------------------------------------------------------------
// Debug translation

int mmu_debug_translate_checked(cpu_state *cpu, uint32_t address, uint32_t *physical) {
  *physical = address;
  // Without an enabled MMU the address maps to itself. The debug flag keeps the TLBs, the PTE bits
  // and the fault registers unchanged.
  if (!cpu || !cpu->mmu || !cpu->mmu->enable) return 0;
  uint32_t pa = 0, cacheable = 0, cycles = 0;
  if (mmu_translate(cpu->mmu, address, &pa, MMU_ACCESS_SUPER | MMU_ACCESS_DEBUG, &cacheable,
                    &cycles))
    return 1;
  *physical = pa;
  return 0;
}

// Drops the failure and falls back to the untranslated address.
uint32_t mmu_debug_translate(cpu_state *cpu, uint32_t address) {
  uint32_t pa = address;
  mmu_debug_translate_checked(cpu, address, &pa);
  return pa;
}

// A negative context reads physical memory directly. A failed translation returns 0 and reads
// nothing. Otherwise the result of bus_read_buffer is returned.
uint32_t debug_read_virtual(uint32_t context_table_pointer, int context, uint32_t address,
                            void *buffer, uint32_t length) {
  uint32_t pa = address;
  if (context >= 0) {
    // A walk of its own, with no TLB: the processors' MMUs stay untouched.
    mmu_state scratch{};
    mmu_clear(&scratch, nullptr);
    scratch.enable = 1;
    scratch.tlb_disable = 1;
    scratch.context_table_pointer = context_table_pointer;
    scratch.context = static_cast<uint32_t>(context) & 0xFF;
    uint32_t cacheable = 0, cycles = 0;
    if (mmu_translate(&scratch, address, &pa, MMU_ACCESS_SUPER | MMU_ACCESS_DEBUG, &cacheable,
                      &cycles))
      return 0;
  }
  return bus_read_buffer(&amba_buses()[0], static_cast<uint8_t *>(buffer), pa, length,
                         BUS_BUF_DIRECT);
}

// ---------------------------------------------------------------------------
// Listings

void mmu_tlb_print(const mmu_state *mmu, int instruction) {
  // Valid entries show their tag masked down to the base of the area they map.
  const tlb_entry *tlb = instruction ? mmu->itlb : mmu->dtlb;
  sim_printf("%cTLB:\n", instruction ? 'I' : 'D');
  for (int i = 0; i < MMU_TLB_ENTRIES; ++i) {
    const tlb_entry &e = tlb[i];
    sim_printf("%2d: ", i);
    if (e.flags & TLB_VALID)
      sim_printf("ctx: 0x%02x, addr: 0x%08x, mask: 0x%08x, pte: 0x%08x\n", e.context,
                 e.tag & e.mask, e.mask, e.pte);
    else
      sim_printf("invalid\n");
  }
  sim_printf("\n");
}

// Shows the TLB state for both kinds of access, then a traced debug walk with alignment warnings.
// Bus errors print "error", a PTE prints the mapping and its rights, and any other fault prints
// "Invalid".
void mmu_walk_print(mmu_state *mmu, uint32_t address) {
  sim_printf("\n");
  if (mmu->tlb_disable) {
    sim_printf("TLB disabled\n");
  } else {
    for (int instruction = 0; instruction < 2; ++instruction) {
      const char c = instruction ? 'I' : 'D';
      const tlb_entry *e = tlb_lookup(mmu, address, instruction != 0);
      if (e)
        sim_printf("%cTLB hit, PTE: 0x%08x\n", c, e->pte);
      else
        sim_printf("%cTLB miss\n", c);
    }
  }
  sim_printf("\n");
  sim_printf("Tablewalk:\n");
  uint32_t cycles = 0;
  const walk_result w = table_walk(mmu, address, mmu->context, true, true, true, &cycles);
  sim_printf("\n");
  sim_printf("0x%08x => ", address);
  if (w.bus_error) {
    sim_printf("error\n");
  } else if (w.fault == 0) {
    const uint32_t mask = levels[w.level].page_mask;
    const uint32_t pa = (address & ~mask) | ((w.pte << 4) & mask);
    sim_printf("0x%08x [%c%s]\n", pa, (w.pte & MMU_PTE_CACHEABLE) ? 'c' : '-',
               access_texts[(w.pte >> 2) & 7]);
  } else {
    sim_printf("Invalid\n");
  }
  sim_printf("\n");
}

namespace {

// A run of mappings that are contiguous in both virtual and physical space and share the same
// rights text, printed as one line.
struct table_run {
  bool open = false;
  uint64_t va_first = 0, va_last = 0, pa_first = 0, pa_last = 0;
  char rights[8] = {};
};

void table_run_print(const table_run &r, Tcl_Obj *list) {
  // Example: a run from 0 to 0x3FFFF gives 0x40000 >> 12 = 64 pages.
  const uint64_t pages = (r.va_last - r.va_first + 1) >> 12;
  sim_printf(
      " 0x%0*llx-0x%0*llx -> 0x%08llx-0x%08llx  %s [%d page%s]\n", 8,
      static_cast<unsigned long long>(r.va_first), 8, static_cast<unsigned long long>(r.va_last),
      static_cast<unsigned long long>(r.pa_first), static_cast<unsigned long long>(r.pa_last),
      r.rights, static_cast<int>(pages), pages >= 2 ? "s" : "");
  if (!list) return;
  char text[4][16];
  const uint64_t values[4] = {r.va_first, r.va_last, r.pa_first, r.pa_last};
  Tcl_Obj *row[6];
  // An optional Tcl row of six items: the four bounds as 32-bit hex strings, the rights text and
  // the page count.
  for (int k = 0; k < 4; ++k) {
    snprintf(text[k], sizeof text[k], "0x%08x", static_cast<uint32_t>(values[k]));
    row[k] = Tcl_NewStringObj(text[k], -1);
  }
  row[4] = Tcl_NewStringObj(r.rights, -1);
  row[5] = Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(pages));
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewListObj(6, row));
}

// Walks the page tables untimed through bus 0 and merges consecutive mappings unless verbose is
// set. poll lets a long walk stop partway.
struct table_walker {
  int verbose;
  Tcl_Obj *list;
  table_run run;
  work_poll poll{};

  void flush() {
    if (run.open) table_run_print(run, list);
    run.open = false;
  }

  void mapping(uint64_t va, uint64_t size, uint32_t pte) {
    char rights[8];
    rights[0] = (pte & MMU_PTE_CACHEABLE) ? 'c' : '-';
    std::memcpy(rights + 1, access_texts[(pte >> 2) & 7], 6);
    rights[7] = '\0';
    // The physical page number field: pte 0x00012346 gives 0x123000.
    const uint64_t pa = static_cast<uint64_t>(pte >> 8) << 12;
    // The mapping extends the open run only when it continues the run in both address spaces with
    // the same rights; otherwise the run is printed and a new one starts.
    if (!verbose && run.open && std::strcmp(run.rights, rights) == 0 && run.va_last + 1 == va &&
        run.pa_last + 1 == pa) {
      run.va_last = va + size - 1;
      run.pa_last = pa + size - 1;
      return;
    }
    flush();
    run.open = true;
    run.va_first = va;
    run.va_last = va + size - 1;
    run.pa_first = pa;
    run.pa_last = pa + size - 1;
    std::memcpy(run.rights, rights, sizeof rights);
  }

  // Entries of the table at `table` for a level below the context table.
  void walk(uint32_t table, uint32_t level, uint64_t va_base) {
    // Region tables have 256 entries, each covering 16 MiB. Segment and page tables have 64
    // entries, of 256 KiB and 4 KiB.
    const uint32_t entries = level == 2 ? 256 : 64;
    const uint32_t shift = level == 2 ? 24 : level == 1 ? 18 : 12;
    for (uint32_t i = 0; i < entries && !poll.stop(); ++i) {
      uint32_t entry = 0;
      // An entry whose read fails is skipped without any message.
      if (bus_read_word_untimed(&amba_buses()[0], &entry, table + 4 * i) != 0) continue;
      const uint64_t va = va_base + (static_cast<uint64_t>(i) << shift);
      entry_at(entry, level, va);
    }
  }

  void entry_at(uint32_t entry, uint32_t level, uint64_t va) {
    switch (entry & 3) {
      case MMU_ET_PTE: {
        // ~mask + 1 in 64 bits: 0x1000 for a page, 0x40000 for a segment, 0x1000000 for a region,
        // and 0x100000000 for a context-level PTE.
        const uint64_t size = static_cast<uint64_t>(~levels[level].page_mask) + 1;
        mapping(va, size, entry);
        break;
      }
      case MMU_ET_PTD:
        // A PTD in a page table, and any invalid or reserved entry, adds nothing to the listing.
        if (level > MMU_LEVEL_PAGE) walk((entry << 4) & ~0x3Fu, level - 1, va);
        break;
      default: break;
    }
  }
};

}  // namespace

// Reads the selected context entry and walks below it, starting from virtual address 0. If that
// read fails, only the header is printed. The final flush prints the last open run.
void mmu_table_print(mmu_state *mmu, uint32_t context, int verbose, Tcl_Obj *list) {
  sim_printf("MMU table for CPU %d, ctx %d\n", mmu->cpu ? mmu->cpu->index : 0,
             static_cast<int>(context));
  table_walker w{verbose, list, {}};
  uint32_t entry = 0;
  const uint32_t address = (mmu->context_table_pointer << 4) + 4 * (context & 0xFF);
  if (bus_read_word_untimed(&amba_buses()[0], &entry, address) == 0)
    w.entry_at(entry, MMU_LEVEL_CONTEXT, 0);
  w.flush();
}
