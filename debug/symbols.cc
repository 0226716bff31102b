#include "debug/symbols.h"

int symbol_lookup(const char *, uint32_t *) { return 1; }

const char *symbol_name_at(uint32_t) { return ""; }

const char *symbol_offset_text(uint32_t) { return ""; }

int symbol_function_at(uint32_t, const char **name, uint32_t *start) {
  if (name) *name = "";
  if (start) *start = 0;
  return 1;
}
