// Register descriptions of the UART.
#pragma once
#include <cstddef>
#include <cstdint>

#include "regs/regs.h"

struct orbux_regs_params {
  uint32_t base;
  uint32_t no_fifo;  // a holding register instead of FIFOs
  uint32_t version;  // core version number; 0 when not known
};

size_t regs_build_orbux(const orbux_regs_params &p, register_list *out);
