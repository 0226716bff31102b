// The console's commands and the prelude: quit, exit, batch, package, echotrace, shell,
// the aliases of the program's command and the unknown hook.
#include <gtest/gtest.h>
#include <tcl.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "lib/ui/console/console_cmds.h"
#include "lib/ui/console/script_command.h"
#include "session_fixture.h"

namespace console_test {
namespace {

using ConsoleCommands = Session;

// A script file in a fresh temporary folder, removed with the object.
class script_file {
 public:
  // The ofstream is a temporary that is closed at the end of the statement, so the whole text is
  // on disk before the test sources the file.
  explicit script_file(const std::string &text) {
    char dir[] = "/tmp/ziro_consoleXXXXXX";
    if (mkdtemp(dir)) dir_ = dir;
    path_ = dir_ + "/file.tcl";
    std::ofstream(path_) << text;
  }
  // The file is removed first, because rmdir only removes an empty folder.
  ~script_file() {
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string &path() const { return path_; }

 private:
  std::string dir_, path_;
};

// A script in a pipe, named /dev/fd/N: source reads it as its data comes.
class piped_script {
 public:
  // The write end is closed after the text is written, so a reader of /dev/fd/N sees end of file
  // right after the text. If pipe fails, the path stays empty.
  explicit piped_script(const std::string &text) {
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0) return;
    // Short texts fit in the pipe whole.
    EXPECT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(ends[1]);
    reader_ = ends[0];
    path_ = "/dev/fd/" + std::to_string(reader_);
  }
  // The read end is closed only if the pipe was made.
  ~piped_script() {
    if (reader_ >= 0) close(reader_);
  }
  const std::string &path() const { return path_; }

