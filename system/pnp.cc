// Plug&play records: word formats, builders and the read-only areas.
#include "system/pnp.h"

#include "core/output.h"
#include "system/amba_bus.h"
#include "system/apb.h"
#include "system/device_registry.h"
#include "system/machine.h"

// ---------------------------------------------------------------------------
// Word formats

uint32_t pnp_make_id(uint32_t vendor, uint32_t device, uint32_t version, uint32_t interrupt) {
  // Vendor goes to bits 31-24, device to 23-12, version to 9-5 and the interrupt number to 4-0,
  // while interrupt bits 6-5 go to bits 11-10. For example, interrupt 0x23 puts 3 in bits 4-0 and
  // 1 in bit 10.
  return (vendor & 0xFF) << 24 | (device & 0xFFF) << 12 | (version & 0x1F) << 5 |
         (interrupt & 0x1F) | ((interrupt >> 5) & 3) << 10;
}

// The target sees every field at its width, whatever the builder stored.
uint32_t pnp_entry_id_word(const pnp_entry &e) {
  return pnp_make_id(e.vendor, e.device, e.version, e.interrupt);
}

uint32_t pnp_ahb_bar_word(const pnp_bar &b) {
  // AHB BAR layout: address in bits 31-20, prefetchable in bit 17, cacheable in bit 16, mask in
  // bits 15-4 and type in bits 3-0.
  return (b.address & 0xFFF) << 20 | (b.prefetchable & 1) << 17 | (b.cacheable & 1) << 16 |
         (b.mask & 0xFFF) << 4 | (b.type & 0xF);
}

uint32_t pnp_apb_bar_word(const pnp_bar &b) {
  // An APB BAR word has the same layout without the prefetchable and cacheable bits.
  return (b.address & 0xFFF) << 20 | (b.mask & 0xFFF) << 4 | (b.type & 0xF);
}

void pnp_decode_id(pnp_entry *e, uint32_t id) {
  e->vendor = id >> 24;
  e->device = (id >> 12) & 0xFFF;
  e->version = (id >> 5) & 0x1F;
  // Undoes pnp_make_id: id bits 11-10 move down to bits 6-5. So bits 11-10 = 01 with bits 4-0 = 3
  // decode to 0x23.
  e->interrupt = (id & 0x1F) | ((id >> 5) & 0x60);
}

void pnp_decode_bar(pnp_bar *b, uint32_t word) {
  b->address = word >> 20;
  b->prefetchable = (word >> 17) & 1;
  b->cacheable = (word >> 16) & 1;
  b->mask = (word >> 4) & 0xFFF;
  b->type = word & 0xF;
}

// ---------------------------------------------------------------------------
// BAR builders

static bool power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

static uint32_t bar_error(const char *kind, uint32_t start, uint32_t size, const char *text) {
  sim_printf("ERROR: Failed to build %s for 0x%08x-0x%08x: %s\n", kind, start, start + size - 1,
             text);
  return 0;
}

uint32_t pnp_ahb_membar(uint32_t start, uint32_t size, uint32_t cacheable, uint32_t prefetchable) {
  const uint32_t flags = PNP_BAR_AHB_MEM | (cacheable & 1) << 16 | (prefetchable & 1) << 17;
  const char *error = nullptr;
  if (size == 0) {
    // A disabled BAR carries only the type and flag bits, with address and mask both zero.
    if (start == 0) return flags;  // a disabled BAR
    error = "both start and size should be 0 to disable a bar";
  } else if (!power_of_two(size)) {
    error = "size is not power of two";
  } else if (start & (size - 1)) {
    error = "start is not aligned to size";
  } else if (start & 0xFFFFF) {
    error = "start is not zero in lower 20 bits";
  } else if (size & 0xFFFFF) {
    error = "size is not zero in lower 20 bits";
  }
  if (error) return bar_error("membar", start, size, error);
  // Start already has its low 20 bits zero, so it fills bits 31-20 as it stands, and (0 - size) >>
  // 16 lands the mask in bits 15-4. Size 0x100000 gives 0xFFF0 (mask 0xFFF), and size 0x1000000
  // gives 0xFF00 (mask 0xFF0).
  return start | ((0u - size) >> 16) | flags;
}

