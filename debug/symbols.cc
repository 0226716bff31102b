/*
 * Builds and queries the symbol lookups of the loaded image. Each processor's function table is an
 * address-sorted array of entries that refer back to the current loader context's symbol table by
 * index, so address lookups use a binary search while name lookups scan in order. The by-address
 * helpers read the current processor's table and the by-name helpers read the table of cpu_first.
 * symbols_loaded installs kLookups for the core and builds the tables. symbols_clear frees the
 * tables, the loader context and the thread state before a load.
 */
#include "debug/symbols.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/interruptible.h"
#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "debug/os_threads.h"
#include "libloader/loader/image_load.h"
#include "libloader/loader/loader.h"

namespace {

// Section indices outside 1 to 0xfeff (index 0, or the reserved range above) keep a symbol out of
// every function table.
constexpr uint16_t SECTION_FIRST = 1;
constexpr uint16_t SECTION_LAST = 0xfeff;  // below the reserved section indices

// Flushes stdout first so that output already printed comes before the message on stderr, then
// aborts without returning.
[[noreturn]] void symbols_assert_fail(const char *text, const char *path, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", text, path, line);
  std::abort();
}
// A misuse by the caller, fatal: the text names what was null.
#define SYMBOLS_ASSERT(cond, text, path) \
  ((cond) ? (void)0 : symbols_assert_fail(text, path, __LINE__))

// Binding 0, 1 or 2 selects mask bit 0, 1 or 2. A symbol is kept when it is an object or a
// function, or when it has no type and is global or weak. So a local symbol with no type is
// dropped even under SYMBOL_MASK_ALL.
bool kept_in_function_table(const symbol_entry &s, uint32_t mask) {
  if (s.section < SECTION_FIRST || s.section > SECTION_LAST) return false;
  const uint8_t binding = symbol_binding(s);
  if (binding > 2 || (mask & (1u << binding)) == 0) return false;
  const uint8_t type = symbol_type(s);
  if (type == SYMBOL_TYPE_OBJECT || type == SYMBOL_TYPE_FUNC) return true;
  return type == SYMBOL_TYPE_NOTYPE &&
         (binding == SYMBOL_BIND_GLOBAL || binding == SYMBOL_BIND_WEAK);
}

// The symbols of the last successful load, or null.
const loader_context *loaded_context() {
  // Without an image format or a non-empty symbol array, every lookup acts as though nothing were
  // loaded.
  const loader_context *ctx = loader_current();
  if (!ctx || ctx->format == image_format::none || ctx->symbols.count <= 0 || !ctx->symbols.entries)
    return nullptr;
  return ctx;
}

// The processor's function table while it belongs to the loaded symbols.
profile_list *loaded_list(cpu_state *cpu) {
  // The pointer comparison accepts only a list built from the current context's table, so a list
  // left from an earlier load is not used; while no function is profiled there is no list at all.
  if (!cpu || !machine_exists() || profiled_function_count() == 0) return nullptr;
  const loader_context *ctx = loaded_context();
  if (!ctx || cpu->profile.table != &ctx->symbols || cpu->profile.count <= 0) return nullptr;
  return &cpu->profile;
}

profile_list *selected_list() { return machine_exists() ? loaded_list(current_cpu()) : nullptr; }

const char *entry_name(const profile_list *list, const profile_entry *e) {
  return profile_entry_name(list, e);
}

// Gives empty text rather than null when no function holds the address.
const char *lookup_name_at(uint32_t address) {
  profile_list *list = selected_list();
  const profile_entry *e = list ? profile_find_by_address(list, address) : nullptr;
  return e ? entry_name(list, e) : "";
}

// Returns a static buffer that each call rewrites, empty at a function's start. For example,
// 0x40001010 inside a function at 0x40001000 gives " + 0x10".
const char *lookup_offset_text(uint32_t address) {
  static char text[32];
  text[0] = '\0';
  profile_list *list = selected_list();
  const profile_entry *e = list ? profile_find_by_address(list, address) : nullptr;
  if (e && address != e->address)
    std::snprintf(text, sizeof text, " + 0x%x", static_cast<uint32_t>(address - e->address));
  return text;
}

// Returns 0 with the name and start, or 1 with an empty name and start 0. Either out-pointer may
// be null.
int lookup_function_at(uint32_t address, const char **name, uint32_t *start) {
  profile_list *list = selected_list();
  const profile_entry *e = list ? profile_find_by_address(list, address) : nullptr;
  if (name) *name = e ? entry_name(list, e) : "";
  if (start) *start = e ? static_cast<uint32_t>(e->address) : 0;
  return e ? 0 : 1;
}

// symbols_loaded installs this table for the core.
constexpr symbol_lookup_ops kLookups = {lookup_name_at, lookup_offset_text, lookup_function_at};

}  // namespace

