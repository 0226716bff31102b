// The CLI front end.
#include "lib/ui/cli/cli.h"

#include <poll.h>
#include <tcl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "lib/ui/aterm/console_endpoint.h"
#include "lib/ui/cli/tclel.h"
#include "lib/ui/editline/line_editor.h"
#include "platform/host_clock.h"
#include "platform/host_signals.h"
#include "platform/term.h"

namespace {

// The channel's user is the cli stored as std_user in cli_new, so session output passes through
// its filter and gets the indent.
int session_stdout(tclio_chan *chan, const char *data, int length, int *) {
  auto *c = static_cast<cli *>(chan->user);
  return cli_write(c->filter, data, static_cast<size_t>(length));
}

int session_stderr(tclio_chan *chan, const char *data, int length, int *) {
  auto *c = static_cast<cli *>(chan->user);
  return cli_write_stderr(c->filter, data, static_cast<size_t>(length));
}

// Scripts read standard input through the command reader's hold: one stream, in order.
line_editor *command_reader(void *user) {
  // The glue stays null until tclel_new succeeds, so scripts run during tclsh_init find no editor
  // and the share hooks report nothing held.
  const tclel *glue = static_cast<cli *>(user)->glue;
  return glue ? glue->editor : nullptr;
}
int share_take(void *user, char *buffer, int length) {
  line_editor *editor = command_reader(user);
  return editor && length > 0 ? line_editor_take_input(editor, buffer, static_cast<size_t>(length))
                              : -1;
}
void share_give_back(void *user, const char *data, int length) {
  if (line_editor *editor = command_reader(user))
    line_editor_unread_input(editor, data, static_cast<size_t>(length));
}
bool share_holds(void *user) {
  const line_editor *editor = command_reader(user);
  return editor && line_editor_holds_input(editor);
}

int filter_write(void *user, const char *data, size_t length) {
  return cli_write(static_cast<cli_outfilter *>(user), data, length);
}
void filter_set_raw(void *user, int on) {
  cli_outfilter_set_raw(static_cast<cli_outfilter *>(user), on);
}

uint64_t host_ms() {
  // Ticks become milliseconds by dividing by ticks per millisecond: a frequency of 1,000,000 makes
  // 5,000,000 ticks 5000 ms; a frequency of 0 gives 0.
  const uint64_t f = host_ticks_frequency();
  return f ? host_ticks() / (f / 1000) : 0;
}

// The session's progress hook: draws through the context's print function.
struct progress_print_adapter {
  const tclsh_progress_ctx *ctx;
};
int progress_print(void *user, const char *text) {
  const auto *a = static_cast<progress_print_adapter *>(user);
  // The text goes in as the argument of "%s", so a percent sign in an item name prints as it is.
  return a->ctx->print(a->ctx->print_user, "%s", text);
}
void progress_flush(void *user) {
  const auto *a = static_cast<progress_print_adapter *>(user);
  if (a->ctx->flush) a->ctx->flush(a->ctx->flush_user);
}
void cli_progress(const tclsh_progress_ctx *ctx, uint64_t done, uint64_t total, void *user) {
  auto *c = static_cast<cli *>(user);
  // The adapter lives on this call's stack and draw only points at it, which holds because
  // cli_progress_draw uses it before returning.
  progress_print_adapter adapter{ctx};
  const cli_progress_context draw{progress_print, &adapter, ctx->item, progress_flush, &adapter};
  cli_progress_draw(&c->progress, &draw, done, total, host_ms());
}

void cli_eof(void *user) {
  auto *c = static_cast<cli *>(user);
  int running = TCLSH_RUNNING;
  // Only a running session becomes exit requested; a quit state already set is kept, and the wake
  // makes the console loop see it.
  c->session->quit_state.compare_exchange_strong(running, TCLSH_EXIT_REQUESTED);
  tclsh_cancel(c->session);
  cli_wake(c);
}

bool quitting(const cli *c) { return c->session->quit_state.load() != TCLSH_RUNNING; }

// A history file that is not read, or not saved, is never lost without a word.
void history_warning(cli *c, const char *file, const char *what, const std::string &reason) {
  std::string text = std::string("History file ") + file + " " + what + ": " + reason + "\n";
  if (c->filter)
    cli_print_stderr(c->filter, text.c_str());
  else
    std::fputs(text.c_str(), stderr);
}

// Frees the glue, session, endpoint and filter in that order, nulling each, so a partly built cli
// works too; the filter goes last because history_warning prints through it.
void free_parts(cli *c) {
  if (c->glue) {
    // The name is copied because tclel_free deletes the glue that owns it.
    const std::string file = c->glue->history_file;
    std::string reason;
    if (tclel_free(&c->glue, &reason) != 0) history_warning(c, file.c_str(), "not saved", reason);
  }
  if (c->session) tclsh_free(c->session);
  c->session = nullptr;
  if (c->endpoint) {
    // The endpoint is freed by the function of the kind that made it, as console_endpoint
    // recorded.
    if (c->console_endpoint)
      console_endpoint_free(c->endpoint);
    else
      stdio_endpoint_free(c->endpoint);
  }
  c->endpoint = nullptr;
  delete c->filter;
  c->filter = nullptr;
}

}  // namespace

