#include "debug/profile.h"

// No function table exists yet, so there is nothing to sample.
void profile_enable() {}