uint32_t pnp_ahb_iobar(uint32_t start, uint32_t size, uint32_t cacheable, uint32_t prefetchable) {
  const uint32_t flags = PNP_BAR_AHB_IO | (cacheable & 1) << 16 | (prefetchable & 1) << 17;
  const char *error = nullptr;
  if (size == 0) {
    if (start == 0) return flags;
    error = "both start and size should be 0 to disable a bar";
  } else {
    bool bus_found = false;
    for (uint32_t i = 0; i < amba_bus_count() && i < BUS_MAX; i++)
      if ((start & 0xFFF00000u) == amba_buses()[i].io_base) {
        bus_found = true;
        break;
      }
    if (!bus_found)
      error = "No bus has a matching I/O area";
    else if (!power_of_two(size))
      error = "size is not power of two";
    else if (start & (size - 1))
      error = "start is not aligned to size";
    else if (start & 0xFF)
      error = "start is not zero in lower 8 bits";
    else if (size > 0x100000)
      error = "size too large";
    else if (size < 0x100)
      error = "size too small";
  }
  if (error) return bar_error("iobar", start, size, error);
  // Shifting left by 12 moves start bits 19-8 into bits 31-20. Size 0x100 gives (0xFFFFFF00 >> 4)
  // & 0xFFF0 = 0xFFF0 (mask 0xFFF); size 0x100000 gives mask 0.
  return ((start << 12) & 0xFFF00000u) | (((0u - size) >> 4) & 0xFFF0) | flags;
}

// ---------------------------------------------------------------------------
// Record builders

int pnp_add_entry(uint32_t bus_number, int master, uint32_t id, uint32_t user1, uint32_t user2,
                  uint32_t user3, uint32_t bar0, uint32_t bar1, uint32_t bar2, uint32_t bar3) {
  // The bus number has to be within both the configured count and the array bound.
  if (bus_number >= amba_bus_count() || bus_number >= BUS_MAX) return 1;
  amba_bus &bus = amba_buses()[bus_number];
  // A bus without an I/O base gets no plug&play area (see pnp_ahb_areas_register), so records for
  // it are refused.
  if (bus.io_base == 0) return 1;
  pnp_entry *table = master ? bus.pnp_masters : bus.pnp_slaves;
  uint32_t &count = master ? bus.pnp_master_count : bus.pnp_slave_count;
  // Count refers to the bus's own counter, so the increment below takes the slot for good.
  if (count >= BUS_PNP_MAX) return 1;
  pnp_entry &e = table[count++];
  e = pnp_entry{};
  // The ID is stored split into fields; the area joins them again through pnp_entry_id_word when
  // the target reads.
  pnp_decode_id(&e, id);
  e.user[0] = user1;
  e.user[1] = user2;
  e.user[2] = user3;
  const uint32_t bars[4] = {bar0, bar1, bar2, bar3};
  // A BAR word of 0 decodes to type 0, an unused BAR.
  for (int i = 0; i < 4; i++) pnp_decode_bar(&e.bar[i], bars[i]);
  return 0;
}

int pnp_ahb_add(int master, uint32_t id, uint32_t bar0, uint32_t bar1, uint32_t bar2,
                uint32_t bar3) {
  // These records always go on bus 0, with all three user words zero.
  return pnp_add_entry(0, master, id, 0, 0, 0, bar0, bar1, bar2, bar3);
}

int pnp_ahb_add_module(int master, uint32_t id, uint32_t bar0, uint32_t bar1, uint32_t bar2,
                       uint32_t bar3) {
  return pnp_ahb_add(master, id, bar0, bar1, bar2, bar3);
}

int apb_pnp_add(uint32_t vendor, uint32_t device, uint32_t version, uint32_t interrupt,
                uint32_t address, uint32_t mask) {
  // The bridge is picked by the device's address; with no bridge the call prints a message and
  // returns 1.
  apb_bridge *bridge = apb_bridge_find(address);
  if (!bridge) {
    sim_printf(
        "Error: APB plug&play entry for address 0x%08x has no APB controller\n"
        "       vendor 0x%02x, device 0x%03x, version %d, irq %d\n",
        address, vendor, device, static_cast<int>(version), static_cast<int>(interrupt));
    return 1;
  }
  // A full table returns 1 without a message.
  if (bridge->pnp_count >= APB_PNP_MAX) return 1;
  pnp_entry &e = bridge->pnp[bridge->pnp_count++];
  e = pnp_entry{};
  e.vendor = vendor & 0xFF;
  e.device = device & 0xFFF;
  e.version = version & 0x1FF;  // the target's ID word shows the low five bits
  // Seven bits are kept: the number in bits 4-0 and the extension in bits 6-5.
  e.interrupt = interrupt & 0x7F;
  // Address and mask keep bits 19-8, so address 0x80000300 stores 0x003.
  e.bar[0].address = (address >> 8) & 0xFFF;
  e.bar[0].mask = (mask >> 8) & 0xFFF;
  e.bar[0].type = PNP_BAR_APB_IO;
  return 0;
}

