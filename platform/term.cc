// Host terminals over POSIX termios and poll.
#include "platform/term.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int SAVED_MAX = 4;

// Saved modes live in plain static storage: the restore runs from atexit and
// from signal handlers, where only async-signal-safe calls are allowed.
struct saved_mode {
  int fd;  // -1: free slot
  struct termios mode;
};
saved_mode saved[SAVED_MAX] = {{-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}};
volatile sig_atomic_t raw_count = 0;
const char *failed_call = "";

constexpr int FATAL_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE,  SIGILL};
constexpr int FATAL_COUNT = sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0];
struct sigaction previous[FATAL_COUNT];
bool handlers_installed = false;
bool atexit_installed = false;
// The mode the program found at start (term_guard): put back last.
saved_mode guarded = {-1, {}};

void restore_all() {
  for (saved_mode &s : saved)
    if (s.fd >= 0) tcsetattr(s.fd, TCSANOW, &s.mode);
  if (guarded.fd >= 0) tcsetattr(guarded.fd, TCSANOW, &guarded.mode);
}

void uninstall_handlers() {
  if (!handlers_installed || guarded.fd >= 0) return;
  for (int i = 0; i < FATAL_COUNT; ++i) sigaction(FATAL_SIGNALS[i], &previous[i], nullptr);
  handlers_installed = false;
}

// Puts the terminal back, then lets the signal take its former course.
void fatal_signal(int sig) {
  restore_all();
  for (int i = 0; i < FATAL_COUNT; ++i)
    if (FATAL_SIGNALS[i] == sig) sigaction(sig, &previous[i], nullptr);
  raise(sig);
}

void install_handlers() {
  if (handlers_installed) return;
  struct sigaction sa {};
  sa.sa_handler = fatal_signal;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < FATAL_COUNT; ++i) {
    // An ignored signal (a hang-up under nohup) ends nothing: the terminal stays as it is.
    sigaction(FATAL_SIGNALS[i], nullptr, &previous[i]);
    if (!(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_IGN) continue;
    sigaction(FATAL_SIGNALS[i], &sa, nullptr);
  }
  handlers_installed = true;
}

void at_exit_restore() { restore_all(); }

void atexit_once() {
  if (atexit_installed) return;
  std::atexit(at_exit_restore);
  atexit_installed = true;
}

saved_mode *slot_of(int fd) {
  for (saved_mode &s : saved)
    if (s.fd == fd) return &s;
  return nullptr;
}

}  // namespace

bool term_is_terminal(int fd) { return isatty(fd) == 1; }

int term_raw_enter(int fd, bool raw_output) {
  if (slot_of(fd)) return 0;
  saved_mode *slot = slot_of(-1);
  if (!slot) {
    failed_call = "tcsetattr";
    errno = EBUSY;
    return -1;
  }
  struct termios mode {};
  if (tcgetattr(fd, &mode) != 0) {
    failed_call = "tcgetattr";
    return -1;
  }
  struct termios raw = mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_lflag |= ISIG;
  if (raw_output) raw.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  atexit_once();
  slot->mode = mode;
  slot->fd = fd;
  install_handlers();
  raw_count = raw_count + 1;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    const int e = errno;
    term_raw_leave(fd);
    errno = e;
    failed_call = "tcsetattr";
    return -1;
  }
  return 0;
}

int term_raw_leave(int fd) {
  saved_mode *slot = slot_of(fd);
  if (!slot) return 0;
  const int r = tcsetattr(fd, TCSANOW, &slot->mode);
  const int e = errno;
  slot->fd = -1;
  raw_count = raw_count - 1;
  if (raw_count <= 0) {
    raw_count = 0;
    uninstall_handlers();
  }
  if (r != 0) {
    errno = e;
    failed_call = "tcsetattr";
    return -1;
  }
  return 0;
}

int term_guard(int fd) {
  if (guarded.fd >= 0 || !term_is_terminal(fd)) return 0;
  if (tcgetattr(fd, &guarded.mode) != 0) {
    failed_call = "tcgetattr";
    return -1;
  }
  guarded.fd = fd;
  atexit_once();
  install_handlers();
  return 0;
}

void term_guard_release() {
  if (guarded.fd < 0) return;
  tcsetattr(guarded.fd, TCSANOW, &guarded.mode);
  guarded.fd = -1;
  if (raw_count <= 0) uninstall_handlers();
}

void term_restore_all() { restore_all(); }

bool term_raw_active(int fd) { return slot_of(fd) != nullptr; }

const char *term_error_call() { return failed_call; }

bool term_input_ready(int fd) {
  if (term_input_kept(fd)) return true;
  struct pollfd p {};
  p.fd = fd;
  p.events = POLLIN;
  for (;;) {
    const int r = poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
  }
}

