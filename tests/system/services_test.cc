// The service tables and the module loader.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/cpu.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/run_loop.h"
#include "core/services.h"
#include "system/devices/irqctrl.h"
#include "system/machine.h"
#include "system/vorn3.h"
#include "tests/system/system_fixture.h"

namespace {

using systest::SystemTest;
using systest::take_output;

// The lambda fills the service tables during the build with a one-word argument list. The argument
// storage is static because the table keeps the very pointer, which the argv check compares.
TEST_F(SystemTest, ServiceTablesReachTheSimulatorAndTheSystem) {
  static char arg0[] = "ziro";
  static char *argv[] = {arg0, nullptr};
  build({}, [] { sim_services_fill(1, argv); });
  const sim_services *s = sim_services_table();
  EXPECT_EQ(s->config, &sim_configuration());
  // The default configuration has 8192 KiB of RAM and 32 MiB of SDRAM.
  EXPECT_EQ(s->config->ram_kib, 8192);
  EXPECT_EQ(s->config->sdram_mib, 32);
  EXPECT_EQ(s->now, sim_time);
  EXPECT_EQ(s->stop, sim_stop);
  EXPECT_EQ(s->revent_prearg, revent_prearg);
  EXPECT_EQ(s->argc, 1);
  EXPECT_EQ(s->argv[0], arg0);

  const cpu_services *c = cpu_services_table();
  EXPECT_EQ(c->snoop_address, module_snoop_address);
  uint32_t ccr = 0;
  // A last argument of 1 reads the control register and 0 writes it, as the two calls below show.
  c->ccr_access(0, &ccr, 1);
  EXPECT_EQ(ccr, 0x20000u);
  ccr = 0xF;
  c->ccr_access(0, &ccr, 0);
  EXPECT_EQ(cpu_array()[0].ccr & 0xFu, 0xFu);
  c->power_down(0);
  EXPECT_EQ(cpu_array()[0].powerdown, static_cast<uint32_t>(POWERDOWN_SERVICES));
  // The power-down mark is cleared so that processor 0 can run again in later steps.
  cpu_array()[0].powerdown = 0;

  const bus_services *b = bus_services_table();
  const uint32_t w = 0xCAFEF00Du;
  // A round trip through bus index 2; both calls answer 0 on success.
  EXPECT_EQ(b->write_words(2, 0x40000100u, &w, 1), 0);
  uint32_t back = 0;
  EXPECT_EQ(b->read_words(2, 0x40000100u, &back, 1), 0);
  EXPECT_EQ(back, w);

  // An interrupt pulse through the bus table reaches the controller.
  nivra_main().pending = 0;
  b->irq_pulse(5);
  EXPECT_NE(nivra_main().pending & (1u << 5), 0u);

  // The stop service sets break_flag to 4, and it is reset so that the flag reaches no later run.
  s->stop();
  EXPECT_EQ(break_flag().load(), 4);
  break_flag().store(0);
}

TEST_F(SystemTest, ModuleLoaderMessages) {
  void *fn = nullptr;
  // On failure module_load answers 1, prints why and leaves fn null.
  EXPECT_EQ(module_load("no_such_module.so", "init", &fn), 1);
  EXPECT_EQ(take_output(), "Could not open module no_such_module.so\n");
  EXPECT_EQ(fn, nullptr);

  EXPECT_EQ(module_load("libm.so.6", "no_such_function_here", &fn), 1);
  EXPECT_EQ(take_output(), "no_such_function_here not found\n");

  EXPECT_EQ(module_load("libm.so.6", "cos", &fn), 0);
  EXPECT_NE(fn, nullptr);
  // rfind at position 0 tests for a prefix, because the address that follows varies from run to
  // run.
  EXPECT_EQ(take_output().rfind("loaded cos (libm.so.6:0x", 0), 0u);
}

TEST_F(SystemTest, ModuleNamesWithoutADirectoryAreSearchedInTheModulePath) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run in parallel out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("ziro_modules_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path libm;
  // With no break in the loop, libm ends up as the last candidate that exists.
  for (const char *candidate :
       {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6",
        "/lib64/libm.so.6", "/usr/lib/libm.so.6"})
    if (fs::exists(candidate)) libm = candidate;
  if (libm.empty()) GTEST_SKIP() << "no libm to copy";
  fs::copy_file(libm, dir / "ziro_test_module.so", fs::copy_options::overwrite_existing);

  void *fn = nullptr;
  unsetenv("ZIRO_MODULE_PATH");
  // With the variable unset, a bare name is not found.
  EXPECT_EQ(module_load("ziro_test_module.so", "sin", &fn), 1);
  const std::string path = "/nonexistent:" + dir.string();
  setenv("ZIRO_MODULE_PATH", path.c_str(), 1);
  // Discards the first call's message, so a failure shows only the second call's output; the
  // missing first directory shows that the search goes on to the next one.
  take_output();
  EXPECT_EQ(module_load("ziro_test_module.so", "sin", &fn), 0) << take_output();
  EXPECT_NE(fn, nullptr);
  unsetenv("ZIRO_MODULE_PATH");
  fs::remove_all(dir);
}

}  // namespace
