// AMBA AHB bus: decode tables, area registration, masters, timed dispatch,
// snooping and debug buffer access.
#include "system/amba_bus.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "core/cpu.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "core/output.h"
#include "system/bus_trace.h"
#include "system/device_registry.h"
#include "system/machine.h"

// These layout checks stop the build if a decode entry or a bus master changes size, so code that
// depends on either layout must be revisited when one fails.
static_assert(sizeof(bus_decode_entry) == 16, "decode() entries are two flags and a pointer");
static_assert(sizeof(bus_master) == 32, "bus masters are embedded in processor state");

// ---------------------------------------------------------------------------
// Settings and hooks

// The bus model's tables and hooks are the machine's.
static bus_tables &made() { return the_machine().bus_made; }

// Area insertion, bus creation, snooper attachment and bus reset below all bump this counter, so
// anything that caches decode results can detect that they are stale by comparing generations.
void bus_pages_changed() { ++made().page_generation; }

// Both settings are stored as 0 or 1. The mexc setting decides whether failed reads and writes are
// reported and returned as errors. The override setting decides whether an overlapping area is
// rejected or takes over the occupied blocks.
void bus_set_mexc(bool on) { bus_config().mexc = on ? 1 : 0; }
void bus_set_override(bool on) { bus_config().override_mode = on ? 1 : 0; }
void bus_set_cache_ops(const bus_cache_ops *ops) { made().cache_ops = ops; }
void bus_set_userio_module(const userio_module *module) { made().userio = module; }

// The state pointer is handed back as the first argument of every report call, which happens on a
// memory exception when mexc is on.
void bus_set_ahb_status(amba_bus *bus, void *state, bus_ahb_error_fn report) {
  bus->ahb_status = state;
  bus->ahb_report = report;
}

// ---------------------------------------------------------------------------
// Unmapped space: the user I/O module, when there is one

uint32_t *userio_direct(void *, uint32_t address, uint32_t length) {
  // With no module, or a module without a direct hook, the result is null, and buffer accesses
  // then fall back to the read and write callbacks.
  const userio_module *userio = made().userio;
  if (userio && userio->direct) return userio->direct(address, length);
  return nullptr;
}

// Both callers check that made().userio is non-null first. Each word is read from consecutive word
// addresses and its cycles are summed. The first nonzero result stops the loop and leaves later
// words untouched. A module without read_word reads as all zeros and succeeds.
static int userio_module_read(bus_request *req) {
  const userio_module *userio = made().userio;
  if (!userio->read_word) {
    for (uint32_t i = 0; i < req->count; i++) req->data[i] = 0;
    return 0;
  }
  for (uint32_t i = 0; i < req->count; i++) {
    uint32_t cycles = 0;
    int r = userio->read_word(req->address + 4 * i, &req->data[i], &cycles);
    req->cycles += cycles;
    if (r != 0) return r;
  }
  return 0;
}

// The whole request goes to the module in one call. A module without a write hook refuses the
// access.
static int userio_module_write(bus_request *req) {
  const userio_module *userio = made().userio;
  if (!userio->write) return BUS_ACCESS_ERROR;
  uint32_t cycles = 0;
  int r = userio->write(req->address, req->data, &cycles, req->size);
  req->cycles += cycles;
  return r;
}

// The strict pair is used by bus_empty_area: with no module, unmapped reads and writes fail as
// access errors.
int userio_read(void *, bus_request *req, bus_area *) {
  return made().userio ? userio_module_read(req) : BUS_ACCESS_ERROR;
}
int userio_write(void *, bus_request *req, bus_area *) {
  return made().userio ? userio_module_write(req) : BUS_ACCESS_ERROR;
}

uint32_t *userio_direct_fwd(void *owner, uint32_t address, uint32_t length) {
  return userio_direct(owner, address, length);
}
// In this tolerant variant, unmapped space with no module reads as zeros and succeeds.
int userio_read_fwd(void *, bus_request *req, bus_area *) {
  if (made().userio) return userio_module_read(req);
  for (uint32_t i = 0; i < req->count; i++) req->data[i] = 0;
  return 0;
}
int userio_write_fwd(void *, bus_request *req, bus_area *) {
  // Here writes to unmapped space with no module are silently dropped and succeed.
  return made().userio ? userio_module_write(req) : 0;
}

// Every unallocated decode entry points at this shared area, so decoding always yields an area
// with callable hooks and dispatch needs no null check.
bus_area bus_empty_area = {nullptr,      0, 0,       userio_direct, userio_read,
                           userio_write, 0, nullptr, nullptr};

// Callback of an area registered without one.
static int bus_area_refuse(void *, bus_request *, bus_area *) { return BUS_ACCESS_ERROR; }

// ---------------------------------------------------------------------------
// Buses and their storage

