// AHB status register "merulus": captures the first failing access of its bus
// and raises an interrupt. Present only with "-merulus".
#pragma once
#include <cstdint>

#include "regs/registers/merul_regs.h"
#include "regs/regs.h"

struct amba_bus;
struct device_record;

constexpr uint32_t MERUL_MAX_COUNT = 1;

// Status register fields.
constexpr uint32_t MERUL_HS_MASK = 0x7u;
constexpr uint32_t MERUL_HM_SHIFT = 3;
constexpr uint32_t MERUL_HW = 1u << 7;
constexpr uint32_t MERUL_NE = 1u << 8;
constexpr uint32_t MERUL_CE = 1u << 9;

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
