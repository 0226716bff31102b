// Random but valid SPARC V8 programs for the comparison of the instruction
// loop's fast path with its generic path, written as machine words from a
// seed: loops of integer, memory, branch, call, window, multiply and divide,
// tagged, atomic and FPU instructions with operands at their edges, their
// own trap table and window handlers, and the system configuration they run
// on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/system/step_compare.h"

namespace program_gen {

// The system a program runs on.
struct machine_config {
  int cpus = 1;
  step_compare::cache_kind caches = step_compare::CACHES_DEFAULT;
  bool mmu = false;             // the program turns the MMU on
  bool nov8 = false;            // "-nov8"
  bool nofpu = false;           // "-nofpu"
  bool qvfpu = false;           // the QVFPU model
  bool branch_predict = false;  // "-bp"
  bool idle_loop = false;       // "-bopt"
  int mul_cycles = 4;           // "-mul"
  uint32_t nwindows = 8;        // "-nwin"
  uint32_t sram_kib = 8192;     // memory sizes
  uint32_t prom_kib = 8192;
  uint32_t sdram_mib = 32;
  std::string mcfg1, mcfg2;   // reset values of the memory timing, or ""
  uint32_t code_base = 0;     // where the trap table and the code are
  uint32_t ccr = 0;           // the cache control the program sets first; 0: the boot's
  uint32_t timer_ticks = 0;   // timer 0 interrupts processor 0 this often (us), or never
  uint64_t chunk_cycles = 0;  // the runs' length
  int max_runs = 0;
  bool error_marks = false;  // uncorrectable marks on data words between runs
};

// Words at an address (the host writes them before the boot).
struct memory_block {
  uint32_t address;
  std::vector<uint32_t> words;
};

struct program {
  machine_config config;
  uint32_t entry = 0;
  std::vector<memory_block> memory;  // code first, then data
  std::vector<step_compare::region> digest;
  std::vector<uint32_t> mark_words;  // words marked between runs, in turn
};

// The program of one seed.
program generate(uint64_t seed);
// A program whose main code is `body`, run four times, on configuration c
// (with the trap table, start, data and end of every program).
program with_body(const machine_config &c, const std::vector<uint32_t> &body);

// The configuration in one line, the code as a listing.
std::string describe(const machine_config &c);
std::string listing(const program &p);

}  // namespace program_gen
