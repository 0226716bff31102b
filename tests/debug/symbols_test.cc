// Symbol tables and function tables: which symbols become functions, lookups
// by name and by address, breakpoint addresses past a SAVE, and what a load, a
// failed load and a clear leave behind. Images are built in the test and
// loaded through the simulator's front end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/symbol_lookup.h"
#include "debug/symbols.h"
#include "libloader/loader/image_load.h"
#include "libloader/loader/loader.h"
#include "system/machine.h"
#include "tests/common/output_capture.h"
#include "tests/loader/image_builder.h"

namespace {

using test_common::take_output;

// Packs an ELF st_info byte with the binding in the high nibble and the type in the low nibble, so
// binding 1 with type 2 gives 0x12.
constexpr uint8_t info(uint8_t binding, uint8_t type) {
  return static_cast<uint8_t>(binding << 4 | type);
}
constexpr uint8_t LOCAL = SYMBOL_BIND_LOCAL, GLOBAL = SYMBOL_BIND_GLOBAL, WEAK = SYMBOL_BIND_WEAK;
constexpr uint8_t NOTYPE = SYMBOL_TYPE_NOTYPE, OBJECT = SYMBOL_TYPE_OBJECT, FUNC = SYMBOL_TYPE_FUNC;
// Type numbers 3 and 4 are ELF's section and file symbol types, which get no named constant from
// the symbols header.
constexpr uint8_t SECTION = 3, FILE_TYPE = 4;

constexpr uint32_t SAVE = 0x9de3bfa0;     // save %sp, -96, %sp
constexpr uint32_t RET = 0x81c7e008;      // ret
constexpr uint32_t RESTORE = 0x81e80000;  // restore
constexpr uint32_t RETL = 0x81c3e008;     // retl
constexpr uint32_t NOP = 0x01000000;

constexpr uint64_t TEXT = 0x40000000;
constexpr uint64_t DATA = 0x40001000;

// Serialises each word most significant byte first, the big-endian order SPARC text uses, so SAVE
// becomes the bytes 9d e3 bf a0.
bytes words(std::initializer_list<uint32_t> list) {
  bytes b;
  for (uint32_t w : list)
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(w >> s));
  return b;
}

// main (SAVE) at +0, helper (leaf) at +0xc, worker (SAVE) at +0x14, a
// label inside worker, data objects and symbols that are never functions.
elf_spec program_spec() {
  elf_spec s;
  // Text by offset: 0 SAVE, 4 RET, 8 RESTORE, 0xc RETL, 0x10 NOP, 0x14 SAVE, 0x18 NOP, 0x1c RET,
  // 0x20 RESTORE. The leaf and breakpoint tests depend on which word each symbol starts at.
  s.sections.push_back(
      {".text", 1, 6, TEXT, words({SAVE, RET, RESTORE, RETL, NOP, SAVE, NOP, RET, RESTORE})});
  s.sections.push_back({".data", 1, 3, DATA, bytes(16, 0)});
  // Each symbol gives name, value, size, info and section index. Index 0xfff1 is ELF's absolute
  // section and 0 its undefined one. The order here fixes the symbol-table indices that later
  // tests check: null symbol 0, main 1, helper 2, worker 3, worker_loop 4, counter 5.
  s.symbols = {
      {"main", TEXT, 12, info(GLOBAL, FUNC), 1},
      {"helper", TEXT + 0xc, 8, info(LOCAL, FUNC), 1},
      {"worker", TEXT + 0x14, 16, info(WEAK, FUNC), 1},
      {"worker_loop", TEXT + 0x18, 0, info(LOCAL, NOTYPE), 1},  // a label: not a function
      {"counter", DATA, 4, info(GLOBAL, OBJECT), 2},
      {"table_end", DATA + 0x10, 0, info(GLOBAL, NOTYPE), 2},
      {".text", TEXT, 0, info(LOCAL, SECTION), 1},
      {"prog.c", 0, 0, info(LOCAL, FILE_TYPE), 0xfff1},
      {"absolute", 0x1234, 0, info(GLOBAL, NOTYPE), 0xfff1},  // reserved section: not a function
      {"undefined", 0, 0, info(GLOBAL, FUNC), 0},
  };
  return s;
}

