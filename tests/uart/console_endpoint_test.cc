// The console and standard-output endpoints on a pseudo-terminal: raw mode
// while open, the Ctrl+A escape keys as typed, local echo, and the terminal
// mode put back on every way out of the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lib/ui/aterm/aterm.h"
#include "lib/ui/aterm/console_endpoint.h"
#include "platform/term.h"
#include "tests/common/output_capture.h"

namespace {

using test_common::captured;

bool canonical(int fd) {
  struct termios t {};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return (t.c_lflag & ICANON) != 0;
}

// Everything the master side shows within the time limit, until `until` appears.
std::string drain_master(int master, const std::string &until, int limit_ms = 2000) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (!until.empty() && got.find(until) != std::string::npos) break;
    struct pollfd p {
      master, POLLIN, 0
    };
    if (poll(&p, 1, 20) > 0) {
      char buf[256];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    } else if (until.empty()) {
      break;
    }
  }
  return got;
}

struct filter_log {
  std::string text;
  std::vector<int> raw;
};

class ConsoleEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_common::capture_start();
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    aterm_params p{};
    set = aterm_new(&p);
    device.notify = [](void *, int, int) { return 0; };
    aterm_add_terminal(set, &device, &term);
  }
  void TearDown() override {
    if (set && set->running) {
      aterm_close_endpoints(set);
      aterm_stop(set);
    }
    console_endpoint_free(endpoint);
    aterm_free(set);
    close(master);
    close(slave);
    test_common::capture_stop();
  }
  void open_console(const console_filter_hooks *filter = nullptr) {
    endpoint = console_endpoint_new_fds(slave, slave);
    ASSERT_NE(endpoint, nullptr);
    if (filter) console_endpoint_set_filter(endpoint, filter);
    aterm_endpoint *eps[1] = {endpoint};
    ASSERT_EQ(aterm_start(set, eps), 0);
    aterm_open_endpoints(set);
    ASSERT_EQ(term->active, 1u);
  }
  void type(const std::string &keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Polls the console until the terminal holds `count` characters.
  std::string received(size_t count) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      uint8_t buf[64];
      const int n = aterm_read(term, buf, sizeof buf);
      if (n > 0)
        got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
  }

  int master = -1, slave = -1;
  aterm_set *set = nullptr;
  aterm_term *term = nullptr;
  aterm_endpoint *endpoint = nullptr;
  aterm_device device{};  // a UART's side: notify only
};

TEST_F(ConsoleEndpointTest, RawWhileOpenAndRestoredOnClose) {
  ASSERT_TRUE(canonical(slave));
  open_console();
  struct termios t {};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(t.c_lflag & ISIG, 0u);  // Ctrl-C still interrupts the run
  EXPECT_EQ(t.c_iflag & ICRNL, 0u);
  EXPECT_STREQ(endpoint->name, "Default");
  aterm_close_endpoints(set);
  aterm_stop(set);
  EXPECT_TRUE(canonical(slave));
}

TEST_F(ConsoleEndpointTest, TypedKeysAndEscapes) {
  open_console();
  // Plain keys, Ctrl+A x, Ctrl+A Ctrl+A, Ctrl+A c, Enter as typed.
  type(
      "a\x01x\x01\x01\x01"
      "c\r");
  EXPECT_EQ(received(6), std::string("a\x01x\x01\x03\r"));
}

TEST_F(ConsoleEndpointTest, EscapeShowsSettingsOnTheTerminal) {
  open_console();
  type("\x01n\x01s");
  received(0);
  uint8_t buf[8];
  for (int i = 0; i < 50 && aterm_read(term, buf, 8) == 0; ++i) {
    const std::string shown = drain_master(master, "", 20);
    if (!shown.empty()) {
      // Without an output filter the terminal turns each line feed into CR LF.
      EXPECT_EQ(shown,
                "\r\r\n"
                " Convert delete to backspace          OFF\r\r\n"
                " Convert backspace to delete          OFF\r\r\n"
                " Insert newline on carriage return    ON\r\r\n"
                " Local echo                           OFF\r\r\n");
      return;
    }
  }
  FAIL() << "no settings shown";
}

