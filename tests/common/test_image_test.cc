// The test systems' image loading: what reaches memory, and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "tests/common/test_image.h"

namespace {

// A sparse byte map stands in for the test system's memory. It is static so that take_all, a plain
// function pointer with no user data, can reach it. Each test that reads it clears it first.
std::map<uint32_t, uint8_t> &memory() {
  static std::map<uint32_t, uint8_t> bytes;
  return bytes;
}

// Memory that takes everything.
bool take_all(uint32_t address, const uint8_t *bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) memory()[address + i] = bytes[i];
  return true;
}
// Refuses every write, so the first segment loaded ends the load as outside RAM.
bool refuse_all(uint32_t, const uint8_t *, uint32_t) { return false; }

// Writes bytes to a file under the test temporary directory. It returns the path even when fopen
// fails, so the load is still tried and the test's own check shows what went wrong.
std::string temp_file(const std::string &name, const std::string &bytes) {
  // The process id keeps parallel runs of this test apart.
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::FILE *f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

TEST(TestImage, TargetProgramLoadsAtItsLinkAddress) {
  memory().clear();
  uint32_t entry = 0;
  EXPECT_EQ(test_common::load_elf(test_common::target_path("core_atomics"), take_all, &entry), "");
  // core_atomics is linked and entered at 0x40000000, so the lowest address written must be
  // exactly that.
  EXPECT_EQ(entry, 0x40000000u);
  ASSERT_FALSE(memory().empty());
  EXPECT_EQ(memory().begin()->first, 0x40000000u);
}

TEST(TestImage, RefusesWhatItCannotLoad) {
  const std::string not_elf = temp_file("not_elf.bin", "hello, this is no image at all");
  // The ELF magic followed by class 1 and data 1 makes a 32-bit but little-endian header, padded
  // out to 64 bytes (7 + 57).
  std::string little = std::string(
                           "\x7f"
                           "ELF\x01\x01\x01",
                           7) +
                       std::string(57, '\0');
  const std::string little_elf = temp_file("little.elf", little);
  // Big-endian, 32-bit, machine 3 (not SPARC).
  std::string other = std::string(
                          "\x7f"
                          "ELF\x01\x02\x01",
                          7) +
                      std::string(9, '\0') + std::string("\x00\x02\x00\x03", 4) +
                      std::string(44, '\0');
  const std::string other_elf = temp_file("other.elf", other);
  struct {
    std::string path;
    const char *error;
  } const cases[] = {
      {"/no/such/file.elf", "cannot open /no/such/file.elf"},
      {not_elf, "not a 32-bit big-endian ELF file"},
      {little_elf, "not a 32-bit big-endian ELF file"},
      {other_elf, "not a SPARC image"},
  };
  for (const auto &c : cases) {
    // 7 is a marker value. Every refusal happens before entry is written, so it must come back
    // unchanged.
    uint32_t entry = 7;
    EXPECT_EQ(test_common::load_elf(c.path, take_all, &entry), c.error) << c.path;
    EXPECT_EQ(entry, 7u);
  }
  // The nonexistent path is left out, since there is no file to remove.
  for (const std::string &path : {not_elf, little_elf, other_elf}) std::remove(path.c_str());
}

TEST(TestImage, ImageOutsideTheMemoryIsRefused) {
  uint32_t entry = 0;
  EXPECT_EQ(test_common::load_elf(test_common::target_path("core_atomics"), refuse_all, &entry),
            "segment outside RAM");
}

}  // namespace
