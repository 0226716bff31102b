// The Tcl shell session: creation, initialisation phases, evaluation, interrupts.
#include "lib/ui/console/tclsh.h"

#include <tcl.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <list>

#include "lib/ui/aterm/aterm.h"
#include "lib/ui/console/cmd.h"
#include "lib/ui/console/complete.h"
#include "lib/ui/console/tclsh_thread.h"
#include "lib/ui/console/tclsh_vars.h"
#include "lib/util/files.h"
#include "lib/util/varmgr.h"
#include "platform/host_dirs.h"

extern "C" int TclResetCancellation(Tcl_Interp *interp, int force);

namespace {

constexpr int kEvalFlags = TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT;
constexpr size_t kMaxGlobalName = 128;
constexpr size_t kMaxLibraryDir = 1014;
constexpr const char kLibrarySubdir[] = "tcl/tcl8.6";

std::mutex sessions_lock;
// Never destroyed: a session may end at process exit, after static objects are gone.
std::list<tclsh *> &sessions() {
  static auto *list = new std::list<tclsh *>;
  return *list;
}

// Mirrors every variable of namespace src into dst (upvar), then the child namespaces.
constexpr const char kNslinkRec[] = R"tcl(
proc ::program::nslink_rec {src dst} {
    namespace eval $dst {}
    foreach var [info vars ${src}::*] {
        catch {namespace eval $dst [list ::upvar #0 $var [namespace tail $var]]}
    }
    foreach child [namespace children $src] {
        ::program::nslink_rec $child ${dst}::[namespace tail $child]
    }
}
)tcl";

bool session_ending(tclsh *s) {
  if (s->quit_state.load() != TCLSH_RUNNING) return true;
  std::lock_guard<std::mutex> guard(s->lock);
  return s->stop;
}

void drop_restore(tclsh *s) {
  Tcl_DecrRefCount(s->restores.back().script);
  s->restores.pop_back();
}

// Runs the newest restore and forgets it; one that a cancel cut short is kept. Tcl's code.
int run_newest_restore(tclsh *s) {
  const tclsh::restore r = s->restores.back();
  s->restores.pop_back();
  const int code = Tcl_EvalObjEx(s->interp, r.script, TCL_EVAL_GLOBAL);
  if (Tcl_Canceled(s->interp, 0) != TCL_OK)
    s->restores.push_back(r);
  else
    Tcl_DecrRefCount(r.script);
  return code;
}

// A restore that a cancel cuts short runs again; one that cancels itself gives up.
constexpr int kRestoreTries = 3;

// Runs the restores that evaluations deeper than depth left behind, newest first. Not while
// a cancel still unwinds an evaluation around them: its end runs them. The interpreter's
// result stays as the evaluation left it, and a quit, exit or stop request stays in force.
void run_restores(tclsh *s, int depth) {
  auto left = [s, depth] { return !s->restores.empty() && s->restores.back().depth > depth; };
  if (!left()) return;
  Tcl_Interp *interp = s->interp;
  Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
  int tries = 0;
  while (left()) {
    if (Tcl_AsyncReady()) Tcl_AsyncInvoke(interp, TCL_OK);
    TclResetCancellation(interp, 0);
    if (Tcl_Canceled(interp, 0) != TCL_OK) break;
    const size_t count = s->restores.size();
    run_newest_restore(s);
    if (s->restores.size() < count) {
      tries = 0;
    } else if (++tries == kRestoreTries) {
      drop_restore(s);
      tries = 0;
    }
  }
  Tcl_RestoreInterpState(interp, state);
  if (session_ending(s) && Tcl_Canceled(interp, 0) == TCL_OK) tclsh_cancel(s);
}

// ::program::finally push script: the script puts back what its caller changed, also when
// a cancel unwinds the caller past every catch. ::program::finally run: runs the newest
// and forgets it.
int finally_command(ClientData data, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  auto *s = static_cast<tclsh *>(data);
  static const char *const words[] = {"push", "run", nullptr};
  int word = 0;
  if (objc < 2) {
    Tcl_WrongNumArgs(interp, 1, objv, "push script | run");
    return TCL_ERROR;
  }
  if (Tcl_GetIndexFromObj(interp, objv[1], words, "subcommand", 0, &word) != TCL_OK)
    return TCL_ERROR;
  if (objc != (word == 0 ? 3 : 2)) {
    Tcl_WrongNumArgs(interp, 2, objv, word == 0 ? "script" : nullptr);
    return TCL_ERROR;
  }
  if (word == 0) {
    Tcl_IncrRefCount(objv[2]);
    s->restores.push_back({s->depth.load(), objv[2]});
    return TCL_OK;
  }
  // One that a cancel cut short is left to the end of the evaluation.
  return s->restores.empty() ? TCL_OK : run_newest_restore(s);
}

void eval_ignored(Tcl_Interp *interp, const char *script) {
  Tcl_EvalEx(interp, script, -1, kEvalFlags);
  Tcl_ResetResult(interp);
}

void eval_words_ignored(Tcl_Interp *interp, std::initializer_list<const char *> words) {
  std::vector<Tcl_Obj *> objv;
  for (const char *w : words) {
    objv.push_back(Tcl_NewStringObj(w, -1));
    Tcl_IncrRefCount(objv.back());
  }
  Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), kEvalFlags);
  for (Tcl_Obj *o : objv) Tcl_DecrRefCount(o);
  Tcl_ResetResult(interp);
}

