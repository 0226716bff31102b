// AMBA AHB bus: three-level address decode, bus masters, timed and untimed
// dispatch, snooping, and the byte-buffer access of debug commands and loaders.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/cpu_config.h"
#include "core/machine.h"
#include "core/memory_page.h"
#include "core/trace_buffer.h"
#include "system/pnp.h"

struct amba_bus;
struct bus_cache_ops;
struct userio_module;
struct bus_area;
struct bus_request;
struct bus_master;
struct device_record;
struct cpu_state;

// Host pointer to the word-aligned `address` (words in host order, byte a at
// byte offset a ^ 3 of its word), valid for `length` bytes, or null.
using bus_direct_fn = uint32_t *(*)(void *owner, uint32_t address, uint32_t length);
// Performs the transfer, adds its bus cycles to request->cycles; 0 or an error code.
using bus_access_fn = int (*)(void *owner, bus_request *request, bus_area *area);

constexpr int BUS_ACCESS_ERROR = 1;

// Fills the page at `page_address`; false when it is not plain storage.
using bus_page_fn = bool (*)(void *owner, uint32_t page_address, bus_page *out);

// One address range of one bus.
struct bus_area {
  void *owner = nullptr;
  uint32_t start = 0;
  uint32_t size = 0;
  bus_direct_fn direct = nullptr;  // absent for device areas
  bus_access_fn read = nullptr;
  bus_access_fn write = nullptr;
  uint32_t cacheable = 0;
  amba_bus *inner_bus = nullptr;  // the bus behind this area
  device_record *device = nullptr;
  bus_page_fn page = nullptr;  // plain storage: its pages (memory slaves only)
};

// Write size codes.
constexpr uint32_t BUS_SIZE_BYTE = 0;
constexpr uint32_t BUS_SIZE_HALF = 1;
constexpr uint32_t BUS_SIZE_WORD = 2;
constexpr uint32_t BUS_SIZE_DOUBLE = 3;

constexpr uint32_t BUS_FLAG_ISSUE_CYCLE = 1u << 0;  // one extra issue cycle on an idle bus
constexpr uint32_t BUS_DEBUG_MASTER_ID = 15;

// One access, built on the caller's stack.
struct bus_request {
  uint32_t address = 0;
  uint32_t *data = nullptr;      // a read callback may point it at its own storage
  uint32_t cycles = 0;           // slave cycles plus the wait on return
  uint32_t count = 0;            // words of a read (1, 2, up to 8)
  uint32_t size = 0;             // size code of a write
  bus_master *master = nullptr;  // null: debug access, master 15
  uint32_t flags = 0;
  uint32_t issue_time = 0;
  uint32_t wait = 0;  // out: cycles waited for the bus
};

// One decode table element: a next-level table or an area. Unallocated
// entries point at bus_empty_area, so a lookup never tests `unallocated`.
struct bus_decode_entry {
  uint8_t is_subtable;
  uint8_t unallocated;
  union {
    bus_decode_entry *table;
    bus_area *area;
  };
};

constexpr uint32_t BUS_L1_ENTRIES = 4096;  // bits 31-20, 1 MiB each
constexpr uint32_t BUS_L2_ENTRIES = 4096;  // bits 19-8, 256 bytes each
constexpr uint32_t BUS_L3_ENTRIES = 64;    // bits 7-2, one word each
constexpr uint32_t BUS_L1_BLOCK = 1u << 20;
constexpr uint32_t BUS_L2_BLOCK = 1u << 8;
constexpr uint32_t BUS_L3_BLOCK = 4;

constexpr int BUS_MAX = 5;
constexpr int BUS_MAX_SNOOPERS = 4;  // one per processor
constexpr int BUS_MAX_MASTERS = 112;
constexpr int BUS_STATIC_MASTERS = 16;
constexpr int BUS_PNP_MAX = 256;
constexpr uint32_t BUS0_IO_BASE = 0xFFF00000u;

// State of an AHB status register; called with a failing access.
using bus_ahb_error_fn = void (*)(void *state, uint32_t address, uint32_t master,
                                  uint32_t size_code, uint32_t is_write, uint32_t correctable);

struct amba_bus {
  amba_bus();  // every entry unallocated

  uint32_t number = 0;
  bus_decode_entry level1[BUS_L1_ENTRIES];
  uint32_t busy_until = 0;
  uint32_t trace_on = 0;
  trace_buffer trace;
  bus_master *snoop_masters[BUS_MAX_SNOOPERS] = {};
  uint32_t snoop_count = 0;
  void *ahb_status = nullptr;  // AHB status register of this bus, or null
  bus_ahb_error_fn ahb_report = nullptr;
  uint32_t io_base = 0;
  pnp_entry pnp_slaves[BUS_PNP_MAX];
  uint32_t pnp_slave_count = 0;
  pnp_entry pnp_masters[BUS_PNP_MAX];
  uint32_t pnp_master_count = 0;
};

