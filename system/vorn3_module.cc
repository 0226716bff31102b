// Timed word access as a bus master, and the module interface of the system.
#include <cstring>

#include "core/machine.h"
#include "core/output.h"
#include "core/services.h"
#include "system/amba_bus.h"
#include "system/apb.h"
#include "system/machine.h"
#include "system/pnp.h"
#include "system/vorn3.h"

namespace {

// Performs a one-word read timed at the current simulation time. out is 0 when the request carries
// no data. The bus result is returned either way.
int read_one(bus_master *m, uint32_t address, uint32_t *out) {
  uint32_t word = 0;
  bus_request r;
  const int result = bus_read_as(&r, m, address, &word, 1, sim_now());
  *out = r.data ? r.data[0] : 0;
  return result;
}

// size is a bus size code such as BUS_SIZE_WORD, not a byte count.
int write_one(bus_master *m, uint32_t address, const uint32_t *data, int size) {
  bus_request r;
  return bus_write_as(&r, m, address, data, static_cast<uint32_t>(size), sim_now());
}

}  // namespace

// Reads count consecutive words. Every word is attempted even after a failure; the ORed results
// are nonzero if any read failed, and a count of 0 or less makes no access and returns 0.
int bus_master_read_words(bus_master *master, uint32_t address, uint32_t *buffer, int count) {
  int result = 0;
  for (int i = 0; i < count; ++i) result |= read_one(master, address + 4u * i, &buffer[i]);
  return result;
}

// Writes count consecutive words. Every word is attempted; the ORed result reports whether any
// write failed.
int bus_master_write_words(bus_master *master, uint32_t address, const uint32_t *data, int count) {
  int result = 0;
  for (int i = 0; i < count; ++i)
    result |= write_one(master, address + 4u * i, &data[i], static_cast<int>(BUS_SIZE_WORD));
  return result;
}

// Only the bus size codes 0 to 3 are accepted; any other value returns 1 without touching the bus.
int bus_master_write_sized(bus_master *master, uint32_t address, const uint32_t *data, int size) {
  if (size < 0 || size > 3) return 1;
  return write_one(master, address, data, size);
}

// These wrappers look up a master by number. An unknown master returns 1 and makes no access.
int bus_read_words(int master, uint32_t address, uint32_t *buffer, int count) {
  bus_master *m = bus_master_static(static_cast<uint32_t>(master));
  return m ? bus_master_read_words(m, address, buffer, count) : 1;
}

int bus_write_words(int master, uint32_t address, const uint32_t *data, int count) {
  bus_master *m = bus_master_static(static_cast<uint32_t>(master));
  return m ? bus_master_write_words(m, address, data, count) : 1;
}

int bus_write_sized(int master, uint32_t address, const uint32_t *data, int size) {
  bus_master *m = bus_master_static(static_cast<uint32_t>(master));
  return m ? bus_master_write_sized(m, address, data, size) : 1;
}

// Writes the bytes that fit in one aligned word: address 0x1002 allows at most 2 bytes. In mode 2
// the whole word is read, patched and written back. Other modes write bytes and halfwords
// directly.
int bus_write_bytes_master(bus_master *master, uint32_t address, const uint8_t *bytes,
                           uint32_t length, int mode) {
  // Never past the word that holds the first byte.
  const uint32_t room = 4 - (address & 3);
  if (length > room) length = room;
  if (length == 0) return 0;
  if (mode == 2) {
    uint32_t word = 0;
    // A failed read aborts without writing, so the word is never written from a partly unknown
    // value.
    if (read_one(master, address & ~3u, &word) != 0) return 1;
    for (uint32_t i = 0; i < length; ++i) {
      // Bytes are placed big-endian: offset 0 lands in bits 31..24. For address 0x1001 the shift
      // is (3 - 1) * 8 = 16, so bits 23..16 are replaced.
      const uint32_t shift = (3 - ((address + i) & 3)) * 8;
      word = (word & ~(0xFFu << shift)) | (uint32_t{bytes[i]} << shift);
    }
    return write_one(master, address & ~3u, &word, static_cast<int>(BUS_SIZE_WORD)) ? 1 : 0;
  }
  uint32_t i = 0;
  while (i < length) {
    const uint32_t a = address + i;
    // Mode 1 forces byte writes. Otherwise a halfword is used when the address is even and two
    // bytes remain. For example, 3 bytes at 0x1001 become one byte write at 0x1001 and one
    // halfword write at 0x1002.
    if (mode == 1 || length == 1 || (a & 1) || length - i < 2) {
      const uint32_t v = bytes[i];
      if (write_one(master, a, &v, static_cast<int>(BUS_SIZE_BYTE))) return 1;
      ++i;
    } else {
      const uint32_t v = (uint32_t{bytes[i]} << 8) | bytes[i + 1];
      if (write_one(master, a, &v, static_cast<int>(BUS_SIZE_HALF))) return 1;
      i += 2;
    }
  }
  return 0;
}

