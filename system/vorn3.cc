// The system model: defaults, device construction, post-initialisation, the
// two halves of a restart and the table of system operations.
#include "system/vorn3.h"

#include <cstdio>
#include <cstring>

#include "core/cpu_config.h"
#include "core/fpu.h"
#include "core/machine.h"
#include "core/output.h"
#include "regs/regs.h"
#include "system/amba_bus.h"
#include "system/apb.h"
#include "system/bus_trace.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/device_registry.h"
#include "system/devices/ahb_status.h"
#include "system/devices/dummy_regs.h"
#include "system/devices/irqctrl.h"
#include "system/devices/mctrl.h"
#include "system/devices/timer.h"
#include "system/devices/uart.h"
#include "system/devices/uart_backend.h"
#include "system/machine.h"
#include "system/mmu.h"
#include "system/pnp.h"
#include "system/register_listing.h"
#include "system/user_command.h"

// Checks the configured counts against the model limits before the loops below index fixed arrays.
#define VORN3_ASSERT(expr) REGS_ASSERT(expr, "vorn3")

namespace {

constexpr uint32_t APB_BRIDGE0_BASE = 0x80000000u;
constexpr uint32_t APB_BRIDGE1_BASE = 0x80100000u;
constexpr uint32_t PNP_ID_PROCESSOR = 0x01003000u;   // vendor 1, device 0x003
constexpr uint32_t PNP_ID_APB_BRIDGE = 0x01006000u;  // vendor 1, device 0x006

}  // namespace

// ---------------------------------------------------------------------------
// Defaults

void cpu_set_defaults() {
  // Covers all MAX_NUM_CPUS slots, not only cpu_count(), so every processor record has its index
  // and version whatever count the options later choose.
  for (int i = 0; i < MAX_NUM_CPUS; ++i) {
    cpu_state &c = cpu_array()[i];
    c.index = i;
    c.generation = VORN3_GENERATION;
    c.impl_ver = VORN3_IMPL_VER;
  }
}

// Restores every default before the options are applied. The merul defaults are set even when
// merulus_count stays 0.
void system_set_defaults() {
  vorn3_config() = vorn3_settings{};
  memory_config() = memory_settings{};
  icache_config() = cache_settings{};
  dcache_config() = cache_settings{};
  core_config().cas = 1;
  // Bridge 1 gets its base even though only one bridge is counted. Raising the count then needs no
  // further configuration.
  apb_bridges_set_count(1);
  apb_bridge_configure(0, APB_BRIDGE0_BASE);
  apb_bridge_configure(1, APB_BRIDGE1_BASE);
  orbux_set_defaults();
  timer_units_set_defaults();
  nivra_set_defaults();
  merul_set_defaults(&merul_main());
}

// ---------------------------------------------------------------------------
// Construction

void system_build_devices() {
  device_registry_init();

  VORN3_ASSERT(cpu_count() <= MAX_NUM_CPUS);
  // Processor 1, for example, becomes "cpu1", described as "Vorn3 SPARC V8 Processor 1". A record
  // that cannot be allocated is skipped, which leaves c->device unset, and the loop goes on.
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state *c = &cpu_array()[i];
    char name[32];
    std::snprintf(name, sizeof name, "cpu%i", i);
    device_record *d = device_record_new(name);
    if (!d) continue;
    d->owner = c;
    std::snprintf(d->description, sizeof d->description, "Vorn%d SPARC V8 Processor %i",
                  static_cast<int>(c->generation), i);
    d->base = DEVICE_NO_ADDRESS;
    // The record points at the processor's own register list rather than a copy.
    d->regs = &c->reglist;
    c->device = d;
    if (c->master) c->master->device = d;
    device_register(d);
  }

  if (device_record *d = nivra_device_new(&nivra_main(), 0)) device_register(d);
  if (device_record *d = memctrl_device_new(&memctrl_main(), 0)) device_register(d);
  if (vorn3_config().dummy_regs)
    if (device_record *d = dummy_regs_device_new(&dummy_regs_main())) device_register(d);

  VORN3_ASSERT(uart_count() <= MAX_NUM_UARTS);
  for (uint32_t i = 0; i < uart_count(); ++i) {
    uart_states()[i].index = i;
    if (device_record *d = orbux_device_new(static_cast<int>(i))) device_register(d);
  }

  VORN3_ASSERT(vorn3_config().merulus_count <= 1);
  for (uint32_t i = 0; i < vorn3_config().merulus_count; ++i)
    if (device_record *d = merul_device_new(&merul_main(), static_cast<int>(i))) device_register(d);

  VORN3_ASSERT(timer_unit_count() <= MAX_NUM_TIMERS);
  uint32_t kestors = 0, qvtimers = 0;
  for (uint32_t i = 0; i < timer_unit_count(); ++i) {
    timer_unit *u = &timer_units()[i];
    // Kestor and QV timer units are numbered separately, each from 0. The kinds K, Q, K get the
    // indices 0, 0, 1.
    u->index = u->kind == TIMER_KIND_QVTIMER ? qvtimers++ : kestors++;
    if (device_record *d = timer_unit_device_new(u)) device_register(d);
  }
}

