// The bundled SPARC images: 32-bit big-endian EM_SPARC executables whose trap
// table sits at the entry point, with S-record and raw binary forms beside them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// When ZIRO_TARGET_DIR is unset the result is empty, so the file reads below find nothing and the
// size assertions stop each test with the directory in the message.
std::string target_dir() {
  const char *dir = std::getenv("ZIRO_TARGET_DIR");
  return dir != nullptr ? dir : "";
}

// A missing or unreadable file gives an empty vector rather than an error, so callers tell failure
// by size alone.
Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Assembles a big-endian word, so bytes 40 00 00 00 give 0x40000000; at() throws std::out_of_range
// past the end, so a short file fails the test instead of reading beyond it.
uint32_t be32(const Bytes &b, size_t at) {
  return (uint32_t{b.at(at)} << 24) | (uint32_t{b.at(at + 1)} << 16) |
         (uint32_t{b.at(at + 2)} << 8) | uint32_t{b.at(at + 3)};
}

// Each byte promotes to int before the shift, so the high byte is not lost before the narrowing
// cast.
uint16_t be16(const Bytes &b, size_t at) {
  return static_cast<uint16_t>((b.at(at) << 8) | b.at(at + 1));
}

// Fields follow the ELF32 program header order (p_type, p_offset, p_vaddr, p_paddr, p_filesz,
// p_memsz); p_flags and p_align are not read.
struct Segment {
  uint32_t type, offset, vaddr, paddr, filesz, memsz;
};

// Reads e_phoff at 28, e_phentsize at 42 and e_phnum at 44 of the ELF32 header, then steps by the
// declared entry size: with phoff 52 and entsize 32, entry 1 starts at 84.
std::vector<Segment> segments(const Bytes &elf) {
  std::vector<Segment> out;
  uint32_t phoff = be32(elf, 28);
  uint16_t phentsize = be16(elf, 42);
  uint16_t phnum = be16(elf, 44);
  for (uint16_t i = 0; i < phnum; i++) {
    size_t at = phoff + size_t{i} * phentsize;
    out.push_back({be32(elf, at), be32(elf, at + 4), be32(elf, at + 8), be32(elf, at + 12),
                   be32(elf, at + 16), be32(elf, at + 20)});
  }
  return out;
}

// The word the image loads at a physical address, from the PT_LOAD holding it.
bool load_word(const Bytes &elf, uint32_t address, uint32_t *out) {
  // Matches on the physical address and takes the first PT_LOAD holding all four bytes within its
  // file size, so bytes present only in memsz are not found. With paddr 0x40000000 at file offset
  // 0x10000, address 0x40000010 reads file offset 0x10010.
  for (const Segment &s : segments(elf)) {
    if (s.type == 1 && address >= s.paddr && address + 4 <= s.paddr + s.filesz) {
      *out = be32(elf, s.offset + (address - s.paddr));
      return true;
    }
  }
  // Also false for a word that straddles a segment's end.
  return false;
}

struct ImageCase {
  const char *name;
  uint32_t entry;
  uint32_t code_base;  // where the loadable code must lie
  // Exclusive end: a segment may end exactly at this address.
  uint32_t code_limit;
};

// Each image has an 8 MiB window starting at its entry.
constexpr ImageCase kImages[] = {
    {"hello", 0x40000000u, 0x40000000u, 0x40800000u},
    {"hello_prom", 0x00000000u, 0x00000000u, 0x00800000u},
};

class TargetImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(TargetImage, IsA32BitBigEndianSparcV8Executable) {
  const ImageCase &c = GetParam();
  Bytes elf = read_file(target_dir() + "/" + c.name + ".elf");
  // 52 bytes is the ELF32 header, so every header field read below lies inside the file.
  ASSERT_GE(elf.size(), 52u) << "missing or short: " << c.name << ".elf in " << target_dir();
  EXPECT_EQ(elf[0], 0x7f);
  EXPECT_EQ(elf[1], 'E');
  EXPECT_EQ(elf[2], 'L');
  EXPECT_EQ(elf[3], 'F');
  EXPECT_EQ(elf[4], 1) << "ELFCLASS32";
  EXPECT_EQ(elf[5], 2) << "ELFDATA2MSB";
  EXPECT_EQ(be16(elf, 16), 2) << "ET_EXEC";
  EXPECT_EQ(be16(elf, 18), 2) << "EM_SPARC, not EM_SPARC32PLUS (18)";
  EXPECT_EQ(be32(elf, 36), 0u) << "no V8+/V9 flags";
  EXPECT_EQ(be32(elf, 24), c.entry);
}

TEST_P(TargetImage, LoadsOnlyIntoTheMemoryItIsLinkedFor) {
  const ImageCase &c = GetParam();
  Bytes elf = read_file(target_dir() + "/" + c.name + ".elf");
  ASSERT_GE(elf.size(), 52u);
  int loads = 0;
  for (const Segment &s : segments(elf)) {
    // Segments with no file bytes put nothing into memory, so they are neither checked nor
    // counted.
    if (s.type != 1 || s.filesz == 0) continue;
    loads++;
    EXPECT_GE(s.paddr, c.code_base);
    // Widened to 64 bits so that a segment ending near 4 GiB cannot wrap around and pass.
    EXPECT_LE(uint64_t{s.paddr} + s.filesz, c.code_limit);
  }
  // Guards against the loop passing vacuously with no loadable segment.
  EXPECT_GE(loads, 1);
}

