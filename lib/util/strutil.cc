#include "lib/util/strutil.h"

#include <cctype>
#include <cstring>

char *str_tok_r(char *text, const char *delimiters, char **cursor) {
  char *p = text ? text : *cursor;
  if (!p) return nullptr;
  p += strspn(p, delimiters);
  if (*p == '\0') {
    *cursor = nullptr;
    return nullptr;
  }
  char *token = p;
  p += strcspn(p, delimiters);
  if (*p == '\0') {
    *cursor = nullptr;
  } else {
    *p = '\0';
    *cursor = p + 1;
  }
  return token;
}

char *string_next_token(char *text, const char *delimiters, char **cursor) {
  char *p = text ? text : *cursor;
  if (!p) return nullptr;
  p += strspn(p, delimiters);
  if (*p == '\0') {
    *cursor = p;
    return nullptr;
  }
  char *token = p;
  p += strcspn(p, delimiters);
  if (*p != '\0') *p++ = '\0';
  *cursor = p;
  return token;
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

int str_casecmp(const char *a, const char *b) { return str_ncasecmp(a, b, static_cast<size_t>(-1)); }

int str_ncasecmp(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int ca = tolower(static_cast<unsigned char>(a[i]));
    int cb = tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
    if (ca == '\0') return 0;
  }
  return 0;
}
