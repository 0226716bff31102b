// The console output filter: everything the program prints on its standard
// output passes here. It indents every line by two blanks and, while a run
// has the terminal in raw mode, writes a bare line feed as carriage return
// and line feed.
#pragma once
#include <cstddef>
#include <cstdio>
#include <mutex>

struct cli_outfilter {
  FILE *stream = stdout;
  const char *prefix = "  ";
  char last = '\n';  // last character written; the first output is indented
  int raw = 0;
  // Printing from the signal thread (with -intdbg) meets the main thread here.
  std::mutex lock;
};

// Writes the bytes through the filter: the input characters consumed (NUL
// characters are consumed and not written). The stream is flushed when
// anything was consumed.
int cli_write(cli_outfilter *filter, const char *data, size_t length);
int cli_print(cli_outfilter *filter, const char *text);
// Writes the text to standard error as "  %s" (one prefix per write, not per
// line): the characters of the text written.
int cli_print_stderr(cli_outfilter *filter, const char *text);
int cli_write_stderr(cli_outfilter *filter, const char *data, size_t length);
void cli_outfilter_set_raw(cli_outfilter *filter, int on);
