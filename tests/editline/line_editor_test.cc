// The line editor on a pseudo-terminal: keys typed on the master side, lines
// delivered to the callback; completion, history files, and input that is
// not a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/ui/editline/line_editor.h"
#include "platform/host_files.h"

namespace {

struct delivered {
  std::vector<std::string> lines;
  int ends = 0;  // null deliveries (end of input)
};
delivered *sink = nullptr;

void take_line(line_editor *, char *line, size_t length) {
  if (line) {
    sink->lines.emplace_back(line, length);
    std::free(line);
  } else {
    sink->ends++;
  }
}

std::vector<std::string> generator_words;
const char *from_words(line_editor *, const char *word, int index) {
  static std::vector<std::string> matches;
  if (index == 0) {
    matches.clear();
    for (const std::string &w : generator_words)
      if (w.compare(0, std::strlen(word), word) == 0) matches.push_back(w);
  }
  return index < static_cast<int>(matches.size()) ? matches[static_cast<size_t>(index)].c_str()
                                                  : nullptr;
}

class LineEditorPty : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TERM", "xterm", 1);
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    in = fdopen(dup(slave), "r");
    out = fdopen(dup(slave), "w");
    ASSERT_TRUE(in && out);
    line_editor_params p;
    p.input = in;
    p.output = out;
    ed = line_editor_create(p, nullptr);
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(line_editor_is_terminal(ed));
    sink = &got;
    generator_words.clear();
  }
  void TearDown() override {
    line_editor_destroy(ed);
    std::fclose(in);
    std::fclose(out);
    close(master);
    close(slave);
    sink = nullptr;
  }

  // Types the keys and lets the editor process them; returns what the
  // terminal showed meanwhile.
  std::string type(const std::string &keys) {
    if (!keys.empty()) {
      EXPECT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      drain(&shown);
      struct pollfd p {
        line_editor_input_fd(ed), POLLIN, 0
      };
      if (poll(&p, 1, 50) > 0 && line_editor_in_line_mode(ed)) {
        line_editor_feed_input(ed);
        continue;
      }
      if (std::chrono::steady_clock::now() > end || !pending_input()) break;
    }
    drain(&shown);
    return shown;
  }
  bool pending_input() {
    struct pollfd p {
      line_editor_input_fd(ed), POLLIN, 0
    };
    return poll(&p, 1, 0) > 0 && line_editor_in_line_mode(ed);
  }
  void drain(std::string *shown) {
    char buf[4096];
    struct pollfd p {
      master, POLLIN, 0
    };
    while (poll(&p, 1, 20) > 0) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      shown->append(buf, static_cast<size_t>(n));
    }
  }
  std::string prompt_and_type(const std::string &keys) {
    line_editor_install_handler(ed, "ziro> ", take_line);
    return type(keys);
  }

  int master = -1, slave = -1;
  FILE *in = nullptr, *out = nullptr;
  line_editor *ed = nullptr;
  delivered got;
};

TEST_F(LineEditorPty, PromptThenLineWithoutItsEnd) {
  const std::string shown = prompt_and_type("puts hello\r");
  EXPECT_NE(shown.find("ziro> "), std::string::npos);
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_EQ(got.lines[0], "puts hello");
  EXPECT_FALSE(line_editor_in_line_mode(ed));
}

TEST_F(LineEditorPty, EditingKeys) {
  struct {
    const char *keys;
    const char *line;
  } cases[] = {
      {"bc\033[1~a\033[4~d\r", "abcd"},  // Home and End as the console describes them
      {"bc\033[Ha\033[Fd\r", "abcd"},    // the xterm forms
      {"bc\033OHa\033OFd\r", "abcd"},    // application-mode forms
      {"abc\033[1~\033[3~\r", "bc"},     // Delete
      {"ac\033[Db\r", "abc"},            // Left
      {"x\033[15~y\r", "xy"},            // F5 produces nothing
      {"abc\001X\005Y\r", "XabcY"},      // emacs Ctrl-A and Ctrl-E
      {"abc\010\r", "ab"},               // backspace
  };
  for (const auto &c : cases) {
    got.lines.clear();
    prompt_and_type(c.keys);
    ASSERT_EQ(got.lines.size(), 1u) << c.line;
    EXPECT_EQ(got.lines[0], c.line);
  }
}

