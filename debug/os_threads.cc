/*
 * Decides how the debugger sees threads and answers every thread query in that view.
 * os_threads_kind works the kind out again on each call, from the start-up settings, the symbol
 * table and the Linux module. Queries for RTEMS go to the RTEMS module. For bare metal and Linux
 * without debug information, thread n is processor n - 1. Detection, probing and reset only pass
 * on to the Linux module.
 */
#include "debug/os_threads.h"

#include <cstdio>

#include "core/machine.h"
#include "core/output.h"
#include "debug/os_thread_settings.h"
#include "debug/os_threads_linux.h"
#include "debug/os_threads_rtems.h"
#include "debug/registers.h"
#include "debug/symbols.h"
#include "debug/window_table.h"

namespace {

// Linux without debug information and bare metal: every processor is one
// thread, id n on processor n - 1.
bool per_processor(int kind) {
  return kind == OS_THREADS_LINUX_NO_DEBUG || kind == OS_THREADS_BARE_METAL;
}

int processor_threads(os_thread_entry *array, int maximum) {
  int n = 0;
  // n rises with i, so the list stops at whichever is smaller: with 4 processors and maximum 2, it
  // holds cpu0 and cpu1 with ids 1 and 2.
  for (int i = 0; i < cpu_count() && n < maximum; ++i, ++n) {
    os_thread_entry &e = array[n];
    // Fields not set below are reset to their defaults.
    e = os_thread_entry{};
    std::snprintf(e.name, sizeof e.name, "cpu%d", i);
    e.id = i + 1;
    e.position = i;
    e.pc = cpu_array()[i].pc;
    e.cpu = i;
  }
  return n;
}

void processor_registers(cpu_state *cpu, uint32_t out[72]) {
  for (uint32_t r = 0; r < OS_THREAD_REGISTERS; ++r) out[r] = register_value_by_number(cpu, r);
}

const char *no_os_message() { return "Cannot determine target OS. No thread info available\n"; }
const char *bare_metal_message() { return "Bare metal threads is only used by GDB\n"; }

void print_register_listing(const uint32_t r[72]) {
  uint32_t shown[32];
  // The 72 values are cut down to the 32 that the window table shows.
  window_registers_shown(r, shown);
  sim_printf("%s", window_table_text(shown, window_table_style::listing).c_str());
  sim_printf("\n");
  sim_printf(" psr: %08x   wim: %08x   tbr: %08x   y: %08x\n", r[REGNUM_PSR], r[REGNUM_WIM],
             r[REGNUM_TBR], r[REGNUM_Y]);
  sim_printf("\n");
  sim_printf(" pc: %08x\n", r[REGNUM_PC]);
  sim_printf(" npc: %08x\n", r[REGNUM_NPC]);
  sim_printf("\n");
}

// The registers the "thread regs" word shows: those of the processor that
// runs the thread, else the thread's saved ones. -1 for a thread that does
// not exist.
int registers_to_show(int kind, int id, uint32_t out[72]) {
  if (cpu_state *cpu = os_threads_cpu(id)) {
    processor_registers(cpu, out);
    return 0;
  }
  // Only RTEMS threads have saved registers, and only when the lookup finds the id exactly once.
  if (kind != OS_THREADS_RTEMS || rtems_thread_find(id, nullptr) != 1) return -1;
  return rtems_thread_registers(id, out);
}

}  // namespace

void os_threads_detect(const char *image_file) { linux_detect(image_file); }
void os_threads_probe(const char *image_file) { linux_probe(image_file); }
void os_threads_reset() { linux_state_clear(); }

int os_threads_kind() {
  // -nothreads beats -bmthreads, and without a machine there are never threads.
  if (os_threads_config.nothreads || !machine_exists()) return OS_THREADS_NONE;
  if (os_threads_config.bmthreads) return OS_THREADS_BARE_METAL;
  // While RTEMS switches threads its tables are not consistent: no threads.
  if (symbol_exists(RTEMS_INTERNAL_THREADS))
    return rtems_threads_readable() ? OS_THREADS_RTEMS : OS_THREADS_NONE;
  const int linux_found = linux_kind();
  // A machine with no RTEMS and no Linux found counts as bare metal.
  return linux_found != 0 ? linux_found : OS_THREADS_BARE_METAL;
}

