// Symbol lookups of the loaded image. Without symbols every lookup answers
// "no symbol": empty names and offset texts.
#pragma once
#include <cstdint>

// Value of the first symbol with that name; 1 when no image is loaded or it is absent.
int symbol_lookup(const char *name, uint32_t *address);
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
