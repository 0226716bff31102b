// The event queue: a fixed pool of nodes in one time-ordered list, FIFO among equal times.
#include "core/event_queue.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/machine.h"
#include "core/output.h"

namespace {

// The largest time the 32-bit clock can hold; the time guards are placed just below it.
constexpr uint64_t TIME_LIMIT = 0xFFFFFFFFull;

event_type_registry &types() { return machine_core().event_types; }

void init_head() {
  event_queue &q = the_event_queue();
  q.head = &q.sentinel;
}

// Pops the head of the free list. When all EVENT_POOL_SIZE non-static nodes are in use, it reports
// the error and gives nullptr.
event_node *take_free_node() {
  event_queue &q = the_event_queue();
  event_node *n = q.free_list;
  if (!n) {
    sim_printf("Error, too many events in event queue\n");
    return nullptr;
  }
  q.free_list = n->next;
  n->next = nullptr;
  return n;
}

void give_back(event_node *n) {
  event_queue &q = the_event_queue();
  n->next = q.free_list;
  q.free_list = n;
}

bool insert(event_node *node, uint64_t delay) {
  return event_queue_insert(the_event_queue(), node, delay);
}

// A node whose time would fall beyond the 32-bit range goes straight back to the free list, and
// the call gives 1.
int schedule_new(event_callback cb, void *arg, uint64_t delay, uint16_t id, event_node **out) {
  event_node *n = take_free_node();
  if (!n) return 1;
  n->callback = cb;
  n->arg = arg;
  n->id = id;
  n->is_static = 0;
  if (!insert(n, delay)) {
    give_back(n);
    return 1;
  }
  if (out) *out = n;
  return 0;
}

// Type ids start at EVENT_ID_TYPE_BASE: row 0 is id 2048. A full table gives 0, the same value as
// EVENT_ID_ANON.
uint16_t register_type(event_callback cb, void *arg, int32_t flags) {
  if (types().count >= EVENT_TYPE_MAX) return 0;
  int32_t row = types().count++;
  types().rows[row] = {cb, arg, flags};
  return static_cast<uint16_t>(EVENT_ID_TYPE_BASE + row);
}

// Unlinks the node after prev; a pool node that is not static goes back to the free list.
void unlink_after(event_node *prev) {
  event_node *n = prev->next;
  prev->next = n->next;
  n->next = nullptr;
  if (!n->is_static) give_back(n);
}

template <typename Match>
int remove_matching(Match match, bool all, uint32_t *time) {
  int removed = 0;
  event_node *prev = &the_event_queue().sentinel;
  while (prev->next) {
    if (match(prev->next)) {
      if (time) *time = prev->next->time;
      unlink_after(prev);
      ++removed;
      if (!all) break;
    } else {
      prev = prev->next;
    }
  }
  return removed;
}

// Nothing is queued when now is above 255. With now 0, the guards fire at 2^32-256 and 2^32-2.
int queue_guards() {
  event_queue &q = the_event_queue();
  if (static_cast<uint64_t>(q.now) + TIME_LIMIT - 255 > TIME_LIMIT) return 1;
  event_node *a = take_free_node();
  if (!a) return 1;
  a->callback = time_guard_event;
  a->arg = nullptr;
  a->id = EVENT_ID_TIME_GUARD;
  a->is_static = 0;
  insert(a, TIME_LIMIT - 255);
  event_node *b = take_free_node();
  if (!b) return 1;
  b->callback = time_guard_event;
  b->arg = nullptr;
  b->id = EVENT_ID_TIME_GUARD;
  b->is_static = 0;
  if (!insert(b, TIME_LIMIT - 1)) {
    give_back(b);
    return 1;
  }
  return 0;
}

}  // namespace

uint32_t sim_time() { return the_event_queue().now; }

// Empties the queue, dropping every pending event. Every non-static pool node is chained into the
// free list in pool order; static processor nodes stay out.
void event_queue_rebuild_free_list() {
  event_queue &q = the_event_queue();
  init_head();
  q.sentinel.next = nullptr;
  q.free_list = nullptr;
  event_node **tail = &q.free_list;
  for (event_node &n : q.pool) {
    n.next = nullptr;
    if (n.is_static) continue;
    *tail = &n;
    tail = &n.next;
  }
}

// Leaves now unchanged and queues no time guards.
void event_queue_reset() { event_queue_rebuild_free_list(); }

int event_queue_init() {
  event_queue_rebuild_free_list();
  return queue_guards();
}

