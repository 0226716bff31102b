// APB bridges and the adapter between bus requests and a device's plain word
// handlers for its register window.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "system/pnp.h"

struct amba_bus;
struct bus_area;
struct bus_request;
struct device_record;

// Register handlers get the full bus address and mask it themselves; 0 or an
// access error (a positive value).
using apb_read_fn = int (*)(void *owner, uint32_t address, uint32_t *out);
using apb_write_fn = int (*)(void *owner, uint32_t address, uint32_t value);

// One mapped register window.
struct apb_adapter {
  void *owner;
  apb_read_fn read;
  apb_write_fn write;
};

constexpr int APB_BRIDGE_MAX = 10;
constexpr int APB_PNP_MAX = 512;
constexpr uint32_t APB_WINDOW_MASK = 0xFFF00000u;  // a bridge owns one 1 MiB window

struct apb_bridge {
  uint32_t base;  // bits 19-0 clear
  pnp_entry pnp[APB_PNP_MAX];
  uint32_t pnp_count;
};

// The bridges (apb_bridges(), apb_bridge_count() configured) are the machine's.

// Configuration of the system model: bridge `index` at `base`, `count` bridges.
void apb_bridge_configure(uint32_t index, uint32_t base);
void apb_bridges_set_count(uint32_t count);
void apb_bridges_set_defaults();  // every configured bridge's plug&play count := 0
apb_bridge *apb_bridge_find(uint32_t address);

int apb_map_device(amba_bus *bus, device_record *device, uint32_t address, uint32_t size,
                   void *owner, apb_read_fn read, apb_write_fn write);
int module_apb_map(uint32_t address, uint32_t size, void *owner, apb_read_fn read,
                   apb_write_fn write);

// Area callbacks; the owner is the apb_adapter.
int apb_read(void *owner, bus_request *request, bus_area *area);
int apb_write(void *owner, bus_request *request, bus_area *area);

// Areas served by per-word handlers; `cycles` is the request's cycle count.
using word_read_fn = int (*)(void *user, uint32_t address, uint32_t *word, uint32_t index,
                             uint32_t *cycles);
using word_write_fn = int (*)(void *user, uint32_t address, uint32_t word, uint32_t index,
                              uint32_t *cycles);
int bus_add_word_area(amba_bus *bus, device_record *device, uint32_t start, uint32_t size,
                      void *user, word_read_fn read, word_write_fn write);
int bus_add_word_area_bus0(uint32_t start, uint32_t size, void *user, word_read_fn read,
                           word_write_fn write);

// An area served by per-word handlers.
struct apb_word_area {
  void *user;
  word_read_fn read;
  word_write_fn write;
};

// The adapters and word areas made for register windows; they live as long as
// the machine, like the bus areas that point at them.
struct apb_tables {
  std::vector<std::unique_ptr<apb_adapter>> adapters;
  std::vector<std::unique_ptr<apb_word_area>> word_areas;
};
