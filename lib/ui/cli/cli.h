// The CLI: the program's interactive console. It owns the shell session
// "cli", the line-editor glue that reads and evaluates commands, the output
// filter that indents everything by two blanks, and the host endpoint
// through which one simulated UART shows on the console while the simulation
// runs. The console loop waits for input and for the wake channel, which end
// of input, quit, exit and stop requests set.
#pragma once
#include "lib/ui/cli/outfilter.h"
#include "lib/ui/cli/progress.h"
#include "lib/ui/console/tclsh.h"

struct aterm_endpoint;
struct tclel;

struct cli_params {
  const char *prompt = "ziro> ";
  int output_only = 0;  // "-uout": the stdio endpoint, no console input
  tclsh_params session{};
  tclsh_log_fn log = nullptr;
  void *log_user = nullptr;
  void (*flush)(void *user) = nullptr;  // after every command
  void *flush_user = nullptr;
  const char *(*directory)() = nullptr;  // the history file's folder
  const char *history_name = nullptr;    // name part of the fallback history file
  int batch = 0;                         // "-batch": run the start-up commands and quit
};

struct cli {
  cli_params params;
  tclsh *session = nullptr;
  cli_outfilter *filter = nullptr;
  bool console_endpoint = false;
  aterm_endpoint *endpoint = nullptr;
  cli_progress_state progress;
  tclel *glue = nullptr;
};

cli *cli_new(const cli_params *params);
// Frees the glue (saving the history), the session, the endpoint and the filter.
void cli_free(cli *c);
// 0, or -1 after an error (a failed start-up text in batch mode, or a failed wait).
int cli_run(cli *c, const char *startup_text);
int cli_tcl_init_status(const cli *c);
tclsh *cli_session(const cli *c);
cli_outfilter *cli_outfilter_obj(const cli *c);
aterm_endpoint *cli_endpoint(const cli *c);
// Signal thread: Ctrl-C, and the stop requests (exit code 1).
void cli_sigint_handler(cli *c);
void cli_sigterm_handler(cli *c);
void cli_wake(cli *c);