static void entry_set_empty(bus_decode_entry *e) {
  // The area pointer is set even though the entry is unallocated, so a decode that stops here
  // still reaches the user I/O callbacks.
  e->is_subtable = 0;
  e->unallocated = 1;
  e->area = &bus_empty_area;
}

amba_bus::amba_bus() {
  // Each level-1 entry starts empty, so a bus can be decoded before bus_create_all runs.
  for (bus_decode_entry &e : level1) entry_set_empty(&e);
  trace_buffer_ops_init(&trace);  // an empty ring can be listed before any set-up
}

void bus_set_defaults() {
  // Only bus 0 gets an I/O base; the bus count falls back to one until configuration raises it.
  amba_bus_count() = 1;
  for (int i = 0; i < BUS_MAX; i++) {
    amba_buses()[i].number = static_cast<uint32_t>(i);
    amba_buses()[i].io_base = i == 0 ? BUS0_IO_BASE : 0;
  }
}

// This runs after the bus count is configured. It empties each bus's level-1 table and frees its
// sub-tables. Areas in made_areas are not freed here.
int bus_create_all() {
  if (amba_bus_count() > BUS_MAX) {
    sim_printf("Maximum number of buses exceeded: %d\n", static_cast<int>(amba_bus_count()));
    return 1;
  }
  for (uint32_t i = 0; i < amba_bus_count(); i++) {
    amba_bus &bus = amba_buses()[i];
    bus.number = i;
    for (bus_decode_entry &e : bus.level1) entry_set_empty(&e);
    // The sub-tables are owned by this per-bus list, so clearing it frees every level-2 and
    // level-3 table of the bus.
    made().subtables[i].clear();
    bus.busy_until = 0;
    bus.snoop_count = 0;
    bus.trace_on = 0;
    trace_buffer_init(&bus.trace, 0);
    trace_buffer_ops_init(&bus.trace);
    bus.pnp_slave_count = 0;
    bus.pnp_master_count = 0;
  }
  // Each static master starts out on bus 0, using its index as its id.
  for (uint32_t i = 0; i < BUS_STATIC_MASTERS; i++)
    made().static_masters[i] = {i, 0, &amba_buses()[0], nullptr, nullptr};
  // Registered masters are forgotten; their pointers are simply dropped.
  made().master_count = 0;
  bus_pages_changed();
  return 0;
}

// ---------------------------------------------------------------------------
// Decode

bus_area *bus_decode_level(const amba_bus *bus, uint32_t address, int *level) {
  // Decoding uses up to three levels. Bits 31..20 index level 1, bits 19..8 index level 2, and
  // bits 7..2 index level 3. For example, 0x40001234 uses entries 0x400, 0x012 and 0x0D.
  const bus_decode_entry *e = &bus->level1[address >> 20];
  int l = 1;
  if (e->is_subtable) {
    e = &e->table[(address >> 8) & 0xFFF];
    l = 2;
    if (e->is_subtable) {
      e = &e->table[(address >> 2) & 0x3F];
      l = 3;
    }
  }
  // The level is optional. It reports where decoding stopped, and part_at uses it to size the
  // block.
  if (level) *level = l;
  return e->area;
}

amba_bus *bus_zero() { return &amba_buses()[0]; }

amba_bus *bus_innermost(uint32_t address) {
  // The walk starts from bus 0 and follows the inner_bus link of the area decoded at the address.
  amba_bus *bus = &amba_buses()[0];
  // Bounded: a loop of bus links must not hang the registration.
  for (int hop = 0; hop < BUS_MAX; hop++) {
    amba_bus *inner = bus_decode(bus, address)->inner_bus;
    // The walk stops at an area with no inner bus or one that links back to the same bus.
    if (!inner || inner == bus) break;
    bus = inner;
  }
  return bus;
}

uint32_t bus_cacheable(const amba_bus *bus, uint32_t address) {
  // An address on an inner bus needs that bus passed here; bus_decode does not follow inner_bus
  // links.
  return bus_decode(bus, address)->cacheable;
}

// ---------------------------------------------------------------------------
// Insertion

static constexpr uint32_t level_block(int level) {
  // These helpers must match the shifts and masks in bus_decode_level.
  return level == 1 ? BUS_L1_BLOCK : level == 2 ? BUS_L2_BLOCK : BUS_L3_BLOCK;
}
static constexpr uint32_t level_entries(int level) {
  // Only levels 2 and 3 have tables; any other level gets the level-3 count.
  return level == 2 ? BUS_L2_ENTRIES : BUS_L3_ENTRIES;
}
static uint32_t level_index(int level, uint32_t address) {
  return level == 1 ? address >> 20 : level == 2 ? (address >> 8) & 0xFFF : (address >> 2) & 0x3F;
}

