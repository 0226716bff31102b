// Lookups by address in the symbols of the loaded image, as the core's
// listings and stop reports name functions. The symbol tables install theirs
// at start-up; until then every lookup answers "no symbol".
#pragma once
#include <cstdint>

struct symbol_lookup_ops {
  const char *(*name_at)(uint32_t address);
  const char *(*offset_text)(uint32_t address);
  int (*function_at)(uint32_t address, const char **name, uint32_t *start);
};
// Null puts the "no symbol" answers back.
void symbol_lookup_install(const symbol_lookup_ops *ops);

// Name of the function holding address; "" when none or no symbols are loaded.
const char *symbol_name_at(uint32_t address);
// " + 0x%x" from the start of the function holding address (one static buffer,
// overwritten by the next call); "" at the function's start, outside functions
// or without symbols.
const char *symbol_offset_text(uint32_t address);
// The function holding address, for listings that print the offset themselves:
// 0 with its name and start; 1 when none holds it, no symbols are loaded or
// symbol display is off.
int symbol_function_at(uint32_t address, const char **name, uint32_t *start);