int event_queue_restart() {
  the_event_queue().now = 0;
  event_queue_rebuild_free_list();
  return queue_guards();
}

event_node *event_schedule(event_callback cb, void *arg, uint64_t delay) {
  event_node *n = nullptr;
  return schedule_new(cb, arg, delay, EVENT_ID_ANON, &n) == 0 ? n : nullptr;
}

int event_schedule_id(event_callback cb, void *arg, uint64_t delay, uint16_t id) {
  return schedule_new(cb, arg, delay, id, nullptr);
}

// The node is linked without being unlinked first, so it must not already be in the queue.
int event_reschedule(event_node *node, uint64_t delay) { return insert(node, delay) ? 0 : 1; }

// An id below EVENT_ID_TYPE_BASE wraps in uint16_t: id 5 becomes row 63493, which fails the count
// check.
int revent(uint16_t id, void *arg, uint64_t delay) {
  uint16_t row = static_cast<uint16_t>(id - EVENT_ID_TYPE_BASE);
  if (row >= types().count) {
    sim_printf("revent called for invalid index %d\n", id);
    return 1;
  }
  const event_type &t = types().rows[row];
  if (t.flags & EVENT_TYPE_PREARG) {
    sim_printf("revent called for index %d that has preregistered arg\n", id);
    return 1;
  }
  return schedule_new(t.callback, arg, delay, id, nullptr);
}

int revent_prearg(uint16_t id, uint64_t delay) {
  uint16_t row = static_cast<uint16_t>(id - EVENT_ID_TYPE_BASE);
  if (row >= types().count) {
    sim_printf("revent_prearg called for invalid index %d\n", id);
    return 1;
  }
  const event_type &t = types().rows[row];
  if (!(t.flags & EVENT_TYPE_PREARG)) {
    sim_printf("revent_prearg called for index %d that has no preregistered arg\n", id);
    return 1;
  }
  return schedule_new(t.callback, t.arg, delay, id, nullptr);
}

uint16_t event_type_register(event_callback cb) { return register_type(cb, nullptr, 0); }

uint16_t event_type_register_arg(event_callback cb, void *arg) {
  return register_type(cb, arg, EVENT_TYPE_PREARG);
}

uint16_t event_type_register_hidden(event_callback cb, void *arg) {
  return register_type(cb, arg, EVENT_TYPE_PREARG | EVENT_TYPE_HIDDEN);
}

// Room is checked in both the type table and the free list before either is used, so one is never
// taken without the other. The node is static: unlinking never returns it to the free list, and
// the rebuild skips it.
event_node *event_type_register_cpu(event_callback cb, void *cpu) {
  if (types().count >= EVENT_TYPE_MAX || !the_event_queue().free_list) return nullptr;
  event_node *n = take_free_node();
  uint16_t id = register_type(cb, cpu, EVENT_TYPE_PREARG | EVENT_TYPE_HIDDEN | EVENT_TYPE_CPU);
  n->callback = cb;
  n->arg = cpu;
  n->id = id;
  n->is_static = 1;
  n->next = nullptr;
  return n;
}

// The removal variants below differ only in the match and in stopping at the first match or
// removing all.
int event_remove_id(uint16_t id) {
  return remove_matching([id](const event_node *n) { return n->id == id; }, false, nullptr);
}

int event_remove_cb(event_callback cb) {
  return remove_matching([cb](const event_node *n) { return n->callback == cb; }, false, nullptr);
}

int event_remove_cb_arg(event_callback cb, void *arg) {
  return remove_matching(
      [cb, arg](const event_node *n) { return n->callback == cb && n->arg == arg; }, false,
      nullptr);
}

int event_remove_all_cb(event_callback cb) {
  return remove_matching([cb](const event_node *n) { return n->callback == cb; }, true, nullptr);
}

int event_remove_all_cb_arg(event_callback cb, void *arg) {
  return remove_matching(
      [cb, arg](const event_node *n) { return n->callback == cb && n->arg == arg; }, true, nullptr);
}

int event_remove_node(event_node *node, uint32_t *time) {
  return remove_matching([node](const event_node *n) { return n == node; }, false, time);
}

int event_remove_id_time(uint16_t id, uint32_t *time) {
  return remove_matching([id](const event_node *n) { return n->id == id; }, false, time);
}

