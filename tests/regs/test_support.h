// Helpers of the register tests: captured output and a small fake memory
// behind the system's debug read and write.
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "core/machine.h"
#include "core/system_ops.h"
#include "tests/common/output_capture.h"

namespace regs_test {

using test_common::captured;

// Routes every print into captured() while alive.
class output_capture {
 public:
  output_capture() { test_common::capture_start(); }
  ~output_capture() { test_common::capture_stop(); }
  std::string take() { return test_common::take_output(); }
};

// Big-endian words at word addresses.
inline std::map<uint32_t, uint32_t> &memory() {
  static std::map<uint32_t, uint32_t> words;
  return words;
}

inline uint32_t fake_read(uint32_t address, void *buffer, uint32_t length) {
  auto *b = static_cast<unsigned char *>(buffer);
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t a = address + i;
    auto it = memory().find(a & ~3u);
    if (it == memory().end()) return i;
    b[i] = static_cast<unsigned char>(it->second >> (8 * (3 - (a & 3))));
  }
  return length;
}

inline uint32_t fake_write(uint32_t address, const void *buffer, uint32_t length) {
  auto *b = static_cast<const unsigned char *>(buffer);
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t a = address + i;
    auto it = memory().find(a & ~3u);
    if (it == memory().end()) return i;
    const uint32_t shift = 8 * (3 - (a & 3));
    it->second = (it->second & ~(0xFFu << shift)) | (uint32_t{b[i]} << shift);
  }
  return length;
}

// The test machine's debug access reaches the fake memory.
class fake_memory {
 public:
  fake_memory() {
    memory().clear();
    the_system_ops().debug_mem_read = fake_read;
    the_system_ops().debug_mem_write = fake_write;
  }
  ~fake_memory() { memory().clear(); }
  void set(uint32_t address, uint32_t value) { memory()[address] = value; }
  uint32_t get(uint32_t address) { return memory()[address]; }
};

}  // namespace regs_test
