// The a.out, S-record and raw binary readers.
#include <gtest/gtest.h>

#include "libloader/loader/bin.h"
#include "libloader/loader/image_file.h"
#include "libloader/loader/loader.h"
#include "libloader/loader/srec.h"
#include "tests/loader/image_builder.h"

namespace {

TEST(AoutLoad, TextAtEntryAndDataAfterIt) {
  fake_memory m;
  auto ctx = m.context();
  const bytes text = pattern(40), data = pattern(12, 50);
  // The a.out header gives the entry; the text goes there and the data right after it, at
  // 0x40000000 + 40 = 0x40000028.
  ASSERT_EQ(load_bytes(ctx.get(), build_aout(0x40000000, text, data)), 0);
  EXPECT_EQ(ctx->format, image_format::aout);
  EXPECT_EQ(ctx->arch, 0u);
  EXPECT_EQ(ctx->entry, 0x40000000u);
  EXPECT_EQ(ctx->data_address, 0x40000000u);
  EXPECT_EQ(m.read(0x40000000, 40), text);
  EXPECT_EQ(m.read(0x40000028, 12), data);
  EXPECT_EQ(ctx->symbols.count, 0);
  // Two reports per section, a start and an end, so index 1 ends .text and index 3 ends .data.
  ASSERT_EQ(progress_log.size(), 4u);
  EXPECT_EQ(progress_log[1].section, ".text");
  EXPECT_EQ(progress_log[1].done, 40u);
  EXPECT_EQ(progress_log[3].section, ".data");
  EXPECT_EQ(progress_log[3].address, 0x40000028u);
  EXPECT_EQ(progress_log[3].format, image_format::aout);
  // One flush per section.
  EXPECT_EQ(m.flushes.size(), 2u);
}

TEST(AoutLoad, EmptyTextStillReportsItsSection) {
  fake_memory m;
  auto ctx = m.context();
  ASSERT_EQ(load_bytes(ctx.get(), build_aout(0x40000100, {}, pattern(8))), 0);
  // The empty text still gets its start report (0 of 0); the total drops to three calls.
  ASSERT_EQ(progress_log.size(), 3u);
  EXPECT_EQ(progress_log[0].section, ".text");
  EXPECT_EQ(progress_log[0].done, 0u);
  EXPECT_EQ(progress_log[0].total, 0u);
  EXPECT_EQ(m.read(0x40000100, 8), pattern(8));
}

TEST(AoutLoad, ChunkedWrites) {
  fake_memory m;
  auto ctx = m.context(16);
  ASSERT_EQ(load_bytes(ctx.get(), build_aout(0x40000000, pattern(40), {})), 0);
  ASSERT_EQ(m.writes.size(), 3u);
  // 40 bytes in 16-byte chunks: 16, 16, then 8 at 0x40000000 + 32.
  EXPECT_EQ(m.writes[2], std::make_pair(uint64_t(0x40000020), 8u));
  EXPECT_EQ(m.read(0x40000000, 40), pattern(40));
}

TEST(AoutLoad, RecognisedByItsWholeMagic) {
  struct {
    uint16_t magic;
    uint8_t machine;
    image_format format;
  } cases[] = {
      {0407, 3, image_format::aout},   {0410, 3, image_format::aout},
      {0413, 3, image_format::binary}, {0x1234, 3, image_format::binary},
      {0407, 2, image_format::binary}, {0, 3, image_format::binary},
  };
  for (const auto &c : cases) {
    fake_memory m;
    auto ctx = m.context();
    // The address argument gives the binary fallback a load location.
    ASSERT_EQ(load_bytes(ctx.get(), build_aout(0x40000000, pattern(16), {}, c.magic, c.machine),
                         0x40000000),
              0);
    EXPECT_EQ(ctx->format, c.format) << std::oct << c.magic << " machine " << int(c.machine);
  }
}

std::string srec_file(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l;
  return s;
}

TEST(SrecLoad, ConsecutiveRecordsMakeOneBlock) {
  fake_memory m;
  auto ctx = m.context();
  const bytes data = pattern(40);
  // The S0 header's text becomes the section name, and the S5 count record and the S7 entry record
  // write nothing.
  const std::string text = srec_file({
      srec_line(0, 0, to_bytes("hello")),
      srec_line(3, 0x40000000, bytes(data.begin(), data.begin() + 16)),
      srec_line(3, 0x40000010, bytes(data.begin() + 16, data.begin() + 32)),
      srec_line(3, 0x40000020, bytes(data.begin() + 32, data.end())),
      srec_line(5, 3, {}),
      srec_line(7, 0x40000010, {}),
  });
  ASSERT_EQ(load_bytes(ctx.get(), to_bytes(text)), 0);
  EXPECT_EQ(ctx->format, image_format::srec);
  EXPECT_EQ(ctx->entry, 0x40000010u);
  EXPECT_EQ(ctx->data_address, 0x40000000u);
  EXPECT_EQ(ctx->bytes_loaded, 40u);
  EXPECT_EQ(m.read(0x40000000, 40), data);
  ASSERT_EQ(m.writes.size(), 1u);
  // The three contiguous 16-, 16- and 8-byte records merge into one 40-byte write.
  EXPECT_EQ(m.writes[0], std::make_pair(uint64_t(0x40000000), 40u));
  EXPECT_EQ(m.flushes, (std::vector<size_t>{0, 1}));  // at the start of the run and at the end
  const progress_call &last = progress_log.back();
  EXPECT_EQ(last.section, "hello");
  // For S-records, progress counts characters of the text file, so the final report reaches the
  // file's size.
  EXPECT_EQ(last.done, text.size());
  EXPECT_EQ(last.total, text.size());
  EXPECT_EQ(last.format, image_format::srec);
}

TEST(SrecLoad, RecordsOutOfOrderWriteOneBlockPerRun) {
  fake_memory m;
  auto ctx = m.context();
  // The two S1 records at 0x100 and 0x104 are contiguous and form one 8-byte run; the S2 record at
  // 0 starts a second run.
  const std::string text = srec_file({
      srec_line(1, 0x0100, pattern(4)),
      srec_line(1, 0x0104, pattern(4, 5)),
      srec_line(2, 0x000000, pattern(8, 9)),
      srec_line(9, 0x0000, {}),
  });
  // Fake memory starts at address 0 so that low addresses are writable.
  m.base = 0;
  ASSERT_EQ(load_bytes(ctx.get(), to_bytes(text)), 0);
  ASSERT_EQ(m.writes.size(), 2u);
  EXPECT_EQ(m.writes[0], std::make_pair(uint64_t(0x100), 8u));
  EXPECT_EQ(m.writes[1], std::make_pair(uint64_t(0), 8u));
  EXPECT_EQ(m.flushes, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(ctx->entry, 0u);
  // 0, not the first block's 0x100.
  EXPECT_EQ(ctx->data_address, 0u);
  EXPECT_EQ(m.read(0x100, 4), pattern(4));
  EXPECT_EQ(m.read(0, 8), pattern(8, 9));
}

TEST(SrecLoad, EntryWithoutEndRecord) {
  fake_memory m;
  auto ctx = m.context();
  const std::string text =
      srec_file({srec_line(3, 0x40000000, pattern(4)), srec_line(3, 0x40000100, pattern(4))});
  ASSERT_EQ(load_bytes(ctx.get(), to_bytes(text)), 0);
  EXPECT_EQ(ctx->entry, 0x40000100u) << "the last block's address";

  auto only_header = m.context();
  ASSERT_EQ(load_bytes(only_header.get(),
                       to_bytes(srec_line(0, 0, to_bytes("x")) + std::string(40, ' '))),
            0);
  // With no data records and no end record, the entry stays all ones in 32 bits.
  EXPECT_EQ(only_header->entry, 0xffffffffu);
}

TEST(SrecLoad, ChunksAreWrittenAsTheyFill) {
  fake_memory m;
  auto ctx = m.context(16);
  std::vector<std::string> lines;
  for (uint32_t a = 0; a < 40; a += 10)
    lines.push_back(srec_line(3, 0x40000000 + a, pattern(10, uint8_t(a))));
  ASSERT_EQ(load_bytes(ctx.get(), to_bytes(srec_file(lines))), 0);
  ASSERT_EQ(m.writes.size(), 3u);
  // Record boundaries do not cut writes: the 40 bytes go out as 16, 16 and 8 whenever a chunk
  // fills.
  EXPECT_EQ(m.writes[0], std::make_pair(uint64_t(0x40000000), 16u));
  EXPECT_EQ(m.writes[1], std::make_pair(uint64_t(0x40000010), 16u));
  EXPECT_EQ(m.writes[2], std::make_pair(uint64_t(0x40000020), 8u));
  for (uint32_t a = 0; a < 40; a += 10)
    EXPECT_EQ(m.read(0x40000000 + a, 10), pattern(10, uint8_t(a)));
}

TEST(SrecLoad, LooseTextForms) {
  // Lower-case type letter, blanks inside a record, CR LF line ends, blank lines.
  fake_memory m;
  auto ctx = m.context();
  std::string rec = srec_line(1, 0x0010, {0xde, 0xad});
  // Blanks inside the record's address field.
  rec.insert(4, " \t ");
  rec[0] = 's';
  // A carriage return before the record's final character.
  rec.insert(rec.size() - 1, "\r");
  const std::string text = "\n\n" + rec + "\r\n  " + srec_line(9, 0x0010, {});
  m.base = 0;
  ASSERT_EQ(load_bytes(ctx.get(), to_bytes(text)), 0);
  EXPECT_EQ(m.read(0x10, 2), (bytes{0xde, 0xad}));
}

TEST(SrecLoad, HeaderNameKeepsOnlyPrintableCharacters) {
  fake_memory m;
  auto ctx = m.context();
  const std::string text =
      srec_line(0, 0, {'a', 0x01, 'b', 0xff}) + srec_line(3, 0x40000000, pattern(4));
  ASSERT_EQ(load_bytes(ctx.get(), to_bytes(text)), 0);
  // Bytes 0x01 and 0xff become '.', so the name reads "a.b.".
  EXPECT_EQ(progress_log.back().section, "a.b.");
}

TEST(SrecLoad, LargeFile) {
  // Far more records than any line or block buffer holds.
  fake_memory m;
  // Memory is sized to exactly 0x40000 bytes, so the whole of it must equal the data afterwards.
  m.mem.assign(0x40000, 0);
  auto ctx = m.context(4096);
  std::string text;
  const bytes data = pattern(0x40000);
  // 0x40000 / 32 gives 8192 records.
  for (uint32_t a = 0; a < data.size(); a += 32)
    text += srec_line(3, 0x40000000 + a, bytes(data.begin() + a, data.begin() + a + 32));
  text += srec_line(7, 0x40000000, {});
  ASSERT_EQ(load_bytes(ctx.get(), to_bytes(text)), 0);
  EXPECT_EQ(m.mem, data);
  EXPECT_EQ(ctx->bytes_loaded, data.size());
}

TEST(SrecParse, RecordsOneByOne) {
  const std::string text = srec_line(1, 0x1234, {1, 2, 3}) + "\n" + srec_line(8, 0x123456, {});
  const bytes image = to_bytes(text);
  image_file file(image.data(), image.size());
  char error[256] = "";
  // Parse state is set up by hand: line numbering starts at 1 and error text goes into the local
  // buffer.
  srec_parse_state state{};
  state.line = 1;
  state.error = error;
  state.error_size = sizeof error;
  srec_record rec;
  ASSERT_EQ(srec_parse_record(file, &rec, &state), 0);
  EXPECT_EQ(rec.kind, srec_kind::data);
  EXPECT_EQ(rec.address, 0x1234u);
  ASSERT_EQ(rec.length, 3);
  EXPECT_EQ(rec.data[2], 3);
  ASSERT_EQ(srec_parse_record(file, &rec, &state), 0);
  EXPECT_EQ(rec.kind, srec_kind::end);
  EXPECT_EQ(rec.address, 0x123456u);
  EXPECT_EQ(state.line, 3u);
  ASSERT_EQ(srec_parse_record(file, &rec, &state), 0);
  // Past the last record, the parser still returns 0 and reports eof; records counts only the two
  // real records.
  EXPECT_EQ(rec.kind, srec_kind::eof);
  EXPECT_EQ(state.records, 2u);
}

TEST(BinaryLoad, BytesAtTheAddress) {
  fake_memory m;
  auto ctx = m.context(16);
  ctx->force_binary = 1;
  const bytes image = pattern(40);
  ASSERT_EQ(load_bytes(ctx.get(), image, 0x40000100), 0);
  EXPECT_EQ(ctx->format, image_format::binary);
  EXPECT_EQ(ctx->entry, 0x40000100u);
  EXPECT_EQ(ctx->data_address, 0x40000100u);
  EXPECT_EQ(m.read(0x40000100, 40), image);
  // 40 bytes in 16-byte chunks give three writes.
  EXPECT_EQ(m.writes.size(), 3u);
  EXPECT_EQ(progress_log.back().section, "Binary data");
  EXPECT_EQ(progress_log.back().done, 40u);
}

TEST(BinaryLoad, AllOnesAddressIsRefused) {
  fake_memory m;
  auto ctx = m.context();
  ctx->force_binary = 1;
  // An address of all ones is refused as a format error before anything is written.
  EXPECT_EQ(load_bytes(ctx.get(), pattern(8), ~uint64_t(0)), LOADER_ERR_FORMAT);
}

TEST(BinaryLoad, WithoutDataOnlyTheEntry) {
  fake_memory m;
  auto ctx = m.context();
  ctx->load_data = 0;
  ctx->want_symbols = 0;
  // Called directly, with data loading and symbols both off, only the entry is set.
  EXPECT_EQ(binary_load_buffer(ctx.get(), 0x40000000, pattern(8).data(), 8), 0);
  EXPECT_EQ(ctx->entry, 0x40000000u);
  EXPECT_TRUE(m.writes.empty());
}

TEST(BinaryLoad, FromHostMemory) {
  fake_memory m;
  auto ctx = m.context();
  const bytes block = pattern(100);
  // The format is preset because the buffer loader is called directly, without format detection.
  ctx->format = image_format::binary;
  ASSERT_EQ(binary_load_buffer(ctx.get(), 0x40000000, block.data(), block.size()), 0);
  EXPECT_EQ(m.read(0x40000000, 100), block);
}

TEST(BinaryLoad, WriteFailureReportsTheSection) {
  fake_memory m;
  auto ctx = m.context(16);
  ctx->force_binary = 1;
  // The first 16-byte chunk fits below 0x40010000; the second fails.
  EXPECT_EQ(load_bytes(ctx.get(), pattern(40), 0x4000fff0), LOADER_ERR_MEMORY_OP);
  EXPECT_EQ(progress_log.back().error, LOADER_ERR_MEMORY_OP);
  EXPECT_EQ(progress_log.back().done, 16u);
}

}  // namespace
