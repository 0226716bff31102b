// The simulator's front end: messages, symbols hand-over and the last image name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "libloader/loader/image_load.h"
#include "tests/loader/image_builder.h"

namespace {

// State shared by the host callbacks below; SetUp resets it before each test.
std::string printed;
bytes memory(0x10000);
int flushes, clears, handovers;
int32_t handed_count;

// Appends each message to printed, cut to 1023 characters by vsnprintf. It returns the length
// vsnprintf reports.
int capture(const char *format, va_list ap) {
  char buf[1024];
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  printed += buf;
  return n;
}

// Returns the byte count stored, not an error code: 0 for a start outside RAM, less than length at
// the end. Example: 0x20 bytes at 0x4000fff0 stores 16 and returns 16.
uint32_t bus_write(uint32_t address, const uint8_t *data, uint32_t length) {
  // RAM at 0x40000000; a write that runs past its end stores what fits.
  if (address < 0x40000000 || address - 0x40000000 >= memory.size()) return 0;
  const uint32_t offset = address - 0x40000000;
  const uint32_t n = std::min<uint32_t>(length, memory.size() - offset);
  std::memcpy(memory.data() + offset, data, n);
  return n;
}

// Callbacks in member order: bus write, a flush counter, a clear that also frees the current
// loader state, and a handover that records the table size. The last member is null.
const image_load_host host = {
    bus_write,
    [] { flushes++; },
    [] {
      clears++;
      loader_current_free();
    },
    [](const symbol_table *t) {
      handovers++;
      handed_count = t->count;
    },
    nullptr,
};

// Installs capture and host before each test and removes both after it.
class ImageLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    loader_set_print(capture);
    image_load_set_host(&host);
    printed.clear();
    std::fill(memory.begin(), memory.end(), 0);
    flushes = clears = handovers = 0;
    handed_count = 0;
  }
  void TearDown() override {
    loader_set_print(nullptr);
    image_load_set_host(nullptr);
    for (const std::string &p : paths) unlink(p.c_str());
  }
  // Recording the path lets TearDown unlink the file even when an assertion ends the test early.
  std::string file(const std::string &name, const bytes &content) {
    paths.push_back(temp_image(name, content));
    return paths.back();
  }
  std::vector<std::string> paths;
};

void write_bytes(const std::string &path, const bytes &content) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(content.data()),
             static_cast<std::streamsize>(content.size()));
}

// text_address lets a test push .text past RAM: at 0x4000ffe0 only 32 of its 64 bytes fit.
bytes program(uint64_t text_address = 0x40000000) {
  elf_spec s;
  s.entry = 0x40000020;
  s.sections = {{".text", 1, 6, text_address, pattern(64), 0},
                {".data", 1, 3, 0x40001000, pattern(16, 3), 0}};
  s.symbols = {{"_start", 0x40000020, 8, SYMBOL_BIND_GLOBAL << 4 | SYMBOL_TYPE_FUNC, 1},
               {"main", 0x40000000, 32, SYMBOL_BIND_GLOBAL << 4 | SYMBOL_TYPE_FUNC, 1}};
  return build_elf(s);
}

// Three symbols are expected for two named ones, because the builder writes an empty entry 0
// first.
TEST_F(ImageLoad, ElfPrintsSectionsAndSymbolCount) {
  const std::string path = file("ok.elf", program());
  uint32_t entry = 1;
  ASSERT_EQ(image_load_file(path.c_str(), 0, &entry), 0);
  EXPECT_EQ(printed,
            "section: .text, addr: 0x40000000, size: 64 bytes\n"
            "section: .data, addr: 0x40001000, size: 16 bytes\n"
            "read 3 symbols\n\n");
  EXPECT_EQ(entry, 0x40000020u);
  EXPECT_EQ(bytes(memory.begin(), memory.begin() + 64), pattern(64));
  EXPECT_EQ(flushes, 2);
  EXPECT_EQ(clears, 1);
  EXPECT_EQ(handovers, 1);
  EXPECT_EQ(handed_count, 3);
  ASSERT_NE(image_last_name(), nullptr);
  EXPECT_EQ(std::string(image_last_name()), path);
  ASSERT_NE(loader_current(), nullptr);
  EXPECT_EQ(loader_current()->format, image_format::elf);
}