void set_global(Tcl_Interp *interp, const char *name, const char *value) {
  Tcl_SetVar2(interp, name, nullptr, value, TCL_GLOBAL_ONLY);
}

// TCL_LIBRARY: the program's share folder, else what the user set, else a folder
// beside the executable; a folder that does not exist is never forced on Tcl, which
// then finds its own library.
void set_tcl_library(tclsh *s) {
  if (s->params.library_dir) {
    const char *dir = s->params.library_dir();
    if (dir && std::strlen(dir) < kMaxLibraryDir) {
      const std::string lib = std::string(dir) + kLibrarySubdir;
      if (host_is_directory(lib.c_str())) {
        Tcl_SetVar2(s->interp, "env", "TCL_LIBRARY", lib.c_str(), TCL_GLOBAL_ONLY);
        return;
      }
    }
  }
  const char *env = Tcl_GetVar2(s->interp, "env", "TCL_LIBRARY", TCL_GLOBAL_ONLY);
  if (env && *env) return;
  int length = 0;
  const char *exe = executable_dir_cached(&length);
  const std::string lib = std::string(length > 0 ? exe : "./") + kLibrarySubdir;
  if (host_is_directory(lib.c_str()))
    Tcl_SetVar2(s->interp, "env", "TCL_LIBRARY", lib.c_str(), TCL_GLOBAL_ONLY);
}

void create_interp(tclsh *s) {
  s->interp = Tcl_CreateInterp();
  Tcl_Interp *interp = s->interp;
  set_tcl_library(s);
  const char *exe = Tcl_GetNameOfExecutable();
  set_global(interp, "argv0", exe ? exe : "");
  set_global(interp, "argv", "");
  set_global(interp, "argc", "0");
  set_global(interp, "tcl_interactive", "1");
  set_global(interp, "auto_noexec", "1");
  s->tcl_init_status = Tcl_Init(interp) != TCL_OK;
  Tcl_ResetResult(interp);
  eval_ignored(interp, complete_engine_script());
}

int phase0(tclsh *s) {
  s->suppress_output = 0;
  s->echo_result = s->params.initial_echo_result;
  if (!s->name.empty()) {
    std::lock_guard<std::mutex> guard(sessions_lock);
    for (tclsh *other : sessions()) {
      if (other == s) break;
      if (other->owner == s->owner && other->name == s->name) return TCLSH_DUPLICATE_NAME;
    }
  }
  create_interp(s);
  Tcl_Interp *interp = s->interp;
  Tcl_SetAssocData(interp, "tclsh", nullptr, s);
  Tcl_SetAssocData(interp, "session", nullptr, s->owner);
  cmdmgr_install(s->cmds, s, interp);

  const std::string &program = s->program_name;
  if (!program.empty()) {
    const std::string version = program + "_version", shell = program + "_shell";
    if (version.size() < kMaxGlobalName)
      set_global(interp, version.c_str(), s->version_text.c_str());
    if (shell.size() < kMaxGlobalName) set_global(interp, shell.c_str(), s->name.c_str());
  }
  eval_ignored(interp, "namespace eval ::program::settings {}");
  Tcl_CreateObjCommand(interp, "::program::finally", finally_command, s, nullptr);
  Tcl_LinkVar(interp, "::program::settings::echo_result", reinterpret_cast<char *>(&s->echo_result),
              TCL_LINK_INT);
  Tcl_LinkVar(interp, "::program::settings::suppress_output",
              reinterpret_cast<char *>(&s->suppress_output), TCL_LINK_INT);
  eval_ignored(interp, kNslinkRec);
  tclsh_vars_attach(s);
  if (!program.empty())
    eval_words_ignored(interp, {"program::nslink_rec", "::program::settings",
                                ("::" + program + "::settings").c_str()});
  if (s->params.post_init) s->params.post_init(s->params.post_init_user, s);
  return 0;
}

