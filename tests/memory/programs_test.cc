// Programs on the full memory path: the step event's instruction-cache hit
// path, and SPARC programs from target/memory that build page tables,
// enable the MMU and take faults.
#include <gtest/gtest.h>

#include "core/run_loop.h"
#include "system/cpu_memory.h"
#include "tests/memory/mem_system.h"
#include "tests/memory/sparc_words.h"

namespace {

using namespace sparc;

cpu_state &cpu0() { return cpu_array[0]; }

// A counting loop: the first pass misses, every later fetch hits in the step event.
TEST(MemoryPrograms, LoopRunsFromTheInstructionCache) {
  memsys::setup();
  const uint32_t code = memsys::RAM_BASE;
  memsys::write_words(code, {
      alui(op::OR, g1, g0, 100),           // 0
      alui(op::SUBCC, g1, g1, 1),          // 4: loop
      bicc(CNE, -1),                       // 8
      NOP,                                 // c
      ticc(CA, g0, 0),                     // 10: stop here (traps off: error mode)
  });
  memsys::run_steps(1 + 3 * 100);
  cpu_state &c = cpu0();
  EXPECT_EQ(*c.cur[g1], 0u);
  EXPECT_EQ(c.pc, code + 0x10);
  // Misses: the first line (burst from word 0: four words) and the next (the trap).
  EXPECT_EQ(memsys::ram().reads, 1u);
  EXPECT_EQ(c.icache->accesses, 301u);
  EXPECT_EQ(c.icache->hits, 300u);
}

}  // namespace
