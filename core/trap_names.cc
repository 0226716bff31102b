#include "core/trap_names.h"

namespace {

struct trap_entry {
  int32_t tt;
  const char *name;
};

constexpr trap_entry trap_table[] = {
    {TT_INSTRUCTION_ACCESS, "instruction access exception"},
    {TT_ILLEGAL_INSTRUCTION, "illegal instruction"},
    {TT_PRIVILEGED_INSTRUCTION, "privileged instruction"},
    {TT_FP_DISABLED, "fp disabled"},
    {TT_WINDOW_OVERFLOW, "window overflow"},
    {TT_WINDOW_UNDERFLOW, "window underflow"},
    {TT_MEM_NOT_ALIGNED, "mem address not aligned"},
    {TT_FP_EXCEPTION, "fp exception"},
    {TT_DATA_ACCESS, "data access exception"},
    {TT_TAG_OVERFLOW, "tag overflow"},
    {TT_WATCHPOINT_DETECTED, "watchpoint detected"},
    {TT_INTERRUPT_LEVEL + 1, "interrupt level 1"},
    {TT_INTERRUPT_LEVEL + 2, "interrupt level 2"},
    {TT_INTERRUPT_LEVEL + 3, "interrupt level 3"},
    {TT_INTERRUPT_LEVEL + 4, "interrupt level 4"},
    {TT_INTERRUPT_LEVEL + 5, "interrupt level 5"},
    {TT_INTERRUPT_LEVEL + 6, "interrupt level 6"},
    {TT_INTERRUPT_LEVEL + 7, "interrupt level 7"},
    {TT_INTERRUPT_LEVEL + 8, "interrupt level 8"},
    {TT_INTERRUPT_LEVEL + 9, "interrupt level 9"},
    {TT_INTERRUPT_LEVEL + 10, "interrupt level 10"},
    {TT_INTERRUPT_LEVEL + 11, "interrupt level 11"},
    {TT_INTERRUPT_LEVEL + 12, "interrupt level 12"},
    {TT_INTERRUPT_LEVEL + 13, "interrupt level 13"},
    {TT_INTERRUPT_LEVEL + 14, "interrupt level 14"},
    {TT_INTERRUPT_LEVEL + 15, "interrupt level 15"},
    {TT_R_REGISTER_ACCESS_ERROR, "r register access error"},
    {TT_INSTRUCTION_ACCESS_ERROR, "instruction access error"},
    {TT_CP_DISABLED, "cp disabled"},
    {TT_UNIMPLEMENTED_FLUSH, "unimplemented FLUSH"},
    {TT_CP_EXCEPTION, "cp exception"},
    {TT_DATA_ACCESS_ERROR, "data access error"},
    {TT_DIVISION_BY_ZERO, "division by zero"},
    {TT_DATA_STORE_ERROR, "data store error"},
    {TT_DATA_ACCESS_MMU_MISS, "data access MMU miss"},
    {TT_INSTRUCTION_ACCESS_MMU_MISS, "instruction access MMU miss"},
};

}  // namespace

const char *trap_name(uint32_t tt) {
  for (const trap_entry &e : trap_table)
    if (static_cast<uint32_t>(e.tt) == tt) return e.name;
  return "";
}

const char *trap_type_text(uint32_t tt) {
  if (tt >= TT_TRAP_INSTRUCTION) return "trap instruction";
  if (tt >= TT_IMPL_DEPENDENT) return "impl.-dependent exception";
  return trap_name(tt);
}
