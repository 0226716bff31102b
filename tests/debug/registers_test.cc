// Registers by number and by name on the default system and on systems
// without an FPU, MMU or caches, with the up-counter and with register-file
// partitioning; the older setter's messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/cpu_config.h"
#include "core/fpu.h"
#include "core/machine.h"
#include "debug/registers.h"
#include "system/cpu_memory.h"
#include "system/machine.h"
#include "system/register_listing.h"
#include "tests/system/system_fixture.h"

namespace {

using systest::take_output;

// Short names for the by-number accessors' return codes, so that each case table stays on one
// line.
constexpr int OK = REG_ACCESS_OK, NA = REG_ACCESS_NOT_AVAILABLE, BADWIN = REG_ACCESS_INVALID_WINDOW;
// check_numbers skips the comparison for any read_back equal to this value, so no case can expect
// exactly this value back.
constexpr uint32_t ANY = 0xdeadbeef;  // the read-back is not checked

// Fixture for tests that build a system and then drive processor 0 through the register accessors.
class Registers : public systest::SystemTest {
 protected:
  cpu_state *cpu() { return &cpu_array()[0]; }
  // Default system, 8 windows; the callback changes settings before the build.
  void make(const std::function<void()> &settings = nullptr,
            std::initializer_list<std::pair<const char *, const char *>> options = {}) {
    // take_output drains the build's messages, so each test starts with empty output;
    // OlderSetterMessages compares exact text and needs this.
    build(options, settings);
    take_output();
  }
};

// One by-number case: the value written, the codes expected from the write and from the read, and
// the value expected on a successful read.
struct number_case {
  uint32_t number;
  uint32_t written;
  int write_rc;
  int read_rc;
  uint32_t read_back;  // ANY: not checked
};

// For each case, writes and then reads the same number, even after a refused write, so a refused
// write can still show the bits already stored. On a failed read, both the out-parameter and
// register_value_by_number must give 0. On success, both must match read_back unless it is ANY.
void check_numbers(cpu_state *cpu, const std::vector<number_case> &cases) {
  for (const number_case &c : cases) {
    EXPECT_EQ(write_register_by_number(cpu, c.number, c.written), c.write_rc)
        << "write " << c.number;
    // Preset to all ones, so a failed read that left v untouched is caught by the zero check.
    uint32_t v = 0xffffffff;
    EXPECT_EQ(read_register_by_number(cpu, c.number, &v), c.read_rc) << "read " << c.number;
    if (c.read_rc != OK) {
      EXPECT_EQ(v, 0u) << "a failed read gives 0: " << c.number;
      EXPECT_EQ(register_value_by_number(cpu, c.number), 0u) << c.number;
    } else if (c.read_back != ANY) {
      EXPECT_EQ(v, c.read_back) << std::hex << "read " << std::dec << c.number;
      EXPECT_EQ(register_value_by_number(cpu, c.number), c.read_back) << c.number;
    }
  }
}

TEST_F(Registers, NumbersOnTheDefaultSystem) {
  make();
  // With CWP 3, numbers 8 to 31 address window 3's outs, locals and ins.
  set_cwp(cpu(), 3);
  // PSR's top byte is not writable here, so the expected psr values keep the byte read now and
  // compare only the other fields.
  const uint32_t psr_high = cpu()->psr & 0xff000000u;
  // The cases run in order and share state. The first psr write sets CWP to 6 from the low bits of
  // 0xffffffe6, so the second psr write, which asks for CWP 8 on 8 windows, is refused and the
  // earlier value still reads. pc, npc and tbr drop the low bits they cannot hold; for example,
  // 0x40000003 reads back as 0x40000000.
  check_numbers(
      cpu(), {
                 {0, 5, OK, OK, 0},                                // g0 stays 0
                 {1, 0x11, OK, OK, 0x11},                          // %g1
                 {8, 0x80, OK, OK, 0x80},                          // %o0 of window 3
                 {31, 0x31, OK, OK, 0x31},                         // %i7 of window 3
                 {32, 0x3fc00000, OK, OK, 0x3fc00000},             // f0
                 {63, 7, OK, OK, 7},                               // f31
                 {64, 0x1234, OK, OK, 0x1234},                     // y
                 {65, 0xffffffe6, OK, OK, psr_high | 0x00f03fe6},  // psr: only the writable fields
                 {65, 0x00000008, BADWIN, OK, psr_high | 0x00f03fe6},  // CWP 8 of 8 windows
                 {66, 0xffffffff, OK, OK, 0xff},        // wim: the implemented windows
                 {67, 0x4000012f, OK, OK, 0x40000120},  // tbr
                 {68, 0x40000003, OK, OK, 0x40000000},  // pc
                 {69, 0x40000007, OK, OK, 0x40000004},  // npc
                 {71, 1, NA, NA, 0},                    // csr: no coprocessor
                 {72, 9, OK, OK, 0},                    // asr16: writes are ignored
                 {74, 1, NA, NA, 0},
                 {75, 1, NA, NA, 0},
                 {76, 1, NA, NA, 0},  // asr20 needs partitioning
                 {77, 1, NA, NA, 0},
                 {78, 1, NA, NA, 0},  // asr22, asr23 need the up-counter
                 {79, 1, NA, NA, 0},
                 {80, 1, NA, NA, 0},
                 {87, 1, NA, NA, 0},
                 {89, 0x1ff, OK, OK, 0xff},             // MMU context
                 {90, 0x40001003, OK, OK, 0x40001000},  // context table pointer
                 {91, 0x3ff, OK, OK, 0x3ff},            // fault status, read without clearing
                 {92, 0x12345678, OK, OK, 0x12345000},  // fault address
                 {96, 1, NA, NA, 0},
                 {1000, 1, NA, NA, 0},
             });
  // Checks the storage behind the numbers: %o0, written as number 8 while CWP was 3, is in slot 8
  // of window 3's map.
  EXPECT_EQ(cpu()->g[1], 0x11u);
  EXPECT_EQ(*cpu()->wmaps[3][8], 0x80u);
  EXPECT_EQ(freg_single(cpu(), 0), 0x3fc00000u);
  EXPECT_EQ(cpu()->wim, 0xffu);
  EXPECT_EQ(cpu()->psr & PSR_CWP, 6u) << "the write of 0xffffffe6 moved CWP";
  EXPECT_EQ(cpu()->cur, cpu()->wmaps[6]) << "the window map follows CWP";
  // The psr write also set the supervisor bit (bit 7 of 0xe6), and the data ASI followed it.
  EXPECT_EQ(cpu()->data_asi, ASI_SUPER_DATA);
}

TEST_F(Registers, Asr17KeepsItsFixedFields) {
  make();
  const uint32_t before = cpu()->asr17;
  EXPECT_EQ(write_register_by_number(cpu(), REGNUM_ASR17, 0xffffffff), OK);
  // Writing all ones changes only the bits under mask 0x6000, which end up set; every other bit
  // keeps its earlier value.
  EXPECT_EQ(register_value_by_number(cpu(), REGNUM_ASR17), (before & ~0x6000u) | 0x6000u);
  EXPECT_EQ(register_value_by_number(cpu(), REGNUM_ASR17) & 0x1f, 7u) << "NWINDOWS - 1";
}

TEST_F(Registers, FsrGoesThroughTheFpuModel) {
  make();
  const uint32_t version = cpu()->fsr & FSR_VER;
  EXPECT_EQ(write_register_by_number(cpu(), REGNUM_FSR, 0xffffffff), OK);
  // The version field cannot be written, so the read-back is the writable mask 0xcf800fff joined
  // with the version read before the write.
  EXPECT_EQ(register_value_by_number(cpu(), REGNUM_FSR), 0xcf800fffu | version);
}

TEST_F(Registers, CacheRegisters) {
  make();
  // The configuration values read here are the ones that numbers 94 and 95 must still return after
  // the writes.
  const uint32_t icfg = cache_config_read(cpu(), 8), dcfg = cache_config_read(cpu(), 12);
  const uint32_t writable = ccr_writable_mask(cpu());
  EXPECT_EQ(writable, 0x813fffu) << "both caches";
  // Writing all ones through number 93 should set exactly the writable bits and leave the rest;
  // the same value is expected both on read and in the field.
  const uint32_t ccr = (cpu()->ccr & ~writable) | writable;
  check_numbers(cpu(), {
                           {93, 0xffffffff, OK, OK, ccr},  // the flush bits never read back
                           {94, 0, OK, OK, icfg},          // configuration registers do not change
                           {95, 0, OK, OK, dcfg},
                       });
  EXPECT_EQ(cpu()->ccr, ccr);
}

TEST_F(Registers, WithoutFpuMmuOrCaches) {
  make([] {
    core_config().nofpu = 1;
    memory_config().mmu_present = 0;
    icache_config().way_kib = 0;
    dcache_config().way_kib = 0;
  });
  // Stored before the checks, so the refused write to f8 can be told apart from a read of zero.
  freg_set_single(cpu(), 8, 0x1234);
  check_numbers(cpu(), {
                           {40, 5, NA, OK, 0x1234},  // f8: refused, but the stored bits read
                           {70, 0, OK, NA, 0},       // fsr
                           {88, 1, NA, NA, 0},
                           {92, 1, NA, NA, 0},
                           {93, 1, NA, NA, 0},
                           {94, 1, NA, NA, 0},
                           {95, 1, NA, NA, 0},
                       });
  // Asks for EF together with S. The write is accepted, but EF is dropped because the FPU is
  // absent.
  EXPECT_EQ(write_register_by_number(cpu(), REGNUM_PSR, PSR_EF | PSR_S), OK);
  EXPECT_EQ(cpu()->psr & PSR_EF, 0u) << "no FPU, no EF";
  // Without the units, fsr, the MMU names and the cache names all leave the list of available
  // names.
  EXPECT_EQ(register_names_available(cpu()), "y psr wim tbr pc npc asr16 asr17");
}

TEST_F(Registers, UpCounterAndPartitioning) {
  make([] {
    core_config().upcounter = 1;
    core_config().rfpart = 1;
  });
  check_numbers(cpu(), {
                           {78, 0, OK, OK, 0},    // asr22: vote on, upper bits masked
                           {79, 5, OK, OK, ANY},  // asr23: accepted and ignored
                           {76, 0, OK, OK, ANY},
                       });
  // With both options on, asr20, asr22 and asr23 join the list between asr17 and the MMU names.
  EXPECT_EQ(register_names_available(cpu()),
            "y psr wim tbr pc npc fsr asr16 asr17 asr20 asr22 asr23 mmuctrl mmuctx mmuctxptr "
            "mmuctp mmufsr mmufar "
            "cctrl ccr icfg dcfg");
}

TEST_F(Registers, SpecialNames) {
  make();
  const struct {
    const char *name;
    int number;
  } cases[] = {
      {"y", 64},     {"psr", 65},     {"fsr", 70},       {"csr", 71},    {"asr18", 74},
      {"asr31", 87}, {"mmuctrl", 88}, {"mmuctxptr", 90}, {"mmuctp", 90}, {"mmufar", 92},
      {"cctrl", 93}, {"ccr", 93},     {"dcfg", 95},      {"PSR", -1},    {"sp", -1},
      {"asr32", -1}, {"", -1},
  };
  // Lookup is case-sensitive, so "PSR" fails. mmuctxptr and mmuctp share 90, and cctrl and ccr
  // share 93. Window aliases such as sp are not special registers.
  for (const auto &c : cases) EXPECT_EQ(special_register_number(c.name), c.number) << c.name;
  EXPECT_EQ(special_register_names[32].number, -1);
  // The table's first 32 entries carry numbers 64 to 95 in order, and entry 32 ends it with -1.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(special_register_names[i].number, 64 + i);
  EXPECT_EQ(register_names_available(cpu()),
            "y psr wim tbr pc npc fsr asr16 asr17 mmuctrl mmuctx mmuctxptr mmuctp mmufsr mmufar "
            "cctrl ccr icfg dcfg");
}

TEST_F(Registers, WindowRegisterNames) {
  make();
  const struct {
    const char *name;
    int index;
  } cases[] = {
      {"sp", 14}, {"fp", 30},  {"g0", 0},   {"g7", 7},   {"o0", 8},   {"o7", 15},  {"l3", 19},
      {"i7", 31}, {"r0", 0},   {"r9", 9},   {"r31", 31}, {"r32", -1}, {"g8", -1},  {"g", -1},
      {"r", -1},  {"r1x", -1}, {"i07", -1}, {"x1", -1},  {"r-1", -1}, {"r+1", -1}, {"", -1},
  };
  // reg_window_index accepts sp and fp, the g, o, l and i forms with a single digit 0 to 7, and r0
  // to r31 without leading zeros or signs; everything else, the empty name included, gives -1.
  for (const auto &c : cases) EXPECT_EQ(reg_window_index(c.name), c.index) << c.name;
}

TEST_F(Registers, NamedReadsAndWrites) {
  make();
  set_cwp(cpu(), 2);
  *cpu()->wmaps[2][10] = 0xa2;  // %o2 of the current window
  *cpu()->wmaps[1][18] = 0x1a;  // %l2 of window 1
  // The values are placed straight into the window maps and globals, so that reads can be checked
  // before any write; with CWP 2, unprefixed names address window 2.
  cpu()->g[2] = 0x2222;
  // The cases run in order and depend on one another: g1, written first, is later read as w8g1,
  // and d15 reads f30 and f31 after f31 was set to -0.25. A case with a value parses it, writes it
  // and, only if the write succeeds, reads it back.
  const struct {
    const char *name;
    const char *value;  // null: only read
    int rc;
    uint64_t bits;
  } cases[] = {
      {"g1", "123", REG_ERR_NONE, 123},
      {"g2", nullptr, REG_ERR_NONE, 0x2222},
      {"o2", nullptr, REG_ERR_NONE, 0xa2},
      {"r10", nullptr, REG_ERR_NONE, 0xa2},
      {"w1l2", nullptr, REG_ERR_NONE, 0x1a},
      {"w1r18", nullptr, REG_ERR_NONE, 0x1a},
      {"w1i2", nullptr, REG_ERR_NONE, 0xa2},  // window 1's ins are window 2's outs
      {"w2o2", nullptr, REG_ERR_NONE, 0xa2},
      {"w7sp", "0x40001000", REG_ERR_NONE, 0x40001000},
      {"w1g2", nullptr, REG_ERR_NONE, 0x2222},  // globals in any window
      {"w8", nullptr, REG_ERR_WINDOW_NOT_AVAILABLE, 0},
      {"w8o1", nullptr, REG_ERR_WINDOW_NOT_AVAILABLE, 0},
      {"w8g1", nullptr, REG_ERR_NONE, 123},  // a global needs no window
      {"w3", "1", REG_ERR_CANNOT_SET, 0},
      {"g0", "1", REG_ERR_CANNOT_SET, 0},
      {"y", "-1", REG_ERR_NONE, 0xffffffff},
      {"psr", "0xf3000008", REG_ERR_INVALID_WINDOW_POINTER, 0},
      {"asr18", nullptr, REG_ERR_NO_SUCH_REGISTER, 0},
      {"asr18", "1", REG_ERR_NO_SUCH_REGISTER, 0},
      {"f0", "1.5", REG_ERR_NONE, 0x3fc00000},
      {"f1", "3", REG_ERR_NONE, 3},
      {"f31", "-2.5e-1", REG_ERR_NONE, 0xbe800000},
      {"d1", "1.0", REG_ERR_NONE, 0x3ff0000000000000ull},
      {"d2", "0x123456789", REG_ERR_NONE, 0x123456789ull},
      {"d15", nullptr, REG_ERR_NONE, 0xbe800000ull},  // f30 high, f31 low
      // By the number rule the empty text is 0.
      {"o2", "", REG_ERR_NONE, 0},
      {"f31", "", REG_ERR_NONE, 0},
      {"d15", "", REG_ERR_NONE, 0},
  };
  for (const auto &c : cases) {
    reg_name name{};
    ASSERT_EQ(reg_name_parse(cpu(), c.name, &name), REG_ERR_NONE) << c.name;
    uint64_t bits = 0;
    if (c.value) {
      // Every value in this table must parse; a failed parse stops the test before any write.
      ASSERT_TRUE(reg_value_parse(name, c.value, &bits)) << c.name << " " << c.value;
      EXPECT_EQ(reg_name_write(cpu(), name, bits), c.rc) << c.name;
      // A refused write leaves nothing to read back, so the read is skipped.
      if (c.rc != REG_ERR_NONE) continue;
    }
    EXPECT_EQ(reg_name_read(cpu(), name, &bits), c.rc) << c.name;
    if (c.rc == REG_ERR_NONE) {
      EXPECT_EQ(bits, c.bits) << std::hex << c.name;
    }
  }
  EXPECT_EQ(cpu()->g[1], 123u);
  EXPECT_EQ(*cpu()->wmaps[7][14], 0x40001000u);
  // A double name dN covers f(2N) and f(2N+1), with the high word in the even register. d2, given
  // the integer 0x123456789, leaves 0x1 in f4 and 0x23456789 in f5.
  EXPECT_EQ(freg_single(cpu(), 2), 0x3ff00000u) << "d1's upper half in f2";
  EXPECT_EQ(freg_single(cpu(), 3), 0u);
  EXPECT_EQ(freg_single(cpu(), 4), 0x1u);
  EXPECT_EQ(freg_single(cpu(), 5), 0x23456789u);
  // The helpers turn stored bits back into values: 0x3fc00000 is 1.5f, which matches the f0 case
  // above.
  EXPECT_EQ(register_bits_float(0x3fc00000), 1.5f);
  EXPECT_EQ(register_bits_double(0x3ff0000000000000ull), 1.0);
}

TEST_F(Registers, NamesThatAreNoRegisters) {
  make();
  // Rejected names include float numbers out of range (f32, d16), bare prefixes, a window prefix
  // with trailing text, upper case, and a window prefix on a special register.
  for (const char *n :
       {"f32", "d16", "f", "d", "w", "wx", "w1x", "w1sp1", "foo", "", "G1", "w1psr"}) {
    reg_name name{};
    EXPECT_EQ(reg_name_parse(cpu(), n, &name), REG_ERR_NO_SUCH_REGISTER) << n;
  }
  reg_name g1{};
  ASSERT_EQ(reg_name_parse(cpu(), "g1", &g1), REG_ERR_NONE);
  uint64_t bits = 0;
  // An integer register takes integers only: a register name, a fraction, a bare 0x, trailing
  // letters and an inner space all fail.
  for (const char *v : {"g2", "1.5", "0x", "12z", "1 2"})
    EXPECT_FALSE(reg_value_parse(g1, v, &bits)) << v;
  reg_name f1{};
  ASSERT_EQ(reg_name_parse(cpu(), "f1", &f1), REG_ERR_NONE);
  // Float parsing is strict as well: leading space or trailing text fails.
  for (const char *v : {"1.5x", " 1.5", "abc"}) EXPECT_FALSE(reg_value_parse(f1, v, &bits)) << v;
  // Each format takes the offending name through its %s; the texts are fixed here word for word.
  EXPECT_STREQ(reg_error_format(REG_ERR_NO_SUCH_REGISTER), "No such register: %s");
  EXPECT_STREQ(reg_error_format(REG_ERR_INVALID_WINDOW_POINTER),
               "Cannot set invalid window pointer (%s)");
  EXPECT_STREQ(reg_error_format(REG_ERR_UNKNOWN), "Unknown error (%s)");
  EXPECT_STREQ(reg_error_format(REG_ERR_WINDOW_NOT_AVAILABLE), "Window not available (%s)");
  EXPECT_STREQ(reg_error_format(REG_ERR_INVALID_PARTITION), "Invalid register partitioning (%s)");
  EXPECT_STREQ(reg_error_format(REG_ERR_OUTSIDE_PARTITION), "Window outside of partition (%s)");
  EXPECT_STREQ(reg_error_format(REG_ERR_CANNOT_SET), "Cannot set %s");
}

TEST_F(Registers, FpNamesWithoutFpu) {
  make([] { core_config().nofpu = 1; });
  reg_name name{};
  EXPECT_EQ(reg_name_parse(cpu(), "f0", &name), REG_ERR_NO_SUCH_REGISTER);
  EXPECT_EQ(reg_name_parse(cpu(), "d0", &name), REG_ERR_NO_SUCH_REGISTER);
  // fp is the frame-pointer alias, not a float register, and fsr still parses without an FPU.
  EXPECT_EQ(reg_name_parse(cpu(), "fp", &name), REG_ERR_NONE);
  EXPECT_EQ(reg_name_parse(cpu(), "fsr", &name), REG_ERR_NONE);
  uint64_t bits = 0;
  // name holds fsr at this point: the parse succeeded, but the read reports that there is no such
  // register.
  EXPECT_EQ(reg_name_read(cpu(), name, &bits), REG_ERR_NO_SUCH_REGISTER);
  // No f or d followed by a digit may appear in the completion list, while fp and fsr may.
  for (const std::string &n : reg_completion_names(cpu(), reg_list_option::plain))
    EXPECT_FALSE((n[0] == 'f' || n[0] == 'd') && std::isdigit(static_cast<unsigned char>(n[1])))
        << n << " listed without an FPU";
}

TEST_F(Registers, WindowAvailabilityWithPartitioning) {
  make([] { core_config().rfpart = 1; });
  // 8 windows: offset 2 and 4 windows fit; offset 6 and 4 windows do not.
  asr20_write(cpu(), (2u << 21) | (3u << 16));
  // Window 3 lies inside the partition, window 4 lies outside it, and window 8 does not exist on 8
  // windows; each case gives its own code.
  EXPECT_EQ(reg_window_check(cpu(), 3), REG_WINDOW_OK);
  EXPECT_EQ(reg_window_check(cpu(), 4), REG_WINDOW_OUTSIDE_PARTITION);
  EXPECT_EQ(reg_window_check(cpu(), 8), REG_WINDOW_NOT_AVAILABLE);
  uint32_t values[32];
  EXPECT_EQ(reg_window_values(cpu(), 4, values), REG_WINDOW_OUTSIDE_PARTITION);
  // The by-number psr write refuses to move CWP into window 4, which is outside the partition.
  EXPECT_EQ(write_register_by_number(cpu(), REGNUM_PSR, (cpu()->psr & ~PSR_CWP) | 4), BADWIN);
  reg_name w5{};
  ASSERT_EQ(reg_name_parse(cpu(), "w5l0", &w5), REG_ERR_NONE);
  uint64_t bits = 0;
  EXPECT_EQ(reg_name_read(cpu(), w5, &bits), REG_ERR_OUTSIDE_PARTITION);
  // This setting overruns the 8 windows, so even window 1, and the read of w5l0, report the
  // partitioning itself as invalid.
  asr20_write(cpu(), (6u << 21) | (3u << 16));
  EXPECT_EQ(reg_window_check(cpu(), 1), REG_WINDOW_INVALID_PARTITION);
  EXPECT_EQ(reg_name_read(cpu(), w5, &bits), REG_ERR_INVALID_PARTITION);
  // The completion list holds only the windows that can be shown.
  asr20_write(cpu(), (0u << 21) | (1u << 16));
  // With this setting, w1 is listed and w2 is not, so the list follows the current partition.
  std::vector<std::string> names = reg_completion_names(cpu(), reg_list_option::plain);
  EXPECT_NE(std::find(names.begin(), names.end(), "w1"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "w2"), names.end());
}

TEST_F(Registers, WindowValuesInListingOrder) {
  make();
  set_cwp(cpu(), 5);
  // Slot r of the current window holds 0x100 + r, so each value shows which slot it came from.
  for (uint32_t r = 0; r < 32; ++r) *cpu()->cur[r] = 0x100 + r;
  uint32_t v[32];
  // Values come in listing order: ins, locals, outs, then globals. For example, v[0] is slot 24,
  // which holds 0x118.
  ASSERT_EQ(reg_window_values(cpu(), 5, v), REG_WINDOW_OK);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(v[i], 0x100 + 24 + i) << "ins";
    EXPECT_EQ(v[8 + i], 0x100 + 16 + i) << "locals";
    EXPECT_EQ(v[16 + i], 0x100 + 8 + i) << "outs";
    EXPECT_EQ(v[24 + i], 0x100 + i) << "globals";
  }
  EXPECT_EQ(reg_window_values(cpu(), 8, v), REG_WINDOW_NOT_AVAILABLE);
}

