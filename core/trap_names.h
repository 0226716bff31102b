// SPARC trap types by name, the simulator's pseudo-traps above them, and the
// names of the trap types for listings and stop reports.
#pragma once
#include <cstdint>

#include "core/trap_types.h"

// Trap types (the tt field of TBR; the pending trap of a processor).
#define TRAP_TYPE_CONSTANT(constant, tt, name) constexpr int32_t constant = tt;
TRAP_TYPE_LIST(TRAP_TYPE_CONSTANT)
#undef TRAP_TYPE_CONSTANT
constexpr int32_t TT_INTERRUPT_LEVEL = 0x10;   // + the level, 1 to 15
constexpr int32_t TT_IMPL_DEPENDENT = 0x60;    // 0x60-0x7f: implementation-dependent exceptions
constexpr int32_t TT_TRAP_INSTRUCTION = 0x80;  // + the software trap number (Ticc)
constexpr int32_t TT_MAX = 0xff;

// Pending trap values above the SPARC trap types.
constexpr int32_t PSEUDO_TRAP_HALT = 258;
constexpr int32_t PSEUDO_TRAP_QUIET_STOP = 259;

// The name of trap type tt, or "" for a type without one.
const char *trap_name(uint32_t tt);
// Like trap_name, with "trap instruction" from 0x80 and
// "impl.-dependent exception" for 0x60-0x7f.
const char *trap_type_text(uint32_t tt);
