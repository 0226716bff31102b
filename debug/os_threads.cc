#include "debug/os_threads.h"

// No operating system's threads are shown yet: nothing to detect or forget.
void os_threads_detect(const char *) {}
void os_threads_probe(const char *) {}
void os_threads_reset() {}
