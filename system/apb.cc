// APB bridges: register windows of devices behind word handlers, with the
// APB's cycle costs, and the per-word area adapters.
#include "system/apb.h"

#include <memory>
#include <new>
#include <vector>

#include "core/output.h"
#include "system/amba_bus.h"
#include "system/machine.h"

// The adapters and word areas are the machine's, like the areas that point at them.
static apb_tables &made() { return the_machine().apb_made; }

// Indexes at or beyond APB_BRIDGE_MAX are silently ignored. The base should have bits 19-0 clear,
// because apb_bridge_find compares it with an address masked to its 1 MiB window.
void apb_bridge_configure(uint32_t index, uint32_t base) {
  if (index < APB_BRIDGE_MAX) apb_bridges()[index].base = base;
}

// Counts above APB_BRIDGE_MAX are capped to it, so the loops over apb_bridges() never run past the
// array.
void apb_bridges_set_count(uint32_t count) {
  apb_bridge_count() = count > APB_BRIDGE_MAX ? APB_BRIDGE_MAX : count;
}

void apb_bridges_set_defaults() {
  for (uint32_t i = 0; i < apb_bridge_count(); i++) apb_bridges()[i].pnp_count = 0;
}

// Linear search of the configured bridges. The first whose base equals the address's top 12 bits
// wins; for example, 0x80000104 masks to 0x80000000. Returns null when no bridge owns the window.
apb_bridge *apb_bridge_find(uint32_t address) {
  for (uint32_t i = 0; i < apb_bridge_count(); i++)
    if (apb_bridges()[i].base == (address & APB_WINDOW_MASK)) return &apb_bridges()[i];
  return nullptr;
}

static bool very_verbose() { return bus_verbosity() > 1; }

// Costs 2 cycles plus 2 per word, so a 4-word read costs 10. Each word is zeroed before its
// handler runs, so a handler that leaves it untouched yields 0. Only a positive result stops the
// loop; otherwise the last word's result is returned.
int apb_read(void *owner, bus_request *req, bus_area *) {
  const apb_adapter *a = static_cast<const apb_adapter *>(owner);
  req->cycles = 2;
  int r = 0;
  for (uint32_t i = 0; i < req->count; i++) {
    req->data[i] = 0;
    r = a->read(a->owner, req->address + 4 * i, &req->data[i]);
    req->cycles += 2;
    if (r > 0) {
      if (very_verbose()) sim_printf("LREG read: a: %08x, error\n", req->address);
      return r;
    }
  }
  // data[0] is guarded by count because a zero-count read fills no word.
  if (very_verbose()) {
    if (r == 0)
      sim_printf("LREG read: a: %08x, d: %08x\n", req->address, req->count ? req->data[0] : 0);
    else
      sim_printf("LREG read: a: %08x, error\n", req->address);
  }
  return r;
}

// A write costs 4 cycles, or 7 for a doubleword. Byte and halfword values are replicated across
// the word, so a handler that gets the full address can pick its lane; for example, byte 0xAB is
// passed as 0xABABABAB.
int apb_write(void *owner, bus_request *req, bus_area *) {
  const apb_adapter *a = static_cast<const apb_adapter *>(owner);
  req->cycles = 4;
  const uint32_t *d = req->data;
  if (very_verbose()) {
    sim_printf("LREG write: a: %08x, d: %08x ", req->address, d[0]);
    if (req->size == BUS_SIZE_DOUBLE) sim_printf("%08x ", d[1]);
    sim_printf("sz: %d\n", static_cast<int>(req->size));
  }
  switch (req->size) {
    case BUS_SIZE_BYTE: {
      uint32_t b = d[0] & 0xFF;
      return a->write(a->owner, req->address, b | b << 8 | b << 16 | b << 24);
    }
    case BUS_SIZE_HALF: {
      uint32_t h = d[0] & 0xFFFF;
      return a->write(a->owner, req->address, h | h << 16);
    }
    // The second word goes to address + 4 only after the first succeeds. A failing first word
    // returns its code with the cycles still at 4.
    case BUS_SIZE_DOUBLE: {
      int r = a->write(a->owner, req->address, d[0]);
      if (r != 0) return r;
      req->cycles += 3;
      return a->write(a->owner, req->address + 4, d[1]);
    }
    default: return a->write(a->owner, req->address, d[0]);
  }
}