// One master of a bus; each processor holds one in its state.
struct bus_master {
  uint32_t master_id;
  uint32_t global_index;
  amba_bus *bus;
  device_record *device;
  cpu_state *owner;  // the processor whose data cache snoops
};

// Frees what device_record_new allocated.
struct device_record_free {
  void operator()(device_record *record) const { std::free(record); }
};

// What the bus model keeps besides the buses: the sub-tables and areas it made
// and the records of areas that no device registers (they live as long as the
// machine, since exit hooks may still reach the bus), the registered masters,
// the static masters of the service tables, and the hooks the system model
// installs.
struct bus_tables {
  std::vector<std::unique_ptr<bus_decode_entry[]>> subtables[BUS_MAX];
  std::vector<std::unique_ptr<bus_area>> made_areas;
  std::vector<std::unique_ptr<device_record, device_record_free>> area_records;
  bus_master *masters[BUS_MAX_MASTERS] = {};
  uint32_t master_count = 0;
  bus_master static_masters[BUS_STATIC_MASTERS] = {};
  const bus_cache_ops *cache_ops = nullptr;
  const userio_module *userio = nullptr;
  // Changes with every change of the address map, of a memory's timing or
  // mapping, of bus tracing or of the snooping masters, and at run start.
  uint32_t page_generation = 1;
};

// The pages that the processors keep are stale after this.
void bus_pages_changed();

// Every unallocated decode entry points here: unmapped space (the user I/O
// module when there is one, else an access error).
extern bus_area bus_empty_area;

// Settings read by the bus besides the program's verbosity ("-v", "-vv",
// core_config().verbose); the option parser sets them ("-nomexc", "-bus_ov").
struct bus_settings {
  uint32_t mexc = 1;           // report access errors; "-nomexc" clears it
  uint32_t override_mode = 0;  // "-bus_ov": later areas take over earlier ones
};
void bus_set_mexc(bool on);
void bus_set_override(bool on);
inline int bus_verbosity() { return core_config().verbose; }

// Processor caches as the bus needs them; installed by the system model.
struct bus_cache_ops {
  void (*dcache_snoop)(cpu_state *cpu, uint32_t address);
  uint32_t (*cpu_count)();
  cpu_state *(*cpu_at)(uint32_t index);
  int (*mmu_enabled)(cpu_state *cpu);
  void (*caches_flush)(cpu_state *cpu);                         // both caches whole
  void (*caches_invalidate)(cpu_state *cpu, uint32_t address);  // line in both caches
};
void bus_set_cache_ops(const bus_cache_ops *ops);  // null: no caches
void bus_set_ahb_status(amba_bus *bus, void *state, bus_ahb_error_fn report);

// Optional user I/O module behind unmapped space; none is installed by default.
struct userio_module {
  uint32_t *(*direct)(uint32_t address, uint32_t length);
  int (*read_word)(uint32_t address, uint32_t *word, uint32_t *cycles);
  int (*write)(uint32_t address, uint32_t *data, uint32_t *cycles, uint32_t size);
};
void bus_set_userio_module(const userio_module *module);
uint32_t *userio_direct(void *owner, uint32_t address, uint32_t length);
int userio_read(void *owner, bus_request *request, bus_area *area);
int userio_write(void *owner, bus_request *request, bus_area *area);
// The memory controller's I/O area: zeros and success when no module is present.
uint32_t *userio_direct_fwd(void *owner, uint32_t address, uint32_t length);
int userio_read_fwd(void *owner, bus_request *request, bus_area *area);
int userio_write_fwd(void *owner, bus_request *request, bus_area *area);

