// The console output filter and the progress line, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/ui/cli/outfilter.h"
#include "lib/ui/cli/progress.h"

namespace {

// What a filter writes for a sequence of calls.
std::string filtered(const std::vector<std::string> &calls, int raw) {
  char *buffer = nullptr;
  size_t size = 0;
  // open_memstream gathers everything the filter writes into a heap buffer that grows as needed.
  FILE *stream = open_memstream(&buffer, &size);
  cli_outfilter f;
  f.stream = stream;
  // Raw mode decides whether a newline goes out as \r\n.
  cli_outfilter_set_raw(&f, raw);
  for (const std::string &c : calls)
    EXPECT_EQ(cli_write(&f, c.data(), c.size()), static_cast<int>(c.size()));
  // The buffer and size are final only after the stream is closed, so the close comes before the
  // copy.
  std::fclose(stream);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

// A line gets its two-space indent when its first visible character arrives, so splits between
// calls do not matter and empty lines stay unindented. A \r also restarts the indent, and in raw
// mode a \n not preceded by \r gains one.
TEST(OutputFilter, WorkedCases) {
  struct {
    std::vector<std::string> calls;
    int raw;
    const char *expected;
  } cases[] = {
      {{"hej", "hopp"}, 0, "  hejhopp"},
      {{"hej\nhopp"}, 0, "  hej\n  hopp"},
      {{"hej\n", "hopp"}, 0, "  hej\n  hopp"},
      {{"he", "j\nhopp"}, 0, "  hej\n  hopp"},
      {{"hej\n\nhopp"}, 0, "  hej\n\n  hopp"},
      {{"hej\r\n", "hopp"}, 0, "  hej\r\n  hopp"},
      {{"hej\rho", "pp"}, 0, "  hej\r  hopp"},
      {{"hej\n", "hopp"}, 1, "  hej\r\n  hopp"},
      {{"hej\n\r", "hopp"}, 1, "  hej\r\n\r  hopp"},
      {{"hej\r\r\n", "hopp"}, 1, "  hej\r\r\n  hopp"},
      {{"hej\n\nhopp"}, 1, "  hej\r\n\r\n  hopp"},
      {{"hej\r", "\n\r\nhopp"}, 1, "  hej\r\n\r\n  hopp"},
      {{"hej\rhopp\n"}, 1, "  hej\r  hopp\r\n"},
      {{std::string("a\0b\n", 4), std::string("\0c", 2)}, 0, "  ab\n  c"},
      {{"\n\nx"}, 0, "\n\n  x"},
  };
  for (const auto &c : cases) {
    std::string shown;
    for (const std::string &s : c.calls) shown += "[" + s + "]";
    EXPECT_EQ(filtered(c.calls, c.raw), c.expected) << shown << " raw " << c.raw;
  }
}

TEST(OutputFilter, RawModeSwitchesBack) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&buffer, &size);
  cli_outfilter f;
  f.stream = stream;
  cli_outfilter_set_raw(&f, 1);
  cli_print(&f, "run\n");
  // Turning raw mode off applies to the next text, so "done\n" ends with a plain newline.
  cli_outfilter_set_raw(&f, 0);
  cli_print(&f, "done\n");
  std::fclose(stream);
  EXPECT_EQ(std::string(buffer, size), "  run\r\n  done\n");
  std::free(buffer);
}

struct progress_capture {
  std::string text;
  int flushes = 0;
};

// Print hook that appends each drawn piece to the capture.
int capture_print(void *user, const char *text) {
  static_cast<progress_capture *>(user)->text += text;
  return 0;
}
void capture_flush(void *user) { static_cast<progress_capture *>(user)->flushes++; }

TEST(ProgressLine, ThreeDrawsTheLastEndingTheLine) {
  progress_capture got;
  // The context fields are the print hook and its user data, the name shown, then the flush hook
  // and its user data.
  cli_progress_context ctx{capture_print, &got, "hello.elf", capture_flush, &got};
  cli_progress_state st;
  cli_progress_draw(&st, &ctx, 0, 2048, 1000);
  cli_progress_draw(&st, &ctx, 512, 2048, 1150);
  cli_progress_draw(&st, &ctx, 1024, 2048, 1200);  // within 100 ms: not drawn
  cli_progress_draw(&st, &ctx, 2048, 2048, 1210);
  cli_progress_draw(&st, &ctx, 2048, 2048, 1500);  // the line is complete already
  // Each draw has a padded name, both sizes, a 16-character bar whose arrow moves a quarter at
  // 25%, and a percent. Every draw starts with \r to overwrite the line, and only the final one
  // ends it with \n.
  const std::string expected =
      "\rhello.elf                             0B /    2.0kB   [>               ]   0%"
      "\rhello.elf                           512B /    2.0kB   [===>            ]  25%"
      "\rhello.elf                           2.0kB /    2.0kB  [===============>] 100%\n";
  EXPECT_EQ(got.text, expected);
  EXPECT_EQ(got.flushes, 2);
}

TEST(ProgressLine, Sizes) {
  struct {
    uint64_t bytes;
    const char *text;
  } cases[] = {{0, "     0B"},          {1023, "  1023B"},     {1024, "   1.0kB"},
               {1536, "   1.5kB"},      {1048576, "   1.0MB"}, {3221225472ull, "   3.0GB"},
               {5ull << 40, "5120.0GB"}};
  for (const auto &c : cases) {
    char out[32];
    // Below 1024 bytes sizes are whole bytes, above that they carry one decimal in kB, MB or GB.
    // Nothing goes past GB, so 5 TiB shows as 5120.0GB.
    cli_progress_size(c.bytes, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.bytes;
  }
}

TEST(ProgressLine, NothingToDoIsAFullBar) {
  progress_capture got;
  cli_progress_context ctx{capture_print, &got, "empty", nullptr, nullptr};
  cli_progress_state st;
  // A total of 0 counts as complete, giving the full bar at 100%.
  cli_progress_draw(&st, &ctx, 0, 0, 5);
  EXPECT_NE(got.text.find("[===============>] 100%\n"), std::string::npos) << got.text;
}

}  // namespace