int phase9(tclsh *s) {
  Tcl_Interp *interp = s->interp;
  tclsh_special_vars_attach(s);
  eval_ignored(interp, "silent cpu active 0");
  const int count = s->terminals ? aterm_count(s->terminals) : 0;
  if (count > 0) {
    s->terminal_endpoints.assign(static_cast<size_t>(count), nullptr);
    if (s->params.uart_given) {
      const int i = s->params.uart_index;
      if (i < 0 || i >= count) {
        if (s->params.message)
          s->params.message(s->params.message_user,
                            "Warning: I/O channel %i does not exist (check -u parameter)\n", i);
      } else {
        s->terminal_endpoints[static_cast<size_t>(i)] = s->params.default_endpoint;
      }
    }
  }
  if (!s->program_name.empty())
    eval_words_ignored(interp,
                       {"program::nslink_rec", "::program", ("::" + s->program_name).c_str()});
  return 0;
}

}  // namespace

namespace {

// The record from the parameters: texts copied, lock and queues ready, listed.
tclsh *record_new(const tclsh_params *params) {
  auto *s = new tclsh;
  s->params = *params;
  s->version_text = params->version ? params->version : "";
  s->program_name = params->program_name ? params->program_name : "";
  s->name = params->name ? params->name : "";
  s->params.name = s->name.c_str();
  s->params.version = s->version_text.c_str();
  s->params.program_name = s->program_name.c_str();
  s->owner = params->owner;
  s->terminals = params->terminals;
  s->cmds = params->cmds;
  s->log = params->log;
  s->log_user = params->log_user;
  s->thread = std::this_thread::get_id();
  tclio_chan *records[3] = {&s->chans[0], &s->chans[1], &s->chans[2]};
  for (tclio_chan *c : records) {
    c->session = s;
    c->user = params->std_user;
  }
  s->chans[0].std.in = params->std_in;
  s->chans[0].share = params->std_in_share;
  s->chans[1].std.out = params->std_out;
  s->chans[2].std.out = params->std_err;
  {
    std::lock_guard<std::mutex> guard(sessions_lock);
    sessions().push_back(s);
  }
  return s;
}

}  // namespace

void tclsh_create_channels(tclsh *s) {
  s->tcl_thread_state = true;
  tclio_create_std_channels(&s->chans[0], &s->chans[1], &s->chans[2]);
}

tclsh *tclsh_new(const tclsh_params *params) {
  assert(params && "params");
  assert(params->cmds && "params->cmdmgr");
  assert(params->vars && "params->varmgr");
  tclsh *s = record_new(params);
  if (params->threading_mode == TCLSH_THREADED) {
    if (tclsh_thread_start(s) != 0) {
      tclsh_destroy(s);
      return nullptr;
    }
    return s;
  }
  tclsh_create_channels(s);
  return s;
}

tclsh *tclsh_new_record(const tclsh_params *params) {
  if (!params) return nullptr;
  return record_new(params);
}

int tclsh_init_phase(tclsh *session, int phase) {
  if (!tclsh_is_interp_thread(session)) return TCLSH_WRONG_THREAD;
  if (phase == 0) return phase0(session);
  if (phase == 9) return phase9(session);
  return 0;
}

int tclsh_init(tclsh *session) {
  if (!session) return 1;
  if (!tclsh_is_interp_thread(session)) {
    if (!session->threaded) return TCLSH_WRONG_THREAD;
    return tclsh_thread_init(session);
  }
  const int rc = tclsh_init_phase(session, 0);
  if (rc != 0) return rc;
  return tclsh_init_phase(session, 9);
}

