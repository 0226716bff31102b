#include "debug/os_threads.h"

#include <cstdio>

#include "core/machine.h"
#include "core/output.h"
#include "debug/os_thread_settings.h"
#include "debug/registers.h"

// No operating system is recognised yet: nothing to detect or forget, no
// threads to show.
void os_threads_detect(const char *) {}
void os_threads_probe(const char *) {}
void os_threads_reset() {}

int os_threads_print_info() {
  sim_printf("Cannot determine target OS. No thread info available\n");
  return -1;
}

int os_threads_print_registers(int id) {
  sim_printf("Can not show registers for thread %d\n", id);
  return -1;
}

int os_threads_print_backtrace(int) {
  sim_printf("Cannot determine target OS. No thread info available\n");
  return -1;
}

int os_threads_print_task(int) { return -1; }

// Bare metal: every processor is a thread, id n on processor n - 1.
int os_threads_kind() {
  if (os_threads_config.nothreads) return OS_THREADS_NONE;
  return OS_THREADS_BARE_METAL;
}

int os_threads_current(int) {
  if (os_threads_kind() == OS_THREADS_NONE || !machine_exists()) return -1;
  return selected_cpu() + 1;
}

int os_threads_list(os_thread_entry *array, int maximum) {
  if (os_threads_kind() == OS_THREADS_NONE || !machine_exists()) return -1;
  int n = 0;
  for (int i = 0; i < cpu_count() && n < maximum; ++i, ++n) {
    os_thread_entry &e = array[n];
    e = os_thread_entry{};
    std::snprintf(e.name, sizeof e.name, "cpu%d", i);
    e.id = i + 1;
    e.position = i;
    e.pc = cpu_array()[i].pc;
    e.cpu = i;
  }
  return n;
}

const os_thread_entry *thread_list_find(const os_thread_entry *array, int count, int id) {
  for (int i = 0; i < count; ++i)
    if (array[i].id == id) return &array[i];
  return nullptr;
}

cpu_state *os_threads_cpu(int id) {
  if (os_threads_kind() == OS_THREADS_NONE || !machine_exists()) return nullptr;
  if (id < 1 || id > cpu_count()) return nullptr;
  return &cpu_array()[id - 1];
}

int os_threads_registers(int id, uint32_t out[72]) {
  cpu_state *cpu = os_threads_cpu(id);
  if (!cpu) return -1;
  for (uint32_t r = 0; r < 72; ++r) out[r] = register_value_by_number(cpu, r);
  return 0;
}

const char *os_threads_extra_text(const os_thread_entry *entry) {
  if (!entry) return "";
  const cpu_state *cpu = os_threads_cpu(entry->id);
  if (!cpu) return "";
  if (cpu->in_error_mode) return "ERRMODE";
  return (cpu->psr & PSR_S) ? "SUPER" : "USER";
}