// A table for `level` (2 or 3): every entry unallocated, or held by `holder`.
static bus_decode_entry *table_new(amba_bus *bus, int level, bus_area *holder) {
  // When a holder is given, the new table fills a split block: every entry points at the old area,
  // so it keeps the parts not overwritten.
  uint32_t n = level_entries(level);
  std::unique_ptr<bus_decode_entry[]> t(new (std::nothrow) bus_decode_entry[n]);
  // An allocation failure gives null, and the caller reports it.
  if (!t) return nullptr;
  for (uint32_t i = 0; i < n; i++) {
    if (holder) {
      t[i].is_subtable = 0;
      t[i].unallocated = 0;
      t[i].area = holder;
    } else {
      entry_set_empty(&t[i]);
    }
  }
  bus_decode_entry *raw = t.get();
  // The vector owns the arrays through unique_ptr. Growing the vector moves only the smart
  // pointers, so the raw pointer returned stays valid until bus_create_all clears the list.
  made().subtables[bus - amba_buses()].push_back(std::move(t));
  return raw;
}

// The first area that holds part of a table; names the occupant of a partly
// filled block.
static const bus_area *table_first_area(const bus_decode_entry *table, int level) {
  // The search is depth-first in address order and descends into nested tables. A table with
  // nothing allocated anywhere gives null.
  for (uint32_t i = 0; i < level_entries(level); i++) {
    const bus_decode_entry &e = table[i];
    if (e.is_subtable) {
      if (const bus_area *a = table_first_area(e.table, level + 1)) return a;
    } else if (!e.unallocated) {
      return e.area;
    }
  }
  return nullptr;
}

static void report_conflict(bool override_mode, uint32_t address, int level,
                            const bus_area *occupant, const bus_area *area) {
  // The printed range is the whole block at that level. With 256-byte level-2 blocks, 0x40001234
  // prints 0x40001200-0x400012FF.
  uint32_t block = level_block(level);
  uint32_t first = address & ~(block - 1);
  sim_printf("%s for address 0x%08x in range 0x%08x-0x%08x\n",
             override_mode ? "INFO: Address space override" : "ERROR: Address space overlap",
             address, first, first + (block - 1));
  const char *occupied = override_mode ? "Space Previously occupied by" : "Space occupied by";
  if (occupant && occupant->device)
    sim_printf("%s device %s, ", occupied, occupant->device->name);
  else
    sim_printf("%s unnamed device, ", occupied);
  const char *adding = override_mode ? "when adding" : "when trying to add";
  if (area->device)
    sim_printf("%s device %s\n", adding, area->device->name);
  else
    sim_printf("%s unnamed device\n", adding);
}

static int report_no_table() {
  // The function returns 1 so callers can pass it straight up as the insertion result.
  sim_printf("ERROR: No memory for the AMBA bus decode() tables\n");
  return 1;
}

// Enters one block of `level` at `address`.
static int insert_block(amba_bus *bus, bus_area *area, uint32_t address, int target) {
  // The walk goes down from level 1 to the target level. An unallocated entry on the way gets a
  // fresh empty sub-table. An entry already held by an area is a conflict, unless override mode
  // splits it.
  const bool override_mode = bus_config().override_mode != 0;
  bus_decode_entry *e = &bus->level1[address >> 20];
  const bus_area *split_area = nullptr;
  int split_level = 0;

  for (int level = 1; level < target; level++) {
    if (e->unallocated) {
      bus_decode_entry *t = table_new(bus, level + 1, nullptr);
      if (!t) return report_no_table();
      e->table = t;
      e->is_subtable = 1;
      // The entry now holds a table, so it no longer counts as unallocated.
      e->unallocated = 0;
    } else if (!e->is_subtable) {
      if (!override_mode) {
        report_conflict(false, address, level, e->area, area);
        return 1;
      }
      // Split the occupant's block: the rest of it stays with the occupant.
      bus_area *old = e->area;
      bus_decode_entry *t = table_new(bus, level + 1, old);
      if (!t) return report_no_table();
      e->table = t;
      e->is_subtable = 1;
      // Only the outermost split is remembered, so the override message names the block that was
      // actually broken up.
      if (!split_area) {
        split_area = old;
        split_level = level;
      }
    }
    // The walk descends to the entry for this address in the next level's table.
    e = &e->table[level_index(level + 1, address)];
  }

  // At the target level, a free entry is simply taken.
  if (e->unallocated) {
    e->area = area;
    e->unallocated = 0;
    return 0;
  }
  // When a sub-table sits here, the first area inside it names the occupant in the message.
  const bus_area *occupant = e->is_subtable ? table_first_area(e->table, target + 1) : e->area;
  if (!override_mode) {
    report_conflict(false, address, target, occupant, area);
    return 1;
  }
  // In override mode, the message is only informational and is printed only with verbosity.
  if (bus_verbosity() > 0) {
    if (split_area)
      report_conflict(true, address, split_level, split_area, area);
    else
      report_conflict(true, address, target, occupant, area);
  }
  // A sub-table here is replaced whole; it stays in the bus's storage.
  e->is_subtable = 0;
  e->unallocated = 0;
  e->area = area;
  uint32_t block = level_block(target);
  // Devices are told about the whole target block. A level-2 target at 0x40001234 passes
  // 0x40001200 and a length of 256.
  devices_redirect_register_callbacks(address & ~(block - 1), block);
  return 0;
}

