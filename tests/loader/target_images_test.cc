// Images of a SPARC program built with the cross compiler and objcopy: ELF,
// S-record and raw binary, and an a.out made from the raw binary, must put the
// same bytes into memory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "libloader/loader/image_file.h"
#include "libloader/loader/loader.h"
#include "tests/loader/image_builder.h"

namespace {

// Keeps only addresses actually written, so formats can be compared byte by byte and gaps show up
// as missing keys.
struct sparse_memory {
  std::map<uint64_t, uint8_t> bytes_at;
  int flushes = 0;
};

// Never fails; a later write to the same address replaces the earlier byte.
int sparse_write(uint64_t address, const uint8_t *data, uint32_t length, void *user) {
  auto *m = static_cast<sparse_memory *>(user);
  for (uint32_t i = 0; i < length; i++) m->bytes_at[address + i] = data[i];
  return 0;
}

int sparse_flush(void *user) {
  static_cast<sparse_memory *>(user)->flushes++;
  return 0;
}

// With the variable unset the prefix is empty, so the name is looked up at the filesystem root.
std::string target_file(const std::string &name) {
  const char *dir = std::getenv("ZIRO_TARGET_DIR");
  return std::string(dir ? dir : "") + "/" + name;
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The context's user points at memory inside this same struct, so it must stay in place while the
// context is used.
struct loaded {
  int rc;
  std::unique_ptr<loader_context> ctx;
  sparse_memory memory;
};

// force_binary also turns off symbol reading.
void load_path(loaded &out, const std::string &path, uint64_t address = 0, int force_binary = 0) {
  out.ctx = loader_context_new();
  out.ctx->path = path;
  out.ctx->write = sparse_write;
  out.ctx->flush = sparse_flush;
  out.ctx->user = &out.memory;
  out.ctx->load_data = 1;
  out.ctx->want_symbols = !force_binary;
  out.ctx->force_binary = force_binary;
  out.ctx->chunk_size = 1024;
  out.rc = loader_load_file(out.ctx.get(), address);
}

// Linear search by name; index is set only when the name is found.
const symbol_entry *find(const loader_context &ctx, const char *name, int *index) {
  for (int i = 0; i < ctx.symbols.count; i++)
    if (std::strcmp(symbol_table_name(ctx.symbols, ctx.symbols.entries[i]), name) == 0) {
      *index = i;
      return &ctx.symbols.entries[i];
    }
  return nullptr;
}

struct image_case {
  const char *name;
  uint64_t base;  // lowest load address
};
void PrintTo(const image_case &c, std::ostream *os) { *os << c.name; }

class TargetImage : public ::testing::TestWithParam<image_case> {};

TEST_P(TargetImage, EveryFormatLoadsTheSameBytes) {
  const std::string name = GetParam().name;
  const uint64_t base = GetParam().base;
  const std::string elf = target_file(name + ".elf");
  if (!exists(elf)) GTEST_SKIP() << elf << " was not built";

  loaded from_elf, from_srec, from_bin, from_aout;
  load_path(from_elf, elf);
  ASSERT_EQ(from_elf.rc, 0);
  EXPECT_EQ(from_elf.ctx->format, image_format::elf);
  EXPECT_EQ(from_elf.ctx->arch, ARCH_SPARC);
  ASSERT_FALSE(from_elf.memory.bytes_at.empty());
  // The map is ordered, so its first key is the lowest written address and must be the image's
  // base.
  EXPECT_EQ(from_elf.memory.bytes_at.begin()->first, base);

  load_path(from_srec, target_file(name + ".srec"));
  ASSERT_EQ(from_srec.rc, 0);
  EXPECT_EQ(from_srec.ctx->format, image_format::srec);
  // The S-record image must carry the same entry and fill exactly the same addresses as the ELF.
  EXPECT_EQ(from_srec.ctx->entry, from_elf.ctx->entry);
  EXPECT_EQ(from_srec.memory.bytes_at, from_elf.memory.bytes_at);

  // objcopy's raw binary runs from the lowest load address; plain loading
  // would take it as raw binary too, but only at the given address.
  const std::string bin = target_file(name + ".bin");
  // Forced to raw binary at base, the load must also report base as its entry.
  load_path(from_bin, bin, base, 1);
  ASSERT_EQ(from_bin.rc, 0);
  EXPECT_EQ(from_bin.ctx->entry, base);
  std::map<uint64_t, uint8_t> elf_bytes = from_elf.memory.bytes_at;
  // Gaps between sections are zero in the raw binary.
  for (const auto &[address, value] : from_bin.memory.bytes_at) {
    auto it = elf_bytes.find(address);
    EXPECT_EQ(value, it == elf_bytes.end() ? 0 : it->second) << std::hex << address;
  }
  // No holes: the count of written addresses must equal the span from base to the highest one.
  // Example: base 0 and highest 0x1fff need 0x2000 entries.
  EXPECT_EQ(from_bin.memory.bytes_at.size(), from_bin.memory.bytes_at.rbegin()->first - base + 1);

  std::ifstream in(bin, std::ios::binary);
  const bytes flat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Wraps the flat binary as a.out text with entry base and no data. The file is removed right
  // after loading.
  const std::string aout =
      temp_image(name + ".aout", build_aout(static_cast<uint32_t>(base), flat, {}));
  load_path(from_aout, aout);
  std::remove(aout.c_str());
  ASSERT_EQ(from_aout.rc, 0);
  EXPECT_EQ(from_aout.ctx->format, image_format::aout);
  EXPECT_EQ(from_aout.memory.bytes_at, from_bin.memory.bytes_at);
}

// leaf is indexed like the symbol entries, so each symbol's position from find selects its flag.
TEST_P(TargetImage, SymbolsAndLeafFlags) {
  const std::string elf = target_file(std::string(GetParam().name) + ".elf");
  if (!exists(elf)) GTEST_SKIP() << elf << " was not built";
  loaded l;
  load_path(l, elf);
  ASSERT_EQ(l.rc, 0);
  int i_main, i_leaf, i_calls, i_counter;
  const symbol_entry *main_sym = find(*l.ctx, "main", &i_main);
  const symbol_entry *leaf = find(*l.ctx, "leaf_add", &i_leaf);
  ASSERT_NE(main_sym, nullptr);
  ASSERT_NE(leaf, nullptr);
  ASSERT_NE(find(*l.ctx, "calls_out", &i_calls), nullptr);
  ASSERT_NE(find(*l.ctx, "counter", &i_counter), nullptr);
  EXPECT_EQ(symbol_type(*main_sym), SYMBOL_TYPE_FUNC);
  EXPECT_EQ(l.ctx->leaf[i_leaf], 1) << "leaf_add saves no window";
  EXPECT_EQ(l.ctx->leaf[i_calls], 0) << "calls_out begins with SAVE";
  EXPECT_EQ(l.ctx->leaf[i_counter], 0) << "data is no function";
}

// Two builds, based at 0x40000000 and at 0; their names become the test suffixes.
INSTANTIATE_TEST_SUITE_P(Images, TargetImage,
                         ::testing::Values(image_case{"loader_image", 0x40000000},
                                           image_case{"loader_image_prom", 0}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
