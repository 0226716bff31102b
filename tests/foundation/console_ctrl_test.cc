// Ctrl-C and the stop requests: which way each event takes, with and without
// a console, and the -intdbg trace lines byte for byte; the host layer's
// signal thread delivering real signals.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "core/console_ctrl.h"
#include "core/cpu_config.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "core/process_mode.h"
#include "core/run_loop.h"
#include "core/services.h"
#include "platform/host_signals.h"
#include "tests/common/output_capture.h"

namespace {

using test_common::take_output;

// Stands in for the console behind the hooks: exists and evaluating are the answers the hooks
// give, and each counter records how often one request reached it, so a test can tell which way an
// event went.
struct fake_console {
  bool exists = false;
  bool evaluating = false;
  int breaks = 0, stops = 0, interrupts = 0;
} console;

// Each entry reads or bumps one field of console, in the order exists, break, stop, evaluating,
// interrupt; the sixth entry is left null.
const console_ctrl_hooks kHooks = {
    [] { return console.exists; },     [] { console.breaks++; },     [] { console.stops++; },
    [] { return console.evaluating; }, [] { console.interrupts++; }, nullptr,
};

class ConsoleCtrl : public ::testing::Test {
 protected:
  // Resets every shared flag these tests touch, along with the fake console and library mode. It
  // turns intdbg on so each handler path prints its trace lines, which take_output returns byte
  // for byte.
  void SetUp() override {
    console = fake_console{};
    console_ctrl_set_hooks(&kHooks);
    core_config().intdbg = 1;
    break_flag().store(0);
    sim_running().store(0);
    gdb_accept_waiting.store(0);
    console_stop_pending.store(0);
    library_mode = 0;
    test_common::capture_start();
  }
  // Removes the hooks and clears intdbg, the running flag and the break flag, so the tests outside
  // this fixture start with no console and no pending break.
  void TearDown() override {
    test_common::capture_stop();
    console_ctrl_set_hooks(nullptr);
    core_config().intdbg = 0;
    sim_running().store(0);
    break_flag().store(0);
  }
};

// With a console, Ctrl-C is handled, returning 1, and goes through the wrapper to the console's
// break request, not its stop request.
TEST_F(ConsoleCtrl, CtrlCWithTheConsoleGoesToItsBreakRequest) {
  console.exists = true;
  EXPECT_EQ(console_ctrl_handler(CTRL_C_EVENT), 1);
  EXPECT_EQ(console.breaks, 1);
  EXPECT_EQ(take_output(), "CTRL_C_EVENT\nSIGINT: wrapper\nSIGINT: cli_sigint_handler\n");
}

TEST_F(ConsoleCtrl, StopEventsWithTheConsoleGoToItsStopRequest) {
  console.exists = true;
  const struct {
    int type;
    const char *name;
  } events[] = {{CTRL_BREAK_EVENT, "CTRL_BREAK_EVENT"},
                {CTRL_CLOSE_EVENT, "CTRL_CLOSE_EVENT"},
                {CTRL_LOGOFF_EVENT, "CTRL_LOGOFF_EVENT"},
                {CTRL_SHUTDOWN_EVENT, "CTRL_SHUTDOWN_EVENT"}};
  // The four stop-type events each take the SIGTERM path to the console's stop request, and with a
  // console nothing is left pending. Type 3 is refused with 0 and traced as unknown.
  for (const auto &e : events) {
    EXPECT_EQ(console_ctrl_handler(e.type), 1);
    EXPECT_EQ(take_output(),
              std::string(e.name) + "\nSIGTERM: wrapper\nSIGTERM: cli_sigterm_handler\n");
  }
  EXPECT_EQ(console.stops, 4);
  EXPECT_EQ(console_stop_pending.load(), 0);
  EXPECT_EQ(console_ctrl_handler(3), 0);
  EXPECT_EQ(take_output(), "unknown\n");
}

// Without a console, Ctrl-C ends three ways. At start-up it acts as a stop request, setting
// console_stop_pending and leaving the break flag clear. While gdb_accept_waiting is set, it only
// clears that flag. While sim_running is set, it raises the break flag.
TEST_F(ConsoleCtrl, CtrlCWithoutAConsole) {
  // Start-up: it stops, as for a stop request.
  console_ctrl_handler(CTRL_C_EVENT);
  EXPECT_EQ(take_output(),
            "CTRL_C_EVENT\nSIGINT: wrapper\nSIGINT: raw sigint_handler call\nSIGINT: exit\n");
  EXPECT_EQ(break_flag().load(), 0);
  // exchange both checks the pending stop and clears it, so the later cases start without one.
  EXPECT_EQ(console_stop_pending.exchange(0), 1);
  // While the debugger server waits for a connection: the wait ends.
  gdb_accept_waiting.store(1);
  sigint_handler();
  EXPECT_EQ(gdb_accept_waiting.load(), 0);
  EXPECT_EQ(take_output(), "SIGINT: GDB accept abort\n");
  // While a simulation runs: the break flag.
  sim_running().store(1);
  sim_interrupt();
  EXPECT_EQ(break_flag().load(), 1);
  EXPECT_EQ(take_output(), "SIGINT: wrapper\nSIGINT: raw sigint_handler call\nSIGINT: Interrupt\n");
}

// In library mode, during an evaluation, the wrapper sends Ctrl-C to the interrupt hook and not to
// the break request.
TEST_F(ConsoleCtrl, CtrlCInLibraryModeInterruptsTheEvaluation) {
  library_mode = 1;
  console.evaluating = true;
  sigint_wrapper();
  EXPECT_EQ(console.interrupts, 1);
  EXPECT_EQ(take_output(), "SIGINT: wrapper\nSIGINT: tclsh_interrupt\n");
  library_mode = 0;
}

// A stop that arrives before any console exists stays in console_stop_pending.
TEST_F(ConsoleCtrl, StopWithoutAConsoleWaitsForIt) {
  console_ctrl_handler(CTRL_SHUTDOWN_EVENT);
  EXPECT_EQ(console_stop_pending.load(), 1);
  EXPECT_EQ(take_output(), "CTRL_SHUTDOWN_EVENT\nSIGTERM: wrapper\nSIGINT: exit\n");
}

// The console appeared after the first look and may have looked for a stop already: the
// stop goes to it.
TEST_F(ConsoleCtrl, StopOrCtrlCAsTheConsoleAppearsGoesToIt) {
  // looks counts the calls of the exists hook: the first answers false and every later one true,
  // standing for a console that appears after the handler's first look. It is reset for each
  // event.
  static int looks;
  static const console_ctrl_hooks appearing = {[] { return ++looks > 1; },
                                               [] { console.breaks++; },
                                               [] { console.stops++; },
                                               nullptr,
                                               nullptr,
                                               nullptr};
  console_ctrl_set_hooks(&appearing);
  // A stop and a Ctrl-C both end at the stop request with nothing pending, and the break request
  // is never used.
  for (int event : {CTRL_SHUTDOWN_EVENT, CTRL_C_EVENT}) {
    looks = 0;
    console_ctrl_handler(event);
    EXPECT_EQ(console_stop_pending.load(), 0);
  }
  EXPECT_EQ(console.stops, 2);
  EXPECT_EQ(console.breaks, 0);
}

// SIGINT reaches the break request and SIGTERM the stop request, printing nothing with intdbg off.
// SIGUSR1, number 10 here, has no mapping and is reported as an error.
TEST_F(ConsoleCtrl, DispatchBySignalNumber) {
  console.exists = true;
  core_config().intdbg = 0;
  signal_dispatch(SIGINT);
  signal_dispatch(SIGTERM);
  EXPECT_EQ(console.breaks, 1);
  EXPECT_EQ(console.stops, 1);
  EXPECT_EQ(take_output(), "");
  core_config().intdbg = 1;
  signal_dispatch(SIGUSR1);
  EXPECT_EQ(take_output(),
            "\n\n Signal handler error  (10)\n\n"
            "UNHANDLED SIGNAL 10\n");
}

TEST_F(ConsoleCtrl, SignalsStandForEvents) {
  EXPECT_EQ(console_ctrl_event_of_signal(SIGINT), CTRL_C_EVENT);
  EXPECT_EQ(console_ctrl_event_of_signal(SIGQUIT), CTRL_BREAK_EVENT);
  EXPECT_EQ(console_ctrl_event_of_signal(SIGHUP), CTRL_CLOSE_EVENT);
  EXPECT_EQ(console_ctrl_event_of_signal(SIGTERM), CTRL_SHUTDOWN_EVENT);
  EXPECT_EQ(console_ctrl_event_of_signal(SIGUSR1), -1);
}

// With no hooks and sim_running set, the services table's interrupt entry raises the break flag,
// as sim_interrupt does above.
TEST(ServicesTable, InterruptEntryIsTheCtrlCPath) {
  sim_services_fill(0, nullptr);
  console_ctrl_set_hooks(nullptr);
  sim_running().store(1);
  break_flag().store(0);
  sim_services_table()->interrupt();
  EXPECT_EQ(break_flag().load(), 1);
  sim_running().store(0);
  break_flag().store(0);
}

// Real signals reach the handler on the signal thread only, and each one
// wakes the main loop's descriptor.
std::atomic<int> seen_signals[3];
// Counts each of the three signals in its own slot and ignores any other.
void note_signal(int s) {
  if (s == SIGINT) seen_signals[0]++;
  if (s == SIGTERM) seen_signals[1]++;
  if (s == SIGHUP) seen_signals[2]++;
}

// Waits up to five seconds; false means the descriptor did not become readable in time or poll
// failed.
bool wait_readable(int fd) {
  struct pollfd p {
    fd, POLLIN, 0
  };
  return poll(&p, 1, 5000) > 0;
}

// The signals are blocked before the thread starts, so the kills below are taken only by the
// signal thread. Draining the wake descriptor after each signal keeps one wake from counting for
// the next.
TEST(HostSignals, SignalThreadReceivesAndWakes) {
  ASSERT_EQ(host_signals_block(), 0);
  ASSERT_EQ(host_signals_start(note_signal), 0);
  const int wake = host_wake_fd();
  ASSERT_GE(wake, 0);
  host_wake_drain();
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    kill(getpid(), s);
    ASSERT_TRUE(wait_readable(wake));
    host_wake_drain();
  }
  host_signals_stop();
  EXPECT_EQ(seen_signals[0].load(), 1);
  EXPECT_EQ(seen_signals[1].load(), 1);
  EXPECT_EQ(seen_signals[2].load(), 1);
  // Still blocked after the thread has ended: nothing kills the process.
  kill(getpid(), SIGUSR2);
  struct pollfd p {
    wake, POLLIN, 0
  };
  EXPECT_EQ(poll(&p, 1, 0), 0);
}

}  // namespace
