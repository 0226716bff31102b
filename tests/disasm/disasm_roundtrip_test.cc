// The disassembler's text of compiled SPARC code, given back to the cross
// assembler, must give the same instruction words. Texts that lose operands
// (synthetic forms such as a bare "save", or "[%o7]" for an immediate 0) may
// come back as another word, but only as one with the very same text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/disasm.h"

namespace {

// Prefix of the cross tools; the tool check and every as, ld and objcopy call put it in front of
// the tool name.
constexpr const char *TOOL_PREFIX = "sparc64-linux-gnu-";

// One executable section: its name from the section-name string table, its load address and its
// contents split into big-endian 32-bit words.
struct code_section {
  std::string name;
  uint32_t address;
  std::vector<uint32_t> words;
};

// Reads the four bytes at off as a big-endian word, casting each char through uint8_t so that
// bytes above 0x7f do not sign-extend; off + 3 must lie inside b.
uint32_t be32(const std::string &b, size_t off) {
  return (uint32_t(uint8_t(b[off])) << 24) | (uint32_t(uint8_t(b[off + 1])) << 16) |
         (uint32_t(uint8_t(b[off + 2])) << 8) | uint8_t(b[off + 3]);
}
uint32_t be16(const std::string &b, size_t off) {
  return (uint32_t(uint8_t(b[off])) << 8) | uint8_t(b[off + 1]);
}

// The executable sections of a 32-bit big-endian ELF file.
bool read_code_sections(const std::string &path, std::vector<code_section> *out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Needs at least the 52-byte 32-bit ELF header, the magic, class byte 1 (32-bit) and data byte 2
  // (big-endian); anything else returns false and leaves out unchanged.
  if (b.size() < 52 ||
      b.compare(0, 4,
                "\x7f"
                "ELF") != 0 ||
      b[4] != 1 || b[5] != 2)
    return false;
  // In the 32-bit header, e_shoff is at offset 32, and e_shentsize, e_shnum and e_shstrndx are at
  // 46, 48 and 50.
  uint32_t shoff = be32(b, 32);
  uint32_t shentsize = be16(b, 46), shnum = be16(b, 48), shstrndx = be16(b, 50);
  // The whole section header table must lie inside the file, and the name-table index must be one
  // of its entries. The product is taken in 64 bits so that a large shnum cannot wrap the sum.
  if (shentsize < 40 || shoff + uint64_t(shnum) * shentsize > b.size() || shstrndx >= shnum)
    return false;
  // sh_offset, at byte 16 of a section header, of the section-name string table; every sh_name
  // below is an offset into it.
  size_t strtab = be32(b, shoff + shstrndx * shentsize + 16);
  for (uint32_t k = 0; k < shnum; k++) {
    size_t sh = shoff + k * shentsize;
    // Section header fields: sh_name at 0, sh_type at 4, sh_flags at 8, sh_addr at 12, sh_offset
    // at 16 and sh_size at 20.
    uint32_t type = be32(b, sh + 4), flags = be32(b, sh + 8);
    uint32_t addr = be32(b, sh + 12), off = be32(b, sh + 16), size = be32(b, sh + 20);
    const uint32_t SHT_PROGBITS = 1, SHF_EXECINSTR = 4;
    // Data, empty and non-executable sections are skipped rather than rejected.
    if (type != SHT_PROGBITS || !(flags & SHF_EXECINSTR) || size == 0) continue;
    // A code section that runs past the end of the file, or whose address or size is not a
    // multiple of 4, fails the whole read, since it cannot be split into whole instructions.
    if (uint64_t(off) + size > b.size() || (addr & 3) || (size & 3)) return false;
    code_section s;
    // The name is the NUL-terminated string at sh_name inside the string table.
    s.name = b.c_str() + strtab + be32(b, sh);
    s.address = addr;
    // For example, size 8 at off 0x74 gives two words, read at 0x74 and 0x78.
    for (uint32_t i = 0; i < size; i += 4) s.words.push_back(be32(b, off + i));
    out->push_back(s);
  }
  return true;
}

bool tool_exists(const std::string &name) {
  std::string cmd = "command -v " + name + " >/dev/null 2>&1";
  // The shell's "command -v" exits 0 only when the name is found on PATH; its output is thrown
  // away.
  return std::system(cmd.c_str()) == 0;
}

std::string text_of(uint32_t address, uint32_t word) {
  char text[DISASM_TEXT_MAX];
  // The word's own address is passed along with the word, and the text is whatever fits in
  // DISASM_TEXT_MAX bytes.
  disassemble_instruction(text, sizeof text, address, word, 0);
  return text;
}

// Texts the assembler does not take back as the same word: the family's own
// instructions, "pwr", coprocessor operates (written differently by GNU as),
// the state register "mov" with three operands, words that are no instruction,
// and a CALL whose absolute target fits 13 bits (GNU as makes it a JMPL).
bool assembler_lacks(const std::string &text) {
  static const std::set<std::string> mnemonics = {"umac",  "smac",  "pwr",
                                                  "cpop1", "cpop2", "unknown"};
  // The mnemonic is the text up to the first blank, or the whole text when it has none.
  std::string first = text.substr(0, text.find(' '));
  if (mnemonics.count(first)) return true;
  // A call text of exactly 20 characters with "0x" at index 10 carries an eight-digit absolute
  // target there; only such targets are parsed.
  if (first == "call" && text.size() == 20 && text.compare(10, 2, "0x") == 0) {
    uint32_t target = static_cast<uint32_t>(strtoul(text.c_str() + 10, nullptr, 16));
    // These targets can be reached as a sign-extended 13-bit immediate. For example, 0x00000ffc is
    // left out, while 0x00001000 is assembled.
    return target < 0x1000 || target >= 0xfffff000u;
  }
  if (first == "mov") {
    size_t commas = 0;
    for (char c : text) commas += c == ',';
    // Only the three-operand form is left out; an ordinary two-operand mov is assembled back.
    return commas == 2;
  }
  return false;
}

// Makes a fresh directory under $TMPDIR, or under /tmp when TMPDIR is unset or empty, and deletes
// it with all its contents on destruction; path() is empty if mkdtemp failed.
class temp_dir {
 public:
  temp_dir() {
    const char *base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ziro-disasm-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated buffer rather
    // than the string's const data.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~temp_dir() {
    // Single quotes keep a path with blanks as one shell word; nothing is removed when creation
    // failed.
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// Assembles lines at address and returns the words, or an empty vector.
std::vector<uint32_t> assemble(const temp_dir &dir, const std::vector<std::string> &lines,
                               uint32_t address, std::string *log) {
  // The file names are fixed, so each call overwrites the files left by the previous section.
  std::string s = dir.path() + "/code.s", o = dir.path() + "/code.o", e = dir.path() + "/code.elf",
              bin = dir.path() + "/code.bin", err = dir.path() + "/tools.log";
  {
    // The inner block closes the stream, so the source is flushed before the assembler reads it.
    std::ofstream f(s);
    f << "\t.text\n";
    for (const std::string &l : lines) f << '\t' << l << '\n';
  }
  char at[16];
  snprintf(at, sizeof at, "0x%08x", address);
  // Assembles as 32-bit and links with .text placed at address, so position-dependent encodings
  // match the image. It then dumps only .text as raw bytes; && stops at the first tool that fails,
  // and every tool's stderr ends up in tools.log.
  std::string cmd = std::string(TOOL_PREFIX) + "as -32 -o '" + o + "' '" + s + "' 2>'" + err +
                    "' && " + TOOL_PREFIX + "ld -m elf32_sparc -Ttext=" + at + " -e " + at +
                    " -o '" + e + "' '" + o + "' 2>>'" + err + "' && " + TOOL_PREFIX +
                    "objcopy -O binary -j .text '" + e + "' '" + bin + "' 2>>'" + err + "'";
  int rc = std::system(cmd.c_str());
  std::ifstream lf(err);
  // The log is read even on success, so the caller can print it with a mismatch.
  log->assign((std::istreambuf_iterator<char>(lf)), std::istreambuf_iterator<char>());
  std::vector<uint32_t> words;
  // A failing stage gives an empty vector, which the test sees as a count mismatch.
  if (rc != 0) return words;
  std::ifstream bf(bin, std::ios::binary);
  std::string b((std::istreambuf_iterator<char>(bf)), std::istreambuf_iterator<char>());
  // A trailing partial word is dropped.
  for (size_t i = 0; i + 4 <= b.size(); i += 4) words.push_back(be32(b, i));
  return words;
}

TEST(DisasmRoundTrip, CompiledCodeAssemblesBackToItsWords) {
  const char *dir = getenv("ZIRO_TARGET_DIR");
  // A missing target directory or image skips the test, whereas a missing cross tool fails it.
  if (!dir) GTEST_SKIP() << "ZIRO_TARGET_DIR is not set";
  std::string elf = std::string(dir) + "/disasm_roundtrip.elf";
  if (access(elf.c_str(), R_OK) != 0) GTEST_SKIP() << elf << " was not built";
  for (const char *tool : {"as", "ld", "objcopy"})
    ASSERT_TRUE(tool_exists(std::string(TOOL_PREFIX) + tool)) << "missing " << TOOL_PREFIX << tool;

  std::vector<code_section> sections;
  ASSERT_TRUE(read_code_sections(elf, &sections));
  ASSERT_FALSE(sections.empty());
  temp_dir tmp;
  ASSERT_FALSE(tmp.path().empty());

  // total counts the compared words and exact the identical ones; same_text counts words that
  // differ but disassemble alike, and not_assembled counts words passed through as .word.
  size_t total = 0, exact = 0, same_text = 0, not_assembled = 0;
  std::set<std::string> seen_mnemonics;
  for (const code_section &sec : sections) {
    SCOPED_TRACE(sec.name);
    std::vector<std::string> lines;
    std::vector<std::string> texts;
    for (size_t i = 0; i < sec.words.size(); i++) {
      uint32_t address = sec.address + 4 * static_cast<uint32_t>(i);
      std::string text = text_of(address, sec.words[i]);
      texts.push_back(text);
      // Texts the assembler would not give back are emitted as a raw .word, so the line count and
      // every later address stay the same.
      if (assembler_lacks(text)) {
        char w[24];
        snprintf(w, sizeof w, ".word 0x%08x", sec.words[i]);
        lines.push_back(w);
        not_assembled++;
      } else {
        lines.push_back(text);
        // Only texts handed to the assembler count as exercised mnemonics.
        seen_mnemonics.insert(text.substr(0, text.find(' ')));
      }
    }
    std::string log;
    // The whole section is assembled at once at its own address, so branch and call targets
    // resolve as they do in the image.
    std::vector<uint32_t> back = assemble(tmp, lines, sec.address, &log);
    // A different count means a tool failed or a text became more or fewer words; the log is
    // printed and the test stops.
    ASSERT_EQ(back.size(), sec.words.size()) << log;
    for (size_t i = 0; i < back.size(); i++) {
      total++;
      if (back[i] == sec.words[i]) {
        exact++;
        continue;
      }
      uint32_t address = sec.address + 4 * static_cast<uint32_t>(i);
      // A differing word passes only if it disassembles, at the same address, to exactly the
      // original text.
      EXPECT_EQ(text_of(address, back[i]), texts[i])
          << std::hex << "at 0x" << address << ": 0x" << sec.words[i] << " came back as 0x"
          << back[i];
      same_text++;
    }
  }
  RecordProperty("words", static_cast<int>(total));
  RecordProperty("exact", static_cast<int>(exact));
  RecordProperty("same_text", static_cast<int>(same_text));
  RecordProperty("not_assembled", static_cast<int>(not_assembled));
  // Most words must come back exactly; the others only through operand-losing texts.
  EXPECT_GT(total, 1000u);
  // For example, with 2000 words, more than 1800 must come back exactly.
  EXPECT_GT(exact, total * 9 / 10);
  EXPECT_LT(same_text + not_assembled, 64u);
  // Each listed mnemonic must have been assembled at least once, including annulled float and
  // coprocessor branches.
  for (const char *m :
       {"save",   "restore", "ret",     "retl",  "call",  "ld",    "ldd",   "st",    "std",
        "ldub",   "ldsb",    "lduh",    "ldsh",  "stb",   "sth",   "sethi", "or",    "cmp",
        "umul",   "sdiv",    "udiv",    "faddd", "fmuld", "fdivd", "fitod", "fdtoi", "ldstub",
        "swap",   "lda",     "sta",     "casa",  "mov",   "stbar", "rett",  "ta",    "flush",
        "fcmpes", "fbuge,a", "cb012,a", "jmpl",  "jmp"})
    EXPECT_TRUE(seen_mnemonics.count(m)) << m << " was not exercised";
}

}  // namespace