int bus_insert_area(amba_bus *bus, bus_area *area) {
  // Start and size are ORed, so either one being misaligned fails. Normal mode needs whole level-2
  // blocks, while override mode accepts single words.
  if (!bus_config().override_mode) {
    if ((area->start | area->size) & (BUS_L2_BLOCK - 1)) {
      sim_printf("ERROR: AMBA bus slave must fill whole address space blocks of %d bytes\n",
                 static_cast<int>(BUS_L2_BLOCK));
      return 1;
    }
  } else if ((area->start | area->size) & (BUS_L3_BLOCK - 1)) {
    sim_printf("ERROR: AMBA bus override must fill at least whole words\n");
    return 1;
  }
  // A zero-sized area is accepted without touching the tables or the page generation.
  if (area->size == 0) return 0;
  bus_pages_changed();
  // The end is kept in 64 bits so an area ending exactly at 4 GiB passes. For example, start
  // 0xFFF00000 with size 0x100000 is allowed.
  const uint64_t end = static_cast<uint64_t>(area->start) + area->size;
  if (end > (1ull << 32)) {
    sim_printf("ERROR: AMBA bus slave at 0x%08x with size 0x%08x exceeds the address space\n",
               area->start, area->size);
    return 1;
  }
  // Missing callbacks become refusals, so dispatch can always call read and write.
  if (!area->read) area->read = bus_area_refuse;
  if (!area->write) area->write = bus_area_refuse;

  // Each step enters the largest block that is aligned at the address and still fits. For example,
  // 0x000FFF00 with size 0x100200 enters a level-2 block, then a level-1 block at 0x00100000, then
  // a level-2 block at 0x00200000.
  for (uint64_t a = area->start; a < end;) {
    const uint32_t address = static_cast<uint32_t>(a);
    const uint64_t rest = end - a;
    int level = 3;
    if ((address & (BUS_L1_BLOCK - 1)) == 0 && rest >= BUS_L1_BLOCK)
      level = 1;
    else if ((address & (BUS_L2_BLOCK - 1)) == 0 && rest >= BUS_L2_BLOCK)
      level = 2;
    // The first failure stops insertion, and blocks already entered stay in place.
    if (int r = insert_block(bus, area, address, level)) return r;
    a += level_block(level);
  }
  return 0;
}

int bus_add_area(amba_bus *bus, device_record *device, uint32_t start, uint32_t size,
                 uint32_t cacheable, void *owner, bus_direct_fn direct, bus_access_fn read,
                 bus_access_fn write, bus_area **out) {
  // The output is cleared first and set only on success.
  if (out) *out = nullptr;
  std::unique_ptr<bus_area> a(new (std::nothrow) bus_area);
  if (!a) return 1;
  a->owner = owner;
  a->start = start;
  a->size = size;
  a->direct = direct;
  a->read = read;
  a->write = write;
  a->cacheable = cacheable;
  a->device = device;
  bus_area *area = a.get();
  // Kept even when insertion fails: blocks entered before a conflict point at it.
  made().made_areas.push_back(std::move(a));
  // A null bus means the innermost bus reached from bus 0 at the area's start address.
  int r = bus_insert_area(bus ? bus : bus_innermost(start), area);
  if (r == 0 && out) *out = area;
  return r;
}

device_record *bus_area_record_new(const char *name) {
  device_record *record = device_record_new(name);
  // Each record is kept in the machine's list alongside the areas that name it.
  if (record) made().area_records.emplace_back(record);
  return record;
}

int bus_add_area_record(bus_area *area) {
  // The caller owns the area; the bus is chosen by the area's start address.
  return bus_insert_area(bus_innermost(area->start), area);
}

int module_add_ahb_slave(uint32_t start, uint32_t size, uint32_t cacheable, void *owner,
                         bus_direct_fn direct, bus_access_fn read, bus_access_fn write) {
  // The area is added with no device record, on the innermost bus for its start.
  return bus_add_area(nullptr, nullptr, start, size, cacheable, owner, direct, read, write,
                      nullptr);
}

// ---------------------------------------------------------------------------
// Timed dispatch

static inline uint32_t request_master_id(const bus_request *req) {
  // Requests without a master, such as untimed ones, report the debug master id.
  return req->master ? req->master->master_id : BUS_DEBUG_MASTER_ID;
}

