// The library's entries inside the interactive program, which is not in library mode.
#include <gtest/gtest.h>

#include <string>

#include "frontend/include/ziro/ziro.h"
#include "frontend/program.h"
#include "tests/common/output_capture.h"

namespace {

// With library_mode 0, each library entry returns 1 and prints a line naming itself. The lambdas
// capture nothing, so they convert to the plain function pointers the table stores.
TEST(LibraryEntries, AreRefusedOutsideLibraryMode) {
  library_mode = 0;
  test_common::capture_start();
  struct row {
    int (*call)();
    const char *message;
  };
  const row rows[] = {
      {[] { return ziro_cmd("expr 1"); }, "ziro_cmd is not allowed outside of ZIROAPI\n"},
      {[] { return ziro_cmdf("expr %d", 1); }, "ziro_cmdf is not allowed outside of ZIROAPI\n"},
      {[] { return lib_run(nullptr, nullptr, nullptr); },
       "lib_run is not allowed outside of ZIROAPI\n"},
      {[] { return lib_console_open(); }, "lib_console_open is not allowed outside of ZIROAPI\n"},
      {[] { return lib_console_close(); }, "lib_console_close is not allowed outside of ZIROAPI\n"},
      {[] { return lib_gdb_custom_io(nullptr, nullptr, nullptr); },
       "lib_gdb_custom_io is not allowed outside of ZIROAPI\n"},
  };
  // take_output drains the capture after every call, so each message is matched on its own and not
  // mixed with the previous one.
  for (const row &r : rows) {
    EXPECT_EQ(r.call(), 1) << r.message;
    EXPECT_EQ(test_common::take_output(), r.message);
  }
  test_common::capture_stop();
}

}  // namespace
