/*
 * Formats printf-style text into fixed buffers, into new heap texts, and onto the end of growing
 * heap texts. The heap forms measure first with vsnprintf on a null buffer and then write, each
 * pass on its own va_copy because a va_list can be walked only once.
 */
#include "lib/util/format.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

int vformat_to_buffer(char *buffer, size_t size, const char *format, va_list ap) {
  // Without a buffer vsnprintf is given size 0 and only measures.
  if (!buffer) size = 0;
  int n = vsnprintf(buffer, size, format, ap);
  if (n < 0 && size > 0) buffer[0] = '\0';
  return n;
}

int format_to_buffer(char *buffer, size_t size, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vformat_to_buffer(buffer, size, format, ap);
  va_end(ap);
  return n;
}

int vformat_alloc(char **out, const char *format, va_list ap) {
  *out = nullptr;
  va_list measure;
  va_copy(measure, ap);
  int n = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0 || n == INT_MAX) return -1;
  char *text = static_cast<char *>(std::malloc(static_cast<size_t>(n) + 1));
  if (!text) return -1;
  va_list write;
  va_copy(write, ap);
  int written = vsnprintf(text, static_cast<size_t>(n) + 1, format, write);
  va_end(write);
  if (written != n) {
    std::free(text);
    return -1;
  }
  *out = text;
  return n;
}

int format_alloc(char **out, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vformat_alloc(out, format, ap);
  va_end(ap);
  return n;
}

namespace {
// Makes room for `extra` more characters after `length`; null when it cannot.
char *grow(char *text, size_t length, size_t extra) {
  // Keeps the new length within the int these functions return.
  if (extra > static_cast<size_t>(INT_MAX) - length) return nullptr;
  // Rounds up to whole blocks with room for the NUL: 1500 characters need 1501 bytes, so 2048 are
  // asked for.
  size_t want = append_alloc_size(length + extra);
  // Texts from here are already sized in blocks; others (format_alloc, strdup) are not.
  return static_cast<char *>(std::realloc(text, want));
}
}  // namespace

int vappend_format(char **text, const char *format, va_list ap) {
  va_list measure;
  va_copy(measure, ap);
  int n = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n < 0) return -1;
  size_t length = *text ? strlen(*text) : 0;
  char *bigger = grow(*text, length, static_cast<size_t>(n));
  if (!bigger) return -1;
  // A null text grows through realloc(null), whose first byte is unset.
  if (length == 0) bigger[0] = '\0';
  va_list write;
  va_copy(write, ap);
  int written = vsnprintf(bigger + length, static_cast<size_t>(n) + 1, format, write);
  va_end(write);
  *text = bigger;
  if (written != n) {
    // On a short write the old text is restored by cutting at its old end; the grown allocation is
    // kept.
    bigger[length] = '\0';
    return -1;
  }
  return static_cast<int>(length) + n;
}

int append_format(char **text, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vappend_format(text, format, ap);
  va_end(ap);
  return n;
}

int append_string(char **text, const char *suffix) {
  if (!suffix) suffix = "";
  size_t length = *text ? strlen(*text) : 0;
  size_t extra = strlen(suffix);
  // A suffix taken from the text itself would move with it.
  auto at = reinterpret_cast<uintptr_t>(suffix);
  auto base = reinterpret_cast<uintptr_t>(*text);
  // The bound includes the text's NUL, where an empty suffix taken from the text points.
  bool inside = *text && at >= base && at <= base + length;
  size_t offset = inside ? static_cast<size_t>(suffix - *text) : 0;
  char *bigger = grow(*text, length, extra);
  if (!bigger) return -1;
  if (inside) suffix = bigger + offset;
  // memmove, because the suffix may lie inside the same allocation; extra + 1 copies its NUL.
  std::memmove(bigger + length, suffix, extra + 1);
  *text = bigger;
  return static_cast<int>(length + extra);
}
