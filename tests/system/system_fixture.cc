/*
 * Captures the simulator's shell output in one process-wide string and gives each test a full
 * machine built the way start-up builds it. SetUp installs the capture hooks and empties the
 * buffer. build creates the machine, applies each named option, runs the optional callback, then
 * starts the system with fresh terminals. TearDown destroys the machine, frees the terminals and
 * removes the hooks. take_output hands over everything captured so far and leaves the buffer
 * empty.
 */
#include "tests/system/system_fixture.h"

#include "core/cpu.h"
#include "core/cpu_config.h"
#include "core/machine.h"
#include "core/services.h"
#include "system/amba_bus.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/devices/mctrl.h"
#include "system/machine.h"
#include "system/vorn3.h"

namespace systest {
namespace {

// Always reports active, so every shell write is appended while the hooks are installed.
bool capture_active() { return true; }
void capture_write(const char *text, size_t length) { captured().append(text, length); }
const shell_output_hooks kCapture = {capture_active, capture_write};

}  // namespace

std::string &captured() {
  // A function-local static, so the buffer exists before the hooks first write to it.
  static std::string text;
  return text;
}

std::string take_output() {
  std::string s = std::move(captured());
  // A moved-from string has no guaranteed contents, so it is cleared before the next capture.
  captured().clear();
  return s;
}

void SystemTest::SetUp() {
  output_set_shell_hooks(&kCapture);
  captured().clear();
}

void SystemTest::TearDown() {
  machine_destroy();
  if (terminals) aterm_free(terminals);
  terminals = nullptr;
  output_set_shell_hooks(nullptr);
}

void SystemTest::build(std::initializer_list<std::pair<const char *, const char *>> options,
                       const std::function<void()> &after_options) {
  machine_create();
  for (const auto &o : options) {
    const vorn3_option *opt = vorn3_option_find(o.first);
    // A failed ASSERT leaves build at the first unknown or refused option, so startup is skipped.
    ASSERT_NE(opt, nullptr) << o.first;
    ASSERT_EQ(vorn3_option_apply(*opt, o.second), 0) << o.first;
  }
  if (after_options) after_options();
  aterm_params params{};
  terminals = aterm_new(&params);
  vorn3_startup_params p;
  p.terminals = terminals;
  // On failure the captured start-up output is printed with the message.
  ASSERT_EQ(vorn3_startup(p), 0) << captured();
}

uint32_t debug_load_write(uint32_t address, const uint8_t *bytes, uint32_t length) {
  return debug_mem_write(address, bytes, length);
}

void caches_flush_all() {
  for (int i = 0; i < cpu_count(); ++i) cpu_caches_flush(&cpu_array()[i]);
}

void write_be(uint32_t address, uint32_t value) {
  // Most significant byte first: 0x11223344 is written as 11 22 33 44.
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  debug_mem_write(address, b, 4);
}

}  // namespace systest
