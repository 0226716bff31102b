// The default system built as start-up builds it, with the simulator's output
// captured; options are applied between the defaults and the build.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/output.h"
#include "lib/ui/aterm/aterm.h"

namespace systest {

std::string &captured();

// The loader's host calls for tests: writes through the debugger's memory path and
// flushes every processor's caches.
uint32_t debug_load_write(uint32_t address, const uint8_t *bytes, uint32_t length);
void caches_flush_all();
// One big-endian word through the debugger's memory path.
void write_be(uint32_t address, uint32_t value);
std::string take_output();

class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh machine with its defaults, then the options (name and word, null
  // word for none), then the build.
  void build(std::initializer_list<std::pair<const char *, const char *>> options = {},
             const std::function<void()> &after_options = nullptr);
  aterm_set *terminals = nullptr;
};

}  // namespace systest