void tclsh_destroy(tclsh *s) {
  if (s->interp && s->params.thread_exit) s->params.thread_exit(s->params.thread_exit_user, s);
  tclsh_vars_detach(s);
  if (s->interp) {
    Tcl_DeleteInterp(s->interp);
    s->interp = nullptr;
  }
  tclio_remove_std_channels(&s->chans[0], &s->chans[1], &s->chans[2]);
  if (s->error_info) Tcl_DecrRefCount(s->error_info);
  s->error_info = nullptr;
  while (!s->restores.empty()) drop_restore(s);
  {
    std::lock_guard<std::mutex> guard(sessions_lock);
    sessions().remove(s);
  }
  for (aterm_endpoint *e : s->terminal_endpoints) tclio_endpoint_free(e);
  if (s->tcl_thread_state) Tcl_FinalizeThread();
  delete s;
}

void tclsh_free(tclsh *s) {
  if (!s) return;
  if (s->threaded) {
    tclsh_thread_free(s);
    return;
  }
  tclsh_destroy(s);
}

std::vector<tclsh *> tclsh_sessions() {
  std::lock_guard<std::mutex> guard(sessions_lock);
  return std::vector<tclsh *>(sessions().begin(), sessions().end());
}

namespace {

// One evaluation on the interpreter thread; run is the Tcl call itself.
template <typename Run>
int evaluate(tclsh *s, Tcl_Obj **result, int *code, Run run) {
  if (result) *result = nullptr;
  if (code) *code = TCL_ERROR;
  if (!s || !s->interp) return TCLSH_WRONG_THREAD;
  if (!tclsh_is_interp_thread(s)) return TCLSH_WRONG_THREAD;
  Tcl_Interp *interp = s->interp;
  Tcl_Preserve(interp);
  // Cancellation and a pending interrupt are cleared before the depth shows the new
  // evaluation, so a stop or an interrupt aimed at it is never lost.
  TclResetCancellation(interp, 0);
  if (s->threaded) {
    // A stop that came before the reset still ends this evaluation.
    std::lock_guard<std::mutex> guard(s->lock);
    if (s->stop) Tcl_CancelEval(interp, nullptr, nullptr, TCL_CANCEL_UNWIND);
  }
  const bool outermost = s->depth.load() == 0;
  if (outermost) {
    s->interrupt_level.store(0);
    if (!s->keep_interrupts.exchange(false)) tclsh_interrupts_answered(s);
  }
  const int outer_depth = s->depth.fetch_add(1);
  const int saved_state = s->eval_state.exchange(TCLSH_SCRIPT);
  // An interrupt that came before the depth showed this evaluation found nothing to cancel.
  if (outermost && tclsh_interrupt_unanswered(s)) {
    tclsh_cancel_script(s);
    // The cancel lands through Tcl's asynchronous handler, which Tcl would only run after
    // the first command: none of them runs.
    if (Tcl_AsyncReady()) Tcl_AsyncInvoke(interp, TCL_OK);
    tclsh_interrupts_answered(s);
  }
  if (s->error_info) {
    Tcl_DecrRefCount(s->error_info);
    s->error_info = nullptr;
  }
  const int rc = run(interp);
  // What a cancel unwound past (silent's output settings, batch's argv) is put back now.
  run_restores(s, outer_depth);
  // quit and exit unwind the script; they leave no "eval unwound" behind. The unwind
  // flag is gone when they ran inside a substitution, so the quit state alone decides.
  if (rc == TCL_ERROR && s->quit_state.load() != TCLSH_RUNNING) Tcl_ResetResult(interp);
  if (Tcl_Channel out = Tcl_GetStdChannel(TCL_STDOUT)) Tcl_Flush(out);
  if (Tcl_Channel err = Tcl_GetStdChannel(TCL_STDERR)) Tcl_Flush(err);
  // What the command read ahead of standard input is the next command's.
  if (outermost) tclio_give_back_input();
  if (result) {
    *result = Tcl_DuplicateObj(Tcl_GetObjResult(interp));
    Tcl_IncrRefCount(*result);
  }
  if (code) *code = rc;
  if (rc == TCL_ERROR) {
    Tcl_Obj *options = Tcl_GetReturnOptions(interp, rc);
    Tcl_IncrRefCount(options);
    Tcl_Obj *key = Tcl_NewStringObj("-errorinfo", -1);
    Tcl_IncrRefCount(key);
    Tcl_Obj *info = nullptr;
    if (Tcl_DictObjGet(nullptr, options, key, &info) == TCL_OK && info) {
      s->error_info = info;
      Tcl_IncrRefCount(info);
    }
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
  }
  {
    std::lock_guard<std::mutex> guard(s->state_lock);
    s->depth.fetch_sub(1);
  }
  // A Ctrl-C that cancelled this evaluation as it ended may have left its cancel on the way
  // through Tcl's asynchronous handler: it lands now, and the next evaluation clears it,
  // instead of landing in that one.
  if (outermost && Tcl_AsyncReady()) Tcl_AsyncInvoke(interp, TCL_OK);
  s->eval_state.store(saved_state);
  Tcl_Release(interp);
  return 0;
}

}  // namespace

