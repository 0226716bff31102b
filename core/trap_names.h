// SPARC trap types by name, the simulator's pseudo-traps above them, and the
// names of the trap types for listings and stop reports.
#pragma once
#include <cstdint>

// Trap types (the tt field of TBR; the pending trap of a processor).
constexpr int32_t TT_INSTRUCTION_ACCESS = 0x01;  // instruction access exception
constexpr int32_t TT_ILLEGAL_INSTRUCTION = 0x02;
constexpr int32_t TT_PRIVILEGED_INSTRUCTION = 0x03;
constexpr int32_t TT_FP_DISABLED = 0x04;
constexpr int32_t TT_WINDOW_OVERFLOW = 0x05;
constexpr int32_t TT_WINDOW_UNDERFLOW = 0x06;
constexpr int32_t TT_MEM_NOT_ALIGNED = 0x07;
constexpr int32_t TT_FP_EXCEPTION = 0x08;
constexpr int32_t TT_DATA_ACCESS = 0x09;  // data access exception
constexpr int32_t TT_TAG_OVERFLOW = 0x0a;
constexpr int32_t TT_WATCHPOINT_DETECTED = 0x0b;
constexpr int32_t TT_INTERRUPT_LEVEL = 0x10;  // + the level, 1 to 15
constexpr int32_t TT_R_REGISTER_ACCESS_ERROR = 0x20;
constexpr int32_t TT_INSTRUCTION_ACCESS_ERROR = 0x21;
constexpr int32_t TT_CP_DISABLED = 0x24;
constexpr int32_t TT_UNIMPLEMENTED_FLUSH = 0x25;
constexpr int32_t TT_CP_EXCEPTION = 0x28;
constexpr int32_t TT_DATA_ACCESS_ERROR = 0x29;
constexpr int32_t TT_DIVISION_BY_ZERO = 0x2a;
constexpr int32_t TT_DATA_STORE_ERROR = 0x2b;
constexpr int32_t TT_DATA_ACCESS_MMU_MISS = 0x2c;
constexpr int32_t TT_INSTRUCTION_ACCESS_MMU_MISS = 0x3c;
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