// The steps run in a fixed order and stop at the first nonzero result, which is returned with the
// later steps left undone.
int system_post_init(aterm_set *terminals) {
  if (bus_create_all() != 0) return 1;

  // Adds one AHB plug&play entry per processor, all with the same ID and no bars.
  for (int i = 0; i < cpu_count(); ++i) pnp_ahb_add(1, PNP_ID_PROCESSOR, 0, 0, 0, 0);
  for (uint32_t i = 0; i < apb_bridge_count(); ++i) {
    // Each bridge gets a 0x100000-byte memory bar at its base, for example 0x80000000 for bridge
    // 0.
    const uint32_t bar0 = pnp_ahb_membar(apb_bridges()[i].base, 0x100000, 0, 0);
    pnp_ahb_add(0, PNP_ID_APB_BRIDGE, bar0, 0, 0, 0);
  }

  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state *c = &cpu_array()[i];
    // i == 0 marks the first processor for its memory path setup.
    if (int r = cpu_memory_path_setup(c, i == 0)) return r;
    cpu_register_names(c);
  }

  if (int r = orbux_config_check(terminals)) return r;

  // This runs only with a nonzero bootstrap address. The register is mapped on APB with
  // vorn3_config() as owner, so both handlers get the settings. The status command's record is
  // kept in the machine, because the command list holds a pointer to it.
  if (vorn3_config().bootstrap_address != 0) {
    if (int r = apb_map_device(nullptr, nullptr, vorn3_config().bootstrap_address,
                               vorn3_config().bootstrap_size, &vorn3_config(), bootstrap_reg_read,
                               bootstrap_reg_write))
      return r;
    user_command &command = the_machine().bootstrap_command;
    command = user_command{};
    command.callback = bootstrap_status_print;
    command.name = "bootstrap_status";
    command.short_help = "Print bootstrap registers";
    command.long_help = "Print bootstrap registers";
    command.usage = "";
    if (int r = user_command_register(&command, nullptr, USER_COMMAND_GROUP_DEVICE)) return r;
  }

  if (int r = pnp_apb_areas_register()) return r;
  return 0;
}

// ---------------------------------------------------------------------------
// Restart

void system_reset_processors() {
  // Clears each bus's trace and the processors' restart state, then prints each processor's cache
  // hit rates.
  for (uint32_t b = 0; b < amba_bus_count(); ++b) bus_trace_clear(&amba_buses()[b]);
  cpus_clear_for_restart();
  for (int i = 0; i < cpu_count(); ++i) cache_hit_rate_print(&cpu_array()[i], 1);
}

void cpu_reset(cpu_state *cpu) {
  // The FPU bits of %asr17 are ORed in only when the FPU is neither disabled nor inactive.
  if (!core_config().nofpu && fpu_active()) cpu->asr17 |= fpu_asr17_bits();
  cpu_memory_reset(cpu);
}

