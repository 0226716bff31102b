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

void cpu_reset_state(cpu_state *c) {
  c->pc = cpu_reset_address;
  c->npc = cpu_reset_address + 4;
  c->powerdown = POWERDOWN_NONE;
  c->pending_trap = 0;
  c->insn_asi = ASI_SUPER_INSN;
  c->data_asi = ASI_SUPER_DATA;
  c->psr = (c->psr & 0xff000000u) | PSR_S | PSR_PS;
  cpu_windows_rebuild(c);
  c->asr17 = (static_cast<uint32_t>(c->index) << 28) | (core_config.mac ? 1u << 9 : 0) |
             (core_config.nov8 ? 0 : 1u << 8) | (c->nwindows - 1);
  c->tbr &= 0xfffff000u;
  c->pending_irl = 0;
  c->fpu_present = core_config.nofpu ? 0 : 1;
  c->error_mode_code = 0;
  c->in_error_mode = 0;
  c->g[0] = 0;
  cpu_interlocks_clear(c);
  c->window_order_count = 0;
  c->started = 0;
}

}  // namespace test_common
