// Register descriptions of the memory controllers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "regs/regs.h"

struct memctrl_regs_params {
  uint32_t base;
  uint32_t mcfg4, mcfg5, mcfg6, mcfg7;  // registers present
  uint32_t vendor, device;              // plug&play identity of the variant
  uint32_t prom_bank_size;              // PROM bank-size field present
  uint32_t io;                          // I/O area present
};

size_t regs_build_memctrl(const memctrl_regs_params &p, register_list *out);

// The three-register controller variant.
struct memctrl3_regs_params {
  uint32_t base;
  uint32_t kind;  // 2: the variant without PROM bank size, EDAC bank size and PROM EDAC
};

size_t regs_build_memctrl3(const memctrl3_regs_params &p, register_list *out);
