// The sampling profiler: its start. Its period in clock cycles (0: off) and
// the samples taken are the machine's (profile_sample_period(),
// profile_sample_serial()).
#pragma once
#include <cstdint>

// (Re)starts counting; samples are taken only with a period and symbols.
void profile_enable();
