/*
 * Tests the output layer. sim_printf and sim_puts go to a user callback and to an optional log
 * file, and the log_* calls write to the log alone. An optional pair of shell hooks takes over
 * sim_printf, sim_puts and output_newline while its active check returns true. For each test the
 * fixture sends the callback into a global string and creates an empty temporary file, and
 * TearDown closes the log, clears the callback and removes the hooks, so no sink carries over into
 * the next test.
 */
#include "core/output.h"
#include "core/process_mode.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string captured;
// Output callback that appends exactly length bytes to captured and reports all of them written;
// the void pointer is ignored.
int capture(void *, const char *text, int length) {
  captured.append(text, static_cast<size_t>(length));
  return length;
}

std::string shell_text;
bool shell_on = false;
bool shell_active() { return shell_on; }
void shell_write(const char *text, size_t length) { shell_text.append(text, length); }
// The hooks point at the globals above, so a test switches routing by flipping shell_on instead of
// reinstalling the hooks.
const shell_output_hooks shell_hooks = {shell_active, shell_write};

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    captured.clear();
    shell_text.clear();
    user_output_callback = capture;
    // mkstemp replaces the six X characters in place and creates the file, so path names a real,
    // empty file that a test can open for append or for replace.
    char tmpl[] = "/tmp/ziro-log-XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    path = tmpl;
  }
  void TearDown() override {
    log_close();
    user_output_callback = nullptr;
    output_set_shell_hooks(nullptr);
    shell_on = false;
    unlink(path.c_str());
  }
  std::string path;
};

TEST_F(Output, LongMessagesAreWrittenWhole) {
  // 1023 and 1024 sit on either side of a 1 KiB boundary and 5000 is several times larger; each
  // must arrive in one piece, with the full length returned.
  for (size_t len : {1023u, 1024u, 5000u}) {
    captured.clear();
    std::string text(len, 'x');
    EXPECT_EQ(sim_printf("%s", text.c_str()), static_cast<int>(len));
    EXPECT_EQ(captured, text);
  }
}

TEST_F(Output, LogAppendsWithPlusAndReplacesWithout) {
  { std::ofstream(path) << "old\n"; }
  ASSERT_EQ(log_open(("+" + path).c_str()), 0);
  sim_printf("new %d\n", 1);
  log_close();
  EXPECT_EQ(slurp(path), "old\nnew 1\n");
  ASSERT_EQ(log_open(path.c_str()), 0);
  sim_puts("fresh\n");
  log_printf("log only %s\n", "line");
  log_close();
  EXPECT_EQ(slurp(path), "fresh\nlog only line\n");
  ASSERT_EQ(log_open(("+" + path).c_str()), 0);
  log_puts("puts only\n");
  log_close();
  EXPECT_EQ(slurp(path), "fresh\nlog only line\nputs only\n");
  // Only the sim_* calls reached the callback; log_printf and log_puts wrote to the file alone.
  EXPECT_EQ(captured, "new 1\nfresh\n");
}

TEST_F(Output, SecondLogIsIgnoredAndFailureReported) {
  ASSERT_EQ(log_open(path.c_str()), 0);
  // While a log is open, a second open returns 0 and leaves the first in place; only after
  // log_close does the bad path return 1 and print the errno text through the callback.
  EXPECT_EQ(log_open("/nonexistent/dir/x.log"), 0);
  log_close();
  EXPECT_EQ(log_open("/nonexistent/dir/x.log"), 1);
  EXPECT_EQ(captured, "Unable to open logfile /nonexistent/dir/x.log: No such file or directory\n");
}

TEST_F(Output, LogThatCannotBeWrittenIsLostOutput) {
  // Held in the stream's buffer until the close, which fails.
  ASSERT_EQ(log_open("/dev/full"), 0);
  EXPECT_EQ(log_write("x", 1), 1u);
  // The byte went into the stream's buffer, so no loss is recorded until the flush on close fails.
  EXPECT_EQ(output_exit_status(0), 0);
  log_close();
  EXPECT_EQ(output_exit_status(0), EXIT_OUTPUT_LOST);
}

TEST_F(Output, ShellRouteBypassesLogAndCallback) {
  ASSERT_EQ(log_open(path.c_str()), 0);
  output_set_shell_hooks(&shell_hooks);
  shell_on = true;
  sim_printf("in command %d\n", 7);
  sim_puts("puts\n");
  output_newline();
  sim_printf_plain("plain\n");  // never the shell route
  shell_on = false;
  sim_printf("idle\n");
  log_close();
  // output_newline supplies the lone trailing newline, and sim_printf_plain skips the shell even
  // while it is active; once shell_on is false, sim_printf goes back to the callback and the log.
  EXPECT_EQ(shell_text, "in command 7\nputs\n\n");
  EXPECT_EQ(captured, "plain\nidle\n");
  EXPECT_EQ(slurp(path), "plain\nidle\n");
}

TEST_F(Output, UserOutputOnlyInLibraryModeBeforeStart) {
  user_output_callback = nullptr;
  // With library_mode 0, set_user_output refuses with 1; after simulator_started is set it refuses
  // again, even in library mode.
  EXPECT_EQ(set_user_output(capture, nullptr), 1);
  library_mode = 1;
  EXPECT_EQ(set_user_output(capture, nullptr), 0);
  EXPECT_EQ(user_output_callback, capture);
  simulator_started = 1;
  EXPECT_EQ(set_user_output(nullptr, nullptr), 1);
  // These globals are restored by hand because TearDown does not reset them.
  library_mode = 0;
  simulator_started = 0;
}

}  // namespace
