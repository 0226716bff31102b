// Output routes: the shell session's standard output while a command runs on the
// interpreter thread, otherwise the log file plus one of the user callback, the CLI
// output filter or the process's standard output.
#include "core/output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/machine.h"
#include "core/process_mode.h"
#include "core/run_loop.h"
#include "lib/util/format.h"
#include "platform/host_files.h"
#include "platform/term.h"

// Shared with the rest of the program through the header; set_user_output fills the callback and
// its data.
FILE *log_file = nullptr;
user_output_fn user_output_callback = nullptr;
void *user_output_data = nullptr;

namespace {

const shell_output_hooks *shell_hooks = nullptr;
const cli_output_hooks *cli_hooks = nullptr;

FILE *capture_file = nullptr;
// Only the first failure's error number is kept, until output_capture_set starts a new capture.
int capture_errno = 0;

// "log file NAME", for the report of its lost output.
std::string log_what;
// Counted separately from standard output; output_exit_status turns any count into
// EXIT_OUTPUT_LOST.
output_loss log_loss{};

// Reports the failure once and stops a running simulation: what it prints next would be
// lost as well.
void lost_during_run(output_loss *loss, const char *what, const char *reason) {
  output_lost(loss, what, reason);
  // Stopping is asked only while a machine exists and is running.
  if (machine_exists() && sim_running().load()) sim_stop();
}

// A write to the log that failed is lost output, as for standard output.
void log_failed(int error) {
  // A failed fwrite or fflush need not set errno, so 0 is reported as EIO.
  lost_during_run(&log_loss, log_what.c_str(), strerror(error ? error : EIO));
  // Clearing the stream's error flag lets later writes be tried anew; output_lost still reports
  // only the first failure. After log_close has cleared log_file, this step is skipped.
  if (log_file) clearerr(log_file);
}

size_t log_put(const char *text, size_t length, bool flush) {
  if (!log_file) return 0;
  const size_t written = fwrite(text, 1, length, log_file);
  // Only output_route_write asks for a flush; log_write and log_puts leave the text buffered.
  if (written < length || (flush && fflush(log_file) != 0)) log_failed(errno);
  return written;
}

int capture_write(const char *text, size_t length) {
  const size_t written = fwrite(text, 1, length, capture_file);
  if (written < length && capture_errno == 0) capture_errno = errno ? errno : EIO;
  return static_cast<int>(written);
}

bool shell_route() {
  // A hook table without route_active counts as inactive.
  return shell_hooks && shell_hooks->route_active && shell_hooks->route_active();
}

using writer_fn = int (*)(const char *, size_t);

int shell_write(const char *text, size_t length) {
  // The session's write returns nothing, so the whole length is reported as written.
  shell_hooks->write(text, length);
  return static_cast<int>(length);
}

int default_write(const char *text, size_t length) { return output_route_write(text, length); }

int log_only_write(const char *text, size_t length) {
  return static_cast<int>(log_write(text, length));
}

// Short texts are formatted on the stack; longer ones once more on the heap.
int format_and_write(writer_fn writer, const char *format, va_list ap) {
  // vsnprintf consumes ap, so the copy in again is kept for a second formatting pass on the heap.
  char buf[1024];
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(buf, sizeof buf, format, ap);
  if (n < 0) {
    va_end(again);
    return n;
  }
  // n counts the characters without the terminator: 1023 still fits, while 1024 needs 1025 bytes
  // and takes the heap path.
  if (static_cast<size_t>(n) < sizeof buf) {
    va_end(again);
    writer(buf, static_cast<size_t>(n));
    return n;
  }
  char *heap = nullptr;
  int m = vformat_alloc(&heap, format, again);
  va_end(again);
  if (m < 0) return m;
  writer(heap, static_cast<size_t>(m));
  free(heap);
  return m;
}

}  // namespace

void output_set_shell_hooks(const shell_output_hooks *hooks) { shell_hooks = hooks; }
void output_set_cli_hooks(const cli_output_hooks *hooks) { cli_hooks = hooks; }

int output_route_write(const char *text, size_t length) {
  // Every routed text reaches the open log, flushed, before exactly one of the user callback, the
  // CLI filter or standard output.
  log_put(text, length, true);
  if (user_output_callback)
    return user_output_callback(user_output_data, text, static_cast<int>(length));
  if (cli_hooks && cli_hooks->write) {
    cli_hooks->write(text, length);
    return static_cast<int>(length);
  }
  stdout_write_bytes(text, length);
  return static_cast<int>(length);
}

void output_capture_set(FILE *file) {
  capture_file = file;
  capture_errno = 0;
}

int output_capture_error() { return capture_errno; }

int sim_vprintf(const char *format, va_list ap) {
  // A capture takes precedence over the shell route and the routes, and its text bypasses the log.
  if (capture_file) return format_and_write(capture_write, format, ap);
  return format_and_write(shell_route() ? shell_write : default_write, format, ap);
}

int sim_printf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = sim_vprintf(format, ap);
  va_end(ap);
  return n;
}

int sim_printf_plain(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  // Skips both the capture file and the shell route, so the text always takes the routes, log
  // included.
  int n = format_and_write(default_write, format, ap);
  va_end(ap);
  return n;
}

