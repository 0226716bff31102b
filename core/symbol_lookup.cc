/*
 * Sends the three symbol lookups through one installed table of functions. Until a table is
 * installed, or after null is installed, the built-in answers give empty names and report no
 * function.
 */
#include "core/symbol_lookup.h"

namespace {

const char *no_name(uint32_t) { return ""; }

// Reports no function. The name and start pointers are filled only when given, with "" and 0.
int no_function(uint32_t, const char **name, uint32_t *start) {
  if (name) *name = "";
  if (start) *start = 0;
  return 1;
}

constexpr symbol_lookup_ops no_symbols = {no_name, no_name, no_function};
const symbol_lookup_ops *installed = &no_symbols;

}  // namespace

void symbol_lookup_install(const symbol_lookup_ops *ops) { installed = ops ? ops : &no_symbols; }

const char *symbol_name_at(uint32_t address) { return installed->name_at(address); }
const char *symbol_offset_text(uint32_t address) { return installed->offset_text(address); }
int symbol_function_at(uint32_t address, const char **name, uint32_t *start) {
  return installed->function_at(address, name, start);
}
