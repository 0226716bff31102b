// Register descriptions of the timer unit.
#pragma once
#include <cstddef>
#include <cstdint>

#include "regs/regs.h"

struct kestor_regs_params {
  uint32_t base;
  uint32_t latch;  // latch registers supported
  uint32_t ntimers;
  uint32_t ext_events;  // external events
  uint32_t enable_set;
  uint32_t ext_clock;  // external clock source
};

size_t regs_build_kestor(const kestor_regs_params &p, register_list *out);
