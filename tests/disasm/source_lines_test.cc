// Source lines: the toolchain's addr2line run on the loaded image (stand-in
// tools on a private search path record how they were started), the answer
// read back, the source file searched in the source folders and its line shown.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/source_lines.h"
#include "tests/disasm/capture.h"

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string &path, const std::string &text, bool executable = false) {
  std::ofstream(path) << text;
  if (executable) chmod(path.c_str(), 0755);
}

class SourceLines : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ziro_srclines_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    mkdir((dir_ + "/bin").c_str(), 0755);
    const char *path = getenv("PATH");
    saved_path_ = path ? path : "";
    // Only the stand-in tools can be found.
    setenv("PATH", (dir_ + "/bin").c_str(), 1);
    saved_display_ = source_display;
    source_dir_clear();
    source_image_set(nullptr);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    source_display = saved_display_;
    source_dir_clear();
    source_image_set(nullptr);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // A tool of that name that logs its arguments (one per line, then "--") and
  // prints the answer, or fails with the status.
  void tool(const std::string &name, const std::string &answer, int status = 0) {
    write_file(dir_ + "/bin/" + name,
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                   dir_ + "/" + name +
                   ".log'\n"
                   "echo -- >> '" +
                   dir_ + "/" + name +
                   ".log'\n"
                   "printf '" +
                   answer +
                   "'\n"
                   "exit " +
                   std::to_string(status) + "\n",
               true);
  }
  std::string log(const std::string &name) { return read_file(dir_ + "/" + name + ".log"); }

  std::string dir_;
  std::string saved_path_;
  source_display_settings saved_display_{};
};

