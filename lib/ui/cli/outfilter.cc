// The console output filter.
#include "lib/ui/cli/outfilter.h"

#include <cstring>
#include <string>

namespace {

bool line_end(char c) { return c == '\r' || c == '\n'; }

}  // namespace

int cli_write(cli_outfilter *f, const char *data, size_t length) {
  std::lock_guard<std::mutex> hold(f->lock);
  size_t consumed = 0;
  std::string chunk;
  // Chunks: the text up to a line end together with the run of line ends
  // after it, each written at once.
  while (consumed < length) {
    chunk.clear();
    size_t i = consumed;
    char last = f->last;
    bool in_ends = false;
    for (; i < length; ++i) {
      const char c = data[i];
      if (c == '\0') continue;
      if (line_end(c)) {
        in_ends = true;
      } else if (in_ends) {
        break;
      } else if (line_end(last)) {
        chunk += f->prefix;
      }
      if (f->raw && c == '\n' && last != '\r') chunk += '\r';
      chunk += c;
      last = c;
    }
    if (!chunk.empty() && std::fwrite(chunk.data(), 1, chunk.size(), f->stream) != chunk.size())
      break;
    f->last = last;
    consumed = i;
  }
  if (consumed > 0) std::fflush(f->stream);
  return static_cast<int>(consumed);
}

int cli_print(cli_outfilter *f, const char *text) { return cli_write(f, text, std::strlen(text)); }

int cli_write_stderr(cli_outfilter *f, const char *data, size_t length) {
  const size_t prefix = std::strlen(f->prefix);
  std::fwrite(f->prefix, 1, prefix, stderr);
  const size_t n = std::fwrite(data, 1, length, stderr);
  std::fflush(stderr);
  return static_cast<int>(n);
}

int cli_print_stderr(cli_outfilter *f, const char *text) {
  return cli_write_stderr(f, text, std::strlen(text));
}

void cli_outfilter_set_raw(cli_outfilter *f, int on) {
  std::lock_guard<std::mutex> hold(f->lock);
  f->raw = on;
}