// 256 slots of four instructions at the entry: slot 0 jumps to the reset code,
// every other slot reads %psr and passes its trap type in %l3.
TEST_P(TargetImage, TrapTableSitsAtTheEntryPoint) {
  const ImageCase &c = GetParam();
  Bytes elf = read_file(target_dir() + "/" + c.name + ".elf");
  ASSERT_GE(elf.size(), 52u);
  uint32_t word = 0;
  ASSERT_TRUE(load_word(elf, c.entry, &word));
  // The mask drops the low 22 bits holding the upper part of the reset address, which differs
  // between the two images.
  EXPECT_EQ(word & 0xffc00000u, 0x03000000u) << "sethi %hi(reset), %g1";
  ASSERT_TRUE(load_word(elf, c.entry + 4, &word));
  EXPECT_EQ(word & 0xffffe000u, 0x81c06000u) << "jmp %g1 + %lo(reset)";
  for (uint32_t tt = 1; tt < 256; tt++) {
    // Each slot is 16 bytes, so tt 1 starts at entry+16 and tt 255 at entry+4080.
    uint32_t slot = c.entry + tt * 16;
    ASSERT_TRUE(load_word(elf, slot, &word));
    EXPECT_EQ(word, 0xa1480000u) << "rd %psr, %l0 in slot " << tt;
    ASSERT_TRUE(load_word(elf, slot + 12, &word));
    // The trap type sits in the low bits of the fourth instruction: tt 0x11 expects 0xa6102011.
    EXPECT_EQ(word, 0xa6102000u | tt) << "mov tt, %l3 in slot " << tt;
  }
}

// The raw binary is the loadable bytes from the lowest load address on; the
// S-record file starts with a header record and ends with the entry address.
TEST_P(TargetImage, BinaryAndSrecordMatchTheElf) {
  const ImageCase &c = GetParam();
  std::string base = target_dir() + "/" + c.name;
  Bytes elf = read_file(base + ".elf");
  ASSERT_GE(elf.size(), 52u);
  Bytes bin = read_file(base + ".bin");
  ASSERT_FALSE(bin.empty());
  uint32_t first = 0;
  uint32_t word = 0;
  ASSERT_TRUE(load_word(elf, c.entry, &first));
  // Both images have their entry at code_base, so the raw file must start with the entry word.
  EXPECT_EQ(be32(bin, 0), first);
  // At most 4096 bytes are compared, which is exactly the 256 slots of 16 bytes.
  for (size_t at = 0; at + 4 <= bin.size() && at < 4096; at += 4) {
    ASSERT_TRUE(load_word(elf, c.entry + static_cast<uint32_t>(at), &word));
    EXPECT_EQ(be32(bin, at), word) << "offset " << at;
  }

  Bytes srec = read_file(base + ".srec");
  std::string text(srec.begin(), srec.end());
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(0, 2), "S0");
  // Hex digits never include 'S', so the last 'S' starts the final record; end_record keeps any
  // trailing newline.
  size_t last = text.rfind('S');
  ASSERT_NE(last, std::string::npos);
  std::string end_record = text.substr(last);
  ASSERT_GE(end_record.size(), 8u);
  // S7, S8 and S9 carry a 32-, 24- and 16-bit entry address.
  char kind = end_record[1];
  ASSERT_TRUE(kind == '7' || kind == '8' || kind == '9') << end_record;
  size_t digits = kind == '7' ? 8 : kind == '8' ? 6 : 4;
  ASSERT_GE(end_record.size(), 4 + digits);
  // The address follows 'S', the type and two count digits: "S70540000000BA" gives "40000000", and
  // "S9030000FC" gives 0.
  EXPECT_EQ(std::stoul(end_record.substr(4, digits), nullptr, 16), c.entry);
}

// Names each instance after the image, giving test names such as Bundled/TargetImage.X/hello.
INSTANTIATE_TEST_SUITE_P(Bundled, TargetImage, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<ImageCase> &info) {
                           return std::string(info.param.name);
                         });

// The build's post-link check: it accepts the real image and refuses (and
// deletes) an EM_SPARC32PLUS or little-endian file.
int run_elf_check(const std::string &path) {
  // std::system returns the shell's status, so 0 means the script accepted the file; its output is
  // discarded.
  std::string command = std::string("\"") + ZIRO_CMAKE_COMMAND + "\" \"-DZIRO_ELF_CHECK=" + path +
                        "\" -P \"" + ZIRO_ELF_CHECK_SCRIPT + "\" >/dev/null 2>&1";
  return std::system(command.c_str());
}

TEST(TargetElfCheck, AcceptsTheBundledImage) {
  EXPECT_EQ(run_elf_check(target_dir() + "/hello.elf"), 0);
}

TEST(TargetElfCheck, RefusesOtherMachinesAndByteOrders) {
  Bytes good = read_file(target_dir() + "/hello.elf");
  ASSERT_GE(good.size(), 52u);
  struct Case {
    const char *what;
    size_t at;
    uint8_t value;
  };
  // Each case changes one byte: the low byte of the big-endian e_machine, EI_DATA, EI_CLASS or the
  // second magic byte.
  const Case cases[] = {
      {"sparc32plus", 19, 18},
      {"little_endian", 5, 1},
      {"elf64", 4, 2},
      {"not_elf", 1, 'X'},
  };
  for (const Case &c : cases) {
    // Only the first 64 bytes are written, which covers the 52-byte ELF32 header.
    Bytes bad(good.begin(), good.begin() + 64);
    bad[c.at] = c.value;
    std::string path = ::testing::TempDir() + "ziro_elf_check_" + c.what + ".elf";
    {
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char *>(bad.data()),
                static_cast<std::streamsize>(bad.size()));
    }
    EXPECT_NE(run_elf_check(path), 0) << c.what;
    // Opening a missing file leaves the stream not good, which is what a refused file should look
    // like.
    EXPECT_FALSE(std::ifstream(path).good()) << c.what << " should have been deleted";
    // Removes the file in case the check left it behind, so the next case starts clean.
    std::remove(path.c_str());
  }
}

}  // namespace
