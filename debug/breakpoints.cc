/*
 * Keeps every processor's arrays of breakpoints and watchpoints, each entry an address and an id.
 * kind_view lets one set of routines (add, grow, remove, lookup) serve both kinds, through member
 * pointers into cpu_state and references into the machine's breakpoint_tables. All processors'
 * arrays of one kind share one capacity, which grow doubles for all of them together once the
 * kind's total of ids reaches it. Each add, delete, clear or reallocation ends in checks_follow,
 * so the processors' needs-checks words track the tables. The debugger link's ids sit in a
 * separate growable list, which lets it remove them by address or all at once.
 */
#include "debug/breakpoints.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interruptible.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/symbol_lookup.h"

// Called with a null block for the arrays and with the old list for the debugger's ids; what it
// returns is released with std::free.
void *(*breakpoint_allocator)(void *block, size_t size) = std::realloc;

namespace {

constexpr uint32_t GDB_IDS_FIRST_CAPACITY = 32;
// Every bit set; add keeps only the configured processors of it.
constexpr uint32_t ALL_CPUS = 0xffffffffu;

// The two kinds differ only in which arrays, counts, capacity and total they use.
struct kind_view {
  // Member pointers that pick the cpu_state fields of one kind.
  breakpoint_entry *cpu_state::*array;
  uint32_t cpu_state::*count;
  uint32_t cpu_state::*capacity;
  // The table's own array pointers; each processor's array pointer mirrors its slot.
  breakpoint_entry *(&owned)[MAX_NUM_CPUS];
  uint32_t &table_capacity;
  // Ids of the kind handed out and not deleted; compared with table_capacity to decide growth.
  uint32_t &total;
  const char *grow_failed;
  const char *limit_reached;
};

// The references bind to breakpoint_state(), so a view works on the machine's live tables, not a
// copy.
kind_view breakpoints_view() {
  breakpoint_tables &t = breakpoint_state();
  return {&cpu_state::breakpoints,
          &cpu_state::bp_count,
          &cpu_state::bp_capacity,
          t.bp_arrays,
          t.bp_capacity,
          t.bp_total,
          "Could not allocate more breakpoints, no breakpoint inserted\n",
          "INTERNAL ERROR: CPU %d breakpoint limit reached (%d), no breakpoint inserted\n"};
}

kind_view watchpoints_view() {
  breakpoint_tables &t = breakpoint_state();
  return {&cpu_state::watchpoints,
          &cpu_state::wp_count,
          &cpu_state::wp_capacity,
          t.wp_arrays,
          t.wp_capacity,
          t.wp_total,
          "Could not allocate more watchpoints, no watchpoint inserted\n",
          "INTERNAL ERROR: CPU %d watchpoint limit reached (%d), no watchpoint inserted\n"};
}

// The processors' needs-checks words follow every change of the tables.
void checks_follow() {
  for (cpu_state &c : cpu_array()) cpu_needs_checks_update(&c);
}

uint32_t configured_mask() {
  const int n = cpu_count();
  // n processors give the low n bits, e.g. 4 gives 0xf; 32 or more gives every bit, as shifting 1u
  // by 32 is undefined.
  return n >= 32 ? ALL_CPUS : (1u << n) - 1;
}

breakpoint_entry *allocate_entries(uint32_t capacity) {
  // Widened to size_t before the multiply, so the byte count does not wrap at 32 bits.
  const size_t bytes = size_t{capacity} * sizeof(breakpoint_entry);
  auto *p = static_cast<breakpoint_entry *>(breakpoint_allocator(nullptr, bytes));
  // Zeroed, so the slots past the count read as address 0, id 0.
  if (p) std::memset(p, 0, bytes);
  return p;
}

void free_arrays(breakpoint_tables &t) {
  // Every slot up to MAX_NUM_CPUS, not only the configured processors; the table capacities stay
  // for breakpoints_init to reuse.
  for (int i = 0; i < MAX_NUM_CPUS; ++i) {
    cpu_state &c = cpu_array()[i];
    std::free(t.bp_arrays[i]);
    std::free(t.wp_arrays[i]);
    t.bp_arrays[i] = t.wp_arrays[i] = nullptr;
    // Counts and capacities go to 0 with the pointers, so no processor still refers to a freed
    // array.
    c.breakpoints = c.watchpoints = nullptr;
    c.bp_count = c.wp_count = 0;
    c.bp_capacity = c.wp_capacity = 0;
  }
  checks_follow();
}

void clear_counts() {
  breakpoint_tables &t = breakpoint_state();
  t.id_counter = 0;
  t.bp_total = 0;
  t.wp_total = 0;
  for (cpu_state &c : cpu_array()) {
    c.bp_count = 0;
    c.wp_count = 0;
    c.other_stop_counts[0] = 0;
    c.other_stop_counts[1] = 0;
    c.wp_hit = 0;
  }
  checks_follow();
}

// The arrays exist from start-up on; a machine made without start-up gets them on first use.
bool tables_ready() {
  // The first processor's breakpoint array stands for all of them; a null one (never made, or a
  // failed init) makes this try breakpoints_init again.
  return breakpoint_state().bp_arrays[0] != nullptr || breakpoints_init() == 0;
}

// Doubles every processor's array of the kind; all or nothing.
bool grow(const kind_view &k) {
  const uint32_t old_capacity = k.table_capacity;
  const uint32_t new_capacity = old_capacity * 2;
  // Every new array is allocated before any old one is touched, so a failure leaves all arrays and
  // capacities as they were; e.g. 64 becomes 128 on every processor.
  breakpoint_entry *fresh[MAX_NUM_CPUS]{};
  for (int i = 0; i < MAX_NUM_CPUS; ++i) {
    fresh[i] = allocate_entries(new_capacity);
    if (!fresh[i]) {
      for (breakpoint_entry *p : fresh) std::free(p);
      return false;
    }
  }
  for (int i = 0; i < MAX_NUM_CPUS; ++i) {
    cpu_state &c = cpu_array()[i];
    if (k.owned[i])
      std::memcpy(fresh[i], k.owned[i], size_t{c.*k.count} * sizeof(breakpoint_entry));
    std::free(k.owned[i]);
    k.owned[i] = fresh[i];
    c.*k.array = fresh[i];
    c.*k.capacity = new_capacity;
  }
  k.table_capacity = new_capacity;
  return true;
}

int add(const kind_view &k, uint32_t address, uint32_t mask, uint32_t *id) {
  if (!tables_ready()) return 1;
  // A mask without a configured processor would only use up an id.
  if ((mask & configured_mask()) == 0) return 1;
  // Growth happens only once the total reaches capacity; when it fails no id is taken.
  if (k.total >= k.table_capacity && !grow(k)) {
    sim_printf("%s", k.grow_failed);
    return 1;
  }
  ++k.total;
  // The total and the shared id counter advance once per call, whatever the mask; pre-increment
  // makes the first id 1.
  const uint32_t new_id = ++breakpoint_state().id_counter;
  // Mask bits at or above cpu_count() are ignored.
  for (int i = 0; i < cpu_count(); ++i) {
    if (!(mask & (1u << i))) continue;
    cpu_state &c = cpu_array()[i];
    uint32_t &count = c.*k.count;
    if (count < k.table_capacity) {
      (c.*k.array)[count++] = {address, new_id};
    } else {
      // A processor whose array is full is skipped with a message; the id is still issued on the
      // others and 0 returned.
      sim_printf(k.limit_reached, i, static_cast<int>(k.table_capacity));
    }
  }
  if (id) *id = new_id;
  checks_follow();
  return 0;
}

// Removes every entry with the id from one processor's array; true when one was there.
bool remove_from_cpu(cpu_state &c, const kind_view &k, uint32_t id) {
  breakpoint_entry *a = c.*k.array;
  uint32_t &count = c.*k.count;
  // Compacts in place and keeps order: ids 3 5 3 7 without 3 become 5 7, count 2.
  uint32_t kept = 0;
  for (uint32_t j = 0; j < count; ++j)
    if (a[j].id != id) a[kept++] = a[j];
  const bool removed = kept != count;
  count = kept;
  return removed;
}

int remove_id(const kind_view &k, uint32_t id) {
  bool removed = false;
  for (int i = 0; i < MAX_NUM_CPUS; ++i)
    if (remove_from_cpu(cpu_array()[i], k, id)) removed = true;
  if (!removed) return 1;
  checks_follow();
  // One decrement per id, matching add's single increment per id; held at 0 rather than wrapping.
  if (k.total > 0) --k.total;
  return 0;
}

bool cpu_holds(const cpu_state &c, const kind_view &k, uint32_t id, uint32_t *address) {
  const breakpoint_entry *a = c.*k.array;
  for (uint32_t j = 0; j < c.*k.count; ++j) {
    if (a[j].id != id) continue;
    if (address) *address = a[j].address;
    return true;
  }
  return false;
}

bool any_cpu_holds(const kind_view &k, uint32_t id) {
  for (const cpu_state &c : cpu_array())
    if (cpu_holds(c, k, id, nullptr)) return true;
  return false;
}

void delete_all(const kind_view &k) {
  // Arrays and capacity stay, and the id counter is not reset, so deleted ids are not issued
  // again.
  for (cpu_state &c : cpu_array()) c.*k.count = 0;
  k.total = 0;
  checks_follow();
}

// A debugger-owned entry of the kind at the (aligned) address, on any processor.
bool find_owned_at(const kind_view &k, uint32_t address, uint32_t *id) {
  for (const cpu_state &c : cpu_array()) {
    const breakpoint_entry *a = c.*k.array;
    for (uint32_t j = 0; j < c.*k.count; ++j) {
      // Only ids in the debugger's list match, so a user breakpoint at the same address stays.
      if (a[j].address != address || !gdb_ids_contains(a[j].id)) continue;
      *id = a[j].id;
      return true;
    }
  }
  return false;
}

int gdb_insert(const kind_view &k, uint32_t address) {
  uint32_t id = 0;
  if (add(k, address, ALL_CPUS, &id) != 0) return 1;
  if (gdb_ids_add(id) != 0) {
    // An id the debugger cannot remove again must not stay behind.
    remove_id(k, id);
    return 1;
  }
  return 0;
}

int gdb_remove(const kind_view &k, uint32_t address, const char *internal_error) {
  // Insert stores the address unchanged; removal compares with the two low bits cleared, so
  // 0x40001003 matches an entry at 0x40001000.
  const uint32_t aligned = address & ~3u;
  uint32_t id = 0;
  if (!find_owned_at(k, aligned, &id)) return 1;
  // Repeats until no debugger entry is left at the address, so several inserts there all go in one
  // call.
  do {
    if (remove_id(k, id) != 0) {
      sim_printf("%s", internal_error);
      return 1;
    }
    gdb_ids_remove(id);
  } while (find_owned_at(k, aligned, &id));
  return 0;
}

// Printed when an id the debugger list holds cannot be removed from the tables.
constexpr const char kBreakpointInconsistent[] =
    "INTERNAL ERROR: 120549dd533fcbe106b4b0858c07b381\n";
constexpr const char kWatchpointInconsistent[] =
    "INTERNAL ERROR: eee68ab1823736d5c4589e0c8a2818ea\n";

}  // namespace

