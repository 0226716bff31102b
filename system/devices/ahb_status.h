// AHB status register "merulus": captures the first failing access of its bus
// and raises an interrupt. Present only with "-merulus".
#pragma once
#include <cstdint>

#include "regs/registers/merul_regs.h"
#include "regs/regs.h"

struct amba_bus;
struct device_record;

constexpr uint32_t MERUL_MAX_COUNT = 1;

// Status register fields, from the register table.
constexpr reg_bitfield MERUL_HS = reg_field_of(merul_status_fields, "hs");
constexpr reg_bitfield MERUL_HM = reg_field_of(merul_status_fields, "hm");
constexpr uint32_t MERUL_HW = reg_field_mask(merul_status_fields, "hw");
constexpr uint32_t MERUL_NE = reg_field_mask(merul_status_fields, "ne");
constexpr uint32_t MERUL_CE = reg_field_mask(merul_status_fields, "ce");

struct merul_state {
  device_record *device;
  uint32_t status;
  uint32_t failing;  // address of the failing access
  uint32_t base;
  uint32_t size;
  uint32_t irq;
  uint32_t version;
  uint32_t index;
  amba_bus *bus;  // the bus it watches
  merul_regs_params reg_params;
  register_list regs;
};

// The system's register, when there is one, is the machine's merul_main().
void merul_set_defaults(merul_state *s);
// The record "merulus<index>" (not yet registered).
device_record *merul_device_new(merul_state *s, int index);

// Device hooks.
int merul_init(void *owner);
void merul_reset(void *owner, device_record *record);

// APB register window handlers (full bus address); both answer 0.
int merul_read(void *owner, uint32_t address, uint32_t *out);
int merul_write(void *owner, uint32_t address, uint32_t value);

// A failing bus access (the bus's AHB-error report): only the first one is
// kept until software clears the new-error bit.
void merul_record_error(void *state, uint32_t address, uint32_t master, uint32_t size_code,
                        uint32_t is_write, uint32_t correctable);
