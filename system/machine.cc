// The one owner of the simulated machine: its construction with every model's
// defaults and its teardown.
#include "system/machine.h"

#include <memory>

#include "core/fpu.h"
#include "regs/regs.h"

namespace {

std::unique_ptr<machine> owned;

}  // namespace

machine::~machine() {
  // Register lists that the models rebuild at their init and otherwise keep.
  for (cpu_state &c : cpu_array) regs_list_free(c.reglist);
  regs_list_free(nivra_main.regs);
  regs_list_free(merul_main.regs);
  for (timer_unit &u : timer_units) regs_list_free(u.regs);
  for (uart_state &u : uart_states) regs_list_free(u.regs);
}

machine &machine_create() {
  machine_destroy();
  owned = std::make_unique<machine>();
  current_machine_core = owned.get();
  // The core: an empty event queue, and the default FPU model in the decode tables.
  event_queue_reset();
  fpu_active() = &fpu_model_default;
  init_decode_tables();
  // The models' defaults, in the order start-up sets them before the options.
  bus_set_defaults();
  cpu_set_defaults();
  memctrl_set_defaults(&memctrl_main());
  system_set_defaults();
  return *owned;
}

void machine_destroy() {
  if (!owned) return;
  vorn3_shutdown();
  owned.reset();
  current_machine_core = nullptr;
}