// Handlers a device may leave out.
static int apb_read_zero(void *, uint32_t, uint32_t *out) {
  *out = 0;
  return 0;
}
static int apb_write_ignore(void *, uint32_t, uint32_t) { return 0; }

// An address outside every configured bridge window is refused with 1 before anything is
// allocated. The adapter is kept in the machine's tables so it outlives nothing that points at it.
// The area gets no direct pointer and is not cacheable, so every access goes through apb_read and
// apb_write. Missing handlers become the read-zero and write-ignore stubs.
int apb_map_device(amba_bus *bus, device_record *device, uint32_t address, uint32_t size,
                   void *owner, apb_read_fn read, apb_write_fn write) {
  if (!apb_bridge_find(address)) {
    sim_printf("Error: Address 0x%08x does not match any APB controller\n", address);
    return 1;
  }
  std::unique_ptr<apb_adapter> a(new (std::nothrow) apb_adapter);
  if (!a) return 1;
  a->owner = owner;
  a->read = read ? read : apb_read_zero;
  a->write = write ? write : apb_write_ignore;
  apb_adapter *adapter = a.get();
  made().adapters.push_back(std::move(a));
  return bus_add_area(bus, device, address, size, 0, adapter, nullptr, apb_read, apb_write,
                      nullptr);
}

// Forwards to apb_map_device with a null bus and no device record.
int module_apb_map(uint32_t address, uint32_t size, void *owner, apb_read_fn read,
                   apb_write_fn write) {
  return apb_map_device(nullptr, nullptr, address, size, owner, read, write);
}

// ---------------------------------------------------------------------------
// Per-word areas

static int word_area_read(void *owner, bus_request *req, bus_area *) {
  // Unlike apb_read, this adds no cycles itself; each handler gets the word's index and the
  // request's cycle counter. A missing read handler leaves every word zero and succeeds. The loop
  // stops at the first positive result.
  const apb_word_area *w = static_cast<const apb_word_area *>(owner);
  int r = 0;
  for (uint32_t i = 0; i < req->count; i++) {
    req->data[i] = 0;
    r = w->read ? w->read(w->user, req->address + 4 * i, &req->data[i], i, &req->cycles) : 0;
    if (r > 0) break;
  }
  return r;
}

static int word_area_write(void *owner, bus_request *req, bus_area *) {
  const apb_word_area *w = static_cast<const apb_word_area *>(owner);
  // Without a write handler, writes succeed and are dropped.
  if (!w->write) return 0;
  // The address is word-aligned here, unlike apb_write, which passes it unchanged. Byte and
  // halfword values are replicated across the word as in apb_write.
  const uint32_t address = req->address & ~3u;
  uint32_t value = req->data[0];
  switch (req->size) {
    case BUS_SIZE_BYTE:
      value &= 0xFF;
      value |= value << 8 | value << 16 | value << 24;
      break;
    case BUS_SIZE_HALF:
      value &= 0xFFFF;
      value |= value << 16;
      break;
    // A doubleword is written as index 0 at the word, then index 1 at address + 4. The second
    // write is skipped if the first fails.
    case BUS_SIZE_DOUBLE: {
      int r = w->write(w->user, address, value, 0, &req->cycles);
      if (r != 0) return r;
      return w->write(w->user, address + 4, req->data[1], 1, &req->cycles);
    }
    default: break;
  }
  return w->write(w->user, address, value, 0, &req->cycles);
}

// The word area is kept in the machine's tables, as in apb_map_device, but there is no bridge
// check, so any range can be mapped this way.
int bus_add_word_area(amba_bus *bus, device_record *device, uint32_t start, uint32_t size,
                      void *user, word_read_fn read, word_write_fn write) {
  std::unique_ptr<apb_word_area> w(new (std::nothrow) apb_word_area{user, read, write});
  if (!w) return 1;
  apb_word_area *raw = w.get();
  made().word_areas.push_back(std::move(w));
  return bus_add_area(bus, device, start, size, 0, raw, nullptr, word_area_read, word_area_write,
                      nullptr);
}

// Maps on bus 0 with no device record.
int bus_add_word_area_bus0(uint32_t start, uint32_t size, void *user, word_read_fn read,
                           word_write_fn write) {
  return bus_add_word_area(&amba_buses()[0], nullptr, start, size, user, read, write);
}