// Counts every memory write the loader makes through the host. SetUp resets it, so the symbol-file
// test can show that nothing was written.
int bus_writes;
// Reports the whole length as written without storing anything.
uint32_t null_write(uint32_t, const uint8_t *, uint32_t length) {
  bus_writes++;
  return length;
}

class Symbols : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the write hook is given here; symbols_fill_load_host completes the host before
    // image_load_set_host installs it.
    host = image_load_host{null_write, nullptr, nullptr, nullptr, nullptr};
    symbols_fill_load_host(&host);
    image_load_set_host(&host);
    loader_set_print(sim_vprintf);
    // Capture starts here so that take_output sees what loads and listings print.
    test_common::capture_start();
    bus_writes = 0;
  }
  void TearDown() override {
    // Symbols are cleared before the host is removed, so no table from this test reaches the next
    // one.
    symbols_clear();
    loader_set_print(nullptr);
    image_load_set_host(nullptr);
    test_common::capture_stop();
    // Deletes every temporary image the test wrote through file().
    for (const std::string &p : paths) unlink(p.c_str());
  }
  // Writes a temporary image and keeps its path so TearDown can delete it.
  std::string file(const std::string &name, const bytes &content) {
    paths.push_back(temp_image(name, content));
    return paths.back();
  }
  void load_program() {
    // Mode 0 loads memory as well as symbols. On failure, the captured load output becomes the
    // assertion message.
    ASSERT_EQ(image_load_file(file("prog.elf", build_elf(program_spec())).c_str(), 0, nullptr), 0)
        << take_output();
    // Drops the load messages so each test's own take_output sees only what the test itself
    // prints.
    take_output();
  }
  image_load_host host{};
  std::vector<std::string> paths;
};

TEST_F(Symbols, TheFunctionTableKeepsFunctionsAndObjectsSortedByAddress) {
  load_program();
  const profile_list &list = cpu_array()[0].profile;
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.count; ++i)
    names.push_back(profile_entry_name(&list, &list.entries[i]));
  // Only five of the ten symbols are kept: the three FUNC symbols, the global object and the
  // global NOTYPE symbol, in address order. The label, section, file, absolute and undefined
  // symbols are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"main", "helper", "worker", "counter", "table_end"}));
  EXPECT_EQ(profiled_function_count(), 5);
}

TEST_F(Symbols, TheBindingMaskChoosesWhichSymbolsCount) {
  load_program();
  const symbol_table *table = &loader_current()->symbols;
  const struct {
    uint32_t mask;
    int32_t count;
  } cases[] = {
      {SYMBOL_MASK_ALL, 5},
      {SYMBOL_MASK_GLOBAL, 3},  // main, counter, table_end
      {SYMBOL_MASK_LOCAL, 1},   // helper (LOCAL NOTYPE labels never count)
      {SYMBOL_MASK_WEAK, 1},    // worker
      {0, 0},
  };
  // The per-binding counts add up to the all-mask count (3 + 1 + 1 = 5). An empty mask gives an
  // empty list rather than an error. Each list is built from scratch and freed again.
  for (const auto &c : cases) {
    profile_list list{};
    ASSERT_EQ(profile_init(&list, table, c.mask), 0);
    EXPECT_EQ(list.count, c.count) << "mask " << c.mask;
    profile_free(&list);
  }
}

TEST_F(Symbols, RebuildingFromTheSameTableOnlyClearsTheCounts) {
  load_program();
  profile_list *list = &cpu_array()[0].profile;
  // TEXT + 0x18 lies inside worker, which starts at 0x14, so the sample is credited to worker and
  // not to the label at that address.
  ASSERT_EQ(profile_add_sample(list, TEXT + 0x18), 0);
  const profile_entry *entries = list->entries;
  EXPECT_EQ(list->total, 1u);
  EXPECT_EQ(profile_find_by_name(list, "worker")->samples, 1u);
  // An address below the first entry has no owner, so the sample is refused.
  EXPECT_EQ(profile_add_sample(list, TEXT - 4), LOADER_ERR_NO_SYMBOL);
  ASSERT_EQ(profile_init(list, list->table, SYMBOL_MASK_ALL), 0);
  // Rebuilding from the same table keeps the same entries array, so nothing is reallocated; only
  // the total and the per-entry counts go back to zero.
  EXPECT_EQ(list->entries, entries);
  EXPECT_EQ(list->total, 0u);
  EXPECT_EQ(profile_find_by_name(list, "worker")->samples, 0u);
}

