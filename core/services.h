// The service tables through which device models and loadable modules reach
// the simulator (time, events, printing, stop), the processors (interrupt
// levels, power-down, cache control) and the bus, with the configuration
// record; and the loader of such modules.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "core/event_queue.h"

// Configuration record handed to modules.
struct sim_config {
  int32_t ram_kib = 8192;
  int32_t rom_kib = 8192;
  double system_mhz = 50.0;
  double second_mhz = 1.0;
  int32_t sdram_mib = 32;
  int32_t library_mode = 0;
};

struct sim_services {
  sim_config *config;
  uint32_t (*now)();
  int (*sys_reset)();
  void (*stop)();
  void (*interrupt)();  // Ctrl-C: the same path as the console's
  event_node *(*event)(event_callback cb, void *arg, uint64_t delay);
  int (*remove_all_cb)(event_callback cb);
  int (*remove_all_cb_arg)(event_callback cb, void *arg);
  int (*remove_cb)(event_callback cb);
  int (*remove_cb_arg)(event_callback cb, void *arg);
  uint16_t (*type_register)(event_callback cb);
  uint16_t (*type_register_arg)(event_callback cb, void *arg);
  int (*revent)(uint16_t id, void *arg, uint64_t delay);
  int (*revent_prearg)(uint16_t id, uint64_t delay);
  int (*remove_id)(uint16_t id);
  int (*printf)(const char *format, ...);
  int (*vprintf)(const char *format, va_list ap);
  int argc;
  char **argv;
};

struct cpu_services {
  void (*set_irl)(int index, uint32_t level);
  void (*snoop_address)(uint32_t address);
  void (*ccr_access)(int index, uint32_t *value, int read);
  void (*power_down)(int index);
  void (*irq_set_level)(int source, int level);
  void (*irq_pulse)(int source);
};

struct bus_services {
  void (*irq_pulse)(int source);
  int (*read_words)(int master, uint32_t address, uint32_t *buffer, int count);
  int (*write_words)(int master, uint32_t address, const uint32_t *data, int count);
  int (*write_sized)(int master, uint32_t address, const uint32_t *data, int size);
};

sim_services *sim_services_table();
cpu_services *cpu_services_table();
bus_services *bus_services_table();

// Start-up fills the tables: the simulator entries (and the merged argument
// list), then the processor and bus entries from the system operations and
// the system model's snoop entry.
void sim_services_fill(int argc, char **argv);
void cpu_bus_services_fill(void (*snoop_address)(uint32_t));

// The processor entries.
void cpu_index_ccr_access(int index, uint32_t *value, int read);

// Loads a module file and finds a function in it: 0 with the function's
// address, 1 after a message. A name without '/' is also looked for in every
// directory of ZIRO_MODULE_PATH (':'-separated).
int module_load(const char *file, const char *function, void **out);
