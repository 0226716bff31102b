/*
 * Collects everything a console test session writes and gives the tests a fixture to evaluate
 * scripts in. The capture callbacks append a session's standard output, error output, log text and
 * messages to a capture object. register_commands runs the program's init calls once per process,
 * then registers the test-only commands beside them. session_params wires those callbacks and a
 * program environment into the session parameters. Session::SetUp builds and initialises a session
 * from those parameters, and TearDown frees it in reverse order; eval, ok and fails evaluate a
 * script, and ok and fails also check the Tcl return code.
 */
#include "session_fixture.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <thread>

#include "core/output.h"
#include "lib/ui/cmdline/cmdline.h"
#include "lib/ui/console/cmd.h"
#include "lib/ui/console/console_cmds.h"
#include "lib/ui/console/console_output.h"
#include "tclcmd/debug_commands.h"
#include "tclcmd/initcalls.h"
#include "tests/console/session_eval.h"

namespace console_test {

namespace {

// Appends exactly length bytes, so embedded NULs and text without a trailing newline are kept as
// written; returning length reports every byte as written.
int show(tclio_chan *chan, const char *data, int length, int *) {
  static_cast<capture *>(chan->user)->shown.append(data, static_cast<size_t>(length));
  return length;
}

// The same as show, but collects the session's error channel into shown_err, so tests can check
// error output apart from normal output.
int show_err(tclio_chan *chan, const char *data, int length, int *) {
  static_cast<capture *>(chan->user)->shown_err.append(data, static_cast<size_t>(length));
  return length;
}

// A negative length means the data is NUL-terminated and its size is taken with strlen. Each call
// also records its channel name on its own line in log_channels, so tests can check which channels
// were written to and in what order.
int log_hook(void *user, const char *channel, const char *data, int length) {
  auto *c = static_cast<capture *>(user);
  c->logged.append(data, static_cast<size_t>(length < 0 ? std::strlen(data) : length));
  c->log_channels += std::string(channel) + "\n";
  return length;
}

// Formats into a 512-byte buffer. vsnprintf cuts longer messages to 511 characters plus the NUL,
// and the message is appended to messages without a separator.
void message(void *user, const char *format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  static_cast<capture *>(user)->messages += text;
}

// --- The test's own commands ---

std::string words_of(int objc, int from, Tcl_Obj *const objv[]) {
  // Joins objv[from] up to objv[objc-1] with single spaces. For example, objc 3 and from 1 over
  // "tprint a b" give "a b", and from equal to objc gives "".
  std::string text;
  for (int i = from; i < objc; ++i)
    text += std::string(i > from ? " " : "") + Tcl_GetString(objv[i]);
  return text;
}

// Prints its words as a program command does and returns them.
int cmd_tprint(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
               Tcl_Obj *const objv[], tclsh *) {
  // The first depth+1 words name the command path, so the arguments start at depth+1. For "tprint
  // run" at depth 0 the text is "run", which is printed with a newline and also returned.
  const std::string text = words_of(objc, depth + 1, objv);
  sim_printf("%s\n", text.c_str());
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
  return TCL_OK;
}

// Answers the words it was called with, from the command word on.
int cmd_words(cmd_node_data *data, int, void *, Tcl_Interp *interp, int objc, int depth,
              Tcl_Obj *const objv[], tclsh *) {
  // The answer starts with the depth and a colon, then the argument words. It ends with " user="
  // and the node's user text when one is set, which among the fixture's nodes is only print, with
  // u1.
  std::string text = std::to_string(depth) + ":" + words_of(objc, depth + 1, objv);
  if (data->user) text += std::string(" user=") + static_cast<const char *>(data->user);
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), -1));
  return TCL_OK;
}

// Evaluates its argument through the session, as a program command that runs a
// script internally does.
int cmd_tnested(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                Tcl_Obj *const objv[], tclsh *session) {
  // Exactly one word must follow the command path. The usage message names the whole path through
  // depth+1.
  if (objc - depth - 1 != 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "script");
    return TCL_ERROR;
  }
  Tcl_Obj *result = nullptr;
  int code = TCL_ERROR;
  // Flags 0 evaluate the script as a command nested inside a program command, which the echotrace
  // test expects to stay out of the trace. The returned code is passed back unchanged, so an error
  // or an exit inside the script reaches the caller.
  tclsh_eval(session, objv[depth + 1], 0, &result, &code);
  if (result) {
    Tcl_SetObjResult(interp, result);
    Tcl_DecrRefCount(result);
  }
  return code;
}