int breakpoints_init() {
  breakpoint_tables &t = breakpoint_state();
  // Drops any earlier arrays first, so a second call discards every entry.
  free_arrays(t);
  for (int i = 0; i < MAX_NUM_CPUS; ++i) {
    t.bp_arrays[i] = allocate_entries(t.bp_capacity);
    t.wp_arrays[i] = allocate_entries(t.wp_capacity);
    if (!t.bp_arrays[i] || !t.wp_arrays[i]) {
      sim_printf("Could not allocate memory for %u breakpoints and %u watchpoints\n", t.bp_capacity,
                 t.wp_capacity);
      // After a failed allocation no processor has arrays; tables_ready will try again on the next
      // add.
      free_arrays(t);
      return 1;
    }
    cpu_state &c = cpu_array()[i];
    c.breakpoints = t.bp_arrays[i];
    c.watchpoints = t.wp_arrays[i];
    c.bp_capacity = t.bp_capacity;
    c.wp_capacity = t.wp_capacity;
  }
  // Also resets the id counter, so ids start from 1 on the fresh arrays.
  clear_counts();
  return 0;
}

int breakpoint_add(uint32_t address, uint32_t mask, int print, uint32_t *id) {
  uint32_t new_id = 0;
  if (add(breakpoints_view(), address, mask, &new_id) != 0) return 1;
  if (print)
    sim_printf("breakpoint %u at 0x%08x:  %s%s\n", new_id, address, symbol_name_at(address),
               symbol_offset_text(address));
  if (id) *id = new_id;
  return 0;
}