// The entry out parameter starts at 7 and must come back 0 when the file is missing.
TEST_F(ImageLoad, MissingFile) {
  uint32_t entry = 7;
  EXPECT_EQ(image_load_file("/nonexistent/ziro.elf", 0, &entry), LOADER_ERR_FILE);
  EXPECT_EQ(printed, "Could not load file /nonexistent/ziro.elf: No such file or directory\n");
  EXPECT_EQ(entry, 0u);
}

// The second argument 1 asks for symbols only, which an S-record file cannot supply.
TEST_F(ImageLoad, SymbolsFromAFileThatIsNotElf) {
  const std::string path = file("notelf.srec", to_bytes(srec_line(3, 0x40000000, pattern(16))));
  EXPECT_EQ(image_load_file(path.c_str(), 1, nullptr), LOADER_ERR_FORMAT);
  EXPECT_EQ(printed, "Could not load symbols from file " + path + ": Incorrect format\n");
}

// A partial write fails the whole load, and no symbols are handed over.
TEST_F(ImageLoad, WriteOutsideMemory) {
  const std::string path = file("outside.elf", program(0x4000ffe0));
  EXPECT_EQ(image_load_file(path.c_str(), 0, nullptr), LOADER_ERR_MEMORY_OP);
  EXPECT_EQ(printed,
            "section: .text, addr: 0x4000ffe0, size: 64 bytes\n"
            "Load aborted\n"
            "Load address outside physical memory\n"
            "Could not load file " +
                path + ": Error performing memory operation\n");
  EXPECT_EQ(handovers, 0);
}

// The escape byte 0x1b is printed as '.' while the rest of the name is kept.
TEST_F(ImageLoad, SectionNamesAreShownPrintable) {
  elf_spec s;
  s.sections = {{".te\x1b[2Jxt", 1, 6, 0x40000000, pattern(8), 0}};
  const std::string path = file("names.elf", build_elf(s));
  ASSERT_EQ(image_load_file(path.c_str(), 0, nullptr), 0);
  EXPECT_EQ(printed, "section: .te.[2Jxt, addr: 0x40000000, size: 8 bytes\n");
}

TEST_F(ImageLoad, AddressesAbovePhysicalSpaceAreOutsideMemory) {
  // Without the check the write would wrap to 0x40000000.
  elf_spec s;
  // A 64-bit image puts .text at 0x140000000, beyond 32 bits. The load must fail and leave memory
  // zero. A direct write crossing 2^32 from 0xfffffff0 must also fail.
  s.elf_class = 2;
  s.machine = 43;
  s.sections = {{".text", 1, 6, 0x140000000, pattern(8), 0}};
  const std::string path = file("high.elf", build_elf(s));
  EXPECT_EQ(image_load_file(path.c_str(), 0, nullptr), LOADER_ERR_MEMORY_OP);
  EXPECT_EQ(memory, bytes(0x10000, 0));
  EXPECT_EQ(image_load_write_cb(0xfffffff0, memory.data(), 0x20, nullptr), LOADER_ERR_MEMORY_OP);
}

// Each load attempt clears once, so clears reaches 2. The failed second load leaves an empty table
// and keeps the first path as the last name.
TEST_F(ImageLoad, SecondLoadDropsTheFirstSymbols) {
  const std::string good = file("first.elf", program());
  ASSERT_EQ(image_load_file(good.c_str(), 0, nullptr), 0);
  const std::string bad = file("second.elf", program(0x4000ffe0));
  EXPECT_NE(image_load_file(bad.c_str(), 0, nullptr), 0);
  EXPECT_EQ(clears, 2);
  EXPECT_EQ(handovers, 1) << "the failed load hands over no symbols";
  EXPECT_EQ(loader_current()->symbols.count, 0);
  EXPECT_EQ(std::string(image_last_name()), good) << "the last name changes only on success";
}

