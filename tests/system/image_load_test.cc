// Images loaded into the default system's memories: every byte lands in
// storage that the processor reads back at that address, or the load fails
// with the loader's "outside physical memory" error naming the section.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "libloader/loader/image_load.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/machine.h"
#include "tests/loader/image_builder.h"
#include "tests/system/system_fixture.h"

namespace {

using systest::SystemTest;

std::string printed;

int capture(const char *format, va_list ap) {
  char buf[1024];
  const int n = std::vsnprintf(buf, sizeof buf, format, ap);
  printed += buf;
  return n;
}

uint32_t load_write(uint32_t address, const uint8_t *data, uint32_t length) {
  return image_mem_write(address, data, length);
}

void caches_flush() {
  for (int i = 0; i < cpu_count(); ++i) cpu_caches_flush(&cpu_array()[i]);
}

const image_load_host kHost = {load_write, caches_flush, nullptr, nullptr, nullptr};

class ImageStorage : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    printed.clear();
    loader_set_print(capture);
    image_load_set_host(&kHost);
  }
  void TearDown() override {
    image_load_set_host(nullptr);
    loader_set_print(nullptr);
    loader_current_free();
    for (const std::string &p : paths) unlink(p.c_str());
    SystemTest::TearDown();
  }
  // An image with one section of `length` bytes at `address`.
  std::string image(const std::string &name, uint64_t address, uint32_t length) {
    elf_spec s;
    s.entry = address;
    s.sections = {{".text", 1, 6, address, pattern(length), 0}};
    paths.push_back(temp_image(name, build_elf(s)));
    return paths.back();
  }
  bytes read_back(uint32_t address, uint32_t length) {
    bytes b(length);
    EXPECT_EQ(debug_mem_read(address, b.data(), length), length);
    return b;
  }
  std::vector<std::string> paths;
};

// With one 8 MiB bank the bank select wraps at 0x48000000 onto 0x40000000; the
// straddling section would keep only the bytes before the end of SRAM.
TEST_F(ImageStorage, BytesWithoutStorageFailTheLoad) {
  struct row {
    const char *name;
    uint32_t address;
    uint32_t length;
  } rows[] = {
      {"unpopulated_bank.elf", 0x48000000u, 64},
      {"past_sram.elf", 0x407FFFF0u, 32},
      {"between_memories.elf", 0x20000000u, 16},
  };
  build();
  const bytes untouched = read_back(0x40000000u, 64);
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    printed.clear();
    const std::string path = image(r.name, r.address, r.length);
    EXPECT_EQ(image_load_file(path.c_str(), 0, nullptr), LOADER_ERR_MEMORY_OP);
    char section[96];
    std::snprintf(section, sizeof section, "section: .text, addr: 0x%x, size: %u bytes\n",
                  r.address, r.length);
    EXPECT_EQ(printed, std::string(section) +
                           "Load aborted\n"
                           "Load address outside physical memory\n"
                           "Could not load file " +
                           path + ": Error performing memory operation\n");
    EXPECT_EQ(read_back(0x40000000u, 64), untouched) << "nothing lands on another address";
  }
}

TEST_F(ImageStorage, EveryMemoryTakesItsBytes) {
  struct row {
    const char *name;
    uint32_t address;
  } rows[] = {
      {"prom.elf", 0x00000100u},
      {"sram_end.elf", 0x407FFFC0u},
      {"sdram.elf", 0x60000000u},
  };
  build();
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(image_load_file(image(r.name, r.address, 64).c_str(), 0, nullptr), 0) << printed;
    EXPECT_EQ(read_back(r.address, 64), pattern(64));
  }
}

// Two banks of 4 MiB: a section across the bank boundary fills both banks.
TEST_F(ImageStorage, ASectionAcrossTwoBanks) {
  build({}, [] { memctrl_main().config.sram_banks = 2; });
  ASSERT_EQ(image_load_file(image("banks.elf", 0x403FFFE0u, 64).c_str(), 0, nullptr), 0) << printed;
  EXPECT_EQ(read_back(0x403FFFE0u, 64), pattern(64));
}

}  // namespace
