// Symbols of the loaded image: the symbol table of the current loader context
// (lookups by name) and each processor's function table (lookups by address,
// profiling). The core reaches the lookups by address through the interface it
// declares (core/symbol_lookup.h: symbol_name_at, symbol_offset_text,
// symbol_function_at); loading symbols installs them there.
#pragma once
#include <cstdint>

#include "core/profile_list.h"
#include "core/symbol_lookup.h"

struct cpu_state;
struct symbol_entry;
struct symbol_table;
struct image_load_host;

// Binding mask bits of profile_init: LOCAL, GLOBAL and WEAK symbols.
constexpr uint32_t SYMBOL_MASK_LOCAL = 1u << 0;
constexpr uint32_t SYMBOL_MASK_GLOBAL = 1u << 1;
constexpr uint32_t SYMBOL_MASK_WEAK = 1u << 2;
constexpr uint32_t SYMBOL_MASK_ALL = SYMBOL_MASK_LOCAL | SYMBOL_MASK_GLOBAL | SYMBOL_MASK_WEAK;

// Function tables.
// Builds the list from the table's functions and objects (sections 1 to
// 0xfeff, a binding in the mask), sorted by address; a list already built
// from the same table only has its counts cleared. 0, or -4 when out of memory.
int profile_init(profile_list *list, const symbol_table *table, uint32_t binding_mask);
void profile_clear(profile_list *list);
void profile_free(profile_list *list);
bool profile_compare_address(const profile_entry &a, const profile_entry &b);
// The function holding the address: the last one starting at or below it
// (sizes are not looked at); null below the first or without entries.
profile_entry *profile_find_by_address(profile_list *list, uint64_t address);
profile_entry *profile_find_by_name(profile_list *list, const char *name);
// One sample for the function holding the address; -8 when none does.
int profile_add_sample(profile_list *list, uint64_t address);
// The name of an entry's symbol.
const char *profile_entry_name(const profile_list *list, const profile_entry *entry);
// The processor's function table while symbols are loaded, else null.
profile_list *symbols_function_table(cpu_state *cpu);

// One symbol table.
const char *symbol_name(const symbol_entry *entry, const symbol_table *table);
uint64_t symbol_value(const symbol_entry *entry);
const symbol_entry *symbol_find_by_name(const symbol_table *table, const char *name);
// The first symbol whose [value, value + size) holds the address, else the
// first of size 0 at exactly the address, else null.
const symbol_entry *symbol_find_by_address(const symbol_table *table, uint64_t address);

// Lookups in the loaded image, for the commands.
// Value of the first symbol with that name; 1 when no image is loaded or it is absent.
int symbol_lookup(const char *name, uint32_t *address);
// A text that begins with a decimal digit is a number (whole text, base prefix
// automatic), any other text a symbol name. 0 ok, 1 not found.
int address_from_text(const char *text, uint32_t *address);
// As address_from_text, but a name must be a function of the processor's
// table; a function that begins with a SAVE gives the address past it. 1 (and
// 0xffffffff) when there is no such function.
int breakpoint_address_from_text(cpu_state *cpu, const char *text, uint32_t *address);
// 1 when processor 0's function table has a function with that name.
int symbol_exists(const char *name);
// Symbol index of the function holding the address; 0 when none.
int32_t symbol_index_at(uint32_t address);
// Index of the function with that name in processor 0's table; -1 when none.
int32_t symbol_index_by_name(const char *name);
// 1 when the symbol's function does not begin with a SAVE (no frame of its own).
int symbol_is_leaf(int32_t index);
void report_no_such_symbol(const char *name);
// "0x%08llx %-30s\n" for every symbol with a name, in table order.
void symbols_print();
// Calls fn with the value and name of every symbol with a name, in table order.
void symbols_for_each(void (*fn)(void *user, uint64_t value, const char *name), void *user);

// Life cycle.
// Every processor's function table freed, the current loader context freed,
// profiling stopped, the thread-awareness state reset. Before every load.
void symbols_clear();
// After a load with symbols: every configured processor's function table built
// from the table, the count of profiled functions set, the lookups installed.
void symbols_loaded(const symbol_table *table);
// The symbol entries of the loader's front end (symbols_clear, symbols_loaded).
void symbols_fill_load_host(image_load_host *host);
