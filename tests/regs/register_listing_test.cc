// Register listings, Tcl register lists, reads and writes by path, register
// variables and the processor's own descriptions.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "core/cpu.h"
#include "core/cpu_config.h"
#include "core/machine.h"
#include "lib/util/varmgr.h"
#include "listing_golden.h"
#include "regs/registers/cpu_regs.h"
#include "regs/registers/orbux_regs.h"
#include "system/device_registry.h"
#include "system/machine.h"
#include "system/register_listing.h"
#include "test_support.h"

namespace {

using regs_test::fake_memory;
using regs_test::output_capture;

// Base of the UART records; the fixture's registers sit at offsets 0x0 to 0x10 from it, printed as
// 0x80000100 to 0x80000110.
constexpr uint32_t kUart = 0x80000100;

// Builds the FIFO variant of the UART table and backs it with fake memory, so tests can print and
// change registers and compare against the golden text.
class UartListing : public ::testing::Test {
 protected:
  void SetUp() override {
    // The middle value 0 gives the variant with the fifo register and the FIFO fields; the tables
    // test shows 1 dropping them.
    regs_build_orbux({kUart, 0, 0}, &list);
    // The list ends at a null pointer. read_word_be is installed on every record so that printing
    // reads the words seeded into mem below.
    for (size_t i = 0; list[i]; ++i) list[i]->value = read_word_be;
    // The seeded words are the values the golden listings show, e.g. status 0x04100086 gives rcnt
    // = tcnt = 1.
    mem.set(kUart + 0x0, 0x41);
    mem.set(kUart + 0x4, 0x04100086);
    mem.set(kUart + 0x8, 0x80000883);
    mem.set(kUart + 0xC, 0x27);
    mem.set(kUart + 0x10, 0);
  }
  void TearDown() override { regs_list_free(list); }
  // Arguments go to reg_print_options_init in the order fields, addresses, descriptions, decimal.
  reg_print_options options(int fields, int addresses, int descriptions, int decimal) {
    reg_print_options o;
    reg_print_options_init(&o, fields, addresses, descriptions, decimal);
    return o;
  }
  fake_memory mem;
  register_list list = nullptr;
};

TEST_F(UartListing, HexWithFields) {
  output_capture out;
  reg_print_options o = options(1, 0, 0, 0);
  regs_print_list(list, &o);
  EXPECT_EQ(out.take(), golden::kUartHexFields);
}

TEST_F(UartListing, WithoutFields) {
  output_capture out;
  reg_print_options o = options(0, 0, 0, 0);
  regs_print_list(list, &o);
  EXPECT_EQ(out.take(), golden::kUartPlain);
}

TEST_F(UartListing, DecimalWithFields) {
  output_capture out;
  reg_print_options o = options(1, 0, 0, 1);
  // regs_print_one prints just the status register, including its trailing blank line.
  regs_print_one(regs_find_by_name(list, "status"), &o);
  EXPECT_EQ(out.take(), golden::kUartStatusDecimal);
}

// A record with a null value reader and a record whose header was cleared are both left out of the
// list output. regs_print_one also prints nothing for the cleared fifo. The expected text is
// therefore the plain listing without its first and last lines.
TEST_F(UartListing, HiddenAndCallbackLessRegistersAreSkipped) {
  output_capture out;
  reg_print_options o = options(0, 0, 0, 0);
  regs_find_by_name(list, "data")->value = nullptr;
  regs_header_clear(regs_find_by_name(list, "fifo"));
  regs_print_list(list, &o);
  regs_print_one(regs_find_by_name(list, "fifo"), &o);
  std::string expected = golden::kUartPlain;
  expected = expected.substr(expected.find('\n') + 1);              // no data line
  expected = expected.substr(0, expected.rfind("    0x80000110"));  // no fifo line
  EXPECT_EQ(out.take(), expected);
}

TEST_F(UartListing, ReadersSeeTheListingFlag) {
  // Starts at 2 so a reader that never runs leaves a value that is neither 0 nor 1. It is static
  // because the reader is a capture-less lambda converted to a function pointer.
  static uint32_t seen = 2;
  regs_find_by_name(list, "data")->value = [](void *, uint32_t) -> uint32_t {
    seen = register_listing_active();
    return 0;
  };
  output_capture out;
  reg_print_options o = options(0, 0, 0, 0);
  regs_print_one(regs_find_by_name(list, "data"), &o);
  // The flag is 1 while a listing calls the reader, and back to 0 once printing returns.
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(register_listing_active(), 0u);
}

TEST(RegisterListing, NarrowRegisterPrintsItsOwnDigits) {
  // Built at compile time from a plain template with its width cut to 12 bits. Base 0x80000400
  // plus template offset 0 gives the printed address.
  constexpr register_template t = [] {
    register_template r = reg_template(0x0, "narrow", "Narrow register");
    r.width = 12;
    return r;
  }();
  register_desc *reg = regs_copy_template(t, nullptr, nullptr, 0x80000400);
  reg->value = [](void *, uint32_t) -> uint32_t { return 0xabc; };
  output_capture out;
  reg_print_options o;
  reg_print_options_init(&o, 1, 0, 0, 0);
  regs_print_register(reg, &o);
  EXPECT_EQ(out.take(), golden::kNarrow);
  regs_free(reg);
}

TEST_F(UartListing, TclListEntries) {
  Tcl_Interp *interp = Tcl_CreateInterp();
  struct {
    int fields, addresses, descriptions;
    const char *expected;
  } cases[] = {
      {0, 0, 0, "uart0::scaler"},
      {0, 1, 1, "{uart0::scaler 0x8000010c {UART Scaler register}}"},
      {1, 1, 0,
       "{uart0::status 0x80000104 uart0::status::fe {6 1} uart0::status::pe {5 1} "
       "uart0::status::ov {4 1} uart0::status::br {3 1} uart0::status::th {2 1} "
       "uart0::status::ts {1 1} uart0::status::dr {0 1}}"},
      {1, 0, 1, "{uart0::scaler {UART Scaler register}}"},
  };
  register_list holding = nullptr;
  // Holding variant, in which fifo is hidden, so the second append in each case adds nothing and
  // each expected string holds one entry.
  regs_build_orbux({kUart, 1, 0}, &holding);
  // With no extra column an entry is a bare path. With addresses or descriptions it becomes a
  // braced sublist. With fields, each visible field adds its path and a {shift width} pair, e.g.
  // th at {2 1}.
  for (const auto &c : cases) {
    Tcl_Obj *l = Tcl_NewListObj(0, nullptr);
    // The new list object holds no reference; taking one keeps it alive through the appends until
    // the DecrRefCount releases it.
    Tcl_IncrRefCount(l);
    reg_print_options o = options(c.fields, c.addresses, c.descriptions, 0);
    // Status is used when fields go with addresses, since scaler has no fields to show.
    const char *reg = c.fields && c.addresses ? "status" : "scaler";
    register_info_list_append(interp, l, "uart0", regs_find_by_name(holding, reg), &o);
    register_info_list_append(interp, l, "uart0", regs_find_by_name(holding, "fifo"), &o);
    EXPECT_STREQ(Tcl_GetString(l), c.expected);
    Tcl_DecrRefCount(l);
  }
  regs_list_free(holding);
  Tcl_DeleteInterp(interp);
}

TEST_F(UartListing, ReadAndWriteByPath) {
  // Paths are device::register or device::register::field. An unknown register or field reads 0,
  // and a write to one returns 1 without touching memory.
  EXPECT_EQ(regs_read_by_path(nullptr, list, "uart0::ctrl"), 0x80000883u);
  EXPECT_EQ(regs_read_by_path(nullptr, list, "uart0::ctrl::lb"), 1u);
  EXPECT_EQ(regs_read_by_path(nullptr, list, "uart0::status::tcnt"), 1u);
  EXPECT_EQ(regs_read_by_path(nullptr, list, "uart0::nosuch"), 0u);
  EXPECT_EQ(regs_read_by_path(nullptr, list, "uart0::ctrl::nosuch"), 0u);

  // A field write changes only its bits and writes the whole word back.
  EXPECT_EQ(regs_write_by_path(nullptr, 0, list, "uart0::ctrl::lb"), 0);
  // lb is bit 7, so 0x80000883 with 0x80 cleared is 0x80000803.
  EXPECT_EQ(mem.get(kUart + 0x8), 0x80000803u);
  // Clearing tcnt, bits 25:20, takes 0x04100086 to 0x04000086; inserting 0x3F << 20 = 0x03F00000
  // then gives 0x07F00086.
  EXPECT_EQ(regs_write_by_path(nullptr, 0x3F, list, "uart0::status::tcnt"), 0);
  EXPECT_EQ(mem.get(kUart + 0x4), 0x07F00086u);
  // 0xFF is cut to the six field bits, 0x3F, so the word stays the same.
  EXPECT_EQ(regs_write_by_path(nullptr, 0xFF, list, "uart0::status::tcnt"), 0);
  EXPECT_EQ(mem.get(kUart + 0x4), 0x07F00086u);  // masked to the field
  EXPECT_EQ(regs_write_by_path(nullptr, 0x12345678, list, "uart0::scaler"), 0);
  EXPECT_EQ(mem.get(kUart + 0xC), 0x12345678u);
  EXPECT_EQ(regs_write_by_path(nullptr, 1, list, "uart0::nosuch"), 1);
  EXPECT_EQ(regs_write_by_path(nullptr, 1, list, "uart0::ctrl::nosuch"), 1);
  EXPECT_EQ(mem.get(kUart + 0x8), 0x80000803u);
}

TEST_F(UartListing, NoWriteRegisterIsNotWritten) {
  register_desc *scaler = regs_find_by_name(list, "scaler");
  // With no_write set the path write returns 1 and the seeded 0x27 stays in memory.
  scaler->no_write = 1;
  EXPECT_EQ(regs_write_by_path(nullptr, 5, list, "uart0::scaler"), 1);
  EXPECT_EQ(mem.get(kUart + 0xC), 0x27u);
}

TEST_F(UartListing, RegisterVariables) {
  varmgr *m = varmgr_new();
  // Static so the capture-less read handler can record the last path it served.
  static std::string last_path;
  // The owner passed below is &holding, so both handlers cast it back to a register_list pointer
  // before resolving the variable name as a path.
  const var_accessors handlers{
      [](void *owner, const char *name, void *buffer) {
        last_path = name;
        *static_cast<uint32_t *>(buffer) =
            regs_read_by_path(owner, *static_cast<register_list *>(owner), name);
        return 0;
      },
      [](void *owner, const char *name, void *buffer) {
        return regs_write_by_path(owner, *static_cast<uint32_t *>(buffer),
                                  *static_cast<register_list *>(owner), name);
      }};
  register_list holding = nullptr;
  // The holding variant is linked, so fifo and the hidden FIFO fields get no variables. Its
  // readers see the same memory the fixture seeded.
  regs_build_orbux({kUart, 1, 0}, &holding);
  for (size_t i = 0; holding[i]; ++i) holding[i]->value = read_word_be;
  // Each listed register gets a variable named device::register, followed by one per visible field
  // from the highest bit down, each a 4-byte VAR_UINT32.
  regs_link_variables(m, &holding, "uart0", holding, handlers);

  std::string names;
  varmgr_for_each(
      m,
      [](void *user, const var_info *info) {
        *static_cast<std::string *>(user) += std::string(info->name) + " ";
        EXPECT_EQ(info->type, VAR_UINT32);
        EXPECT_EQ(info->size, 4);
        return 0;
      },
      &names);
  EXPECT_EQ(names,
            "uart0::data uart0::status uart0::status::fe uart0::status::pe uart0::status::ov "
            "uart0::status::br uart0::status::th uart0::status::ts uart0::status::dr "
            "uart0::ctrl uart0::ctrl::ec uart0::ctrl::lb uart0::ctrl::fl uart0::ctrl::pe "
            "uart0::ctrl::ps uart0::ctrl::ti uart0::ctrl::ri uart0::ctrl::te uart0::ctrl::re "
            "uart0::scaler ");

  uint32_t v = 0;
  EXPECT_EQ(varmgr_get(m, varmgr_find(m, "uart0::ctrl::lb"), &v), 0);
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(last_path, "uart0::ctrl::lb");
  v = 1;
  // fl is bit 6, so setting it writes 0x80000883 | 0x40 = 0x800008C3 back through the write
  // handler.
  EXPECT_EQ(varmgr_set(m, varmgr_find(m, "uart0::ctrl::fl"), &v), 0);
  EXPECT_EQ(mem.get(kUart + 0x8), 0x800008C3u);
  varmgr_free(&m);
  regs_list_free(holding);
}

TEST(CpuRegisterNames, ProcessorDescriptionsReadTheProcessor) {
  // cpu_array and core_config are global. The test sets every input it relies on before
  // cpu_register_names and restores them at the end.
  cpu_state &cpu = cpu_array()[0];
  cpu.generation = 3;
  cache_state *fake_cache = reinterpret_cast<cache_state *>(&cpu);  // only presence is read
  cpu.icache = fake_cache;
  cpu.dcache = fake_cache;
  cpu.psr = 0xf30010e0;
  cpu.asr17 = 0x00000707;
  cpu.ccr = 0x3;
  core_config().rfpart = 0;
  core_config().upcounter = 0;
  // Builds cpu.reglist. Its address members hold small numbers (psr=65 and so on), not locations
  // in the UART's address range.
  cpu_register_names(&cpu);

  std::string names;
  for (size_t i = 0; cpu.reglist[i]; ++i)
    names +=
        std::string(cpu.reglist[i]->name) + "=" + std::to_string(cpu.reglist[i]->address) + " ";
  EXPECT_EQ(names, "psr=65 fsr=70 asr17=73 ccr=93 icfg=94 dcfg=95 ");

  output_capture out;
  reg_print_options o;
  reg_print_options_init(&o, 1, 0, 0, 0);
  regs_print_one(regs_find_by_name(cpu.reglist, "psr"), &o);
  EXPECT_EQ(out.take(), golden::kCpuPsr);

  // The processor as a device of the registry: a header and no addresses.
  device_registry_init();
  device_record *rec = device_record_new("cpu0");
  rec->owner = &cpu;
  // DEVICE_NO_ADDRESS makes the device listing leave the address column blank, as kCpuDevice
  // shows.
  rec->base = DEVICE_NO_ADDRESS;
  std::snprintf(rec->description, sizeof rec->description, "Vorn3 SPARC V8 Processor 0");
  // The record points at the processor's list pointer rather than holding its own list.
  rec->regs = &cpu.reglist;
  ASSERT_EQ(device_register(rec), 0);
  // Set before printing so the fsr line shows 0x00080000.
  cpu.fsr = 0x00080000;
  Tcl_Interp *interp = Tcl_CreateInterp();
  Tcl_Obj *l = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(l);
  reg_print_options_init(&o, 0, 0, 0, 0);
  // Prints the description line and one line per register, and appends cpu0::name for each
  // register to the Tcl list.
  device_registers_print(interp, l, "cpu0", &o);
  EXPECT_EQ(out.take(), golden::kCpuDevice);
  EXPECT_STREQ(Tcl_GetString(l), "cpu0::psr cpu0::fsr cpu0::asr17 cpu0::ccr cpu0::icfg cpu0::dcfg");
  Tcl_DecrRefCount(l);
  Tcl_DeleteInterp(interp);
  device_registry_clear();

  // An installed register reader takes over.
  register_listing_set_cpu_reader([](cpu_state *, int number, uint32_t *value) {
    // Returning nonzero means the register is not available; returning 0 means *value was
    // supplied, here only for ICFG.
    if (number != CPU_REGNUM_ICFG) return 1;
    *value = 0x10220008;
    return 0;
  });
  register_desc *icfg = regs_find_by_name(cpu.reglist, "icfg");
  EXPECT_EQ(icfg->value(icfg->user, icfg->address), 0x10220008u);
  register_desc *asr17 = regs_find_by_name(cpu.reglist, "asr17");
  EXPECT_EQ(asr17->value(asr17->user, asr17->address), 0u);  // "not available" reads 0
  // With the reader removed, asr17 reads cpu.asr17 again, 0x707.
  register_listing_set_cpu_reader(nullptr);
  EXPECT_EQ(asr17->value(asr17->user, asr17->address), 0x707u);

  // With partitioning and the up-counter the processor also lists asr20, asr22, asr23.
  core_config().rfpart = 1;
  core_config().upcounter = 1;
  // Rebuilding with rfpart and upcounter set appends asr20, asr22 and asr23 after the base six.
  cpu_register_names(&cpu);
  names.clear();
  for (size_t i = 0; cpu.reglist[i]; ++i)
    names +=
        std::string(cpu.reglist[i]->name) + "=" + std::to_string(cpu.reglist[i]->address) + " ";
  EXPECT_EQ(names, "psr=65 fsr=70 asr17=73 ccr=93 icfg=94 dcfg=95 asr20=76 asr22=78 asr23=79 ");
  // Restores the shared globals and frees the list. icache and dcache pointed at cpu itself and
  // are reset before other tests read them.
  core_config().rfpart = 0;
  core_config().upcounter = 0;
  regs_list_free(cpu.reglist);
  cpu.reglist = nullptr;
  cpu.icache = cpu.dcache = nullptr;
}

TEST(SharedCheckFlag, EveryConfiguredProcessorPointsAtIt) {
  // With two configured processors, cpus_init_shared_pointer points each one's shared_check_flag
  // at the single global flag, which reads 0.
  cpu_count() = 2;
  cpus_init_shared_pointer();
  EXPECT_EQ(cpu_array()[0].shared_check_flag, &shared_check_flag());
  EXPECT_EQ(cpu_array()[1].shared_check_flag, &shared_check_flag());
  EXPECT_EQ(shared_check_flag(), 0u);
}

}  // namespace
