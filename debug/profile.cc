#include "debug/profile.h"

uint32_t profile_period = 0;

// No function table exists yet, so there is nothing to sample.
void profile_enable() {}