int tclsh_eval(tclsh *session, Tcl_Obj *script, int flags, Tcl_Obj **result, int *code) {
  if (session && session->threaded && !tclsh_is_interp_thread(session)) {
    if (result) *result = nullptr;
    if (code) *code = TCL_ERROR;
    return tclsh_thread_eval(session, 1, &script, true, flags, result, code);
  }
  return evaluate(session, result, code,
                  [&](Tcl_Interp *interp) { return Tcl_EvalObjEx(interp, script, flags); });
}

int tclsh_eval_objv(tclsh *session, int objc, Tcl_Obj *const objv[], int flags, Tcl_Obj **result,
                    int *code) {
  if (objc == 1) return tclsh_eval(session, objv[0], flags, result, code);
  if (session && session->threaded && !tclsh_is_interp_thread(session)) {
    if (result) *result = nullptr;
    if (code) *code = TCL_ERROR;
    return tclsh_thread_eval(session, objc, objv, false, flags, result, code);
  }
  return evaluate(session, result, code, [&](Tcl_Interp *interp) {
    return Tcl_EvalObjv(interp, objc, const_cast<Tcl_Obj **>(objv), flags);
  });
}

int tclsh_eval_depth(const tclsh *session) { return session ? session->depth.load() : 0; }

bool tclsh_is_interp_thread(const tclsh *session) {
  return session && session->thread == std::this_thread::get_id();
}

Tcl_Interp *tclsh_interp(const tclsh *session) { return session ? session->interp : nullptr; }

const tclsh_params *tclsh_params_of(const tclsh *session) {
  return session ? &session->params : nullptr;
}

tclsh *tclsh_of_interp(Tcl_Interp *interp) {
  if (!interp) return nullptr;
  return static_cast<tclsh *>(Tcl_GetAssocData(interp, "tclsh", nullptr));
}

tclsh_interrupt_callback *tclsh_add_interrupt_callback(tclsh *session, tclsh_interrupt_fn fn,
                                                       void *data) {
  if (!session || !fn) return nullptr;
  auto record = std::make_unique<tclsh_interrupt_callback>(tclsh_interrupt_callback{fn, data});
  tclsh_interrupt_callback *handle = record.get();
  std::lock_guard<std::mutex> guard(session->lock);
  session->callbacks.push_back(std::move(record));
  return handle;
}

void tclsh_remove_interrupt_callback(tclsh *session, tclsh_interrupt_callback *handle) {
  if (!session || !handle) return;
  std::lock_guard<std::mutex> guard(session->lock);
  auto &list = session->callbacks;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [handle](const auto &r) { return r.get() == handle; }),
             list.end());
}

int tclsh_set_interrupt_level(tclsh *session, int level) {
  if (!session) return 0;
  std::atomic<int> &current = session->interrupt_level;
  if (level != 0) {
    int now = current.load();
    do {
      if (now != 0 && now < level) return 1;  // a lower pending level wins
    } while (!current.compare_exchange_weak(now, level));
    session->interrupts.fetch_add(1);
  } else {
    current.exchange(0);
  }
  // The walk holds the lock, so a callback is never removed while it is being called.
  std::lock_guard<std::mutex> guard(session->lock);
  if (session->depth.load() == 0 && session->callbacks.empty()) return 0;
  for (const auto &cb : session->callbacks) cb->fn(cb->data, level);
  return 1;
}

tclsh *tclsh_outermost_driver(tclsh *session) {
  tclsh *s = session;
  // A chain of drives is short; a cycle is never built (a driver is driven by no one
  // it drives), the bound only guards against a broken one.
  for (int hops = 0; s && hops < 64; ++hops) {
    tclsh *d = s->driver.load();
    if (!d) break;
    s = d;
  }
  return s;
}

