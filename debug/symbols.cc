#include "debug/symbols.h"

#include <cctype>

#include "core/numutil.h"
#include "core/output.h"

int symbol_lookup(const char *, uint32_t *) { return 1; }

int address_from_text(const char *text, uint32_t *address) {
  if (std::isdigit(static_cast<unsigned char>(text[0]))) return parse_u32_strict(text, address);
  return symbol_lookup(text, address);
}

void report_no_such_symbol(const char *name) { sim_printf("no such symbol: %s\n", name); }
