// Tokens, spans and case-insensitive comparison of C texts.
#pragma once
#include <cstddef>

// Like strtok_r: skips leading delimiters and cuts the token at the next one.
// The cursor then points after that delimiter, or is null when the text has ended.
// Pass the text on the first call and null afterwards.
char *str_tok_r(char *text, const char *delimiters, char **cursor);

// The same through strspn/strcspn; at the end of the text the cursor points at its NUL.
char *string_next_token(char *text, const char *delimiters, char **cursor);

// Leading characters, at most n and before the NUL, that are in (not in) the set.
size_t str_span_n(const char *text, size_t n, const char *set);
size_t str_cspan_n(const char *text, size_t n, const char *set);

int str_casecmp(const char *a, const char *b);
int str_ncasecmp(const char *a, const char *b, size_t n);
