/*
 * Keeps intrusive singly linked lists: each element's next pointer lies link_offset bytes into the
 * element, so the list allocates nothing and the caller owns every element. Head, tail and count
 * change together on each insert and remove. The tail makes appending constant time, while
 * removing anything but the head walks from the head to find the predecessor.
 */
#include "lib/util/slist.h"

namespace {
// Returns a reference, so callers both read and overwrite the link stored inside the element.
void *&link_of(const slist *list, void *element) {
  return *reinterpret_cast<void **>(static_cast<char *>(element) + list->link_offset);
}
}  // namespace

void slist_init(slist *list, int link_offset) {
  list->head = nullptr;
  list->tail = nullptr;
  list->link_offset = link_offset;
  list->count = 0;
  list->compare = nullptr;
  list->compare_data = nullptr;
}

void slist_clear(slist *list, slist_free_fn free_fn) {
  if (free_fn) {
    void *element = list->head;
    while (element) {
      // The element may be gone after the call.
      void *next = link_of(list, element);
      free_fn(element);
      element = next;
    }
  }
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
}

void *slist_next(const slist *list, const void *element) {
  return link_of(list, const_cast<void *>(element));
}

int slist_insert_head(slist *list, void *element) {
  link_of(list, element) = list->head;
  list->head = element;
  if (!list->tail) list->tail = element;
  return ++list->count;
}

int slist_insert_tail(slist *list, void *element) {
  link_of(list, element) = nullptr;
  if (list->tail)
    link_of(list, list->tail) = element;
  else
    list->head = element;
  list->tail = element;
  return ++list->count;
}

int slist_insert_after(slist *list, void *element, void *new_element) {
  // A null element means before everything, so the new element becomes the head.
  if (!element) return slist_insert_head(list, new_element);
  link_of(list, new_element) = link_of(list, element);
  link_of(list, element) = new_element;
  if (list->tail == element) list->tail = new_element;
  return ++list->count;
}

void slist_set_compare(slist *list, slist_compare_fn compare, void *user) {
  list->compare = compare;
  list->compare_data = user;
}

int slist_insert_sorted(slist *list, void *element) {
  if (!list->compare || !list->head) return slist_insert_tail(list, element);
  void *prev = nullptr;
  void *cur = list->head;
  // Using ">= 0" walks past equal elements, so equals keep their insertion order: inserting 3 into
  // 1,3,5 stops at 5 and lands after the existing 3.
  while (cur && list->compare(element, cur, list->compare_data) >= 0) {
    prev = cur;
    cur = link_of(list, cur);
  }
  if (!prev) return slist_insert_head(list, element);
  return slist_insert_after(list, prev, element);
}

int slist_append_chain(slist *list, void *first) {
  if (!first) return list->count;
  if (list->tail)
    link_of(list, list->tail) = first;
  else
    list->head = first;
  void *last = first;
  int added = 1;
  // Counts the appended chain by following its links, so the chain must end in a null link.
  while (void *next = link_of(list, last)) {
    last = next;
    ++added;
  }
  list->tail = last;
  list->count += added;
  return list->count;
}

void *slist_remove_head(slist *list) {
  void *element = list->head;
  if (!element) return nullptr;
  list->head = link_of(list, element);
  if (!list->head) list->tail = nullptr;
  link_of(list, element) = nullptr;
  --list->count;
  return element;
}

void *slist_remove(slist *list, void *element) {
  if (!element) return nullptr;
  if (list->head == element) return slist_remove_head(list);
  // Finds the predecessor by walking from the head; an element not in the list gives null and
  // leaves the list unchanged.
  for (void *prev = list->head; prev; prev = link_of(list, prev)) {
    if (link_of(list, prev) == element) return slist_remove_after(list, prev);
  }
  return nullptr;
}

void *slist_remove_after(slist *list, void *element) {
  if (!element) return nullptr;
  void *victim = link_of(list, element);
  if (!victim) return nullptr;
  link_of(list, element) = link_of(list, victim);
  if (list->tail == victim) list->tail = element;
  link_of(list, victim) = nullptr;
  --list->count;
  return victim;
}