TEST_F(LineEditorPty, UpRecallsThePreviousCommand) {
  line_editor_add_history(ed, "first");
  line_editor_add_history(ed, "caf\xe9");  // a byte that is no character of the C locale
  line_editor_add_history(ed, "second");
  prompt_and_type("\033[A\033[A\033[A\r");
  prompt_and_type("\033[A\033[A\r");
  prompt_and_type("\033[A\r");
  EXPECT_EQ(got.lines, (std::vector<std::string>{"first", "caf\xe9", "second"}));
}

// Up and Down go on from where a search left the line; the searches find the text typed
// as it is typed.
TEST_F(LineEditorPty, HistorySearchesFindTheTextAsTyped) {
  for (const char *entry : {"set older", "puts ends\r\n", "puts a.b", "puts [expr 6*7]",
                            "set x(1) one", "puts caf\xe9", "puts axb", "puts abc"})
    line_editor_add_history(ed, entry);
  struct {
    const char *keys;
    const char *line;
  } cases[] = {
      {"typed\033[A\033[A\033[B\033[B\r", "typed"},  // Down ends at the line typed
      {"\022a.b\r", "puts a.b"},                     // Ctrl-R
      {"\022[expr\r", "puts [expr 6*7]"},
      {"\022caf\xe9\r", "puts caf\xe9"},
      {"\022ends\r", "puts ends"},    // a line end at the end of an entry does not end the line
      {"\022a\022\r", "puts axb"},    // the next one back
      {"\022axb\b\b\r", "puts abc"},  // Backspace takes a key back
      {"xyz\022axb\a\r", "xyz"},      // Ctrl-G ends where the search began
      {"\022expr\033[D!\r", "puts ![expr 6*7]"},  // a key that ends the search acts
      {"\022expr\033[A\r", "puts a.b"},           // Up goes on from the entry found
      {"\022abc\033b!\r", "!puts abc"},           // an Alt key acts as in the line
      {"\022abc\033f!\r", "puts abc!"},
      {"\022abc\033d\r", "puts "},
      {"\022abc\033p\r", "puts axb"},
      {"\022abc\033\001!\r", "!puts abc"},  // ESC ends it, and a control key acts
      {"set x(\033p\r", "set x(1) one"},    // Alt+P
      {"set abc\033[D\033[D\033[D\033[D\033p\r", "set x(1) one"},  // ... the line up to the cursor
      {"puts \033p\033p\r", "puts axb"},                           // ... again with the same text
      {"puts \033p\033p\033n\r", "puts abc"},                      // Alt+N
  };
  for (const auto &c : cases) {
    got.lines.clear();
    prompt_and_type(c.keys);
    ASSERT_EQ(got.lines.size(), 1u) << c.keys;
    EXPECT_EQ(got.lines[0], c.line) << c.keys;
  }
}

TEST_F(LineEditorPty, CtrlDOnAnEmptyLineIsEndOfInput) {
  prompt_and_type("\004");
  EXPECT_EQ(got.ends, 1);
  EXPECT_TRUE(got.lines.empty());
}

TEST_F(LineEditorPty, HangUpIsEndOfInput) {
  line_editor_install_handler(ed, "ziro> ", take_line);
  std::string shown;
  drain(&shown);
  close(master);
  master = open("/dev/null", O_RDONLY);
  for (int i = 0; i < 5 && got.ends == 0; ++i) {
    struct pollfd p {
      line_editor_input_fd(ed), POLLIN, 0
    };
    if (poll(&p, 1, 200) > 0) line_editor_feed_input(ed);
  }
  EXPECT_EQ(got.ends, 1);
}

TEST_F(LineEditorPty, TabCompletesAUniqueMatchWithoutAppending) {
  generator_words = {"disassemble", "dcache"};
  line_editor_set_completion_generator(ed, from_words);
  line_editor_set_append_char(ed, 0);
  prompt_and_type("dis\t\r");
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_EQ(got.lines[0], "disassemble");
}

TEST_F(LineEditorPty, TwoTabsListTheMatches) {
  generator_words = {"icache", "info", "inst"};
  line_editor_set_completion_generator(ed, from_words);
  const std::string first = prompt_and_type("i\t");
  EXPECT_NE(first.find('\a'), std::string::npos) << "several matches ring the bell";
  const std::string second = type("\t");
  EXPECT_NE(second.find("icache  info    inst"), std::string::npos) << second;
  type("n\r");
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_EQ(got.lines[0], "in");
}

