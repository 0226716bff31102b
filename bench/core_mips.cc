// Simulated MIPS of one processor running a CPU-bound integer mix (CRC,
// sieve, matrix multiply, calls) on the core tests' flat memory. That memory
// has no caches in front and is reached only through the memory callbacks:
// the instruction loop fetches every word and does every load and store
// through them, its slow ways. bench_memory_mips measures the loop as
// programs meet it, from the caches.
//   bench_core_mips [image.elf] [repeats]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_args.h"
#include "core/machine.h"
#include "core/run_loop.h"
#include "tests/core/flat_system.h"

namespace {

// Processor time of this process: a loaded host does not count against it.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char **argv) {
  bench_args args;
  if (!bench_parse(argc, argv, 5, 0, &args)) return 2;
  const std::string &image = args.image;
  const int repeats = args.repeats;
  uint64_t instructions = 0;
  double seconds = 0;
  double cpu_used = 0;
  double best = 0;
  for (int r = 0; r < repeats; ++r) {
    flat::setup();
    uint32_t entry = 0;
    const std::string err = flat::load_elf(image, &entry);
    if (!err.empty()) {
      std::fprintf(stderr, "%s: %s\n", image.c_str(), err.c_str());
      return 1;
    }
    flat::set_pc(0, entry);
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    flat::run_unbounded();
    cpu_used += cpu_seconds() - c0;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (last_stop_reason() != STOP_EXIT) {
      std::fprintf(stderr, "%s did not exit normally (stop %d)\n", image.c_str(),
                   last_stop_reason());
      return 1;
    }
    const uint64_t n = cpu_array()[0].insn_count;
    instructions += n;
    seconds += s;
    if (s > 0 && n / s > best) best = n / s;
  }
  std::printf(
      "%s without caches, each fetch, load and store through the memory callbacks: %llu "
      "instructions in %.3f s, %.1f MIPS (best run %.1f MIPS, %.1f MIPS of processor time)\n",
      image.c_str(), static_cast<unsigned long long>(instructions), seconds,
      instructions / seconds / 1e6, best / 1e6, cpu_used > 0 ? instructions / cpu_used / 1e6 : 0.0);
  return 0;
}
