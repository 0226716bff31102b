// The default system built as start-up builds it, with a shell session whose
// commands are the program's own, the loader connected, and everything the
// commands show kept for comparison.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "lib/ui/aterm/aterm.h"
#include "lib/ui/console/program_env.h"
#include "lib/ui/console/tclsh.h"

namespace cmdtest {

class CommandTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // A fresh machine with its defaults, then the options (name and word, null
  // word for none), then the build, the session and the loader.
  void build(std::initializer_list<std::pair<const char *, const char *>> options = {},
             const std::function<void()> &after_options = nullptr);

  // Evaluates as the console does: the result text, the code in *code.
  std::string eval(const std::string &script, int *code = nullptr);
  std::string ok(const std::string &script);     // must succeed
  std::string fails(const std::string &script);  // must fail: the result
  // What the commands showed since the last call.
  std::string shown();

  // $ZIRO_TARGET_DIR/<name>
  static std::string target(const std::string &name);
  // The same as one word of a Tcl command: the path may hold blanks.
  static std::string target_word(const std::string &name);
  // Loads the frames program and runs the scenario until it spins.
  void run_scenario(int scenario, const char *instructions = "20000");

  std::string out;
  aterm_set *terminals = nullptr;
  program_env *env = nullptr;
  tclsh *session = nullptr;
};

}  // namespace cmdtest
