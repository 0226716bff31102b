// Programs on the full memory path: the step event's instruction-cache hit
// path, and SPARC programs from target/memory that build page tables,
// enable the MMU and take faults.
#include <gtest/gtest.h>

#include "core/machine.h"
#include "core/run_loop.h"
#include "system/cpu_memory.h"
#include "tests/core/sparc_asm.h"
#include "tests/memory/mem_system.h"

namespace {

using namespace sparc;

cpu_state &cpu0() { return cpu_array()[0]; }

// A counting loop: the first pass misses, every later fetch hits in the step event.
TEST(MemoryPrograms, LoopRunsFromTheInstructionCache) {
  memsys::setup();
  const uint32_t code = memsys::RAM_BASE;
  memsys::write_words(code, {
                                alui(op::OR, g1, g0, 100),   // 0
                                alui(op::SUBCC, g1, g1, 1),  // 4: loop
                                bicc(CNE, -1),               // 8
                                NOP,                         // c
                                ticc(CA, g0, 0),  // 10: stop here (traps off: error mode)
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

namespace {

// Runs an image to its exit; returns what it printed on UART 0.
std::string run_program(const std::string &name, const memsys::options &o = memsys::options()) {
  memsys::setup(o);
  uint32_t entry = 0;
  EXPECT_EQ(memsys::load_elf(memsys::target_path(name), &entry), "") << name;
  memsys::set_pc(0, entry);
  memsys::run_cycles(50000000);
  EXPECT_EQ(last_stop_reason(), STOP_EXIT) << name << ": " << memsys::console();
  EXPECT_EQ(*cpu0().cur[o0], 0u) << "exit code";
  return memsys::uart();
}

const char *const mmu_output =
    "mmu ctrl 01904001 ctx 0\n"
    "alias cafe0001 frame cafe0001\n"
    "pte0 RM pte1 R-\n"
    "protection: faults 1 tt 09 fsr 3aa far 10001000\n"
    "frame cafe0001\n"
    "region: faults 2 tt 09 fsr 126 far 20000000\n"
    "page: faults 3 tt 09 fsr 326 far 10005000\n"
    "second: faults 5 tt 09 fsr 127 far 30000000\n"
    "status read again 124\n"
    "fetch: faults 6 tt 01 fsr 366 far 10008000\n"
    "nofault 00000000 faults 6 fsr 126\n"
    "ctx0 00000000\n"
    "ctx1 b0b0b0b0\n"
    "remap b0b0b0b0 000000b1 000000a1\n"
    "done 6\n";

// The same program whatever the cache geometry and replacement.
TEST(MemoryPrograms, PageTablesFaultsAndContexts) {
  struct row {
    uint32_t ways, kib, line, repl;
  };
  const row rows[] = {
      {1, 4, 16, CACHE_REPL_LRU}, {2, 8, 32, CACHE_REPL_LRU},    {3, 4, 16, CACHE_REPL_LRU},
      {4, 1, 16, CACHE_REPL_LRU}, {4, 2, 32, CACHE_REPL_RANDOM}, {4, 4, 16, CACHE_REPL_LRR},
      {0, 0, 16, CACHE_REPL_LRU},
  };
  for (const row &r : rows) {
    memsys::options o;
    o.icache = {r.ways, r.kib, r.line, r.repl, 0};
    o.dcache = o.icache;
    EXPECT_EQ(run_program("memory_mmu", o), mmu_output) << r.ways << " " << r.kib;
  }
}

TEST(MemoryPrograms, CachesSeenBySoftware) {
  EXPECT_EQ(run_program("memory_caches"),
            "ccr 0083000f icfg 10220008 dcfg 18220008\n"
            "asr17 00000107 -> 00006107\n"
            "cached 1\n"
            "after flush 2 ccr 0083000f\n"
            "after asi 0x11 3\n"
            "after flush insn 4\n"
            "dcache off 5 ccr 00830003\n");
  EXPECT_GT(cpu0().icache->hits, cpu0().icache->accesses / 2);
}

// The processor core's programs on the full memory path: atomics read
// through the alternate-space loads, stores write through the data cache.
TEST(MemoryPrograms, CoreProgramsRunOnTheCachedPath) {
  EXPECT_EQ(run_program("core_atomics"),
            "ldstub 11 00ff2233\n"
            "ldstub ff 00ff2233\n"
            "swap aaaa5555 12345678\n"
            "casa 5 9\n"
            "casa 9 9\n");
  // The checksum the host computes for the integer mix.
  memsys::options o;
  o.dcache.ways = 2;
  o.icache.ways = 2;
  EXPECT_EQ(run_program("core_intmix", o), "intmix a867229d\n");
}

// RAM kept as plain pages by the processors times every access as the slave
// does: the same output, cycles, instructions and cache counts.
TEST(MemoryPrograms, RamPagesGiveTheSlavesTimes) {
  struct row {
    const char *image;
    uint32_t ways, read, write;
  };
  const row rows[] = {{"memory_mmu", 1, 3, 2},
                      {"memory_caches", 2, 1, 4},
                      {"core_atomics", 4, 0, 0},
                      {"rt_printf", 1, 5, 3}};
  for (const row &r : rows) {
    std::string seen[2];
    uint32_t slave_reads[2] = {0, 0};
    for (int pages = 0; pages < 2; ++pages) {
      memsys::options o;
      o.ram_pages = pages != 0;
      o.icache.ways = o.dcache.ways = r.ways;
      o.ram_read = r.read;
      o.ram_write = r.write;
      const std::string out = run_program(r.image, o);
      const cpu_state &c = cpu0();
      seen[pages] = out + " at " + std::to_string(sim_now()) + " insns " +
                    std::to_string(c.insn_count) + " i " + std::to_string(c.icache->hits) + "/" +
                    std::to_string(c.icache->accesses) + " d " + std::to_string(c.dcache->hits) +
                    "/" + std::to_string(c.dcache->accesses);
      slave_reads[pages] = memsys::ram().reads;
    }
    EXPECT_EQ(seen[1], seen[0]) << r.image;
    // Only the MMU's table walks still read through the slave.
    EXPECT_LT(slave_reads[1], slave_reads[0] / 10) << r.image;
  }
}

}  // namespace
