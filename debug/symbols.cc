#include "debug/symbols.h"

int symbol_lookup(const char *, uint32_t *) { return 1; }
