// The single time-ordered event queue and simulated time.
#pragma once
#include <atomic>
#include <cstdint>

using sim_cycles = uint32_t;

using event_callback = void (*)(void *arg);

struct event_node {
  event_callback callback;
  void *arg;
  uint32_t time;
  event_node *next;
  uint16_t id;
  int32_t is_static;
};

constexpr int EVENT_POOL_SIZE = 2047;
constexpr int EVENT_TYPE_MAX = 2048;
constexpr uint16_t EVENT_ID_ANON = 0;
constexpr uint16_t EVENT_ID_RUN_END = 1;
constexpr uint16_t EVENT_ID_TIME_GUARD = 2;
constexpr uint16_t EVENT_ID_TIME_OVERFLOW = 3;
constexpr uint16_t EVENT_ID_PROFILE = 13;   // the sampling profiler
constexpr uint16_t EVENT_ID_GDB_POLL = 14;  // the debugger link polls its client
constexpr uint16_t EVENT_ID_TYPE_BASE = 2048;

constexpr int32_t EVENT_TYPE_PREARG = 0x8000;
constexpr int32_t EVENT_TYPE_HIDDEN = 0x4000;
constexpr int32_t EVENT_TYPE_CPU = 0x2000;

struct event_queue {
  event_node *head;  // points at the sentinel
  event_node *free_list;
  uint32_t now;
  event_node sentinel;
  event_node pool[EVENT_POOL_SIZE];
};

// Links the node for time t after every node from `prev` on that fires at or
// before t (prev itself fires before t, or is the sentinel).
inline void event_queue_link(event_node *prev, event_node *node, uint32_t t) {
  while (prev->next && t >= prev->next->time) prev = prev->next;
  node->next = prev->next;
  prev->next = node;
  node->time = t;
}

// Links the node after every node that fires at or before now + delay; false
// (and the node not queued) for a time beyond the 32-bit range.
inline bool event_queue_insert(event_queue &q, event_node *node, uint64_t delay) {
  constexpr uint64_t TIME_LIMIT = 0xFFFFFFFFull;
  if (delay > TIME_LIMIT) return false;
  const uint64_t t = static_cast<uint64_t>(q.now) + delay;
  if (t > TIME_LIMIT) return false;
  event_queue_link(&q.sentinel, node, static_cast<uint32_t>(t));
  return true;
}

struct event_type {
  event_callback callback;
  void *arg;
  int32_t flags;
};

enum time_unit : uint32_t { TU_US = 0, TU_MS, TU_S, TU_MIN, TU_H, TU_D, TU_C };

struct run_duration {
  uint32_t kind;  // 0 none, 1 bare count (instructions), 2 count with unit
  uint32_t unit;
  uint64_t count;
};

// The queue itself and the current time are the machine's (core/machine.h:
// the_event_queue(), sim_now()).
uint32_t sim_time();

event_node *event_schedule(event_callback cb, void *arg, uint64_t delay);
int event_schedule_id(event_callback cb, void *arg, uint64_t delay, uint16_t id);
int event_reschedule(event_node *node, uint64_t delay);
int revent(uint16_t id, void *arg, uint64_t delay);
int revent_prearg(uint16_t id, uint64_t delay);

uint16_t event_type_register(event_callback cb);
uint16_t event_type_register_arg(event_callback cb, void *arg);
uint16_t event_type_register_hidden(event_callback cb, void *arg);
event_node *event_type_register_cpu(event_callback cb, void *cpu);

int event_remove_id(uint16_t id);
int event_remove_cb(event_callback cb);
int event_remove_cb_arg(event_callback cb, void *arg);
int event_remove_all_cb(event_callback cb);
int event_remove_all_cb_arg(event_callback cb, void *arg);
int event_remove_node(event_node *node, uint32_t *time);
int event_remove_id_time(uint16_t id, uint32_t *time);

int event_queue_init();
// now = 0, free list rebuilt and the two time guards queued again (restart).
int event_queue_restart();
void event_queue_reset();
void event_queue_rebuild_free_list();
void event_queue_print();
void time_guard_event(void *arg);
void time_overflow_event(void *arg);
// Processor side of the time guards: every processor gets the halt pseudo-trap,
// and on overflow the interrupt level 16 (waking a powered-down processor).
void halt_all_cpus();
void cpus_time_overflow();

int parse_duration(int argc, const char *const *argv, int index, run_duration *out);
int parse_optional_duration(int argc, const char *const *argv, int index, run_duration *out);
// Cycles of a duration of kind 2; 1 when the unit is unknown or the count overflows.
int duration_to_cycles(const run_duration &d, uint64_t *cycles);
void sim_mhz_set(double mhz);
// Start-up fixes the clocks of the configuration record: a system clock not above 0 becomes
// 14 MHz, and a second clock not above 0 or above the system clock becomes the system clock.
void sim_clocks_settle();
