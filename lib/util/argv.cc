/*
 * Makes deep and shallow copies of word lists and frees them; a failed argv_dup frees what it had
 * copied, so callers get a whole list or null.
 */
#include "lib/util/argv.h"

#include <cstdlib>
#include <cstring>

char **argv_dup(int count, char *const *words) {
  // Zero or fewer words still get one slot, so null means out of memory.
  char **out = static_cast<char **>(std::calloc(count > 0 ? count : 1, sizeof *out));
  if (!out) return nullptr;
  for (int i = 0; i < count; ++i) {
    out[i] = strdup(words[i] ? words[i] : "");
    if (!out[i]) {
      argv_free(i, out);
      return nullptr;
    }
  }
  return out;
}

void argv_free(int count, char **words) {
  if (!words) return;
  for (int i = 0; i < count; ++i) std::free(words[i]);
  std::free(words);
}

char **argv_copy(int count, char *const *words) {
  char **out = static_cast<char **>(std::calloc(count > 0 ? count : 1, sizeof *out));
  if (!out) return nullptr;
  for (int i = 0; i < count; ++i) out[i] = words[i];
  return out;
}

void argv_free_item(void *, void *pointer) { std::free(pointer); }
