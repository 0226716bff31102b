// Where the console keeps its history: the folder the CLI names, or a file in
// the current folder named after the shell; never a name the file system
// would refuse.
#include <gtest/gtest.h>

#include <string>

#include "lib/ui/cli/tclel.h"

namespace {

TEST(HistoryFileName, FolderShellAndLength) {
  const std::string long_folder = "/" + std::string(250, 'd') + "/";
  struct {
    const char *folder;
    const char *shell;
    std::string expected;
  } cases[] = {
      {"/home/u/.local/share/ziro/", nullptr, "/home/u/.local/share/ziro/history.dat"},
      {"/x/", "cli", "/x/history.dat"},
      {nullptr, "cli", "./cli_history.dat"},
      {nullptr, nullptr, "./ziro_history.dat"},  // no shell name: never a null text
      {long_folder.c_str(), nullptr, ""},        // 256 characters or more: no history file
  };
  for (const auto &c : cases)
    EXPECT_EQ(tclel_history_file_name(c.folder, c.shell), c.expected)
        << (c.folder ? c.folder : "(none)") << " " << (c.shell ? c.shell : "(none)");
}

}  // namespace