// Serialises the request behind the bus's busy time.
static inline void bus_arbitrate(amba_bus *bus, bus_request *req) {
  // Cycles are reset so they count only this access. The wait comes from bus_arbitrate_at for the
  // issue time.
  req->cycles = 0;
  req->wait = bus_arbitrate_at(bus, req->issue_time, (req->flags & BUS_FLAG_ISSUE_CYCLE) != 0);
}

// `caller_data` is the buffer the master handed in: a failing slave may have pointed
// req->data at its own storage, which the zero-fill must never write.
static int bus_read_failed(amba_bus *bus, bus_request *req, uint32_t *caller_data, int result) {
  // With mexc off, a failed read succeeds as zeros in the caller's own buffer.
  if (!bus_config().mexc) {
    req->data = caller_data;
    if (req->data)
      for (uint32_t i = 0; i < req->count; i++) req->data[i] = 0;
    return 0;
  }
  // Read exceptions are reported with word size and a write flag of 0.
  if (bus_verbosity() > 0) sim_printf("Memory exception for read from 0x%08x\n", req->address);
  if (bus->ahb_report)
    bus->ahb_report(bus->ahb_status, req->address, request_master_id(req), BUS_SIZE_WORD, 0, 0);
  return result;
}

static int bus_write_failed(amba_bus *bus, bus_request *req, int result) {
  // With mexc off, write failures are swallowed.
  if (!bus_config().mexc) return 0;
  if (bus_verbosity() > 0) sim_printf("Memory exception for write to 0x%08x\n", req->address);
  if (bus->ahb_report)
    bus->ahb_report(bus->ahb_status, req->address, request_master_id(req), req->size, 1, 0);
  return result;
}

// The order is: arbitrate, trace, decode, then the slave callback. For example, with a wait of 3
// and 2 slave cycles, busy_until grows by 2 and the caller sees 5 cycles.
int bus_read(amba_bus *bus, bus_request *req) {
  bus_arbitrate(bus, req);
  trace_entry *te = bus->trace_on ? bus_trace_begin(bus, req, 0) : nullptr;
  bus_area *area = bus_decode(bus, req->address);
  // The buffer is saved before the slave runs, because the slave may point req->data elsewhere.
  uint32_t *caller_data = req->data;
  int r = area->read(area->owner, req, area);
  // The bus stays busy only for the slave's own cycles; the wait is added to req->cycles
  // afterwards.
  bus->busy_until += req->cycles;
  if (te) bus_trace_end(te, bus, req, req->cycles, r);
  req->cycles += req->wait;
  if (r == 0) return 0;
  return bus_read_failed(bus, req, caller_data, r);
}

// The data caches of the bus's other snooping masters forget the address.
static inline void snoop_others(amba_bus *bus, const bus_master *master, uint32_t address) {
  const bus_cache_ops *ops = made().cache_ops;
  // Without a data-cache snoop hook, nothing is forgotten.
  if (!ops || !ops->dcache_snoop) return;
  for (uint32_t i = 0; i < bus->snoop_count; i++) {
    bus_master *m = bus->snoop_masters[i];
    // Only the writing master is skipped. A null master, as from untimed writes, matches no
    // snooper, so every snooper is told.
    if (m != master) ops->dcache_snoop(m->owner, address);
  }
}

int bus_write(amba_bus *bus, bus_request *req) {
  bus_arbitrate(bus, req);
  trace_entry *te = bus->trace_on ? bus_trace_begin(bus, req, 1) : nullptr;
  bus_area *area = bus_decode(bus, req->address);
  int r = area->write(area->owner, req, area);
  bus->busy_until += req->cycles;
  if (te) bus_trace_end(te, bus, req, req->cycles, r);
  req->cycles += req->wait;
  if (r != 0) r = bus_write_failed(bus, req, r);
  // Other processors' data caches forget the address, whether the write worked or not.
  if (bus->snoop_count) snoop_others(bus, req->master, req->address);
  return r;
}

uint32_t bus_snoop_write(amba_bus *bus, const bus_master *master, uint32_t address) {
  // The count returned includes the writer if it is one of the snoopers.
  snoop_others(bus, master, address);
  return bus->snoop_count;
}

// ---------------------------------------------------------------------------
// Untimed access

static void request_untimed(bus_request *req) {
  // Untimed requests skip arbitration, tracing, busy time and mexc handling, and return the
  // slave's result unchanged.
  req->flags = 0;
  req->master = nullptr;
  req->issue_time = sim_now();
  req->wait = 0;
  req->cycles = 0;
}

int bus_read_untimed(amba_bus *bus, bus_request *req) {
  request_untimed(req);
  bus_area *area = bus_decode(bus, req->address);
  return area->read(area->owner, req, area);
}

int bus_write_untimed(amba_bus *bus, bus_request *req) {
  request_untimed(req);
  bus_area *area = bus_decode(bus, req->address);
  return area->write(area->owner, req, area);
}

