// Disassembly listings read through the debug path of a small test memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/cpu.h"
#include "core/cpu_config.h"
#include "core/disasm.h"
#include "core/machine.h"
#include "core/source_lines.h"
#include "tests/disasm/capture.h"

namespace {

// 64 bytes of physical memory at 0x1000, big-endian; every other address fails.
uint8_t memory[64];
constexpr uint32_t MEM_BASE = 0x1000;
// Virtual addresses are the physical ones plus this, to prove translation is used.
constexpr uint32_t VIRT_OFFSET = 0x40000000;
// Counts test_translate calls, so tests can check that listings translate each address they read.
uint32_t translations = 0;

// Copies bytes until the first address outside the 64-byte window and returns how many were
// copied; a count below length marks a failed read.
uint32_t test_read(uint32_t address, void *buffer, uint32_t length) {
  uint8_t *out = static_cast<uint8_t *>(buffer);
  uint32_t n = 0;
  for (; n < length; n++) {
    uint32_t a = address + n;
    if (a < MEM_BASE || a >= MEM_BASE + sizeof memory) break;
    out[n] = memory[a - MEM_BASE];
  }
  return n;
}

// Any virtual address below VIRT_OFFSET wraps to a large value that test_read rejects: 0xfffffff8
// becomes 0xbffffff8 and reads as missing.
uint32_t test_translate(cpu_state *, uint32_t address) {
  translations++;
  return address - VIRT_OFFSET;
}

// Stores the word most significant byte first; physical must lie in the window with four bytes to
// spare.
void put_word(uint32_t physical, uint32_t word) {
  uint8_t *p = &memory[physical - MEM_BASE];
  p[0] = static_cast<uint8_t>(word >> 24);
  p[1] = static_cast<uint8_t>(word >> 16);
  p[2] = static_cast<uint8_t>(word >> 8);
  p[3] = static_cast<uint8_t>(word);
}

class DisasmListing : public testing::Test {
 protected:
  // Points the debug read and translate hooks at this fake memory, then writes the seven code
  // words at 0x1000-0x1018, seen at 0x40001000 after translation.
  void SetUp() override {
    saved_display_ = source_display;
    the_system_ops().debug_mem_read = test_read;
    the_system_ops().mmu_debug_translate = test_translate;
    memset(memory, 0, sizeof memory);
    // 0x40001000: save; mov 0x5, %o0; cmp %o0, 0x1; be 0x40001000; nop; ret; restore
    const uint32_t code[] = {0x9de3bfa0, 0x90102005, 0x80a22001, 0x02bffffd,
                             0x01000000, 0x81c7e008, 0x81e80000};
    for (size_t k = 0; k < sizeof code / sizeof code[0]; k++)
      put_word(MEM_BASE + 4 * static_cast<uint32_t>(k), code[k]);
    translations = 0;
  }
  // The source-line settings are the program's, not the machine's.
  void TearDown() override { source_display = saved_display_; }
  source_display_settings saved_display_{};
};

std::string pad32(const std::string &s) {
  return s + std::string(s.size() < 32 ? 32 - s.size() : 0, ' ');
}

// Expected listing line: " %08x  " address, raw bytes, three spaces, text padded to 32, three
// trailing spaces and a newline.
std::string lines_line(uint32_t address, const char *bytes, const char *text) {
  char buf[32];
  snprintf(buf, sizeof buf, " %08x  ", address);
  return buf + std::string(bytes) + "   " + pad32(text) + "   \n";
}

TEST_F(DisasmListing, LinesFromMemoryWithBytesInMemoryOrder) {
  output_capture out;
  print_disassembly_lines(&cpu_array()[0], 0x40001000, 3);
  EXPECT_EQ(out.take(), lines_line(0x40001000, "9de3bfa0", "save      %sp, -96, %sp") +
                            lines_line(0x40001004, "90102005", "mov       0x5, %o0") +
                            lines_line(0x40001008, "80a22001", "cmp       %o0, 0x1"));
  // One translation per listed line.
  EXPECT_EQ(translations, 3u);
}

// -3 lists three words ending at the aligned address: 0x4000100e aligns down to 0x4000100c, so the
// listing starts at 0x4000100c - 8 = 0x40001004.
TEST_F(DisasmListing, NegativeCountEndsAtTheAddress) {
  output_capture out;
  print_disassembly_lines(&cpu_array()[0], 0x4000100e, -3);  // aligned down to 0x4000100c
  EXPECT_EQ(out.take(), lines_line(0x40001004, "90102005", "mov       0x5, %o0") +
                            lines_line(0x40001008, "80a22001", "cmp       %o0, 0x1") +
                            lines_line(0x4000100c, "02bffffd", "be        0x40001000"));
}

// Five words from 0xfffffff8 would wrap past zero, so only 0xfffffff8 and 0xfffffffc are listed;
// five words ending at 4 would start below zero, so the listing starts at 0.
TEST_F(DisasmListing, CountZeroListsNothingAndTheEndOfMemoryStops) {
  output_capture out;
  print_disassembly_lines(&cpu_array()[0], 0x40001000, 0);
  EXPECT_EQ(out.take(), "");
  // Unreadable memory reads as zero words; the listing stops at 0xfffffffc.
  print_disassembly_lines(&cpu_array()[0], 0xfffffff8, 5);
  EXPECT_EQ(out.take(), lines_line(0xfffffff8, "00000000", "unimp") +
                            lines_line(0xfffffffc, "00000000", "unimp"));
  // A listing ending near address 0 starts at 0.
  print_disassembly_lines(&cpu_array()[0], 4, -5);
  EXPECT_EQ(out.take(), lines_line(0, "00000000", "unimp") + lines_line(4, "00000000", "unimp"));
}

std::string window_line(char mark, uint32_t address, uint32_t word, const char *text) {
  char buf[48];
  snprintf(buf, sizeof buf, "%c %08x  %08x  ", mark, address, word);
  return buf + std::string(text) + "\n";
}

// '>' marks the PC line and 'v' the nPC line. When nPC follows PC the two blocks join, otherwise a
// blank line separates them.
TEST_F(DisasmListing, WindowAroundPcAndNpc) {
  cpu_state &cpu = cpu_array()[0];
  cpu.pc = 0x40001008;
  cpu.npc = 0x4000100c;
  core_config().show_window = 4;  // two lines before and with PC, two from nPC
  output_capture out;
  print_disassembly_window(&cpu);
  EXPECT_EQ(out.take(), window_line(' ', 0x40001004, 0x90102005, "mov       0x5, %o0") +
                            window_line('>', 0x40001008, 0x80a22001, "cmp       %o0, 0x1") +
                            window_line('v', 0x4000100c, 0x02bffffd, "be        0x40001000") +
                            window_line(' ', 0x40001010, 0x01000000, "nop"));
  // In a delay slot nPC is elsewhere: a blank line separates the blocks.
  cpu.pc = 0x40001010;
  cpu.npc = 0x40001000;
  core_config().show_window = 3;  // h = 2
  print_disassembly_window(&cpu);
  EXPECT_EQ(out.take(), window_line(' ', 0x4000100c, 0x02bffffd, "be        0x40001000") +
                            window_line('>', 0x40001010, 0x01000000, "nop") + "\n" +
                            window_line('v', 0x40001000, 0x9de3bfa0, "save      %sp, -96, %sp") +
                            window_line(' ', 0x40001004, 0x90102005, "mov       0x5, %o0"));
}

// show_window 0 prints only the separating newline when nPC is not PC + 4, and nothing at all when
// nPC equals PC; a window of 1000 is capped, giving 128 lines.
TEST_F(DisasmListing, WindowOfZeroAndTheLargestWindow) {
  cpu_state &cpu = cpu_array()[0];
  cpu.pc = 0x40001008;
  cpu.npc = 0x4000100c;
  core_config().show_window = 0;
  output_capture out;
  print_disassembly_window(&cpu);
  EXPECT_EQ(out.take(), "\n");
  cpu.npc = cpu.pc;
  print_disassembly_window(&cpu);
  EXPECT_EQ(out.take(), "");
  cpu.npc = cpu.pc + 4;
  core_config().show_window = 1000;  // at most 128: 64 lines in each block
  print_disassembly_window(&cpu);
  std::string text = out.take();
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 128u);
}

