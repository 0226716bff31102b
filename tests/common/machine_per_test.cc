// Every test runs on a machine of its own: machine_create before the test's
// fixture is made, machine_destroy after it is gone. Test systems that build
// their machine themselves (flat::setup, memsys::setup, SystemTest::build)
// replace this one with a fresh one of their own.
#include <gtest/gtest.h>

#include "system/machine.h"

namespace {

class machine_per_test : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo &) override { machine_create(); }
  void OnTestEnd(const testing::TestInfo &) override { machine_destroy(); }
};

const bool installed = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new machine_per_test);
  return true;
}();

}  // namespace