int bus_read_word_untimed(amba_bus *bus, uint32_t *out, uint32_t address) {
  // The word is preset to 0, so a failing slave that never writes it yields zero.
  uint32_t word = 0;
  bus_request req;
  req.address = address;
  req.data = &word;
  req.count = 1;
  int r = bus_read_untimed(bus, &req);
  *out = req.data[0];
  return r;
}

int bus_write_word_untimed(amba_bus *bus, uint32_t value, uint32_t address, uint32_t size) {
  // The value travels in a single word together with its access size.
  uint32_t word = value;
  bus_request req;
  req.address = address;
  req.data = &word;
  req.count = 1;
  req.size = size;
  return bus_write_untimed(bus, &req);
}

// ---------------------------------------------------------------------------
// Byte buffers of debug commands and loaders

// Bytes from `address` to the end of the block that decides it.
static uint32_t part_at(const amba_bus *bus, uint32_t address, bus_area **area) {
  // The level starts at 1 and is overwritten by the decoder.
  int level = 1;
  *area = bus_decode_level(bus, address, &level);
  uint32_t block = level_block(level);
  // The result is the bytes left to the end of the decoding block. For example, a level-3 block at
  // 0x1006 leaves 2 bytes.
  return block - (address & (block - 1));
}

// The next piece of a buffer access at `at`: at most `left` bytes, within one
// decoding block; *host gets the bytes of its words in host order when direct
// access is asked for and the area offers it, else null.
static uint32_t buffer_part(const amba_bus *bus, uint32_t at, uint32_t left, uint32_t flags,
                            uint8_t **host) {
  bus_area *area;
  uint32_t part = part_at(bus, at, &area);
  if (part > left) part = left;
  *host = nullptr;
  if ((flags & BUS_BUF_DIRECT) && area->direct)
    *host = reinterpret_cast<uint8_t *>(area->direct(area->owner, at & ~3u, part + (at & 3)));
  return part;
}

// Lengths are cut at the end of the address space.
static uint32_t clamp_length(uint32_t address, uint32_t length) {
  // For example, 0xFFFFFFF0 with a length of 0x100 is cut to 16 bytes.
  uint64_t room = (1ull << 32) - address;
  return length > room ? static_cast<uint32_t>(room) : length;
}

uint32_t bus_storage_length(amba_bus *bus, uint32_t address, uint32_t length) {
  // The result counts the leading bytes backed by direct storage, stopping at the first area
  // without a direct hook or the first piece the hook refuses.
  length = clamp_length(address, length);
  uint32_t done = 0;
  while (done < length) {
    const uint32_t at = address + done;
    bus_area *area;
    uint32_t part = part_at(bus, at, &area);
    if (part > length - done) part = length - done;
    if (!area->direct) break;
    if (!area->direct(area->owner, at & ~3u, part + (at & 3))) {
      // A part across blocks of the memory's storage (its banks): word by word.
      for (uint32_t w = 0; w < part;) {
        const uint32_t a = at + w;
        // Each piece runs up to the next word boundary. For example, 0x1006 with 10 bytes left
        // takes 2 bytes.
        const uint32_t n = std::min(4 - (a & 3), part - w);
        if (!area->direct(area->owner, a & ~3u, (a & 3) + n)) return done + w;
        w += n;
      }
    }
    done += part;
  }
  return done;
}

// An access within one word invalidates that word in each CPU's caches. A larger access, or a CPU
// with its MMU on, flushes that CPU's caches whole.
static void caches_forget(uint32_t address, uint32_t length) {
  const bus_cache_ops *ops = made().cache_ops;
  if (!ops || !ops->cpu_count || !ops->cpu_at) return;
  // For example, 0x1002 with length 2 is small, while length 3 spans 5 bytes and is not.
  const bool small = static_cast<uint64_t>(length) + (address & 3) <= 4;
  for (uint32_t i = 0, n = ops->cpu_count(); i < n; i++) {
    cpu_state *cpu = ops->cpu_at(i);
    if (!small || (ops->mmu_enabled && ops->mmu_enabled(cpu))) {
      if (ops->caches_flush) ops->caches_flush(cpu);
    } else if (ops->caches_invalidate) {
      ops->caches_invalidate(cpu, address & ~3u);
    }
  }
}

// Writes one part through the area callbacks; returns the bytes written.
static uint32_t write_part(amba_bus *bus, const uint8_t *bytes, uint32_t address, uint32_t length,
                           bool *failed) {
  // The first address decides the piece size for the whole part.
  const uint32_t mode = address & 3;
  // Advancing by the piece size keeps the pieces aligned: mode 0 uses words, mode 2 halfwords, and
  // odd modes only bytes. For example, 0x1002 with 6 bytes writes three halfwords. Values are
  // big-endian, so b[0] is the most significant byte.
  uint32_t done = 0;
  while (done < length) {
    const uint32_t left = length - done;
    const uint8_t *b = bytes + done;
    uint32_t n, size, value;
    if (mode == 0 && left >= 4) {
      n = 4, size = BUS_SIZE_WORD;
      value = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    } else if ((mode == 0 || mode == 2) && left >= 2) {
      n = 2, size = BUS_SIZE_HALF;
      value = uint32_t(b[0]) << 8 | b[1];
    } else {
      n = 1, size = BUS_SIZE_BYTE;
      value = b[0];
    }
    if (bus_write_word_untimed(bus, value, address + done, size) != 0) {
      *failed = true;
      return done;
    }
    done += n;
  }
  return done;
}