// disassemble_at returns 0 on success and 1 for a null CPU, and cuts the padded text to fit, so 5
// bytes keep "mov ". disasm_read_word fails at 0x50000000 because it translates to 0x10000000,
// outside the window.
TEST_F(DisasmListing, DisassembleAtCopiesThePaddedText) {
  char text[DISASM_TEXT_MAX];
  EXPECT_EQ(disassemble_at(&cpu_array()[0], 0x40001004, text, sizeof text), 0);
  EXPECT_EQ(std::string(text), pad32("mov       0x5, %o0"));
  char small[5];
  EXPECT_EQ(disassemble_at(&cpu_array()[0], 0x40001004, small, sizeof small), 0);
  EXPECT_STREQ(small, "mov ");
  EXPECT_EQ(disassemble_at(nullptr, 0x40001004, text, sizeof text), 1);
  uint32_t word = 0;
  EXPECT_EQ(disasm_read_word(&cpu_array()[0], 0x40001014, &word), 0);
  EXPECT_EQ(word, 0x81c7e008u);
  EXPECT_EQ(disasm_read_word(&cpu_array()[0], 0x50000000, &word), 1);
}

// is_branch_or_jump is given physical addresses, with no VIRT_OFFSET; an address it cannot read
// counts as not a branch.
TEST_F(DisasmListing, BranchOrJumpReadsPhysicalMemory) {
  EXPECT_EQ(is_branch_or_jump(0x100c), 1);  // be
  EXPECT_EQ(is_branch_or_jump(0x1014), 1);  // ret (jmpl)
  EXPECT_EQ(is_branch_or_jump(0x1004), 0);  // mov
  EXPECT_EQ(is_branch_or_jump(0x1010), 0);  // nop (sethi)
  put_word(0x1020, 0x81cca004);             // rett %l2 + 0x4
  EXPECT_EQ(is_branch_or_jump(0x1020), 1);
  EXPECT_EQ(is_branch_or_jump(0x9000), 0);  // unreadable
}

}  // namespace
