#include "core/source_lines.h"

source_display_settings source_display = {0, 0, 0};

// No image file is known to the lookup yet: every address has no line.
int source_line_lookup(uint32_t, char *text, size_t size) {
  if (text && size) text[0] = '\0';
  return 1;
}

void print_source_line(const char *) {}
