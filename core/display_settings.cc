/*
 * Maps each setting letter to the int32_t it lives in, so that setting and reading share one
 * lookup. An unknown letter gives 1 and leaves everything untouched.
 */
#include "core/display_settings.h"

#include "core/cpu_config.h"
#include "core/machine.h"
#include "core/source_lines.h"

int32_t display_setting_t = 0;

namespace {
int32_t *setting_of(char letter) {
  switch (letter) {
    case 'a': return &core_config().show_window;
    case 'c': return &source_display.print_lines;
    case 'i': return &source_display.indent;
    case 'l': return &source_display.print_locations;
    case 't': return &display_setting_t;
    default: return nullptr;
  }
}
}  // namespace

int display_setting_set(char letter, int32_t value) {
  int32_t *s = setting_of(letter);
  if (!s) return 1;
  *s = value;
  return 0;
}

int display_setting_get(char letter, int32_t *value) {
  int32_t *s = setting_of(letter);
  if (!s) return 1;
  *value = *s;
  return 0;
}
