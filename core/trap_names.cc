/*
 * Names trap types from two tables: fixed texts for interrupt levels 1 to 15, and the
 * TRAP_TYPE_LIST entries searched in order. trap_type_text folds the software-trap range and the
 * implementation-dependent range into one text each.
 */
#include "core/trap_names.h"

namespace {

struct trap_entry {
  int32_t tt;
  const char *name;
};

constexpr const char *interrupt_names[16] = {
    "",
    TRAP_TEXT_INTERRUPT_LEVEL " 1",
    TRAP_TEXT_INTERRUPT_LEVEL " 2",
    TRAP_TEXT_INTERRUPT_LEVEL " 3",
    TRAP_TEXT_INTERRUPT_LEVEL " 4",
    TRAP_TEXT_INTERRUPT_LEVEL " 5",
    TRAP_TEXT_INTERRUPT_LEVEL " 6",
    TRAP_TEXT_INTERRUPT_LEVEL " 7",
    TRAP_TEXT_INTERRUPT_LEVEL " 8",
    TRAP_TEXT_INTERRUPT_LEVEL " 9",
    TRAP_TEXT_INTERRUPT_LEVEL " 10",
    TRAP_TEXT_INTERRUPT_LEVEL " 11",
    TRAP_TEXT_INTERRUPT_LEVEL " 12",
    TRAP_TEXT_INTERRUPT_LEVEL " 13",
    TRAP_TEXT_INTERRUPT_LEVEL " 14",
    TRAP_TEXT_INTERRUPT_LEVEL " 15",
};

constexpr trap_entry trap_table[] = {
#define TRAP_TYPE_ENTRY(constant, tt, name) {constant, name},
    TRAP_TYPE_LIST(TRAP_TYPE_ENTRY)
#undef TRAP_TYPE_ENTRY
};

}  // namespace

const char *trap_name(uint32_t tt) {
  // Example: 0x13 takes entry 3, "interrupt level 3". 0x10 falls through to the list and gets "".
  if (tt > TT_INTERRUPT_LEVEL && tt < TT_INTERRUPT_LEVEL + 16)
    return interrupt_names[tt - TT_INTERRUPT_LEVEL];
  for (const trap_entry &e : trap_table)
    if (static_cast<uint32_t>(e.tt) == tt) return e.name;
  return "";
}

const char *trap_type_text(uint32_t tt) {
  // 0x80 is tested first, so 0x85 gives "trap instruction" and 0x65 gives "impl.-dependent
  // exception".
  if (tt >= TT_TRAP_INSTRUCTION) return TRAP_TEXT_TRAP_INSTRUCTION;
  if (tt >= TT_IMPL_DEPENDENT) return TRAP_TEXT_IMPL_DEPENDENT;
  return trap_name(tt);
}
