// Minimal bodies until the processor model exists.
#include "core/event_queue.h"

void halt_all_cpus() {}
void cpus_time_overflow() {}