// The area at an address: at most three indexed loads.
inline bus_area *bus_decode(const amba_bus *bus, uint32_t address) {
  const bus_decode_entry *e = &bus->level1[address >> 20];
  if (e->is_subtable) {
    e = &e->table[(address >> 8) & 0xFFF];
    if (e->is_subtable) e = &e->table[(address >> 2) & 0x3F];
  }
  return e->area;
}
// The same, with the level (1, 2 or 3) at which the address is decided.
bus_area *bus_decode_level(const amba_bus *bus, uint32_t address, int *level);
// The bus a master sits on: bus 0 for none (a debug access) or before it is
// set. A processor's bus is its master's.
amba_bus *bus_zero();
inline amba_bus *master_bus(const bus_master *master) {
  return master && master->bus ? master->bus : bus_zero();
}
inline amba_bus *cpu_bus(const cpu_state *cpu) { return master_bus(cpu->master); }
// Serialises a request issued at `issue_time` behind the bus's busy time:
// the cycles it waits for the bus. `issue_cycle`: one extra issue cycle on an
// idle bus.
inline uint32_t bus_arbitrate_at(amba_bus *bus, uint32_t &issue_time, bool issue_cycle) {
  return bus_wait_at(bus->busy_until, issue_time, issue_cycle);
}
// Bus 0, or the bus behind the area at `address`, followed to the innermost.
amba_bus *bus_innermost(uint32_t address);

void bus_set_defaults();
int bus_create_all();

int bus_insert_area(amba_bus *bus, bus_area *area);
int bus_add_area(amba_bus *bus, device_record *device, uint32_t start, uint32_t size,
                 uint32_t cacheable, void *owner, bus_direct_fn direct, bus_access_fn read,
                 bus_access_fn write, bus_area **out);
int bus_add_area_record(bus_area *area);
// A record naming areas that no device registers (the plug&play areas); null
// when it cannot be had. The bus keeps it as long as the machine.
device_record *bus_area_record_new(const char *name);
int module_add_ahb_slave(uint32_t start, uint32_t size, uint32_t cacheable, void *owner,
                         bus_direct_fn direct, bus_access_fn read, bus_access_fn write);

int bus_read(amba_bus *bus, bus_request *request);
int bus_write(amba_bus *bus, bus_request *request);
// One timed access as `master` on its bus, issued at `issue_time`: a read of
// `count` words into `buffer` (a slave may point request->data at words of its
// own), or a write of a size code (two words for a doubleword). The request
// keeps the cycles and the wait.
inline int bus_read_as(bus_request *request, bus_master *master, uint32_t address, uint32_t *buffer,
                       uint32_t count, uint32_t issue_time) {
  *request = bus_request{};
  request->address = address;
  request->data = buffer;
  request->count = count;
  request->master = master;
  request->issue_time = issue_time;
  return bus_read(master_bus(master), request);
}
inline int bus_write_as(bus_request *request, bus_master *master, uint32_t address,
                        const uint32_t *data, uint32_t size, uint32_t issue_time) {
  uint32_t words[2] = {data[0], size == BUS_SIZE_DOUBLE ? data[1] : 0};
  *request = bus_request{};
  request->address = address;
  request->data = words;
  request->size = size;
  request->count = size == BUS_SIZE_DOUBLE ? 2 : 1;
  request->master = master;
  request->issue_time = issue_time;
  const int r = bus_write(master_bus(master), request);
  request->data = nullptr;  // the words were this call's
  return r;
}
int bus_read_untimed(amba_bus *bus, bus_request *request);
int bus_write_untimed(amba_bus *bus, bus_request *request);
int bus_read_word_untimed(amba_bus *bus, uint32_t *out, uint32_t address);
int bus_write_word_untimed(amba_bus *bus, uint32_t value, uint32_t address, uint32_t size);
uint32_t bus_cacheable(const amba_bus *bus, uint32_t address);

// Byte-buffer access flags.
constexpr uint32_t BUS_BUF_DIRECT = 1u << 0;       // use direct host pointers
constexpr uint32_t BUS_BUF_DIRECT_ONLY = 1u << 1;  // stop at the first part without one
constexpr uint32_t BUS_BUF_INVALIDATE = 1u << 2;   // writes: caches forget the data
uint32_t bus_write_buffer(amba_bus *bus, const uint8_t *bytes, uint32_t address, uint32_t length,
                          uint32_t flags);
uint32_t bus_read_buffer(amba_bus *bus, uint8_t *buffer, uint32_t address, uint32_t length,
                         uint32_t flags);
// How many leading bytes of the range have storage of a memory at those very
// addresses (the memory's host words, as its direct access gives them).
uint32_t bus_storage_length(amba_bus *bus, uint32_t address, uint32_t length);

int bus_master_register(bus_master *master);
bus_master *bus_master_by_index(uint32_t index);
uint32_t bus_master_count();
bus_master *bus_master_static(uint32_t id);
void bus_attach_master(bus_master *master);
void bus_reset_state(amba_bus *bus);
uint32_t bus_snoop_write(amba_bus *bus, const bus_master *master, uint32_t address);

void bus_map_print(const amba_bus *bus, int level);
void bus_map_print_index(uint32_t n, int level);
