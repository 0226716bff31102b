// Register description records: template copies, lookups, paths and queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "regs/registers/memctrl_regs.h"
#include "regs/registers/orbux_regs.h"
#include "regs/regs.h"

namespace {

// reg_bits(high, low, ...) gives width high - low + 1 and shift low, so hi has width 16 at shift
// 16. reg_fields_end adds the zero-width terminator that the walkers stop at.
constexpr register_field three_fields[] = {
    reg_bits(31, 16, "hi", "High half"),
    reg_bits(15, 8, "mid", "Middle byte"),
    reg_bit(0, "lo", "Lowest bit"),
    reg_fields_end(),
};
// Template at offset 0x10 with fields; t_plain at 0x4 has none.
constexpr register_template t_three = reg_template(0x10, "ctl", "Control register", three_fields);
constexpr register_template t_plain = reg_template(0x4, "val", "Value register");

// Frees the list at scope end.
struct list_owner {
  register_list list = nullptr;
  ~list_owner() { regs_list_free(list); }
};

TEST(RegsTemplate, CopyHoldsExactlyItsFieldsAndTerminator) {
  // Copies the template into one allocation with the field array right behind the record. The
  // record's address is base plus template offset, 0x80000000 + 0x10.
  register_desc *reg = regs_copy_template(t_three, nullptr, nullptr, 0x80000000);
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(regs_field_count(reg), 3u);
  EXPECT_EQ(reg->fields[3].width, 0u);
  // The fields live in the record's own block, right after it.
  EXPECT_EQ(reinterpret_cast<char *>(reg->fields),
            reinterpret_cast<char *>(reg) + sizeof(register_desc));
  EXPECT_EQ(reg->address, 0x80000010u);
  EXPECT_STREQ(reg->name, "ctl");
  EXPECT_EQ(reg->fields[0].width, 16u);
  EXPECT_EQ(reg->fields[0].shift, 16u);
  EXPECT_EQ(reg->fields[2].width, 1u);
  regs_free(reg);
}

TEST(RegsTemplate, PrefixesAndZeroAddress) {
  // Each prefix is put in front of the template's name or description.
  register_desc *reg = regs_copy_template(t_plain, "tmr1::", "Timer 1 ", 0);
  ASSERT_NE(reg, nullptr);
  EXPECT_STREQ(reg->name, "tmr1::val");
  EXPECT_STREQ(reg->desc, "Timer 1 Value register");
  EXPECT_EQ(reg->address, 0x4u);  // the template's own address (0) plus the offset
  EXPECT_EQ(regs_field_count(reg), 0u);
  regs_free(reg);
}

TEST(RegsTemplateDeathTest, NameThatDoesNotFitStopsTheProgram) {
  // The threadsafe style runs the death test in a freshly started process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The prefix plus ctl plus the terminator does not fit the name buffer, so the size assertion
  // aborts. The pattern matches the assertion text and the source path.
  EXPECT_DEATH(regs_copy_template(t_three, "averylongprefix::", nullptr, 0),
               "strlen\\(orignal->name\\) \\+ \\(name \\? strlen\\(name\\) : 0\\) \\+ 1 <= "
               "sizeof\\(orignal->name\\).*regs/regs");
}

// The first component names the device and is not matched, and single or double colons both
// separate. An unknown field gives the empty field with an empty name. An unknown register gives
// the empty record and a null field, so reg is never null.
TEST(RegsPath, ResolvesRegisterAndField) {
  list_owner o;
  regs_build_orbux({0x80000100, 0, 0}, &o.list);
  struct {
    const char *path;
    const char *reg;
    const char *field;  // null: no field; "": the empty field
  } cases[] = {
      {"uart0:status:dr", "status", "dr"},     {"uart0::status", "status", nullptr},
      {"uart0::status::dr", "status", "dr"},   {"uart0::ctrl::lb", "ctrl", "lb"},
      {"uart0::status::nosuch", "status", ""}, {"uart0::nosuch", "", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    register_desc *reg;
    register_field *field;
    regs_resolve_path(o.list, c.path, &reg, &field);
    EXPECT_STREQ(reg->name, c.reg);
    if (!c.field) {
      EXPECT_EQ(field, nullptr);
    } else {
      ASSERT_NE(field, nullptr);
      EXPECT_STREQ(field->name, c.field);
    }
  }
}

TEST(RegsPath, RegisterNamesWithSeparatorsResolveWhole) {
  constexpr register_template t_count = reg_template(0x0, "count", "Value register");
  // A register named tmr0::count: the rest of the path must match it whole instead of splitting
  // count off as a field.
  register_desc *recs[] = {regs_copy_template(t_count, "tmr0::", "Timer 0 ", 0x80000310)};
  list_owner o;
  // Makes a one-record list from the array.
  regs_list_copy(&o.list, recs, 1);
  register_desc *reg;
  register_field *field;
  regs_resolve_path(o.list, "kestor0::tmr0::count", &reg, &field);
  EXPECT_STREQ(reg->name, "tmr0::count");
  EXPECT_EQ(field, nullptr);
}

TEST(RegsHide, HiddenFieldIsNeitherListedNorResolved) {
  list_owner o;
  // System variant, where pbrdy is hidden while pwen stays visible.
  regs_build_memctrl({0x80000000, 0, 0, 0, 0, 4, 0x00F, 0, 1}, &o.list);
  register_desc *reg;
  register_field *field;
  regs_resolve_path(o.list, "mctrl0::mcfg1::pbrdy", &reg, &field);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->width, 0u);  // the empty field
  regs_resolve_path(o.list, "mctrl0::mcfg1::pwen", &reg, &field);
  ASSERT_NE(field, nullptr);
  // pwen is one bit at shift 11.
  EXPECT_EQ(field->width, 1u);
  EXPECT_EQ(field->shift, 11u);
}

TEST(RegsHide, HiddenRegisterIsFoundButHasNoWidth) {
  list_owner o;
  regs_build_orbux({0x80000100, 1, 0}, &o.list);  // no FIFOs: fifo is hidden
  register_desc *fifo = regs_find_by_name(o.list, "fifo");
  EXPECT_STREQ(fifo->name, "fifo");
  EXPECT_EQ(fifo->width, 0u);
  EXPECT_FALSE(regs_is_listed(fifo));
  // Unknown names and a null name get the empty record, with width 0 and an empty name, never
  // null.
  register_desc *none = regs_find_by_name(o.list, "nosuch");
  EXPECT_EQ(none->width, 0u);
  EXPECT_STREQ(none->name, "");
  EXPECT_EQ(regs_find_by_name(o.list, nullptr)->width, 0u);
}

TEST(RegsLookups, ByAddressShiftAndCallbacks) {
  list_owner o;
  regs_build_orbux({0x80000100, 0, 0}, &o.list);
  // Address lookup finds ctrl at 0x80000108. An address no register has gives the empty record.
  EXPECT_STREQ(regs_find_by_address(o.list, 0x80000108)->name, "ctrl");
  EXPECT_EQ(regs_find_by_address(o.list, 0x90000000)->width, 0u);
  register_desc *ctrl = regs_find_by_name(o.list, "ctrl");
  // Field lookup by shift: lb starts at bit 7, and no field starts at bit 30, so that lookup gives
  // the empty field.
  EXPECT_STREQ(regs_field_by_shift(ctrl, 7)->name, "lb");
  EXPECT_EQ(regs_field_by_shift(ctrl, 30)->width, 0u);

  auto cb = [](void *user, uint32_t) -> uint32_t { return *static_cast<uint32_t *>(user); };
  uint32_t v = 0x1234;
  // Returns 0 when the named register exists and 1 when it does not. The callback is later called
  // with user and address.
  EXPECT_EQ(regs_set_callback(o.list, "scaler", cb, &v), 0);
  EXPECT_EQ(regs_set_callback(o.list, "nosuch", cb, &v), 1);
  register_desc *scaler = regs_find_by_name(o.list, "scaler");
  EXPECT_EQ(scaler->value(scaler->user, scaler->address), 0x1234u);
  // regs_set_value stores its value in the record's address member, the second argument the value
  // callback receives.
  EXPECT_EQ(regs_set_value(o.list, "scaler", 0x55), 0);
  EXPECT_EQ(scaler->address, 0x55u);

  int tag = 0;
  // Sets every record, the hidden fifo included.
  regs_set_all_callbacks(o.list, cb, &tag);
  EXPECT_EQ(regs_find_by_name(o.list, "data")->user, &tag);
  EXPECT_EQ(regs_find_by_name(o.list, "fifo")->user, &tag);
  // Hiding the field at shift 7 makes a name lookup of lb give the empty field.
  regs_hide_field_at(ctrl, 7);
  EXPECT_EQ(regs_field_by_name(ctrl, "lb")->width, 0u);
  regs_header_clear(scaler);
  EXPECT_FALSE(regs_is_listed(scaler));
}

// Field 7:4 on 0x12345678: extract gives (x >> 4) & 0xF = 7, clear removes mask 0xF0, and insert
// of 0xA gives 0x123456A8. A 31:0 field covers the whole word, and a hidden field leaves words
// unchanged.
TEST(RegsFieldValues, ClearExtractInsert) {
  register_field f = reg_bits(7, 4, "nib", "Nibble");
  EXPECT_EQ(regs_field_extract(&f, 0x12345678), 0x7u);
  EXPECT_EQ(regs_field_clear(&f, 0xFFFFFFFF), 0xFFFFFF0Fu);
  EXPECT_EQ(regs_field_insert(&f, 0x12345678, 0xA), 0x123456A8u);
  register_field whole = reg_bits(31, 0, "all", "Everything");
  EXPECT_EQ(regs_field_extract(&whole, 0xDEADBEEF), 0xDEADBEEFu);
  EXPECT_EQ(regs_field_insert(&whole, 1, 0xCAFE), 0xCAFEu);
  regs_hide_field_desc(&f);
  EXPECT_EQ(regs_field_insert(&f, 0x12345678, 0xA), 0x12345678u);
  EXPECT_EQ(regs_field_clear(&f, 0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST(RegsTable, TraceNameIsTheNameInCapitalsUnlessGiven) {
  // The trace name defaults to the register name in capitals. An explicit fifth argument replaces
  // it and leaves the name as given.
  EXPECT_STREQ(t_three.trace, "CTL");
  constexpr register_template own =
      reg_template(0x4, "reload", "Reload register", nullptr, "SCALER RELOAD");
  EXPECT_STREQ(own.trace, "SCALER RELOAD");
  EXPECT_STREQ(own.name, "reload");
}

// Device models take their offsets and bits from the tables at compile time.
TEST(RegsTable, FieldsAndOffsetsAreConstants) {
  // Everything below is checked by static_assert, so these helpers must evaluate at compile time.
  constexpr reg_bitfield mid = reg_field_of(three_fields, "mid");
  static_assert(mid.shift == 8 && mid.width == 8);
  static_assert(mid.get(0x1234ABCDu) == 0xABu);
  // put cuts 0x1234 to the field's eight bits, 0x34, and places it at bits 15:8.
  static_assert(mid.put(0xFFFFFFFFu, 0x1234) == 0xFFFF34FFu);  // cut to the field
  static_assert(reg_field_mask(three_fields, "hi") == 0xFFFF0000u);
  static_assert(reg_field_mask(three_fields, "lo") == 0x1u);
  constexpr register_field limits[] = {reg_bits(31, 0, "all", "Everything"),
                                       reg_bit(31, "top", "Top bit"), reg_fields_end()};
  // A 31:0 field gives the full 0xFFFFFFFF mask, and a bit-31 field gives 0x80000000.
  static_assert(reg_field_mask(limits, "all") == 0xFFFFFFFFu);
  static_assert(reg_field_of(limits, "all").put(1, 0xCAFE) == 0xCAFEu);
  static_assert(reg_field_mask(limits, "top") == 0x80000000u);
  static_assert(reg_field_of(limits, "top").get(0x80000000u) == 1u);

  static constexpr const register_template *group[] = {&t_plain, &t_three};
  // Finds the template whose offset equals the argument; offset 0x8 matches none and gives
  // nullptr.
  static_assert(regs_template_at(group, 0x4) == &t_plain);
  static_assert(regs_template_at(group, 0x10) == &t_three);
  static_assert(regs_template_at(group, 0x8) == nullptr);
}

TEST(RegsQuery, NamesWidthsAndFields) {
  list_owner o;
  regs_build_orbux({0x80000100, 1, 0}, &o.list);
  regs_query_record q{};
  std::string names;
  // Op d fills q with the listed register at q.index and returns REGS_QUERY_FOUND until the index
  // runs past the last one, then REGS_QUERY_END.
  for (q.index = 0; regs_query(o.list, 'd', &q) == REGS_QUERY_FOUND; ++q.index)
    names += std::string(q.name) + " ";
  EXPECT_EQ(names, "data status ctrl scaler ");  // hidden fifo neither listed nor counted
  EXPECT_EQ(regs_query(o.list, 'd', &q), REGS_QUERY_END);

  q = {};
  q.reg_name = "status";
  // Op e looks up q.reg_name and fills width and desc. Op f reads the visible field at q.index of
  // that register, and op g looks up q.field_name.
  EXPECT_EQ(regs_query(o.list, 'e', &q), REGS_QUERY_FOUND);
  EXPECT_EQ(q.width, 32u);
  EXPECT_STREQ(q.desc, "UART Status register");
  q.index = 0;
  EXPECT_EQ(regs_query(o.list, 'f', &q), REGS_QUERY_FOUND);
  EXPECT_STREQ(q.name, "fe");  // rcnt..th are hidden without FIFOs
  q.field_name = "th";
  EXPECT_EQ(regs_query(o.list, 'g', &q), REGS_QUERY_FOUND);
  // In the holding variant th is bit 2, described as Tx hold register empty, whereas the FIFO
  // variant has th at bit 7.
  EXPECT_EQ(q.shift, 2u);
  EXPECT_STREQ(q.desc, "Tx hold register empty");
  q.reg_name = "fifo";
  // The hidden fifo gives REGS_QUERY_NO_SUCH, an unknown op gives REGS_QUERY_BAD_OP, and a null
  // list gives REGS_QUERY_NO_LIST.
  EXPECT_EQ(regs_query(o.list, 'e', &q), REGS_QUERY_NO_SUCH);
  EXPECT_EQ(regs_query(o.list, 'x', &q), REGS_QUERY_BAD_OP);
  EXPECT_EQ(regs_query(nullptr, 'd', &q), REGS_QUERY_NO_LIST);
}

TEST(RegsList, CopyIntoCallerArray) {
  register_desc *recs[2] = {regs_copy_template(t_plain, nullptr, nullptr, 0),
                            regs_copy_template(t_three, nullptr, nullptr, 0)};
  // The last slot starts as a non-null sentinel, so the test shows that the copy writes a null
  // terminator after the two records.
  register_desc *out[3] = {nullptr, nullptr, reinterpret_cast<register_desc *>(1)};
  regs_list_copy_n(out, recs, 2);
  EXPECT_EQ(out[2], nullptr);
  EXPECT_EQ(regs_list_size(out), 2u);
  // The caller's array lives on the stack, so the records are freed one by one.
  regs_free(recs[0]);
  regs_free(recs[1]);
}

}  // namespace
