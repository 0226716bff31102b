// Loads that set the start address, and memory as hexadecimal text.
#include <gtest/gtest.h>

#include <string>

#include "core/machine.h"
#include "debug/image_commands.h"
#include "libloader/loader/image_load.h"
#include "tests/commands/command_fixture.h"

namespace cmdtest {
namespace {

class ImageCommands : public CommandTest {
 protected:
  void SetUp() override { build(); }
};

TEST_F(ImageCommands, MemoryAsHexadecimalText) {
  EXPECT_EQ(memory_write_hex(0x40000000, "0aFf7e", 3), 0);
  char text[16];
  EXPECT_EQ(memory_read_hex(0x40000000, text, 4), 0);
  EXPECT_STREQ(text, "0aff7e00");
  // A character that is no digit refuses the whole text.
  EXPECT_EQ(memory_write_hex(0x40000000, "11g2", 2), 1);
  EXPECT_EQ(memory_write_hex(0x40000000, "1", 1), 1);
  EXPECT_EQ(memory_read_hex(0x40000000, text, 2), 0);
  EXPECT_STREQ(text, "0aff");
  // Nothing answers just below RAM.
  EXPECT_EQ(memory_read_hex(0x3ffffffe, text, 2), 1);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(memory_write_hex(0x3ffffffe, "0102", 2), 1);
}

TEST_F(ImageCommands, LoadSetsTheStartAddress) {
  entry_point_set(0x1234);
  EXPECT_EQ(image_entry_address(), 0x1234u);
  EXPECT_EQ(image_entry_known(), 1);
  EXPECT_EQ(image_load_and_set_entry("/nonexistent/file.elf"), LOADER_ERR_FILE);
  EXPECT_EQ(image_entry_address(), 0x1234u);
  EXPECT_EQ(image_load_and_set_entry(target("cmd_frames.elf").c_str()), 0);
  EXPECT_EQ(image_entry_address(), 0x40000000u);
  EXPECT_STREQ(image_last_name(), target("cmd_frames.elf").c_str());
}

}  // namespace
}  // namespace cmdtest
