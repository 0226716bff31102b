// The program's command ziro: frames a possible simulation run (terminal run
// and interrupt callbacks) and hands the words to the command word parser.
#include "tclcmd/cmd_ziro.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/console_ctrl.h"
#include "core/run_loop.h"
#include "lib/ui/aterm/aterm.h"
#include "lib/ui/console/cmd.h"
#include "lib/ui/console/tclio.h"
#include "lib/ui/console/tclsh.h"
#include "tclcmd/cmd_args.h"
#include "tclcmd/ziro_words.h"

namespace {

struct ziro_word {
  const char *name;
  ziro_word_fn fn;
};

// The order is the table: an earlier word wins every prefix it shares with a later one.
constexpr ziro_word kWords[] = {
    {"cont", ziro_word_cont},       {"debug", ziro_word_debug},
    {"bopt", ziro_word_bopt},       {"echo", ziro_word_echo},
    {"dbgecho", ziro_word_dbgecho}, {"sourcebase", ziro_word_sourcebase},
    {"float", ziro_word_float},     {"go", ziro_word_go},
    {"boot", ziro_word_boot},       {"load", ziro_word_load},
    {"bload", ziro_word_bload},     {"vorn", ziro_word_vorn},
    {"vwmem", ziro_word_vwmem},     {"reg", ziro_word_reg},
    {"reset", ziro_word_reset},     {"event", ziro_word_event},
    {"run", ziro_word_run},         {"xwmem", ziro_word_xwmem},
    {"wmem", ziro_word_wmem},       {"wmemb", ziro_word_wmemb},
    {"wmemh", ziro_word_wmemh},     {"step", ziro_word_step},
    {"set", ziro_word_set},         {"version", ziro_word_version},
    {"bt", ziro_word_bt},           {"printmemcfg2", ziro_word_printmemcfg2},
    {"thread", ziro_word_thread},
};

// A prefix of the word (the whole word and the empty text included) selects it.
bool selects(const char *typed, const char *word) {
  const size_t n = std::min(std::strlen(typed), std::strlen(word) + 1);
  return std::strncmp(typed, word, n) == 0;
}

// "bload" also answers to "b" followed by a prefix of "load"; "b" alone is taken by bopt first.
bool selects_bload(const char *typed) {
  if (typed[0] != 'b') return false;
  const size_t n = std::min(std::strlen(typed) - 1, size_t{5});
  return std::strncmp(typed + 1, "load", n) == 0;
}

// Ctrl-C while a word runs the simulation stops it.
void cmd_ziro_on_interrupt(void *, int) { sigint_break(); }

// A Ctrl-C that came before the run began (before the callback, or before the command)
// stops it as it begins.
tclsh *run_session = nullptr;
run_watch_fn outer_run_watch = nullptr;
void stop_interrupted_run() {
  if (outer_run_watch) outer_run_watch();
  if (tclsh_interrupt_unanswered(run_session)) sigint_break();
}

int cmd_ziro(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
             Tcl_Obj *const objv[], tclsh *session) {
  if (objc - depth < 2) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "<command> [argument]...");
    return TCL_ERROR;
  }
  std::vector<const char *> argv;
  for (int i = depth + 1; i < objc; ++i) argv.push_back(Tcl_GetString(objv[i]));

  aterm_set *terminals = session ? session->terminals : nullptr;
  aterm_endpoint *const *endpoints = nullptr;
  if (terminals &&
      session->terminal_endpoints.size() >= static_cast<size_t>(aterm_count(terminals)))
    endpoints = session->terminal_endpoints.data();
  const bool owns_run = terminals && aterm_start(terminals, endpoints) == ATERM_OK;
  tclsh_interrupt_callback *terminal_cb = nullptr;
  tclsh_interrupt_callback *run_cb = nullptr;
  if (session) {
    if (owns_run)
      terminal_cb = tclsh_add_interrupt_callback(session, terminal_stop_on_interrupt, terminals);
    run_cb = tclsh_add_interrupt_callback(session, cmd_ziro_on_interrupt, nullptr);
  }

  tclsh *const saved_session = run_session;
  const run_watch_fn saved_outer = outer_run_watch;
  if (session) {
    run_session = session;
    outer_run_watch = run_watch_install(stop_interrupted_run);
  }
  const int rc = exec_legacy_command(interp, static_cast<int>(argv.size()), argv.data());
  if (session) {
    run_watch_install(outer_run_watch);
    run_session = saved_session;
    outer_run_watch = saved_outer;
  }

  if (session) {
    if (tclsh_interrupt_level(session) != 0) console_chan_printf(TCLIO_STDOUT, "\n");
    if (run_cb) tclsh_remove_interrupt_callback(session, run_cb);
    if (terminal_cb) tclsh_remove_interrupt_callback(session, terminal_cb);
  }
  if (owns_run) aterm_stop(terminals);
  return rc == 0 ? TCL_OK : TCL_ERROR;
}

cmd_drv ziro_cmd = cmd_object("ziro", cmd_ziro);

}  // namespace

int exec_legacy_command(Tcl_Interp *interp, int argc, const char *const *argv) {
  if (argc < 1) return 0;
  for (const ziro_word &w : kWords) {
    const bool match =
        std::strcmp(w.name, "bload") == 0 ? selects_bload(argv[0]) : selects(argv[0], w.name);
    if (match) return w.fn(interp, argc, argv);
  }
  if (interp) Tcl_SetObjResult(interp, invalid_command_result(argv[0]));
  return 1;
}

void register_cmd_ziro() { console_register_command(&ziro_cmd); }
