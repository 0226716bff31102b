// Register descriptions of the multiprocessor interrupt controller.
#pragma once
#include <cstddef>
#include <cstdint>

#include "regs/regs.h"

struct nivra_regs_params {
  uint32_t base;
  uint32_t ncpu;   // processors served
  uint32_t nctrl;  // internal controllers
  uint32_t nmap;   // interrupt map registers (at most 16)
  uint32_t version;
  uint32_t ntimestamp;  // time-stamp register sets
  uint32_t boot_addr;   // boot-address registers present
};

size_t regs_build_nivra(const nivra_regs_params &p, register_list *out);