void term_reader_open(term_reader *reader, int fd) {
  term_reader_close(reader);
  reader->fd = fd;
  reader->terminal = term_is_terminal(fd);
  if (!reader->terminal) return;
  // The same terminal opened again: a description of its own, whatever its name.
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  reader->own = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

void term_reader_close(term_reader *reader) {
  if (reader->own >= 0) close(reader->own);
  *reader = term_reader{};
}

int term_read_now(const term_reader *reader, char *buffer, size_t max) {
  int fd = reader->own;
  int flags = -1;
  if (fd < 0) {
    fd = reader->fd;
    flags = reader->terminal ? fcntl(fd, F_GETFL) : -1;
    if (flags >= 0 && !(flags & O_NONBLOCK)) {
      fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    } else {
      flags = -1;
    }
  }
  ssize_t r;
  do r = read(fd, buffer, max);
  while (r < 0 && errno == EINTR);
  if (flags >= 0) {
    const int e = errno;
    fcntl(fd, F_SETFL, flags);
    errno = e;
  }
  if (r < 0 && errno == EWOULDBLOCK) errno = EAGAIN;
  return static_cast<int>(r);
}

namespace {

// The bytes waiting in the terminal's input, or -1.
int queued(int fd) {
  int n = 0;
  return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

// What a read took that a signal overtook: it waits for the next read of the same
// terminal, once the signal is answered.
std::mutex kept_lock;
std::string kept_bytes;
dev_t kept_device = 0;

dev_t device_of(int fd) {
  struct stat s {};
  return fd >= 0 && fstat(fd, &s) == 0 ? s.st_rdev : 0;
}

void keep(int fd, const char *data, size_t length) {
  std::lock_guard<std::mutex> hold(kept_lock);
  const dev_t device = device_of(fd);
  if (device != kept_device) kept_bytes.clear();
  kept_device = device;
  kept_bytes.append(data, length);
}

int take_kept(char *buffer, size_t max) {
  std::lock_guard<std::mutex> hold(kept_lock);
  const size_t n = std::min(max, kept_bytes.size());
  kept_bytes.copy(buffer, n);
  kept_bytes.erase(0, n);
  return static_cast<int>(n);
}

// A key that a control character of the mode stands for (a disabled one stands for none).
bool is_key(const struct termios &mode, int index, unsigned char c) {
  return mode.c_cc[index] != _POSIX_VDISABLE && mode.c_cc[index] == c;
}

// The signal a key raises at the terminal in this mode, or 0.
int signal_of_key(const struct termios &mode, char key) {
  constexpr struct {
    int index;
    int signal;
  } SIGNAL_KEYS[] = {{VINTR, SIGINT}, {VQUIT, SIGQUIT}, {VSUSP, SIGTSTP}};
  for (const auto &k : SIGNAL_KEYS)
    if (is_key(mode, k.index, static_cast<unsigned char>(key))) return k.signal;
  return 0;
}

}  // namespace

int term_input_queued(int fd) { return queued(fd); }

bool term_input_kept(int fd) {
  std::lock_guard<std::mutex> hold(kept_lock);
  return !kept_bytes.empty() && device_of(fd) == kept_device;
}

int term_read_input(const term_reader *reader, term_key_state *state, char *buffer, size_t max,
                    bool (*first)(void *data), void *data) {
  if (reader->terminal && max > 0 && term_input_kept(reader->fd)) {
    if (first && first(data)) {
      errno = EINTR;
      return -1;
    }
    return take_kept(buffer, max);
  }
  struct termios mode {};
  bool held = false;
  bool lines = false;
  int before = -1;
  if (reader->terminal && max > 0 && tcgetattr(reader->fd, &mode) == 0 && (mode.c_lflag & ISIG)) {
    lines = (mode.c_lflag & ICANON) != 0;
    before = queued(reader->fd);
    struct termios plain = mode;
    plain.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    // A Ctrl-C or a quit key ends the line it is typed into: none waits for the Enter.
    if (lines) {
      plain.c_cc[VEOL] = mode.c_cc[VINTR];
      plain.c_cc[VEOL2] = mode.c_cc[VQUIT];
    }
    held = tcsetattr(reader->fd, TCSANOW, &plain) == 0;
    // A Ctrl-C the terminal began to take before the change raises its signal and flushes
    // only after it. This call waits for the terminal as the change did, which mostly lets
    // that Ctrl-C come before first() is asked.
    if (held) queued(reader->fd);
  }
  int n = -1;
  if (first && first(data))
    errno = EINTR;
  else
    n = term_read_now(reader, buffer, held && !lines ? 1 : max);
  if (!held) return n;
  // A signal that came during the read is such a Ctrl-C: what was read came after it. The
  // terminal still takes no signal key now, so none typed after the read counts.
  const bool overtaken = n > 0 && first && first(data);
  const int e = errno;
  tcsetattr(reader->fd, TCSANOW, &mode);
  // What came while the terminal took its signal keys as plain keys is counted here: it
  // takes in what comes wholly before or after a change of its mode.
  const int after = queued(reader->fd);
  if (after == 0)
    state->held = false;
  else if (after > 0 && before >= 0 && after > before - (n > 0 ? n : 0))
    state->held = true;
  errno = e;
  // A signal key read (the last of a line) raises its signal, and the terminal would have
  // flushed what came before it: all is dropped. The signal goes to the terminal's
  // foreground process group.
  if (const int sig = n > 0 ? signal_of_key(mode, buffer[n - 1]) : 0) {
    const pid_t group = tcgetpgrp(reader->fd);
    if (group > 0) kill(-group, sig);
    errno = EINTR;
    return -1;
  }
  if (overtaken) {
    keep(reader->fd, buffer, static_cast<size_t>(n));
    errno = EINTR;
    return -1;
  }
  return n;
}

namespace {

// The echo of a key: a control character other than tab shows as ^X when the mode says so.
void show_key(const struct termios &mode, unsigned char c, std::string *shown) {
  if (!(mode.c_lflag & ECHO)) return;
  if ((mode.c_lflag & ECHOCTL) && (c < 0x20 || c == 0x7f) && c != '\t') {
    *shown += '^';
    c ^= 0x40;
  }
  *shown += static_cast<char>(c);
}

// A character of a word for the word-erase key: letters, digits and '_', also the Latin-1
// letters, as the terminal's own table has them.
bool word_char(unsigned char c) {
  const unsigned char letter = c | 0x20;
  return (c >= '0' && c <= '9') || (letter >= 'a' && letter <= 'z') || c == '_' ||
         (c >= 0xc0 && c != 0xd7 && c != 0xf7);
}

// Where the last character of a line starts: with IUTF8 a character is its lead byte and
// the bytes that continue it.
size_t last_char(const struct termios &mode, const std::string &line) {
  size_t at = line.size() - 1;
  if (mode.c_iflag & IUTF8)
    while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xc0) == 0x80) --at;
  return at;
}

// The word-erase key: back over what is no word, then over the word.
void erase_word(const struct termios &mode, std::string *line) {
  bool word = false;
  while (!line->empty()) {
    const size_t at = last_char(mode, *line);
    if (word_char(static_cast<unsigned char>((*line)[at])))
      word = true;
    else if (word)
      break;
    line->resize(at);
  }
}

}  // namespace