// ---------------------------------------------------------------------------
// Function tables

bool profile_compare_address(const profile_entry &a, const profile_entry &b) {
  return a.address < b.address;
}

// Rebuilding from the same non-empty table keeps the entries and only zeroes their counts.
// Otherwise the array is sized for every symbol, but only the kept ones fill it. Returns -4
// (LOADER_ERR_NOMEM) when the array cannot be allocated.
int profile_init(profile_list *list, const symbol_table *table, uint32_t binding_mask) {
  if (list->table == table && list->count > 0) {
    profile_clear(list);
    return 0;
  }
  profile_list_release(*list);
  list->table = table;
  if (!table || table->count <= 0 || !table->entries) return 0;
  list->entries = new (std::nothrow) profile_entry[static_cast<size_t>(table->count)];
  if (!list->entries) return LOADER_ERR_NOMEM;
  int32_t n = 0;
  for (int32_t i = 0; i < table->count; ++i) {
    const symbol_entry &s = table->entries[i];
    if (!kept_in_function_table(s, binding_mask)) continue;
    // The entry stores the symbol's index i, and profile_entry_name reads the name back through
    // it; the name therefore depends on the table staying alive.
    list->entries[n++] = profile_entry{s.value, i, 0, 0};
  }
  // Stable, so that functions at one address keep their symbol order.
  std::stable_sort(list->entries, list->entries + n, profile_compare_address);
  // The number kept, which may be below table->count.
  list->count = n;
  return 0;
}

void profile_clear(profile_list *list) {
  SYMBOLS_ASSERT(list != nullptr, "pro", "debug/symbols");
  for (int32_t i = 0; i < list->count; ++i) {
    list->entries[i].samples = 0;
    list->entries[i].last_serial = 0;  // no sample has counted it
  }
  list->total = 0;
}

void profile_free(profile_list *list) {
  if (list) profile_list_release(*list);
}

// Relies on the entries being sorted by address, as profile_init leaves them.
profile_entry *profile_find_by_address(profile_list *list, uint64_t address) {
  if (!list || !list->table || list->count <= 0 || !list->entries) return nullptr;
  profile_entry *end = list->entries + list->count;
  // The first entry above the address; the one before it holds the address.
  profile_entry *above =
      std::upper_bound(list->entries, end, address,
                       [](uint64_t a, const profile_entry &e) { return a < e.address; });
  // With entries at 0x1000 and 0x2000, address 0x1800 stops above at 0x2000 and gives the 0x1000
  // entry; 0x0800 stops at the first entry and gives null.
  return above == list->entries ? nullptr : above - 1;
}

// Linear scan that returns the first match in address order.
profile_entry *profile_find_by_name(profile_list *list, const char *name) {
  if (!list || !list->table || !name) return nullptr;
  for (int32_t i = 0; i < list->count; ++i)
    if (std::strcmp(entry_name(list, &list->entries[i]), name) == 0) return &list->entries[i];
  return nullptr;
}

