// The process-wide mode flags.
#include "core/process_mode.h"

int library_mode = 0;
int simulator_started = 0;