void sim_puts(const char *text) {
  // The same precedence as sim_vprintf: capture, then shell session, then the routes.
  if (capture_file) {
    capture_write(text, strlen(text));
    return;
  }
  if (shell_route()) {
    shell_hooks->write(text, strlen(text));
    return;
  }
  output_route_write(text, strlen(text));
}

void sim_fputs(const char *text) { sim_puts(text); }

void output_newline() { sim_puts("\n"); }

int log_open(const char *name) {
  // With a log already open, the call reports success.
  if (log_file) return 0;  // a second "-log" is ignored
  // name must not be null; "+run.log" opens run.log for appending.
  const bool append = name[0] == '+';
  if (append) ++name;
  std::string why;
  log_file = host_file_create(name, &why, append);
  if (!log_file) {
    sim_printf("Unable to open logfile %s: %s\n", name, why.c_str());
    return 1;
  }
  // Set only after a successful open, for the lost-output report.
  log_what = std::string("log file ") + name;
  return 0;
}

void log_close() {
  if (!log_file) return;
  FILE *file = log_file;
  // Nothing writes to the log while it closes.
  log_file = nullptr;
  // A close that finds unwritten data failing is reported as lost log output, like a failed write.
  if (const int error = host_file_close_written(file, 0)) log_failed(error);
}

size_t log_write(const char *text, size_t length) { return log_put(text, length, false); }

int log_vprintf(const char *format, va_list ap) {
  return format_and_write(log_only_write, format, ap);
}

int log_printf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = log_vprintf(format, ap);
  va_end(ap);
  return n;
}

void log_flush() {
  // Shares the error path of log_put, so a failed flush is counted in log_loss.
  if (log_file && fflush(log_file) != 0) log_failed(errno);
}

void log_puts(const char *text) { log_put(text, strlen(text), false); }

// Formats to a stream and flushes it at once.
int stream_printf(FILE *stream, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  // Returns vfprintf's count; the flush that follows does not change it.
  int n = vfprintf(stream, format, ap);
  va_end(ap);
  fflush(stream);
  return n;
}

int stdout_printf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(stdout, format, ap);
  va_end(ap);
  fflush(stdout);
  return n;
}

int log_vprintf_entry(const char *format, va_list ap) { return log_vprintf(format, ap); }

int console_stdout_write(void *, const char *text, int length) {
  // A negative length means the text ends at its terminating NUL. Unlike output_route_write, these
  // console writers leave the log untouched.
  if (length < 0) length = static_cast<int>(strlen(text));
  if (user_output_callback) return user_output_callback(user_output_data, text, length);
  if (cli_hooks && cli_hooks->write) {
    cli_hooks->write(text, static_cast<size_t>(length));
    return length;
  }
  stdout_write_bytes(text, static_cast<size_t>(length));
  return length;
}

int console_stderr_write(void *, const char *text, int length) {
  if (length < 0) length = static_cast<int>(strlen(text));
  if (user_output_callback) return user_output_callback(user_output_data, text, length);
  if (cli_hooks && cli_hooks->write_stderr) {
    cli_hooks->write_stderr(text, static_cast<size_t>(length));
    return length;
  }
  // Without a callback or filter, the count is what fwrite actually wrote to the standard error
  // stream.
  return static_cast<int>(fwrite(text, 1, static_cast<size_t>(length), stderr));
}

void stdout_unbuffer() {
  // Unbuffers standard output only while no user callback takes the output.
  if (!user_output_callback) setvbuf(stdout, nullptr, _IONBF, 0);
}

int set_user_output(user_output_fn callback, void *user) {
  // Returns 1 without changing the callback when not in library mode or once the simulator has
  // started.
  if (!library_mode || simulator_started) return 1;
  user_output_callback = callback;
  user_output_data = user;
  return 0;
}

void output_lost(output_loss *loss, const char *what, const char *reason) {
  // Every call is counted, but only the first prints.
  if (loss->failures++ != 0) return;
  char text[256];
  const int n = snprintf(text, sizeof text, "Error: writing to %s failed: %s; output is lost\n",
                         what, reason);
  // snprintf returns the untruncated length, so a long report is cut to the 255 bytes that fit;
  // file descriptor 2 is standard error.
  if (n > 0) term_write(2, text, static_cast<size_t>(n) < sizeof text ? n : sizeof text - 1);
}

output_loss &stdout_loss() {
  static output_loss loss{};
  return loss;
}

void run_output_lost(output_loss *loss, const char *reason) {
  lost_during_run(loss, "standard output", reason);
}

void stdout_lost(const char *reason) { run_output_lost(&stdout_loss(), reason); }

int output_exit_status(int status) {
  // The flush pushes out buffered output first, so a failure still pending in the buffer is
  // counted before the status is chosen.
  if (fflush(stdout) != 0 || ferror(stdout)) stdout_lost(strerror(errno));
  return stdout_loss().failures || log_loss.failures ? EXIT_OUTPUT_LOST : status;
}

void stdout_write_bytes(const char *text, size_t length) {
  if (fwrite(text, 1, length, stdout) < length) {
    stdout_lost(strerror(errno));
    // Clearing the error flag lets the next write be tried and checked on its own.
    clearerr(stdout);
  }
}
