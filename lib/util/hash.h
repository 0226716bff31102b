// Intrusive hash tables: each element carries a hash_handle at a fixed offset.
// Keys are byte strings that stay in the caller's memory while the element is in a table.
// Iteration follows insertion order.
#pragma once
#include <cstddef>

// Opaque per-element link; must be zero (value-initialised) before the first insertion.
struct hash_handle {
  void *table;
  void *prev;
  void *next;
  void *bucket_prev;
  void *bucket_next;
  const void *key;
  unsigned key_length;
  unsigned hash_value;
};

struct hash {
  hash_handle *first;  // handle of the first element, null when empty
  int handle_offset;
};

using hash_free_fn = void (*)(void *element);

void hash_init(hash *table, int handle_offset);
// Removes every element; free_fn (when given) gets each one after its handle is zeroed.
// Without free_fn the elements are not touched at all, so they may already be gone.
void hash_clear(hash *table, hash_free_fn free_fn);

// 0 when added; 1 when the element is already here or another one has an equal key.
int hash_add_unique(hash *table, const void *key, size_t key_length, void *element);
// Adds without looking for an equal key; 1 when the element is already in this table.
int hash_add(hash *table, const void *key, size_t key_length, void *element);
// Removes the element with an equal key (returned, or null) and adds the new one.
void *hash_replace(hash *table, const void *key, size_t key_length, void *element);
void *hash_find(const hash *table, const void *key, size_t key_length);
int hash_contains(const hash *table, const void *element);
// Returns the element once removed, or null when it does not belong to this table.
void *hash_delete(hash *table, void *element);

void *hash_first(const hash *table);
void *hash_next(const hash *table, const void *element);
void *hash_last(const hash *table);
unsigned hash_count(const hash *table);
