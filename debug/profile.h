// The sampling profiler: its period in clock cycles (0: off) and its start.
#pragma once
#include <cstdint>

extern uint32_t profile_period;
// (Re)starts counting; samples are taken only with a period and symbols.
void profile_enable();
