/*
 * Sets up the core for the test systems: a one-time start of the decode tables, the event queue
 * and each processor's step event, and a power-up reset that zeroes a processor but keeps that
 * event.
 */
#include "tests/common/test_cpu.h"

#include <cstring>

#include "core/cpu_config.h"
#include "core/event_queue.h"

namespace test_common {

void core_init_once() {
  static bool once = false;
  if (once) return;
  once = true;
  init_decode_tables();
  event_queue_init();
  for (cpu_state &c : cpu_array) cpu_event_create(&c);
}

void cpu_power_up(cpu_state *c, int index) {
  event_node *node = c->step_node;
  std::memset(static_cast<void *>(c), 0, sizeof *c);
  c->step_node = node;
  c->index = index;
  c->generation = 3;
  c->impl_ver = 0xf3;
}

}  // namespace test_common
