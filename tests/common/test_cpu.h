// Processor set-up shared by the test systems that run the core.
#pragma once
#include "core/cpu.h"

namespace test_common {

// Decode tables, event queue and every processor's step event, once per test program.
void core_init_once();

// Processor `index` zeroed as at power-up, its step event kept: a generation 3
// core of implementation 0xf3.
void cpu_power_up(cpu_state *c, int index);

}  // namespace test_common
