// The simulated machine: the core's part (core/machine.h) and the system's:
// buses and APB bridges, caches, MMUs and the memory path, the device registry
// with the devices' commands, the system model's settings and the devices.
//
// machine_create builds a machine with the defaults of every model (the state
// before the start-up options) and makes it current; the options then change
// its settings, vorn3_startup builds the system on it, and machine_destroy runs
// the devices' exit hooks and frees everything. Code reaches the parts through
// the accessors below, named after the variables they stand for.
#pragma once
#include <cstdint>
#include <string>

#include "core/machine.h"
#include "system/amba_bus.h"
#include "system/apb.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/device_registry.h"
#include "system/devices/ahb_status.h"
#include "system/devices/dummy_regs.h"
#include "system/devices/irqctrl.h"
#include "system/devices/mctrl.h"
#include "system/devices/serial_port.h"
#include "system/devices/timer.h"
#include "system/devices/uart.h"
#include "system/devices/uart_backend.h"
#include "system/mmu.h"
#include "system/user_command.h"
#include "system/vorn3.h"

struct machine : core_machine {
  machine() = default;
  ~machine();

  // Buses and APB bridges.
  bus_settings bus_config{};
  amba_bus amba_buses[BUS_MAX];
  uint32_t amba_bus_count = 1;  // configured buses
  bus_tables bus_made{};
  apb_bridge apb_bridges[APB_BRIDGE_MAX] = {{0x80000000u, {}, 0}, {0x80100000u, {}, 0}};
  uint32_t apb_bridge_count = 1;  // configured bridges
  apb_tables apb_made{};

  // Caches, MMUs and the memory path of each processor.
  cache_settings icache_config{};
  cache_settings dcache_config{};
  cache_state icache_states[MAX_NUM_CPUS]{};
  cache_state dcache_states[MAX_NUM_CPUS]{};
  mmu_state mmu_states[MAX_NUM_CPUS]{};
  uint32_t mmu_td_position = 15;  // bit of the TLB-disable flag in the MMU control register
  memory_settings memory_config{};
  bus_master cpu_masters[MAX_NUM_CPUS]{};
  memory_page_table memory_pages[MAX_NUM_CPUS]{};
  upcounter_state upcounter{};

  // Device registry, register listings and the devices' commands.
  device_registry_lists registry{};
  uint32_t register_listing_active = 0;
  uint32_t shared_check_flag = 0;
  user_command_list user_commands{};

  // The system model.
  vorn3_settings vorn3_config{};
  user_command bootstrap_command{};
  module_api *module_list[MODULE_LIST_MAX]{};
  int module_list_count = 0;

  // The devices.
  nivra_state nivra_main{};
  irq_module_list irq_modules{};
  memctrl_state memctrl_main{};
  merul_state merul_main{};
  dummy_regs_state dummy_regs_main{};
  timer_unit timer_units[MAX_NUM_TIMERS]{};
  uint32_t timer_unit_count = 0;  // configured units
  uart_config uart_configs[UART_MAX]{};
  uart_state uart_states[UART_MAX]{};
  uint32_t uart_count = 2;  // configured UARTs
  int uart_fast_mode = 0;   // "-fast_uart"
  uart_backend_contexts uart_backends{};
  serial_port_bridge serial_ports{};
};

// Builds a machine with every model's defaults and makes it current; a machine
// that is current already is destroyed first.
machine &machine_create();
// Runs the devices' exit hooks, removes their commands and frees the current
// machine; nothing is current afterwards. Without a machine it does nothing.
void machine_destroy();

inline machine &the_machine() { return static_cast<machine &>(machine_core()); }

// Buses and APB bridges.
inline uint32_t bus_page_generation() { return the_machine().bus_made.page_generation; }
using amba_bus_array = amba_bus[BUS_MAX];
inline bus_settings &bus_config() { return the_machine().bus_config; }
inline amba_bus_array &amba_buses() { return the_machine().amba_buses; }
inline uint32_t &amba_bus_count() { return the_machine().amba_bus_count; }
using apb_bridge_array = apb_bridge[APB_BRIDGE_MAX];
inline apb_bridge_array &apb_bridges() { return the_machine().apb_bridges; }
inline uint32_t &apb_bridge_count() { return the_machine().apb_bridge_count; }

// Caches, MMUs and the memory path.
using cache_state_array = cache_state[MAX_NUM_CPUS];
inline cache_settings &icache_config() { return the_machine().icache_config; }
inline cache_settings &dcache_config() { return the_machine().dcache_config; }
inline cache_state_array &icache_states() { return the_machine().icache_states; }
inline cache_state_array &dcache_states() { return the_machine().dcache_states; }
using mmu_state_array = mmu_state[MAX_NUM_CPUS];
inline mmu_state_array &mmu_states() { return the_machine().mmu_states; }
inline uint32_t &mmu_td_position() { return the_machine().mmu_td_position; }
inline memory_settings &memory_config() { return the_machine().memory_config; }
inline upcounter_state &upcounter() { return the_machine().upcounter; }
using memory_page_table_array = memory_page_table[MAX_NUM_CPUS];
inline memory_page_table_array &memory_pages() { return the_machine().memory_pages; }

// Registry and listings.
inline uint32_t &register_listing_active() { return the_machine().register_listing_active; }
inline uint32_t &shared_check_flag() { return the_machine().shared_check_flag; }

// The system model.
inline vorn3_settings &vorn3_config() { return the_machine().vorn3_config; }

// The devices.
inline nivra_state &nivra_main() { return the_machine().nivra_main; }
inline memctrl_state &memctrl_main() { return the_machine().memctrl_main; }
inline merul_state &merul_main() { return the_machine().merul_main; }
inline dummy_regs_state &dummy_regs_main() { return the_machine().dummy_regs_main; }
using timer_unit_array = timer_unit[MAX_NUM_TIMERS];
inline timer_unit_array &timer_units() { return the_machine().timer_units; }
inline uint32_t &timer_unit_count() { return the_machine().timer_unit_count; }
using uart_config_array = uart_config[UART_MAX];
inline uart_config_array &uart_configs() { return the_machine().uart_configs; }
using uart_state_array = uart_state[UART_MAX];
inline uart_state_array &uart_states() { return the_machine().uart_states; }
inline uint32_t &uart_count() { return the_machine().uart_count; }
inline int &uart_fast_mode() { return the_machine().uart_fast_mode; }
inline uint64_t &output_pending() { return the_machine().uart_backends.output_pending; }
inline uint64_t &input_wanted() { return the_machine().uart_backends.input_wanted; }

// Runs a test body on a machine of its own: made on construction, destroyed
// on scope exit.
struct machine_scope {
  machine_scope() { machine_create(); }
  ~machine_scope() { machine_destroy(); }
  machine_scope(const machine_scope &) = delete;
  machine_scope &operator=(const machine_scope &) = delete;
};