TEST_F(ConsoleEndpointTest, LocalEchoThroughTheFilter) {
  filter_log log;
  console_filter_hooks hooks{
      &log,
      [](void *u, const char *d, size_t n) {
        static_cast<filter_log *>(u)->text.append(d, n);
        return static_cast<int>(n);
      },
      [](void *u, int on) { static_cast<filter_log *>(u)->raw.push_back(on); }};
  open_console(&hooks);
  EXPECT_EQ(log.raw, std::vector<int>{1});
  struct termios t {};
  ASSERT_EQ(tcgetattr(slave, &t), 0);
  EXPECT_EQ(t.c_oflag & ONLCR, 0u);  // the filter writes the line ends
  type(
      "\x01"
      "eq\r");
  EXPECT_EQ(received(2), "q\r");
  EXPECT_EQ(log.text, "q\r\n");
  aterm_close_endpoints(set);
  aterm_stop(set);
  EXPECT_EQ(log.text, "q\r\n");  // the echo ended its line: nothing more to end
  EXPECT_EQ(drain_master(master, "[0m"), "\033[0m");
  EXPECT_EQ(log.raw, (std::vector<int>{1, 0}));
}

TEST_F(ConsoleEndpointTest, LoneCtrlAIsHandedOnAfterTheTimeout) {
  open_console();
  type("\x01");
  EXPECT_EQ(received(0), "");
  uint8_t buf[4];
  EXPECT_EQ(aterm_read(term, buf, 4), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_EQ(received(1), "\x01");
}

TEST_F(ConsoleEndpointTest, NoTerminalDisablesInputWithWarning) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  endpoint = console_endpoint_new_fds(pipe_fds[0], slave);
  aterm_endpoint *eps[1] = {endpoint};
  aterm_start(set, eps);
  aterm_open_endpoints(set);
  EXPECT_EQ(term->active, 1u);
  EXPECT_EQ(term->input_disabled, 1u);
  EXPECT_EQ(drain_master(master, "disabled\r\r\n"),
            "\r\r\n  Warning: terminal input disabled\r\r\n");
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(ConsoleEndpointTest, StdioEndpointIsOutputOnly) {
  aterm_endpoint *out = stdio_endpoint_new_fd(slave);
  aterm_endpoint *eps[1] = {out};
  aterm_start(set, eps);
  aterm_open_endpoints(set);
  EXPECT_EQ(term->input_disabled, 1u);
  const uint8_t b[3] = {'h', 'e', 'y'};
  EXPECT_EQ(aterm_write(term, b, 3), 3);
  aterm_close_endpoints(set);
  aterm_stop(set);
  EXPECT_EQ(drain_master(master, "hey\r\n"), "hey\r\n");
  EXPECT_TRUE(canonical(slave));
  stdio_endpoint_free(out);
}

// Output that cannot be written is reported once on the error stream, and the
// endpoint remembers that output was lost.
TEST_F(ConsoleEndpointTest, FailingWritesAreReportedOnceAndRemembered) {
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  char errors_path[] = "/tmp/ziro-stderr-XXXXXX";
  const int errors = mkstemp(errors_path);
  ASSERT_GE(errors, 0);
  const int saved_stderr = dup(STDERR_FILENO);
  dup2(errors, STDERR_FILENO);
  aterm_endpoint *out = stdio_endpoint_new_fd(full);
  aterm_endpoint *eps[1] = {out};
  aterm_start(set, eps);
  aterm_open_endpoints(set);
  EXPECT_EQ(endpoint_output_lost(out), 0);
  const uint8_t b[3] = {'h', 'e', 'y'};
  EXPECT_EQ(aterm_write(term, b, 3), -1);
  EXPECT_EQ(aterm_write(term, b, 3), -1);
  aterm_close_endpoints(set);
  aterm_stop(set);
  dup2(saved_stderr, STDERR_FILENO);
  close(saved_stderr);
  EXPECT_EQ(endpoint_output_lost(out), 1);
  std::string text(200, '\0');
  text.resize(static_cast<size_t>(pread(errors, text.data(), text.size(), 0)));
  EXPECT_EQ(text,
            "Error: writing to standard output failed: No space left on device; output is lost\n");
  stdio_endpoint_free(out);
  close(errors);
  unlink(errors_path);
  close(full);
}

// A reader of the terminal never waits: a Ctrl-C's flush may have taken what a poll saw.
// The terminal's own descriptor, which the shell shares, stays blocking; also when the
// reader can open no descriptor of its own (no descriptor is left).
TEST(TerminalReader, NeverWaitsAndLeavesTheTerminalBlocking) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(term_raw_enter(slave, false), 0);
  for (const bool descriptors_left : {true, false}) {
    SCOPED_TRACE(descriptors_left);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit none = saved;
    none.rlim_cur = 0;
    if (!descriptors_left) {
      ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    }
    term_reader reader;
    term_reader_open(&reader, slave);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    char keys[8];
    errno = 0;
    EXPECT_EQ(term_read_now(&reader, keys, sizeof keys), -1);
    EXPECT_EQ(errno, EAGAIN);
    ASSERT_EQ(write(master, "ab", 2), 2);
    struct pollfd p {
      slave, POLLIN, 0
    };
    ASSERT_EQ(poll(&p, 1, 60000), 1);
    EXPECT_EQ(term_read_now(&reader, keys, sizeof keys), 2);
    EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
    term_reader_close(&reader);
  }
  term_raw_leave(slave);
  close(master);
  close(slave);
}

