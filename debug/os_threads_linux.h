// Linux images: recognised by their symbols. Showing their tasks needs
// structure offsets from the image's debug information, which this system
// cannot read, so a Linux image is handled as Linux without debug information.
#pragma once
#include <cstdint>

// Offsets of the kernel structures' members, each -1 while unknown.
struct linux_task_layout {
  int detected = 0;       // "linux_bss_init" or "linux_sparc_syscall"
  int offsets_known = 0;  // never set: the lookup always fails
  int smp = 0;            // "trapbase_cpu0"
  int32_t task_tasks = -1;
  int32_t task_pid = -1;
  int32_t task_comm = -1;
  int32_t task_state = -1;
  int32_t task_prio = -1;
  int32_t task_mm = -1;
  int32_t task_thread = -1;
  int32_t task_stack = -1;
  int32_t thread_ksp = -1;
  int32_t thread_kpc = -1;
  int32_t thread_kpsr = -1;
  int32_t thread_kwim = -1;
  int32_t thread_info_cpu = -1;
  int32_t mm_context = -1;
  int32_t sparc_config = -1;
  int32_t runqueues = -1;
};

// The layout of the loaded image (it lives from one load to the next).
const linux_task_layout &linux_layout();
void linux_probe(const char *image_file);
void linux_detect(const char *image_file);
// 4 with known offsets, 6 when Linux was detected, else 0.
int linux_kind();
void linux_state_clear();
// Fills the offsets from the image's debug information; -1, since this system
// cannot read it.
int linux_offsets_lookup(linux_task_layout *layout, const char *image_file);