TEST_F(LineEditorPty, ManyMatchesAskFirst) {
  for (int i = 0; i < 101; ++i) generator_words.push_back("w" + std::to_string(1000 + i));
  line_editor_set_completion_generator(ed, from_words);
  prompt_and_type("w\t");
  // The answer is read while the question is shown: typed together here.
  const std::string declined = type("\tn");
  EXPECT_NE(declined.find("Display all 101 possibilities? (y or n) "), std::string::npos)
      << declined;
  EXPECT_EQ(declined.find("w1050"), std::string::npos);
  const std::string listed = type("\ty");
  EXPECT_NE(listed.find("w1050"), std::string::npos);
  type("\r");
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_EQ(got.lines[0], "w1");
}

TEST_F(LineEditorPty, FileNamesWithoutAGenerator) {
  char folder[] = "/tmp/ziro_le_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/program.elf";
  std::ofstream(file) << "x";
  prompt_and_type(std::string(folder) + "/pro\t\r");
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_EQ(got.lines[0], file + " ");
  std::remove(file.c_str());
  rmdir(folder);
}

TEST_F(LineEditorPty, WordBreaksEndTheWord) {
  EXPECT_STREQ(line_editor_word_break_get(ed), " \t\n\"'`@$><=;|&{(");
  line_editor_word_break_set(ed, "[/ \t");
  generator_words = {"info"};
  line_editor_set_completion_generator(ed, from_words);
  line_editor_set_append_char(ed, 0);
  prompt_and_type("puts [inf\t]\r");
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_EQ(got.lines[0], "puts [info]");
}

TEST_F(LineEditorPty, ScreenSizeIsTakenOver) {
  for (int i = 0; i < 6; ++i) generator_words.push_back("word" + std::to_string(i) + "xxxxxxxx");
  line_editor_set_completion_generator(ed, from_words);
  // Each new line takes the terminal's own size; this one is then changed.
  line_editor_install_handler(ed, "ziro> ", take_line);
  line_editor_set_screen_size(ed, 30, 40);
  type("w\t");
  const std::string listed = type("\t");
  // 14-character columns: two fit in 40 columns.
  EXPECT_NE(listed.find("word0xxxxxxxx  word3xxxxxxxx\r\n"), std::string::npos) << listed;
  type("\r");
}

// An empty history file of the test's own, removed at its end.
struct temp_history {
  char path[32] = "/tmp/ziro_hist_XXXXXX";
  temp_history() {
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
  }
  ~temp_history() { std::remove(path); }
};

TEST(LineEditorHistory, FileFormatLimitAndPosition) {
  temp_history file;
  const char *path = file.path;
  line_editor_params p;
  p.input = stdin;
  line_editor *ed = line_editor_create(p, nullptr);
  ASSERT_NE(ed, nullptr);
  EXPECT_EQ(line_editor_history_position(ed), 0);
  EXPECT_EQ(line_editor_current_history(ed), nullptr);
  line_editor_stifle_history(ed, 3);
  for (const char *l : {"one", "two", "proc p {} {\nputs x\n}", "four"})
    line_editor_add_history(ed, l);
  EXPECT_EQ(line_editor_history_length(ed), 3);
  EXPECT_STREQ(line_editor_current_history(ed), "four");
  EXPECT_EQ(line_editor_history_position(ed), 1);
  ASSERT_EQ(line_editor_write_history(ed, path), 0);

  std::ifstream f(path);
  std::string first, second;
  std::getline(f, first);
  std::getline(f, second);
  EXPECT_EQ(first, "_HiStOrY_V2_");
  EXPECT_EQ(second, "two");
  int lines = 2;
  for (std::string l; std::getline(f, l);) ++lines;
  EXPECT_EQ(lines, 4) << "the three-line entry stays on one line";

  // A new instance replacing the old one starts empty and reads the file.
  line_editor *again = line_editor_create(p, ed);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(line_editor_history_length(again), 0);
  ASSERT_EQ(line_editor_read_history(again, path), 0);
  EXPECT_EQ(line_editor_history_length(again), 3);
  EXPECT_NE(line_editor_read_history(again, "/nonexistent/history.dat"), 0);
  line_editor_destroy(again);
}