TEST_F(Registers, CompletionNames) {
  make();
  // Plain names start with sp and fp, followed by g, i, l and o interleaved by digit. Indices 2 to
  // 33 therefore hold the 32 window registers, and 34 to 41 the eight window names.
  const std::vector<std::string> plain = reg_completion_names(cpu(), reg_list_option::plain);
  const std::vector<std::string> head(plain.begin(), plain.begin() + 10);
  EXPECT_EQ(head,
            (std::vector<std::string>{"sp", "fp", "g0", "i0", "l0", "o0", "g1", "i1", "l1", "o1"}));
  EXPECT_EQ(plain[34], "w0");
  EXPECT_EQ(plain[41], "w7");
  EXPECT_EQ(plain[42], "f0");
  EXPECT_EQ(plain[74], "d0");
  EXPECT_EQ(plain[90], "y");
  EXPECT_EQ(plain.back(), "dcfg");
  // There are 90 names before y (2 aliases, 32 window registers, 8 windows, 32 floats, 16
  // doubles), plus the 19 available special names.
  EXPECT_EQ(plain.size(), 90u + 19u);

  // Option w puts after each window name wN its wNsp, wNfp and its 24 ins, locals and outs: 26
  // names per window.
  const std::vector<std::string> w = reg_completion_names(cpu(), reg_list_option::w);
  const std::vector<std::string> w0(w.begin() + 34, w.begin() + 34 + 6);
  EXPECT_EQ(w0, (std::vector<std::string>{"w0", "w0sp", "w0fp", "w0i0", "w0l0", "w0o0"}));
  EXPECT_EQ(w.size(), 109u + 8u * (2 + 24));

  // Option wg adds each window's 8 globals, making 34 names per window; w0g0 comes at 37, after
  // w0, w0sp, w0fp and three of w0's own registers.
  const std::vector<std::string> wg = reg_completion_names(cpu(), reg_list_option::wg);
  EXPECT_EQ(wg[37], "w0g0");
  EXPECT_EQ(wg.size(), 109u + 8u * (2 + 32));

  // Option r inserts r0 to r31 right after sp and fp, which shifts everything after them by 32.
  const std::vector<std::string> r = reg_completion_names(cpu(), reg_list_option::r);
  EXPECT_EQ(r[2], "r0");
  EXPECT_EQ(r[33], "r31");
  EXPECT_EQ(r.size(), 109u + 32u);

  // Option wr combines both: w0 moves to 34 + 32 = 66, and its r names start at 69, after w0sp and
  // w0fp.
  const std::vector<std::string> wr = reg_completion_names(cpu(), reg_list_option::wr);
  EXPECT_EQ(wr[66], "w0");
  EXPECT_EQ(wr[69], "w0r0");
  EXPECT_EQ(wr.size(), 109u + 32u + 8u * (2 + 32));
}