void system_reset_devices() {
  for (uint32_t b = 0; b < amba_bus_count(); ++b) bus_reset_state(&amba_buses()[b]);
  // Processor 0 runs from the reset address; the others wait for the
  // interrupt controller to start them.
  cpus_reset();
  for (int i = 0; i < cpu_count(); ++i) cpu_reset(&cpu_array()[i]);
  for (uint32_t i = 0; i < uart_count(); ++i) orbux_system_reset(static_cast<int>(i));
  // This is part of the device half of a restart, after the processors and UARTs.
  upcounter_restart();
  // The register returns to its reset value, which is 0 unless set otherwise, and the last value
  // written by software is lost.
  if (vorn3_config().bootstrap_address != 0)
    vorn3_config().bootstrap_value = vorn3_config().bootstrap_reset;
}

// ---------------------------------------------------------------------------
// Run hooks

void system_unused_op() {}
// What changed between runs (settings, generic path) reaches the pages the
// processors keep.
void system_run_begin() { bus_pages_changed(); }
// The host time is ignored; the run's end only flushes UART output still pending.
void system_run_end(double) { orbux_flush_pending_output(); }
// Answers 1 whatever the pc.
int system_stop_on_error_mode(uint32_t) { return 1; }

// ---------------------------------------------------------------------------
// Bootstrap register

int bootstrap_reg_read(void *owner, uint32_t, uint32_t *out) {
  *out = static_cast<vorn3_settings *>(owner)->bootstrap_value;
  return 0;
}

// Both handlers ignore the offset, so every address of the bootstrap window reads and writes the
// same value, and both always succeed.
int bootstrap_reg_write(void *owner, uint32_t, uint32_t value) {
  static_cast<vorn3_settings *>(owner)->bootstrap_value = value;
  return 0;
}

// Prints the single register with the address it is mapped at.
int bootstrap_status_print(void *, int, char **) {
  sim_printf("\n");
  sim_printf("Address      Register description              Value\n");
  sim_printf("----------   --------------------              -----\n");
  sim_printf("0x%08x   Bootstrap register                0x%08x\n",
             vorn3_config().bootstrap_address, vorn3_config().bootstrap_value);
  return 0;
}

// ---------------------------------------------------------------------------
// The operations table

const system_ops vorn3_system_ops = [] {
  // Built once by an immediately invoked lambda. Slots not set here stay null in this table, and
  // the memory path fills them only in the copy that system_ops_install makes.
  system_ops o{};
  o.system_post_init = system_post_init;
  o.system_unused_op = system_unused_op;
  o.system_run_begin = system_run_begin;
  o.system_run_end = system_run_end;
  o.system_reset_devices = system_reset_devices;
  o.system_reset_processors = system_reset_processors;
  o.system_stop_on_error_mode = system_stop_on_error_mode;
  o.system_print_info = system_print_info;
  o.asi_load = asi_load;
  o.asi_store = asi_store;
  o.bus_read_words = bus_read_words;
  o.bus_write_words = bus_write_words;
  o.bus_write_sized = bus_write_sized;
  o.debug_mem_read = debug_mem_read;
  o.debug_mem_write = debug_mem_write;
  o.cache_hit_rate_print = cache_hit_rate_print;
  o.irq_pulse = irq_pulse;
  o.irq_acknowledge = irq_acknowledge;
  o.system_boot_setup = system_boot_setup;
  o.irq_set_level = irq_set_level;
  o.devices_pre_reset = devices_pre_reset;
  o.devices_reset = devices_reset;
  o.devices_run_start = devices_run_start;
  return o;
}();

// Works on a copy so vorn3_system_ops stays const. The memory path adds its slots before the copy
// becomes the_system_ops(), and the bus hooks are installed last.
void system_ops_install() {
  system_ops ops = vorn3_system_ops;
  memory_system_ops_fill(&ops);
  the_system_ops() = ops;
  memory_bus_hooks_install();
}
