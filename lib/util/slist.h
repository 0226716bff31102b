// Intrusive singly linked lists: each element keeps its "next" pointer at a fixed offset.
#pragma once

// Orders a new element against one already in the list (negative: new goes first).
using slist_compare_fn = int (*)(const void *new_element, const void *list_element, void *user);
using slist_free_fn = void (*)(void *element);

struct slist {
  void *head;
  void *tail;
  int link_offset;
  int count;
  slist_compare_fn compare;
  void *compare_data;
};

void slist_init(slist *list, int link_offset);
// Hands every element to free_fn (when given) from head to tail, then empties the list.
void slist_clear(slist *list, slist_free_fn free_fn);

int slist_insert_head(slist *list, void *element);
int slist_insert_tail(slist *list, void *element);
// Inserts new_element after element, which must be in the list; returns the new count.
int slist_insert_after(slist *list, void *element, void *new_element);

void slist_set_compare(slist *list, slist_compare_fn compare, void *user);
// Inserts after every element that compares equal or lower; appends without a compare function.
int slist_insert_sorted(slist *list, void *element);
// Links a chain of elements, already linked among themselves, after the tail.
int slist_append_chain(slist *list, void *first);

// Each returns the unlinked element (with its link cleared) or null.
void *slist_remove_head(slist *list);
void *slist_remove(slist *list, void *element);
void *slist_remove_after(slist *list, void *element);

void *slist_next(const slist *list, const void *element);
inline void *slist_first(const slist *list) { return list->head; }
inline void *slist_last(const slist *list) { return list->tail; }
inline int slist_count(const slist *list) { return list->count; }