TEST_F(Registers, ThirtyTwoWindowsAreAllListed) {
  // On 32 windows every WIM bit belongs to a real window, so all ones is kept in full.
  make(nullptr, {{"-nwin", "32"}});
  const std::vector<std::string> names = reg_completion_names(cpu(), reg_list_option::plain);
  EXPECT_NE(std::find(names.begin(), names.end(), "w31"), names.end());
  EXPECT_EQ(write_register_by_number(cpu(), REGNUM_WIM, 0xffffffff), OK);
  EXPECT_EQ(cpu()->wim, 0xffffffffu);
  reg_name w31{};
  ASSERT_EQ(reg_name_parse(cpu(), "w31l1", &w31), REG_ERR_NONE);
  EXPECT_EQ(reg_name_write(cpu(), w31, 77), REG_ERR_NONE);
  // l1 is slot 17 of window 31's map.
  EXPECT_EQ(*cpu()->wmaps[31][17], 77u);
}

TEST_F(Registers, DenormalMarks) {
  // A denormal has exponent zero and a nonzero fraction, whatever its sign: 0x807fffff qualifies,
  // while 0x80000000 (negative zero) and 0x00800000 (the smallest normal) do not.
  EXPECT_TRUE(float_bits_denormal(0x00000001));
  EXPECT_FALSE(float_bits_denormal(0x00000000));
  EXPECT_FALSE(float_bits_denormal(0x00800000));
  EXPECT_FALSE(float_bits_denormal(0x80000000));
  EXPECT_TRUE(float_bits_denormal(0x807fffff));
  EXPECT_TRUE(double_bits_denormal(0x000fffffffffffffull));
  EXPECT_FALSE(double_bits_denormal(0x0010000000000000ull));
  EXPECT_EQ(register_float_bits(-2.0f), 0xc0000000u);
  EXPECT_EQ(register_double_bits(-2.0), 0xc000000000000000ull);
}

