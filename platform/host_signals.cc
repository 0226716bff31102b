// Console signals through one sigwait thread, and the main loop's wake
// channel on an eventfd.
#include "platform/host_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace {

// SIGUSR2 only ends the thread when host_signals_stop sent it; from outside
// it is ignored.
constexpr int STOP_SIGNAL = SIGUSR2;
constexpr int CONSOLE_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, STOP_SIGNAL};

std::atomic<int> wake_descriptor{-1};
std::atomic<bool> stopping{false};
void (*signal_handler)(int) = nullptr;
pthread_t signal_thread;
bool thread_running = false;

sigset_t console_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : CONSOLE_SIGNALS) sigaddset(&set, s);
  return set;
}

void *signal_thread_main(void *) {
  const sigset_t set = console_set();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (sig == STOP_SIGNAL) {
      if (stopping.load()) break;
      continue;
    }
    if (signal_handler) signal_handler(sig);
    host_wake();
  }
  return nullptr;
}

}  // namespace

int host_signals_block() {
  signal(SIGPIPE, SIG_IGN);
  const sigset_t set = console_set();
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0 ? 0 : -1;
}

int host_signals_start(void (*handler)(int signal_number)) {
  if (thread_running) return 0;
  if (host_wake_fd() < 0) return -1;
  signal_handler = handler;
  stopping.store(false);
  // The thread must never take a console signal through a handler either.
  sigset_t set = console_set(), old;
  pthread_sigmask(SIG_BLOCK, &set, &old);
  const int r = pthread_create(&signal_thread, nullptr, signal_thread_main, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (r != 0) return -1;
  thread_running = true;
  return 0;
}

void host_signals_stop() {
  if (!thread_running) return;
  stopping.store(true);
  pthread_kill(signal_thread, STOP_SIGNAL);
  pthread_join(signal_thread, nullptr);
  thread_running = false;
  signal_handler = nullptr;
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
