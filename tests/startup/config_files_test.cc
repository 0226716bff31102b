// Reading configuration files: the tokenizer, the quoted join, the home folder and whole-file
// reads.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/config.h"
#include "frontend/startup_state.h"
#include "lib/ui/console/script_command.h"
#include "lib/util/argv.h"
#include "tests/common/output_capture.h"

namespace {

// Holds the tokenizer's return code and its words, copied into std::string so the char** array can
// be released straight away.
struct tokens {
  int rc;
  std::vector<std::string> words;
};

// Count starts at -1 and the array at null, so the copy loop runs zero times if string_tokenize
// leaves them unset. The words are copied out before argv_free releases the array.
tokens tokenize(const std::string &text) {
  int count = -1;
  char **words = nullptr;
  tokens t{string_tokenize(text.c_str(), &count, &words), {}};
  for (int i = 0; i < count; ++i) t.words.emplace_back(words[i]);
  argv_free(count, words);
  return t;
}

// Quotes group blanks into one word and join adjacent fragments ("a\"b c\"d" gives "ab cd"). Empty
// quotes yield no word. A backslash escapes a blank, quote or backslash, and \t, \n and \r become
// control characters inside and outside quotes. An unknown escape such as \q just drops the
// backslash. Control bytes, ';' and apostrophes pass through, and empty text gives zero words.
TEST(ConfigFiles, Tokenizer) {
  struct {
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"-freq 40 \"a b\"", {"-freq", "40", "a b"}},
      {"  -v\t\r\n\n-log  x ", {"-v", "-log", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x \"\"", {"x"}},
      {"a\\ b", {"a b"}},
      {"\\\"q\\\"", {"\"q\""}},
      {"x\\\\y", {"x\\y"}},
      {"\"tab\\there\" a\\nb c\\rd", {"tab\there", "a\nb", "c\rd"}},
      {"\"keep\\ \\qx\"", {"keep qx"}},
      {"\x01"
       "ctl;'x'",
       {"\x01"
        "ctl;'x'"}},
      {"", {}},
  };
  for (const auto &c : cases) {
    tokens t = tokenize(c.text);
    EXPECT_EQ(t.rc, 0) << c.text;
    EXPECT_EQ(t.words, c.words) << c.text;
  }
  // 200 words on one line must all come back in order, with "w199" last.
  std::string many;
  for (int i = 0; i < 200; ++i) many += "w" + std::to_string(i) + " ";
  tokens t = tokenize(many);
  ASSERT_EQ(t.words.size(), 200u);
  EXPECT_EQ(t.words[199], "w199");
}

// Each input leaves a quote open or ends in a lone backslash. The tokenizer returns 1, yields no
// words and prints exactly one "Could not tokenize:" line that repeats the whole text.
TEST(ConfigFiles, TokenizerErrors) {
  test_common::capture_start();
  for (const char *text : {"\"abc", "abc\"", "abc\\", "\"a\\", "x \"a b"}) {
    tokens t = tokenize(text);
    EXPECT_EQ(t.rc, 1) << text;
    EXPECT_TRUE(t.words.empty());
    EXPECT_EQ(test_common::take_output(), std::string("Could not tokenize: ") + text + "\n");
  }
  test_common::capture_stop();
}

// Words holding a blank, quote, ';', apostrophe, tab, backslash, newline or CR are put in double
// quotes, with quotes, backslashes and control characters escaped inside. Plain words stay bare.
// Tokenizing the joined text must give back the same ten words, and zero words join to an empty
// string that still needs std::free.
TEST(ConfigFiles, JoinQuotesWhatTheTokenizerWouldSplit) {
  std::vector<std::string> words = {"-e",   "puts \"hi\"", "a;b",  "it's",  "tab\there",
                                    "x\\y", "line\nfeed",  "cr\r", "plain", "-freq"};
  std::vector<char *> argv;
  // argv points into the strings' own buffers, so words must outlive every use of argv.
  for (std::string &w : words) argv.push_back(w.data());
  char *joined = argv_join_quoted(static_cast<int>(argv.size()), argv.data());
  ASSERT_NE(joined, nullptr);
  EXPECT_STREQ(joined,
               "-e \"puts \\\"hi\\\"\" \"a;b\" \"it's\" \"tab\\there\" \"x\\\\y\" "
               "\"line\\nfeed\" \"cr\\r\" plain -freq");
  EXPECT_EQ(tokenize(joined).words, words);
  std::free(joined);
  joined = argv_join_quoted(0, nullptr);
  EXPECT_STREQ(joined, "");
  std::free(joined);
}

// Saves HOME, sets it to /home/tester for each test, and afterwards restores it or unsets it if it
// was absent, so later tests see the original environment.
class HomeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *h = getenv("HOME");
    had_home = h != nullptr;
    if (h) saved = h;
    setenv("HOME", "/home/tester", 1);
  }
  void TearDown() override {
    if (had_home)
      setenv("HOME", saved.c_str(), 1);
    else
      unsetenv("HOME");
  }
  // Turns a null result from expand_home into "(null)" so comparisons stay defined, and frees the
  // returned string with std::free.
  static std::string expanded(const char *path) {
    char *e = expand_home(path);
    std::string s = e ? e : "(null)";
    std::free(e);
    return s;
  }
  bool had_home = false;
  std::string saved;
};

