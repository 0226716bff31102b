// The benchmarks' arguments, IMAGE [REPEATS [CPUS]], each checked: a wrong
// count is refused with the usage instead of running something else.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

struct bench_args {
  std::string image;
  int repeats = 0;
  int processors = 0;  // 0: the system's default count
};

// A whole decimal number from `low` to `high`.
inline bool bench_number(const char *s, long low, long high, int *out) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || v < low || v > high) return false;
  *out = static_cast<int>(v);
  return true;
}

// `max_processors` 0: the benchmark takes no processor count. False, with the
// reason (and the usage) on standard error, for a bad argument or an image
// that cannot be read.
inline bool bench_parse(int argc, char **argv, int default_repeats, int max_processors,
                        bench_args *a) {
  constexpr long MAX_REPEATS = 100000;
  const int max_words = max_processors ? 4 : 3;
  const char *bad = nullptr;
  char reason[96] = "";
  a->image = argc > 1 ? argv[1] : std::string(ZIRO_BENCH_TARGET_DIR) + "/core_intmix.elf";
  a->repeats = default_repeats;
  if (argc > max_words) {
    bad = argv[max_words];
    std::snprintf(reason, sizeof reason, "one argument too many");
  } else if (argc > 2 && !bench_number(argv[2], 1, MAX_REPEATS, &a->repeats)) {
    bad = argv[2];
    std::snprintf(reason, sizeof reason, "the repeat count is a number from 1 to %ld", MAX_REPEATS);
  } else if (argc > 3 && !bench_number(argv[3], 1, max_processors, &a->processors)) {
    bad = argv[3];
    std::snprintf(reason, sizeof reason, "the processor count is a number from 1 to %d",
                  max_processors);
  }
  if (!bad) {
    if (access(a->image.c_str(), R_OK) == 0) return true;
    std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], a->image.c_str(),
                 std::strerror(errno));
    return false;
  }
  std::fprintf(stderr, "%s: %s: %s\nusage: %s [IMAGE [REPEATS%s]]\n", argv[0], bad, reason, argv[0],
               max_processors ? " [CPUS]" : "");
  return false;
}