int watchpoint_add(uint32_t address, uint32_t mask, int print, uint32_t *id) {
  uint32_t new_id = 0;
  if (add(watchpoints_view(), address, mask, &new_id) != 0) return 1;
  if (print) sim_printf("watchpoint %d at 0x%08x\n", static_cast<int>(new_id), address);
  if (id) *id = new_id;
  return 0;
}

int breakpoint_add_checked(uint32_t address, uint32_t mask, int print, uint32_t *id) {
  // A mask of 0 fails before tables_ready, so it never triggers breakpoints_init.
  return mask == 0 ? 1 : breakpoint_add(address, mask, print, id);
}

int watchpoint_add_checked(uint32_t address, uint32_t mask, int print, uint32_t *id) {
  return mask == 0 ? 1 : watchpoint_add(address, mask, print, id);
}

int breakpoint_delete(uint32_t id) { return remove_id(breakpoints_view(), id); }
int watchpoint_delete(uint32_t id) { return remove_id(watchpoints_view(), id); }

void breakpoints_delete_all() {
  delete_all(breakpoints_view());
  // Only deleting all breakpoints clears other_stop_counts; deleting all watchpoints leaves them.
  for (cpu_state &c : cpu_array()) c.other_stop_counts[0] = c.other_stop_counts[1] = 0;
}