TEST_F(Registers, OlderSetterMessages) {
  make([] { core_config().upcounter = 1; });
  // The fsr read-back depends on the FPU's version field, so the expected line is built at run
  // time from the mask 0xcf800fff and that version, in signed decimal and in hex.
  const uint32_t fsr_version = cpu()->fsr & FSR_VER;
  char fsr_line[64];
  std::snprintf(fsr_line, sizeof fsr_line, "fsr = %d (0x%08x)\n",
                static_cast<int32_t>(0xcf800fffu | fsr_version), 0xcf800fffu | fsr_version);
  const struct {
    const char *name;
    const char *value;
    // The setter prints the value read back after the write, so masking shows: wim keeps 0xff, and
    // pc drops its low bits. sp, r1, mmuctrl and the zero-padded f001 are refused, while f05 is
    // accepted. Values must fit in 32 bits.
    std::string printed;
  } cases[] = {
      {"y", "0x10", "y = 16 (0x00000010)\n"},
      {"wim", "0xffffffff", "wim = 255 (0x000000ff)\n"},
      {"pc", "0x40000003", "pc = 1073741824 (0x40000000)\n"},
      {"npc", "0x40000006", "npc = 1073741828 (0x40000004)\n"},
      {"tbr", "0x40000fff", "tbr = 1073745904 (0x40000ff0)\n"},
      {"psr", "0x00000009", "cannot set window pointer > 7\n"},
      {"psr", "0x000000e1", "psr = -218103583 (0xf30000e1)\n"},
      {"fsr", "0xffffffff", fsr_line},
      {"g0", "1", "cannot set g0\n"},
      {"g1", "-1", "g1 = -1 (0xffffffff)\n"},
      {"o7", "7", "o7 = 7 (0x00000007)\n"},
      {"l0", "8", "l0 = 8 (0x00000008)\n"},
      {"i6", "0x40100000", "i6 = 1074790400 (0x40100000)\n"},
      {"f05", "0x3f800000", "f05 = 1065353216 (0x3f800000)\n"},
      {"f31", "1", "f31 = 1 (0x00000001)\n"},
      {"f32", "1", "no such register: f32\n"},
      {"f001", "1", "no such register: f001\n"},
      {"asr22", "0", "asr22 = 0 (0x00000000)\n"},
      {"asr23", "1", "cannot set register asr23\n"},
      {"asr20", "1", "no such register: asr20\n"},  // no partitioning
      {"sp", "1", "no such register: sp\n"},
      {"r1", "1", "no such register: r1\n"},
      {"mmuctrl", "1", "no such register: mmuctrl\n"},
      {"y", "12z", "syntax error: cannot parse 12z as an integer\n"},
      {"y", "", "syntax error: cannot parse  as an integer\n"},
      {"y", "0x100000000", "syntax error: cannot parse 0x100000000 as an integer\n"},
  };
  for (const auto &c : cases) {
    // reg_set_by_name reports only through the output, so each case is judged by the exact text
    // drained after it.
    reg_set_by_name(cpu(), c.name, c.value);
    EXPECT_EQ(take_output(), c.printed) << c.name << " " << c.value;
  }
  EXPECT_EQ(cpu()->g[1], 0xffffffffu);
  // cur follows the CWP set by the earlier psr write of 0xe1, so o7 lands in slot 15 of that
  // window.
  EXPECT_EQ(*cpu()->cur[15], 7u);
  EXPECT_EQ(freg_single(cpu(), 5), 0x3f800000u);
}