TEST_F(Symbols, LookupsByAddress) {
  load_program();
  const struct {
    uint64_t address;
    const char *name;
    const char *offset;
  } cases[] = {
      {TEXT - 4, "", ""},  // below the first function
      {TEXT, "main", ""},  // a function's start has no offset
      {TEXT + 8, "main", " + 0x8"},
      {TEXT + 0xc, "helper", ""},
      {TEXT + 0x18, "worker", " + 0x4"},  // the label is no function
      {DATA + 2, "counter", " + 0x2"},
      {DATA + 0x10, "table_end", ""},
      {0x7ffffffc, "table_end", " + 0x3fffefec"},  // sizes are not looked at
  };
  // Each address takes the nearest entry at or below it. For the last case, 0x7ffffffc -
  // 0x40001010 = 0x3fffefec.
  for (const auto &c : cases) {
    const uint32_t a = static_cast<uint32_t>(c.address);
    EXPECT_STREQ(symbol_name_at(a), c.name) << std::hex << a;
    EXPECT_STREQ(symbol_offset_text(a), c.offset) << std::hex << a;
    const char *name = nullptr;
    uint32_t start = 0;
    // symbol_function_at answers 0 when a function owns the address and 1 when none does, which
    // matches the empty-name cases.
    EXPECT_EQ(symbol_function_at(a, &name, &start), c.name[0] ? 0 : 1) << std::hex << a;
  }
  // Indices count from 1, so 0 means no symbol covers the address.
  EXPECT_EQ(symbol_index_at(TEXT + 0x10), 2);  // helper is the second symbol
  EXPECT_EQ(symbol_index_at(TEXT - 4), 0);
}

TEST_F(Symbols, LookupsByName) {
  load_program();
  const struct {
    const char *text;
    int address_rc;
    uint32_t address;
    int breakpoint_rc;
    uint32_t breakpoint;
  } cases[] = {
      {"0x40000000", 0, 0x40000000, 0, 0x40000000},
      {"1024", 0, 1024, 0, 1024},
      {"0x4000001g", 1, 0, 1, 0},  // a leading digit means a number
      {"1main", 1, 0, 1, 0},
      {"main", 0, 0x40000000, 0, 0x40000004},    // past the SAVE
      {"helper", 0, 0x4000000c, 0, 0x4000000c},  // a leaf: its first instruction
      {"worker", 0, 0x40000014, 0, 0x40000018},
      {"worker_loop", 0, 0x40000018, 1, 0xffffffff},  // a symbol, but no function
      {"counter", 0, 0x40001000, 0, 0x40001000},      // an object: no SAVE rule
      {"absolute", 0, 0x1234, 1, 0xffffffff},
      {"prog.c", 0, 0, 1, 0xffffffff},
      {"nosuch", 1, 0, 1, 0xffffffff},
      {"", 1, 0, 1, 0xffffffff},
  };
  for (const auto &c : cases) {
    uint32_t a = 0;
    // Text starting with a digit is parsed only as a number, so "0x4000001g" and "1main" fail
    // rather than being tried as names.
    EXPECT_EQ(address_from_text(c.text, &a), c.address_rc) << c.text;
    if (c.address_rc == 0) {
      EXPECT_EQ(a, c.address) << c.text;
    }
    uint32_t b = 0;
    // A function that opens with SAVE gets its breakpoint one word later (0x40000000 becomes
    // 0x40000004). A leaf or a data object keeps its own address, and any other symbol fails.
    EXPECT_EQ(breakpoint_address_from_text(&cpu_array()[0], c.text, &b), c.breakpoint_rc) << c.text;
    // Failed name lookups must leave 0xffffffff in the output. Failed number parses are not
    // checked.
    if (c.breakpoint_rc == 0 || c.breakpoint == 0xffffffff) {
      EXPECT_EQ(b, c.breakpoint) << c.text;
    }
  }
  EXPECT_EQ(symbol_exists("worker"), 1);
  EXPECT_EQ(symbol_exists("worker_loop"), 0);
  // Indices follow the ELF symbol table, with the null symbol at 0.
  EXPECT_EQ(symbol_index_by_name("counter"), 5);
  EXPECT_EQ(symbol_index_by_name("nosuch"), -1);
}