void watchpoints_delete_all() { delete_all(watchpoints_view()); }

void cpu_mask_format(uint32_t mask, std::string *text, int braces) {
  // mask & (mask - 1) clears the lowest set bit, so it is nonzero for two or more processors: 0x5
  // with braces gives "{0 2}", 0x4 gives "2", and 0 gives nothing.
  const bool several = (mask & (mask - 1)) != 0;
  if (braces && several) *text += '{';
  bool first = true;
  char number[16];
  for (int i = 0; i < 32; ++i) {
    if (!(mask & (1u << i))) continue;
    std::snprintf(number, sizeof number, "%s%i", first ? "" : " ", i);
    *text += number;
    first = false;
  }
  if (braces && several) *text += '}';
}

void breakpoints_print(std::string *text) {
  sim_printf("NUM   ADDRESS     MASK        TYPE        EN CPU           SYMBOL\n");
  const kind_view bp = breakpoints_view();
  const kind_view wp = watchpoints_view();
  const uint32_t last = breakpoint_state().id_counter;
  bool first_element = true;
  work_poll poll;
  // Ids are never reused, so the listing tries 1 to id_counter and skips deleted ids by their
  // empty mask; id != 0 stops the loop if id wraps, and poll.stop() can end it early.
  for (uint32_t id = 1; id != 0 && id <= last && !poll.stop(); ++id) {
    const uint32_t mask = breakpoint_cpu_mask(id);
    if (mask == 0) continue;
    uint32_t address = 0;
    bool watch = false;
    bool found = false;
    for (const cpu_state &c : cpu_array())
      if (cpu_holds(c, bp, id, &address)) {
        found = true;
        break;
      }
    if (!found)
      for (const cpu_state &c : cpu_array())
        if (cpu_holds(c, wp, id, &address)) {
          watch = true;
          break;
        }
    std::string cpus;
    cpu_mask_format(mask, &cpus, 0);
    const char *name = symbol_name_at(address);
    // The offset text lives in one static buffer: copy it before the next lookup.
    const std::string offset = symbol_offset_text(address);
    // The mask column always shows 0xffffffff and the enabled column always Y.
    sim_printf("%3i : 0x%08x  0x%08x  %-11s Y %5s %13s%s\n", static_cast<int>(id), address,
               0xffffffffu, watch ? "(watch w)" : "(hard)", cpus.c_str(), name, offset.c_str());
    if (!text) continue;
    std::string braced;
    cpu_mask_format(mask, &braced, 1);
    char head[64];
    std::snprintf(head, sizeof head, "{%i 0x%08x 0x%08x ", static_cast<int>(id), address,
                  0xffffffffu);
    // Elements are separated by one blank; one more blank follows the last.
    if (!first_element) *text += ' ';
    first_element = false;
    *text += head;
    *text += watch ? "{watch w}" : "hard";
    *text += " 1 " + braced + " {" + name + offset + "} {}}";
  }
  if (text) *text += ' ';
}

