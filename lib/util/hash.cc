/*
 * Wraps uthash as an intrusive table whose elements carry a hash_handle at a caller-chosen offset.
 * uthash is handed only the handles, wrapped as node, so for it handle and element coincide;
 * node_of and element_of convert with the table's own offset. The uthash head lives in
 * hash::first, so every macro works on a local copy that is written back. Membership is told from
 * the handle's table pointer, which is why handles start zeroed and are zeroed again on removal.
 */
#include "lib/util/hash.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// A table that cannot grow leaves the program in no state to go on.
#define uthash_fatal(msg) std::exit(-1)
#include <uthash.h>

// The public hash_handle must match UT_hash_handle in size, alignment and the checked field
// offsets, since handles inside callers' elements are used as UT_hash_handle.
static_assert(sizeof(hash_handle) == sizeof(UT_hash_handle), "hash_handle mirrors UT_hash_handle");
static_assert(alignof(hash_handle) == alignof(UT_hash_handle),
              "hash_handle mirrors UT_hash_handle");
static_assert(offsetof(hash_handle, key) == offsetof(UT_hash_handle, key),
              "hash_handle mirrors UT_hash_handle");
static_assert(offsetof(hash_handle, hash_value) == offsetof(UT_hash_handle, hashv),
              "hash_handle mirrors UT_hash_handle");

namespace {
// uthash sees the handles themselves as its elements (handle offset 0);
// the table's own offset leads from a handle back to the caller's element.
struct node {
  UT_hash_handle hh;
};

node *head_of(const hash *table) { return reinterpret_cast<node *>(table->first); }
void set_head(hash *table, node *head) { table->first = reinterpret_cast<hash_handle *>(head); }

node *node_of(const hash *table, const void *element) {
  return reinterpret_cast<node *>(const_cast<char *>(static_cast<const char *>(element)) +
                                  table->handle_offset);
}

void *element_of(const hash *table, const void *n) {
  if (!n) return nullptr;
  return const_cast<char *>(static_cast<const char *>(n)) - table->handle_offset;
}

void zero_handle(node *n) { std::memset(&n->hh, 0, sizeof n->hh); }

void remove_node(hash *table, node *n) {
  node *head = head_of(table);
  // HASH_DELETE may change the head, hence the copy written back.
  HASH_DELETE(hh, head, n);
  set_head(table, head);
  zero_handle(n);
}

void add_node(hash *table, const void *key, unsigned length, node *n) {
  node *head = head_of(table);
  // HASH_ADD_KEYPTR keeps the key pointer, not a copy, so the key bytes must outlive the entry.
  HASH_ADD_KEYPTR(hh, head, key, length, n);
  set_head(table, head);
}

node *find_node(const hash *table, const void *key, unsigned length) {
  node *head = head_of(table);
  node *out = nullptr;
  HASH_FIND(hh, head, key, length, out);
  return out;
}
}  // namespace

void hash_init(hash *table, int handle_offset) {
  table->first = nullptr;
  table->handle_offset = handle_offset;
}

void hash_clear(hash *table, hash_free_fn free_fn) {
  node *head = head_of(table);
  if (!head) return;
  if (free_fn) {
    node *n = head;
    while (n) {
      // Read next before remove_node zeroes the handle.
      node *next = static_cast<node *>(n->hh.next);
      remove_node(table, n);
      free_fn(element_of(table, n));
      n = next;
    }
  } else {
    HASH_CLEAR(hh, head);
  }
  table->first = nullptr;
}

int hash_contains(const hash *table, const void *element) {
  const node *head = head_of(table);
  if (!head || !element) return 0;
  const UT_hash_table *tbl = node_of(table, element)->hh.tbl;
  // An element whose handle is zero, or which sits in another table, has a tbl different from this
  // table's head.
  return tbl != nullptr && tbl == head->hh.tbl;
}

int hash_add(hash *table, const void *key, size_t key_length, void *element) {
  // uthash keeps key lengths as unsigned, so longer keys are refused.
  if (!element || key_length > UINT_MAX || hash_contains(table, element)) return 1;
  add_node(table, key, static_cast<unsigned>(key_length), node_of(table, element));
  return 0;
}

int hash_add_unique(hash *table, const void *key, size_t key_length, void *element) {
  if (key_length > UINT_MAX) return 1;
  if (find_node(table, key, static_cast<unsigned>(key_length))) return 1;
  return hash_add(table, key, key_length, element);
}

void *hash_replace(hash *table, const void *key, size_t key_length, void *element) {
  if (!element || key_length > UINT_MAX) return nullptr;
  void *replaced = nullptr;
  node *old = find_node(table, key, static_cast<unsigned>(key_length));
  if (old) {
    remove_node(table, old);
    // Replacing an element with itself under the same key returns null, not the element.
    if (element_of(table, old) != element) replaced = element_of(table, old);
  }
  // An element already here under another key moves to the new one.
  if (hash_contains(table, element)) remove_node(table, node_of(table, element));
  add_node(table, key, static_cast<unsigned>(key_length), node_of(table, element));
  return replaced;
}

void *hash_find(const hash *table, const void *key, size_t key_length) {
  if (key_length > UINT_MAX) return nullptr;
  return element_of(table, find_node(table, key, static_cast<unsigned>(key_length)));
}

void *hash_delete(hash *table, void *element) {
  if (!hash_contains(table, element)) return nullptr;
  remove_node(table, node_of(table, element));
  return element;
}

void *hash_first(const hash *table) { return element_of(table, head_of(table)); }

void *hash_next(const hash *table, const void *element) {
  if (!element) return nullptr;
  // hh.next points at the next node, which is also its handle since hh sits at offset 0.
  return element_of(table, node_of(table, element)->hh.next);
}

void *hash_last(const hash *table) {
  const node *head = head_of(table);
  if (!head) return nullptr;
  // The tail is a handle; with hh at offset 0 it is also the node.
  return element_of(table, head->hh.tbl->tail);
}

unsigned hash_count(const hash *table) {
  const node *head = head_of(table);
  // HASH_COUNT gives 0 for a null head.
  return HASH_COUNT(head);
}
