// AMBA plug&play records, their builders and the read-only areas in which
// target software finds its devices.
#pragma once
#include <cstdint>

struct amba_bus;
struct apb_bridge;
struct bus_area;
struct bus_request;

struct pnp_bar {
  uint32_t address;       // AHB: address bits 31-20; APB: bits 19-8
  uint32_t prefetchable;  // 1 bit
  uint32_t cacheable;     // 1 bit
  uint32_t mask;          // 12 bits
  uint32_t type;          // pnp_bar_type
};

enum pnp_bar_type : uint32_t { PNP_BAR_APB_IO = 1, PNP_BAR_AHB_MEM = 2, PNP_BAR_AHB_IO = 3 };

// One plug&play record.
struct pnp_entry {
  uint32_t vendor;     // 8 bits
  uint32_t device;     // 12 bits
  uint32_t version;    // 5 bits in the target's words
  uint32_t interrupt;  // bits 4-0 the number, bits 6-5 the extension
  pnp_bar bar[4];
  uint32_t user[3];  // AHB records only
};

constexpr uint32_t PNP_AREA_SIZE = 0x1000;
constexpr uint32_t PNP_AREA_OFFSET = 0xFF000;  // from a bus's I/O base or a bridge base
constexpr uint32_t PNP_AHB_VISIBLE = 64;       // records per AHB table the target sees
constexpr uint32_t PNP_SYSTEM_ID = 0;          // no writer in this system

// Target word formats.
uint32_t pnp_make_id(uint32_t vendor, uint32_t device, uint32_t version, uint32_t interrupt);
uint32_t pnp_entry_id_word(const pnp_entry &e);
uint32_t pnp_ahb_bar_word(const pnp_bar &b);
uint32_t pnp_apb_bar_word(const pnp_bar &b);
void pnp_decode_id(pnp_entry *e, uint32_t id);
void pnp_decode_bar(pnp_bar *b, uint32_t word);

// BAR builders: the word, or 0 after an error message.
uint32_t pnp_ahb_membar(uint32_t start, uint32_t size, uint32_t cacheable, uint32_t prefetchable);
uint32_t pnp_ahb_iobar(uint32_t start, uint32_t size, uint32_t cacheable, uint32_t prefetchable);

// Record builders: 0, or 1 when there is no such bus or bridge, or the table is full.
int pnp_add_entry(uint32_t bus, int master, uint32_t id, uint32_t user1, uint32_t user2,
                  uint32_t user3, uint32_t bar0, uint32_t bar1, uint32_t bar2, uint32_t bar3);
int pnp_ahb_add(int master, uint32_t id, uint32_t bar0, uint32_t bar1, uint32_t bar2,
                uint32_t bar3);
int pnp_ahb_add_module(int master, uint32_t id, uint32_t bar0, uint32_t bar1, uint32_t bar2,
                       uint32_t bar3);
int apb_pnp_add(uint32_t vendor, uint32_t device, uint32_t version, uint32_t interrupt,
                uint32_t address, uint32_t mask);

// Area callbacks: the AHB area's owner is the bus, the APB area's the bridge.
int pnp_ahb_area_read(void *owner, bus_request *request, bus_area *area);
int pnp_area_write(void *owner, bus_request *request, bus_area *area);
int pnp_apb_area_read(void *owner, uint32_t address, uint32_t *out);
int pnp_apb_area_write(void *owner, uint32_t address, uint32_t value);

// The areas: one AHB area per configured bus with an I/O base (start-up, after
// the devices' init hooks) and one APB area per bridge (system post-init).
int pnp_ahb_areas_register();
int pnp_apb_areas_register();
