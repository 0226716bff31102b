// The ELF reader on images built in the test.
#include <gtest/gtest.h>

#include <cstring>

#include "libloader/loader/elf.h"
#include "libloader/loader/image_file.h"
#include "libloader/loader/loader.h"
#include "tests/loader/image_builder.h"

namespace {

// The SPARC function prologue that the loader checks for when deciding whether a function symbol
// is a leaf.
constexpr uint32_t SAVE = 0x9de3bfa0;  // save %sp, -96, %sp
constexpr uint32_t RETL = 0x81c3e008;
// Binding goes in the high four bits and type in the low four, as in an ELF symbol's info byte.
constexpr uint8_t FUNC_GLOBAL = SYMBOL_BIND_GLOBAL << 4 | SYMBOL_TYPE_FUNC;
// The binding bits stay zero, which is ELF's local binding, so only the type is set.
constexpr uint8_t OBJECT_LOCAL = SYMBOL_TYPE_OBJECT;

// Serialises each word most significant byte first, so SAVE becomes the bytes 9d e3 bf a0.
bytes words(std::initializer_list<uint32_t> ws) {
  bytes b;
  for (uint32_t w : ws) {
    b.push_back(uint8_t(w >> 24));
    b.push_back(uint8_t(w >> 16));
    b.push_back(uint8_t(w >> 8));
    b.push_back(uint8_t(w));
  }
  return b;
}

// .text with a function that saves and one that does not, .data, .bss and symbols.
elf_spec sparc_program() {
  elf_spec s;
  s.entry = 0x40000000;
  // Section fields are name, ELF section type, flags, address, contents and size. Flags 6 are
  // alloc plus exec, 3 are write plus alloc, and type 8 with size 64 is a .bss with no file bytes.
  // .bss begins at 0x40001000 + 24 = 0x40001018, right after .data. main covers SAVE and RETL;
  // leaf begins at the third word, which is not SAVE.
  s.sections = {
      {".text", 1, 6, 0x40000000, words({SAVE, RETL, 0x01000000, RETL, 0x01000000}), 0},
      {".data", 1, 3, 0x40001000, pattern(24), 0},
      {".bss", 8, 3, 0x40001018, {}, 64},
  };
  // The last field is the section index: 1 is .text and 2 is .data. "outside" is a function symbol
  // placed in .data, which is not executable.
  s.symbols = {
      {"main", 0x40000000, 8, FUNC_GLOBAL, 1},
      {"leaf", 0x40000008, 8, FUNC_GLOBAL, 1},
      {"table", 0x40001000, 24, OBJECT_LOCAL, 2},
      {"outside", 0x40001004, 4, FUNC_GLOBAL, 2},
  };
  return s;
}

// Returns the first entry whose name matches, or nullptr if none does. When index is given, it
// receives that entry's position in the table, which is also the position used in ctx.leaf.
const symbol_entry *find(const loader_context &ctx, const char *name, int *index = nullptr) {
  for (int i = 0; i < ctx.symbols.count; i++) {
    if (std::strcmp(symbol_table_name(ctx.symbols, ctx.symbols.entries[i]), name) == 0) {
      if (index) *index = i;
      return &ctx.symbols.entries[i];
    }
  }
  return nullptr;
}

TEST(ElfLoad, WritesSectionsAndReadsSymbols) {
  fake_memory m;
  auto ctx = m.context();
  const elf_spec spec = sparc_program();
  ASSERT_EQ(load_bytes(ctx.get(), build_elf(spec)), 0);
  EXPECT_EQ(ctx->format, image_format::elf);
  EXPECT_EQ(ctx->arch, ARCH_SPARC);
  EXPECT_EQ(ctx->entry, 0x40000000u);
  // .data's address, because a section named .data is present.
  EXPECT_EQ(ctx->data_address, 0x40001000u);
  EXPECT_EQ(m.read(0x40000000, 20), spec.sections[0].data);
  EXPECT_EQ(m.read(0x40001000, 24), spec.sections[1].data);
  // 20 bytes of .text plus 24 of .data come to 44; .bss adds nothing.
  EXPECT_EQ(ctx->bytes_loaded, 44u);
  // One flush per section, none for .bss.
  EXPECT_EQ(m.flushes.size(), 2u);

  // Four symbols from the spec plus the empty entry at index 0.
  ASSERT_EQ(ctx->symbols.count, 5);  // with the empty symbol 0
  const symbol_entry *main_sym = find(*ctx, "main");
  ASSERT_NE(main_sym, nullptr);
  EXPECT_EQ(main_sym->value, 0x40000000u);
  EXPECT_EQ(main_sym->size, 8u);
  EXPECT_EQ(symbol_binding(*main_sym), SYMBOL_BIND_GLOBAL);
  EXPECT_EQ(symbol_type(*main_sym), SYMBOL_TYPE_FUNC);
  EXPECT_EQ(main_sym->section, 1);

  int i_main, i_leaf, i_outside;
  find(*ctx, "main", &i_main);
  find(*ctx, "leaf", &i_leaf);
  find(*ctx, "outside", &i_outside);
  // leaf is indexed in parallel with the symbol table, so each symbol's own index is used here.
  EXPECT_EQ(ctx->leaf[i_main], 0) << "starts with SAVE";
  EXPECT_EQ(ctx->leaf[i_leaf], 1) << "starts with something else";
  EXPECT_EQ(ctx->leaf[i_outside], 0) << "lies in no executable section";
}

TEST(ElfLoad, ReportsProgressPerChunk) {
  fake_memory m;
  // Context with an 8-byte write chunk, so 20 bytes split into writes of 8, 8 and 4.
  auto ctx = m.context(8);
  elf_spec s;
  s.sections = {{".text", 1, 6, 0x40000000, pattern(20), 0}};
  ASSERT_EQ(load_bytes(ctx.get(), build_elf(s)), 0);
  ASSERT_EQ(m.writes.size(), 3u);
  EXPECT_EQ(m.writes[0], std::make_pair(uint64_t(0x40000000), 8u));
  EXPECT_EQ(m.writes[1], std::make_pair(uint64_t(0x40000008), 8u));
  EXPECT_EQ(m.writes[2], std::make_pair(uint64_t(0x40000010), 4u));
  // One report before each chunk (done 0, 8, 16) and a final one with done equal to the total of
  // 20.
  ASSERT_EQ(progress_log.size(), 4u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(progress_log[i].done, uint64_t(8 * i));
    EXPECT_EQ(progress_log[i].total, 20u);
  }
  EXPECT_EQ(progress_log[3].done, 20u);
  EXPECT_EQ(progress_log[3].section, ".text");
  EXPECT_EQ(progress_log[3].format, image_format::elf);
  // A single flush, recorded after the third write.
  EXPECT_EQ(m.flushes, std::vector<size_t>{3});
}

TEST(ElfLoad, SectionInLoadSegmentGoesToPhysicalAddress) {
  fake_memory m;
  auto ctx = m.context();
  elf_spec s;
  s.entry = 0x40000000;
  s.sections = {{".text", 1, 6, 0x40000000, pattern(16), 0}};
  s.symbols = {{"start", 0x40000000, 0, FUNC_GLOBAL, 1}};
  // The segment maps section 1 to physical address 0x40008000. The bytes land there, while the
  // link address of 0x40000000 stays zeroed.
  s.segments = {{1, 1, 0x40008000}};
  ASSERT_EQ(load_bytes(ctx.get(), build_elf(s)), 0);
  EXPECT_EQ(m.read(0x40008000, 16), s.sections[0].data);
  EXPECT_EQ(m.read(0x40000000, 16), bytes(16, 0));
  EXPECT_EQ(find(*ctx, "start")->value, 0x40000000u) << "symbols keep their link-time values";
  EXPECT_EQ(progress_log.back().address, 0x40008000u);
}

struct data_case {
  const char *what;
  std::vector<std::pair<std::string, uint64_t>> sections;  // allocated, not executable
  uint64_t expected;
};

// The cases show the order of choice: the first .data, else the first .bss, else the first other
// allocated section. With none of these, the entry is used.
TEST(ElfLoad, DataAddress) {
  const data_case cases[] = {
      {"no data sections: the entry", {}, 0x40000000},
      {".data first", {{".data", 0x40002000}, {".bss", 0x40003000}}, 0x40002000},
      {".data wins over an earlier other",
       {{".rodata", 0x40001000}, {".data", 0x40002000}},
       0x40002000},
      {".bss after other", {{".rodata", 0x40001000}, {".bss", 0x40003000}}, 0x40003000},
      {".data after .bss", {{".bss", 0x40003000}, {".data", 0x40002000}}, 0x40002000},
      {"first other only", {{".rodata", 0x40001000}, {".sdata", 0x40001800}}, 0x40001000},
      {"second .data ignored", {{".data", 0x40002000}, {".data", 0x40004000}}, 0x40002000},
  };
  for (const data_case &c : cases) {
    fake_memory m;
    auto ctx = m.context();
    elf_spec s;
    s.sections = {{".text", 1, 6, 0x40000000, pattern(8), 0}};
    for (const auto &[name, addr] : c.sections)
      s.sections.push_back({name, 1, 2, addr, pattern(4), 0});
    ASSERT_EQ(load_bytes(ctx.get(), build_elf(s)), 0) << c.what;
    EXPECT_EQ(ctx->data_address, c.expected) << c.what;
  }
}

struct arch_case {
  uint8_t elf_class, data;
  uint16_t machine;
  int rc;
  uint32_t arch;
};

TEST(ElfLoad, Architectures) {
  // Class 1 is 32-bit and 2 is 64-bit; data 1 is little-endian and 2 is big-endian; machines 2, 43
  // and 243 are ELF's SPARC, SPARC V9 and RISC-V. A 32-bit SPARC must say 2 and a 64-bit one 43.
  // An unknown class reads as a 32-bit header. On rejection, arch still holds what was decoded.
  const arch_case cases[] = {
      {1, 2, 2, 0, ARCH_SPARC},
      {1, 2, 43, LOADER_ERR_ARCH, ARCH_SPARC},
      {2, 2, 2, LOADER_ERR_ARCH, ARCH_SPARC | ARCH_64BIT},
      {2, 2, 43, 0, ARCH_SPARC | ARCH_64BIT},
      {2, 1, 243, 0, ARCH_RISCV | ARCH_LITTLE_ENDIAN | ARCH_64BIT},
      {1, 1, 243, 0, ARCH_RISCV | ARCH_LITTLE_ENDIAN},
      {3, 2, 2, LOADER_ERR_ARCH, ARCH_SPARC},  // neither class: 32-bit header
      {3, 2, 243, 0, ARCH_RISCV},
      {1, 2, 3, LOADER_ERR_ARCH, 0},
  };
  for (const arch_case &c : cases) {
    fake_memory m;
    auto ctx = m.context();
    elf_spec s;
    s.elf_class = c.elf_class;
    s.data = c.data;
    s.machine = c.machine;
    s.sections = {{".text", 1, 6, 0x40000000, pattern(8), 0}};
    s.symbols = {{"f", 0x40000000, 8, FUNC_GLOBAL, 1}};
    // Preset to elf so that the failing cases show a rejected load resets the format to none.
    ctx->format = image_format::elf;
    ASSERT_EQ(load_bytes(ctx.get(), build_elf(s)), c.rc) << int(c.elf_class) << "/" << c.machine;
    EXPECT_EQ(ctx->arch, c.arch) << int(c.elf_class) << "/" << c.machine;
    if (c.rc == 0) {
      EXPECT_EQ(m.read(0x40000000, 8), s.sections[0].data);
      ASSERT_NE(find(*ctx, "f"), nullptr);
      EXPECT_EQ(find(*ctx, "f")->value, 0x40000000u);
    } else {
      EXPECT_EQ(ctx->format, image_format::none);
      EXPECT_TRUE(m.writes.empty());
    }
  }
}

// With machine 243 every entry is flagged leaf, even for a function starting with SAVE and for an
// object symbol.
TEST(ElfLoad, LeafFlagsOfOtherMachinesAreAllSet) {
  fake_memory m;
  auto ctx = m.context();
  elf_spec s;
  s.machine = 243;
  s.sections = {{".text", 1, 6, 0x40000000, words({SAVE, RETL}), 0}};
  s.symbols = {{"f", 0x40000000, 8, FUNC_GLOBAL, 1}, {"v", 0x40000004, 4, OBJECT_LOCAL, 1}};
  ASSERT_EQ(load_bytes(ctx.get(), build_elf(s)), 0);
  for (int i = 0; i < ctx->symbols.count; i++) EXPECT_EQ(ctx->leaf[i], 1);
}

TEST(ElfLoad, VxWorksBootLineIsCleared) {
  struct {
    uint64_t value;
    bool cleared;
  } cases[] = {{0x40001234, true}, {0x400006ff, true}, {0x6ff, false}, {0x80000000, false}};
  for (const auto &c : cases) {
    fake_memory m;
    // Memory is pre-filled with 0xff, so a cleared boot line shows up as four zero bytes.
    std::fill(m.mem.begin(), m.mem.end(), 0xff);
    auto ctx = m.context();
    elf_spec s;
    s.sections = {{".text", 1, 6, 0x40000000, pattern(8), 0}};
    s.symbols = {{"_vxworks_default_bootline", c.value, 4, OBJECT_LOCAL, 1}};
    ASSERT_EQ(load_bytes(ctx.get(), build_elf(s)), 0);
    // Only the first two symbol values lead to the four bytes at 0x40000700 being zeroed.
    EXPECT_EQ(m.read(0x40000700, 4), c.cleared ? bytes(4, 0) : bytes(4, 0xff))
        << std::hex << c.value;
    // Clearing the boot line adds a second flush after the one for .text.
    EXPECT_EQ(m.flushes.size(), c.cleared ? 2u : 1u);
  }
}

TEST(ElfLoad, BootLineOutsideMemoryFailsAndDropsSymbols) {
  fake_memory m;
  auto ctx = m.context();
  elf_spec s;
  s.sections = {{".text", 1, 6, 0x40000000, pattern(8), 0}};
  s.symbols = {{"_vxworks_default_bootline", 0x20000800, 4, OBJECT_LOCAL, 1}};
  EXPECT_EQ(load_bytes(ctx.get(), build_elf(s)), LOADER_ERR_MEMORY_OP);
  // The failed load leaves no symbols behind.
  EXPECT_EQ(ctx->symbols.count, 0);
}

TEST(ElfLoad, SymbolsOnlyWritesNothing) {
  fake_memory m;
  auto ctx = m.context();
  // With load_data off, the load only reads symbols: no memory writes and no progress reports.
  ctx->load_data = 0;
  ASSERT_EQ(load_bytes(ctx.get(), build_elf(sparc_program())), 0);
  EXPECT_TRUE(m.writes.empty());
  EXPECT_TRUE(progress_log.empty());
  EXPECT_EQ(ctx->symbols.count, 5);
  EXPECT_NE(find(*ctx, "table"), nullptr);
}

TEST(ElfLoad, SixtyFourBitLittleEndian) {
  fake_memory m;
  auto ctx = m.context();
  elf_spec s;
  s.elf_class = 2;
  s.data = 1;
  s.machine = 243;
  s.entry = 0x40000010;
  s.sections = {{".text", 1, 6, 0x40000000, pattern(32), 0},
                {".data", 1, 3, 0x40000100, pattern(8, 9), 0}};
  s.symbols = {{"_start", 0x40000010, 16, FUNC_GLOBAL, 1}};
  // Each segment maps its section to the section's own address, so the data stays where it was
  // linked.
  s.segments = {{1, 1, 0x40000000}, {1, 2, 0x40000100}};
  ASSERT_EQ(load_bytes(ctx.get(), build_elf(s)), 0);
  EXPECT_EQ(ctx->entry, 0x40000010u);
  EXPECT_EQ(m.read(0x40000000, 32), s.sections[0].data);
  EXPECT_EQ(m.read(0x40000100, 8), s.sections[1].data);
  ASSERT_NE(find(*ctx, "_start"), nullptr);
  EXPECT_EQ(find(*ctx, "_start")->size, 16u);
}

TEST(ElfLoad, WriteOutsideMemoryStopsAtTheSection) {
  fake_memory m;
  // 16-byte chunks: .data's first chunk ends exactly at 0x40010000, and the next write, starting
  // there, fails.
  auto ctx = m.context(16);
  elf_spec s;
  s.sections = {{".text", 1, 6, 0x40000000, pattern(16), 0},
                {".data", 1, 3, 0x4000fff0, pattern(48), 0}};
  s.symbols = {{"f", 0x40000000, 8, FUNC_GLOBAL, 1}};
  EXPECT_EQ(load_bytes(ctx.get(), build_elf(s)), LOADER_ERR_MEMORY_OP);
  EXPECT_EQ(ctx->format, image_format::none);
  EXPECT_EQ(ctx->symbols.count, 0) << "a failed load keeps no partial symbol table";
  const progress_call &last = progress_log.back();
  EXPECT_EQ(last.section, ".data");
  // Progress stops at the 16 bytes written before the failing chunk.
  EXPECT_EQ(last.done, 16u);
  EXPECT_EQ(last.total, 48u);
  EXPECT_EQ(last.error, LOADER_ERR_MEMORY_OP);
  EXPECT_EQ(m.read(0x40000000, 16), s.sections[0].data) << "sections already written stay";
}

TEST(ElfLoad, FlushFailure) {
  fake_memory m;
  // Makes a flush fail, so the load fails after its data has been written.
  m.fail_flush = 1;
  auto ctx = m.context();
  EXPECT_EQ(load_bytes(ctx.get(), build_elf(sparc_program())), LOADER_ERR_MEMORY_OP);
  EXPECT_EQ(progress_log.back().error, LOADER_ERR_MEMORY_OP);
}

TEST(ElfLoad, LaterStrtabNamedStrtabReplacesEarlierTable) {
  // The builder emits .symtab, .strtab, .shstrtab: a STRTAB before them is taken
  // first and then replaced by ".strtab".
  fake_memory m;
  auto ctx = m.context();
  elf_spec s = sparc_program();
  // Type 3 is a string table; flags 0 mean it is never loaded into memory.
  s.sections.push_back({".other", 3, 0, 0, to_bytes(std::string("\0xx\0", 4)), 0});
  ASSERT_EQ(load_bytes(ctx.get(), build_elf(s)), 0);
  EXPECT_NE(find(*ctx, "main"), nullptr);
}

TEST(ElfLoad, NamesOutsideTheStringTableAreEmpty) {
  fake_memory m;
  auto ctx = m.context();
  elf_layout layout;
  elf_spec s = sparc_program();
  bytes image = build_elf(s, &layout);
  // Symbol 1's name offset points far past the string table; the table's last
  // byte is no longer a terminator.
  const uint64_t symtab = layout.section_offsets[4];
  // One 32-bit symbol entry is 16 bytes, so offset 16 is symbol 1's name field, written
  // big-endian.
  put_field(image, symtab + 16, 0x7fffffff, 4, true);
  const uint64_t strtab = layout.section_offsets[5];
  const uint64_t strtab_end = layout.section_offsets[6];
  // Turns the trailing zero bytes of the string table into 'Z', back to the first non-zero byte,
  // so "outside", the last name, has no terminator.
  for (uint64_t o = strtab_end - 1; o > strtab && image[o] == 0; o--) image[o] = 'Z';
  ASSERT_EQ(load_bytes(ctx.get(), image), 0);
  EXPECT_STREQ(symbol_table_name(ctx->symbols, ctx->symbols.entries[1]), "");
  const char *last = symbol_table_name(ctx->symbols, ctx->symbols.entries[4]);
  EXPECT_EQ(std::strncmp(last, "outside", 7), 0);
  // The name read back must stop within the string table's size.
  EXPECT_LE(std::strlen(last), ctx->symbols.string_size);
}

TEST(ElfLoad, NothingLoadableIsAnError) {
  fake_memory m;
  auto ctx = m.context();
  elf_spec s;
  s.sections = {{".bss", 8, 3, 0x40000000, {}, 64}};
  s.symbols = {{"x", 0x40000000, 4, OBJECT_LOCAL, 1}};
  // Only a .bss section, which has no file bytes, gives nothing to write.
  EXPECT_EQ(load_bytes(ctx.get(), build_elf(s)), LOADER_ERR_PARSE);
  EXPECT_STREQ(loader_error_text(ctx.get(), LOADER_ERR_PARSE),
               "No loadable sections in the ELF file");
  // Only its symbols are fine.
  auto sym = m.context();
  sym->load_data = 0;
  EXPECT_EQ(load_bytes(sym.get(), build_elf(s)), 0);
  // The empty entry plus x.
  EXPECT_EQ(sym->symbols.count, 2);
}

TEST(ElfReadHeader, ConvertsBothByteOrders) {
  for (uint8_t data : {1, 2}) {
    elf_spec s;
    s.data = data;
    s.entry = 0x12345678;
    s.sections = {{".text", 1, 6, 0x40000000, pattern(8), 0}};
    const bytes image = build_elf(s);
    image_file file(image.data(), image.size());
    elf_header h;
    ASSERT_EQ(elf_read_header(file, &h), 0);
    EXPECT_EQ(h.machine, 2);
    EXPECT_EQ(h.entry, 0x12345678u);
    // 40 bytes is the size of a 32-bit ELF section header; the three sections are the empty one,
    // .text and the section name table.
    EXPECT_EQ(h.shentsize, 40);
    EXPECT_EQ(h.shnum, 3);
    elf_section_header sh;
    // One header size past shoff is section 1, .text. The byte order is passed in explicitly.
    ASSERT_EQ(elf_read_section_header(file, h.shoff + h.shentsize, 1, &sh,
                                      data == 1 ? endian_little : endian_big),
              0);
    EXPECT_EQ(sh.addr, 0x40000000u);
    EXPECT_EQ(sh.size, 8u);
    EXPECT_EQ(sh.flags, 6u);
  }
}

}  // namespace
