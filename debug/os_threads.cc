#include "debug/os_threads.h"

#include "core/output.h"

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