// Waits for an interrupt as long-running commands do, and answers its level.
int cmd_twait(cmd_node_data *, int, void *, Tcl_Interp *interp, int, int, Tcl_Obj *const[],
              tclsh *session) {
  while (tclsh_interrupt_level(session) == 0) std::this_thread::yield();
  // The level is read again after the wait ends, so the answer is whatever nonzero level the
  // interrupt has when the command returns.
  Tcl_SetObjResult(interp, Tcl_NewIntObj(tclsh_interrupt_level(session)));
  return TCL_OK;
}

int cmd_tstate(cmd_node_data *, int, void *, Tcl_Interp *interp, int, int, Tcl_Obj *const[],
               tclsh *session) {
  // Answers the session's current evaluation state as an integer, read atomically while the
  // command itself is running.
  Tcl_SetObjResult(interp, Tcl_NewIntObj(session->eval_state.load()));
  return TCL_OK;
}

// Words that start with '-' are switches and are skipped. Every other word is a device and adds
// three registers to the list. For example, "uart0" adds uart0::ctrl, uart0::data and
// uart0::status, which are the candidates that the completion test expects after "info reg
// uart0::".
int cmd_info_reg(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                 Tcl_Obj *const objv[], tclsh *) {
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  for (int i = depth + 1; i < objc; ++i) {
    const std::string device = Tcl_GetString(objv[i]);
    if (device[0] == '-') continue;
    for (const char *reg : {"ctrl", "data", "status"})
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj((device + "::" + reg).c_str(), -1));
  }
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}

int cmd_info_sys(cmd_node_data *, int, void *, Tcl_Interp *interp, int, int, Tcl_Obj *const[],
                 tclsh *) {
  // A fixed device list. The completion for "info reg " offers irqctrl0, uart0 and uart1 from it.
  Tcl_SetObjResult(interp, Tcl_NewStringObj("irqctrl0 uart0 uart1", -1));
  return TCL_OK;
}

int cmd_symbols(cmd_node_data *, int, void *, Tcl_Interp *interp, int, int, Tcl_Obj *const[],
                tclsh *) {
  // Each entry has four fields and ends with a symbol name: main, mainloop and exit. The
  // completion tests expect exactly these names for symbol words.
  Tcl_SetObjResult(
      interp, Tcl_NewStringObj("{1073741824 x x main} {1073741900 x x mainloop} {1 x x exit}", -1));
  return TCL_OK;
}

// A command with typed arguments: ttyped ?-count n? ?-verbose? name
struct typed_record {
  uint32_t count = 1;
  int verbose = 0;
  const char *name = nullptr;
};
// Each option is given its field in typed_record with offsetof, so the parser stores the parsed
// value straight into the record. -count only accepts 1 to 10, and -verbose is a switch that takes
// no value.
cmdline_option kTypedOptions[] = {
    cmdline_option::make("-count", CMDLINE_UINT32, 0, nullptr, "count", "count", "<n>")
        .at(offsetof(typed_record, count))
        .range(1, 10),
    cmdline_option::make("-verbose", CMDLINE_BOOL, CMDLINE_SWITCH, nullptr, "more", "more")
        .at(offsetof(typed_record, verbose)),
};
cmdline_option kTypedName = cmdline_option::make("name", CMDLINE_TEXT, 0, nullptr, "name", "name")
                                .at(offsetof(typed_record, name));

// Any nonzero value reports failure. The options are added before the positional name, and if
// adding them fails, the name is never added.
int typed_args(tclsh *, cmd_node_data *data) {
  if (cmdline_add_options(data->parser, 2, kTypedOptions) != 0) return 1;
  return cmdline_add_positionals(data->parser, 0, 1, &kTypedName) != 0;
}
// A new record is made for each call and starts with the defaults of typed_record.
// typed_record_free deletes it as the node's release_record.
int typed_record_new(tclsh *, cmd_node_data *, void **record) {
  *record = new typed_record;
  return 0;
}
void typed_record_free(tclsh *, cmd_node_data *, void *record) {
  delete static_cast<typed_record *>(record);
}