// A Ctrl-C the terminal began to take before a read may raise its signal during it: what
// the read took came after the Ctrl-C, and waits for the next read of that terminal (by any
// reader) once the signal is answered, before the keys still in the terminal.
TEST(TerminalReader, ReadOvertakenByASignalIsKeptForTheNextRead) {
  int master = -1, slave = -1, other_master = -1, other = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(openpty(&other_master, &other, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(term_raw_enter(slave, false), 0);
  term_reader reader, second;
  term_reader_open(&reader, slave);
  term_reader_open(&second, slave);
  term_key_state state, second_state;
  ASSERT_EQ(write(master, "xy", 2), 2);
  struct pollfd p {
    slave, POLLIN, 0
  };
  ASSERT_EQ(poll(&p, 1, 60000), 1);
  // Asked before the read and after it: the signal came in between.
  int asked = 0;
  auto signal_during_read = [](void *count) { return ++*static_cast<int *>(count) > 1; };
  char key = 0;
  errno = 0;
  EXPECT_EQ(term_read_input(&reader, &state, &key, 1, signal_during_read, &asked), -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_TRUE(term_input_kept(slave));
  EXPECT_FALSE(term_input_kept(other));
  bool unanswered = true;
  auto still_unanswered = [](void *flag) { return *static_cast<bool *>(flag); };
  errno = 0;
  EXPECT_EQ(term_read_input(&second, &second_state, &key, 1, still_unanswered, &unanswered), -1);
  EXPECT_EQ(errno, EINTR);
  unanswered = false;
  for (const char expected : {'x', 'y'}) {
    ASSERT_TRUE(term_input_ready(slave));
    key = 0;
    EXPECT_EQ(term_read_input(&second, &second_state, &key, 1, still_unanswered, &unanswered), 1);
    EXPECT_EQ(key, expected);
  }
  EXPECT_FALSE(term_input_kept(slave));
  term_reader_close(&second);
  term_reader_close(&reader);
  term_raw_leave(slave);
  for (const int fd : {master, slave, other_master, other}) close(fd);
}

// A child runs the console on the pseudo-terminal and leaves in the given way
// while the console is open; the terminal must be canonical again afterwards.
enum class way_out { exit_call, terminate_signal, abort_call };

aterm_set *child_set = nullptr;  // reachable at exit: no leak reports in the child
aterm_endpoint *child_endpoint = nullptr;

void child_console(way_out how) {
  aterm_params p{};
  child_set = aterm_new(&p);
  aterm_term *t = nullptr;
  aterm_add_terminal(child_set, nullptr, &t);
  child_endpoint = console_endpoint_new();
  aterm_endpoint *eps[1] = {child_endpoint};
  aterm_start(child_set, eps);
  aterm_open_endpoints(child_set);
  (void)!write(STDOUT_FILENO, "R", 1);
  char go = 0;
  (void)!read(STDIN_FILENO, &go, 1);
  switch (how) {
    case way_out::exit_call: std::exit(3);
    case way_out::terminate_signal: raise(SIGTERM); break;
    case way_out::abort_call: std::abort();
  }
  _exit(9);
}

TEST(ConsoleExitPaths, TerminalModeRestoredOnEveryWayOut) {
  for (way_out how : {way_out::exit_call, way_out::terminate_signal, way_out::abort_call}) {
    SCOPED_TRACE(static_cast<int>(how));
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(master);
      if (login_tty(slave) != 0) _exit(8);
      child_console(how);
    }
    EXPECT_NE(drain_master(master, "R").find('R'), std::string::npos);
    EXPECT_FALSE(canonical(slave));
    ASSERT_EQ(write(master, "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (how == way_out::exit_call) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status));
    }
    EXPECT_TRUE(canonical(slave));
    close(master);
    close(slave);
  }
}

}  // namespace
