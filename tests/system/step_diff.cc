// The instruction loop's fast path against its generic path on generated
// programs: each program of a seed runs on its configuration once with every
// step and access on the generic path and once as the simulator normally
// runs; registers, memory, traps, times, statistics and stop reports must be
// the same. A difference prints the seed, the program, its configuration and
// listing and the first differing line; `--seed N --program K` repeats it.
//
// Usage: step_diff [--seconds S] [--seed N|time]... [--program K] [--show]
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/cpu_config.h"
#include "core/machine.h"
#include "system/cpu_memory.h"
#include "system/devices/mctrl.h"
#include "system/machine.h"
#include "system/vorn3.h"
#include "tests/core/sparc_asm.h"
#include "tests/system/program_gen.h"
#include "tests/system/step_compare.h"

namespace {

using program_gen::program;

// Programs that once ran differently on the two paths, as their loops.
struct regression {
  const char *what;
  std::vector<uint32_t> body;
};
const regression kRegressions[] = {
    // The fast LDD's load-use mark was taken from the next instruction's rd.
    {"an LDD that hits in the data cache, then a reader of its odd register",
     {sparc::sethi(sparc::g2, 0x40100000), sparc::memi(sparc::op::LDD, sparc::o2, sparc::g2, 16),
      sparc::alu(sparc::op::XORCC, sparc::g0, sparc::o3, sparc::o3)}},
};

program_gen::machine_config regression_config() {
  program_gen::machine_config c;
  c.code_base = 0x40000000u;
  c.chunk_cycles = 1000000;
  c.max_runs = 1;
  return c;
}

// The configuration being built, for the settings that step_compare leaves
// to its caller.
const program *building = nullptr;

void configure() {
  const program_gen::machine_config &c = building->config;
  cpu_config &core = core_config();
  core.nov8 = c.nov8 ? 1 : 0;
  core.nofpu = c.nofpu ? 1 : 0;
  core.branch_predict = c.branch_predict ? 1 : 0;
  core.mul_cycles = c.mul_cycles;
  memctrl_set_sizes(&memctrl_main(), c.sram_kib, c.prom_kib, c.sdram_mib);
  const vorn3_option *nwin = vorn3_option_find("-nwin");
  if (nwin) vorn3_option_apply(*nwin, std::to_string(c.nwindows).c_str());
}

// Between runs: the next of the words to mark, as a user marks them.
void mark_next(int run) {
  const std::vector<uint32_t> &words = building->mark_words;
  const size_t k = static_cast<size_t>(run - 1);
  if (k < words.size()) memctrl_mark_set(&memctrl_main(), words[k], MEMCTRL_MARK_UNCORRECTABLE);
}

// The text of one program's runs on one path; *executed gets its instructions.
std::string run_program(const program &p, bool generic, uint64_t *executed) {
  const program_gen::machine_config &c = p.config;
  building = &p;
  step_compare::system_setup s;
  s.cpus = c.cpus;
  s.caches = c.caches;
  s.mcfg1 = c.mcfg1.empty() ? nullptr : c.mcfg1.c_str();
  s.mcfg2 = c.mcfg2.empty() ? nullptr : c.mcfg2.c_str();
  s.qvfpu = c.qvfpu;
  s.configure = configure;
  aterm_set *terminals = step_compare::system_build(s);
  if (!terminals) return "system start-up failed: " + step_compare::text();
  std::vector<uint8_t> bytes;
  std::string unwritten;
  for (const program_gen::memory_block &b : p.memory) {
    bytes.clear();
    for (uint32_t w : b.words)
      for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(w >> shift));
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    if (debug_mem_write(b.address, bytes.data(), length) != length)
      unwritten += "memory at " + std::to_string(b.address) + " not written\n";
  }
  step_compare::system_boot(terminals, p.entry);
  step_compare::text() += unwritten;
  ba_optimisation() = c.idle_loop ? 1 : 0;
  generic_paths() = generic ? 1 : 0;
  step_compare::run_repeated({2, TU_C, c.chunk_cycles}, c.max_runs, 0, false,
                             c.error_marks ? mark_next : nullptr);
  for (int i = 0; i < cpu_count(); ++i) *executed += cpu_array()[i].insn_count;
  return step_compare::system_end(terminals, p.digest);
}

