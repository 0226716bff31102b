// The loader core: reader order, result texts, the write path, and a table of broken files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "libloader/loader/image_file.h"
#include "libloader/loader/loader.h"
#include "tests/loader/image_builder.h"

namespace {

// Codes 0 and -1 to -11 map to fixed texts, with 0 giving ""; -12, positive codes and INT_MIN,
// written as -2147483647 - 1 because 2147483648 does not fit an int, give "" too.
TEST(LoaderErrorText, Table) {
  const std::pair<int, const char *> texts[] = {
      {0, ""},
      {-1, "Error accessing file"},
      {-2, "Incorrect format"},
      {-3, "Unsupported architecture"},
      {-4, "Failure allocating memory"},
      {-5, "Operation cancelled"},
      {-6, "Error performing memory operation"},
      {-7, "Verification error"},
      {-8, "Symbol not found"},
      {-9, "No symbols loaded"},
      {-10, "No profile information has been collected"},
      {-11, "Error parsing the file"},
      {-12, ""},
      {1, ""},
      {-2147483647 - 1, ""},
  };
  for (const auto &[code, text] : texts)
    EXPECT_STREQ(loader_error_text(nullptr, code), text) << code;
  // A context without error_text still gives the table text; once error_text is set, code -1
  // returns it.
  auto ctx = loader_context_new();
  EXPECT_STREQ(loader_error_text(ctx.get(), -2), "Incorrect format");
  ctx->error_text = "No such file or directory";
  EXPECT_STREQ(loader_error_text(ctx.get(), -1), "No such file or directory");
}

TEST(LoaderWriteBlock, SplitsIntoChunks) {
  fake_memory m;
  // context(10) writes in chunks of 10: 25 bytes become writes of 10, 10 and 5, the third at
  // 0x40000000 + 20 = 0x40000014.
  auto ctx = m.context(10);
  const bytes data = pattern(25);
  ASSERT_EQ(loader_write_block(ctx.get(), 0x40000000, data.data(), data.size()), 0);
  ASSERT_EQ(m.writes.size(), 3u);
  EXPECT_EQ(m.writes[2], std::make_pair(uint64_t(0x40000014), 5u));
  EXPECT_EQ(m.read(0x40000000, 25), data);
  EXPECT_EQ(loader_write_block(ctx.get(), 0x40000000, data.data(), 0), 0);
  EXPECT_EQ(m.writes.size(), 3u) << "a length of 0 writes nothing";
  // Exactly one more write is recorded before LOADER_ERR_MEMORY_OP comes back.
  EXPECT_EQ(loader_write_block(ctx.get(), 0x4000fff8, data.data(), 25), LOADER_ERR_MEMORY_OP);
  EXPECT_EQ(m.writes.size(), 4u) << "stops at the first error";
}

TEST(LoaderOrder, OtherFilesLoadAsRawBinaryAtTheAddress) {
  fake_memory m;
  auto ctx = m.context();
  const bytes other = to_bytes("This is no image at all, only text.\n");
  // Text that no reader accepts is loaded byte for byte at the given address.
  ASSERT_EQ(load_bytes(ctx.get(), other, 0x40000000), 0);
  EXPECT_EQ(ctx->format, image_format::binary);
  EXPECT_EQ(m.read(0x40000000, other.size()), other);
  EXPECT_EQ(ctx->error_text, nullptr) << "the S-record reader's message is cleared";
}

TEST(LoaderOrder, SymbolsOnlyTriesElfAlone) {
  fake_memory m;
  auto ctx = m.context();
  // load_data = 0 asks for symbols only, so only the ELF reader runs; the a.out image gives
  // LOADER_ERR_FORMAT and nothing is written.
  ctx->load_data = 0;
  EXPECT_EQ(load_bytes(ctx.get(), build_aout(0x40000000, pattern(64), {})), LOADER_ERR_FORMAT);
  EXPECT_EQ(ctx->format, image_format::none);
  EXPECT_TRUE(m.writes.empty());
}

TEST(LoaderOrder, ForceBinaryTakesAnElfAsData) {
  fake_memory m;
  auto ctx = m.context();
  // force_binary copies the whole ELF file to the address and reads no symbols.
  ctx->force_binary = 1;
  elf_spec s;
  s.sections = {{".text", 1, 6, 0x40000000, pattern(8), 0}};
  const bytes image = build_elf(s);
  ASSERT_EQ(load_bytes(ctx.get(), image, 0x40000000), 0);
  EXPECT_EQ(ctx->format, image_format::binary);
  EXPECT_EQ(m.read(0x40000000, image.size()), image);
  EXPECT_EQ(ctx->symbols.count, 0);
}

TEST(LoaderOrder, ShortFilesFailAndBinaryTakesThem) {
  // Files of 0 to 31 bytes fail with LOADER_ERR_PARSE and no format; with force_binary the same
  // bytes load, even 0 of them.
  const size_t sizes[] = {0, 1, 15, 16, 31};
  for (size_t n : sizes) {
    fake_memory m;
    auto ctx = m.context();
    EXPECT_EQ(load_bytes(ctx.get(), bytes(n, 'x'), 0x40000000), LOADER_ERR_PARSE) << n;
    EXPECT_STREQ(loader_error_text(ctx.get(), LOADER_ERR_PARSE), "Error parsing the file");
    EXPECT_EQ(ctx->format, image_format::none);
    auto raw = m.context();
    raw->force_binary = 1;
    EXPECT_EQ(load_bytes(raw.get(), bytes(n, 'x'), 0x40000000), 0) << n;
  }
}

TEST(LoaderFile, OpenFailuresCarryTheSystemText) {
  fake_memory m;
  auto ctx = m.context();
  ctx->path = "/nonexistent/ziro/image.elf";
  // For a failed open, error_text holds the system's text for the error.
  EXPECT_EQ(loader_load_file(ctx.get(), 0), LOADER_ERR_FILE);
  EXPECT_STREQ(loader_error_text(ctx.get(), LOADER_ERR_FILE), "No such file or directory");
  ctx->path = "/";
  EXPECT_EQ(loader_load_file(ctx.get(), 0), LOADER_ERR_FILE);
  EXPECT_STREQ(loader_error_text(ctx.get(), LOADER_ERR_FILE), "Is a directory");
  // A named pipe without a writer would block a plain open.
  const std::string fifo = temp_image("fifo", {});
  unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ctx->path = fifo;
  EXPECT_EQ(loader_load_file(ctx.get(), 0), LOADER_ERR_FILE);
  EXPECT_STREQ(loader_error_text(ctx.get(), LOADER_ERR_FILE), "Invalid argument");
  unlink(fifo.c_str());
}

TEST(LoaderFile, ReadsFromDisk) {
  fake_memory m;
  auto ctx = m.context();
  // One S3 record carrying 16 bytes for 0x40000000.
  const std::string path = temp_image("disk.srec", to_bytes(srec_line(3, 0x40000000, pattern(16))));
  ctx->path = path;
  ASSERT_EQ(loader_load_file(ctx.get(), 0), 0);
  EXPECT_EQ(m.read(0x40000000, 16), pattern(16));
  unlink(path.c_str());
}

// Broken files: each must fail cleanly with its own text and write nothing it should not.
struct broken_case {
  const char *what;
  bytes image;
  // The return code load_bytes must give.
  int rc;
  // The text loader_error_text must give for rc afterwards.
  const char *text;
};

// Builds a well-formed image with two sections, one symbol and one segment, then lets patch
// corrupt it using the layout offsets.
bytes elf_with(void (*patch)(bytes &, const elf_layout &)) {
  elf_spec s;
  s.sections = {{".text", 1, 6, 0x40000000, pattern(64), 0},
                {".data", 1, 3, 0x40001000, pattern(16), 0}};
  // The info byte packs the binding into the high 4 bits and the type into the low 4.
  s.symbols = {{"main", 0x40000000, 64, SYMBOL_BIND_GLOBAL << 4 | SYMBOL_TYPE_FUNC, 1}};
  s.segments = {{1, 1, 0x40000000}};
  elf_layout layout;
  bytes image = build_elf(s, &layout);
  patch(image, layout);
  return image;
}

// Section header fields of the 32-bit big-endian images above.
void set_section(bytes &b, const elf_layout &l, int index, int field_offset, uint32_t value) {
  // shoff + index * shentsize is the start of section header index; in ELF32, field 16 is
  // sh_offset and 20 is sh_size.
  put_field(b, l.shoff + index * l.shentsize + field_offset, value, 4, true);
}

std::vector<broken_case> broken_cases() {
  std::vector<broken_case> cases;
  // With the ELF magic a file is an ELF image or an error, never raw data.
  for (const char *ident : {"\177ELF\001\007", "\177ELF\001\000", "\177ELF\002\003"}) {
    bytes b = to_bytes(std::string(ident, 6));
    b.resize(64, 0);
    cases.push_back(
        {"ELF magic with an unknown data byte", b, LOADER_ERR_PARSE, "Error parsing the file"});
  }
  // 40 bytes is shorter than the 52-byte ELF32 header.
  cases.push_back({"truncated ELF header",
                   bytes(elf_with([](bytes &b, const elf_layout &) { b.resize(40); })),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  // ELF32 header offsets: 28 e_phoff, 32 e_shoff, 42 e_phentsize, 44 e_phnum, 46 e_shentsize, 48
  // e_shnum, 50 e_shstrndx.
  cases.push_back({"section header table past the end", elf_with([](bytes &b, const elf_layout &) {
                     put_field(b, 32, 0xfffffff0, 4, true);
                   }),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  cases.push_back({"huge section count", elf_with([](bytes &b, const elf_layout &) {
                     put_field(b, 48, 0xffff, 2, true);
                   }),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  cases.push_back({"section header entry size 0",
                   elf_with([](bytes &b, const elf_layout &) { put_field(b, 46, 0, 2, true); }),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  cases.push_back({"name table index past the table",
                   elf_with([](bytes &b, const elf_layout &) { put_field(b, 50, 200, 2, true); }),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  // Section 1 is .text and 2 is .data; 3, 4 and 5 are the symbol, string and name tables, per the
  // case names.
  cases.push_back({"huge section size", elf_with([](bytes &b, const elf_layout &l) {
                     set_section(b, l, 1, 20, 0xffffffff);
                   }),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  cases.push_back({"section offset past the end", elf_with([](bytes &b, const elf_layout &l) {
                     set_section(b, l, 2, 16, 0x7ffffff0);
                   }),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  cases.push_back({"huge symbol table", elf_with([](bytes &b, const elf_layout &l) {
                     set_section(b, l, 3, 20, 0xfffffff0);
                   }),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  cases.push_back({"huge string table", elf_with([](bytes &b, const elf_layout &l) {
                     set_section(b, l, 4, 20, 0xfffffff0);
                   }),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  cases.push_back({"huge name table", elf_with([](bytes &b, const elf_layout &l) {
                     set_section(b, l, 5, 20, 0xfffffff0);
                   }),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  // 65 program headers is one over the limit of 64 named in the message.
  cases.push_back({"too many program headers",
                   elf_with([](bytes &b, const elf_layout &) { put_field(b, 44, 65, 2, true); }),
                   LOADER_ERR_PARSE, "Too many program headers (65, at most 64)"});
  cases.push_back({"program headers past the end", elf_with([](bytes &b, const elf_layout &) {
                     put_field(b, 28, 0xffffff00, 4, true);
                   }),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  // phoff + 16 is p_filesz of the first program header.
  cases.push_back({"load segment past the end", elf_with([](bytes &b, const elf_layout &l) {
                     put_field(b, l.phoff + 16, 0xffff0000, 4, true);
                   }),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  // 8 is smaller than the 32-byte ELF32 program header.
  cases.push_back({"program header entry size too small",
                   elf_with([](bytes &b, const elf_layout &) { put_field(b, 42, 8, 2, true); }),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  // A machine value the loader does not accept gives LOADER_ERR_ARCH, not a parse error.
  cases.push_back({"unknown machine",
                   elf_with([](bytes &b, const elf_layout &) { put_field(b, 18, 62, 2, true); }),
                   LOADER_ERR_ARCH, "Unsupported architecture"});
  // Zeroing e_shoff, e_shnum and e_shstrndx leaves no section headers, which has a message of its
  // own.
  cases.push_back({"no section headers at all", elf_with([](bytes &b, const elf_layout &) {
                     put_field(b, 32, 0, 4, true);
                     put_field(b, 48, 0, 2, true);
                     put_field(b, 50, 0, 2, true);
                   }),
                   LOADER_ERR_PARSE, "No loadable sections in the ELF file"});

  cases.push_back({"a.out text past the end", build_aout(0x40000000, pattern(16), {}),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  // Per the case names, the a.out header word at 4 is the text size and at 8 the data size; each
  // is set to reach past the image.
  put_field(cases.back().image, 4, 0xfffffff0, 4, true);
  cases.push_back({"a.out data past the end", build_aout(0x40000000, pattern(16), pattern(8)),
                   LOADER_ERR_PARSE, "Error parsing the file"});
  put_field(cases.back().image, 8, 0x100, 4, true);

  const std::string good = srec_line(1, 0x1000, pattern(8));
  std::string bad_crc = srec_line(1, 0x1008, pattern(8));
  char &digit = bad_crc[bad_crc.size() - 2];
  // The second-to-last character is the last checksum digit; 0 becomes 1 and anything else becomes
  // 0, so it always changes.
  digit = digit == '0' ? '1' : '0';
  cases.push_back({"S-record checksum", to_bytes(good + "\n" + bad_crc), LOADER_ERR_PARSE,
                   "CRC failed (line 3)"});
  cases.push_back({"S4 record first", to_bytes("S4050000000000\n" + good), LOADER_ERR_PARSE,
                   "Unknown record type (line 1)"});
  cases.push_back({"S6 record later", to_bytes(good + "S6050000000000\n"), LOADER_ERR_PARSE,
                   "Unknown record type (line 2)"});
  // A count of 02 covers only the 2-byte address and leaves no room for the checksum.
  cases.push_back({"count 2 with a 16-bit address", to_bytes(good + "S1020000\n"), LOADER_ERR_PARSE,
                   "Malformed record (line 2)"});
  // The count 05 promises five bytes, but the newline comes after only the address.
  cases.push_back({"record cut by a newline", to_bytes(good + "S1050000\n00FA\n"), LOADER_ERR_PARSE,
                   "Newline found before all data could be read (line 2)"});
  cases.push_back({"record cut by the end of the file", to_bytes(good + "S1070000AABB"),
                   LOADER_ERR_PARSE, "Failed to read record data (line 2)"});
  // X is no hex digit.
  cases.push_back({"stray character in a record", to_bytes(good + "S1050000X0FA\n"),
                   LOADER_ERR_PARSE, "Failed to read record data (line 2)"});
  cases.push_back({"garbage after the first record", to_bytes(good + "hello world\n"),
                   LOADER_ERR_PARSE, "Failed to read record header (line 2)"});
  cases.push_back({"record header cut",
                   to_bytes(good + srec_line(1, 0x1008, pattern(8)) + "\n\nS1"), LOADER_ERR_PARSE,
                   "Failed to read record header (line 5)"});
  return cases;
}

TEST(BrokenFiles, EachGivesItsError) {
  for (const broken_case &c : broken_cases()) {
    fake_memory m;
    auto ctx = m.context();
    // Each case must give its code and text, set no format and load no symbols.
    EXPECT_EQ(load_bytes(ctx.get(), c.image, 0x40000000), c.rc) << c.what;
    EXPECT_STREQ(loader_error_text(ctx.get(), c.rc), c.text) << c.what;
    EXPECT_EQ(ctx->format, image_format::none) << c.what;
    EXPECT_EQ(ctx->symbols.count, 0) << c.what;
  }
}

TEST(BrokenFiles, NotTakenForWhatTheyAreNot) {
  // Files that look a little like an image are plain data.
  const std::pair<const char *, bytes> cases[] = {
      {"second byte 3 without an a.out magic",
       [] {
         // A 3 in byte 1 without the a.out magic is not enough to be taken for an a.out image.
         bytes b(48, 0);
         b[1] = 3;
         return b;
       }()},
      {"white space only", bytes(48, ' ')},
      {"text that starts with S", to_bytes("Some words that begin with a capital S here.\n")},
  };
  for (const auto &[what, image] : cases) {
    fake_memory m;
    auto ctx = m.context();
    ASSERT_EQ(load_bytes(ctx.get(), image, 0x40000000), 0) << what;
    EXPECT_EQ(ctx->format, image_format::binary) << what;
    EXPECT_EQ(m.read(0x40000000, image.size()), image) << what;
  }
}

}  // namespace
