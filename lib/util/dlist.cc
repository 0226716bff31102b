/*
 * Keeps caller-owned elements in a doubly linked list through next and prev pointer fields at the
 * byte offsets given to dlist_init, so the list allocates nothing. Only head, tail and count live
 * in the list; each insertion and removal rewires the neighbours' fields and keeps those three in
 * step.
 */
#include "lib/util/dlist.h"

namespace {
// Gives the element's link field as a reference, so callers can both read and assign it.
void *&next_of(const dlist *list, const void *element) {
  return *reinterpret_cast<void **>(const_cast<char *>(static_cast<const char *>(element)) +
                                    list->next_offset);
}
void *&prev_of(const dlist *list, const void *element) {
  return *reinterpret_cast<void **>(const_cast<char *>(static_cast<const char *>(element)) +
                                    list->prev_offset);
}

// Cheap membership test: an unlinked end must be the list's own end.
bool looks_linked(const dlist *list, const void *element) {
  // An element with a null prev must be the head and one with a null next the tail; an element
  // with both links null passes only if head and tail both point at it.
  if (!element || list->count == 0) return false;
  if (!prev_of(list, element) && list->head != element) return false;
  if (!next_of(list, element) && list->tail != element) return false;
  return true;
}
}  // namespace

void dlist_init(dlist *list, int next_offset, int prev_offset) {
  list->head = nullptr;
  list->tail = nullptr;
  list->next_offset = next_offset;
  list->prev_offset = prev_offset;
  list->count = 0;
}

void dlist_clear(dlist *list, dlist_free_fn free_fn) {
  if (free_fn) {
    // The next link is read before it is cleared, and free_fn comes last because it may release
    // the element's memory.
    while (void *element = list->head) {
      list->head = next_of(list, element);
      next_of(list, element) = nullptr;
      prev_of(list, element) = nullptr;
      free_fn(element);
    }
  }
  // Without free_fn the elements keep whatever links they had.
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
}

void *dlist_next(const dlist *list, const void *element) { return next_of(list, element); }
void *dlist_prev(const dlist *list, const void *element) { return prev_of(list, element); }

int dlist_insert_head(dlist *list, void *element) {
  prev_of(list, element) = nullptr;
  next_of(list, element) = list->head;
  // On an empty list the new element is also the tail.
  if (list->head)
    prev_of(list, list->head) = element;
  else
    list->tail = element;
  list->head = element;
  return ++list->count;
}

int dlist_insert_tail(dlist *list, void *element) {
  next_of(list, element) = nullptr;
  prev_of(list, element) = list->tail;
  if (list->tail)
    next_of(list, list->tail) = element;
  else
    list->head = element;
  list->tail = element;
  return ++list->count;
}

int dlist_insert_before(dlist *list, void *element, void *new_element) {
  // A null anchor means after the last element; an anchor at the head goes through
  // dlist_insert_head so that head is updated.
  if (!element) return dlist_insert_tail(list, new_element);
  void *prev = prev_of(list, element);
  if (!prev) return dlist_insert_head(list, new_element);
  prev_of(list, new_element) = prev;
  next_of(list, new_element) = element;
  next_of(list, prev) = new_element;
  prev_of(list, element) = new_element;
  return ++list->count;
}

int dlist_insert_after(dlist *list, void *element, void *new_element) {
  if (!element) return dlist_insert_head(list, new_element);
  void *next = next_of(list, element);
  if (!next) return dlist_insert_tail(list, new_element);
  prev_of(list, new_element) = element;
  next_of(list, new_element) = next;
  next_of(list, element) = new_element;
  prev_of(list, next) = new_element;
  return ++list->count;
}

void *dlist_remove(dlist *list, void *element) {
  if (!looks_linked(list, element)) return nullptr;
  void *prev = prev_of(list, element);
  void *next = next_of(list, element);
  // An end of the list has no neighbour to patch, so head or tail moves instead; removing the only
  // element sets both to null.
  if (prev)
    next_of(list, prev) = next;
  else
    list->head = next;
  if (next)
    prev_of(list, next) = prev;
  else
    list->tail = prev;
  next_of(list, element) = nullptr;
  prev_of(list, element) = nullptr;
  --list->count;
  return element;
}

void *dlist_remove_head(dlist *list) {
  return list->head ? dlist_remove(list, list->head) : nullptr;
}
void *dlist_remove_tail(dlist *list) {
  return list->tail ? dlist_remove(list, list->tail) : nullptr;
}