TEST_F(SourceLines, WithoutAnImageNothingRuns) {
  tool("addr2line", "a.c:1\\n");
  std::string text = "old";
  EXPECT_NE(source_line_lookup(0x40000000, &text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(log("addr2line"), "");
}

TEST_F(SourceLines, TheToolGetsItsWordsWithoutAShell) {
  // Words a shell would act on reach the tool unchanged and do nothing.
  const std::string image = dir_ + "/my image; touch " + dir_ + "/owned $(id) >x.elf";
  tool("sparc64-linux-gnu-addr2line", "/src/main.c:12\\r\\n");
  source_image_set(image.c_str());
  std::string text;
  ASSERT_EQ(source_line_lookup(0x40001a2c, &text), 0);
  EXPECT_EQ(text, "/src/main.c:12");
  EXPECT_EQ(log("sparc64-linux-gnu-addr2line"), "-e\n" + image + "\n0x40001a2c\n--\n");
  EXPECT_NE(access((dir_ + "/owned").c_str(), F_OK), 0);

  // Answers are kept per address; another address asks again.
  ASSERT_EQ(source_line_lookup(0x40001a2c, &text), 0);
  EXPECT_EQ(text, "/src/main.c:12");
  ASSERT_EQ(source_line_lookup(0x40000000, &text), 0);
  EXPECT_EQ(log("sparc64-linux-gnu-addr2line"),
            "-e\n" + image + "\n0x40001a2c\n--\n-e\n" + image + "\n0x40000000\n--\n");

  // A new image forgets the answers.
  source_image_set(image.c_str());
  ASSERT_EQ(source_line_lookup(0x40001a2c, &text), 0);
  EXPECT_EQ(log("sparc64-linux-gnu-addr2line"), "-e\n" + image + "\n0x40001a2c\n--\n-e\n" + image +
                                                    "\n0x40000000\n--\n-e\n" + image +
                                                    "\n0x40001a2c\n--\n");
}

TEST_F(SourceLines, ToolsAreTriedInOrderUntilOneAnswers) {
  // The host's own tool cannot read a SPARC image; the cross tool can.
  tool("addr2line", "", 1);
  tool("sparc-elf-addr2line", "/a/first.c:3\\n");
  tool("sparc64-linux-gnu-addr2line", "/a/last.c:4\\n");
  source_image_set("/img.elf");
  std::string text;
  ASSERT_EQ(source_line_lookup(0x100, &text), 0);
  EXPECT_EQ(text, "/a/first.c:3");
  EXPECT_EQ(log("addr2line"), "-e\n/img.elf\n0x100\n--\n");
  EXPECT_EQ(log("sparc64-linux-gnu-addr2line"), "");
}

TEST_F(SourceLines, AddressesWithoutLinesHaveNone) {
  source_image_set("/img.elf");
  std::string text;
  // No tool at all.
  EXPECT_NE(source_line_lookup(0x200, &text), 0);
  // The tool knows no line there; it also may append a discriminator.
  tool("sparc-elf-addr2line", "??:?\\n");
  source_image_set("/img.elf");
  EXPECT_NE(source_line_lookup(0x200, &text), 0);
  EXPECT_EQ(text, "");
  tool("sparc-elf-addr2line", "/s/f.c:7 (discriminator 2)\\n");
  source_image_set("/img.elf");
  ASSERT_EQ(source_line_lookup(0x200, &text), 0);
  EXPECT_EQ(text, "/s/f.c:7");
}

TEST_F(SourceLines, TheLineIsShownIndented) {
  write_file(dir_ + "/f.c", "one\ntwo\n\tthree\n");
  ASSERT_EQ(mkfifo((dir_ + "/fifo.c").c_str(), 0600), 0);
  const std::string at3 = dir_ + "/f.c:3";
  struct row {
    int32_t indent;
    std::string location;
    std::string shown;
  } rows[] = {
      {0, at3, "#\tthree\n"},
      {4, at3, "    \tthree\n"},
      {2, dir_ + "/f.c:0x1", "  one\n"},
      {2, dir_ + "/f.c:9", ""},
      {2, dir_ + "/f.c:0", ""},
      {2, dir_ + "/none.c:1", ""},
      // Names from an image's debug information: neither waits for a writer nor reads forever.
      {2, dir_ + "/fifo.c:1", ""},
      {2, "/dev/zero:1", ""},
      {2, dir_ + "/f.c:12x", "12x not a valid integer\n"},
  };
  for (const row &r : rows) {
    source_display.indent = r.indent;
    output_capture out;
    print_source_line(r.location);
    EXPECT_EQ(out.take(), r.shown) << r.location;
  }
}

TEST_F(SourceLines, SourcesAreFoundInTheSourceFolders) {
  // "../../lib/src/util.c" is tried in each folder whole, then as "src/util.c".
  mkdir((dir_ + "/one").c_str(), 0755);
  mkdir((dir_ + "/two").c_str(), 0755);
  mkdir((dir_ + "/two/src").c_str(), 0755);
  write_file(dir_ + "/two/src/util.c", "int util;\n");
  source_dir_add((dir_ + "/one").c_str());
  source_dir_add((dir_ + "/two").c_str());
  std::string name;
  FILE *f = source_file_open("../../lib/src/util.c", &name);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(name, dir_ + "/two/src/util.c");

  // A relative path is found whole in a folder.
  write_file(dir_ + "/one/main.c", "int main;\n");
  f = source_file_open("main.c", &name);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(name, dir_ + "/one/main.c");

  EXPECT_EQ(source_file_open("../../lib/src/none.c", &name), nullptr);
  EXPECT_EQ(source_file_open("../", &name), nullptr);

  source_display.indent = 1;
  output_capture out;
  print_source_line("../../lib/src/util.c:1");
  EXPECT_EQ(out.take(), " int util;\n");
}

TEST_F(SourceLines, LongPathsWork) {
  // Paths longer than any line buffer.
  std::string deep = dir_;
  for (int i = 0; i < 30; ++i) {
    deep += "/" + std::string(60, static_cast<char>('a' + i % 26));
    mkdir(deep.c_str(), 0755);
  }
  write_file(deep + "/f.c", "only\n");
  tool("sparc-elf-addr2line", deep + "/f.c:1\\n");
  source_image_set((deep + "/image.elf").c_str());
  std::string text;
  ASSERT_EQ(source_line_lookup(0x4, &text), 0);
  EXPECT_EQ(text, deep + "/f.c:1");
  EXPECT_EQ(log("sparc-elf-addr2line"), "-e\n" + deep + "/image.elf\n0x4\n--\n");
  source_display.indent = 0;
  output_capture out;
  print_source_line(text);
  EXPECT_EQ(out.take(), "#only\n");
}

TEST_F(SourceLines, ALocationIsShownWhenItChanges) {
  source_display.indent = 3;
  std::string last;
  output_capture out;
  EXPECT_EQ(source_location_changed("/a.c:1", &last, 1), 1);
  EXPECT_EQ(source_location_changed("/a.c:1", &last, 1), 0);
  EXPECT_EQ(source_location_changed("/a.c:2", &last, 0), 1);
  EXPECT_EQ(last, "/a.c:2");
  EXPECT_EQ(out.take(), "   /a.c:1\n");
}

}  // namespace
