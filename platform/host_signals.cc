// Console signals through one signal thread (for a library host, a SIGINT
// handler that hands over to the thread), and the main loop's wake channel on
// an eventfd.
#include "platform/host_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>

#include "platform/term.h"

namespace {

// SIGUSR2 only ends the thread when host_signals_stop sent it; from outside
// it is ignored.
constexpr int STOP_SIGNAL = SIGUSR2;
constexpr int CONSOLE_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, STOP_SIGNAL};

std::atomic<int> wake_descriptor{-1};
pthread_t signal_thread;
bool thread_running = false;

// The handler runs under the lock, and only while the program still wants it.
std::mutex handler_lock;
void (*signal_handler)(int) = nullptr;
std::atomic<bool> stopping{false};
std::atomic<unsigned> handled{0};

// The forced end of a stop request: a deadline on the monotonic clock (0: none).
std::atomic<int64_t> deadline_ns{0};
std::atomic<int> deadline_status{1};

// Shared mode: the handler marks the signal and counts up the thread's descriptor; the
// thread reads it instead of waiting with sigwait, so it takes no signal from the host.
bool shared_mode = false;
int forward_descriptor = -1;
std::atomic<uint32_t> forwarded{0};
bool sigint_taken = false;
static_assert(std::atomic<uint32_t>::is_always_lock_free, "set from a signal handler");

// A hang-up ignored when the program started (nohup) stays ignored: it is not taken.
std::atomic<bool> hangup_ignored{false};

// A console signal stays pending until its handler has run and the main loop is woken; only
// then does the signal thread take it. A reader of the terminal that finds none pending
// has had every one that came before answered (host_signals_fd, host_signals_settle).
int signal_descriptor = -1;  // wakes the signal thread
int raised_descriptor = -1;  // the readers'
std::atomic<bool> console_taking{false};
std::mutex settle_lock;
std::condition_variable settled;
// Only a handler that hangs holds a reader this long.
constexpr auto SETTLE_BOUND = std::chrono::seconds(1);

sigset_t console_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : CONSOLE_SIGNALS) sigaddset(&set, s);
  if (hangup_ignored.load()) sigdelset(&set, SIGHUP);
  return set;
}

int64_t now_ns() {
  struct timespec t {};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

[[noreturn]] void end_now() {
  term_restore_all();
  _exit(deadline_status.load());
}

void call_handler(int sig) {
  std::lock_guard<std::mutex> hold(handler_lock);
  if (stopping.load() || !signal_handler) return;
  signal_handler(sig);
  handled.fetch_add(1);
}

// The console signal that is pending for the calling thread, or 0.
int pending_signal() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  const sigset_t set = console_set();
  for (int s : CONSOLE_SIGNALS)
    if (sigismember(&set, s) && sigismember(&pending, s)) return s;
  return 0;
}

// The next console signal, still pending, or 0 when the deadline (if any) passed first.
int next_signal() {
  for (;;) {
    const int64_t deadline = deadline_ns.load();
    int timeout_ms = -1;
    if (deadline != 0) {
      const int64_t left = deadline - now_ns();
      if (left <= 0) return 0;
      timeout_ms = static_cast<int>((left + 999999) / 1000000);
    }
    struct pollfd p {
      signal_descriptor, POLLIN, 0
    };
    if (poll(&p, 1, timeout_ms) <= 0) continue;
    if (const int sig = pending_signal()) return sig;
  }
}

