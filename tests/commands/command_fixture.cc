/*
 * Test fixture that builds a machine and a Tcl shell session for command tests. build tears down
 * any earlier state and captures start-up output while it applies named start-up options and runs
 * start-up. It then installs image loading and registers, registers commands once per process, and
 * opens a session whose standard output and error append to out. eval, ok and fails run scripts
 * and check result codes; shown drains the collected output; TearDown frees in reverse order.
 */
#include "tests/commands/command_fixture.h"

#include <cstdlib>

#include "core/output.h"
#include "debug/image_commands.h"
#include "debug/registers.h"
#include "lib/ui/console/console_cmds.h"
#include "lib/ui/console/console_output.h"
#include "system/machine.h"
#include "system/vorn3.h"
#include "tclcmd/initcalls.h"
#include "tests/console/session_eval.h"

namespace cmdtest {
namespace {

// Writer for both output channels: it appends the bytes to the string in chan->user and reports
// all length bytes as written.
int show(tclio_chan *chan, const char *data, int length, int *) {
  static_cast<std::string *>(chan->user)->append(data, static_cast<size_t>(length));
  return length;
}

// The start-up's own output, before the session exists.
std::string startup_text;
// These hooks are installed only during start-up and send its output to startup_text, which
// appears in the failure message if start-up fails.
bool startup_active() { return true; }
void startup_write(const char *text, size_t length) { startup_text.append(text, length); }
const shell_output_hooks kStartupCapture = {startup_active, startup_write};

void register_commands_once() {
  // The static initialiser runs once per process, so commands are registered only once however
  // many fixtures build.
  static const bool done = [] {
    tcl_version_check("command_test");
    initcalls_run_all();
    return true;
  }();
  (void)done;
}

}  // namespace

void CommandTest::build(std::initializer_list<std::pair<const char *, const char *>> options,
                        const std::function<void()> &after_options) {
  // Calling TearDown first lets a test build again with other options.
  TearDown();
  out.clear();
  output_set_shell_hooks(&kStartupCapture);
  machine_create();
  for (const auto &o : options) {
    const vorn3_option *opt = vorn3_option_find(o.first);
    ASSERT_NE(opt, nullptr) << o.first;
    ASSERT_EQ(vorn3_option_apply(*opt, o.second), 0) << o.first;
  }
  if (after_options) after_options();
  aterm_params params{};
  terminals = aterm_new(&params);
  vorn3_startup_params p;
  p.terminals = terminals;
  ASSERT_EQ(vorn3_startup(p), 0) << startup_text;
  output_set_shell_hooks(nullptr);
  image_load_connect();
  registers_install();

  register_commands_once();
  env = program_env_create();
  ASSERT_NE(env, nullptr);
  tclsh_params sp{};
  sp.name = "cli";
  sp.version = "3.1.15";
  sp.std_out = show;
  sp.std_err = show;
  sp.std_user = &out;
  sp.owner = this;
  sp.vars = env->vars;
  sp.cmds = env->cmds;
  sp.terminals = terminals;
  sp.post_init = console_prelude_hook;
  sp.program_name = "ziro";
  session = tclsh_new(&sp);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(tclsh_init(session), 0);
  console_output_set_session(session);
}

void CommandTest::TearDown() {
  console_output_set_session(nullptr);
  if (session) tclsh_free(session);
  if (env) program_env_free(env);
  machine_destroy();
  if (terminals) aterm_free(terminals);
  session = nullptr;
  env = nullptr;
  terminals = nullptr;
}

std::string CommandTest::eval(const std::string &script, int *code) {
  return console_test::session_eval(session, script, code);
}

std::string CommandTest::ok(const std::string &script) {
  int code = TCL_ERROR;
  std::string text = eval(script, &code);
  EXPECT_EQ(code, TCL_OK) << script << " -> " << text << "\n" << out;
  return text;
}

std::string CommandTest::fails(const std::string &script) {
  int code = TCL_OK;
  std::string text = eval(script, &code);
  EXPECT_EQ(code, TCL_ERROR) << script << " -> " << text << "\n" << out;
  return text;
}

std::string CommandTest::shown() {
  // A moved-from string is valid but unspecified, so it is cleared before more output arrives.
  std::string s = std::move(out);
  out.clear();
  return s;
}

std::string CommandTest::target(const std::string &name) {
  const char *dir = std::getenv("ZIRO_TARGET_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

// The braces keep the path as one word for the shell even if it contains spaces.
std::string CommandTest::target_word(const std::string &name) { return "{" + target(name) + "}"; }

// The final shown() discards the output of load and run, so a test sees only its own commands'
// output.
void CommandTest::run_scenario(int scenario, const char *instructions) {
  ok("silent load " + target_word("cmd_frames.elf"));
  ok("wmem scenario " + std::to_string(scenario));
  ok(std::string("silent run -t ") + instructions);
  shown();
}

}  // namespace cmdtest