// This host accepts writes only at address 0, in any length, and sets the other callbacks to null.
TEST_F(ImageLoad, OtherFilesLoadAsBinaryAtZero) {
  // With RAM at 0 for this test.
  static const image_load_host zero_host = {
      [](uint32_t address, const uint8_t *, uint32_t length) { return address == 0 ? length : 0u; },
      nullptr, nullptr, nullptr, nullptr};
  image_load_set_host(&zero_host);
  const std::string path = file("data.bin", bytes(40, 0x5a));
  uint32_t entry = 9;
  ASSERT_EQ(image_load_file(path.c_str(), 0, &entry), 0);
  EXPECT_EQ(printed, "section: Binary data, addr: 0x0, size: 40 bytes\n");
  EXPECT_EQ(entry, 0u) << "an entry point of 0 leaves the out entry at 0";
}

// image_load_file rejects the unrecognized 20-byte file as a parse error. image_load_binary stores
// the same bytes at 0x40000100, offset 0x100 in memory.
TEST_F(ImageLoad, ShortFileAndBload) {
  const std::string path = file("short.bin", bytes(20, 1));
  EXPECT_EQ(image_load_file(path.c_str(), 0, nullptr), LOADER_ERR_PARSE);
  EXPECT_EQ(printed, "Could not load file " + path + ": Error parsing the file\n");
  printed.clear();
  ASSERT_EQ(image_load_binary(path.c_str(), 0x40000100), 0);
  EXPECT_EQ(printed, "section: Binary data, addr: 0x40000100, size: 20 bytes\n");
  EXPECT_EQ(bytes(memory.begin() + 0x100, memory.begin() + 0x114), bytes(20, 1));
}

// Symbols-only mode prints the count and leaves memory untouched.
TEST_F(ImageLoad, SymbolsOnly) {
  const std::string path = file("syms.elf", program());
  ASSERT_EQ(image_load_file(path.c_str(), 1, nullptr), 0);
  EXPECT_EQ(printed, "read 3 symbols\n\n");
  EXPECT_EQ(memory, bytes(0x10000, 0));
}

// A path of any length names its own file; cut at 255 characters this one
// would name another file, which holds other bytes.
TEST_F(ImageLoad, LongPathsLoadTheirOwnFile) {
  // Three 100-character components push the path past 255 characters. A second file at the path's
  // first 255 characters holds pattern(16, 7), so a cut path would load the wrong bytes.
  const std::string root =
      std::string(::testing::TempDir()) + "ziro_long_" + std::to_string(getpid());
  const std::string dir = root + "/" + std::string(100, 'a') + "/" + std::string(100, 'b');
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + std::string(100, 'c') + ".srec";
  ASSERT_GT(path.size(), 255u);
  const std::string cut = path.substr(0, 255);
  write_bytes(path, to_bytes(srec_line(3, 0x40000000, pattern(16))));
  write_bytes(cut, to_bytes(srec_line(3, 0x40000000, pattern(16, 7))));
  ASSERT_EQ(image_load_file(path.c_str(), 0, nullptr), 0) << printed;
  EXPECT_EQ(bytes(memory.begin(), memory.begin() + 16), pattern(16));
  EXPECT_EQ(loader_current()->path, path);
  EXPECT_EQ(std::string(image_last_name()), path);
  std::filesystem::remove_all(root);
}

// HOME points at the temporary folder so "~/name" resolves to the file. HOME is restored before
// any assertion, so a failure does not leave it changed.
TEST_F(ImageLoad, HomeIsExpanded) {
  const std::string path = file("home.srec", to_bytes(srec_line(3, 0x40000000, pattern(16))));
  const std::string dir = path.substr(0, path.rfind('/'));
  const char *old = std::getenv("HOME");
  const std::string saved = old ? old : "";
  setenv("HOME", dir.c_str(), 1);
  const std::string tilde = "~" + path.substr(path.rfind('/'));
  const int rc = image_load_file(tilde.c_str(), 0, nullptr);
  if (old)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
  ASSERT_EQ(rc, 0);
  // The stored last name is the expanded path, not the tilde form.
  EXPECT_EQ(std::string(image_last_name()), path);
}

}  // namespace
