// Each processor's function table: the functions of the loaded image sorted by
// address, with the sample counts of the profiler. The symbol tables build and
// search it (debug/symbols.h); the processor owns it.
#pragma once
#include <cstdint>

struct symbol_table;  // the loader's (libloader/loader/loader.h)

struct profile_entry {
  uint64_t address;
  int32_t symbol;  // index into the symbol table
  uint64_t samples;
  uint64_t last_serial;  // serial + 1 of the last sample that counted it, 0 none
};

struct profile_list {
  int32_t count;
  uint64_t total;             // samples counted
  const symbol_table *table;  // the table it was built from, or null
  profile_entry *entries;     // heap, owned, sorted by address
};

// Frees the entries and forgets the table.
void profile_list_release(profile_list &list);
