// The completion engine: the tolerant parser and the answers for partial command lines.
#include <gtest/gtest.h>
#include <tcl.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/ui/console/complete.h"
#include "session_fixture.h"

namespace console_test {
namespace {

// Length -1 parses up to the NUL. The count is raised before the text is read and dropped after it
// is copied, so the answer object is released here once the string has been taken out.
std::string parsed(const char *text) {
  Tcl_Obj *r = complete_parse(text, -1);
  Tcl_IncrRefCount(r);
  std::string s = Tcl_GetString(r);
  Tcl_DecrRefCount(r);
  return s;
}

// The parse answer is the text of the last, unfinished command, its start and end offsets, and its
// tokens, each written as type, text, start, end and sub-tokens. "puts x; sou" keeps only sou at 8
// to 11, and "puts [sou" keeps the command inside the open bracket at 6 to 9. Offsets count
// characters, not bytes, so the two-byte é spans 5 to 6.
TEST(CompleteParse, TokensOfFinishedAndUnfinishedCommands) {
  // Registration runs once per process and also performs the Tcl version check before the parser
  // is used.
  register_commands();
  struct row {
    const char *text;
    const char *result;
  };
  // An unclosed brace, quote, array index or ${ still yields a token that runs to the end of the
  // text. "a\\\n  b" stays one command because the backslash-newline joins the lines, so b sits at
  // 5 to 6. "{*}$l" gives a token of type undefined.
  const row rows[] = {
      {"", "{} 0 0 {}"},
      {"set a 1",
       "{set a 1} 0 7 {{simple-word set 0 3 {{text set 0 3 {}}}} {simple-word a 4 5 {{text a 4 5 "
       "{}}}} "
       "{simple-word 1 6 7 {{text 1 6 7 {}}}}}"},
      {"puts x; sou", "sou 8 11 {{simple-word sou 8 11 {{text sou 8 11 {}}}}}"},
      {"puts x;", "{} 7 7 {}"},
      {"# note\nputs", "puts 7 11 {{simple-word puts 7 11 {{text puts 7 11 {}}}}}"},
      {"puts [sou", "sou 6 9 {{simple-word sou 6 9 {{text sou 6 9 {}}}}}"},
      {"set x [list [so", "so 13 15 {{simple-word so 13 15 {{text so 13 15 {}}}}}"},
      {"set x [list a] y",
       "{set x [list a] y} 0 16 {{simple-word set 0 3 {{text set 0 3 {}}}} {simple-word x 4 5 "
       "{{text x 4 5 {}}}} "
       "{word {[list a]} 6 14 {{command {[list a]} 6 14 {}}}} {simple-word y 15 16 {{text y 15 16 "
       "{}}}}}"},
      {"puts {a b",
       "puts\\ \\{a\\ b 0 9 {{simple-word puts 0 4 {{text puts 0 4 {}}}} {simple-word \\{a\\ b 5 9 "
       "{{text {a b} 6 9 {}}}}}"},
      {"puts \"a $x",
       "{puts \"a $x} 0 10 {{simple-word puts 0 4 {{text puts 0 4 {}}}} {word {\"a $x} 5 10 {{text "
       "{a } 6 8 {}} {variable {$x} 8 10 {{text x 9 10 {}}}}}}}"},
      {"puts $a(b",
       "{puts $a(b} 0 9 {{simple-word puts 0 4 {{text puts 0 4 {}}}} {word {$a(b} 5 9 {{variable "
       "{$a(b} 5 9 {{text a 6 7 {}} {text b 8 9 {}}}}}}}"},
      {"puts ${na",
       "puts\\ \\$\\{na 0 9 {{simple-word puts 0 4 {{text puts 0 4 {}}}} {word \\$\\{na 5 9 "
       "{{variable \\$\\{na 5 9 {{text na 7 9 {}}}}}}}"},
      {"{a}b", "b 3 4 {{simple-word b 3 4 {{text b 3 4 {}}}}}"},
      {"puts \\x41y",
       "{puts \\x41y} 0 10 {{simple-word puts 0 4 {{text puts 0 4 {}}}} {word {\\x41y} 5 10 {{bs "
       "{\\x41} 5 9 {}} {text y 9 10 {}}}}}"},
      {"a\\\n  b",
       "a\\\\\\n\\ \\ b 0 6 {{simple-word a 0 1 {{text a 0 1 {}}}} {simple-word b 5 6 {{text b 5 6 "
       "{}}}}}"},
      {"{*}$l", "{{*}$l} 0 5 {{undefined {{*}$l} 0 5 {{variable {$l} 3 5 {{text l 4 5 {}}}}}}}"},
      {"puts \xc3\xa9 x",
       "{puts \xc3\xa9 x} 0 8 {{simple-word puts 0 4 {{text puts 0 4 {}}}} {simple-word \xc3\xa9 5 "
       "6 {{text \xc3\xa9 5 6 {}}}} {simple-word x 7 8 {{text x 7 8 {}}}}}"},
      {"puts a$",
       "{puts a$} 0 7 {{simple-word puts 0 4 {{text puts 0 4 {}}}} {simple-word {a$} 5 7 {{text "
       "{a$} 5 7 {}}}}}"},
  };
  // Each failure is tagged with its input text, so the message shows which row failed.
  for (const row &r : rows) EXPECT_EQ(parsed(r.text), r.result) << r.text;
}

class Completion : public Session {
 protected:
  // The completion answer for a partial line, as the line editor asks for it.
  std::string complete(const std::string &text) {
    // A null answer is the failure case, and the tables expect "<failed>" for it. Otherwise the
    // object is released with one decrement after its text is copied.
    Tcl_Obj *r = console_complete_matches(session, text.c_str(), static_cast<int>(text.size()));
    if (!r) return "<failed>";
    std::string s = Tcl_GetString(r);
    Tcl_DecrRefCount(r);
    return s;
  }
};

// The answer is the start and end of the word to replace, then one entry per candidate: its text,
// what is appended after it, and a display mark. For example, "set tcl_plat" gives 4 12 with "("
// appended because tcl_platform is an array, and "puts $tcl_platform(byteO" appends ") " to close
// the index. Namespaces append nothing. A row with only two numbers, such as "cont m", has no
// candidates, since time units are offered only after a number, as in "cont 10 m".
TEST_F(Completion, AnswersForPartialCommandLines) {
  struct row {
    const char *text;
    const char *answer;
  };
  const row rows[] = {
      {"sou", "0 3 {source { } {}}"},
      {"puts [sou", "6 9 {source { } {}}"},
      {"puts x; sou", "8 11 {source { } {}}"},
      {"puts $tcl_v", "6 11 {tcl_version { } {}}"},
      {"puts $tcl_platform(byteO", "19 24 {byteOrder {) } {}}"},
      {"set tcl_plat", "4 12 {tcl_platform ( (}"},
      {"set program::settings::e", "4 24 {program::settings::echo_result { } {}}"},
      {"set ::program::settings::e", "4 26 {::program::settings::echo_result { } {}}"},
      {"namespace eval progr", "15 20 {program:: {} {}}"},
      {"info re", "5 7 {reg { } {}}"},
      {"info reg ",
       "9 9 {-a { } {}} {-d { } {}} {-l { } {}} {-u { } {}} {-v { } {}} {irqctrl0 {} {}} {uart0 {} "
       "{}} {uart1 {} {}}"},
      {"info reg u", "9 10 {uart0 {} {}} {uart1 {} {}}"},
      {"info reg uart0::", "9 16 {uart0::ctrl { } {}} {uart0::data { } {}} {uart0::status { } {}}"},
      {"info reg uart0::s", "9 17 {uart0::status { } {}}"},
      {"mem -asc", "4 8 {-ascii { } {}}"},
      {"mem -as", "4 7 {-ascii { } {}} {-asi { } {}}"},
      {"mem -ascii ma", "11 13 {main { } {}} {mainloop { } {}}"},
      {"symbols lookup e", "15 16 {exit { } {}}"},
      {"tgrp fl", "5 7 {flush { } {}}"},
      {"puts -non", "5 9 {-nonewline { } {}}"},
      {"set a [sil", "7 10 {silent { } {}}"},
      {"silent tp", "7 9 {tprint { } {}}"},
      {"cont 10 m", "8 9 {min { } {}} {ms { } {}}"},
      {"cont m", "5 6"},
      {"cont ", "5 5"},
      {"signal t", "7 8 {two { } {}}"},
      {"puts \"abc", "6 9"},
      {"nosuchcommand x", "14 15"},
      {"puts $nosuch(", "<failed>"},
  };
  // Each failure is tagged with its input text, so the message shows which row failed.
  for (const row &r : rows) EXPECT_EQ(complete(r.text), r.answer) << r.text;
}

// Every kind of action, with its append and display texts, on a command of the test.
TEST_F(Completion, ActionKindsAndTheirCandidateForms) {
  // Gives tprint one action for each word position from 1 to 10. Each row below therefore puts its
  // partial word one position further along, and so tests the next action.
  ok("program::addcompletion tprint {p 1 A} {p 2 p} {p 3 k} {p 4 i} {p 5 Dua} {p 6 E} {p 7 f} "
     "{p 8 N} {p 9 n} {p 10 C}");
  // The procedure, child interpreter and array give the procedure, interpreter and array positions
  // a known name to complete.
  ok("proc myproc {} {}; interp create kid; array set myarr {a 1}");
  // Shell commands come from the folders of PATH.
  char dir[] = "/tmp/ziro_pathXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string tool = std::string(dir) + "/zirotool";
  // An empty file made executable by the next line, so the PATH search below finds it as a
  // program.
  std::fclose(std::fopen(tool.c_str(), "w"));
  chmod(tool.c_str(), 0755);
  // getenv may return null, in which case an empty PATH is saved.
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Tcl links ::env to the process environment, so this also changes the PATH used for the program
  // search.
  ok(std::string("set ::env(PATH) ") + dir);
  const std::string saved_dir = ok("pwd");
  ok(std::string("cd ") + dir);  // directories are completed from here
  struct row {
    const char *text;
    const char *answer;
  };
  const row rows[] = {
      {"tprint myar", "7 11 {myarr { } ()}"},
      {"tprint x mypr", "9 13 {myproc { } {}}"},
      {"tprint x y Tc", "11 13 {Tcl { } {}} {TclOO { } {}}"},
      {"tprint x y z ki", "13 15 {kid { } {}}"},
      {"tprint x y z w ", "15 15 {uart0 {} {}} {uart1 {} {}}"},
      {"tprint x y z w v ziro", "17 21 {zirotool { } *}"},
      {"tprint x y z w v u /dev/nul", "19 27 {/dev/null { } %}"},
      {"tprint x y z w v u t myarr", "21 26 {myarr ( (}"},
      {"tprint x y z w v u t s tc", "23 25 {tcl:: {} {}}"},
      {"tprint x y z w v u t s r zirot", "25 30 {zirotool { } *}"},
      {"tprint x y z w v u t s r myp", "25 28 {myproc { } {}}"},
      {"puts $myarr(", "12 12 {a {) } {}}"},
  };
  for (const row &r : rows) EXPECT_EQ(complete(r.text), r.answer) << r.text;
  // Braces keep a saved PATH or folder that contains spaces as one word.
  ok("set ::env(PATH) {" + saved_path + "}");
  ok("cd {" + saved_dir + "}");
  std::remove(tool.c_str());
  rmdir(dir);
}

// The answer starts with the range 0 0. Only a sample is checked, because the full list depends on
// every registered command and namespace.
TEST_F(Completion, EmptyLineOffersAllCommandsAndNamespaces) {
  const std::string answer = complete("");
  EXPECT_EQ(answer.compare(0, 4, "0 0 "), 0);
  for (const char *c : {"{source { } {}}", "{silent { } {}}", "{ziro { } {}}", "{program:: {} {}}",
                        "{tcl:: {} {}}"})
    EXPECT_NE(answer.find(c), std::string::npos) << c;
}

// A single trailing colon completes to the namespace form, with nothing appended, like "namespace
// eval progr".
TEST_F(Completion, SingleColonOffersTheNamespaceForm) {
  EXPECT_EQ(complete("program:"), "0 8 {program:: {} {}}");
}

// Candidates carry the whole typed folder prefix, and folders append and display "/". cd offers
// only the folder beta, while source offers the file as well.
TEST_F(Completion, FilesAndDirectories) {
  char dir[] = "/tmp/ziro_completeXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  FILE *f = std::fopen((d + "/alpha.tcl").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(mkdir((d + "/beta").c_str(), 0700), 0);
  const std::string base = "source " + d + "/";
  const size_t at = std::string("source ").size();
  // For example, a 24-character folder name gives base a length of 7 + 24 + 1 = 32, so the range
  // is "7 32 ". Typing "al" after it moves the end to 34.
  const std::string range = std::to_string(at) + " " + std::to_string(base.size()) + " ";
  EXPECT_EQ(complete(base), range + "{" + d + "/alpha.tcl { } {}} {" + d + "/beta / /}");
  EXPECT_EQ(complete(base + "al"), std::to_string(at) + " " + std::to_string(base.size() + 2) +
                                       " {" + d + "/alpha.tcl { } {}}");
  // "cd " is 3 characters, so the word starts at 3 and ends just after the folder's trailing
  // slash.
  EXPECT_EQ(complete("cd " + d + "/"),
            "3 " + std::to_string(3 + d.size() + 1) + " {" + d + "/beta / /}");
  std::remove((d + "/alpha.tcl").c_str());
  rmdir((d + "/beta").c_str());
  rmdir(dir);
}

// A rule whose script fails makes the whole request fail with no partial answer. The Tcl-level
// matches command reports the rule text in its error.
TEST_F(Completion, FailingRuleScriptFailsTheRequest) {
  ok("program::addcompletion tprint {p 1 {[error boom]}}");
  EXPECT_EQ(complete("tprint x"), "<failed>");
  EXPECT_EQ(fails("::program::complete::matches {tprint x}"),
            "bad completion rule \"p 1 {[error boom]}\".");
}

}  // namespace
}  // namespace console_test