// Reads one part word by word; returns the bytes read.
static uint32_t read_part(amba_bus *bus, uint8_t *buffer, uint32_t address, uint32_t length,
                          bool *failed) {
  // Whole words are read and bytes taken from the starting lane, where lane 0 is bits 31..24. For
  // example, 0x1001 with 2 bytes reads one word and takes lanes 1 and 2.
  uint32_t word_address = address & ~3u;
  uint32_t lane = address & 3;
  uint32_t got = 0;
  while (got < length) {
    uint32_t value = 0;
    if (bus_read_word_untimed(bus, &value, word_address) != 0) {
      *failed = true;
      return got;
    }
    for (; lane < 4 && got < length; lane++) buffer[got++] = uint8_t(value >> (24 - 8 * lane));
    // Every word after the first is taken from lane 0.
    lane = 0;
    word_address += 4;
  }
  return got;
}

// Walks [address, address + length) part by part: `copy` (host words, byte
// offset in the first word, bytes done so far, part length) takes a part that
// has host words, `move` (address, bytes done so far, part length, failed)
// carries one over the bus and answers its bytes. Answers the bytes done.
template <typename Copy, typename Move>
static uint32_t buffer_walk(amba_bus *bus, uint32_t address, uint32_t length, uint32_t flags,
                            Copy copy, Move move) {
  uint32_t total = 0;
  while (total < length) {
    const uint32_t at = address + total;
    uint8_t *host;
    const uint32_t part = buffer_part(bus, at, length - total, flags, &host);
    if (host) {
      // Host words hold bus lane L at byte L^3, so the copies XOR the lane with 3.
      copy(host, at & 3, total, part);
      total += part;
      continue;
    }
    // With direct-only access, the walk stops at the first part that has no host words.
    if (flags & BUS_BUF_DIRECT_ONLY) break;
    bool failed = false;
    total += move(at, total, part, &failed);
    // Bytes moved before a failure still count toward the total.
    if (failed) break;
  }
  return total;
}

uint32_t bus_write_buffer(amba_bus *bus, const uint8_t *bytes, uint32_t address, uint32_t length,
                          uint32_t flags) {
  length = clamp_length(address, length);
  const uint32_t total = buffer_walk(
      bus, address, length, flags,
      [bytes](uint8_t *host, uint32_t lane, uint32_t done, uint32_t part) {
        for (uint32_t i = 0; i < part; i++) host[(lane + i) ^ 3] = bytes[done + i];
      },
      [bus, bytes](uint32_t at, uint32_t done, uint32_t part, bool *failed) {
        return write_part(bus, bytes + done, at, part, failed);
      });
  // Invalidation covers the whole clamped length, even if the walk stopped early.
  if (flags & BUS_BUF_INVALIDATE) caches_forget(address, length);
  return total;
}

uint32_t bus_read_buffer(amba_bus *bus, uint8_t *buffer, uint32_t address, uint32_t length,
                         uint32_t flags) {
  length = clamp_length(address, length);
  return buffer_walk(
      bus, address, length, flags,
      [buffer](uint8_t *host, uint32_t lane, uint32_t done, uint32_t part) {
        for (uint32_t j = 0; j < part; j++) buffer[done + j] = host[(lane + j) ^ 3];
      },
      [bus, buffer](uint32_t at, uint32_t done, uint32_t part, bool *failed) {
        return read_part(bus, buffer + done, at, part, failed);
      });
}

// ---------------------------------------------------------------------------
// Masters

int bus_master_register(bus_master *master) {
  if (!master) {
    sim_printf("Error registering some master: missing master\n");
    return 1;
  }
  if (made().master_count >= BUS_MAX_MASTERS) {
    sim_printf("Error registering master: maximum number of master reached\n");
    return 1;
  }
  // The master takes its slot and index before its fields are checked.
  master->global_index = made().master_count;
  made().masters[made().master_count++] = master;

  const char *problem = nullptr;
  if (!master->bus)
    problem = "Error registering master: missing bus\n";
  else if (!master->device)
    problem = "Error registering master: missing device\n";
  else if (master->master_id > 15)
    problem = "Error registering master: masterid out of range\n";
  if (!problem) return 0;

  sim_printf("%s", problem);
  if (master->device)
    sim_printf("Failed to register master for %s with masterid %d", master->device->name,
               static_cast<int>(master->master_id));
  else
    sim_printf("Failed to register master with masterid %d", static_cast<int>(master->master_id));
  if (master->bus)
    sim_printf(" on bus %d\n", static_cast<int>(master->bus->number));
  else
    sim_printf("\n");
  return 1;
}

