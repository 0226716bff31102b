// The console's progress line for long operations (image loads): item name,
// sizes, a 16-character bar and the percentage, redrawn in place at most
// every 100 ms and ended with a line feed when the work is done.
#pragma once
#include <cstdint>

struct cli_progress_context {
  int (*print)(void *user, const char *text);
  void *print_user;
  const char *item;
  void (*flush)(void *user);
  void *flush_user;
};

struct cli_progress_state {
  char last_end = 0;          // '\n' once the last line was completed
  uint64_t last_draw_ms = 0;  // host milliseconds of the last redraw
  bool drawn = false;
};

constexpr uint64_t CLI_PROGRESS_INTERVAL_MS = 100;

// One progress report at host time now_ms (done never above total).
void cli_progress_draw(cli_progress_state *state, const cli_progress_context *context,
                       uint64_t done, uint64_t total, uint64_t now_ms);
// A size as the progress line shows it: "%6uB", or "%6.1f" with k, M or G.
void cli_progress_size(uint64_t bytes, char *out, unsigned size);