// Only a leading "~" alone or followed by '/' or '\\' expands. A '\\' right after the tilde
// becomes '/', while later backslashes stay, so "~\\sub\\x" gives "/home/tester/sub\\x". "~other"
// and a tilde inside the path are left unchanged.
TEST_F(HomeFolder, ExpandHome) {
  EXPECT_EQ(expanded("~"), "/home/tester");
  EXPECT_EQ(expanded("~/.zirocfg"), "/home/tester/.zirocfg");
  EXPECT_EQ(expanded("~\\sub\\x"), "/home/tester/sub\\x");
  EXPECT_EQ(expanded("~other/x"), "~other/x");
  EXPECT_EQ(expanded("a/~/b"), "a/~/b");
  char *h = home_dir();
  EXPECT_STREQ(h, "/home/tester");
  std::free(h);
}

// With HOME unset the current user's password entry supplies the folder; the test skips where no
// usable entry exists.
TEST_F(HomeFolder, WithoutHomeThePasswordDatabaseNamesTheFolder) {
  unsetenv("HOME");
  const passwd *pw = getpwuid(getuid());
  if (!pw || !pw->pw_dir || !*pw->pw_dir) GTEST_SKIP() << "no password entry";
  EXPECT_EQ(expanded("~/x"), std::string(pw->pw_dir) + "/x");
}

TEST(ConfigFiles, ReadWholeFile) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("ziro-read-" + std::to_string(getpid()) + ".txt"))
          .string();
  std::string content;
  for (int i = 0; i < 700; ++i) content += "line " + std::to_string(i) + "\n";
  std::ofstream(path, std::ios::binary) << content;
  char *text = file_read_all(path.c_str());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), content);
  std::free(text);
  std::filesystem::remove(path);

  test_common::capture_start();
  EXPECT_EQ(file_read_all("/no/such/file.cfg"), nullptr);
  EXPECT_EQ(test_common::take_output(),
            "Could not open file: /no/such/file.cfg - No such file or directory\n");
  test_common::capture_stop();
}

// With HOME pointing at a folder that does not exist, rc_file_load returns null and adds no
// start-up command and no rc_file_path.
TEST_F(HomeFolder, NoRcFileAddsNoCommand) {
  setenv("HOME", "/no/such/home", 1);
  EXPECT_EQ(rc_file_load(), nullptr);
  EXPECT_EQ(startup_commands_text(), nullptr);
  EXPECT_EQ(rc_file_path, nullptr);
}

// Appended commands are joined with "; " in order. After startup_commands_clear the text is null,
// not an empty string.
TEST(StartupCommands, JoinedWithSemicolons) {
  startup_commands_clear();
  startup_command_append("a");
  startup_command_append("b c");
  startup_command_append("gdb");
  EXPECT_STREQ(startup_commands_text(), "a; b c; gdb");
  startup_commands_clear();
  EXPECT_EQ(startup_commands_text(), nullptr);
}

}  // namespace

namespace {

// Echo 0 gives ::source and echo 1 gives ::batch -echo, with -prefix in braces when a prefix is
// given. The name is braced as one Tcl word, so blanks, brackets, '$' and backslashes stay
// literal. A name holding '}' cannot be braced and is backslash-escaped instead.
TEST(ScriptCommand, TheThreeForms) {
  struct {
    const char *file;
    int echo;
    const char *prefix;
    const char *command;
  } cases[] = {
      {"/tmp/a b.tcl", 0, nullptr, "::source [file normalize {/tmp/a b.tcl}]"},
      {"x.tcl", 1, nullptr, "::batch -echo [file normalize {x.tcl}]"},
      {"x.tcl", 1, "ziro> ", "::batch -echo -prefix {ziro> } [file normalize {x.tcl}]"},
      {"a[b]$c.tcl", 0, nullptr, "::source [file normalize {a[b]$c.tcl}]"},
      {"a}b", 0, nullptr, "::source [file normalize a\\}b]"},
      {"c:\\dir\\x", 0, nullptr, "::source [file normalize {c:\\dir\\x}]"},
  };
  for (const auto &c : cases) {
    char *command = script_run_command(c.file, c.echo, c.prefix);
    ASSERT_NE(command, nullptr);
    EXPECT_STREQ(command, c.command) << c.file;
    std::free(command);
  }
}

}  // namespace