bus_master *bus_master_by_index(uint32_t index) {
  // An index at or past the count gives null.
  return index < made().master_count ? made().masters[index] : nullptr;
}
uint32_t bus_master_count() { return made().master_count; }

// Ids above 15 are clamped to the static master at index 15.
bus_master *bus_master_static(uint32_t id) { return &made().static_masters[id > 15 ? 15 : id]; }

// Snooping masters are attached once. If the table is full, the master is not added, but the page
// generation is still bumped.
void bus_attach_master(bus_master *master) {
  amba_bus *bus = master->bus;
  if (!bus) return;
  for (uint32_t i = 0; i < bus->snoop_count; i++)
    if (bus->snoop_masters[i] == master) return;  // a processor started again
  if (bus->snoop_count < BUS_MAX_SNOOPERS) bus->snoop_masters[bus->snoop_count++] = master;
  bus_pages_changed();
}

void bus_reset_state(amba_bus *bus) {
  // The snoopers are forgotten, so masters must reattach through bus_attach_master.
  bus->busy_until = 0;
  bus->snoop_count = 0;
  bus_pages_changed();
}

// ---------------------------------------------------------------------------
// Address map listing

namespace {
// A run is a stretch of contiguous leaves that share a kind and key, printed as one line.
struct map_run {
  int kind = -1;  // 0 empty, 1 device, 2 unnamed area
  const void *key = nullptr;
  uint32_t first = 0;
  uint32_t last = 0;
};

struct map_printer {
  int level;
  map_run run;

  void flush() {
    switch (run.kind) {
      case 0:
        // Empty runs are hidden at level 0.
        if (level != 0) sim_printf("0x%08x-0x%08x (empty)\n", run.first, run.last);
        break;
      case 1:
        sim_printf("0x%08x-0x%08x %s\n", run.first, run.last,
                   static_cast<const device_record *>(run.key)->name);
        break;
      case 2: sim_printf("0x%08x-0x%08x unnamed (%p)\n", run.first, run.last, run.key); break;
      default: break;
    }
    run.kind = -1;
  }

  void leaf(const bus_decode_entry &e, uint32_t first, uint32_t size) {
    int kind;
    const void *key;
    if (e.unallocated) {
      kind = 0, key = nullptr;
    } else if (e.area->device) {
      kind = 1, key = e.area->device;
    } else {
      kind = 2, key = e.area;
    }
    // Merging happens only at levels 1 and below, so level 2 and above prints every block. The
    // initial kind of -1 never matches, so the first leaf always opens a run.
    if (level <= 1 && kind == run.kind && key == run.key && first == run.last + 1) {
      // Using size - 1 keeps the last block from overflowing past 0xFFFFFFFF.
      run.last = first + (size - 1);
      return;
    }
    flush();
    run.kind = kind;
    run.key = key;
    run.first = first;
    run.last = first + (size - 1);
  }
};
}  // namespace

void bus_map_print(const amba_bus *bus, int level) {
  // A null bus means bus 0. Leaves are visited in address order, so runs merge correctly.
  if (!bus) bus = &amba_buses()[0];
  map_printer p{level, {}};
  for (uint32_t i = 0; i < BUS_L1_ENTRIES; i++) {
    const bus_decode_entry &e1 = bus->level1[i];
    const uint32_t a1 = i << 20;
    if (!e1.is_subtable) {
      p.leaf(e1, a1, BUS_L1_BLOCK);
      continue;
    }
    for (uint32_t j = 0; j < BUS_L2_ENTRIES; j++) {
      const bus_decode_entry &e2 = e1.table[j];
      const uint32_t a2 = a1 | j << 8;
      if (!e2.is_subtable) {
        p.leaf(e2, a2, BUS_L2_BLOCK);
        continue;
      }
      for (uint32_t k = 0; k < BUS_L3_ENTRIES; k++) {
        const bus_decode_entry &e3 = e2.table[k];
        if (e3.is_subtable) {
          // Level-3 entries are leaves; a sub-table found here is reported and skipped.
          sim_printf("INTERNAL-ERROR: fc534e96c81b436e7fd788b3bbc936cb\n");
          continue;
        }
        p.leaf(e3, a2 | k << 2, BUS_L3_BLOCK);
      }
    }
  }
  // The run still open at the end is printed.
  p.flush();
}

void bus_map_print_index(uint32_t n, int level) {
  // Bus numbers at or above the configured count are refused.
  if (n >= amba_bus_count()) {
    sim_printf("No such bus\n");
    return;
  }
  bus_map_print(&amba_buses()[n], level);
}
