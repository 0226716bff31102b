/* The names of the SPARC trap types, in plain C: the target run-time names a trap as the
   simulator's stop reports do. TRAP_TYPE_LIST(X) calls X(constant, tt, name) per type. */
#ifndef ZIRO_CORE_TRAP_TYPES_H
#define ZIRO_CORE_TRAP_TYPES_H

#define TRAP_TYPE_LIST(X)                                          \
  X(TT_INSTRUCTION_ACCESS, 0x01, "instruction access exception")   \
  X(TT_ILLEGAL_INSTRUCTION, 0x02, "illegal instruction")           \
  X(TT_PRIVILEGED_INSTRUCTION, 0x03, "privileged instruction")     \
  X(TT_FP_DISABLED, 0x04, "fp disabled")                           \
  X(TT_WINDOW_OVERFLOW, 0x05, "window overflow")                   \
  X(TT_WINDOW_UNDERFLOW, 0x06, "window underflow")                 \
  X(TT_MEM_NOT_ALIGNED, 0x07, "mem address not aligned")           \
  X(TT_FP_EXCEPTION, 0x08, "fp exception")                         \
  X(TT_DATA_ACCESS, 0x09, "data access exception")                 \
  X(TT_TAG_OVERFLOW, 0x0a, "tag overflow")                         \
  X(TT_WATCHPOINT_DETECTED, 0x0b, "watchpoint detected")           \
  X(TT_R_REGISTER_ACCESS_ERROR, 0x20, "r register access error")   \
  X(TT_INSTRUCTION_ACCESS_ERROR, 0x21, "instruction access error") \
  X(TT_CP_DISABLED, 0x24, "cp disabled")                           \
  X(TT_UNIMPLEMENTED_FLUSH, 0x25, "unimplemented FLUSH")           \
  X(TT_CP_EXCEPTION, 0x28, "cp exception")                         \
  X(TT_DATA_ACCESS_ERROR, 0x29, "data access error")               \
  X(TT_DIVISION_BY_ZERO, 0x2a, "division by zero")                 \
  X(TT_DATA_STORE_ERROR, 0x2b, "data store error")                 \
  X(TT_DATA_ACCESS_MMU_MISS, 0x2c, "data access MMU miss")         \
  X(TT_INSTRUCTION_ACCESS_MMU_MISS, 0x3c, "instruction access MMU miss")

/* Interrupts (0x11-0x1f) are this and their level, 0x60-0x7f and from 0x80 a range each. */
#define TRAP_TEXT_INTERRUPT_LEVEL "interrupt level"
#define TRAP_TEXT_IMPL_DEPENDENT "impl.-dependent exception"
#define TRAP_TEXT_TRAP_INSTRUCTION "trap instruction"

#endif
