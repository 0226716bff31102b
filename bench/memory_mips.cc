// Simulated MIPS of one processor running the CPU-bound integer mix on the
// full memory path: instruction and data caches on, bus 0 with a RAM slave.
//   bench_memory_mips [image.elf] [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "core/machine.h"
#include "core/run_loop.h"
#include "tests/memory/mem_system.h"

// Each repeat builds a fresh memory system, loads the image and runs it to its exit; MIPS is taken
// per run and the report gives the median and the best of them.
int main(int argc, char **argv) {
  bench_args args;
  if (!bench_parse(argc, argv, 5, 0, &args)) return 2;
  const std::string &image = args.image;
  const int repeats = args.repeats;
  std::vector<double> mips;
  uint64_t instructions = 0;
  // Only the last run's hit rates are printed, since each run overwrites them.
  double ihits = 0, dhits = 0;
  for (int r = 0; r < repeats; ++r) {
    memsys::options o;
    o.ram_pages = true;  // RAM as plain storage, as the memory controller's
    memsys::setup(o);
    uint32_t entry = 0;
    const std::string err = memsys::load_elf(image, &entry);
    if (!err.empty()) {
      std::fprintf(stderr, "%s: %s\n", image.c_str(), err.c_str());
      return 1;
    }
    memsys::set_pc(0, entry);
    const auto t0 = std::chrono::steady_clock::now();
    memsys::run_unbounded();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (last_stop_reason() != STOP_EXIT) {
      std::fprintf(stderr, "%s did not exit normally (stop %d)\n", image.c_str(),
                   last_stop_reason());
      return 1;
    }
    const cpu_state &c = cpu_array()[0];
    // The count of one run, not a sum: the last run's count is what is printed as the count per
    // run.
    instructions = c.insn_count;
    // A run too short to time counts as 0 MIPS, so it sorts first and drags the median down only
    // when most runs are that short.
    mips.push_back(s > 0 ? c.insn_count / s / 1e6 : 0);
    // The added 1 keeps an empty cache from dividing by zero and makes the rate slightly low: 99
    // hits of 99 accesses print as 99.0 %.
    ihits = 100.0 * c.icache->hits / (c.icache->accesses + 1);
    dhits = 100.0 * c.dcache->hits / (c.dcache->accesses + 1);
  }
  // With an even count the upper middle is taken: of 4 runs, index 2. The vector is never empty
  // here, since the repeat count is at least 1.
  std::sort(mips.begin(), mips.end());
  std::printf(
      "%s on the cached memory path: %llu instructions per run, median %.1f MIPS "
      "of %d runs (best %.1f); hit rates inst %.1f %%, data %.1f %%\n",
      image.c_str(), static_cast<unsigned long long>(instructions), mips[mips.size() / 2], repeats,
      mips.back(), ihits, dhits);
  return 0;
}