cli *cli_new(const cli_params *params) {
  auto *c = new (std::nothrow) cli;
  if (!c) return nullptr;
  c->params = *params;
  // The filter exists before anything can print through it.
  c->filter = new (std::nothrow) cli_outfilter;
  if (!c->filter) {
    std::puts("Failed to initialize stdio layer!");
    delete c;
    return nullptr;
  }
  // Without terminals the endpoint stays null and the session gets no default endpoint.
  if (c->params.session.terminals) {
    c->console_endpoint = !c->params.output_only;
    c->endpoint = c->console_endpoint ? console_endpoint_new() : stdio_endpoint_new();
  }
  tclsh_params &sp = c->params.session;
  sp.name = "cli";
  sp.threading_mode = 0;
  sp.std_in = tclio_process_read;
  sp.std_in_share = {share_take, share_give_back, share_holds};
  sp.std_out = session_stdout;
  sp.std_err = session_stderr;
  sp.std_user = c;
  sp.progress = cli_progress;
  sp.progress_user = c;
  sp.default_endpoint = c->endpoint;
  // A session without vars is not created and fails the same way as a failed init.
  c->session = sp.vars ? tclsh_new(&sp) : nullptr;
  if (!c->session || tclsh_init(c->session) != 0) {
    std::puts("Failed to initialize shell!");
    free_parts(c);
    delete c;
    return nullptr;
  }
  // The creator sets no read or write, so the editor keeps its own terminal streams; only the
  // end-of-input call comes back here.
  tclel_creator creator;
  creator.user = c;
  creator.eof = cli_eof;
  tclel_hooks hooks;
  hooks.log = c->params.log;
  hooks.log_user = c->params.log_user;
  hooks.flush = c->params.flush;
  hooks.flush_user = c->params.flush_user;
  hooks.directory = c->params.directory;
  hooks.shell_name = c->params.history_name;
  hooks.batch = c->params.batch;
  if (tclel_new(c->session, &c->glue, nullptr, c->params.prompt, &creator, &hooks) != 0) {
    std::puts("Failed to initialize editline!");
    free_parts(c);
    delete c;
    return nullptr;
  }
  // Only the console endpoint gets the filter hooks, through which it can switch the filter's raw
  // line feeds.
  if (c->console_endpoint) {
    const console_filter_hooks fh{c->filter, filter_write, filter_set_raw};
    console_endpoint_set_filter(c->endpoint, &fh);
  }
  std::string reason;
  // A refused history file only warns; the cli is still returned.
  if (tclel_load_history(c->glue, nullptr, &reason) != 0)
    history_warning(c, c->glue->history_file.c_str(), "not used", reason);
  return c;
}

void cli_free(cli *c) {
  if (!c) return;
  free_parts(c);
  delete c;
}

int cli_run(cli *c, const char *startup_text) {
  host_suspend_ignore(true);
  int result = 0;
  // A Ctrl-C that came since the console exists stops the start-up commands.
  tclsh_keep_interrupts(c->session, true);
  const int started = tclel_start(c->glue, startup_text);
  tclsh_keep_interrupts(c->session, false);
  // 1 is batch mode after a failed start-up text; 2, a quit, leaves the result 0, and any nonzero
  // value skips the loop.
  if (started == 1) result = -1;
  // What start-up printed is out before the first wait, also into a pipe.
  if (started == 0 && c->params.flush) c->params.flush(c->params.flush_user);
  const int wake = host_wake_fd();
  while (started == 0) {
    struct pollfd fds[2];
    fds[0] = {wake, POLLIN, 0};
    // The input descriptor is -1 while no prompt is shown, so the set is rebuilt each pass and may
    // then hold only the wake descriptor.
    const int input = tclel_input_fd(c->glue);
    fds[1] = {input, POLLIN, 0};
    // Input a read kept, or one that scripts gave back, waits in no descriptor.
    const bool kept = input >= 0 && (term_input_kept(input) || share_holds(c));
    // Kept input makes the poll return at once with timeout 0; otherwise -1 waits until the wake
    // or the input is ready.
    const int r = poll(fds, input >= 0 ? 2 : 1, kept ? 0 : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "Terminating CLI due to error: %d\n", errno);
      result = -1;
      break;
    }
    // The wake is served before input, so a Ctrl-C at the prompt or a quit request is applied
    // before more keys are fed.
    if (fds[0].revents) {
      host_wake_drain();
      tclel_service(c->glue);
      if (quitting(c)) break;
    }
    // Kept input is fed even when poll reported nothing on the descriptor.
    if (input >= 0 && (fds[1].revents || kept)) {
      tclel_feed(c->glue);
      if (quitting(c)) break;
    }
  }
  tclel_stop(c->glue);
  host_suspend_ignore(false);
  return result;
}

int cli_tcl_init_status(const cli *c) { return c->session->tcl_init_status; }
tclsh *cli_session(const cli *c) { return c ? c->session : nullptr; }
cli_outfilter *cli_outfilter_obj(const cli *c) { return c ? c->filter : nullptr; }
aterm_endpoint *cli_endpoint(const cli *c) { return c ? c->endpoint : nullptr; }

void cli_sigint_handler(cli *c) { tclsh_interrupt_script(c->session); }

// The exit code is stored before the quit request, and the wake takes the console loop out of its
// poll.
void cli_sigterm_handler(cli *c) {
  c->session->exit_code.store(1);
  tclsh_interrupt(c->session, 1);
  tclsh_request_quit(c->session, TCLSH_EXIT_REQUESTED);
  cli_wake(c);
}

void cli_wake(cli *) { host_wake(); }
