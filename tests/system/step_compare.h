// What the comparisons of the instruction loop's fast paths with its generic
// path share: a default system built with the settings of one case, its
// output (UART 0's in braces) in one text, its runs, and a text of everything
// that must come out the same on both paths.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/event_queue.h"

struct aterm_set;

namespace step_compare {

// How the caches are configured.
enum cache_kind {
  CACHES_NONE,
  CACHES_DEFAULT,
  CACHES_2WAY_LRU,
  CACHES_4WAY_RANDOM,
  CACHES_3WAY_LRR,
  CACHES_DIRECT_LONG_LINES,
  CACHE_KINDS
};
const char *cache_kind_name(cache_kind kind);

struct system_setup {
  int cpus = 1;
  cache_kind caches = CACHES_DEFAULT;
  const char *mcfg1 = nullptr;  // memory timing, or null for the default
  const char *mcfg2 = nullptr;
  bool qvfpu = false;
  void (*configure)() = nullptr;  // more settings on the new machine before the start-up
};

// Builds the system on a new machine, with its output captured from here on;
// null when the start-up fails (the text says why).
aterm_set *system_build(const system_setup &s);
// The boot set-up of an image that starts at `entry`, UART 0 into the text.
void system_boot(aterm_set *terminals, uint32_t entry);

// Runs of duration d with a printed trace of trace_level, at most max_runs of
// them, each noted in the text; they end at a program's exit or error stop.
// Between runs `between` (when given) may change the machine as a user would.
void run_repeated(const run_duration &d, int max_runs, int trace_level, bool debugger,
                  void (*between)(int run) = nullptr);

// A stretch of memory whose digest the state shows.
struct region {
  uint32_t address;
  uint32_t length;
};
// The state after the runs: every register, counters, caches, the event queue,
// a digest of each region and the statistics. Then the machine is destroyed;
// answers the whole text.
std::string system_end(aterm_set *terminals, const std::vector<region> &memory);

// The output so far.
std::string &text();

// "" when both texts are the same, else where they first differ: the line,
// with a few before it, from each.
std::string first_difference(const std::string &generic, const std::string &fast);

}  // namespace step_compare