TEST_F(Symbols, LeafFlagsComeFromTheFirstInstruction) {
  load_program();
  EXPECT_EQ(symbol_is_leaf(1), 0);  // main: SAVE
  EXPECT_EQ(symbol_is_leaf(2), 1);  // helper: retl
  EXPECT_EQ(symbol_is_leaf(3), 0);  // worker: SAVE
  EXPECT_EQ(symbol_is_leaf(5), 0);  // counter: no function at all
  // An index past the table answers 0, just as a non-function does.
  EXPECT_EQ(symbol_is_leaf(99), 0);
}

TEST_F(Symbols, SymbolTableSearches) {
  load_program();
  const symbol_table *t = &loader_current()->symbols;
  const struct {
    uint64_t address;
    const char *name;  // null: none
  } cases[] = {
      {TEXT + 4, "main"},  // inside [value, value + size)
      {TEXT + 0xc, "helper"},
      {TEXT + 0x18, "worker"},     // sized symbols win over the label at the address
      {DATA + 0x10, "table_end"},  // size 0: only its own address
      {DATA + 0x8, nullptr},
      {0x1234, "absolute"},
  };
  for (const auto &c : cases) {
    // Unlike symbol_name_at, this search honours sizes. DATA + 8 lies past counter's four bytes
    // and finds nothing, while absolute, which never becomes a function, is still found.
    const symbol_entry *e = symbol_find_by_address(t, c.address);
    if (!c.name) {
      EXPECT_EQ(e, nullptr) << std::hex << c.address;
      continue;
    }
    ASSERT_NE(e, nullptr) << std::hex << c.address;
    EXPECT_STREQ(symbol_name(e, t), c.name);
  }
  const symbol_entry *w = symbol_find_by_name(t, "worker_loop");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(symbol_value(w), TEXT + 0x18);
  // Name search is case-sensitive.
  EXPECT_EQ(symbol_find_by_name(t, "Main"), nullptr);
}

TEST_F(Symbols, ListingPrintsEveryNamedSymbol) {
  load_program();
  // The listing follows symbol-table order, not address order, and includes non-function symbols.
  // It skips only the null symbol: ten lines for eleven entries.
  symbols_print();
  EXPECT_EQ(take_output(),
            "0x40000000 main                          \n"
            "0x4000000c helper                        \n"
            "0x40000014 worker                        \n"
            "0x40000018 worker_loop                   \n"
            "0x40001000 counter                       \n"
            "0x40001010 table_end                     \n"
            "0x40000000 .text                         \n"
            "0x00000000 prog.c                        \n"
            "0x00001234 absolute                      \n"
            "0x00000000 undefined                     \n");
  report_no_such_symbol("frob");
  EXPECT_EQ(take_output(), "no such symbol: frob\n");
}

TEST_F(Symbols, ClearLeavesNoSymbols) {
  load_program();
  // After a clear, every lookup answers none, each processor's table is freed, and the loader has
  // no current image.
  symbols_clear();
  uint32_t a = 0;
  EXPECT_EQ(symbol_lookup("main", &a), 1);
  EXPECT_STREQ(symbol_name_at(TEXT + 4), "");
  EXPECT_STREQ(symbol_offset_text(TEXT + 4), "");
  EXPECT_EQ(symbol_exists("main"), 0);
  EXPECT_EQ(breakpoint_address_from_text(&cpu_array()[0], "main", &a), 1);
  EXPECT_EQ(cpu_array()[0].profile.count, 0);
  EXPECT_EQ(cpu_array()[0].profile.entries, nullptr);
  EXPECT_EQ(profiled_function_count(), 0);
  EXPECT_EQ(loader_current(), nullptr);
  symbols_print();
  EXPECT_EQ(take_output(), "");
}

