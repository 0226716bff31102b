/*
 * Records whether the loaded image is Linux, judged only from its symbols, and derives the thread
 * kind from that record. linux_detect clears the record before probing, while linux_probe keeps
 * what earlier probes found and returns at once once offsets_known is set. Because
 * linux_offsets_lookup returns -1, a Linux image always ends as OS_THREADS_LINUX_NO_DEBUG.
 */
#include "debug/os_threads_linux.h"

#include "core/machine.h"
#include "core/output.h"
#include "debug/os_threads.h"
#include "debug/symbols.h"

namespace {

// The record of the loaded image, like the loader's current context it
// belongs to the image, not to the machine.
linux_task_layout layout;

}  // namespace

const linux_task_layout &linux_layout() { return layout; }

void linux_state_clear() { layout = linux_task_layout{}; }

int linux_offsets_lookup(linux_task_layout *, const char *) { return -1; }

void linux_probe(const char *image_file) {
  if (layout.offsets_known) return;
  const bool syscall = symbol_exists("linux_sparc_syscall") != 0;
  // Either symbol marks the image as Linux, but only the syscall symbol leads on to the processor
  // test and the offset lookup.
  if (syscall || symbol_exists("linux_bss_init")) layout.detected = 1;
  if (!syscall) return;
  layout.smp = symbol_exists("trapbase_cpu0") ? 1 : 0;
  const int result = linux_offsets_lookup(&layout, image_file);
  if (result == 0) {
    layout.offsets_known = 1;
    return;
  }
  if (machine_exists() && core_config().verbose > 0)
    sim_printf("Could not determine Linux thread information from %s: %d\n",
               image_file ? image_file : "", result);
}

void linux_detect(const char *image_file) {
  linux_state_clear();
  linux_probe(image_file);
}

int linux_kind() {
  if (layout.offsets_known) return OS_THREADS_LINUX;
  return layout.detected ? OS_THREADS_LINUX_NO_DEBUG : OS_THREADS_NONE;
}
