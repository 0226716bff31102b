// Console and standard-output endpoints of the attached terminals.
#include "lib/ui/aterm/console_endpoint.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "core/output.h"
#include "platform/host_clock.h"
#include "platform/host_signals.h"
#include "platform/term.h"

namespace {

constexpr size_t KEYS_PER_POLL = 10;

// Cursor tracking shared by both endpoints: a line end is a CR after an LF or
// an LF after a CR; CR or LF alone leave the state as it was.
struct cursor_state {
  int mid_line = 0;
  char last = '\n';
  void track(const char *data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const char c = data[i];
      if ((c == '\r' && last == '\n') || (c == '\n' && last == '\r'))
        mid_line = 0;
      else if (c != '\r' && c != '\n')
        mid_line = 1;
      last = c;
    }
  }
};

struct console_endpoint {
  aterm_endpoint ep;
  int in_fd;
  term_reader reader;  // reads in_fd without waiting while open
  term_key_state key_state;
  int out_fd;
  int escape_pending;
  uint64_t escape_start;  // host ticks
  int local_echo;
  int open_count;
  int no_console;
  console_filter_hooks filter;
  int has_filter;
  cursor_state cursor;
  output_loss own_loss;
  output_loss *loss;  // the process's standard output shares one record
};

struct stdio_endpoint {
  aterm_endpoint ep;
  int out_fd;
  int open_count;
  cursor_state cursor;
  output_loss own_loss;
  output_loss *loss;
};

output_loss *loss_record(int fd, output_loss *own) {
  return fd == STDOUT_FILENO ? &stdout_loss() : own;
}

void print_error(const char *call) {
  const char *text = term_error_text();
  sim_printf("Error: %s\n       %s\n", call, text);
}

size_t text_length(int n, const char *data) {
  return n < 0 ? std::strlen(data) : static_cast<size_t>(n);
}

int write_fd(int fd, const char *data, size_t n) {
  const long r = term_write(fd, data, n);
  return r < 0 ? -1 : static_cast<int>(r);
}

// A write of the terminal's output; one that fails or is cut short is reported once,
// and the run ends.
int write_output(int fd, const char *data, size_t n, output_loss *loss) {
  const int r = write_fd(fd, data, n);
  if (r < 0 || static_cast<size_t>(r) < n)
    run_output_lost(loss, r < 0 ? term_error_text() : "short write");
  return r;
}

bool escape_timed_out(const console_endpoint *c) {
  const uint64_t f = host_ticks_frequency();
  if (f == 0) return false;
  return static_cast<double>(host_ticks() - c->escape_start) / static_cast<double>(f) >
         CONSOLE_ESCAPE_TIMEOUT_S;
}

int console_write(void *user, int n, const char *data) {
  auto *c = static_cast<console_endpoint *>(user);
  if (!data) return 0;
  const size_t length = text_length(n, data);
  c->cursor.track(data, length);
  if (c->has_filter && c->filter.write) return c->filter.write(c->filter.user, data, length);
  return write_output(c->out_fd, data, length, c->loss);
}

void echo_key(console_endpoint *c, char key) {
  if (key == '\r')
    console_write(c, 2, "\r\n");
  else
    console_write(c, 1, &key);
}

int console_open(void *user) {
  auto *c = static_cast<console_endpoint *>(user);
  if (c->open_count > 0) {
    c->open_count++;
    return 0;
  }
  int result = 0;
  c->no_console = !term_is_terminal(c->in_fd);
  if (c->no_console) {
    result = ATERM_OPEN_NO_INPUT_WARN;
  } else if (term_raw_enter(c->in_fd, c->has_filter && c->filter.set_raw) != 0) {
    print_error(term_error_call());
    return 1;
  } else {
    term_reader_open(&c->reader, c->in_fd);
  }
  c->local_echo = 0;
  c->escape_pending = 0;
  if (c->has_filter && c->filter.set_raw) c->filter.set_raw(c->filter.user, 1);
  c->cursor.mid_line = 0;
  c->open_count++;
  return result;
}

int console_close(void *user) {
  auto *c = static_cast<console_endpoint *>(user);
  if (c->open_count == 0) return 0;
  if (--c->open_count > 0) return 0;
  int result = 0;
  term_reader_close(&c->reader);
  if (!c->no_console && term_raw_leave(c->in_fd) != 0) {
    print_error(term_error_call());
    result = 1;
  }
  // Colours a program left set end with the run; not part of its output.
  if (term_is_terminal(c->out_fd)) write_fd(c->out_fd, "\033[0m", 4);
  if (c->has_filter && c->filter.set_raw) c->filter.set_raw(c->filter.user, 0);
  if (c->cursor.mid_line) console_write(c, 1, "\n");
  return result;
}

// A Ctrl-C or a stop request came that stops the run.
bool stop_first(void *data) {
  const aterm_set *set = static_cast<aterm_term *>(data)->set;
  return host_signals_pending() || (set && set->stop.load() != 0);
}

