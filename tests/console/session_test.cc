// The shell session: initialisation, evaluation state, interrupts, program variables,
// the Tcl version check and the word parsers of command handlers.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <thread>
#include <vector>

#include "core/cpu_config.h"
#include "core/event_queue.h"
#include "lib/ui/aterm/aterm.h"
#include "lib/ui/cmdline/cmdline.h"
#include "lib/util/varmgr.h"
#include "session_fixture.h"
#include "system/machine.h"
#include "tests/common/event_run.h"

namespace console_test {
namespace {

using SessionTest = Session;

TEST_F(SessionTest, PublishesTheProgramsVariablesAndMirrorsTheProgramNamespace) {
  EXPECT_EQ(ok("set ziro_version"), "3.1.15");
  EXPECT_EQ(ok("set ziro_shell"), "cli");
  // The list reads as an interactive shell started with no arguments: tcl_interactive and
  // auto_noexec are 1, argc is 0 and argv is empty.
  EXPECT_EQ(ok("list $tcl_interactive $auto_noexec $argc [llength $argv]"), "1 1 0 0");
  EXPECT_EQ(ok("set program::settings::echo_result"), "0");
  EXPECT_EQ(ok("set program::settings::suppress_output"), "0");
  // ::program::settings is mirrored in ::ziro::settings, ::program in ::ziro.
  ok("set ::ziro::settings::echo_result 1");
  // A write through the ::ziro::settings name lands in the session's echo_result field, so the two
  // names reach the same setting.
  EXPECT_EQ(session->echo_result, 1);
  EXPECT_EQ(ok("set ::ziro::interrupt"), "0");
  // A non-empty completionPatterns list under ::ziro::complete shows that the prelude ran during
  // tclsh_init.
  EXPECT_EQ(ok("llength $::ziro::complete::completionPatterns") != "0", true);
}

TEST_F(SessionTest, SecondSessionOfTheSameOwnerAndNameIsRefused) {
  capture other;
  tclsh_params p = session_params(&other, env, "cli", this);
  tclsh *twin = tclsh_new(&p);
  ASSERT_NE(twin, nullptr);
  // tclsh_new still hands back an object, and only tclsh_init refuses the duplicate, so the caller
  // must check init's result and free the object either way.
  EXPECT_EQ(tclsh_init(twin), TCLSH_DUPLICATE_NAME);
  tclsh_free(twin);
  // Another owner may use the name.
  int owner = 0;
  p = session_params(&other, env, "cli", &owner);
  tclsh *stranger = tclsh_new(&p);
  EXPECT_EQ(tclsh_init(stranger), 0);
  tclsh_free(stranger);
  // Of the three sessions made here, only the fixture's own is still listed, so freeing a session,
  // including one whose init failed, takes it off the list.
  EXPECT_EQ(tclsh_sessions().size(), 1u);
}

TEST_F(SessionTest, EvaluationResultCodeAndSavedErrorInformation) {
  int code = -1;
  EXPECT_EQ(eval("expr {6*7}", &code), "42");
  EXPECT_EQ(code, TCL_OK);
  EXPECT_EQ(eval("error boom", &code), "boom");
  EXPECT_EQ(code, TCL_ERROR);
  // After TCL_ERROR the session keeps the error's trace as error_info, in Tcl's "while executing"
  // form.
  ASSERT_NE(session->error_info, nullptr);
  EXPECT_EQ(std::string(Tcl_GetString(session->error_info)),
            "boom\n    while executing\n\"error boom\"");
  ok("set x 1");
  // The next successful evaluation clears error_info, so it only ever describes the most recent
  // failure.
  EXPECT_EQ(session->error_info, nullptr);
  EXPECT_EQ(tclsh_eval_depth(session), 0);
  EXPECT_EQ(session->eval_state.load(), TCLSH_IDLE);
}

TEST_F(SessionTest, OtherThreadsCannotEvaluateInASessionWithoutItsOwnThread) {
  // The result is preset to a non-null marker so the test can see the refused call overwrite it
  // with nullptr.
  Tcl_Obj *result = reinterpret_cast<Tcl_Obj *>(1);
  int code = 0, rc = 0;
  std::thread other([&] {
    Tcl_Obj *script = nullptr;  // never looked at: the call is refused first
    // The fixture's session is unthreaded, and this thread is not the one that made it, so
    // tclsh_eval refuses with TCLSH_WRONG_THREAD.
    rc = tclsh_eval(session, script, 0, &result, &code);
  });
  other.join();
  EXPECT_EQ(rc, TCLSH_WRONG_THREAD);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(code, TCL_ERROR);
}

TEST_F(SessionTest, EvaluatingCountsNestedEvaluationsAndIsReadOnly) {
  // ::program::evaluating is the current nesting depth: 1 for the outer script and 2 inside
  // tnested.
  EXPECT_EQ(ok("set ::program::evaluating"), "1");
  EXPECT_EQ(ok("tnested {set ::program::evaluating}"), "2");
  EXPECT_EQ(fails("set ::program::evaluating 5"),
            "can't set \"::program::evaluating\": Read only variable");
}

TEST_F(SessionTest, EvaluationStateTellsScriptFromCommand) {
  // A program command's handler runs in state 2, also inside a nested evaluation.
  EXPECT_EQ(ok("tstate"), "2");
  EXPECT_EQ(ok("tnested tstate"), "2");
  EXPECT_EQ(session->eval_state.load(), TCLSH_IDLE);
}

// Records, in call order, each level an interrupt callback is handed; record has the (data, level)
// shape tclsh_add_interrupt_callback takes.
struct interrupt_log {
  std::vector<int> levels;
  static void record(void *data, int level) {
    static_cast<interrupt_log *>(data)->levels.push_back(level);
  }
};

TEST_F(SessionTest, InterruptLevelsAndCallbacks) {
  // Nothing running and no callback: the interrupt reaches nobody.
  EXPECT_EQ(tclsh_interrupt(session, 1), 0);
  EXPECT_EQ(tclsh_interrupt_level(session), 1);
  // A lower pending level wins over a higher one; a lower one replaces a higher one.
  EXPECT_EQ(tclsh_set_interrupt_level(session, 2), 1);
  EXPECT_EQ(tclsh_interrupt_level(session), 1);
  tclsh_set_interrupt_level(session, 0);
  tclsh_set_interrupt_level(session, 2);
  tclsh_set_interrupt_level(session, 1);
  EXPECT_EQ(tclsh_interrupt_level(session), 1);

  interrupt_log a, b;
  tclsh_interrupt_callback *ha = tclsh_add_interrupt_callback(session, interrupt_log::record, &a);
  tclsh_interrupt_callback *hb = tclsh_add_interrupt_callback(session, interrupt_log::record, &b);
  // With a and b both registered, this call answers 1, and each callback records level 1 once.
  EXPECT_EQ(tclsh_interrupt(session, 1), 1);
  tclsh_remove_interrupt_callback(session, ha);
  // Removing nullptr, or a handle that was already removed, changes nothing: afterwards only b
  // hears the second interrupt.
  tclsh_remove_interrupt_callback(session, nullptr);
  tclsh_remove_interrupt_callback(session, ha);  // unknown now: ignored
  EXPECT_EQ(tclsh_interrupt(session, 1), 1);
  tclsh_remove_interrupt_callback(session, hb);
  EXPECT_EQ(a.levels, (std::vector<int>{1}));
  EXPECT_EQ(b.levels, (std::vector<int>{1, 1}));

  // A top-level evaluation starts without the pending interrupt; a nested one keeps it.
  tclsh_set_interrupt_level(session, 1);
  // The interrupt set just above is still pending, yet the top-level script reads 0.
  EXPECT_EQ(ok("set ::program::interrupt"), "0");
  // Within one script, setting the variable to 1 is seen by the nested evaluation.
  EXPECT_EQ(ok("set ::program::interrupt 1; tnested {set ::program::interrupt}"), "1");
  EXPECT_EQ(fails("set ::program::interrupt x"),
            "can't set \"::program::interrupt\": expected integer");
}

// A console's start-up commands keep an interrupt that came before them, and end; at a
// prompt the next command drops it.
TEST_F(SessionTest, AnInterruptBeforeTheStartUpCommandsEndsThem) {
  int code = -1;
  // The first pass lets the pending interrupt drop, so "set a 1" runs and yields 1; the second
  // pass keeps it, so the script fails with "eval canceled". Either way, nothing is left
  // unanswered.
  for (bool kept : {false, true}) {
    tclsh_keep_interrupts(session, kept);
    tclsh_interrupt(session, 1);
    EXPECT_EQ(eval("set a 1", &code), kept ? "eval canceled" : "1");
    EXPECT_EQ(code, kept ? TCL_ERROR : TCL_OK);
    EXPECT_FALSE(tclsh_interrupt_unanswered(session));
  }
}

// A Ctrl-C that cancels the script after Tcl has called a program command, before the
// command took over, has that one effect: the command does not start.
TEST_F(SessionTest, ACtrlCThatCancelledTheScriptKeepsTheCalledCommandFromStarting) {
  Tcl_CmdInfo tstate{};
  // The handler of ::program::tstate is taken from the interpreter so it can be called directly,
  // as Tcl would call it.
  ASSERT_TRUE(Tcl_GetCommandInfo(tclsh_interp(session), "::program::tstate", &tstate));
  struct call {
    tclsh *session;
    Tcl_CmdInfo *command;
    int code;
  } target{session, &tstate, -1};
  Tcl_CreateObjCommand(
      tclsh_interp(session), "ctrl_c_then_tstate",
      [](ClientData data, Tcl_Interp *interp, int, Tcl_Obj *const[]) {
        auto *c = static_cast<call *>(data);
        // The script is cancelled first, and only then is the handler entered, so the handler sees
        // a cancelled script at its very start.
        tclsh_interrupt_script(c->session);
        Tcl_Obj *word = Tcl_NewStringObj("tstate", -1);
        Tcl_IncrRefCount(word);
        c->code = c->command->objProc(c->command->objClientData, interp, 1, &word);
        Tcl_DecrRefCount(word);
        return c->code;
      },
      &target, nullptr);
  int code = -1;
  EXPECT_EQ(eval("ctrl_c_then_tstate", &code), "eval canceled");
  EXPECT_EQ(code, TCL_ERROR);
  // The handler returned TCL_ERROR instead of the "2" it gives when it runs.
  EXPECT_EQ(target.code, TCL_ERROR);
  EXPECT_FALSE(tclsh_interrupt_unanswered(session));
  // The cancellation does not outlast its script: the next evaluation runs tstate normally.
  EXPECT_EQ(ok("tstate"), "2");
}

// Ctrl-C arrives on another thread while a command runs.
TEST_F(SessionTest, InterruptFromAnotherThreadReachesARunningCommand) {
  interrupt_log seen;
  tclsh_interrupt_callback *h = tclsh_add_interrupt_callback(session, interrupt_log::record, &seen);
  std::thread control([this] {
    while (tclsh_eval_depth(session) == 0) std::this_thread::yield();
    tclsh_interrupt(session, 1);
  });
  EXPECT_EQ(ok("twait"), "1");
  control.join();
  tclsh_remove_interrupt_callback(session, h);
  EXPECT_EQ(seen.levels, (std::vector<int>{1}));
}

// A stop request ends an endless script: the quit state is set and the script unwinds.
TEST_F(SessionTest, StopRequestFromAnotherThreadUnwindsTheScript) {
  std::thread control([this] {
    while (tclsh_eval_depth(session) == 0) std::this_thread::yield();
    // The exit code is set before the quit request; the test checks only the quit state the
    // request leaves.
    session->exit_code = 1;
    tclsh_request_quit(session, TCLSH_EXIT_REQUESTED);
  });
  int code = -1;
  // The endless loop ends with TCL_ERROR and an empty result once the other thread asks to quit.
  EXPECT_EQ(eval("while 1 {incr n}", &code), "");
  control.join();
  EXPECT_EQ(code, TCL_ERROR);
  EXPECT_EQ(session->quit_state.load(), TCLSH_EXIT_REQUESTED);
}

TEST_F(SessionTest, TerminalSlotsAndTheUartWarning) {
  // Without terminals there are no slots.
  EXPECT_TRUE(session->terminal_endpoints.empty());
  EXPECT_EQ(out.messages, "");

  // There are four terminals, so slots 0 to 3. UART index 5 has no slot, so it brings the warning
  // and no endpoint; index 2 puts the default endpoint in slot 2 and leaves the others null.
  aterm_params tp{};
  aterm_set *set = aterm_new(&tp);
  aterm_device devices[4]{};
  for (aterm_device &d : devices) ASSERT_EQ(aterm_add_terminal(set, &d, nullptr), ATERM_OK);
  aterm_endpoint console{};
  struct row {
    int index;
    const char *message;
    int slot;  // the slot that gets the default endpoint, or -1
  };
  const row rows[] = {{5, "Warning: I/O channel 5 does not exist (check -u parameter)\n", -1},
                      {2, "", 2}};
  int owner = 0;
  for (const row &r : rows) {
    capture c;
    // Each row builds a new session named "uart" under a local owner, so it does not clash with
    // the fixture's "cli" session; each is freed before the next is made.
    tclsh_params p = session_params(&c, env, "uart", &owner);
    p.terminals = set;
    p.default_endpoint = &console;
    p.uart_given = 1;
    p.uart_index = r.index;
    tclsh *s = tclsh_new(&p);
    ASSERT_EQ(tclsh_init(s), 0);
    EXPECT_EQ(c.messages, r.message);
    ASSERT_EQ(s->terminal_endpoints.size(), 4u);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(s->terminal_endpoints[static_cast<size_t>(i)], i == r.slot ? &console : nullptr);
    tclsh_free(s);
  }
  aterm_free(set);
}

// --- Program variables ---

TEST_F(SessionTest, ProgramVariablesReadThroughTheirGetters) {
  event_queue_init();
  // The events are run until simulated time 1000, which ziro_simtime then reports.
  test_common::run_events_until(1000);
  EXPECT_EQ(ok("set ziro_simtime"), "1000");
  EXPECT_EQ(ok("expr {$ziro_freq == [set ::ziro_freq]}"), "1");
  EXPECT_EQ(fails("set ziro_simtime 5"), "can't set \"ziro_simtime\": Read only variable");
  EXPECT_EQ(fails("set ziro_freq 5"), "can't set \"ziro_freq\": Read only variable");
  EXPECT_EQ(fails("set ziro_args x"), "can't set \"ziro_args\": Read only variable");
  // The rejected write left the value unchanged.
  EXPECT_EQ(ok("set ziro_simtime"), "1000");
}

TEST_F(SessionTest, SettingsVariablesWriteTheOptions) {
  // The option is global, so the test restores the saved value at the end for the tests that
  // follow.
  const int saved = core_config().no_break_on_trap;
  ok("set program::settings::nb 1");
  EXPECT_EQ(core_config().no_break_on_trap, 1);
  core_config().no_break_on_trap = 0;
  // The option was changed directly in core_config, and the read through the mirrored name sees
  // it, so the variable is read live each time.
  EXPECT_EQ(ok("set ::ziro::settings::nb"), "0");
  EXPECT_EQ(fails("set program::settings::bz abc"),
            "can't set \"program::settings::bz\": expected integer but got \"abc\"");
  core_config().no_break_on_trap = saved;
}

// Values of every type, held by the test.
struct typed_values {
  // This is 2^63 + 5, which reads back as 9223372036854775813; printing it as a signed value would
  // give a negative number.
  uint64_t big = 0x8000000000000005ull;
  int16_t pair[2] = {-3, 7};
  // Five characters plus the terminator, which fits the VAR_TEXT size of 5 given to varmgr_add.
  char text[6] = "hello";
  float f = 1.5f;
  uint8_t byte = 200;
};

// Copies out the bytes of the named field, with a fixed length per name: 8, 4 (two int16), 6 (text
// with its terminator), 4 and 1. An unknown name leaves the buffer untouched, and 0 is returned
// either way.
int get_bytes(void *owner, const char *name, void *buffer) {
  auto *v = static_cast<typed_values *>(owner);
  const std::string n = name;
  if (n == "t::big")
    std::memcpy(buffer, &v->big, 8);
  else if (n == "t::pair")
    std::memcpy(buffer, v->pair, 4);
  else if (n == "t::text")
    std::memcpy(buffer, v->text, 6);
  else if (n == "t::f")
    std::memcpy(buffer, &v->f, 4);
  else if (n == "t::byte")
    std::memcpy(buffer, &v->byte, 1);
  return 0;
}

// The mirror of get_bytes: it copies the buffer into the named field with the same byte counts.
int set_bytes(void *owner, const char *name, void *buffer) {
  auto *v = static_cast<typed_values *>(owner);
  const std::string n = name;
  if (n == "t::big")
    std::memcpy(&v->big, buffer, 8);
  else if (n == "t::pair")
    std::memcpy(v->pair, buffer, 4);
  else if (n == "t::text")
    std::memcpy(v->text, buffer, 6);
  else if (n == "t::f")
    std::memcpy(&v->f, buffer, 4);
  else if (n == "t::byte")
    std::memcpy(&v->byte, buffer, 1);
  return 0;
}

TEST_F(SessionTest, VariablesOfEveryKindCrossIntoTcl) {
  typed_values v;
  const var_accessors acc{get_bytes, set_bytes};
  // The fourth argument is the element count: 2 for pair and 5 characters for text. Adding names
  // under t:: makes the namespace ::t appear.
  ASSERT_EQ(varmgr_add(env->vars, "t::big", VAR_UINT64, 1, acc, &v), 0);
  ASSERT_EQ(varmgr_add(env->vars, "t::pair", VAR_INT16, 2, acc, &v), 0);
  ASSERT_EQ(varmgr_add(env->vars, "t::text", VAR_TEXT, 5, acc, &v), 0);
  ASSERT_EQ(varmgr_add(env->vars, "t::f", VAR_FLOAT, 1, acc, &v), 0);
  ASSERT_EQ(varmgr_add(env->vars, "t::byte", VAR_UINT8, 1, acc, &v), 0);
  EXPECT_EQ(ok("namespace exists ::t"), "1");
  EXPECT_EQ(ok("set t::big"), "9223372036854775813");
  EXPECT_EQ(ok("set t::pair"), "-3 7");
  EXPECT_EQ(ok("set t::text"), "hello");
  EXPECT_EQ(ok("set t::f"), "1.5");
  EXPECT_EQ(ok("set t::byte"), "200");

  // 18446744073709551615 is 2^64 − 1, the largest uint64, and arrives as all ones.
  ok("set t::big 18446744073709551615");
  EXPECT_EQ(v.big, 0xffffffffffffffffull);
  ok("set t::pair {9 -1}");
  EXPECT_EQ(v.pair[0], 9);
  EXPECT_EQ(v.pair[1], -1);
  // A pair takes exactly two list elements; three or one are refused with these messages.
  EXPECT_EQ(fails("set t::pair {1 2 3}"), "can't set \"t::pair\": Too many of elements");
  EXPECT_EQ(fails("set t::pair 1"), "can't set \"t::pair\": Not enough of elements");
  ok("set t::text abcdefgh");  // cut to the variable's size
  EXPECT_STREQ(v.text, "abcde");
  ok("set t::f 2.25");
  EXPECT_EQ(v.f, 2.25f);

  // Removing the variables unsets them and deletes the namespace made for them.
  EXPECT_EQ(varmgr_remove_prefix(env->vars, "t::"), 0);
  EXPECT_EQ(ok("namespace exists ::t"), "0");
  EXPECT_EQ(ok("info exists t::big"), "0");
}

// --- Tcl version and word parsers ---

TEST(TclVersion, VerdictsForReleasesAndVersions) {
  struct row {
    int major, minor, patch, type, verdict;
    const char *message;
  };
  // Final 8.5 and 8.6 pass silently; beta and alpha pass with a note; below 8.5 and Tcl 9 are
  // refused with their own messages, and a release type of 7 gets the generic error.
  const row rows[] = {
      {8, 6, 13, TCL_FINAL_RELEASE, 0, ""},
      {8, 5, 0, TCL_FINAL_RELEASE, 0, ""},
      {8, 6, 0, TCL_BETA_RELEASE, 0, "Note: TCL beta release not supported\n"},
      {8, 6, 0, TCL_ALPHA_RELEASE, 0, "Note: TCL alpha release not supported\n"},
      {8, 4, 19, TCL_FINAL_RELEASE, -1,
       "Tcl: Tcl-8.5 is required (found Tcl-8.4.19 : FINAL RELEASE)\n"},
      {7, 6, 0, TCL_FINAL_RELEASE, -1,
       "Tcl: Tcl-8.5 is required (found Tcl-7.6.0 : FINAL RELEASE)\n"},
      {9, 0, 1, TCL_FINAL_RELEASE, -1,
       "Tcl: Tcl-8 is required, Tcl-9.0.1 (FINAL RELEASE) is not supported\n"},
      {8, 6, 0, 7, -1, "TCL version error\n"},
  };
  for (const row &r : rows) {
    std::string message;
    // The major and minor numbers name the failing row.
    EXPECT_EQ(tcl_version_verdict(r.major, r.minor, r.patch, r.type, &message), r.verdict)
        << r.major << "." << r.minor;
    EXPECT_EQ(message, r.message);
  }
}

TEST(WordParsers, IndexWords) {
  int n = -1;
  // The parsers return 0 on success and 1 on failure. "cpu" needs digits after it and nothing
  // else: a missing number, a trailing letter and a sign all fail.
  EXPECT_EQ(arg_parse_cpu_index("cpu2", &n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(arg_parse_cpu_index("cpu", &n), 1);
  EXPECT_EQ(arg_parse_cpu_index("cpu2x", &n), 1);
  EXPECT_EQ(arg_parse_cpu_index("cpu-1", &n), 1);
  EXPECT_EQ(arg_parse_prefixed_index("uart12", "uart", &n), 0);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(arg_parse_dev_index("uart3", "uart", &n), 0);
  EXPECT_EQ(n, 3);
  // The generic form "dev" plus a number is accepted whatever prefix is given, even nullptr, while
  // an unrelated prefix such as "timer" fails.
  EXPECT_EQ(arg_parse_dev_index("dev4", "uart", &n), 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(arg_parse_dev_index("dev4", nullptr, &n), 0);
  EXPECT_EQ(arg_parse_dev_index("timer1", "uart", &n), 1);
}

TEST(WordParsers, EnableAndDisable) {
  Tcl_Interp *interp = Tcl_CreateInterp();
  struct row {
    const char *word;
    int code, flag;
  };
  // Any prefix of enable or disable is accepted, down to one letter, but the longer words
  // "enabled" and "disabled" are not. "yes" and "0" are read as booleans, and the empty word
  // fails.
  const row rows[] = {
      {"e", TCL_OK, 1},           {"en", TCL_OK, 1},           {"enable", TCL_OK, 1},
      {"d", TCL_OK, 0},           {"dis", TCL_OK, 0},          {"disable", TCL_OK, 0},
      {"enabled", TCL_ERROR, -1}, {"disabled", TCL_ERROR, -1}, {"yes", TCL_OK, 1},
      {"0", TCL_OK, 0},           {"", TCL_ERROR, -1}};
  for (const row &r : rows) {
    int flag = -1;
    Tcl_Obj *word = Tcl_NewStringObj(r.word, -1);
    Tcl_IncrRefCount(word);
    EXPECT_EQ(arg_parse_enable(interp, word, &flag), r.code) << r.word;
    // The flag is compared only on success, since failing rows expect no particular value.
    if (r.code == TCL_OK) {
      EXPECT_EQ(flag, r.flag) << r.word;
    }
    Tcl_DecrRefCount(word);
  }
  Tcl_DeleteInterp(interp);
}

}  // namespace
}  // namespace console_test
