// The console's progress line.
#include "lib/ui/cli/progress.h"

#include <cstdio>

// Each step divides by 1024, up to G: 1,572,864 bytes pass through 1536.0 and show as 1.5MB.
void cli_progress_size(uint64_t bytes, char *out, unsigned size) {
  if (bytes < 1024) {
    std::snprintf(out, size, "%6uB", static_cast<unsigned>(bytes));
    return;
  }
  static const char *const units[] = {"k", "M", "G"};
  double value = static_cast<double>(bytes);
  int unit = -1;
  while (value >= 1024.0 && unit < 2) {
    value /= 1024.0;
    ++unit;
  }
  std::snprintf(out, size, "%6.1f%sB", value, units[unit]);
}

void cli_progress_draw(cli_progress_state *st, const cli_progress_context *ctx, uint64_t done,
                       uint64_t total, uint64_t now_ms) {
  const bool complete = done == total;
  // A complete report draws once, until last_end is '\n'; partial ones draw at most every 100 ms
  // after the first, but done 0 always draws.
  if (complete) {
    if (st->last_end == '\n') return;
  } else if (done > 0 && st->drawn && now_ms - st->last_draw_ms <= CLI_PROGRESS_INTERVAL_MS) {
    return;
  }
  // A total of 0 counts as complete.
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  char bar[17];
  // At half done filled is 7: seven '=', a '>' at index 7 and eight blanks; at full, fifteen '='
  // and the '>'.
  const int filled = static_cast<int>(15 * fraction);
  for (int i = 0; i < 16; ++i) bar[i] = i < filled ? '=' : (i == filled ? '>' : ' ');
  bar[16] = '\0';
  char done_text[24], total_text[24], sizes[64];
  cli_progress_size(done, done_text, sizeof done_text);
  cli_progress_size(total, total_text, sizeof total_text);
  std::snprintf(sizes, sizeof sizes, "%s / %s", done_text, total_text);
  char line[160];
  // The leading carriage return redraws over the same line.
  std::snprintf(line, sizeof line, "\r%-32.32s %-20.20s [%.*s] %3d%%%s", ctx->item ? ctx->item : "",
                sizes, 16, bar, static_cast<int>(fraction * 100), complete ? "\n" : "");
  ctx->print(ctx->print_user, line);
  st->last_end = complete ? '\n' : '%';
  st->last_draw_ms = now_ms;
  st->drawn = true;
  if (!complete && ctx->flush) ctx->flush(ctx->flush_user);
}