// ---------------------------------------------------------------------------
// Areas

static uint32_t ahb_area_word(const amba_bus &bus, uint32_t offset) {
  // Offsets 0xFF0-0xFFF are outside the record tables: 0xFF0 reads the system ID and the others
  // read 0.
  if ((offset & 0xFF0) == 0xFF0) return offset == 0xFF0 ? PNP_SYSTEM_ID : 0;
  // Bit 11 picks the table: masters are at 0x000-0x7FF and slaves from 0x800.
  const bool slave = (offset & 0x800) != 0;
  // Each record takes 32 bytes, so bits 10-5 give the record number, 0-63. Records at or past the
  // count read as zeros.
  const uint32_t n = (offset >> 5) & 0x3F;
  const uint32_t count = slave ? bus.pnp_slave_count : bus.pnp_master_count;
  if (n >= count) return 0;
  const pnp_entry &e = slave ? bus.pnp_slaves[n] : bus.pnp_masters[n];
  // In a record, word 0 is the ID, words 1-3 are the user words and words 4-7 are BARs 0-3. Offset
  // 0x834 gives slave 1, field 0x14, BAR 1.
  const uint32_t field = offset & 0x1C;
  if (field == 0x00) return pnp_entry_id_word(e);
  if (field < 0x10) return e.user[(field >> 2) - 1];
  return pnp_ahb_bar_word(e.bar[(offset >> 2) & 3]);
}

int pnp_ahb_area_read(void *owner, bus_request *req, bus_area *) {
  const amba_bus &bus = *static_cast<const amba_bus *>(owner);
  // The read costs two cycles plus one per word, so a four-word burst takes 6.
  req->cycles = 2;
  for (uint32_t i = 0; i < req->count; i++) {
    req->cycles += 1;
    // Only the low 12 bits of each word's address are used, as the offset within the area.
    req->data[i] = ahb_area_word(bus, (req->address + 4 * i) & (PNP_AREA_SIZE - 1));
  }
  return 0;
}

// The area is read-only: writes are ignored and still report success.
int pnp_area_write(void *, bus_request *, bus_area *) { return 0; }

int pnp_apb_area_read(void *owner, uint32_t address, uint32_t *out) {
  const apb_bridge &bridge = *static_cast<const apb_bridge *>(owner);
  // APB records take 8 bytes, so address bits 11-3 give the record number; records at or past the
  // count read as 0.
  const uint32_t n = (address >> 3) & 0x1FF;
  if (n >= bridge.pnp_count) {
    *out = 0;
    return 0;
  }
  const pnp_entry &e = bridge.pnp[n];
  *out = (address & 4) ? pnp_apb_bar_word(e.bar[0]) : pnp_entry_id_word(e);
  return 0;
}

// Writes to the APB area are dropped and report success.
int pnp_apb_area_write(void *, uint32_t, uint32_t) { return 0; }

int pnp_ahb_areas_register() {
  for (uint32_t i = 0; i < amba_bus_count() && i < BUS_MAX; i++) {
    amba_bus &bus = amba_buses()[i];
    if (bus.io_base == 0) continue;
    device_record *record = bus_area_record_new("plug&play");
    // Each area sits at the bus's I/O base plus 0xFF000 with the bus as owner. The first failure
    // stops the loop and is returned; areas registered before it stay in place.
    int r = bus_add_area(nullptr, record, bus.io_base + PNP_AREA_OFFSET, PNP_AREA_SIZE, 0, &bus,
                         nullptr, pnp_ahb_area_read, pnp_area_write, nullptr);
    if (r != 0) {
      sim_printf("Failed to initialize AHB p&p on bus %d\n", static_cast<int>(i));
      return r;
    }
  }
  return 0;
}

int pnp_apb_areas_register() {
  for (uint32_t i = 0; i < apb_bridge_count(); i++) {
    apb_bridge &bridge = apb_bridges()[i];
    device_record *record = bus_area_record_new("plug&play");
    // As for AHB, but per bridge, and a failure returns without a message.
    int r = apb_map_device(nullptr, record, bridge.base + PNP_AREA_OFFSET, PNP_AREA_SIZE, &bridge,
                           pnp_apb_area_read, pnp_apb_area_write);
    if (r != 0) return r;
  }
  return 0;
}
