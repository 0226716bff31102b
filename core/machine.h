// The simulated machine as the processor core sees it: the processors, the
// event queue and simulated time, run control and the meeting points with the
// system model. The whole machine (system/machine.h) adds buses, caches, MMUs
// and devices; exactly one machine is current, from machine_create to
// machine_destroy, and every part of it is reached through the accessors below,
// named after the variables they stand for.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/cpu.h"
#include "core/cpu_config.h"
#include "core/event_queue.h"
#include "core/exec.h"
#include "core/services.h"
#include "core/system_ops.h"

struct fpu_model;

// The breakpoint and watchpoint tables beside the processors' arrays: one
// capacity per kind for every processor's array, the id counter that both
// kinds share (ids are never reused), how many of each kind exist (one set on
// several processors counts once) and the ids that the debugger link owns.
// The arrays themselves are allocated here and reached by the processors
// through cpu_state's breakpoints and watchpoints.
struct breakpoint_tables {
  uint32_t bp_capacity = 256;
  uint32_t wp_capacity = 256;
  uint32_t id_counter = 0;
  uint32_t bp_total = 0;
  uint32_t wp_total = 0;
  breakpoint_entry *bp_arrays[MAX_NUM_CPUS]{};
  breakpoint_entry *wp_arrays[MAX_NUM_CPUS]{};
  uint32_t *gdb_owned_ids = nullptr;  // the debugger link's ids
  uint32_t gdb_owned_count = 0;
  uint32_t gdb_owned_capacity = 0;
};

// The registered event types; a type's id is EVENT_ID_TYPE_BASE + its row.
struct event_type_registry {
  int32_t count;
  event_type rows[EVENT_TYPE_MAX];
};

struct core_machine {
  core_machine();
  ~core_machine();
  core_machine(const core_machine &) = delete;
  core_machine &operator=(const core_machine &) = delete;

  // Start-up settings of the core.
  cpu_config core_config{};
  int ba_optimisation = 0;         // "-bopt"
  sim_config sim_configuration{};  // its system_mhz is sim_mhz

  // The processors; cpu_count of them are configured, two unless "-numcpus" says otherwise.
  cpu_state cpu_array[MAX_NUM_CPUS]{};
  int cpu_count = 2;
  cpu_state *current_cpu = &cpu_array[0];  // selected for commands
  int selected_cpu = 0;
  uint32_t cpu_reset_address = 0;  // PC after a processor reset (the PROM start)
  // Entry point of the image loaded from the command line, when one is known.
  int image_entry_known = 0;
  uint32_t image_entry_address = 0;
  // Set by the debugger link while a run it started is in progress.
  int debugger_run_active = 0;
  // Every step and memory access takes the generic path: one instruction per
  // event, no shortcuts. The fast paths must give the same results.
  int generic_paths = 0;
  breakpoint_tables breakpoint_state{};
  // The instruction decode tables; the FPU model installs its handlers.
  decode_tables decode{};
  // Each processor's predecoded instructions.
  predecode_table predecoded[MAX_NUM_CPUS]{};
  const fpu_model *fpu_active = nullptr;
  fpu_branch_sync_fn fpu_branch_sync = nullptr;

  // The event queue, simulated time and the registered event types.
  event_queue the_event_queue{};
  event_type_registry event_types{};

  // Run control: the break flag and sim_running are written from the Ctrl-C thread too.
  std::atomic<int> break_flag{0};
  std::atomic<int> sim_running{0};
  int last_stop_reason = STOP_NONE;
  int last_stop_cpu = -1;
  int stopping_cpu = -1;  // processor that stopped the current run, -1 none
  double host_seconds_used = 0.0;
  uint32_t perf_start_time = 0;  // time of the last statistics reset

  // Symbols and the sampling profiler: the length of the selected processor's
  // function table when the image was loaded (non-zero: symbols are loaded),
  // the sample period in cycles (0: off) and the samples taken since enabling.
  int32_t profiled_function_count = 0;
  uint32_t profile_sample_period = 0;
  uint64_t profile_sample_serial = 0;

  // The system model's operations and the service tables of device models.
  system_ops the_system_ops{};
  sim_services sim_services_data{};
  cpu_services cpu_services_data{};
  bus_services bus_services_data{};
};

// The current machine's core part; set by machine_create (system/machine.h).
extern core_machine *current_machine_core;
inline core_machine &machine_core() { return *current_machine_core; }
inline bool machine_exists() { return current_machine_core != nullptr; }

// Settings.
inline cpu_config &core_config() { return machine_core().core_config; }
inline int &ba_optimisation() { return machine_core().ba_optimisation; }
inline sim_config &sim_configuration() { return machine_core().sim_configuration; }
inline double sim_mhz() { return machine_core().sim_configuration.system_mhz; }

// Processors.
using cpu_state_array = cpu_state[MAX_NUM_CPUS];
inline cpu_state_array &cpu_array() { return machine_core().cpu_array; }
inline int &cpu_count() { return machine_core().cpu_count; }
inline cpu_state *current_cpu() { return machine_core().current_cpu; }
inline int selected_cpu() { return machine_core().selected_cpu; }
inline cpu_state *cpu_first() { return &machine_core().cpu_array[0]; }
inline uint32_t &cpu_reset_address() { return machine_core().cpu_reset_address; }
inline int &image_entry_known() { return machine_core().image_entry_known; }
inline uint32_t &image_entry_address() { return machine_core().image_entry_address; }
inline int &debugger_run_active() { return machine_core().debugger_run_active; }
inline int &generic_paths() { return machine_core().generic_paths; }
inline breakpoint_tables &breakpoint_state() { return machine_core().breakpoint_state; }
inline decode_tables &decode() { return machine_core().decode; }
inline const fpu_model *&fpu_active() { return machine_core().fpu_active; }
inline fpu_branch_sync_fn &fpu_branch_sync() { return machine_core().fpu_branch_sync; }

// Event queue and time.
inline event_queue &the_event_queue() { return machine_core().the_event_queue; }
inline uint32_t sim_now() { return machine_core().the_event_queue.now; }

// The run loop takes the first node off the queue; it is always there (the guards).
inline event_node *event_queue_pop(event_queue &q) {
  event_node *n = q.sentinel.next;
  q.sentinel.next = n->next;
  q.now = n->time;
  if (!n->is_static) {
    n->next = q.free_list;
    q.free_list = n;
  } else {
    n->next = nullptr;
  }
  return n;
}
inline event_node *event_queue_pop() { return event_queue_pop(the_event_queue()); }
inline const event_node *event_queue_first() { return the_event_queue().sentinel.next; }

// Run control.
inline std::atomic<int> &break_flag() { return machine_core().break_flag; }
inline std::atomic<int> &sim_running() { return machine_core().sim_running; }
inline int &last_stop_reason() { return machine_core().last_stop_reason; }
inline int &last_stop_cpu() { return machine_core().last_stop_cpu; }
inline int &stopping_cpu() { return machine_core().stopping_cpu; }
inline double &host_seconds_used() { return machine_core().host_seconds_used; }
inline uint32_t &perf_start_time() { return machine_core().perf_start_time; }

// Symbols and profiling.
inline int32_t &profiled_function_count() { return machine_core().profiled_function_count; }
inline uint32_t &profile_sample_period() { return machine_core().profile_sample_period; }
inline uint64_t &profile_sample_serial() { return machine_core().profile_sample_serial; }

// The system model's operations.
inline system_ops &the_system_ops() { return machine_core().the_system_ops; }