// Answers count, verbose and name, for example "1 0 -" when no option and no name were given.
int cmd_ttyped(cmd_node_data *, int, void *record, Tcl_Interp *interp, int, int, Tcl_Obj *const[],
               tclsh *) {
  auto *r = static_cast<typed_record *>(record);
  Tcl_SetObjResult(interp,
                   Tcl_ObjPrintf("%u %d %s", r->count, r->verbose, r->name ? r->name : "-"));
  return TCL_OK;
}

// Builds a command description from a name, a handler, an optional null-terminated list of
// completion rules and flags. Every other field is zero.
cmd_drv object(const char *name, cmd_handler handler, const char *const *rules = nullptr,
               uint32_t flags = 0) {
  cmd_drv d{};
  d.node.name = name;
  d.node.handler = handler;
  d.completion = rules;
  d.flags = flags;
  return d;
}

// Each rule list ends with nullptr. The tgrp rule offers print, query and flush at position 1,
// which is how "tgrp fl" completes to flush.
const char *const kGroupRules[] = {"p 1 {print query flush}", nullptr};
const char *const kSignalRules[] = {"p 1 {one two}", nullptr};
const char *const kRegRules[] = {"mp 1 ^reg$ c ^.*$ R -v -l -a -d -u", nullptr};
// The first symbols word completes from lookup, list and clear. After lookup, the completion test
// expects symbol names, so "symbols lookup e" gives exit.
const char *const kSymbolRules[] = {"p 1 {lookup list clear} F", "n ^(lookup)$ S", nullptr};

// Passed as the user data of the print node, where cmd_words adds it to its answer.
char kUserText[] = "u1";

// The table ends with an all-null entry. The hidden node has an empty help text.
const cmd_node kGroupNodes[] = {
    {"print", cmd_words, nullptr, nullptr, nullptr, nullptr, nullptr, 0, "print it", kUserText},
    {"query", cmd_words, nullptr, nullptr, nullptr, nullptr, nullptr, 0, "query it", nullptr},
    {"flush", cmd_words, nullptr, nullptr, nullptr, nullptr, nullptr, 0, "flush it", nullptr},
    {"hidden", cmd_words, nullptr, nullptr, nullptr, nullptr, nullptr, 0, "", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};
const cmd_node kActiveNodes[] = {
    {"active", cmd_words, nullptr, nullptr, nullptr, nullptr, nullptr, 0, "select", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr},
};

cmd_drv tprint_cmd = object("tprint", cmd_tprint);
cmd_drv tnested_cmd = object("tnested", cmd_tnested);
cmd_drv tstate_cmd = object("tstate", cmd_tstate);
cmd_drv twait_cmd = object("twait", cmd_twait);
// Registered with CMD_NO_GLOBAL_ALIAS, the flag that tnoalias alone sets among the fixture's
// commands.
cmd_drv tnoalias_cmd = object("tnoalias", cmd_words, nullptr, CMD_NO_GLOBAL_ALIAS);
cmd_drv signal_cmd = object("signal", cmd_words, kSignalRules);
cmd_drv symbols_cmd = object("symbols", cmd_symbols, kSymbolRules);
cmd_drv ttyped_cmd = [] {
  cmd_drv d = object("ttyped", cmd_ttyped);
  d.node.register_args = typed_args;
  d.node.get_record = typed_record_new;
  d.node.release_record = typed_record_free;
  return d;
}();
cmd_drv tgrp_cmd = [] {
  // tgrp has no handler of its own, so only its subcommands do anything.
  cmd_drv d = object("tgrp", nullptr, kGroupRules);
  d.node.subcommands = kGroupNodes;
  return d;
}();
cmd_drv topt_cmd = [] {
  cmd_drv d = object("topt", cmd_words);
  d.node.subcommands = kActiveNodes;
  return d;
}();
cmd_drv treq_cmd = [] {
  cmd_drv d = object("treq", cmd_words);
  d.node.subcommands = kActiveNodes;
  // treq shares topt's subcommand table and differs from it only by CMD_NODE_SUBCOMMAND_REQUIRED.
  d.node.flags = CMD_NODE_SUBCOMMAND_REQUIRED;
  return d;
}();
cmd_drv info_reg_cmd = [] {
  cmd_drv d = object("reg", cmd_info_reg, kRegRules);
  // The ensemble name makes this command the reg subcommand of info. The completion rules then
  // apply to "info reg" words.
  d.ensemble = "info";
  return d;
}();
cmd_drv info_sys_cmd = [] {
  cmd_drv d = object("sys", cmd_info_sys);
  d.ensemble = "info";
  return d;
}();
const char *const kAliasWords[] = {"fixed"};
// talias has no node. It is an alias to ::program::tprint with the word "fixed" always passed
// first.
cmd_drv talias_cmd = [] {
  cmd_drv d{};
  d.alias_name = "talias";
  d.alias_target = "::program::tprint";
  d.alias_argc = 1;
  d.alias_argv = kAliasWords;
  d.flags = CMD_ALIAS;
  return d;
}();
// The availability check for tnever always answers 0.
int never(void *) { return 0; }
cmd_drv unavailable_cmd = [] {
  cmd_drv d = object("tnever", cmd_words);
  d.available = never;
  return d;
}();

}  // namespace