int tclsh_interrupt(tclsh *session, int level) {
  return tclsh_set_interrupt_level(tclsh_outermost_driver(session), level);
}

void tclsh_interrupt_script(tclsh *session) {
  if (!session) return;
  const bool again = tclsh_interrupt_level(session) != 0;
  {
    // Program commands stop on the interrupt themselves; a script that waits or loops in
    // Tcl alone (vwait, while) has nobody looking at it and is cancelled. A second Ctrl-C
    // in one evaluation also cancels the script around a program command (a loop of runs):
    // before the run stops, so that the command ends the script as it returns.
    std::lock_guard<std::mutex> guard(session->state_lock);
    if (session->depth.load() > 0 && (again || session->eval_state.load() == TCLSH_SCRIPT))
      tclsh_cancel_script(session);
  }
  tclsh_interrupt(session, 1);
}

int tclsh_interrupt_level(const tclsh *session) {
  return session ? session->interrupt_level.load() : 0;
}

bool tclsh_interrupt_unanswered(tclsh *session) {
  const tclsh *d = tclsh_outermost_driver(session);
  return d && d->interrupts.load() != d->interrupts_answered.load();
}

void tclsh_interrupts_answered(tclsh *session) {
  if (tclsh *d = tclsh_outermost_driver(session))
    d->interrupts_answered.store(d->interrupts.load());
}

void tclsh_keep_interrupts(tclsh *session, bool on) {
  if (session) session->keep_interrupts.store(on);
}

int tclsh_poll_interrupt(tclsh *session) {
  if (!session) return 0;
  if (session->poll.fn) session->poll.fn(session->poll.data, session);
  return tclsh_interrupt_level(tclsh_outermost_driver(session)) != 0 ||
         session->interrupt_level.load() != 0;
}

bool tclsh_interrupt_check(void *session) {
  return tclsh_poll_interrupt(static_cast<tclsh *>(session)) != 0;
}

tclsh_interrupt_poll tclsh_set_interrupt_poll(tclsh *session, tclsh_interrupt_poll poll) {
  if (!session) return {};
  tclsh_interrupt_poll previous = session->poll;
  session->poll = poll;
  return previous;
}

void tclsh_clear_interrupt(tclsh *session) {
  if (!session) return;
  session->interrupt_level.store(0);
  std::lock_guard<std::mutex> guard(session->lock);
  session->callbacks.clear();
}

void tclsh_cancel_script(tclsh *session) {
  // Unwinding, so that no catch or try in the script can hold the cancel and go on. Tcl
  // takes the message's text and frees the object.
  if (!session || !session->interp) return;
  Tcl_CancelEval(session->interp, Tcl_NewStringObj("eval canceled", -1), nullptr,
                 TCL_CANCEL_UNWIND);
}

void tclsh_forget_cancel(tclsh *session) {
  if (!session || !session->interp) return;
  Tcl_Interp *interp = session->interp;
  // A cancel still on its way through Tcl's asynchronous handler lands first.
  if (Tcl_AsyncReady()) Tcl_AsyncInvoke(interp, TCL_OK);
  if (session_ending(session) || Tcl_Canceled(interp, 0) == TCL_OK) return;
  TclResetCancellation(interp, 1);
  // A request that came meanwhile ends everything still.
  if (session_ending(session)) {
    tclsh_cancel(session);
    return;
  }
  // The nested evaluation has ended: what the cancel unwound past in it is put back.
  run_restores(session, session->depth.load());
}

void tclsh_cancel(tclsh *session) {
  if (session && session->interp)
    Tcl_CancelEval(session->interp, nullptr, nullptr, TCL_CANCEL_UNWIND);
}

void tclsh_request_quit(tclsh *session, int state) {
  if (!session) return;
  session->quit_state.store(state);
  tclsh_cancel(session);
}

output_redirect *tclsh_set_output_redirect(tclsh *session, output_redirect *redirect) {
  if (!session) return nullptr;
  output_redirect *previous = session->chans[1].redirect;
  session->chans[1].redirect = redirect;
  return previous;
}

