#include "core/source_lines.h"

#include <new>
#include <string>
#include <vector>

#include "core/output.h"

source_display_settings source_display = {0, 0, 0};

// No image file is known to the lookup yet: every address has no line.
int source_line_lookup(uint32_t, char *text, size_t size) {
  if (text && size) text[0] = '\0';
  return 1;
}

void print_source_line(const char *) {}

namespace {
std::vector<std::string> source_dirs;
}

void source_dir_add(const char *directory) {
  try {
    source_dirs.emplace_back(directory ? directory : "");
  } catch (const std::bad_alloc &) {
    sim_printf("Error: Failed to allocate memory\n");
  }
}

void source_dir_clear() { source_dirs.clear(); }

int source_dir_count() { return static_cast<int>(source_dirs.size()); }

const char *source_dir_at(int index) {
  if (index < 0 || index >= source_dir_count()) return nullptr;
  return source_dirs[static_cast<size_t>(index)].c_str();
}