// Walks the init table up to its null entry and skips the program's symbols and info
// registrations. The fixture registers its own symbols command and info reg and info sys instead.
void run_program_initcalls() {
  for (const initcall_fn *f = initcalls_table(); *f; ++f)
    if (*f != register_cmd_symbols && *f != register_cmd_info) (*f)();
}

void register_commands() {
  // A function-local static is initialised only once, even with several threads, so the version
  // check, the init calls and the registrations run only on the first call. Later calls from every
  // test do nothing.
  static const bool done = [] {
    tcl_version_check("console_test");
    run_program_initcalls();
    for (cmd_drv *d : {&tprint_cmd, &tnested_cmd, &tstate_cmd, &twait_cmd, &ttyped_cmd,
                       &tnoalias_cmd, &signal_cmd, &symbols_cmd, &tgrp_cmd, &topt_cmd, &treq_cmd,
                       &info_reg_cmd, &info_sys_cmd, &talias_cmd, &unavailable_cmd})
      console_register_command(d);
    return true;
  }();
  (void)done;
}

// All three user pointers for output, messages and log point at the same capture. The caller must
// keep it and env alive as long as the session exists.
tclsh_params session_params(capture *c, program_env *env, const char *name, void *owner) {
  tclsh_params p{};
  p.name = name;
  p.version = "3.1.15";
  p.std_out = show;
  p.std_err = show_err;
  p.std_user = c;
  p.owner = owner;
  p.vars = env->vars;
  p.cmds = env->cmds;
  p.message = message;
  p.message_user = c;
  p.log = log_hook;
  p.log_user = c;
  // The prelude hook runs after initialisation, setting up the aliases and the unknown hook that
  // the tests rely on.
  p.post_init = console_prelude_hook;
  p.program_name = "ziro";
  return p;
}

// Commands must be registered before the session is created. If an ASSERT fails, SetUp returns
// early, so the steps after it do not run.
void Session::SetUp() {
  register_commands();
  env = program_env_create();
  ASSERT_NE(env, nullptr);
  const tclsh_params p = session_params(&out, env, "cli", this);
  session = tclsh_new(&p);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(tclsh_init(session), 0);
  console_output_set_session(session);
}

// Console output is detached before the session is freed, so nothing is written to a freed
// session. The environment is freed last because the session was built from its vars and cmds.
void Session::TearDown() {
  console_output_set_session(nullptr);
  tclsh_free(session);
  program_env_free(env);
}

std::string Session::eval(const std::string &script, int *code) {
  return console_test::session_eval(session, script, code);
}

// Returns the result text even when the code is not TCL_OK. The failure message shows the script
// and what it produced.
std::string Session::ok(const std::string &script) {
  int code = TCL_ERROR;
  std::string text = eval(script, &code);
  EXPECT_EQ(code, TCL_OK) << script << " -> " << text;
  return text;
}

// Returns the error message so tests can compare it. A script that succeeds counts as a test
// failure.
std::string Session::fails(const std::string &script) {
  int code = TCL_OK;
  std::string text = eval(script, &code);
  EXPECT_EQ(code, TCL_ERROR) << script << " -> " << text;
  return text;
}

}  // namespace console_test