int tclsh_set_terminal_channel(tclsh *session, int index, const char *channel) {
  if (!session || index < 0 || static_cast<size_t>(index) >= session->terminal_endpoints.size())
    return 1;
  aterm_endpoint *&slot = session->terminal_endpoints[static_cast<size_t>(index)];
  if (tclio_is_channel_endpoint(slot)) tclio_endpoint_free(slot);
  slot = nullptr;
  if (!channel) return 0;
  if (!*channel) {
    if (!session->params.default_endpoint) return 1;
    slot = session->params.default_endpoint;
    return 0;
  }
  slot = tclio_channel_endpoint_new(session->params.message, session->params.message_user,
                                    session->interp, channel);
  return slot ? 0 : 1;
}

Tcl_Obj *console_complete_matches(tclsh *session, const char *text, int length) {
  if (!session || !text) return nullptr;
  Tcl_Obj *objv[2] = {Tcl_NewStringObj("::program::complete::matches", -1),
                      Tcl_NewStringObj(text, length)};
  Tcl_IncrRefCount(objv[0]);
  Tcl_IncrRefCount(objv[1]);
  Tcl_Obj *result = nullptr;
  int code = TCL_ERROR;
  const int rc =
      tclsh_eval_objv(session, 2, objv, TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT, &result, &code);
  Tcl_DecrRefCount(objv[0]);
  Tcl_DecrRefCount(objv[1]);
  if (rc != 0 || code != TCL_OK) {
    if (result) Tcl_DecrRefCount(result);
    return nullptr;
  }
  return result;
}

// --- Tcl version ---

namespace {
const char *release_name(int type) {
  switch (type) {
    case TCL_ALPHA_RELEASE: return "ALPHA RELEASE";
    case TCL_BETA_RELEASE: return "BETA RELEASE";
    default: return "FINAL RELEASE";
  }
}
}  // namespace

int tcl_version_verdict(int major, int minor, int patch, int release_type, std::string *message) {
  std::string text;
  int verdict = 0;
  if (release_type == TCL_BETA_RELEASE)
    text += "Note: TCL beta release not supported\n";
  else if (release_type == TCL_ALPHA_RELEASE)
    text += "Note: TCL alpha release not supported\n";
  else if (release_type != TCL_FINAL_RELEASE) {
    text += "TCL version error\n";
    verdict = -1;
  }
  if (verdict == 0) {
    char line[160];
    // Versions compare as (major, minor): 9.0 is newer than 8.5, not older.
    if (major < 8 || (major == 8 && minor < 5)) {
      std::snprintf(line, sizeof line, "Tcl: Tcl-8.5 is required (found Tcl-%d.%d.%d : %s)\n",
                    major, minor, patch, release_name(release_type));
      text += line;
      verdict = -1;
    } else if (major > 8) {
      // The program is built against the Tcl 8 interfaces.
      std::snprintf(line, sizeof line,
                    "Tcl: Tcl-8 is required, Tcl-%d.%d.%d (%s) is not supported\n", major, minor,
                    patch, release_name(release_type));
      text += line;
      verdict = -1;
    }
  }
  if (message) *message = text;
  return verdict;
}

int tcl_version_check(const char *program_path) {
  Tcl_FindExecutable(program_path);
  int major = 0, minor = 0, patch = 0, type = 0;
  Tcl_GetVersion(&major, &minor, &patch, &type);
  std::string message;
  const int verdict = tcl_version_verdict(major, minor, patch, type, &message);
  if (!message.empty()) std::fputs(message.c_str(), stdout);
  return verdict;
}

// --- Word parsers ---

namespace {
// The whole of text as a decimal number.
bool whole_decimal(const char *text, int *n) {
  if (!text || !std::isdigit(static_cast<unsigned char>(*text))) return false;
  long value = 0;
  for (const char *p = text; *p; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    value = value * 10 + (*p - '0');
    if (value > 0x7fffffffL) return false;
  }
  *n = static_cast<int>(value);
  return true;
}
}  // namespace

int arg_parse_prefixed_index(const char *word, const char *prefix, int *n) {
  assert(prefix && "filter");
  if (!word) return 1;
  const size_t length = std::strlen(prefix);
  if (std::strncmp(word, prefix, length) != 0) return 1;
  return whole_decimal(word + length, n) ? 0 : 1;
}

int arg_parse_cpu_index(const char *word, int *n) {
  return arg_parse_prefixed_index(word, "cpu", n);
}

int arg_parse_dev_index(const char *word, const char *prefix, int *n) {
  if (prefix && arg_parse_prefixed_index(word, prefix, n) == 0) return 0;
  return arg_parse_prefixed_index(word, "dev", n);
}