const char *profile_entry_name(const profile_list *list, const profile_entry *e) {
  // Gives empty text when the entry's index lies outside the table.
  if (!list || !list->table || !e || e->symbol < 0 || e->symbol >= list->table->count) return "";
  return symbol_table_name(*list->table, list->table->entries[e->symbol]);
}

profile_list *symbols_function_table(cpu_state *cpu) { return loaded_list(cpu); }

int profile_add_sample(profile_list *list, uint64_t address) {
  profile_entry *e = profile_find_by_address(list, address);
  if (!e) return LOADER_ERR_NO_SYMBOL;
  e->samples++;
  // The total grows with each entry's count, so it equals the sum of the samples added here.
  list->total++;
  return 0;
}

// ---------------------------------------------------------------------------
// One symbol table

const char *symbol_name(const symbol_entry *entry, const symbol_table *table) {
  SYMBOLS_ASSERT(table != nullptr, "symbols != NULL", "libloader/loader/elf");
  return symbol_table_name(*table, *entry);
}

uint64_t symbol_value(const symbol_entry *entry) { return entry->value; }

// Linear scan that returns the first symbol in table order; a null name gives null.
const symbol_entry *symbol_find_by_name(const symbol_table *table, const char *name) {
  SYMBOLS_ASSERT(table != nullptr, "sym != NULL", "libloader/loader/elf");
  if (!name || !table->entries) return nullptr;
  for (int32_t i = 0; i < table->count; ++i)
    if (std::strcmp(symbol_table_name(*table, table->entries[i]), name) == 0)
      return &table->entries[i];
  return nullptr;
}