// The history reader takes at most HOST_WHOLE_FILE_MAX bytes: a save keeps the newest
// entries that fit, cut at a line start, so every history written loads again.
TEST(LineEditorHistory, SaveKeepsTheNewestEntriesThatLoadAgain) {
  constexpr char kHeader[] = "_HiStOrY_V2_\n";
  constexpr size_t kNewer = size_t{3} << 20;
  // Lengths that, with the header and each line end, fill the file exactly: the oldest
  // entry beside two of kNewer, and the middle one beside a newest of kNewer.
  constexpr size_t kOldest = HOST_WHOLE_FILE_MAX - (sizeof kHeader - 1) - 2 * (kNewer + 1) - 1;
  constexpr size_t kMiddle = HOST_WHOLE_FILE_MAX - (sizeof kHeader - 1) - (kNewer + 1) - 1;
  struct {
    size_t a, b, c;    // the entries' lengths, oldest first
    const char *kept;  // the entries saved
  } const cases[] = {
      {kOldest, kNewer, kNewer, "abc"},             // exactly 8 MiB
      {kOldest + 1, kNewer, kNewer, "bc"},          // one byte more
      {HOST_WHOLE_FILE_MAX, kNewer, kNewer, "bc"},  // the oldest alone is too long
      {1, kMiddle, kNewer, "bc"},                   // the two newest make exactly 8 MiB
      {1, kMiddle + 1, kNewer, "c"},                // one byte more
  };
  temp_history file;
  const char *path = file.path;
  line_editor_params p;
  p.input = stdin;
  line_editor *writer = line_editor_create(p, nullptr);
  line_editor *reader = line_editor_create(p, nullptr);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(reader, nullptr);
  line_editor_stifle_history(writer, 3);
  for (const auto &c : cases) {
    const std::string entries[] = {std::string(c.a, 'a'), std::string(c.b, 'b'),
                                   std::string(c.c, 'c')};
    // Each case's three entries replace those of the case before.
    for (const std::string &entry : entries) line_editor_add_history(writer, entry.c_str());
    ASSERT_EQ(line_editor_write_history(writer, path), 0) << c.a << " " << c.b;
    std::string expected = kHeader;
    for (const char *k = c.kept; *k; ++k) expected += entries[*k - 'a'] + '\n';
    std::ostringstream saved_text;
    saved_text << std::ifstream(path, std::ios::binary).rdbuf();
    const std::string saved = saved_text.str();
    EXPECT_EQ(saved.size(), expected.size()) << c.a << " " << c.b;
    EXPECT_TRUE(saved == expected) << c.a << " " << c.b << ": not the newest whole entries";
    // The reader takes every entry saved.
    const int before = line_editor_history_length(reader);
    std::string why;
    EXPECT_EQ(line_editor_read_history(reader, path, &why), 0) << c.a << " " << c.b << ": " << why;
    EXPECT_EQ(line_editor_history_length(reader) - before, static_cast<int>(std::strlen(c.kept)))
        << c.a << " " << c.b;
  }
  line_editor_destroy(writer);
  line_editor_destroy(reader);
}

// Input from a pipe: whole lines, a last line without its end, then the end.
TEST(LineEditorPipe, WholeLinesThenEndOfInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string text = "puts a\r\nset b 2\nlast";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  FILE *in = fdopen(fds[0], "r");
  line_editor_params p;
  p.input = in;
  line_editor *ed = line_editor_create(p, nullptr);
  ASSERT_NE(ed, nullptr);
  EXPECT_FALSE(line_editor_is_terminal(ed));
  delivered got;
  sink = &got;
  // The callback enters line mode again, as the console does.
  static line_editor *current;
  current = ed;
  auto again = [](line_editor *e, char *line, size_t length) {
    take_line(e, line, length);
    if (line) line_editor_install_handler(current, "", take_line);
  };
  line_editor_install_handler(ed, "ziro> ", again);
  int rounds = 0;
  while (got.ends == 0 && rounds++ < 10) {
    if (!line_editor_in_line_mode(ed)) line_editor_install_handler(ed, "", again);
    line_editor_feed_input(ed);
  }
  EXPECT_EQ(got.lines, (std::vector<std::string>{"puts a", "set b 2", "last"}));
  EXPECT_EQ(got.ends, 1);
  line_editor_destroy(ed);
  std::fclose(in);
  sink = nullptr;
}

TEST(TerminalLibrary, LoadsWithAnUnknownTerm) {
  setenv("TERM", "no-such-terminal-type", 1);
  const char *message = nullptr;
  EXPECT_EQ(terminal_library_init(&message), 0);
  line_editor_params p;
  line_editor *ed = line_editor_create(p, nullptr);
  EXPECT_NE(ed, nullptr);
  line_editor_destroy(ed);
}

}  // namespace
