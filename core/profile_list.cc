/*
 * Frees a function table's entries and returns it to empty.
 */
#include "core/profile_list.h"

void profile_list_release(profile_list &list) {
  delete[] list.entries;
  list.entries = nullptr;
  list.count = 0;
  list.total = 0;
  list.table = nullptr;
}