 private:
  int reader_ = -1;
  std::string path_;
};

// Replaces every occurrence of FILE with the path, in both the script and the expected result.
std::string with_file(std::string script, const std::string &path) {
  for (size_t at = script.find("FILE"); at != std::string::npos; at = script.find("FILE", at))
    script.replace(at, 4, path);
  return script;
}

TEST_F(ConsoleCommands, SourceReadsAFileAsTclsOwnDoes) {
  struct row {
    const char *text;
    const char *script;  // FILE stands for the file's name
    const char *result;
    bool regular_only;  // a pipe's commands are no source frame of a file
  };
  const row rows[] = {
      // One line end per CRLF: in the text and in the line of an error.
      {"set ::n [string length \"a\r\nb\"]\r\nset ::n\r\n", "source {FILE}", "3", false},
      {"\r\n\r\nerror boom\r\n",
       "catch {source {FILE}}; regexp {\\(file \"([^\"]*)\" line (\\d+)\\)} $::errorInfo - f l; "
       "list $f $l",
       "FILE 3", false},
      // A return ends the file alone.
      {"return before\nerror not-here\n", "source {FILE}", "before", false},
      {"return before\nerror not-here\n", "proc p {} {source {FILE}; return after}; p", "after",
       false},
      // The file's commands know their file and line.
      {"\nset ::frame [info frame 0]\n",
       "source {FILE}; list [dict get $::frame type] [dict get $::frame file] "
       "[dict get $::frame line]",
       "source FILE 2", true},
  };
  // Both objects are created for every run, and only the one named by piped is used.
  for (const row &r : rows) {
    for (const bool piped : {false, true}) {
      if (piped && r.regular_only) continue;
      script_file file(r.text);
      piped_script pipe(r.text);
      const std::string &path = piped ? pipe.path() : file.path();
      EXPECT_EQ(ok(with_file(r.script, path)), with_file(r.result, path))
          << (piped ? "pipe: " : "file: ") << r.script;
    }
  }
}

// Exit codes outside 0 to 255 become 255, so both 300 and -1 give 255. quit_state is reset for
// each row because the previous exit left it set to requested.
TEST_F(ConsoleCommands, ExitCodes) {
  struct row {
    const char *script;
    int code;
  };
  const row rows[] = {
      {"exit 300", 255}, {"exit -1", 255}, {"exit 7", 7}, {"exit 0", 0}, {"exit 255", 255}};
  for (const row &r : rows) {
    session->quit_state = TCLSH_RUNNING;
    int code = -1;
    // exit unwinds the whole script and leaves no message behind.
    EXPECT_EQ(eval(std::string("set a 1; ") + r.script + "; set a 2", &code), "") << r.script;
    // The code is TCL_ERROR even though the message is empty, and "set a 2" never runs, as the
    // check that a is still 1 shows.
    EXPECT_EQ(code, TCL_ERROR);
    EXPECT_EQ(ok("set a"), "1");
    EXPECT_EQ(session->quit_state.load(), TCLSH_EXIT_REQUESTED);
    EXPECT_EQ(session->exit_code.load(), r.code) << r.script;
    EXPECT_EQ(session->exit_code_given.load(), 1);
  }
}

// A word that is not an integer is rejected before any state changes, so the session stays running
// with no exit code recorded.
TEST_F(ConsoleCommands, ExitWithAWordThatIsNoIntegerIsAnError) {
  EXPECT_EQ(fails("exit abc"), "expected integer but got \"abc\"");
  EXPECT_EQ(session->quit_state.load(), TCLSH_RUNNING);
  EXPECT_EQ(session->exit_code_given.load(), 0);
}

// The catch in outer does not stop the exit, and the nested evaluation in tnested passes it on, so
// "set after 1" never runs.
TEST_F(ConsoleCommands, ExitInsideNestedScriptsUnwindsEveryLevel) {
  ok("proc inner {} {exit 3; return inner}");
  ok("proc outer {} {catch inner; return outer}");
  int code = -1;
  EXPECT_EQ(eval("tnested outer; set after 1", &code), "");
  EXPECT_EQ(ok("info exists after"), "0");
  EXPECT_EQ(session->exit_code.load(), 3);
}

// quit takes no arguments. It requests the quit state while leaving the exit code at 0.
TEST_F(ConsoleCommands, QuitEndsWithoutAnExitCode) {
  EXPECT_EQ(fails("quit x"), "wrong # args: should be \"quit\"");
  EXPECT_EQ(session->quit_state.load(), TCLSH_RUNNING);
  EXPECT_EQ(eval("quit; set b 1"), "");
  EXPECT_EQ(session->quit_state.load(), TCLSH_QUIT_REQUESTED);
  EXPECT_EQ(session->exit_code.load(), 0);
}

// Answers the int that the hook's user pointer points to, which lets each test choose the hook's
// return value.
int take_over(void *user, tclsh *) { return *static_cast<int *>(user); }

// When the hooks answer 4, both commands succeed and exit still records 5. When they answer 1,
// quit fails and the session keeps running.
TEST_F(ConsoleCommands, HooksMayTakeOverQuitAndExit) {
  int answer = 4;
  session->params.quit_hook = take_over;
  session->params.quit_user = &answer;
  session->params.exit_hook = take_over;
  session->params.exit_user = &answer;
  ok("quit");
  ok("exit 5");
  EXPECT_EQ(session->exit_code.load(), 5);
  answer = 1;
  fails("quit");
  EXPECT_EQ(session->quit_state.load(), TCLSH_RUNNING);
}

// While the file runs, argv and argc hold the words after the file name, and afterwards the
// earlier values are back. Each echoed command carries the prefix; a command that spans several
// lines shows only its first line followed by " ...".
TEST_F(ConsoleCommands, BatchEchoesAndRestoresTheArguments) {
  script_file file(
      "set ::in_argv $::argv\n"
      "set ::in_argc $::argc\n"
      "puts hello\n"
      "proc p {} {\n  return 1\n}\n"
      "tprint run\n");
  ok("set ::argv {x y z}; set ::argc 3");
  ok("batch -echo -prefix \"> \" " + file.path() + " a b");
  EXPECT_EQ(ok("list $::in_argv $::in_argc"), "{a b} 2");
  EXPECT_EQ(ok("list $::argv $::argc"), "{x y z} 3");
  // Each top-level command of the file as it runs (its words substituted).
  EXPECT_EQ(out.shown,
            "> set ::in_argv {a b}\n"
            "> set ::in_argc 2\n"
            "> puts hello\n"
            "hello\n"
            "> proc p {} { ...\n"
            "> tprint run\n"
            "run\n");
}

// The arguments are restored even when the file fails. Without a file name, batch gives its usage
// message.
TEST_F(ConsoleCommands, BatchRestoresTheArgumentsWhenTheFileFails) {
  script_file file("set ::seen $::argv\nerror {bad file}\n");
  ok("set ::argv {keep}; set ::argc 1");
  EXPECT_EQ(fails("batch " + file.path() + " a b"), "bad file");
  EXPECT_EQ(ok("list $::seen $::argv $::argc"), "{a b} keep 1");
  EXPECT_EQ(fails("batch"),
            "wrong # args: should be \"batch ?-echo? ?-prefix text? ?--? file ?arg ...?\"");
}

// The trace shows each command of the given script and the command that catch runs, as typed. It
// does not show the commands inside helper's body.
TEST_F(ConsoleCommands, EchotraceShowsAliasesAndUnknownWordsAsTyped) {
  ok("proc helper {} {set x 1; return $x}");
  ok("::program::echotrace -prefix {# } {set a 1; helper; info exists a; catch {dbgecho hi}}");
  EXPECT_EQ(out.shown,
            "# set a 1\n"
            "# helper\n"
            "# info exists a\n"
            "# catch {dbgecho hi}\n"
            "# dbgecho hi\n");
  out.shown.clear();
  // The command of a failing word is shown, and its error passes through.
  EXPECT_EQ(fails("::program::echotrace -- conts 10"), "Invalid command name conts\n");
  EXPECT_EQ(out.shown, "conts 10\n");
  out.shown.clear();
  // Commands that program commands evaluate internally are not shown.
  ok("::program::echotrace {tnested {set q 1}; set r 2}");
  EXPECT_EQ(out.shown, "tnested {set q 1}\nset r 2\n");
}

// The program's output goes to the session's standard output. A missing program is an error with a
// non-empty message.
TEST_F(ConsoleCommands, ShellRunsAProgramAndPrintsItsOutput) {
  ok("shell echo one two");
  EXPECT_EQ(out.shown, "one two\n");
  EXPECT_NE(fails("shell /nonexistent/program"), "");
  EXPECT_EQ(fails("shell"), "wrong # args: should be \"shell program ?arg ...?\"");
}

// While package require runs, ::load and ::package point at the ::_:: commands, and afterwards
// they point back at the program's commands. The later load call shows that the program's command
// still answers.
TEST_F(ConsoleCommands, PackageUsesTclsCommandsWhileItRunsAndKeepsLoad) {
  EXPECT_EQ(ok("interp alias {} ::load"), "::program::load");
  EXPECT_EQ(ok("interp alias {} ::program::load"), "ziro load");
  ok("_::package ifneeded zirotest 1.0 {set ::during [list [interp alias {} ::load] [interp alias "
     "{} ::package]]; "
     "_::package provide zirotest 1.0}");
  EXPECT_EQ(ok("package require zirotest"), "1.0");
  EXPECT_EQ(ok("set ::during"), "::_::load ::_::package");
  EXPECT_EQ(ok("list [interp alias {} ::load] [interp alias {} ::package]"),
            "::program::load ::program::package");
  // load still reaches the program's command after the first package call.
  out.shown.clear();
  EXPECT_EQ(fails("load"), "");
  EXPECT_EQ(out.shown, "load: no file specified\n");
  EXPECT_EQ(fails("package require nosuchpackage"), "can't find package nosuchpackage");
  EXPECT_EQ(ok("interp alias {} ::package"), "::program::package");
}

// Words that are not aliases reach ziro through the unknown hook named by
// ::unknown_invalid_command_name_hook. The completion pattern for boot offers the time units at
// position 3.
TEST_F(ConsoleCommands, PreludeSendsWordsToTheProgramsCommand) {
  EXPECT_EQ(fails("ziro"), "wrong # args: should be \"ziro <command> [argument]...\"");
  EXPECT_EQ(fails("conts 10"), "Invalid command name conts\n");
  EXPECT_EQ(fails("nosuchword hi"), "Invalid command name nosuchword\n");
  // A word that is no alias reaches the command through the unknown hook.
  out.shown.clear();
  EXPECT_EQ(ok("debug"), "");
  EXPECT_EQ(out.shown, "Debug level = 0\n");
  EXPECT_EQ(ok("set ::unknown_invalid_command_name_hook"), "ziro");
  EXPECT_EQ(ok("set program::timeunits"), "{c us ms s min h d}");
  EXPECT_EQ(ok("lindex [lsearch -inline -index 0 $program::complete::completionPatterns "
               "{^(::)?boot$}] end"),
            "p 3 {c us ms s min h d}");
  for (const char *word :
       {"bload", "boot",   "bopt",    "bt",    "cont",  "cp",      "debug", "echo",
        "event", "float",  "go",      "vorn",  "reset", "restore", "run",   "save",
        "step",  "thread", "version", "vwmem", "wmem",  "wmemh",   "wmemb", "xwmem"})
    EXPECT_EQ(ok(std::string("interp alias {} ::") + word), std::string("ziro ") + word) << word;
  // Without the hook, Tcl's own message.
  ok("unset ::unknown_invalid_command_name_hook");
  EXPECT_EQ(fails("dbgecho hi"), "invalid command name \"dbgecho\"");
}

// The name contains a brace, brackets, a dollar sign and spaces, and the sourced file setting
// ::ran shows that it still reached source as one word.
TEST_F(ConsoleCommands, StartUpCommandKeepsAnAwkwardFileNameOneWord) {
  char dir[] = "/tmp/ziro_consoleXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/we}ird [x] $y.tcl";
  std::ofstream(path) << "set ::ran yes\n";
  char *text = script_run_command(path.c_str(), 0, nullptr);
  ASSERT_NE(text, nullptr);
  ok(text);
  std::free(text);
  EXPECT_EQ(ok("set ::ran"), "yes");
  std::remove(path.c_str());
  rmdir(dir);
}

// With echo 0 the text uses ::source, and with echo 1 it uses ::batch -echo, adding a braced
// -prefix when one is given. file normalize turns the name into an absolute path when the command
// runs. The caller frees the text with free.
TEST(ScriptRunCommand, TextsForTheStartUpCommands) {
  struct row {
    const char *file;
    int echo;
    const char *prefix;
    const char *text;
  };
  const row rows[] = {
      {"/home/u/.zirorc", 0, nullptr, "::source [file normalize {/home/u/.zirorc}]"},
      {"run.tcl", 1, nullptr, "::batch -echo [file normalize {run.tcl}]"},
      {"run.tcl", 1, "> ", "::batch -echo -prefix {> } [file normalize {run.tcl}]"},
      {"a b.tcl", 0, nullptr, "::source [file normalize {a b.tcl}]"},
      // Braces cannot hold these safely: Tcl's own quoting keeps the name one word.
      {"x}; exec rm {y", 0, nullptr, "::source [file normalize x\\}\\;\\ exec\\ rm\\ \\{y]"},
  };
  for (const row &r : rows) {
    char *text = script_run_command(r.file, r.echo, r.prefix);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, r.text);
    std::free(text);
  }
}

}  // namespace
}  // namespace console_test
