// Register descriptions of the AHB status register.
#pragma once
#include <cstddef>
#include <cstdint>

#include "regs/regs.h"

struct merul_regs_params {
  uint32_t base;
};

size_t regs_build_merul(const merul_regs_params &p, register_list *out);