// Two passes, so that a sized symbol covering the address wins over a zero-size label at it, even
// when the label comes first in the table.
const symbol_entry *symbol_find_by_address(const symbol_table *table, uint64_t address) {
  SYMBOLS_ASSERT(table != nullptr, "sym != NULL", "libloader/loader/elf");
  if (!table->entries) return nullptr;
  for (int32_t i = 0; i < table->count; ++i) {
    const symbol_entry &s = table->entries[i];
    // Subtracting before comparing avoids overflowing value + size. For example, value 0x1000 with
    // size 0x20 holds 0x1000 to 0x101f.
    if (address >= s.value && address - s.value < s.size) return &s;
  }
  for (int32_t i = 0; i < table->count; ++i) {
    const symbol_entry &s = table->entries[i];
    if (s.size == 0 && s.value == address) return &s;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Lookups in the loaded image

int symbol_lookup(const char *name, uint32_t *address) {
  const loader_context *ctx = loaded_context();
  // No symbol is named by the empty text (the table's first entry has no name).
  if (!ctx || !name || !*name) return 1;
  const symbol_entry *s = symbol_find_by_name(&ctx->symbols, name);
  if (!s) return 1;
  *address = static_cast<uint32_t>(s->value);
  return 0;
}

int address_from_text(const char *text, uint32_t *address) {
  if (!text) return 1;
  // Only the first character decides: "0x40" is a number, "1abc" is also taken as a number and
  // then fails, and "_start" is a name.
  if (std::isdigit(static_cast<unsigned char>(text[0])))
    return parse_u32_strict(text, address) == 0 ? 0 : 1;
  return symbol_lookup(text, address);
}

int breakpoint_address_from_text(cpu_state *cpu, const char *text, uint32_t *address) {
  if (!text) return 1;
  if (std::isdigit(static_cast<unsigned char>(text[0])))
    return parse_u32_strict(text, address) == 0 ? 0 : 1;
  profile_list *list = loaded_list(cpu);
  // An empty name matches nothing, even though the table's first entry has no name.
  const profile_entry *e = list && *text ? profile_find_by_name(list, text) : nullptr;
  if (!e) {
    *address = 0xffffffffu;
    return 1;
  }
  // The SAVE is one 4-byte instruction, so a non-leaf function at 0x40001000 gives 0x40001004,
  // while leaves and objects keep their start.
  uint32_t a = static_cast<uint32_t>(e->address);
  // Past the SAVE, where the function's own frame exists.
  if (symbol_type(list->table->entries[e->symbol]) == SYMBOL_TYPE_FUNC &&
      !symbol_is_leaf(e->symbol))
    a += 4;
  *address = a;
  return 0;
}

int symbol_exists(const char *name) {
  if (!machine_exists() || !name || !*name) return 0;
  return profile_find_by_name(loaded_list(cpu_first()), name) ? 1 : 0;
}

// Index 0 is also the table's first entry, the one without a name.
int32_t symbol_index_at(uint32_t address) {
  const profile_entry *e = profile_find_by_address(selected_list(), address);
  return e ? e->symbol : 0;
}

int32_t symbol_index_by_name(const char *name) {
  if (!machine_exists() || !name || !*name) return -1;
  const profile_entry *e = profile_find_by_name(loaded_list(cpu_first()), name);
  return e ? e->symbol : -1;
}

// leaf runs parallel to the symbol table. Without it, or for an index out of range, a symbol
// counts as not a leaf.
int symbol_is_leaf(int32_t index) {
  const loader_context *ctx = loaded_context();
  if (!ctx || !ctx->leaf || index < 0 || index >= ctx->symbols.count) return 0;
  return ctx->leaf[index] ? 1 : 0;
}

void report_no_such_symbol(const char *name) {
  sim_printf("no such symbol: %s\n", name ? name : "");
}

// work_poll lets a long listing be stopped; entries with name offset 0 are skipped.
void symbols_print() {
  const loader_context *ctx = loaded_context();
  if (!ctx) return;
  const symbol_table &t = ctx->symbols;
  work_poll poll;
  for (int32_t i = 0; i < t.count && !poll.stop(); ++i) {
    const symbol_entry &s = t.entries[i];
    if (s.name == 0) continue;
    sim_printf("0x%08llx %-30s\n", static_cast<unsigned long long>(s.value),
               symbol_table_name(t, s));
  }
}

void symbols_for_each(void (*fn)(void *user, uint64_t value, const char *name), void *user) {
  const loader_context *ctx = loaded_context();
  if (!ctx) return;
  const symbol_table &t = ctx->symbols;
  work_poll poll;
  for (int32_t i = 0; i < t.count && !poll.stop(); ++i) {
    const symbol_entry &s = t.entries[i];
    if (s.name != 0) fn(user, s.value, symbol_table_name(t, s));
  }
}

// ---------------------------------------------------------------------------
// Life cycle

void symbols_clear() {
  // Profiling state lives in the machine, so it is reset only when a machine exists; the loader
  // context and thread state are freed either way.
  if (machine_exists()) {
    for (cpu_state &c : cpu_array()) profile_free(&c.profile);
    profile_sample_period() = 0;
    profiled_function_count() = 0;
    profile_sample_serial() = 0;
  }
  loader_current_free();
  os_threads_reset();
}

void symbols_loaded(const symbol_table *table) {
  // The lookups are installed even when there is no machine or table.
  symbol_lookup_install(&kLookups);
  if (!machine_exists() || !table) return;
  for (int i = 0; i < cpu_count(); ++i) {
    // A failure on one processor is reported, and the remaining processors are still built.
    if (profile_init(&cpu_array()[i].profile, table, SYMBOL_MASK_ALL) != 0)
      sim_printf("Could not build the function table of CPU %d\n", i);
  }
  // Uses the current processor's count, which loaded_list checks before it returns any table.
  profiled_function_count() = current_cpu() ? current_cpu()->profile.count : 0;
}

void symbols_fill_load_host(image_load_host *host) {
  host->symbols_clear = symbols_clear;
  host->symbols_loaded = symbols_loaded;
}
