// The console output filter.
#include "lib/ui/cli/outfilter.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

bool line_end(char c) { return c == '\r' || c == '\n'; }

// The prefix goes before the first character of a line that has text; *last carries the
// line state from call to call. In raw mode a bare line feed becomes CR LF. The text is
// written in chunks: the text up to a line end together with the run of line ends after
// it. False when the stream refused a write.
bool write_indented(const cli_outfilter *f, FILE *stream, char *last, const char *data,
                    size_t length) {
  size_t consumed = 0;
  std::string chunk;
  bool ok = true;
  while (consumed < length) {
    chunk.clear();
    size_t i = consumed;
    char state = *last;
    bool in_ends = false;
    for (; i < length; ++i) {
      const char c = data[i];
      if (c == '\0') continue;
      if (line_end(c)) {
        in_ends = true;
      } else if (in_ends) {
        break;
      } else if (line_end(state)) {
        chunk += f->prefix;
      }
      if (f->raw && c == '\n' && state != '\r') chunk += '\r';
      chunk += c;
      state = c;
    }
    if (ok && !chunk.empty() && std::fwrite(chunk.data(), 1, chunk.size(), stream) != chunk.size())
      ok = false;
    *last = state;
    consumed = i;
  }
  if (length > 0 && std::fflush(stream) != 0) ok = false;
  return ok;
}

}  // namespace

int cli_write(cli_outfilter *f, const char *data, size_t length) {
  std::lock_guard<std::mutex> hold(f->lock);
  if (!write_indented(f, f->stream, &f->last, data, length) && f->loss) {
    run_output_lost(f->loss, std::strerror(errno));
    // What is stuck in the stream's buffer would come back with the next write.
    std::clearerr(f->stream);
  }
  return static_cast<int>(length);
}

int cli_print(cli_outfilter *f, const char *text) { return cli_write(f, text, std::strlen(text)); }

int cli_write_stderr(cli_outfilter *f, const char *data, size_t length) {
  std::lock_guard<std::mutex> hold(f->lock);
  write_indented(f, f->err_stream, &f->last_err, data, length);
  return static_cast<int>(length);
}

int cli_print_stderr(cli_outfilter *f, const char *text) {
  return cli_write_stderr(f, text, std::strlen(text));
}

void cli_outfilter_set_raw(cli_outfilter *f, int on) {
  std::lock_guard<std::mutex> hold(f->lock);
  f->raw = on;
}
