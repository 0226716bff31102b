// The S-record and raw binary writers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <sstream>

#include "libloader/loader/image_save.h"
#include "tests/loader/image_builder.h"

namespace {

// Simulated memory: 256 pattern bytes starting at 0x40000000.
const bytes source = pattern(0x100);
int fail_reads_at = -1;

// Fails any read not wholly inside source. When fail_reads_at is 0 or more, it also fails reads
// starting at or past that offset. Example: with 32 and 16-byte reads, offsets 0 and 16 succeed
// and 32 fails.
int read_memory(uint64_t address, uint8_t *buffer, uint32_t length, void *) {
  if (address < 0x40000000 || address + length > 0x40000000 + source.size()) return -1;
  if (fail_reads_at >= 0 && address >= 0x40000000u + fail_reads_at) return -1;
  std::memcpy(buffer, source.data() + (address - 0x40000000), length);
  return 0;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every test starts from an empty temporary file with no entry, read_memory as the source and an
// empty progress log.
struct SaveTest : ::testing::Test {
  void SetUp() override {
    fail_reads_at = -1;
    path = temp_image("save.out", {});
    ctx = save_context{};
    ctx.path = path;
    ctx.entry = SAVE_NO_ENTRY;
    ctx.read = read_memory;
    ctx.progress = record_progress;
    progress_log.clear();
  }
  void TearDown() override { unlink(path.c_str()); }
  std::string path;
  save_context ctx;
};

// The 20 bytes come out as an S3 line of 16 and one of 4, between the header and the S7 line. The
// header carries the region name and the S7 line the entry.
TEST_F(SaveTest, SrecGolden) {
  const save_region regions[] = {{"ab", 0x40000000, 20}, {nullptr, 0, 0}};
  ctx.regions = regions;
  ctx.entry = 0x40000000;
  ASSERT_EQ(image_save(&ctx, image_format::srec, 0), 0);
  EXPECT_EQ(slurp(path),
            "S0050000616237\n"
            "S3154000000001080F161D242B323940474E555C636A52\n"
            "S3094000001071787F86B8\n"
            "S70540000000BA\n");
  ASSERT_EQ(progress_log.size(), 2u);
  EXPECT_EQ(progress_log.back().done, 20u);
  EXPECT_EQ(progress_log.back().format, image_format::srec);
  EXPECT_EQ(ctx.bytes_written, 20u);
}

// Round trip: the file written is read by loader_load_file into a fake_memory. Both regions and
// the entry must come back unchanged.
TEST_F(SaveTest, SrecReadsBackThroughTheLoader) {
  const save_region regions[] = {
      {"one", 0x40000000, 100}, {"two", 0x40000080, 0x80}, {nullptr, 0, 0}};
  ctx.regions = regions;
  ctx.chunk_size = 40;  // pieces of 32 bytes
  ctx.entry = 0x40000004;
  ASSERT_EQ(image_save(&ctx, image_format::srec, 0), 0);
  fake_memory m;
  auto load = m.context();
  load->path = path;
  ASSERT_EQ(loader_load_file(load.get(), 0), 0);
  EXPECT_EQ(load->format, image_format::srec);
  EXPECT_EQ(load->entry, 0x40000004u);
  EXPECT_EQ(m.read(0x40000000, 100), bytes(source.begin(), source.begin() + 100));
  EXPECT_EQ(m.read(0x40000080, 0x80), bytes(source.begin() + 0x80, source.end()));
}

// Only the first region's 50 bytes are written. Calling again with append set to 1 adds them once
// more, making 100.
TEST_F(SaveTest, BinaryWritesTheFirstRegionOnly) {
  const save_region regions[] = {
      {"one", 0x40000010, 50}, {"two", 0x40000080, 0x10}, {nullptr, 0, 0}};
  ctx.regions = regions;
  ctx.chunk_size = 16;
  ASSERT_EQ(image_save(&ctx, image_format::binary, 0), 0);
  EXPECT_EQ(slurp(path), std::string(source.begin() + 0x10, source.begin() + 0x10 + 50));
  EXPECT_EQ(progress_log.back().format, image_format::binary);
  ASSERT_EQ(image_save(&ctx, image_format::binary, 1), 0);
  EXPECT_EQ(slurp(path).size(), 100u) << "append";
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
}

// With 16-byte chunks and reads failing from offset 32, the save stops at 32 bytes and reports the
// error in its last progress call. A cancel callback returning nonzero then stops a binary save.
TEST_F(SaveTest, FailedReadAndCancel) {
  const save_region regions[] = {{"r", 0x40000000, 64}, {nullptr, 0, 0}};
  ctx.regions = regions;
  ctx.chunk_size = 16;
  fail_reads_at = 32;
  EXPECT_EQ(image_save(&ctx, image_format::srec, 0), LOADER_ERR_MEMORY_OP);
  EXPECT_EQ(progress_log.back().error, LOADER_ERR_MEMORY_OP);
  EXPECT_EQ(progress_log.back().done, 32u);

  fail_reads_at = -1;
  ctx.cancel = [](void *) { return 1; };
  EXPECT_EQ(image_save(&ctx, image_format::binary, 0), LOADER_ERR_CANCELLED);
  EXPECT_EQ(progress_log.back().error, LOADER_ERR_CANCELLED);
}

std::string printed;
int capture(const char *format, va_list ap) {
  char buf[512];
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  printed += buf;
  return n;
}

// elf is refused as a save format. An unopenable path returns LOADER_ERR_FILE and prints the fopen
// error through the print hook.
TEST_F(SaveTest, OpenFailureAndUnknownFormat) {
  const save_region regions[] = {{"r", 0x40000000, 16}, {nullptr, 0, 0}};
  ctx.regions = regions;
  EXPECT_EQ(image_save(&ctx, image_format::elf, 0), LOADER_ERR_FORMAT);
  ctx.path = "/nonexistent/dir/out.srec";
  loader_set_print(capture);
  printed.clear();
  EXPECT_EQ(image_save(&ctx, image_format::srec, 0), LOADER_ERR_FILE);
  loader_set_print(nullptr);
  EXPECT_EQ(printed, "fopen: No such file or directory\n");
}

}  // namespace
