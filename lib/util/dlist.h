// Intrusive doubly linked lists: each element keeps "next" and "prev" pointers at fixed offsets.
#pragma once

using dlist_free_fn = void (*)(void *element);

struct dlist {
  void *head;
  void *tail;
  int next_offset;
  int prev_offset;
  int count;
};

void dlist_init(dlist *list, int next_offset, int prev_offset);
// With free_fn, unlinks each element from the head and hands it over; the list ends empty.
void dlist_clear(dlist *list, dlist_free_fn free_fn);

// Each insertion returns the new count; element must be in the list.
int dlist_insert_before(dlist *list, void *element, void *new_element);
int dlist_insert_after(dlist *list, void *element, void *new_element);
int dlist_insert_head(dlist *list, void *element);
int dlist_insert_tail(dlist *list, void *element);

// Each removal returns the element, its links cleared, or null.
void *dlist_remove_head(dlist *list);
void *dlist_remove_tail(dlist *list);
void *dlist_remove(dlist *list, void *element);

void *dlist_next(const dlist *list, const void *element);
void *dlist_prev(const dlist *list, const void *element);
inline void *dlist_first(const dlist *list) { return list->head; }
inline void *dlist_last(const dlist *list) { return list->tail; }
inline int dlist_count(const dlist *list) { return list->count; }