int os_threads_current(int) {
  const int kind = os_threads_kind();
  if (kind == OS_THREADS_RTEMS) return rtems_executing_id();
  // Processors are counted from zero, so the selected one's thread id is one higher.
  if (per_processor(kind)) return selected_cpu() + 1;
  return -1;
}

int os_threads_list(os_thread_entry *array, int maximum) {
  const int kind = os_threads_kind();
  if (kind == OS_THREADS_RTEMS) return rtems_thread_list(array, maximum);
  if (per_processor(kind)) return processor_threads(array, maximum);
  return -1;
}

const os_thread_entry *thread_list_find(const os_thread_entry *array, int count, int id) {
  for (int i = 0; i < count; ++i)
    if (array[i].id == id) return &array[i];
  return nullptr;
}

cpu_state *os_threads_cpu(int id) {
  const int kind = os_threads_kind();
  if (kind == OS_THREADS_RTEMS)
    return id != -1 && id == rtems_executing_id() ? current_cpu() : nullptr;
  // Ids outside 1 to cpu_count have no processor.
  if (per_processor(kind) && id >= 1 && id <= cpu_count()) return &cpu_array()[id - 1];
  return nullptr;
}

int os_threads_registers(int id, uint32_t out[72]) {
  const int kind = os_threads_kind();
  if (kind == OS_THREADS_RTEMS) return rtems_thread_registers(id, out);
  if (!per_processor(kind)) return -1;
  cpu_state *cpu = os_threads_cpu(id);
  if (!cpu) return -1;
  processor_registers(cpu, out);
  return 0;
}

const char *os_threads_extra_text(const os_thread_entry *entry) {
  if (!entry) return "";
  const int kind = os_threads_kind();
  if (kind == OS_THREADS_RTEMS) return rtems_state_name(entry);
  if (!per_processor(kind)) return "";
  const cpu_state *cpu = os_threads_cpu(entry->id);
  if (!cpu) return "";
  // Error mode is checked first, so a processor in error mode never shows as SUPER or USER.
  if (cpu->in_error_mode) return "ERRMODE";
  return (cpu->psr & PSR_S) ? "SUPER" : "USER";
}

int os_threads_print_info() {
  const int kind = os_threads_kind();
  if (kind == OS_THREADS_RTEMS) return rtems_print_threads();
  if (kind == OS_THREADS_LINUX_NO_DEBUG)
    sim_printf("Detected linux, but is missing debug information\n");
  else if (os_threads_config.bmthreads && !os_threads_config.nothreads)
    sim_puts(bare_metal_message());
  else
    sim_puts(no_os_message());
  // Every kind except RTEMS prints a message and gives -1.
  return -1;
}

int os_threads_print_registers(int id) {
  const int kind = os_threads_kind();
  // -1 stands for the current thread.
  if (id == -1) id = os_threads_current(0);
  uint32_t r[72] = {};
  // Other kinds, and a failed lookup, fall through to the message below.
  if ((kind == OS_THREADS_RTEMS || per_processor(kind)) && registers_to_show(kind, id, r) == 0) {
    print_register_listing(r);
    return 0;
  }
  sim_printf("Can not show registers for thread %d\n", id);
  return -1;
}

int os_threads_print_backtrace(int id) {
  if (os_threads_kind() == OS_THREADS_RTEMS) {
    rtems_print_backtrace(id);
    return 0;
  }
  sim_puts(os_threads_config.bmthreads && !os_threads_config.nothreads ? bare_metal_message()
                                                                       : no_os_message());
  return -1;
}

// No kind supports this; RTEMS only gets a message.
int os_threads_print_task(int) {
  if (os_threads_kind() == OS_THREADS_RTEMS)
    sim_printf("The thread show command is not supported for RTEMS\n");
  return -1;
}
