// The command words of the program's command ziro in a session on the
// default system.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/cpu_config.h"
#include "core/display_settings.h"
#include "core/machine.h"
#include "core/source_lines.h"
#include "tests/commands/command_fixture.h"

namespace cmdtest {
namespace {

// Every test starts from the default system; some rebuild it with options.
class ZiroWords : public CommandTest {
 protected:
  void SetUp() override { build(); }

  // Page tables for VA 0-0x1fff: page 0 at 0x40020000, page 1 at 0x40030000,
  // everything else unmapped; then the MMU on.
  void map_two_pages() {
    ok("wmem 0x40010000 0x04001041");  // context 0: the level-1 table
    ok("wmem 0x40010400 0x04001081");  // region 0: the level-2 table
    ok("wmem 0x40010800 0x04001091");  // segment 0: the level-3 table
    // The level-3 entries for VA pages 0 and 1.
    ok("wmem 0x40010900 0x0400200e 0x0400300e");
    ok("wmem -asi 0x19 0x100 0x04001000");  // context table pointer
    ok("wmem -asi 0x19 0x200 0");           // context
    ok("wmem -asi 0x19 0 1");               // enabled
  }
};

TEST_F(ZiroWords, WithoutAWordTheCommandNamesItsUsage) {
  EXPECT_EQ(fails("ziro"), "wrong # args: should be \"ziro <command> [argument]...\"");
}

// Any prefix of a word selects it; an earlier word of the table wins every
// prefix it shares with a later one, and a longer word selects none.
TEST_F(ZiroWords, WordsAreChosenByPrefixInTableOrder) {
  struct row {
    const char *typed;
    const char *shown;
  };
  const row rows[] = {
      {"b", "BA optimisation = 0\n"},
      {"bo", "BA optimisation = 0\n"},
      {"bl", "usage: bload <filename> [startaddr]\n"},
      {"bload", "usage: bload <filename> [startaddr]\n"},
      {"d", "Debug level = 0\n"},
      {"deb", "Debug level = 0\n"},
      {"e", "\n"},
      {"g", "Missing address argument\n"},
      {"l", "load: no file specified\n"},
      {"w", "Syntax error: missing address or symbol\n"},
      {"wmemh", "Syntax error: missing address or symbol\n"},
      {"vw", "Syntax error: missing address or symbol\n"},
      {"x", ""},
      {"ve", ""},  // checked below
      {"th", ""},
  };
  for (const row &r : rows) {
    shown();
    // eval, not ok, because several of these words fail without arguments. Only the display is
    // compared.
    eval(std::string("ziro ") + r.typed);
    if (std::string(r.typed) == "ve")
      EXPECT_EQ(shown().rfind("Ziro 3.1.15, built on ", 0), 0u);
    else
      EXPECT_EQ(shown(), r.shown) << r.typed;
  }
  // "s" is sourcebase, "se" set, "st" step, "r" reg, "res" reset, "ev" event.
  source_dir_add("/src/one");
  // "s" selects sourcebase, which lists the one directory added.
  eval("ziro s");
  EXPECT_EQ(shown(), "0:/src/one\n");
  // Empties the source list that source_dir_add filled.
  ok("ziro sourcebase clean");
  ok("ziro se a=7");
  int32_t a = 0;
  display_setting_get('a', &a);
  EXPECT_EQ(a, 7);
  ok("ziro se a=0");
  // "r" selects reg, whose window display holds this header.
  ok("ziro r");
  EXPECT_NE(shown().find("INS       LOCALS      OUTS     GLOBALS"), std::string::npos);
  ok("ziro ev");
  EXPECT_EQ(shown().rfind("  index   function", 0), 0u);

  // A word of a character beyond the BMP comes back whole.
  for (const char *word : {"conts", "bloadx", "setx", "regs", "printmemcfg3", "\xf0\x9f\x98\x80"})
    EXPECT_EQ(fails(std::string("ziro ") + word),
              std::string("Invalid command name ") + word + "\n");
}

// Each command must fail with an empty result, put its message on the display and leave the
// simulated time at 0, which shows nothing ran.
TEST_F(ZiroWords, RunWordsWithABadDurationFailWithoutRunning) {
  ok("silent load " + target_word("cmd_frames.elf"));
  struct row {
    const char *command;
    const char *message;
  };
  const row rows[] = {
      {"cont x", "error: x is not a valid integer.\n"},
      {"cont 5 sec", "Unknown time unit: sec\n"},
      {"step 1x", "error: 1x is not a valid integer.\n"},
      {"step -v 3 parsecs", "Unknown time unit: parsecs\n"},
      {"go 0x40000000 -5", "error: -5 is not a valid integer.\n"},
      {"boot -t 10 fortnights", "Unknown time unit: fortnights\n"},
      {"run -t many", "error: many is not a valid integer.\n"},
      {"go", "Missing address argument\n"},
      {"go -t 100", "Missing address argument\n"},
      {"go nosuchsymbol", "no such symbol: nosuchsymbol\n"},
      {"run 12x", "no such symbol: 12x\n"},
  };
  for (const row &r : rows) {
    shown();
    EXPECT_EQ(fails(r.command), "") << r.command;
    EXPECT_EQ(shown(), r.message) << r.command;
    EXPECT_EQ(sim_now(), 0u) << r.command;
  }
}

TEST_F(ZiroWords, StartWordsSetThePcWithoutItsLowBits) {
  build({{"-numcpus", "2"}});
  ok("silent load " + target_word("cmd_frames.elf"));
  shown();
  // A count of 0 runs nothing.
  EXPECT_EQ(ok("run 0x40000103 0"), "SIGSTOP SIGSTOP");
  EXPECT_EQ(shown(),
            "Initializing and starting from 0x40000100\n\nStopped at time 0 (0.000000 s)\n");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(cpu_array()[i].pc, 0x40000100u);
    EXPECT_EQ(cpu_array()[i].npc, 0x40000104u);
  }
  // boot sets both processors: processor 1 also gets 0x40000204.
  ok("boot 0x40000207 0");
  EXPECT_EQ(shown(), "Cold booting from 0x40000204\n\nStopped at time 0 (0.000000 s)\n");
  EXPECT_EQ(cpu_array()[1].pc, 0x40000204u);
  // go sets only processor 0, so processor 1 keeps its boot PC.
  ok("go 0x4000030a 0");
  EXPECT_EQ(shown(), "Continuing CPU 0 from 0x40000308\n\nStopped at time 0 (0.000000 s)\n");
  EXPECT_EQ(cpu_array()[0].npc, 0x4000030cu);
  EXPECT_EQ(cpu_array()[1].pc, 0x40000204u);
}

TEST_F(ZiroWords, BootWithDashTRestartsAndRunsForTheDuration) {
  // The program in RAM, and its raw copy at the PROM's start jumps there.
  ok("silent load " + target_word("cmd_frames.elf"));
  ok("silent load " + target_word("cmd_frames.bin"));
  ok("silent cont 1000");
  EXPECT_NE(sim_now(), 0u);
  shown();
  // Booting restarts the time, so the stop comes at 5000, which is 100 us, and not at 5000 plus
  // the time already run.
  EXPECT_EQ(ok("boot -t 100 us"), "SIGSTOP SIGSTOP");
  EXPECT_EQ(shown(), "Cold booting from 0x00000000\n\nStopped at time 5000 (0.000100 s)\n");
  // reset restarts and succeeds whatever the restart says.
  EXPECT_EQ(ok("reset"), "");
  EXPECT_EQ(sim_now(), 0u);
  EXPECT_EQ(cpu_array()[0].pc, 0u);
}

// debug accepts hexadecimal. Each refused value, the empty text included, leaves the level at 2.
TEST_F(ZiroWords, DebugAndBoptShowAndSetTheirValues) {
  EXPECT_EQ(ok("debug 0x2"), "");
  EXPECT_EQ(shown(), "Debug level = 2\n");
  EXPECT_EQ(core_config().verbose, 2);
  for (const char *bad : {"x", "-1", "2x", ""}) {
    EXPECT_EQ(fails(std::string("debug {") + bad + "}"), "");
    EXPECT_EQ(shown(), std::string("error: ") + bad + " is not a valid integer.\n");
  }
  EXPECT_EQ(core_config().verbose, 2);
  ok("bopt 1");
  EXPECT_EQ(shown(), "BA optimisation = 1\n");
  EXPECT_EQ(ba_optimisation(), 1);
  fails("bopt on");
  EXPECT_EQ(shown(), "error: on is not a valid integer.\n");
}

// The braced word keeps its two blanks. The words are joined by exactly one.
TEST_F(ZiroWords, EchoJoinsItsWordsWithOneBlank) {
  ok("echo one {two  three} four");
  EXPECT_EQ(shown(), "one two  three four\n");
  // dbgecho bypasses the session's channel.
  ok("dbgecho hidden");
  EXPECT_EQ(shown(), "");
}

TEST_F(ZiroWords, SourcebaseListsAddsAndCleans) {
  ok("ziro sourcebase clean");
  ok("ziro sourcebase /a");
  // Only the first path is added; the extra word is ignored.
  ok("ziro sourcebase /b ignored");
  ok("ziro sourcebase");
  // Each directory is listed as index, colon, path, in the order added.
  EXPECT_EQ(shown(), "0:/a\n1:/b\n");
  ok("ziro sourcebase clean");
  ok("ziro sourcebase");
  EXPECT_EQ(shown(), "");
}

TEST_F(ZiroWords, SetStoresTheDisplaySettingOfItsLetter) {
  ok("ziro set a=16");
  ok("ziro set l=0x3");
  int32_t value = 0;
  display_setting_get('a', &value);
  EXPECT_EQ(value, 16);
  display_setting_get('l', &value);
  EXPECT_EQ(value, 3);
  // An unknown letter, a missing "=", an empty word and a two-letter name all succeed and change
  // nothing.
  for (const char *ignored :
       {"ziro set q=3", "ziro set", "ziro set a", "ziro set {}", "ziro set ab=1"})
    ok(ignored);
  EXPECT_EQ(fails("ziro set a=x"), "");
  EXPECT_EQ(shown(), "error: x is not a valid integer\n");
  display_setting_get('a', &value);
  EXPECT_EQ(value, 16);
  ok("ziro set a=0");
}

TEST_F(ZiroWords, VersionNamesTheBuild) {
  ok("version");
  // The date has a three-letter month, a day padded with a blank and a four-digit year, followed
  // by 16 hexadecimal digits.
  EXPECT_TRUE(std::regex_match(
      shown(), std::regex("Ziro 3\\.1\\.15, built on [A-Z][a-z]{2} [ 0-9]\\d \\d{4}, "
                          "[0-9a-f]{16}\n")));
}

TEST_F(ZiroWords, ThreadSubWordsByTheirFirstLetters) {
  EXPECT_EQ(ok("thread"), "");
  struct row {
    const char *command;
    const char *shown;
    bool ok;
  };
  // "info" and "information" are accepted but "inf" is not. "rename" acts as regs and fails only
  // on the display, so the code stays TCL_OK.
  const row rows[] = {
      {"thread info", "Cannot determine target OS. No thread info available\n", true},
      {"thread information", "Cannot determine target OS. No thread info available\n", true},
      {"thread rename 3", "Can not show registers for thread 3\n", true},
      {"thread regs 9", "Can not show registers for thread 9\n", true},
      {"thread bt 2", "Cannot determine target OS. No thread info available\n", true},
      {"thread show", "", true},
      {"thread inf", "Usage: thread info\nUsage: thread regs|bt|show [id]\n", false},
      {"thread regs x", "error: x is not a valid integer\n", false},
  };
  for (const row &r : rows) {
    int code = 0;
    eval(r.command, &code);
    EXPECT_EQ(code, r.ok ? TCL_OK : TCL_ERROR) << r.command;
    EXPECT_EQ(shown(), r.shown) << r.command;
  }
  // Without an operating system every processor is a thread: the current
  // one's registers.
  eval("thread regs");
  EXPECT_EQ(shown().rfind("\n\t  INS       LOCALS      OUTS     GLOBALS\n   0:  ", 0), 0u);
}

TEST_F(ZiroWords, LoadAndBloadReportWhatTheyCannotDo) {
  EXPECT_EQ(fails("load"), "");
  EXPECT_EQ(shown(), "load: no file specified\n");
  fails("load /nonexistent/image.elf");
  EXPECT_EQ(shown(), "Could not load file /nonexistent/image.elf: No such file or directory\n");
  fails("bload");
  EXPECT_EQ(shown(), "usage: bload <filename> [startaddr]\n");
  fails("bload " + target_word("cmd_frames.bin") + " nosuchsymbol");
  EXPECT_EQ(shown(), "no such symbol: nosuchsymbol\n");
}

TEST_F(ZiroWords, LoadSetsTheStartAddressAndBloadPlacesRawData) {
  // image_entry_known() returns a reference, so it can be cleared to prove the load sets it again.
  image_entry_known() = 0;
  ok("silent load " + target_word("cmd_frames.elf"));
  EXPECT_EQ(image_entry_known(), 1);
  EXPECT_EQ(image_entry_address(), 0x40000000u);
  shown();
  // Raw data goes to the start of RAM unless an address is given.
  ok("wmem 0x40000000 0 0; wmem 0x40100000 0");
  ok("bload " + target_word("cmd_frames.bin"));
  // The size in the message must match the file's size as Tcl's "file size" reads it.
  EXPECT_EQ(shown(),
            "section: Binary data, addr: 0x40000000, size: " +
                std::to_string(std::stoul(ok("file size " + target_word("cmd_frames.bin")))) +
                " bytes\n");
  ok("bload " + target_word("cmd_frames.bin") + " 0x40100000");
  shown();
  EXPECT_EQ(ok("silent mem 0x40000000 8"), ok("silent mem 0x40100000 8"));
  EXPECT_NE(ok("silent mem 0x40000000 4"), "0");
}

TEST_F(ZiroWords, MemoryWritesStoreBigEndianUnits) {
  ok("wmem 0x40000000 0x11223344 0x55667788");
  EXPECT_EQ(ok("silent memb 0x40000000 8"), "17 34 51 68 85 102 119 136");
  // Only the low 16 bits of a half-word, most significant byte first.
  ok("wmemh 0x40000001 74565");
  EXPECT_EQ(ok("silent memb 0x40000000 4"), "17 35 69 68");
  // 0x1ff keeps its low byte 0xff at 0x40000003, and 2 lands at 0x40000004.
  ok("wmemb 0x40000003 0x1ff 2");
  EXPECT_EQ(ok("silent memb 0x40000000 5"), "17 35 69 255 2");
  // A bad value anywhere leaves memory untouched.
  EXPECT_EQ(fails("wmem 0x40000000 1 bad"), "");
  EXPECT_EQ(shown(), "error: bad is not a valid integer\n");
  EXPECT_EQ(ok("silent mem -x 0x40000000 4"), "0x112345ff");
  // A range past the last address is refused rather than wrapped to 0.
  ok("wmem 0 0");
  EXPECT_EQ(fails("wmem 0xfffffffc 1 2"), "");
  EXPECT_EQ(shown(), "error: 0xfffffffc + 8 bytes runs past the end of the address space\n");
  // A half-word at 0xffffffff would need a byte at 0x100000000, so it is refused too.
  fails("wmemh 0xffffffff 1");
  shown();
  EXPECT_EQ(ok("silent mem 0 4"), "0");
}

TEST_F(ZiroWords, AlternateSpaceWrites) {
  // ASI 0x1c reaches memory past the MMU.
  ok("wmem -asi 0x1c 0x40000010 0xdeadbeef 0x01020304");
  EXPECT_EQ(ok("silent mem -x 0x40000010 8"), "0xdeadbeef 0x01020304");
  ok("xwmem 0x1c 0x40000014 0xcafe");
  EXPECT_EQ(ok("silent mem -x 0x40000014 4"), "0x0000cafe");
  // An ASI and an address with no value succeed and write nothing.
  EXPECT_EQ(ok("xwmem 0x1c 0x40000014"), "");  // too few words: nothing
  struct row {
    const char *command;
    const char *message;
  };
  const row rows[] = {
      {"wmem -asi", "error: -asi argument missing\n"},
      {"wmem -asi x 0 0", "error: x is not a valid integer\n"},
      {"wmem -asi 0x1c", "Syntax error: missing address or symbol\n"},
      {"xwmem 0x1c sym 1", "error: sym is not a valid integer\n"},
  };
  for (const row &r : rows) {
    fails(r.command);
    EXPECT_EQ(shown(), r.message) << r.command;
  }
}

TEST_F(ZiroWords, VirtualWordWritesGoThroughTheMmuOrNowhere) {
  map_two_pages();
  // The first word ends page 0, at 0x40020ffc. The second crosses to page 1, at 0x40030000.
  ok("vwmem 0x0ffc 0x11111111 0x22222222");
  EXPECT_EQ(ok("silent mem -x 0x40020ffc 4"), "0x11111111");
  EXPECT_EQ(ok("silent mem -x 0x40030000 4"), "0x22222222");
  // One word on an unmapped page: nothing at all is written.
  ok("wmem 0x40031ffc 0");
  // The second word would fall at VA 0x2000, which is unmapped, so neither word is written and the
  // message names 0x2000.
  EXPECT_EQ(fails("vwmem 0x1ffc 0x33333333 0x44444444"), "");
  EXPECT_EQ(shown(), "error: virtual address 0x00002000 is not mapped, nothing written\n");
  EXPECT_EQ(ok("silent mem 0x40031ffc 4"), "0");
}

TEST_F(ZiroWords, FloatWordsAndProcessorWords) {
  build({{"-numcpus", "2"}});
  EXPECT_EQ(fails("float cpu9"), "");
  EXPECT_EQ(shown(), "CPU ID 9 is out of range\n");
  fails("float extra");
  EXPECT_EQ(shown(), "wrong # args: should be \"float [-v] [cpuX]\"\n");
  fails("float -v -v");
  EXPECT_EQ(shown(), "wrong # args: should be \"float [-v] [cpuX]\"\n");
  // Two processor words: each processor's part under its header, once.
  ok("float -v cpu0 cpu0");
  const std::string twice = shown();
  // Before a run the FPU is off (PSR.EF clear); its registers show all the same.
  EXPECT_EQ(twice.rfind("=== CPU 0 ===\n\n FPU is disabled\n\n fsr: 00060000\n   RD:   0\n", 0), 0u)
      << twice;
  EXPECT_EQ(twice.find("=== CPU", 1), std::string::npos);
  ok("float cpu1");
  EXPECT_EQ(shown().rfind("\n FPU is disabled\n\n fsr: 00060000\n\n f00  00000000", 0), 0u);
  // The parts come in index order, not in the order the words were given.
  ok("float cpu1 cpu0");
  const std::string both = shown();
  EXPECT_LT(both.find("=== CPU 0 ==="), both.find("=== CPU 1 ==="));
}

// run_scenario runs the frames program until it spins. A plain bt shows the current processor with
// no header. Processor words add a header and an empty line after each part.
TEST_F(ZiroWords, BacktracesOfSeveralProcessors) {
  build({{"-numcpus", "2"}});
  run_scenario(1);
  ok("bt");
  const std::string one = shown();
  EXPECT_EQ(one.rfind("    %pc          %sp \n#0   0x", 0), 0u) << one;
  ok("bt cpu1 cpu0");
  // Each processor under its header, in index order, an empty line after each;
  // processor 1 waits at the entry point to be started.
  EXPECT_EQ(shown(), "=== CPU 0 ===\n" + one +
                         "\n=== CPU 1 ===\n    %pc          %sp \n"
                         "#0   0x40000000   0x407ffe80   __trap_table + 0x0\n\n");
}

TEST_F(ZiroWords, FloatWithoutAnFpu) {
  build({}, [] { core_config().nofpu = 1; });
  ok("float");
  EXPECT_EQ(shown(), "\n No FPU present\n");
}

// fregs[3 ^ 1] is f3, and cur[9] is %o1, as the register display reads them.
TEST_F(ZiroWords, OldRegisterDisplayByName) {
  cpu_array()[0].y = 0xfffffffe;
  cpu_array()[0].fregs[3 ^ 1] = 0x3fc00000;
  *cpu_array()[0].cur[9] = 0x1234;  // %o1
  struct row {
    const char *command;
    const char *shown;
  };
  // A leading zero in "f03" is accepted, while f32, g8 and asr20 are refused. Windows stop at w7,
  // and w7 gives the full window display.
  const row rows[] = {
      {"ziro reg y", "y: -2 (0xfffffffe)\n"},
      {"ziro reg o1", "o1: 4660 (0x00001234)\n"},
      {"ziro reg g0", "g0: 0 (0x00000000)\n"},
      {"ziro reg f3", "f3: 1069547520 (0x3fc00000)\n"},
      {"ziro reg f03", "f03: 1069547520 (0x3fc00000)\n"},
      {"ziro reg f32", "no such register: f32\n"},
      {"ziro reg g8", "no such register: g8\n"},
      {"ziro reg asr20", "no such register: asr20\n"},
      {"ziro reg w8", "no such window w8 (valid windows: w0 to w7)\n"},
      {"ziro reg w7", "\n\t  INS       LOCALS      OUTS     GLOBALS\n"},
  };
  for (const row &r : rows) {
    ok(r.command);
    // Only the start of the display is compared, as long as the expected text, so longer displays
    // such as the window one still match.
    EXPECT_EQ(shown().substr(0, std::strlen(r.shown)), r.shown) << r.command;
  }
}

}  // namespace
}  // namespace cmdtest
