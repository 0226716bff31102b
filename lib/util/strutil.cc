#include "lib/util/strutil.h"

#include <cctype>
#include <cstring>

namespace {

// Skips the delimiters at p and cuts the token there at its next delimiter:
// the token, or null when only delimiters were left. *rest is just past the
// cut, or the end of the text when the text ended first (*ended set).
char *take_token(char *p, const char *delimiters, char **rest, bool *ended) {
  p += strspn(p, delimiters);
  char *token = *p ? p : nullptr;
  p += strcspn(p, delimiters);
  *ended = *p == '\0';
  if (!*ended) *p++ = '\0';
  *rest = p;
  return token;
}

}  // namespace

char *str_tok_r(char *text, const char *delimiters, char **cursor) {
  char *p = text ? text : *cursor;
  if (!p) return nullptr;
  bool ended = false;
  char *token = take_token(p, delimiters, cursor, &ended);
  if (ended) *cursor = nullptr;
  return token;
}

char *string_next_token(char *text, const char *delimiters, char **cursor) {
  char *p = text ? text : *cursor;
  if (!p) return nullptr;
  bool ended = false;
  return take_token(p, delimiters, cursor, &ended);
}

size_t str_span_n(const char *text, size_t n, const char *set) {
  size_t i = 0;
  while (i < n && text[i] != '\0' && strchr(set, text[i])) ++i;
  return i;
}

size_t str_cspan_n(const char *text, size_t n, const char *set) {
  size_t i = 0;
  while (i < n && text[i] != '\0' && !strchr(set, text[i])) ++i;
  return i;
}

int str_casecmp(const char *a, const char *b) {
  return str_ncasecmp(a, b, static_cast<size_t>(-1));
}

int str_ncasecmp(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int ca = tolower(static_cast<unsigned char>(a[i]));
    int cb = tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (ca == '\0') return 0;
  }
  return 0;
}
