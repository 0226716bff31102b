// Register descriptions of the processor's state and configuration registers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "regs/regs.h"

struct cpu_regs_params {
  uint32_t generation;   // Vorn generation
  uint32_t alt_windows;  // alternative-window bits in the PSR
  uint32_t tag_hidden;   // %asr17 without the tagged-arithmetic bit
  uint32_t pcr2;         // second configuration register (Vorn5)
  uint32_t rfpart;       // register-file partitioning: %asr20 ("-rfpart")
  uint32_t upcounter;    // up-counter: %asr22 and %asr23 ("-upcounter")
  uint32_t cache_ctrl;   // cache control register (either cache present)
  uint32_t icfg;         // instruction cache present
  uint32_t dcfg;         // data cache present
};

// The registers have no bus address and are not writable by name; the caller
// gives each its register number and value callback.
size_t regs_build_cpu(const cpu_regs_params &p, register_list *out);
