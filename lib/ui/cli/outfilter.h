// The console output filter: everything the program prints on its standard
// output passes here. It indents every line by two blanks and, while a run
// has the terminal in raw mode, writes a bare line feed as carriage return
// and line feed. Standard error gets the same indent, with its own line state.
#pragma once
#include <cstddef>
#include <cstdio>
#include <mutex>

#include "core/output.h"

struct cli_outfilter {
  FILE *stream = stdout;
  FILE *err_stream = stderr;
  const char *prefix = "  ";
  char last = '\n';      // last character written; the first output is indented
  char last_err = '\n';  // the same on standard error
  int raw = 0;
  // Failed writes of stream: output that cannot be written is dropped and recorded
  // here, never retried (a closed pipe or a full disk stays so).
  output_loss *loss = &stdout_loss();
  // Printing from the signal thread (with -intdbg) meets the main thread here.
  std::mutex lock;
};

// Writes the bytes through the filter: the input characters consumed, always all of
// them (NUL characters are consumed and not written). The stream is flushed when
// anything was consumed.
int cli_write(cli_outfilter *filter, const char *data, size_t length);
int cli_print(cli_outfilter *filter, const char *text);
// The same on standard error: the prefix before the first character of every line
// that has text, however the text is split into writes.
int cli_print_stderr(cli_outfilter *filter, const char *text);
int cli_write_stderr(cli_outfilter *filter, const char *data, size_t length);
void cli_outfilter_set_raw(cli_outfilter *filter, int on);
