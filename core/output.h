// Output routes: the one way every part of the simulator prints.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The open log file, or null.
extern FILE *log_file;

using user_output_fn = int (*)(void *user, const char *text, int length);
extern user_output_fn user_output_callback;
extern void *user_output_data;

// The shell session and the CLI output filter plug in here once they exist.
struct shell_output_hooks {
  // True when a command runs on the interpreter thread of the calling thread.
  bool (*route_active)();
  void (*write)(const char *text, size_t length);  // the session's standard output
};
struct cli_output_hooks {
  void (*write)(const char *text, size_t length);  // output filter
  void (*write_stderr)(const char *text, size_t length);
};
void output_set_shell_hooks(const shell_output_hooks *hooks);
void output_set_cli_hooks(const cli_output_hooks *hooks);

// While a listing is written to a file, sim_printf, sim_vprintf and sim_puts write
// there instead of the routes; null ends it.
void output_capture_set(FILE *file);
// The error number of the first write to the capture file that failed since it was
// set; 0 when none failed.
int output_capture_error();

int sim_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int sim_vprintf(const char *format, va_list ap) __attribute__((format(printf, 1, 0)));
int sim_printf_plain(const char *format, ...) __attribute__((format(printf, 1, 2)));
void sim_puts(const char *text);
void sim_fputs(const char *text);
void output_newline();
int output_route_write(const char *text, size_t length);

// "-log": a leading '+' appends. Every write to the log and its close are checked: a
// failure is reported as lost output, once, and ends the program with EXIT_OUTPUT_LOST.
int log_open(const char *name);
void log_close();
size_t log_write(const char *text, size_t length);
int log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_vprintf(const char *format, va_list ap) __attribute__((format(printf, 1, 0)));
void log_flush();
// Further members of the family that the program does not call itself.
void log_puts(const char *text);
int stream_printf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int stdout_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int log_vprintf_entry(const char *format, va_list ap) __attribute__((format(printf, 1, 0)));

int console_stdout_write(void *user, const char *text, int length);
int console_stderr_write(void *user, const char *text, int length);
void stdout_unbuffer();
// Refused outside library mode and once the simulator has started.
// C linkage: the library's host program calls it by this name.
extern "C" int set_user_output(user_output_fn callback, void *user);

// Writes that failed or were cut short: the first is reported on standard error as
// "Error: writing to <what> failed: <reason>; output is lost" (the routes may print to
// the very stream that fails), all are counted.
struct output_loss {
  uint32_t failures;
};
void output_lost(output_loss *loss, const char *what, const char *reason);
// The process's standard output: every writer of it records its failures here, and a
// program whose output was lost ends with EXIT_OUTPUT_LOST. A running simulation stops
// at its first lost output: what it prints next would be lost as well.
output_loss &stdout_loss();
void stdout_lost(const char *reason);
void run_output_lost(output_loss *loss, const char *reason);
// The exit status of a program that would end with status: EXIT_OUTPUT_LOST when any of
// its output (standard output, flushed first, or the log) was lost.
int output_exit_status(int status);
// Writes the bytes to the process's standard output stream, recording a failure.
void stdout_write_bytes(const char *text, size_t length);
constexpr int EXIT_OUTPUT_LOST = 74;
