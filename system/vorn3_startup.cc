// The system part of start-up, in the order the program's start-up runs it,
// and its undoing at exit.
#include "core/cpu_config.h"
#include "core/fpu.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/perf.h"
#include "core/run_loop.h"
#include "core/services.h"
#include "lib/ui/aterm/aterm.h"
#include "system/amba_bus.h"
#include "system/apb.h"
#include "system/bus_trace.h"
#include "system/device_registry.h"
#include "system/devices/mctrl.h"
#include "system/devices/uart.h"
#include "system/machine.h"
#include "system/pnp.h"
#include "system/register_listing.h"
#include "system/user_command.h"
#include "system/vorn3.h"

// Runs the system part of start-up in a fixed order and returns the first nonzero step result.
// Processors without a window count get the configured default first. The event queue precedes CPU
// events, and the system ops are installed before their system_post_init runs. devices_post_init
// passes 0 to 3 alternate address and name order, with modules bound between passes 1 and 2. A
// module failure returns 1 whatever code init gave. The final result comes from sim_restart.
int vorn3_startup(const vorn3_startup_params &p) {
  for (cpu_state &c : cpu_array())
    if (c.nwindows == 0) cpu_set_nwindows(&c, vorn3_config().nwindows);

  sim_clocks_settle();
  if (p.print_configuration) print_configuration();
  apb_bridges_set_defaults();
  // Processors reset to the start of the PROM area of the main memory controller.
  cpu_reset_address() = memctrl_main().prom_start;

  cpu_bus_services_fill(module_snoop_address);
  if (event_queue_init() != 0) {
    sim_printf("Internal error 6c1ae6c924e2a5711fc1d68dd3d0fba5\n");
    return 1;
  }
  init_decode_tables();
  cpu_events_create();
  cpus_init_shared_pointer();

  system_ops_install();
  aterm_set_program_set(p.terminals);
  system_build_devices();
  if (int r = the_system_ops().system_post_init(p.terminals)) return r;
  if (int r = devices_init()) return r;
  if (int r = pnp_ahb_areas_register()) return r;

  if (int r = devices_post_init(0, DEVICE_ORDER_ADDRESS)) return r;
  if (int r = devices_post_init(1, DEVICE_ORDER_NAME)) return r;
  if (modules_bind_api() != 0) {
    sim_printf("Failed to initilize AHB modules.\n");
    return 1;
  }
  if (int r = devices_post_init(2, DEVICE_ORDER_ADDRESS)) return r;
  if (int r = devices_post_init(3, DEVICE_ORDER_NAME)) return r;

  bus_trace_setup(&amba_buses()[0], 0);
  fpu_select_model(p.qvfpu ? fpu_model_qvfpu : fpu_model_default);
  return sim_restart();
}

// Clears the device links of every processor and bus master before the device registry is cleared,
// so that none of them still points at a removed device.
void vorn3_shutdown() {
  devices_exit();
  serial_ports_close();
  orbux_exit();
  user_commands_cleanup();
  for (cpu_state &c : cpu_array()) {
    c.device = nullptr;
    if (c.master) c.master->device = nullptr;
  }
  device_registry_clear();
  module_list_clear();
  aterm_set_program_set(nullptr);
}