// Splits a buffer into an unaligned head, whole words and a tail. For example, 10 bytes at 0x1003
// give 1 byte at 0x1003, words at 0x1004 and 0x1008, and 1 byte at 0x100C. The first failing write
// stops the rest and returns 1.
int bus_write_buffer_master(bus_master *master, uint32_t address, const uint8_t *bytes,
                            uint32_t length, int mode) {
  if (length == 0) return 0;
  if (address & 3) {
    uint32_t head = 4 - (address & 3);
    // The head shrinks when the whole buffer fits inside the first word.
    if (head > length) head = length;
    if (bus_write_bytes_master(master, address, bytes, head, mode)) return 1;
    address += head;
    bytes += head;
    length -= head;
  }
  while (length >= 4) {
    // The first byte becomes the most significant, matching the big-endian byte order used above.
    const uint32_t w = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                       (uint32_t{bytes[2]} << 8) | bytes[3];
    if (write_one(master, address, &w, static_cast<int>(BUS_SIZE_WORD))) return 1;
    address += 4;
    bytes += 4;
    length -= 4;
  }
  if (length) return bus_write_bytes_master(master, address, bytes, length, mode);
  return 0;
}

// ---------------------------------------------------------------------------
// Modules

void module_list_clear() {
  // Zeroes every slot and resets the count, so modules_bind_api finds no modules afterwards.
  machine &m = the_machine();
  std::memset(m.module_list, 0, sizeof m.module_list);
  m.module_list_count = 0;
}

// Announces a write at address to the snoopers of bus 0 with no master attached.
void module_snoop_address(uint32_t address) { bus_snoop_write(&amba_buses()[0], nullptr, address); }

// The report is forwarded only when bus 0 has both a status object and a reporter. The final
// argument is always 1.
void module_report_ahb_error(uint32_t address, uint32_t master, uint32_t size, uint32_t write) {
  amba_bus &bus = amba_buses()[0];
  if (bus.ahb_status && bus.ahb_report)
    bus.ahb_report(bus.ahb_status, address, master, size, write, 1);
}

// Modules get no texts from the system that they would have to give back.
void module_free_string(char *) {}

// Fills every service pointer of a module's table. modules_bind_api calls this before the module's
// init, so init can already use these services.
void module_api_fill(module_api *api) {
  api->sim = sim_services_table();
  api->snoop_address = module_snoop_address;
  api->bus = bus_services_table();
  api->free_string = module_free_string;
  api->cpu = cpu_services_table();
  api->printf = sim_printf;
  api->vprintf = sim_vprintf;
  api->report_ahb_error = module_report_ahb_error;
  api->apb_map = module_apb_map;
  api->add_ahb_slave = module_add_ahb_slave;
  api->apb_pnp_add = apb_pnp_add;
  api->make_id = pnp_make_id;
  api->ahb_membar = pnp_ahb_membar;
  api->ahb_iobar = pnp_ahb_iobar;
  api->pnp_ahb_add_module = pnp_ahb_add_module;
  api->pnp_add_entry = pnp_add_entry;
}

int modules_bind_api() {
  const machine &state = the_machine();
  // The loop is bounded by MODULE_LIST_MAX even if the count is larger. Empty slots and modules
  // without init are skipped. The first nonzero init result ends the loop and is returned, while
  // the modules before it stay initialized.
  for (int i = 0; i < state.module_list_count && i < MODULE_LIST_MAX; ++i) {
    module_api *m = state.module_list[i];
    if (!m || !m->init) continue;
    module_api_fill(m);
    if (int r = m->init(m, pnp_add_entry, module_add_ahb_slave, pnp_make_id)) return r;
  }
  return 0;
}