uint64_t program_seed(uint64_t seed, uint32_t k) {
  // splitmix64: programs of nearby seeds share nothing.
  uint64_t z = seed * 0x9e3779b97f4a7c15ull + k + 1;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

struct totals {
  uint64_t programs = 0;
  uint64_t instructions = 0;  // of one path's run
};

// The program on both paths; false on a difference (reported, with `name`
// and how to repeat it).
bool same_on_both(const program &p, const std::string &name, const std::string &repeat, bool show,
                  totals &t) {
  if (show)
    std::printf("%s: %s\n%s", name.c_str(), program_gen::describe(p.config).c_str(),
                program_gen::listing(p).c_str());
  uint64_t executed = 0;
  const std::string generic = run_program(p, true, &executed);
  executed = 0;
  const std::string fast = run_program(p, false, &executed);
  ++t.programs;
  t.instructions += executed;
  const std::string difference = step_compare::first_difference(generic, fast);
  if (show) std::printf("%s", fast.c_str());
  if (difference.empty()) return true;
  std::printf("step diff: %s runs differently on the two paths (repeat: %s)\nconfiguration: %s\n",
              name.c_str(), repeat.c_str(), program_gen::describe(p.config).c_str());
  if (!show) std::printf("%s", program_gen::listing(p).c_str());
  std::printf("%s", difference.c_str());
  return false;
}

// Program k of the seed.
bool compare(uint64_t seed, uint32_t k, bool show, totals &t) {
  const std::string seed_text = std::to_string(seed), k_text = std::to_string(k);
  return same_on_both(program_gen::generate(program_seed(seed, k)),
                      "seed " + seed_text + " program " + k_text,
                      "--seed " + seed_text + " --program " + k_text, show, t);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int usage() {
  std::fprintf(stderr,
               "usage: step_diff [--seconds S] [--seed N|time]... [--program K] [--show]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  double seconds = 30;
  std::vector<uint64_t> seeds;
  long program_only = -1;
  bool show = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    char *end = nullptr;
    if (a == "--seconds" && has_value) {
      seconds = std::strtod(argv[++i], &end);
      if (*end || !(seconds >= 0)) return usage();
    } else if (a == "--seed" && has_value) {
      const std::string w = argv[++i];
      if (w == "time") {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        seeds.push_back(static_cast<uint64_t>(ms.count()) % 1000000007u);
      } else {
        seeds.push_back(std::strtoull(w.c_str(), &end, 0));
        if (w.empty() || w[0] == '-' || *end) return usage();
      }
    } else if (a == "--program" && has_value) {
      program_only = std::strtol(argv[++i], &end, 0);
      if (*end || program_only < 0) return usage();
    } else if (a == "--show") {
      show = true;
    } else {
      return usage();
    }
  }
  if (seeds.empty()) seeds.push_back(1);

  totals t;
  const auto t0 = std::chrono::steady_clock::now();
  if (program_only >= 0) {
    for (uint64_t seed : seeds)
      if (!compare(seed, static_cast<uint32_t>(program_only), show, t)) return 1;
    std::printf("step diff: %" PRIu64 " programs the same\n", t.programs);
    return 0;
  }
  for (const regression &r : kRegressions)
    if (!same_on_both(program_gen::with_body(regression_config(), r.body),
                      std::string("the regression case of ") + r.what, "step_diff", false, t))
      return 1;
  for (size_t n = 0; n < seeds.size(); ++n) {
    const uint64_t seed = seeds[n];
    std::printf("step diff: seed %" PRIu64 " (repeat: --seed %" PRIu64 ")\n", seed, seed);
    std::fflush(stdout);
    const double deadline =
        seconds * static_cast<double>(n + 1) / static_cast<double>(seeds.size());
    const totals before = t;
    uint32_t k = 0;
    do {
      if (!compare(seed, k++, false, t)) return 1;
    } while (seconds_since(t0) < deadline);
    std::printf("step diff: seed %" PRIu64 ": %" PRIu64 " programs, %" PRIu64
                " instructions the same\n",
                seed, t.programs - before.programs, t.instructions - before.instructions);
  }
  std::printf("step diff: %" PRIu64 " programs, %" PRIu64
              " instructions on each path, %.1f s: the same\n",
              t.programs, t.instructions, seconds_since(t0));
  return 0;
}
