/*
 * Publishes one session to the output routes through an atomic pointer; route_active lets printing
 * threads send text to the session's Tcl standard output only while an evaluation runs on its
 * interpreter thread.
 */
#include "lib/ui/console/console_output.h"

#include <atomic>

#include "core/output.h"
#include "lib/ui/console/tclio.h"
#include "lib/ui/console/tclsh.h"

namespace {

// Read by printing threads, hence atomic.
std::atomic<tclsh *> published{nullptr};

bool route_active() {
  tclsh *s = published.load();
  return s && tclsh_eval_depth(s) > 0 && tclsh_is_interp_thread(s);
}

void write(const char *text, size_t length) { tcl_stdout_write_n(text, length); }

const shell_output_hooks kHooks{route_active, write};

}  // namespace

void console_output_set_session(tclsh *session) {
  published.store(session);
  // A null session also withdraws the hooks, so the output routes stop asking.
  output_set_shell_hooks(session ? &kHooks : nullptr);
}

tclsh *console_output_session() { return published.load(); }