int console_poll(void *user, aterm_term *term, int room) {
  auto *c = static_cast<console_endpoint *>(user);
  if (c->escape_pending && escape_timed_out(c)) {
    aterm_escape_key(term, ATERM_NO_KEY);
    c->escape_pending = 0;
  }
  if (c->no_console || c->open_count == 0) return 0;
  // An escape with a plain key needs two places in the terminal's buffer.
  size_t max = KEYS_PER_POLL;
  if (room > 0 && static_cast<size_t>(room) < max) max = static_cast<size_t>(room);
  // Keys typed after a Ctrl-C that stops the run are the prompt's: each key is read in its
  // order with the Ctrl-C.
  for (size_t taken = 0; taken < max && term_input_ready(c->in_fd); ++taken) {
    char key = 0;
    const int n = term_read_input(&c->reader, &c->key_state, &key, 1, stop_first, term);
    // What the poll saw may be gone by the read (a Ctrl-C flushes it), or a Ctrl-C came first.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    if (n < 0) {
      print_error("read");
      return 1;
    }
    if (n == 0) return 0;
    const int code = static_cast<unsigned char>(key);
    if (c->local_echo) echo_key(c, key);
    if (c->escape_pending) {
      c->escape_pending = 0;
      aterm_escape_key(term, code);
    } else if (code == ATERM_CTRL_A) {
      c->escape_pending = 1;
      c->escape_start = host_ticks();
    } else {
      aterm_input_char(term, code);
    }
  }
  return 0;
}

int console_set_echo(void *user, int on) {
  static_cast<console_endpoint *>(user)->local_echo = on;
  return 0;
}

int stdio_open(void *user) {
  auto *s = static_cast<stdio_endpoint *>(user);
  if (s->open_count++ == 0) {
    if (s->out_fd == STDOUT_FILENO) stdout_unbuffer();
    s->cursor.mid_line = 0;
  }
  return ATERM_OPEN_NO_INPUT;
}

int stdio_close(void *user) {
  auto *s = static_cast<stdio_endpoint *>(user);
  if (s->open_count == 0) return 0;
  if (--s->open_count == 0 && s->cursor.mid_line) {
    s->cursor.track("\n", 1);
    write_fd(s->out_fd, "\n", 1);
  }
  return 0;
}

int stdio_write(void *user, int n, const char *data) {
  auto *s = static_cast<stdio_endpoint *>(user);
  if (!data) return 0;
  const size_t length = text_length(n, data);
  s->cursor.track(data, length);
  return write_output(s->out_fd, data, length, s->loss);
}

}  // namespace

aterm_endpoint *console_endpoint_new_fds(int in_fd, int out_fd) {
  auto *c = new (std::nothrow) console_endpoint{};
  if (!c) return nullptr;
  c->in_fd = in_fd;
  c->out_fd = out_fd;
  c->loss = loss_record(out_fd, &c->own_loss);
  c->ep = aterm_endpoint{
      c, "Default", console_open, console_close, console_poll, console_set_echo, console_write};
  return &c->ep;
}

aterm_endpoint *console_endpoint_new() {
  return console_endpoint_new_fds(STDIN_FILENO, STDOUT_FILENO);
}

void console_endpoint_free(aterm_endpoint *endpoint) {
  if (!endpoint) return;
  auto *c = static_cast<console_endpoint *>(endpoint->user);
  // A console left open puts the terminal back first.
  if (c->open_count > 0) {
    c->open_count = 1;
    console_close(c);
  }
  delete c;
}

void console_endpoint_set_filter(aterm_endpoint *endpoint, const console_filter_hooks *filter) {
  if (!endpoint) return;
  auto *c = static_cast<console_endpoint *>(endpoint->user);
  if (filter) {
    c->filter = *filter;
    c->has_filter = 1;
  } else {
    c->filter = console_filter_hooks{};
    c->has_filter = 0;
  }
}

aterm_endpoint *stdio_endpoint_new_fd(int out_fd) {
  auto *s = new (std::nothrow) stdio_endpoint{};
  if (!s) return nullptr;
  s->out_fd = out_fd;
  s->loss = loss_record(out_fd, &s->own_loss);
  s->ep = aterm_endpoint{s, "Default", stdio_open, stdio_close, nullptr, nullptr, stdio_write};
  return &s->ep;
}

aterm_endpoint *stdio_endpoint_new() { return stdio_endpoint_new_fd(STDOUT_FILENO); }

int endpoint_output_lost(const aterm_endpoint *endpoint) {
  if (!endpoint || !endpoint->user) return 0;
  if (endpoint->write == stdio_write)
    return static_cast<const stdio_endpoint *>(endpoint->user)->loss->failures != 0;
  if (endpoint->write == console_write)
    return static_cast<const console_endpoint *>(endpoint->user)->loss->failures != 0;
  return 0;
}

void stdio_endpoint_free(aterm_endpoint *endpoint) {
  if (endpoint) delete static_cast<stdio_endpoint *>(endpoint->user);
}
