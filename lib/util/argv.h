// Word lists (argument vectors) of heap texts released with free().
#pragma once

// A new array of new copies of the words; null when memory runs out (nothing is kept).
char **argv_dup(int count, char *const *words);
// Frees every word and the array; both may be null.
void argv_free(int count, char **words);
// A new array holding the same word pointers (the words are not copied); null when out of memory.
char **argv_copy(int count, char *const *words);
// Frees one pointer; the user argument is ignored (a list's free callback).
void argv_free_item(void *user, void *pointer);
