// Host endpoints of the console: the console endpoint (raw terminal input
// with the Ctrl+A escape keys) and the output-only standard-output endpoint.
#pragma once
#include <cstddef>

#include "lib/ui/aterm/aterm.h"

// The CLI's output filter, attached to the console endpoint: the endpoint's
// output goes through it, and while the endpoint is open it runs in raw mode
// (it writes every bare line feed as CR LF; the terminal then adds none).
// Without a filter the terminal keeps turning line feeds into line ends.
struct console_filter_hooks {
  void *user;
  int (*write)(void *user, const char *data, size_t length);
  void (*set_raw)(void *user, int on);
};

// Seconds after Ctrl+A at which a lone Ctrl+A is handed on.
constexpr double CONSOLE_ESCAPE_TIMEOUT_S = 1.5;

// Both endpoints are named "Default". The forms with descriptors serve
// other terminals than the process's standard input and output.
aterm_endpoint *console_endpoint_new();
aterm_endpoint *console_endpoint_new_fds(int in_fd, int out_fd);
void console_endpoint_free(aterm_endpoint *endpoint);
void console_endpoint_set_filter(aterm_endpoint *endpoint, const console_filter_hooks *filter);

aterm_endpoint *stdio_endpoint_new();
aterm_endpoint *stdio_endpoint_new_fd(int out_fd);
void stdio_endpoint_free(aterm_endpoint *endpoint);
// 1 when a write of the console or standard-output endpoint failed (the first
// failure was reported on the error stream), else 0.
int endpoint_output_lost(const aterm_endpoint *endpoint);