// Halts the processors and drops every pending event. Both new events are queued at the current
// time; FIFO order among equal times makes the overflow event run before the new guard.
void time_guard_event(void *) {
  halt_all_cpus();
  event_queue_rebuild_free_list();
  if (event_schedule_id(time_overflow_event, nullptr, 0, EVENT_ID_TIME_OVERFLOW) != 0) return;
  event_schedule_id(time_guard_event, nullptr, 0, EVENT_ID_TIME_GUARD);
}

void time_overflow_event(void *) {
  cpus_time_overflow();
  sim_printf("Simulation time overflow (2^%d) - halting\n", 32);
  break_flag().store(2, std::memory_order_relaxed);
}

// Anonymous events are always listed. Typed ones are skipped when hidden or unregistered; ids
// below the type base, such as EVENT_ID_TIME_GUARD 2, wrap to a row past count and are not shown.
void event_queue_print() {
  event_queue &q = the_event_queue();
  sim_printf("  %-6s  %-18s %-10s %-18s\n", "index", "function", "time", "arg");
  sim_printf("  %-6s  %-18s %10u %-18s\n", "-", "- Now -", q.now, "-");
  for (const event_node *n = q.sentinel.next; n; n = n->next) {
    if (n->id != EVENT_ID_ANON) {
      uint16_t row = static_cast<uint16_t>(n->id - EVENT_ID_TYPE_BASE);
      if (row >= types().count || (types().rows[row].flags & EVENT_TYPE_HIDDEN)) continue;
    }
    sim_printf("%s 0x%04x  0x%016llx %10u 0x%016llx\n", " ", n->id,
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(n->callback)), n->time,
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(n->arg)));
  }
}

// Base 0 also accepts hexadecimal and octal counts. A leading '-' is rejected, since strtoull
// would negate it rather than fail. A following word must be a unit whose index matches time_unit,
// so "10 ms" gives kind 2, unit 1, count 10.
int parse_duration(int argc, const char *const *argv, int index, run_duration *out) {
  const char *word = argv[index];
  char *end = nullptr;
  errno = 0;
  unsigned long long count = strtoull(word, &end, 0);
  if (errno != 0 || end == word || *end != '\0' || word[strspn(word, " \t")] == '-') {
    sim_printf("error: %s is not a valid integer.\n", word);
    return 1;
  }
  out->count = count;
  out->unit = 0;
  if (index + 1 >= argc) {
    out->kind = 1;
    return 0;
  }
  static const char *const units[] = {"us", "ms", "s", "min", "h", "d", "c"};
  const char *u = argv[index + 1];
  for (uint32_t i = 0; i < 7; ++i) {
    if (strcmp(u, units[i]) == 0) {
      out->kind = 2;
      out->unit = i;
      return 0;
    }
  }
  sim_printf("Unknown time unit: %s\n", u);
  return 1;
}

// With no word at index, the duration is kind 0 with a zero count.
int parse_optional_duration(int argc, const char *const *argv, int index, run_duration *out) {
  if (index < argc) return parse_duration(argc, argv, index, out);
  *out = run_duration{0, 0, 0};
  return 0;
}

// A count of unit c is taken as cycles. Other units go to microseconds, then times the clock in
// MHz: 2 ms at 14 MHz is 2000 us, or 28000 cycles.
int duration_to_cycles(const run_duration &d, uint64_t *cycles) {
  static constexpr uint64_t us_per_unit[] = {1,        1000,          1000000,
                                             60000000, 3600000000ull, 86400000000ull};
  if (d.unit > TU_C) {
    sim_printf("Unknown time unit!\n");
    return 1;
  }
  if (d.unit == TU_C) {
    *cycles = d.count;
    return 0;
  }
  uint64_t us;
  if (__builtin_mul_overflow(d.count, us_per_unit[d.unit], &us)) {
    *cycles = std::numeric_limits<uint64_t>::max();  // beyond any time the queue can hold
    return 0;
  }
  // Products at or above 2^64 saturate rather than being converted out of range.
  double c = static_cast<double>(us) * sim_mhz();
  *cycles =
      c >= 18446744073709551615.0 ? std::numeric_limits<uint64_t>::max() : static_cast<uint64_t>(c);
  return 0;
}

void sim_mhz_set(double mhz) { sim_configuration().system_mhz = mhz; }

void sim_clocks_settle() {
  sim_config &cfg = sim_configuration();
  // The negated compare also replaces a NaN clock.
  if (!(cfg.system_mhz > 0)) cfg.system_mhz = 14.0;
  if (!(cfg.second_mhz > 0) || cfg.second_mhz > cfg.system_mhz) cfg.second_mhz = cfg.system_mhz;
}
