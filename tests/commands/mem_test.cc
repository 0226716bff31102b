// The memory display and string write commands in a session on the default
// system.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "lib/ui/console/tclsh.h"
#include "tests/commands/command_fixture.h"

namespace cmdtest {
namespace {

// Builds the default system and puts 16 known bytes at the start of RAM, which most of these tests
// read back.
class MemoryCommands : public CommandTest {
 protected:
  void SetUp() override {
    build();
    // 0x40000000: "ABCDEFGH" then the words 0x0000abcd and 0x80000001.
    ok("wmem 0x40000000 0x41424344 0x45464748 0x0000abcd 0x80000001");
    // Throws away what the setup write displayed, so each test's first shown() holds only its own
    // commands.
    shown();
  }
};

// Each view widens the asked range to whole units and starts its display line at the first unit.
// For example, "mem 0x40000003 2" touches bytes 3 and 4, which lie in the words at 0x40000000 and
// 0x40000004, so two words come back. memb keeps the exact bytes.
TEST_F(MemoryCommands, WordViewsTakeWholeUnitsAtBothEnds) {
  struct row {
    const char *command;
    const char *result;
    const char *shown;
  };
  const row rows[] = {
      // Both bytes of 0x40000003 and 0x40000004: two words.
      {"mem 0x40000003 2", "1094861636 1162233672",
       "0x40000000  41424344  45464748                        ABCDEFGH\n"},
      {"mem 0x40000002 6", "1094861636 1162233672",
       "0x40000000  41424344  45464748                        ABCDEFGH\n"},
      {"memh 0x40000003 2", "17220 17734",
       "0x40000002  4344  4546                                       CDEF\n"},
      {"memb 0x40000003 2", "68 69",
       "0x40000003  44 45                                            DE\n"},
      {"mem -x 0x40000008 8", "0x0000abcd 0x80000001",
       "0x40000008  0000abcd  80000001                        ........\n"},
      {"mem -hex 0x40000008 8", "0000abcd 80000001",
       "0x40000008  0000abcd  80000001                        ........\n"},
      {"mem -hex -x 0x40000008 8", "0x0000abcd 0x80000001",
       "0x40000008  0000abcd  80000001                        ........\n"},
      {"memh -x 0x4000000a 2", "0xabcd",
       "0x4000000a  abcd                                             ..\n"},
      {"memb -hex 0x4000000a 2", "ab cd",
       "0x4000000a  ab cd                                            ..\n"},
      {"mem 0x40000000 0", "", ""},
      // The last line of the address space ends the view.
      {"mem -x 0xfffffff8 64", "0x00000000 0x00000000",
       "0xfffffff8  00000000  00000000                        ........\n"},
  };
  // The Tcl result and the displayed text are both checked, and the shown() call also clears the
  // kept output before the next row.
  for (const row &r : rows) {
    EXPECT_EQ(ok(r.command), r.result) << r.command;
    EXPECT_EQ(shown(), r.shown) << r.command;
  }
}

// Without a length, memb covers 64 bytes: four lines of 16. The first line is 78 characters,
// counting the address, 16 bytes, the character column and the newline.
TEST_F(MemoryCommands, FullLinesAndTheDefaultLength) {
  ok("memb 0x40000000");
  const std::string text = shown();
  EXPECT_EQ(text.substr(0, 78),
            "0x40000000  41 42 43 44 45 46 47 48 00 00 ab cd 80 00 00 01  ABCDEFGH........\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  int count = 0;
  // The silent result is parsed as a Tcl list to count its elements, one per byte. The reference
  // count is raised before use and dropped after, which frees the object.
  Tcl_Obj *list = Tcl_NewStringObj(ok("silent memb 0x40000000").c_str(), -1);
  Tcl_IncrRefCount(list);
  Tcl_ListObjLength(nullptr, list, &count);
  Tcl_DecrRefCount(list);
  EXPECT_EQ(count, 64);
  ok("mem 0x40000000 16");
  EXPECT_EQ(shown(), "0x40000000  41424344  45464748  0000abcd  80000001    ABCDEFGH........\n");
  ok("memh 0x40000000 16");
  EXPECT_EQ(shown(),
            "0x40000000  4142  4344  4546  4748  0000  abcd  8000  0001   ABCDEFGH........\n");
}

// wmems puts "abc" and a NUL at 0x40000100, and the word puts "xyz" and a NUL at 0x40000104. -cstr
// stops at the first NUL, giving "abc". -ascii keeps all 8 bytes, NULs included, so the range 4 to
// 6 is "xyz". The byte at 0x4000000b is 0xcd, which is 205.
TEST_F(MemoryCommands, TextResults) {
  ok("wmems 0x40000100 {abc}");
  ok("wmem 0x40000104 0x78797a00");
  EXPECT_EQ(ok("silent mem -cstr 0x40000100 16"), "abc");
  EXPECT_EQ(ok("string length [silent mem -ascii 0x40000100 8]"), "8");
  EXPECT_EQ(ok("string range [silent memb -ascii 0x40000100 8] 4 6"), "xyz");
  // Bytes above 127 are characters of their own value.
  EXPECT_EQ(ok("scan [silent memb -ascii 0x4000000b 1] %c"), "205");
}

// Every row must fail with exactly this result text; the display is not checked here.
TEST_F(MemoryCommands, OptionsAndTheirErrors) {
  struct row {
    const char *command;
    const char *error;
  };
  const row rows[] = {
      {"mem", "wrong # args: should be \"mem ?-options? address ?len?\""},
      {"mem 1 2 3", "wrong # args: should be \"mem ?-options? address ?len?\""},
      {"vmemb -x", "wrong # args: should be \"vmemb ?-options? address ?len?\""},
      {"mem -a 0",
       "ambiguous mem options \"-a\": must be -ascii, -cstr, -hex, -x, -bsize, -asi, or --"},
      {"mem -y 0", "bad mem options \"-y\": must be -ascii, -cstr, -hex, -x, -bsize, -asi, or --"},
      {"mem foo", "Expected integer or symbol but got \"foo\""},
      {"mem 0x100000000", "Address 0x100000000 is outside the 32-bit address space"},
      {"mem 0 many", "expected integer but got \"many\""},
      {"mem -- 0 -4", "Invalid length -4"},
      {"mem -bsize x 0", "expected integer but got \"x\""},
      {"mem -bsize 0 0", "Invalid block size 0: must be a positive multiple of 4"},
      {"mem -bsize -8 0", "Invalid block size -8: must be a positive multiple of 4"},
      {"mem -bsize 6 0", "Invalid block size 6: must be a positive multiple of 4"},
      {"memh -bsize 3 0", "Invalid block size 3: must be a positive multiple of 2"},
      {"memh -asi 1 0", "Option -asi not supported by this command"},
      {"memb -asi 1 0", "Option -asi not supported by this command"},
      {"vmem -asi 1 0", "Option -asi not supported by this command"},
  };
  for (const row &r : rows) EXPECT_EQ(fails(r.command), r.error) << r.command;
  // "--" ends the options.
  EXPECT_EQ(ok("silent memb -- 0x40000000 1"), "65");
}

// A number word of a million digits is answered at once (Tcl alone reads one for minutes);
// each command gets a word of its own, as a number read once is kept with the word.
TEST_F(MemoryCommands, NumberWordsOfAMillionDigitsAreAnsweredAtOnce) {
  // The digits as the error messages quote them. The number word itself is built by Tcl inside
  // each command.
  const std::string digits(1000000, '1');
  const std::string word = "[string repeat 1 1000000]";
  const std::string too_large = "integer value too large to represent";
  struct row {
    std::string command;
    std::string error;
  };
  const row rows[] = {
      {"mem " + word, "Expected integer or symbol but got \"" + digits + "\""},
      {"vmem " + word, "Expected integer or symbol but got \"" + digits + "\""},
      {"mem 0 " + word, too_large},
      {"mem 0 " + word + "x", "expected integer but got \"" + digits.substr(0, 50) + "\""},
      {"mem -bsize " + word + " 0", too_large},
      {"mmu table " + word, too_large},
      {"symbols lookup " + word, "Didn't find any symbol"},
      {"gdb " + word, too_large},
      {"gdb " + word + "x", "expected integer but got \"" + digits + "x\""},
  };
  // Only the first 20 characters of a command are printed on failure, so a failing row does not
  // dump a million digits.
  for (const row &r : rows) EXPECT_EQ(fails(r.command), r.error) << r.command.substr(0, 20);
}

// 0x3ffffff0 to 0x3fffffff reads as zeros and 0x40000000 onward as the setup words. Block sizes of
// 8 and 0x1000 split the read differently, yet they must give the same words as the displayed
// view.
TEST_F(MemoryCommands, BlockSizesAndSilentViewsReadTheSameMemory) {
  // 16 bytes that nothing answers for, then RAM: a block that starts in the
  // hole still shows the RAM after it.
  const std::string shown_view = ok("mem -x 0x3ffffff0 32");
  EXPECT_EQ(
      shown_view,
      "0x00000000 0x00000000 0x00000000 0x00000000 0x41424344 0x45464748 0x0000abcd 0x80000001");
  EXPECT_EQ(ok("silent mem -x 0x3ffffff0 32"), shown_view);
  EXPECT_EQ(ok("silent mem -x -bsize 8 0x3ffffff0 32"), shown_view);
  EXPECT_EQ(ok("silent mem -x -bsize 0x1000 0x3ffffff0 32"), shown_view);
  // A block size of 3 is accepted for bytes, while mem demands a multiple of 4 and memh a multiple
  // of 2.
  EXPECT_EQ(ok("silent memb -bsize 3 0x40000000 4"), "65 66 67 68");
}

// ASI 0x1c reads the setup words at their physical address, the same result as a plain mem view.
TEST_F(MemoryCommands, AlternateSpaceView) {
  EXPECT_EQ(ok("silent mem -x -asi 0x1c 0x40000008 8"), "0x0000abcd 0x80000001");
}

// Uses the same tables as ZiroWords::map_two_pages. The view at VA 0xff8 takes two words from the
// end of page 0, at 0x40020ff8, and two from the start of page 1, at 0x40030000.
TEST_F(MemoryCommands, VirtualViewsTranslateEveryPage) {
  // VA page 0 at 0x40020000, page 1 at 0x40030000, nothing else mapped.
  ok("wmem 0x40010000 0x04001041");
  ok("wmem 0x40010400 0x04001081");
  ok("wmem 0x40010800 0x04001091");
  ok("wmem 0x40010900 0x0400200e 0x0400300e");
  ok("wmem 0x40020ff8 0x11111111 0x22222222");
  ok("wmem 0x40030000 0x33333333 0x44444444");
  // Physically right after page 0's frame. The view must not show it, which proves each page is
  // translated on its own and not read as contiguous physical memory.
  ok("wmem 0x40021000 0x55555555");
  ok("wmem -asi 0x19 0x100 0x04001000; wmem -asi 0x19 0x200 0; wmem -asi 0x19 0 1");
  shown();
  const std::string across = "0x11111111 0x22222222 0x33333333 0x44444444";
  EXPECT_EQ(ok("vmem -x 0xff8 16"), across);
  EXPECT_EQ(shown(),
            "0x00000ff8  11111111  22222222  33333333  44444444    ....\"\"\"\"3333DDDD\n");
  EXPECT_EQ(ok("silent vmem -x 0xff8 16"), across);
  EXPECT_EQ(ok("silent vmem -x -bsize 16 0xff8 16"), across);
  // An unmapped page reads as zero, not as the physical memory of its number.
  ok("wmem 0x2000 0x66666666");
  // VA 0x1ffc is the unwritten end of page 1, and VA 0x2000 is unmapped, so it reads as zero even
  // though physical 0x2000 now holds 0x66666666.
  EXPECT_EQ(ok("silent vmem -x 0x1ffc 8"), "0x00000000 0x00000000");
  // The half-words at VA 0xffe and 0x1000 are 0x2222 = 8738 and 0x3333 = 13107, one from each
  // page.
  EXPECT_EQ(ok("silent vmemh 0x0ffe 4"), "8738 13107");
  EXPECT_EQ(ok("silent vmemb 0x0fff 2"), "34 51");
}

// wmems writes the text and its NUL, so "ab" covers three bytes and the fourth keeps its 0xff.
TEST_F(MemoryCommands, StringWritesEndWithTheNul) {
  ok("wmem 0x40000200 0xffffffff");
  EXPECT_EQ(ok("wmems 0x40000200 ab"), "");
  EXPECT_EQ(ok("silent memb 0x40000200 4"), "97 98 0 255");
  EXPECT_EQ(fails("wmems foo ab"), "Invalid address or symbol foo\n");
  EXPECT_EQ(fails("wmems 0x40000200"),
            "wrong # args: should be \"wmems <address|symbol> <string>\"");
  // Three bytes from 0xfffffffe would end at 0x100000000 and are refused. From 0xfffffffd they end
  // exactly at 0xffffffff, so the next write is accepted.
  EXPECT_EQ(fails("wmems 0xfffffffe ab"),
            "0xfffffffe + 3 bytes runs past the end of the address space");
  ok("wmems 0xfffffffd ab");
}

TEST_F(MemoryCommands, VirtualStringWrites) {
  build({{"-numcpus", "2"}});
  ok("vwmems 0x40000300 hello");
  EXPECT_EQ(ok("silent mem -cstr 0x40000300 8"), "hello");
  // The last word names the processor. "seen" and its NUL overwrite the start of "hello", so the C
  // string reads "seen".
  ok("vwmems 0x40000300 seen cpu1");
  EXPECT_EQ(ok("silent mem -cstr 0x40000300 8"), "seen");
  // A text that looks like a processor word is taken as one.
  EXPECT_EQ(fails("vwmems 0x40000300 cpu1 cpu1"),
            "wrong # args: should be \"vwmems <address|symbol> <string> [cpuX]\"");
  // A processor out of range is only reported.
  EXPECT_EQ(ok("vwmems 0x40000300 x cpu9"), "");
  // Nothing is written: the memory still reads "seen" below.
  EXPECT_EQ(shown(), "CPU ID 9 is out of range\n");
  EXPECT_EQ(ok("silent mem -cstr 0x40000300 8"), "seen");
  const char *usage = "wrong # args: should be \"vwmems <address|symbol> <string> [cpuX]\"";
  EXPECT_EQ(fails("vwmems 0x40000300 x cpu0 cpu1"), usage);
  EXPECT_EQ(fails("vwmems 0x40000300"), usage);
  // With the MMU on, an unmapped address writes nothing.
  ok("wmem 0x40010000 0; wmem -asi 0x19 0x100 0x04001000; wmem -asi 0x19 0 1");
  EXPECT_EQ(fails("vwmems 0x40000300 zz"),
            "Virtual address 0x40000300 is not mapped, nothing written");
  // Turns the MMU off again so the physical read below works. It shows that the refused write left
  // "seen" in place.
  ok("wmem -asi 0x19 0 0");
  EXPECT_EQ(ok("silent mem -cstr 0x40000300 8"), "seen");
}

// A helper thread waits until the session is running a command, then interrupts it. done lets the
// helper stop waiting if eval returns before the command state is ever seen.
TEST_F(MemoryCommands, CtrlCStopsALongListing) {
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    while (!done.load() && session->eval_state.load() != TCLSH_COMMAND) std::this_thread::yield();
    tclsh_interrupt(session, 1);
  });
  int code = TCL_OK;
  // A listing far too long to end by itself: only the interrupt ends it.
  const std::string result = eval("mem 0x40000000 0x40000000", &code);
  done.store(true);
  interrupter.join();
  EXPECT_EQ(code, TCL_ERROR);
  EXPECT_EQ(result, "");
  // A full line holds 70 characters before its newline, so a complete listing would be longer than
  // this bound. Staying below it shows the listing stopped early.
  EXPECT_LT(shown().size(), 0x40000000u / 16 * 70);
}

}  // namespace
}  // namespace cmdtest