bool term_line_of_keys(int fd, std::string_view keys, term_line *line) {
  *line = term_line{};
  struct termios mode {};
  if (const saved_mode *saved_line_mode = slot_of(fd))
    mode = saved_line_mode->mode;
  else if (tcgetattr(fd, &mode) != 0)
    return false;
  const bool lines = (mode.c_lflag & ICANON) != 0;
  const bool extended = (mode.c_lflag & IEXTEN) != 0;
  bool literal = false;
  bool ended = false;  // a line end ends the text
  for (size_t i = 0; i < keys.size(); ++i) {
    auto c = static_cast<unsigned char>(keys[i]);
    line->keys = i + 1;
    if (literal) {
      literal = false;
      line->text += static_cast<char>(c);
      continue;
    }
    if (c == '\r') {
      if (mode.c_iflag & IGNCR) continue;
      if (mode.c_iflag & ICRNL) c = '\n';
    } else if (c == '\n' && (mode.c_iflag & INLCR)) {
      c = '\r';
    }
    if (!lines) {
      line->text += static_cast<char>(c);
      show_key(mode, c, &line->shown);
      continue;
    }
    if (extended && is_key(mode, VLNEXT, c)) {
      literal = true;
    } else if (is_key(mode, VERASE, c)) {
      if (!line->text.empty()) line->text.resize(last_char(mode, line->text));
    } else if (is_key(mode, VKILL, c)) {
      line->text.clear();
    } else if (extended && is_key(mode, VWERASE, c)) {
      erase_word(mode, &line->text);
    } else if (extended && is_key(mode, VREPRINT, c)) {
      // Shows the line again, which is shown as edited anyway.
    } else if (is_key(mode, VEOF, c)) {
      // Hands on the line so far without a line end; at its start, the end of input.
      line->end_of_input = line->text.empty();
      break;
    } else if (c == '\n' || is_key(mode, VEOL, c) || (extended && is_key(mode, VEOL2, c))) {
      line->text += static_cast<char>(c);
      ended = true;
      break;
    } else {
      line->text += static_cast<char>(c);
    }
  }
  if (!lines) return true;
  // The line shows as edited, the erased keys leave nothing; a line feed that ends it shows
  // also where only line ends are echoed.
  const size_t edited = line->text.size() - (ended ? 1 : 0);
  for (size_t i = 0; i < edited; ++i)
    show_key(mode, static_cast<unsigned char>(line->text[i]), &line->shown);
  if (ended && line->text.back() == '\n') {
    if (mode.c_lflag & (ECHO | ECHONL)) line->shown += '\n';
  } else if (ended) {
    show_key(mode, static_cast<unsigned char>(line->text.back()), &line->shown);
  }
  return true;
}

long term_write(int fd, const char *data, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t r = write(fd, data + done, length - done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<long>(done);
}

const char *term_error_text() { return std::strerror(errno); }
