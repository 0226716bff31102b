// Start-up option parsing as the program runs it: model defaults, then the phased parse of
// the configuration file and the command line, in a child process with HOME pointed at a
// fresh temporary folder. The child prints what the test asks about.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/common/child_process.h"

namespace startup_test {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file into the home folder; returns its path.
  std::string write_home_file(const std::string &name, const std::string &content);
  std::string home_path(const std::string &name) const { return home + "/" + name; }

  // Runs the rc file look-up and config_parse_options ("ziro", args) in a child, after
  // `prepare` changed the fresh machine. After a successful parse `report` runs in the
  // child; the status is the parse's result.
  test_common::child_result start(const std::vector<std::string> &args,
                                  const std::function<void()> &report = nullptr,
                                  const std::function<void()> &prepare = nullptr);

  std::string home;
};

// The start-up commands, or "(none)".
std::string startup_commands();

}  // namespace startup_test
