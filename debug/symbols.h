// Symbol lookups of the loaded image. Without symbols every lookup answers
// "no symbol". The lookups by address are declared by the core
// (core/symbol_lookup.h); the symbol tables install theirs there at start-up.
#pragma once
#include <cstdint>

#include "core/symbol_lookup.h"

// Value of the first symbol with that name; 1 when no image is loaded or it is absent.
int symbol_lookup(const char *name, uint32_t *address);
// A text that starts with a decimal digit is a number (whole text, base prefix
// automatic), any other a symbol name. 0 ok, 1 not found.
int address_from_text(const char *text, uint32_t *address);
// "no such symbol: %s\n".
void report_no_such_symbol(const char *name);