int gdb_breakpoint_insert(uint32_t address) { return gdb_insert(breakpoints_view(), address); }
int gdb_watchpoint_insert(uint32_t address) { return gdb_insert(watchpoints_view(), address); }

int gdb_breakpoint_remove(uint32_t address) {
  return gdb_remove(breakpoints_view(), address, kBreakpointInconsistent);
}

int gdb_watchpoint_remove(uint32_t address) {
  return gdb_remove(watchpoints_view(), address, kWatchpointInconsistent);
}

void gdb_breakpoints_clear() {
  breakpoint_tables &t = breakpoint_state();
  const kind_view bp = breakpoints_view();
  const kind_view wp = watchpoints_view();
  while (t.gdb_owned_count > 0) {
    // Always the first id; each pass takes it off the list, either in the condition or on the line
    // below, so the loop ends.
    const uint32_t id = t.gdb_owned_ids[0];
    // An id neither table holds goes to the watchpoint removal, which answers 1 and leads to the
    // message.
    const int rc = any_cpu_holds(bp, id) ? remove_id(bp, id) : remove_id(wp, id);
    // An id deleted behind the debugger's back (bp delete as a monitor
    // command) is dropped all the same, so that the list always empties.
    if (rc != 0 || gdb_ids_remove(id) != 0) {
      sim_printf("%s", kBreakpointInconsistent);
      gdb_ids_remove(id);
    }
  }
}

int gdb_ids_add(uint32_t id) {
  breakpoint_tables &t = breakpoint_state();
  if (t.gdb_owned_count == t.gdb_owned_capacity) {
    const uint32_t capacity =
        t.gdb_owned_capacity == 0 ? GDB_IDS_FIRST_CAPACITY : t.gdb_owned_capacity * 2;
    void *p = breakpoint_allocator(t.gdb_owned_ids, size_t{capacity} * sizeof(uint32_t));
    // A failed reallocation leaves the old list and capacity as they were.
    if (!p) return 1;
    t.gdb_owned_ids = static_cast<uint32_t *>(p);
    t.gdb_owned_capacity = capacity;
  }
  t.gdb_owned_ids[t.gdb_owned_count++] = id;
  return 0;
}

int gdb_ids_remove(uint32_t id) {
  breakpoint_tables &t = breakpoint_state();
  for (uint32_t i = 0; i < t.gdb_owned_count; ++i) {
    if (t.gdb_owned_ids[i] != id) continue;
    // Shifts the later ids down one place, keeping order; only the first match is removed.
    std::memmove(&t.gdb_owned_ids[i], &t.gdb_owned_ids[i + 1],
                 size_t{t.gdb_owned_count - i - 1} * sizeof(uint32_t));
    --t.gdb_owned_count;
    return 0;
  }
  return 1;
}

bool gdb_ids_contains(uint32_t id) {
  const breakpoint_tables &t = breakpoint_state();
  for (uint32_t i = 0; i < t.gdb_owned_count; ++i)
    if (t.gdb_owned_ids[i] == id) return true;
  return false;
}

uint32_t breakpoint_cpu_mask(uint32_t id) {
  const kind_view bp = breakpoints_view();
  const kind_view wp = watchpoints_view();
  uint32_t mask = 0;
  for (int i = 0; i < MAX_NUM_CPUS; ++i) {
    const cpu_state &c = cpu_array()[i];
    // One bit per processor slot that holds the id in either kind; both kinds are checked.
    if (cpu_holds(c, bp, id, nullptr) || cpu_holds(c, wp, id, nullptr)) mask |= 1u << i;
  }
  return mask;
}

int breakpoint_lookup(uint32_t id, int *kind, uint32_t *address) {
  const kind_view views[2] = {breakpoints_view(), watchpoints_view()};
  for (int k = 0; k < 2; ++k)
    for (const cpu_state &c : cpu_array())
      if (cpu_holds(c, views[k], id, address)) {
        if (kind) *kind = k;
        return 1;
      }
  return 0;
}

// The arrays, their capacities and the debugger's id list all stay.
void breakpoints_reset() { clear_counts(); }
