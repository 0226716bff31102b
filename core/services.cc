// The service tables of device models and loadable modules, and the module loader.
#include "core/services.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/console_ctrl.h"
#include "core/cpu.h"
#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "core/process_mode.h"
#include "core/run_loop.h"
#include "core/system_ops.h"
#include "platform/module.h"

namespace {

// Without a system ASI store the write only updates the processor's own field.
void ccr_write(cpu_state *cpu, uint32_t value) {
  // The cache control register lives with the memory path; ASI 2 offset 0 is its write.
  if (the_system_ops().asi_store)
    the_system_ops().asi_store(cpu, 2, 0, &value, 2);
  else
    cpu->ccr = value;
}

// Forwards to the system operation, or does nothing when the system has none.
void irq_pulse_entry(int source) {
  if (the_system_ops().irq_pulse) the_system_ops().irq_pulse(source);
}

void irq_set_level_entry(int source, int level) {
  if (the_system_ops().irq_set_level) the_system_ops().irq_set_level(source, level);
}

// Each bus entry returns 1 without touching the buffer when the system has no such operation, and
// otherwise whatever the system returns.
int bus_read_entry(int master, uint32_t address, uint32_t *buffer, int count) {
  return the_system_ops().bus_read_words
             ? the_system_ops().bus_read_words(master, address, buffer, count)
             : 1;
}

int bus_write_entry(int master, uint32_t address, const uint32_t *data, int count) {
  return the_system_ops().bus_write_words
             ? the_system_ops().bus_write_words(master, address, data, count)
             : 1;
}

int bus_write_sized_entry(int master, uint32_t address, const uint32_t *data, int size) {
  return the_system_ops().bus_write_sized
             ? the_system_ops().bus_write_sized(master, address, data, size)
             : 1;
}

void *try_open(const std::string &path) { return module_host_open(path.c_str()); }

}  // namespace

// Each returns the same machine-held table on every call, so a module that kept the pointer sees
// later fills.
sim_services *sim_services_table() { return &machine_core().sim_services_data; }
cpu_services *cpu_services_table() { return &machine_core().cpu_services_data; }
bus_services *bus_services_table() { return &machine_core().bus_services_data; }

void sim_services_fill(int argc, char **argv) {
  sim_services &s = *sim_services_table();
  s.config = &sim_configuration();
  // The library flag is copied into the configuration so modules can read it through config.
  sim_configuration().library_mode = library_mode;
  s.now = sim_time;
  s.sys_reset = sys_reset_unsupported;
  s.stop = sim_stop;
  s.interrupt = sim_interrupt;
  s.event = event_schedule;
  s.remove_all_cb = event_remove_all_cb;
  s.remove_all_cb_arg = event_remove_all_cb_arg;
  s.remove_cb = event_remove_cb;
  s.remove_cb_arg = event_remove_cb_arg;
  s.type_register = event_type_register;
  s.type_register_arg = event_type_register_arg;
  s.revent = revent;
  s.revent_prearg = revent_prearg;
  s.remove_id = event_remove_id;
  s.printf = sim_printf;
  s.vprintf = sim_vprintf;
  s.argc = argc;
  s.argv = argv;
}

// The processor and bus tables share one interrupt-pulse entry; only the snoop entry comes from
// the caller.
void cpu_bus_services_fill(void (*snoop_address)(uint32_t)) {
  cpu_services &c = *cpu_services_table();
  c.set_irl = cpu_index_set_irl;
  c.snoop_address = snoop_address;
  c.ccr_access = cpu_index_ccr_access;
  c.power_down = cpu_index_power_down;
  c.irq_set_level = irq_set_level_entry;
  c.irq_pulse = irq_pulse_entry;
  bus_services &b = *bus_services_table();
  b.irq_pulse = irq_pulse_entry;
  b.read_words = bus_read_entry;
  b.write_words = bus_write_entry;
  b.write_sized = bus_write_sized_entry;
}

void cpu_index_ccr_access(int index, uint32_t *value, int read) {
  // An index out of range or a null value is ignored; a read then writes nothing.
  if (index < 0 || index >= cpu_count() || !value) return;
  cpu_state *cpu = &cpu_array()[index];
  if (read)
    *value = cpu->ccr;
  else
    ccr_write(cpu, *value);
}

// Returns 1 on any failure with *out null; on success the handle is left open and *out holds the
// function.
int module_load(const char *file, const char *function, void **out) {
  if (out) *out = nullptr;
  // A null or empty file name, or a null function name, fails before any search.
  if (!file || !*file || !function) {
    sim_printf("Could not open module %s\n", file ? file : "");
    return 1;
  }
  void *handle = try_open(file);
  // Names with '/' are opened only as given; bare names then try each non-empty directory of
  // ZIRO_MODULE_PATH in order: with "lib::mods" and x.so, the tries are x.so, lib/x.so, mods/x.so.
  if (!handle && !std::strchr(file, '/')) {
    const char *path = std::getenv("ZIRO_MODULE_PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    // start <= size lets a final entry without a trailing separator be tried; after it start
    // passes the end and the loop stops.
    while (!handle && start <= dirs.size()) {
      size_t end = dirs.find(MODULE_PATH_SEPARATOR, start);
      if (end == std::string::npos) end = dirs.size();
      const std::string dir = dirs.substr(start, end - start);
      if (!dir.empty()) handle = try_open(dir + "/" + file);
      start = end + 1;
    }
  }
  if (!handle) {
    sim_printf("Could not open module %s\n", file);
    return 1;
  }
  void *fn = module_host_symbol(handle, function);
  if (!fn) {
    sim_printf("%s not found\n", function);
    // A module without the function is closed again.
    module_host_close(handle);
    return 1;
  }
  sim_printf("loaded %s (%s:0x%lx)\n", function, file,
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fn)));
  if (out) *out = fn;
  return 0;
}