TEST_F(Symbols, EveryConfiguredProcessorGetsATable) {
  // cpu_array() has room beyond cpu_count(), so processor 3 exists but gets no table.
  cpu_count() = 3;
  load_program();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cpu_array()[i].profile.count, 5) << i;
  EXPECT_EQ(cpu_array()[3].profile.count, 0);
  uint32_t a = 0;
  EXPECT_EQ(breakpoint_address_from_text(&cpu_array()[2], "worker", &a), 0);
  EXPECT_EQ(a, 0x40000018u);
}

TEST_F(Symbols, ANewLoadDropsTheOldSymbols) {
  load_program();
  elf_spec other;
  other.sections.push_back({".text", 1, 6, 0x40002000, words({RETL, NOP})});
  other.symbols = {{"other", 0x40002000, 8, info(GLOBAL, FUNC), 1}};
  // The second image replaces the first one's symbols rather than adding to them.
  ASSERT_EQ(image_load_file(file("other.elf", build_elf(other)).c_str(), 0, nullptr), 0);
  uint32_t a = 0;
  EXPECT_EQ(symbol_lookup("main", &a), 1);
  EXPECT_EQ(symbol_lookup("other", &a), 0);
  EXPECT_STREQ(symbol_name_at(TEXT), "");
  EXPECT_STREQ(symbol_name_at(0x40002004), "other");
  EXPECT_EQ(profiled_function_count(), 1);

  // A load that fails leaves no symbols at all.
  take_output();
  // An image holding only the four-byte magic fails to load, and the symbols of the image before
  // it are dropped as well.
  EXPECT_NE(image_load_file(file("bad.elf", bytes{0x7f, 'E', 'L', 'F'}).c_str(), 0, nullptr), 0);
  EXPECT_EQ(symbol_lookup("other", &a), 1);
  EXPECT_STREQ(symbol_name_at(0x40002004), "");
  EXPECT_EQ(profiled_function_count(), 0);
}

TEST_F(Symbols, ASymbolFileBringsSymbolsWithoutWritingMemory) {
  // Mode 1 reads symbols only. No write reaches the host, yet breakpoints and address lookups work
  // as they do after a full load.
  ASSERT_EQ(image_load_file(file("prog.elf", build_elf(program_spec())).c_str(), 1, nullptr), 0);
  EXPECT_EQ(bus_writes, 0);
  EXPECT_EQ(take_output(), "read 11 symbols\n\n");  // with the null symbol
  uint32_t a = 0;
  EXPECT_EQ(breakpoint_address_from_text(&cpu_array()[0], "worker", &a), 0);
  EXPECT_EQ(a, 0x40000018u);
  EXPECT_STREQ(symbol_name_at(0x40000010), "helper");
}

TEST_F(Symbols, WithoutSymbolsEveryLookupAnswersNone) {
  uint32_t a = 7;
  // With no image loaded, name lookups fail but numbers still parse.
  EXPECT_EQ(symbol_lookup("main", &a), 1);
  EXPECT_EQ(address_from_text("main", &a), 1);
  EXPECT_EQ(address_from_text("0x10", &a), 0);
  EXPECT_EQ(a, 0x10u);
  EXPECT_STREQ(symbol_name_at(0), "");
  EXPECT_STREQ(symbol_offset_text(0x40000000), "");
  EXPECT_EQ(symbol_index_at(0x40000000), 0);
  EXPECT_EQ(profile_find_by_address(&cpu_array()[0].profile, 0x40000000), nullptr);
  EXPECT_EQ(profile_find_by_name(&cpu_array()[0].profile, "main"), nullptr);
}

TEST_F(Symbols, TheLookupsFollowTheSelectedMachine) {
  load_program();
  // A new machine has no function tables: the old image's symbols name nothing there.
  machine_create();
  // machine_create makes the lookups use the new machine, whose processors have no function
  // tables.
  EXPECT_STREQ(symbol_name_at(TEXT), "");
  EXPECT_EQ(symbol_exists("main"), 0);
}

using SymbolsDeathTest = Symbols;

TEST_F(SymbolsDeathTest, ClearingCountsOfNoListIsFatal) {
  // Both death tests expect the assertion text to name the directory of the failing check.
  EXPECT_DEATH(profile_clear(nullptr), "Assertion failed: pro, file debug/symbols");
  EXPECT_DEATH(symbol_find_by_name(nullptr, "x"),
               "Assertion failed: sym != NULL, file libloader/loader/elf");
}

}  // namespace
