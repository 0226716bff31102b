#include "debug/os_threads.h"

namespace {

// The Linux layout record: lives from one load to the next.
struct linux_task_layout {
  int detected = 0;
  int offsets_known = 0;
};
linux_task_layout linux_layout;

}  // namespace

void os_threads_reset() { linux_layout = linux_task_layout{}; }

void os_threads_detect(const char *image_file) {
  os_threads_reset();
  os_threads_probe(image_file);
}

void os_threads_probe(const char *) {}