// Takes the signal, now that it has been answered.
void take_signal(int sig) {
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  const struct timespec now {};
  {
    std::lock_guard<std::mutex> hold(settle_lock);
    while (sigtimedwait(&one, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  settled.notify_all();
}

void *signal_thread_main(void *) {
  for (;;) {
    const int sig = next_signal();
    if (sig == 0) end_now();
    if (sig != STOP_SIGNAL) {
      call_handler(sig);
      host_wake();
    }
    take_signal(sig);
    if (sig == STOP_SIGNAL && stopping.load() && deadline_ns.load() == 0) break;
  }
  return nullptr;
}

void forward_handler(int sig) {
  const int saved = errno;
  forwarded.fetch_or(1u << sig);
  const uint64_t one = 1;
  if (write(forward_descriptor, &one, sizeof one) < 0) {
  }
  errno = saved;
}

void *forward_thread_main(void *) {
  for (;;) {
    uint64_t count = 0;
    if (read(forward_descriptor, &count, sizeof count) < 0 && errno == EINTR) continue;
    if (stopping.load()) break;
    const uint32_t bits = forwarded.exchange(0);
    for (int sig = 1; sig < 32; ++sig)
      if (bits & (1u << sig)) call_handler(sig);
    if (bits) host_wake();
  }
  return nullptr;
}

// Starts fn on a thread that runs no handler of the console signals.
int thread_start(void *(*fn)(void *)) {
  sigset_t set = console_set(), old;
  pthread_sigmask(SIG_BLOCK, &set, &old);
  const int r = pthread_create(&signal_thread, nullptr, fn, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return r;
}

// The handler for the thread that runs or is about to run; true when it already runs.
bool take_handler(void (*handler)(int)) {
  std::lock_guard<std::mutex> hold(handler_lock);
  signal_handler = handler;
  stopping.store(false);
  return thread_running;
}

// The mask the program started with, before the console signals were blocked.
sigset_t start_mask;
bool start_mask_saved = false;

// A child of fork (Tcl's exec and shell) gets it back, so that Ctrl-C and the stop
// requests reach the host programs it goes on to run.
void restore_start_mask() { pthread_sigmask(SIG_SETMASK, &start_mask, nullptr); }

}  // namespace

int host_signals_block() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction hangup {};
  if (!start_mask_saved && sigaction(SIGHUP, nullptr, &hangup) == 0 &&
      !(hangup.sa_flags & SA_SIGINFO) && hangup.sa_handler == SIG_IGN)
    hangup_ignored.store(true);
  const sigset_t set = console_set();
  sigset_t before;
  if (pthread_sigmask(SIG_BLOCK, &set, &before) != 0) return -1;
  if (!start_mask_saved) {
    start_mask = before;
    start_mask_saved = true;
    pthread_atfork(nullptr, nullptr, restore_start_mask);
  }
  return 0;
}

bool host_signals_start_mask(sigset_t *mask) {
  if (!start_mask_saved) return false;
  *mask = start_mask;
  return true;
}

int host_signals_start(void (*handler)(int signal_number)) {
  if (host_wake_fd() < 0) return -1;
  if (take_handler(handler)) {
    if (!shared_mode) console_taking.store(true);
    return 0;
  }
  const sigset_t set = console_set();
  if (signal_descriptor < 0) signal_descriptor = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (raised_descriptor < 0) raised_descriptor = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_descriptor < 0 || raised_descriptor < 0) return -1;
  // The thread must never take a console signal through a handler either.
  if (thread_start(signal_thread_main) != 0) return -1;
  thread_running = true;
  shared_mode = false;
  console_taking.store(true);
  return 0;
}

int host_signals_start_shared(void (*handler)(int signal_number)) {
  if (thread_running) return 0;
  if (host_wake_fd() < 0) return -1;
  if (forward_descriptor < 0) forward_descriptor = eventfd(0, EFD_CLOEXEC);
  if (forward_descriptor < 0) return -1;
  take_handler(handler);
  forwarded.store(0);
  if (thread_start(forward_thread_main) != 0) return -1;
  thread_running = true;
  shared_mode = true;
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
      current.sa_handler == SIG_DFL) {
    struct sigaction forward {};
    forward.sa_handler = forward_handler;
    forward.sa_flags = SA_RESTART;
    sigemptyset(&forward.sa_mask);
    sigint_taken = sigaction(SIGINT, &forward, nullptr) == 0;
  }
  return 0;
}

void host_signals_stop() {
  if (!thread_running) return;
  console_taking.store(false);
  if (sigint_taken) {
    struct sigaction current {};
    if (sigaction(SIGINT, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
        current.sa_handler == forward_handler)
      signal(SIGINT, SIG_DFL);
    sigint_taken = false;
  }
  // The thread itself ends the process from here (an exit it started, its handler
  // lock held).
  if (pthread_equal(pthread_self(), signal_thread)) {
    stopping.store(true);
    thread_running = false;
    return;
  }
  {
    std::lock_guard<std::mutex> hold(handler_lock);
    stopping.store(true);
    signal_handler = nullptr;
    // A stop request is under way: the thread stays to end the process if it hangs.
    if (deadline_ns.load() != 0) return;
  }
  thread_running = false;
  if (shared_mode) {
    const uint64_t one = 1;
    if (write(forward_descriptor, &one, sizeof one) < 0) {
    }
  } else {
    pthread_kill(signal_thread, STOP_SIGNAL);
  }
  pthread_join(signal_thread, nullptr);
}

void host_signals_end_within(double seconds, int status) {
  if (deadline_ns.load() != 0) return;
  deadline_status.store(status);
  deadline_ns.store(now_ns() + static_cast<int64_t>(seconds * 1e9));
}

unsigned host_signals_taken() { return handled.load(); }

int host_signals_fd() { return console_taking.load() ? raised_descriptor : -1; }

bool host_signals_pending() { return console_taking.load() && pending_signal() != 0; }

bool host_signals_settle() {
  auto answered = [] { return !host_signals_pending(); };
  if (answered()) return false;
  std::unique_lock<std::mutex> hold(settle_lock);
  settled.wait_for(hold, SETTLE_BOUND, answered);
  return true;
}

int host_wake_fd() {
  int fd = wake_descriptor.load();
  if (fd >= 0) return fd;
  const int made = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (made < 0) return -1;
  int expected = -1;
  if (!wake_descriptor.compare_exchange_strong(expected, made)) {
    close(made);
    return expected;
  }
  return made;
}

void host_wake() {
  const int fd = wake_descriptor.load();
  if (fd < 0) return;
  const uint64_t one = 1;
  // A full counter still leaves the descriptor readable.
  while (write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void host_wake_drain() {
  const int fd = wake_descriptor.load();
  if (fd < 0) return;
  uint64_t count = 0;
  while (read(fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

void host_suspend_ignore(bool on) {
  static struct sigaction saved;
  static bool ignoring = false;
  if (on == ignoring) return;
  if (on) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTSTP, &ignore, &saved);
  } else {
    sigaction(SIGTSTP, &saved, nullptr);
  }
  ignoring = on;
}