TEST_F(Registers, ListingsReadThroughTheNumbers) {
  make([] { core_config().nofpu = 1; });
  // After this, cpu_read_register reads through the by-number path, as the next checks show.
  registers_install();
  cpu()->fsr = 0x1234;
  // fsr holds a value, but the listing reports 0 because the by-number path refuses it without an
  // FPU.
  EXPECT_EQ(cpu_read_register(cpu(), REGNUM_FSR), 0u) << "not available without an FPU";
  EXPECT_EQ(cpu_read_register(cpu(), REGNUM_PSR), cpu()->psr);
  // Resets the reader installed above, so that it does not carry into other tests.
  register_listing_set_cpu_reader(nullptr);
}

// A machine whose system was never built: nothing to read, nothing crashes.
TEST(RegistersUnbuilt, NothingCrashes) {
  // No build has run, so processor 0 is used as it stands; the calls below only have to return.
  cpu_state *cpu = &cpu_array()[0];
  uint32_t v = 1;
  read_register_by_number(cpu, 9, &v);
  write_register_by_number(cpu, 9, 1);
  read_register_by_number(cpu, REGNUM_PSR, &v);
  uint32_t values[32];
  reg_window_values(cpu, 0, values);
  reg_completion_names(cpu, reg_list_option::wr);
  register_names_available(cpu);
  // Nothing is compared; the test passes if every call returned.
  SUCCEED();
}

}  // namespace
