/*
 * Loads a target program as the debugger would, through a load host that carries the debug memory
 * writer and the symbol hooks, and then runs processor 0 to one breakpoint. SetUp installs the
 * host before any load_program call, and TearDown clears the symbols and the host before the base
 * teardown.
 */
#include "tests/debug/program_fixture.h"

#include "core/machine.h"
#include "core/run_loop.h"
#include "debug/symbols.h"
#include "system/target_memory.h"
#include "tests/common/test_image.h"

namespace debugtest {

void ProgramTest::SetUp() {
  SystemTest::SetUp();
  host = image_load_host{systest::debug_load_write, systest::caches_flush_all, nullptr, nullptr,
                         nullptr};
  symbols_fill_load_host(&host);
  image_load_set_host(&host);
  loader_set_print(sim_vprintf);
}

void ProgramTest::TearDown() {
  symbols_clear();
  image_load_set_host(nullptr);
  loader_set_print(nullptr);
  SystemTest::TearDown();
}

void ProgramTest::load_program(const char *program,
                               const std::function<void(const std::string &path)> &before_start) {
  const std::string path = test_common::target_path(program);
  uint32_t entry = 0;
  ASSERT_EQ(image_load_file(path.c_str(), 0, &entry), 0) << systest::take_output();
  image_entry_known() = 1;
  image_entry_address() = entry;
  if (before_start) before_start(path);
  run_start_hooks();
  // Drains the loader and hook messages, so the test's later take_output calls see only what the
  // test itself caused.
  systest::take_output();
}

void ProgramTest::run_to_breakpoint(uint32_t address) {
  cpu_state *cpu = &cpu_array()[0];
  breakpoints[0] = {address, 1};
  // The one-entry array is a fixture member, so it outlives this call while the cpu still points
  // at it.
  cpu->breakpoints = breakpoints;
  cpu->bp_count = 1;
  test_common::run_unbounded();
  systest::take_output();
}

}  // namespace debugtest
