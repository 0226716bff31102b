// The command manager: registration order, installation with aliases, renaming and
// ensembles, the dispatcher's subcommands and messages, and the device models' commands.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/ui/console/cmd.h"
#include "lib/ui/console/console_output.h"
#include "lib/ui/console/user_commands.h"
#include "session_fixture.h"
#include "system/user_command.h"
#include "tclcmd/initcalls.h"

namespace console_test {
namespace {

using Commands = Session;

TEST_F(Commands, FamiliesRegisterInTheTablesOrder) {
  std::vector<std::string> names;
  // Walks the registration chain from its head and keeps the first ten names, which is enough to
  // check the order of the families.
  for (cmd_drv *d = console_registered_commands(); d && names.size() < 10; d = d->link)
    names.emplace_back(cmd_drv_name(d));
  const std::vector<std::string> expected = {"complete::parse", "quit",  "batch", "package",
                                             "echotrace",       "shell", "exit",  "nolog",
                                             "silent",          "ziro"};
  EXPECT_EQ(names, expected);
}

TEST_F(Commands, SubcommandsByUniquePrefixAndTheirMessages) {
  struct row {
    const char *script;
    int code;
    const char *result;
  };
  // Unique prefixes (pr, q) select subcommands, and hidden subcommands are neither reachable nor
  // listed. The digit before the colon tells whether a subcommand was given. topt treats an
  // unknown word as an argument, while treq rejects it. An unqualified complete::parse fails
  // because only its namespace form exists.
  const row rows[] = {
      {"tgrp print a b", TCL_OK, "1:a b user=u1"},
      {"tgrp pr a", TCL_OK, "1:a user=u1"},
      {"tgrp q", TCL_OK, "1:"},
      {"tgrp", TCL_ERROR, "wrong # args: should be \"tgrp print|query|flush ?arguments ..?\""},
      {"tgrp zz", TCL_ERROR, "bad subcommand \"zz\": must be print, query, or flush"},
      {"tgrp hidden", TCL_ERROR, "bad subcommand \"hidden\": must be print, query, or flush"},
      {"topt act 3", TCL_OK, "1:3"},
      {"topt 5", TCL_OK, "0:5"},
      {"topt", TCL_OK, "0:"},
      {"treq", TCL_OK, "0:"},
      {"treq zz", TCL_ERROR, "bad subcommand \"zz\": must be active"},
      {"treq a", TCL_OK, "1:"},
      {"quit x", TCL_ERROR, "wrong # args: should be \"quit\""},
      {"exit 1 2", TCL_ERROR, "wrong # args: should be \"exit ?code?\""},
      {"complete::parse", TCL_ERROR, "Invalid command name complete::parse\n"},
      {"::program::complete::parse", TCL_ERROR,
       "wrong # args: should be \"::program::complete::parse string\""},
      {"talias x", TCL_OK, "fixed x"},
  };
  for (const row &r : rows) {
    int code = -1;
    // eval hands back the result text and stores the Tcl code, so both the message and the code
    // are checked.
    EXPECT_EQ(eval(r.script, &code), r.result) << r.script;
    EXPECT_EQ(code, r.code) << r.script;
  }
}

TEST_F(Commands, TypedArgumentsAreParsedIntoTheRecord) {
  struct row {
    const char *script;
    int code;
    const char *result;
  };
  // Without options, count defaults to 1 and verbose to 0. -c and -v are accepted as unique
  // prefixes. 99 lies outside the range allowed for count.
  const row rows[] = {
      {"ttyped -count 3 foo", TCL_OK, "3 0 foo"},
      {"ttyped -c 4 -v bar", TCL_OK, "4 1 bar"},
      {"ttyped baz", TCL_OK, "1 0 baz"},
      {"ttyped -count 99 foo", TCL_ERROR, "Bad argument \"99\" : Argument value out of range"},
      {"ttyped -count x foo", TCL_ERROR, "expected integer but got \"x\""},
      {"ttyped -zz foo", TCL_ERROR, "bad ttyped \"-zz\": must be -count or -verbose"},
      {"ttyped", TCL_ERROR, "wrong # args: should be \"ttyped ?options? name\""},
  };
  for (const row &r : rows) {
    int code = -1;
    EXPECT_EQ(eval(r.script, &code), r.result) << r.script;
    EXPECT_EQ(code, r.code) << r.script;
  }
}

TEST_F(Commands, AliasesUnderTheProgramAndZiroNamespaces) {
  EXPECT_EQ(ok("tprint a"), "a");
  EXPECT_EQ(ok("::program::tprint b"), "b");
  EXPECT_EQ(ok("::ziro::tprint c"), "c");
  EXPECT_EQ(ok("::ziro::complete::parse x"), "x 0 1 {{simple-word x 0 1 {{text x 0 1 {}}}}}");
  // Flag bit 0: no global alias, but the namespace alias.
  EXPECT_EQ(ok("info commands ::tnoalias"), "");
  EXPECT_EQ(ok("::ziro::tnoalias q"), "0:q");
  // echotrace has no global alias, only the ::program one.
  EXPECT_EQ(ok("info commands ::echotrace"), "");
  EXPECT_EQ(ok("info commands ::program::echotrace"), "::program::echotrace");
  // A descriptor whose availability says no is not installed.
  EXPECT_EQ(ok("info commands ::program::tnever"), "");
}

TEST_F(Commands, TclCommandsOfTheSameNameArePushedAside) {
  // Tcl's own exit, load, open, package and source are renamed into ::_:: when program commands
  // take their names. The renamed package gets a completion entry of its own and still works
  // there. Meanwhile, the plain name keeps the program's rule "p 1 F".
  EXPECT_EQ(ok("lsort [info commands ::_::*]"),
            "::_::exit ::_::load ::_::open ::_::package ::_::source");
  EXPECT_EQ(ok("lindex [lsearch -inline -index 0 $program::complete::completionPatterns "
               "{^(::)?_::package$}] 0"),
            "^(::)?_::package$");
  EXPECT_EQ(ok("lindex [lsearch -inline -index 0 $program::complete::completionPatterns "
               "{^(::)?package$}] 1"),
            "p 1 F");
  EXPECT_NE(ok("_::package provide Tcl"), "");
}

TEST_F(Commands, EnsembleSubcommandsJoinTclsInfo) {
  // reg and sys join Tcl's info ensemble and accept prefixes (re, sys). They list a device's
  // registers and the devices, while Tcl's own subcommands such as exists keep working.
  EXPECT_EQ(ok("info reg -l uart0"), "uart0::ctrl uart0::data uart0::status");
  EXPECT_EQ(ok("info re uart1"), "uart1::ctrl uart1::data uart1::status");
  EXPECT_EQ(ok("info sys"), "irqctrl0 uart0 uart1");
  EXPECT_EQ(ok("info exists ::tcl_version"), "1");
  // The info entry's first-argument words gained reg and sys, and the rule of reg.
  const std::string entry =
      ok("lsearch -inline -index 0 $program::complete::completionPatterns {^(::)?info$}");
  EXPECT_NE(entry.find("tclversion vars reg sys}"), std::string::npos) << entry;
  EXPECT_NE(entry.find("{mp 1 ^reg$ c ^.*$ R -v -l -a -d -u}"), std::string::npos) << entry;
}

TEST_F(Commands, RuleTableIsSortedAndAFutureCommandReplacesABuiltInEntry) {
  // "signal" has a built-in entry but no Tcl command: the descriptor's rules take its place.
  EXPECT_EQ(ok("lmap e [lsearch -all -inline -index 0 $program::complete::completionPatterns "
               "{^(::)?signal$}] {list {*}$e}"),
            "{{^(::)?signal$} {p 1 {one two}}}");
  // The descriptor's command is installed and runs; the leading 0 shows that no subcommand was
  // given.
  EXPECT_EQ(ok("signal one"), "0:one");
}

TEST(CommandInstallation, RuleTableIsSortedByPattern) {
  // Builds the session by hand rather than with the fixture, so post_init can be cleared before
  // tclsh_init.
  machine_scope machine;
  register_commands();
  capture c;
  program_env *env = program_env_create();
  tclsh_params p = session_params(&c, env, "cli", &c);
  p.post_init = nullptr;  // the prelude appends entries of its own
  tclsh *s = tclsh_new(&p);
  ASSERT_EQ(tclsh_init(s), 0);
  Tcl_Interp *interp = tclsh_interp(s);
  ASSERT_EQ(Tcl_Eval(interp,
                     "set t $program::complete::completionPatterns; "
                     "list [llength $t] [expr {$t eq [lsort -index 0 $t]}]"),
            TCL_OK);
  // Skips the length, the first word, and compares the rest: " 1" means the table equals its own
  // sort by pattern.
  EXPECT_STREQ(Tcl_GetStringResult(interp) + std::strcspn(Tcl_GetStringResult(interp), " "), " 1");
  tclsh_free(s);
  program_env_free(env);
}

TEST(CommandRegistration, SecondObjectCommandOfOneNameIsAnErrorOfTheTables) {
  register_commands();
  // A descriptor distinct from the registered quit but with the same name. Registering it must
  // abort, which EXPECT_DEATH checks in a child process.
  static cmd_drv twin = [] {
    cmd_drv d{};
    d.node.name = "quit";
    d.node.handler = [](cmd_node_data *, int, void *, Tcl_Interp *, int, int, Tcl_Obj *const[],
                        tclsh *) { return TCL_OK; };
    return d;
  }();
  EXPECT_DEATH(console_register_command(&twin), "cmd_drv_name_is_different");
  // The same descriptor again is no second command.
  run_program_initcalls();
}

// A device model's debug-flag command, registered as the device models do.
int device_calls = 0;
std::string device_args;
// argv[0] is the command name. A first argument of "bad" returns 1, which the console turns into
// TCL_ERROR.
int device_command(void *, int argc, char **argv) {
  ++device_calls;
  device_args.clear();
  for (int i = 0; i < argc; ++i) device_args += std::string(i ? " " : "") + argv[i];
  return argc > 1 && std::string(argv[1]) == "bad" ? 1 : 0;
}

TEST(DeviceCommands, BecomeConsoleCommandsThroughTheInstaller) {
  machine_scope machine;
  register_commands();
  static user_command dbg{nullptr,  device_command, nullptr, "tdev0_dbg",
                          "Toggle", "long",         "[flag]"};
  // The completion rules form a null-terminated list. The first rule becomes the command's
  // completion entry word for word.
  static const char *const rules[] = {"c {} all list clean TDEV_ACC", nullptr};
  ASSERT_EQ(user_command_register(&dbg, rules, USER_COMMAND_GROUP_DEVICE), 0);
  // This is done before the session is made, so the session's installation picks up the new
  // descriptor.
  console_user_commands_attach();
  bool registered = false;
  for (cmd_drv *d = console_registered_commands(); d; d = d->link)
    registered |= std::string(cmd_drv_name(d)) == "tdev0_dbg";
  EXPECT_TRUE(registered);

  capture c;
  program_env *env = program_env_create();
  const tclsh_params p = session_params(&c, env, "cli", &c);
  tclsh *s = tclsh_new(&p);
  ASSERT_EQ(tclsh_init(s), 0);
  Tcl_Interp *interp = tclsh_interp(s);
  EXPECT_EQ(Tcl_Eval(interp, "tdev0_dbg list"), TCL_OK);
  // The whole argument vector, including the command name, reaches the device function.
  EXPECT_EQ(device_args, "tdev0_dbg list");
  // The ::ziro alias reaches the same function. Its return of 1 becomes TCL_ERROR, and both calls
  // are counted.
  EXPECT_EQ(Tcl_Eval(interp, "::ziro::tdev0_dbg bad"), TCL_ERROR);
  EXPECT_EQ(device_calls, 2);
  EXPECT_EQ(Tcl_Eval(interp,
                     "lindex [lsearch -inline -index 0 $program::complete::completionPatterns "
                     "{^(::)?tdev0_dbg$}] 1"),
            TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "c {} all list clean TDEV_ACC");
  tclsh_free(s);
  program_env_free(env);
}

}  // namespace
}  // namespace console_test
