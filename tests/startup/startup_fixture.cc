/*
 * Runs the program's start-up steps for each test in a child process. SetUp makes a fresh folder
 * with mkdtemp, and TearDown removes it and ignores errors. In the child, start points HOME and
 * the working folder at that folder, creates the machine, runs the optional prepare hook, looks up
 * the rc file, then calls config_parse_options. report runs only when the parse returns 0, and the
 * child's status is that return value.
 */
#include "tests/startup/startup_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "frontend/config.h"
#include "frontend/startup_state.h"
#include "system/amba_bus.h"
#include "system/devices/mctrl.h"
#include "system/machine.h"
#include "system/vorn3.h"

namespace startup_test {

void Startup::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ziro-startup-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  home = pattern;
}

void Startup::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}

std::string Startup::write_home_file(const std::string &name, const std::string &content) {
  const std::string path = home_path(name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

test_common::child_result Startup::start(const std::vector<std::string> &args,
                                         const std::function<void()> &report,
                                         const std::function<void()> &prepare) {
  return test_common::run_in_child([&] {
    setenv("HOME", home.c_str(), 1);
    // 99 marks a failed chdir, apart from the parse results 0 and 1.
    if (chdir(home.c_str()) != 0) return 99;
    machine_create();
    if (prepare) prepare();
    rc_file_load();
    std::vector<std::string> words = args;
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    // The trailing null ends the argv array and is not counted in the argument count passed next.
    argv.push_back(nullptr);
    int rc = config_parse_options("ziro", static_cast<int>(words.size()), argv.data());
    if (rc == 0 && report) report();
    return rc;
  });
}

std::string startup_commands() {
  const char *text = startup_commands_text();
  return text ? text : "(none)";
}

}  // namespace startup_test
