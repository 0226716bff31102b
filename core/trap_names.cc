#include "core/trap_names.h"

namespace {

struct trap_entry {
  uint8_t tt;
  const char *name;
};

constexpr trap_entry trap_table[] = {
    {0x01, "instruction access exception"},
    {0x02, "illegal instruction"},
    {0x03, "privileged instruction"},
    {0x04, "fp disabled"},
    {0x05, "window overflow"},
    {0x06, "window underflow"},
    {0x07, "mem address not aligned"},
    {0x08, "fp exception"},
    {0x09, "data access exception"},
    {0x0a, "tag overflow"},
    {0x0b, "watchpoint detected"},
    {0x11, "interrupt level 1"},
    {0x12, "interrupt level 2"},
    {0x13, "interrupt level 3"},
    {0x14, "interrupt level 4"},
    {0x15, "interrupt level 5"},
    {0x16, "interrupt level 6"},
    {0x17, "interrupt level 7"},
    {0x18, "interrupt level 8"},
    {0x19, "interrupt level 9"},
    {0x1a, "interrupt level 10"},
    {0x1b, "interrupt level 11"},
    {0x1c, "interrupt level 12"},
    {0x1d, "interrupt level 13"},
    {0x1e, "interrupt level 14"},
    {0x1f, "interrupt level 15"},
    {0x20, "r register access error"},
    {0x21, "instruction access error"},
    {0x24, "cp disabled"},
    {0x25, "unimplemented FLUSH"},
    {0x28, "cp exception"},
    {0x29, "data access error"},
    {0x2a, "division by zero"},
    {0x2b, "data store error"},
    {0x2c, "data access MMU miss"},
    {0x3c, "instruction access MMU miss"},
};

}  // namespace

const char *trap_name(uint32_t tt) {
  for (const trap_entry &e : trap_table)
    if (e.tt == tt) return e.name;
  return "";
}

const char *trap_type_text(uint32_t tt) {
  if (tt >= 0x80) return "trap instruction";
  if (tt >= 0x60) return "impl.-dependent exception";
  return trap_name(tt);
}
