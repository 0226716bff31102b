// A SPARC program of target/ loaded on the default system as the debugger
// loads one: through the debugger's memory path, with its symbols.
#pragma once
#include <functional>
#include <string>

#include "core/cpu.h"
#include "libloader/loader/image_load.h"
#include "tests/system/system_fixture.h"

namespace debugtest {

class ProgramTest : public systest::SystemTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads the program on the system built before and starts it; `before_start`
  // sees the image's path before the run-start hooks.
  void load_program(const char *program,
                    const std::function<void(const std::string &path)> &before_start = nullptr);
  // Runs until processor 0 arrives at the address (a breakpoint there).
  void run_to_breakpoint(uint32_t address);

  image_load_host host{};
  breakpoint_entry breakpoints[1]{};
};

}  // namespace debugtest
