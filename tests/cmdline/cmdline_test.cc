// The option parser on C-string words: option sets, lookup, the three passes, the value
// types, the error slot and the help options.
#include "lib/ui/cmdline/cmdline.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "lib/ui/cmdline/cmdline_types.h"
#include "tests/common/child_process.h"

namespace {

// Destination of every test option: each descriptor is bound with AT to one field, and
// cmdline_parse writes the parsed value at that byte offset inside the record passed as its last
// argument. sw is shared by -sw and by the disabled -off.
struct record {
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  uint32_t ranged;
  uint32_t pow2;
  uint32_t optional;
  float f;
  double d;
  const char *text;
  const char *dash_text;
  int flag;
  int inverted;
  int sw;
  int32_t choice;
  uint32_t by_number;
  // -chars is given a max of 6, and the case "abcdefgh" yields "abcde", so at most five characters
  // and the terminator land here.
  char chars[6];
  const char *file;
  const char *second;
};

struct choice {
  const char *key;
  int32_t value;
};
// Text keys for -set: the matched key's value is stored, so "48-edisoft" stores -2, and an
// unlisted word such as "49" gives CMDLINE_ERR_NOT_IN_SET.
const choice kChoices[] = {{"46", 46}, {"48", 48}, {"48-edisoft", -2}};
struct number_choice {
  uint32_t key;
  uint32_t value;
};
// Numeric keys for -num: the word is parsed as a number before the lookup, so "0x10" matches key
// 16 and stores 160, while 3 matches no key.
const number_choice kNumberChoices[] = {{1, 10}, {2, 20}, {16, 160}};

// Byte offset of a record field as the int that .at() takes; cmdline_print_index later prints
// these offsets, so TraceAndIndexListing builds its expected text from them.
#define AT(field) static_cast<int>(offsetof(record, field))
using O = cmdline_option;

// Builds a fresh, unsorted descriptor list on every call, so each parser owns its own copies;
// cmdline_add_options writes into descriptors (see BooleanSyntaxRule), so no case sees another
// case's changes.
std::vector<cmdline_option> test_options() {
  return {
      O::make("-i8", CMDLINE_INT8, 0, nullptr, "int8", nullptr).at(AT(i8)),
      O::make("-u8", CMDLINE_UINT8, 0, nullptr, "uint8", nullptr).at(AT(u8)),
      O::make("-i16", CMDLINE_INT16, 0, nullptr, "int16", nullptr).at(AT(i16)),
      O::make("-u16", CMDLINE_UINT16, 0, nullptr, "uint16", nullptr).at(AT(u16)),
      O::make("-i32", CMDLINE_INT32, 0, nullptr, "int32", nullptr).at(AT(i32)),
      O::make("-u32", CMDLINE_UINT32, 0, nullptr, "uint32", nullptr).at(AT(u32)),
      O::make("-i64", CMDLINE_INT64, 0, nullptr, "int64", nullptr).at(AT(i64)),
      O::make("-u64", CMDLINE_UINT64, 0, nullptr, "uint64", nullptr).at(AT(u64)),
      O::make("-ranged", CMDLINE_UINT32, 0, nullptr, "1 to 4", nullptr).at(AT(ranged)).range(1, 4),
      O::make("-pow2", CMDLINE_UINT32, CMDLINE_POW2, nullptr, "power of two", nullptr).at(AT(pow2)),
      O::make("-opt", CMDLINE_UINT32, CMDLINE_OPTIONAL_VALUE, nullptr, "optional", nullptr, "[n]")
          .at(AT(optional))
          .with_default(7),
      O::make("-f", CMDLINE_FLOAT, 0, nullptr, "float", nullptr).at(AT(f)),
      O::make("-d", CMDLINE_DOUBLE, 0, nullptr, "double", nullptr).at(AT(d)).range_double(0.5, 10),
      O::make("-s", CMDLINE_TEXT, 0, nullptr, "text", nullptr).at(AT(text)),
      O::make("-sd", CMDLINE_TEXT, CMDLINE_DASH_VALUE, nullptr, "text", nullptr).at(AT(dash_text)),
      O::make("-b", CMDLINE_BOOL, 0, nullptr, "boolean", nullptr).at(AT(flag)),
      O::make("-nob", CMDLINE_BOOL, CMDLINE_INVERT, nullptr, "inverted", nullptr).at(AT(inverted)),
      O::make("-sw", CMDLINE_BOOL, CMDLINE_SWITCH, nullptr, "switch", nullptr).at(AT(sw)),
      O::make("-set", CMDLINE_SET, 0, nullptr, "set", nullptr)
          .at(AT(choice))
          .with_set(CMDLINE_TEXT, CMDLINE_INT32, kChoices, sizeof(choice), 3, offsetof(choice, key),
                    offsetof(choice, value)),
      O::make("-num", CMDLINE_SET, 0, nullptr, "numbered set", nullptr)
          .at(AT(by_number))
          .with_set(CMDLINE_UINT32, CMDLINE_UINT32, kNumberChoices, sizeof(number_choice), 3,
                    offsetof(number_choice, key), offsetof(number_choice, value)),
      [] {
        // Built in a lambda because max is assigned as a plain field after make and at.
        O o = O::make("-chars", CMDLINE_CHARS, 0, nullptr, "chars", nullptr).at(AT(chars));
        o.max = cmdline_value(int64_t{6});
        return o;
      }(),
      O::make("-off", CMDLINE_BOOL, 0, nullptr, "disabled", nullptr).at(AT(sw)),
      O::make("--", CMDLINE_END_OF_OPTIONS, 0, nullptr, "end of options", nullptr),
  };
}

// Renders one record field as text so that the case table can hold every expectation as a string:
// floats come out with six decimals (1000.000000), a null text as "(null)", and an unknown field
// name as "?", which matches no expected value.
std::string field_text(const record &r, const std::string &field) {
  if (field == "i8") return std::to_string(r.i8);
  if (field == "u8") return std::to_string(r.u8);
  if (field == "i16") return std::to_string(r.i16);
  if (field == "u16") return std::to_string(r.u16);
  if (field == "i32") return std::to_string(r.i32);
  if (field == "u32") return std::to_string(r.u32);
  if (field == "i64") return std::to_string(r.i64);
  if (field == "u64") return std::to_string(r.u64);
  if (field == "ranged") return std::to_string(r.ranged);
  if (field == "pow2") return std::to_string(r.pow2);
  if (field == "optional") return std::to_string(r.optional);
  if (field == "f") return std::to_string(r.f);
  if (field == "d") return std::to_string(r.d);
  if (field == "text") return r.text ? r.text : "(null)";
  if (field == "dash_text") return r.dash_text ? r.dash_text : "(null)";
  if (field == "flag") return std::to_string(r.flag);
  if (field == "inverted") return std::to_string(r.inverted);
  if (field == "sw") return std::to_string(r.sw);
  if (field == "choice") return std::to_string(r.choice);
  if (field == "by_number") return std::to_string(r.by_number);
  // record{} zeroes chars and the parser terminates what it copies, so the array reads as a C
  // string.
  if (field == "chars") return r.chars;
  if (field == "file") return r.file ? r.file : "(null)";
  if (field == "second") return r.second ? r.second : "(null)";
  return "?";
}

// An option set over the test options, a positional "file" and a trailing "second".
struct parser {
  // The descriptors live in the parser object, so they outlast ctx, which the destructor frees.
  std::vector<cmdline_option> options = test_options();
  // CMDLINE_OPTIONAL lets a parse with no leftover word succeed. A second non-option word has no
  // place and gives CMDLINE_ERR_PARSE at that word.
  cmdline_option file =
      O::make("file", CMDLINE_TEXT, CMDLINE_OPTIONAL, nullptr, nullptr, nullptr).at(AT(file));
  cmdline_ctx *ctx = nullptr;
  // flags go to cmdline_new. with_positional is false only for the CMDLINE_CTX_KEEP_UNUSED case,
  // so plain words such as "image.elf" have no positional to take them and stay in the arguments.
  explicit parser(uint32_t flags = 0, bool with_positional = true) {
    ctx = cmdline_new("prog", flags);
    EXPECT_EQ(cmdline_add_options(ctx, static_cast<int>(options.size()), options.data()), 0);
    if (with_positional) {
      EXPECT_EQ(cmdline_add_positionals(ctx, 0, 1, &file), 0);
    }
    // Null-terminated name list: -off stays known but is refused with CMDLINE_ERR_DISABLED, so sw
    // stays 0.
    const char *off[] = {"-off", nullptr};
    EXPECT_EQ(cmdline_disable_options(ctx, off), 0);
  }
  ~parser() { cmdline_free(ctx); }
  struct result {
    int rc;
    cmdline_error_slot error;
    std::vector<std::string> left;
  };
  // words is taken by value because each argv entry points into one of its strings, and parsed
  // text fields keep those pointers.
  result parse(std::vector<std::string> words, record *r) {
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    // cmdline_args_over wraps the count and the vector. After cmdline_parse, args.count and
    // args.argv describe the words left over, and args.error holds any failure.
    cmdline_args args = cmdline_args_over(static_cast<int>(argv.size()), argv.data());
    int rc = cmdline_parse(ctx, &args, r);
    // The error slot is copied out because args is a local that ends with this call.
    result out{rc, args.error, {}};
    for (int i = 0; i < args.count; ++i) out.left.emplace_back(args.argv[i]);
    // Texts point into the words: keep copies for the checks.
    kept.push_back(std::move(words));
    return out;
  }
  // Holds every parsed word list until the parser is destroyed; moving a vector keeps its string
  // elements in place, so pointers stored in a record stay valid.
  std::vector<std::vector<std::string>> kept;
};

// Five descriptors go in one call: the second "-x" stops it with CMDLINE_ERR_DUPLICATE, the three
// before it are kept in name order, and "-a", which follows, is not added. A later call puts "-a"
// at the front, so the index is re-sorted on each add.
TEST(Cmdline, AddingKeepsTheIndexSortedAndRefusesDuplicates) {
  cmdline_ctx *ctx = cmdline_new("prog", CMDLINE_CTX_NO_HELP);
  O opts[] = {O::make("-x", CMDLINE_BOOL, 0, nullptr, nullptr, nullptr),
              O::make("-b", CMDLINE_BOOL, 0, nullptr, nullptr, nullptr),
              O::make("-m", CMDLINE_BOOL, 0, nullptr, nullptr, nullptr),
              O::make("-x", CMDLINE_BOOL, 0, nullptr, nullptr, nullptr),
              O::make("-a", CMDLINE_BOOL, 0, nullptr, nullptr, nullptr)};
  EXPECT_EQ(cmdline_add_options(ctx, 5, opts), CMDLINE_ERR_DUPLICATE);
  ASSERT_EQ(cmdline_index_count(ctx), 3);  // the descriptors before the duplicate stay
  EXPECT_STREQ(ctx->index[0].name, "-b");
  EXPECT_STREQ(ctx->index[1].name, "-m");
  EXPECT_STREQ(ctx->index[2].name, "-x");
  EXPECT_EQ(ctx->index[3].name, nullptr);  // the zeroed end entry
  // opts[4] is "-a", the one left out by the failed call.
  EXPECT_EQ(cmdline_add_options(ctx, 1, &opts[4]), 0);
  EXPECT_STREQ(ctx->index[0].name, "-a");
  // A null context is answered with CMDLINE_ERR_PARSE.
  EXPECT_EQ(cmdline_add_options(nullptr, 1, &opts[4]), CMDLINE_ERR_PARSE);
  cmdline_free(ctx);
}

// With CMDLINE_CTX_BOOL_SYNTAX, adding a plain boolean that has no syntax writes "[0|1]" into the
// caller's own descriptor. A switch gets none, and a syntax already given is left alone.
TEST(Cmdline, BooleanSyntaxRule) {
  O plain = O::make("-p", CMDLINE_BOOL, 0, nullptr, "plain", nullptr);
  O sw = O::make("-s", CMDLINE_BOOL, CMDLINE_SWITCH, nullptr, "switch", nullptr);
  O given = O::make("-g", CMDLINE_BOOL, 0, nullptr, "given", nullptr, "<x>");
  cmdline_ctx *ctx = cmdline_new("prog", CMDLINE_CTX_BOOL_SYNTAX);
  ASSERT_EQ(cmdline_add_options(ctx, 1, &plain), 0);
  ASSERT_EQ(cmdline_add_options(ctx, 1, &sw), 0);
  ASSERT_EQ(cmdline_add_options(ctx, 1, &given), 0);
  EXPECT_STREQ(plain.syntax, "[0|1]");
  EXPECT_EQ(sw.syntax, nullptr);
  EXPECT_STREQ(given.syntax, "<x>");
  cmdline_free(ctx);
}

// Number words: a 0x prefix is hex and a leading 0 octal ("010" is 8), and hex may wrap a signed
// field (0xFFFFFFFF into -i32 is -1). A dash word is a value for -s only if it is a number ("-5"),
// but -sd takes any. Booleans take a following word only when it is a number; otherwise the word
// goes to the positional. -sw takes none.
TEST(Cmdline, WordsAndStoredValues) {
  // One case per word list: the expected return, error code and error positions, then one record
  // field and its text after the parse. Some lists appear twice so that both the option's field
  // and the positional "file" can be checked.
  struct {
    std::vector<std::string> words;
    // Expected cmdline_parse result: -1 on error; otherwise 1 when the positional took a word and
    // 0 when it did not.
    int rc;
    int code;
    // Index of the word being parsed when the error was set: the option word for a bad value, e.g.
    // 4 for "-set" in "-b 1 -u32 3 -set x", or the stray word itself for an unknown option or an
    // extra positional.
    int pos;
    // Index of the offending value word, or -1 when there is none, as for a missing value or an
    // unknown option; 5 for "x" in the list above.
    int arg;
    const char *field;
    // Expected field text, checked on failure as well: it shows whether a refused value was still
    // written, as for "-ranged 5" (kept) and "-u32 4294967296" (left 0).
    const char *value;
  } cases[] = {
      {{"-u32", "0x10"}, 0, 0, 0, -1, "u32", "16"},
      {{"-u32", "010"}, 0, 0, 0, -1, "u32", "8"},
      {{"-u32", "12ab"}, -1, CMDLINE_ERR_NOT_INTEGER, 0, 1, "u32", "0"},
      {{"-u32"}, -1, CMDLINE_ERR_NOT_INTEGER, 0, -1, "u32", "0"},
      {{"-u32", "-1"}, -1, CMDLINE_ERR_NOT_INTEGER, 0, 1, "u32", "0"},
      {{"-u32", "4294967295"}, 0, 0, 0, -1, "u32", "4294967295"},
      {{"-u32", "4294967296"}, -1, CMDLINE_ERR_RANGE, 0, 1, "u32", "0"},
      {{"-i32", "0xFFFFFFFF"}, 0, 0, 0, -1, "i32", "-1"},
      {{"-i32", "-2147483648"}, 0, 0, 0, -1, "i32", "-2147483648"},
      {{"-i32", "-2147483649"}, -1, CMDLINE_ERR_RANGE, 0, 1, "i32", "0"},
      {{"-i8", "-128"}, 0, 0, 0, -1, "i8", "-128"},
      {{"-u8", "255"}, 0, 0, 0, -1, "u8", "255"},
      {{"-u8", "256"}, -1, CMDLINE_ERR_RANGE, 0, 1, "u8", "0"},
      {{"-i16", "-300"}, 0, 0, 0, -1, "i16", "-300"},
      {{"-u16", "0xffff"}, 0, 0, 0, -1, "u16", "65535"},
      {{"-i64", "-9223372036854775808"}, 0, 0, 0, -1, "i64", "-9223372036854775808"},
      {{"-u64", "18446744073709551615"}, 0, 0, 0, -1, "u64", "18446744073709551615"},
      {{"-ranged", "4"}, 0, 0, 0, -1, "ranged", "4"},
      // The value is stored before it is refused.
      {{"-ranged", "5"}, -1, CMDLINE_ERR_RANGE, 0, 1, "ranged", "5"},
      {{"-ranged", "0"}, -1, CMDLINE_ERR_RANGE, 0, 1, "ranged", "0"},
      {{"-pow2", "0"}, -1, CMDLINE_ERR_NOT_POW2, 0, 1, "pow2", "0"},
      {{"-pow2", "1"}, 0, 0, 0, -1, "pow2", "1"},
      {{"-pow2", "24"}, -1, CMDLINE_ERR_NOT_POW2, 0, 1, "pow2", "24"},
      {{"-opt", "12"}, 0, 0, 0, -1, "optional", "12"},
      // Not a number: the default, and the word goes to the positional.
      {{"-opt", "12ab"}, 1, 0, 0, -1, "optional", "7"},
      {{"-opt", "12ab"}, 1, 0, 0, -1, "file", "12ab"},
      {{"-opt"}, 0, 0, 0, -1, "optional", "7"},
      {{"-f", "1e3"}, 0, 0, 0, -1, "f", "1000.000000"},
      {{"-f", "1e3x"}, -1, CMDLINE_ERR_NOT_FLOAT, 0, 1, "f", "0.000000"},
      {{"-f", ""}, -1, CMDLINE_ERR_NOT_FLOAT, 0, 1, "f", "0.000000"},
      {{"-d", "2.5"}, 0, 0, 0, -1, "d", "2.500000"},
      {{"-d", "11"}, -1, CMDLINE_ERR_RANGE, 0, 1, "d", "11.000000"},
      {{"-d", "nan"}, -1, CMDLINE_ERR_RANGE, 0, 1, "d", "nan"},
      {{"-d", "inf"}, -1, CMDLINE_ERR_RANGE, 0, 1, "d", "inf"},
      {{"-s", "word"}, 0, 0, 0, -1, "text", "word"},
      {{"-s", "-5"}, 0, 0, 0, -1, "text", "-5"},
      {{"-s", "-x"}, -1, CMDLINE_ERR_MISSING, 0, -1, "text", "(null)"},
      {{"-s"}, -1, CMDLINE_ERR_MISSING, 0, -1, "text", "(null)"},
      {{"-sd", "-x"}, 0, 0, 0, -1, "dash_text", "-x"},
      {{"-b"}, 0, 0, 0, -1, "flag", "1"},
      {{"-b", "0"}, 0, 0, 0, -1, "flag", "0"},
      {{"-b", "0x2"}, 0, 0, 0, -1, "flag", "1"},
      // A boolean leaves a file name to the positional.
      {{"-b", "file.elf"}, 1, 0, 0, -1, "flag", "1"},
      {{"-b", "file.elf"}, 1, 0, 0, -1, "file", "file.elf"},
      {{"-nob"}, 0, 0, 0, -1, "inverted", "0"},
      {{"-nob", "0"}, 0, 0, 0, -1, "inverted", "1"},
      {{"-sw", "0"}, 1, 0, 0, -1, "sw", "1"},
      {{"-sw", "0"}, 1, 0, 0, -1, "file", "0"},
      {{"-set", "48-edisoft"}, 0, 0, 0, -1, "choice", "-2"},
      {{"-set", "49"}, -1, CMDLINE_ERR_NOT_IN_SET, 0, 1, "choice", "0"},
      {{"-set"}, -1, CMDLINE_ERR_MISSING, 0, -1, "choice", "0"},
      {{"-num", "0x10"}, 0, 0, 0, -1, "by_number", "160"},
      {{"-num", "3"}, -1, CMDLINE_ERR_NOT_IN_SET, 0, 1, "by_number", "0"},
      {{"-chars", "abcdefgh"}, 0, 0, 0, -1, "chars", "abcde"},
      {{"-b", "1", "-u32", "3", "-set", "x"}, -1, CMDLINE_ERR_NOT_IN_SET, 4, 5, "u32", "3"},
      // Positionals: a number is a value, "-x" an unknown option; after "--" all are values.
      {{"-5"}, 1, 0, 0, -1, "file", "-5"},
      {{"-zz"}, -1, CMDLINE_ERR_UNKNOWN_OPTION, 0, -1, "file", "(null)"},
      {{"-b", "-zz"}, -1, CMDLINE_ERR_UNKNOWN_OPTION, 1, -1, "flag", "1"},
      {{"--", "-zz"}, 1, 0, 0, -1, "file", "-zz"},
      {{"a", "b"}, -1, CMDLINE_ERR_PARSE, 1, -1, "file", "a"},
      {{"-off"}, -1, CMDLINE_ERR_DISABLED, 0, -1, "sw", "0"},
  };
  // Each case gets a fresh parser and a zeroed record, so a field's text depends on that case
  // alone.
  for (const auto &c : cases) {
    parser p;
    record r{};
    // parse receives a copy of c.words, since the table is const and the parser needs writable
    // words.
    parser::result res = p.parse(c.words, &r);
    std::string label;
    // The label built from the words names the failing case in each message.
    for (const std::string &w : c.words) label += w + " ";
    EXPECT_EQ(res.rc, c.rc) << label;
    EXPECT_EQ(res.error.code, c.code) << label;
    // pos and arg are compared only for failing cases.
    if (c.rc < 0) {
      EXPECT_EQ(res.error.pos, c.pos) << label;
      EXPECT_EQ(res.error.arg, c.arg) << label;
    }
    EXPECT_EQ(field_text(r, c.field), c.value) << label;
  }
}

// With CMDLINE_CTX_KEEP_UNUSED and no positional, known options and their values are consumed,
// while unknown options and plain words stay in their order. "-e" and "-zz" are unknown, "cmd" and
// "image.elf" have no taker, and "-b 0" still sets flag to 0. The result is 0, not an error.
TEST(Cmdline, UnusedWordsStayWhenTheSetKeepsThem) {
  parser p(CMDLINE_CTX_KEEP_UNUSED, false);
  record r{};
  parser::result res = p.parse({"-e", "cmd", "-u32", "5", "image.elf", "-zz", "-b", "0"}, &r);
  EXPECT_EQ(res.rc, 0);
  EXPECT_EQ(r.u32, 5u);
  EXPECT_EQ(r.flag, 0);
  EXPECT_EQ(res.left, (std::vector<std::string>{"-e", "cmd", "image.elf", "-zz"}));
  // The help option only marks the request: it stays, with its flag word.
  res = p.parse({"-help", "-nosuch", "-sw", "-help"}, &r);
  EXPECT_EQ(res.rc, 0);
  // The record from the first parse is reused, and only "-sw" is consumed here.
  EXPECT_EQ(res.left, (std::vector<std::string>{"-help", "-nosuch", "-help"}));
}

// cmdline_add_trailing binds "second" to the last word, so "-b" does not take "last" as its value
// and "first" goes to the leading positional. The return of 1 counts only that leading positional.
TEST(Cmdline, TrailingPositionalsTakeTheLastWords) {
  parser p;
  O second = O::make("second", CMDLINE_TEXT, 0, nullptr, nullptr, nullptr).at(AT(second));
  ASSERT_EQ(cmdline_add_trailing(p.ctx, 1, &second), 0);
  record r{};
  parser::result res = p.parse({"first", "-b", "last"}, &r);
  EXPECT_EQ(res.rc, 1);
  EXPECT_STREQ(r.file, "first");
  EXPECT_STREQ(r.second, "last");
  EXPECT_EQ(r.flag, 1);
}

// A positional without CMDLINE_OPTIONAL and no words at all gives -1 with CMDLINE_ERR_MISSING.
TEST(Cmdline, MissingMandatoryPositional) {
  cmdline_ctx *ctx = cmdline_new("prog", 0);
  O need = O::make("need", CMDLINE_TEXT, 0, nullptr, nullptr, nullptr).at(AT(file));
  ASSERT_EQ(cmdline_add_positionals(ctx, 0, 1, &need), 0);
  record r{};
  cmdline_args args = cmdline_args_over(0, nullptr);
  EXPECT_EQ(cmdline_parse(ctx, &args, &r), -1);
  EXPECT_EQ(args.error.code, CMDLINE_ERR_MISSING);
  cmdline_free(ctx);
}

// The hook runs after each parse of -x. The first parse calls it once and gets 0; the second parse
// calls it twice, and the third call returns 1, which becomes CMDLINE_ERR_PARSE at pos 2, the
// second "-x". The counters are statics because a captureless lambda is needed as a function
// pointer. They are reset so that a repeated run starts at zero.
TEST(Cmdline, CompanionAndPostParseHook) {
  static int hook_calls;
  static int marker;
  hook_calls = 0;
  marker = 0;
  O o = O::make("-x", CMDLINE_UINT32, 0, nullptr, nullptr, nullptr)
            .at(AT(u32))
            .with_post([](cmdline_ctx *, cmdline_option *, cmdline_error_slot *) {
              ++hook_calls;
              return hook_calls > 2 ? 1 : 0;
            });
  // After -x is parsed, the int at companion receives companion_value, so marker reads 42.
  o.companion = &marker;
  o.companion_value = 42;
  cmdline_ctx *ctx = cmdline_new("prog", CMDLINE_CTX_NO_HELP);
  ASSERT_EQ(cmdline_add_options(ctx, 1, &o), 0);
  record r{};
  char w0[] = "-x", w1[] = "3";
  // The first two entries are one "-x 3"; all four make two.
  char *words[] = {w0, w1, w0, w1};
  cmdline_args args = cmdline_args_over(2, words);
  EXPECT_EQ(cmdline_parse(ctx, &args, &r), 0);
  EXPECT_EQ(marker, 42);
  args = cmdline_args_over(4, words);
  EXPECT_EQ(cmdline_parse(ctx, &args, &r), -1);  // the hook refuses its third call
  EXPECT_EQ(args.error.code, CMDLINE_ERR_PARSE);
  EXPECT_EQ(args.error.pos, 2);
  cmdline_free(ctx);
}

// The table is indexed by error code. Entry 0 is not checked because the loop starts at 1, code 13
// has an empty text, and codes outside 1 to 16 give "Unknown error".
TEST(Cmdline, ErrorTexts) {
  const char *expected[] = {"",
                            "Unknown option",
                            "Error parsing arguments",
                            "File not found",
                            "Argument value out of range",
                            "Argument not valid",
                            "Argument is not a valid integer",
                            "Argument is not a valid float",
                            "Argument not in valid set of arguments",
                            "Missing arguments",
                            "Option disabled",
                            "Out of memory during parsing",
                            "Option not implemented",
                            "",
                            "Internal error",
                            "Duplicate option",
                            "Argument is not a power of two"};
  for (int code = 1; code <= 16; ++code) EXPECT_STREQ(cmdline_error_text(code), expected[code]);
  EXPECT_STREQ(cmdline_error_text(17), "Unknown error");
  EXPECT_STREQ(cmdline_error_text(-3), "Unknown error");
}

// Help output goes to standard output and ends the process with status 0.
test_common::child_result help(std::vector<std::string> words, uint32_t flags = 0) {
  // The child prints how cmdline_parse returned and then returns 3. Status 3 with that line means
  // the parse came back; status 0 with help text means help ended the process.
  return test_common::run_in_child([&] {
    // Covers the help cases: a two-line detail, a name wider than the text column, -quiet with no
    // description and a hidden detail (listed with an empty text), -secret with both hidden (not
    // listed), and -bare with neither detail nor syntax.
    std::vector<cmdline_option> options = {
        O::make("-port", CMDLINE_UINT32, 0, nullptr, "Set port number for GDB communication",
                "Port.\nSecond line.", "<port>")
            .at(AT(u32)),
        O::make("-averyveryverylongname", CMDLINE_BOOL, 0, nullptr, "Long name", nullptr, "<x>")
            .at(AT(flag)),
        O::make("-quiet", CMDLINE_BOOL, CMDLINE_SWITCH, nullptr, nullptr, CMDLINE_HIDDEN)
            .at(AT(sw)),
        O::make("-secret", CMDLINE_BOOL, 0, nullptr, CMDLINE_HIDDEN, CMDLINE_HIDDEN).at(AT(flag)),
        O::make("-bare", CMDLINE_BOOL, 0, nullptr, "Bare", nullptr).at(AT(flag)),
    };
    cmdline_ctx *ctx = cmdline_new("prog", flags);
    // The single-option outputs never contain "(extra)"; it appears only after the full listing.
    ctx->extra_help = [] { std::printf("(extra)\n"); };
    // No -help is declared here. Without CMDLINE_CTX_NO_HELP the context supplies one, which is
    // listed and answers to "-help", "-h", "/?" and "--help".
    cmdline_add_options(ctx, static_cast<int>(options.size()), options.data());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    cmdline_args args = cmdline_args_over(static_cast<int>(argv.size()), argv.data());
    record r{};
    int rc = cmdline_parse(ctx, &args, &r);
    std::printf("returned %d, %d words left\n", rc, args.count);
    return 3;
  });
}

// The listing is sorted by name and shows each syntax after its name. The texts line up in one
// column, and a name that reaches past that column is followed by a single space. The listing ends
// with the extra help.
TEST(Cmdline, HelpListsTheOptionsAtColumn27) {
  auto res = help({"-u32", "1", "-help"});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.output,
            "Usage: prog [options]\n"
            "Options:\n"
            "  -averyveryverylongname <x> Long name\n"
            "  -bare                     Bare\n"
            "  -help [<flag>]            Display this help or more information on a specific flag\n"
            "  -port <port>              Set port number for GDB communication\n"
            "  -quiet                    \n"
            "(extra)\n");
}

// One option's help prints "name:" and its detail, then a blank line and "Syntax:" only when a
// syntax exists, so -bare shows only its name line. An unknown name, or an option whose detail is
// CMDLINE_HIDDEN, gives the "No help available" line instead.
TEST(Cmdline, HelpOfOneOption) {
  auto res = help({"-help", "-port"});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.output, "-port:\nPort.\nSecond line.\n\nSyntax: -port <port>\n");
  res = help({"/?", "-bare"});
  EXPECT_EQ(res.output, "-bare:\n");
  res = help({"-h", "-help"});
  EXPECT_EQ(res.output,
            "-help:\nDisplay all commandline flags. To acquire more information on\n"
            "a specific flag, add the flag name as argument to help\n\nSyntax: -help [<flag>]\n");
  for (const char *name : {"nosuch", "-secret", "-quiet"}) {
    res = help({"--help", name});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.output, std::string("No help available for argument ") + name + "\n");
  }
}

// In a set that keeps unused words, help with an unknown flag only marks the request: the parse
// returns 0 and both words stay, as status 3 shows.
TEST(Cmdline, HelpOnlyMarksTheRequestInASetThatKeepsWords) {
  auto res = help({"-help", "-nosuch"}, CMDLINE_CTX_KEEP_UNUSED);
  EXPECT_EQ(res.status, 3);
  EXPECT_EQ(res.output, "returned 0, 2 words left\n");
  res = help({"-help", "-port"}, CMDLINE_CTX_KEEP_UNUSED);  // a known flag is still explained
  EXPECT_EQ(res.status, 0);
}

// CMDLINE_CTX_TRACE prints one "Parsing" line per option with its value words. cmdline_print_index
// prints each index entry as its field offset, zero-padded to four digits, followed by its name.
TEST(Cmdline, TraceAndIndexListing) {
  auto res = test_common::run_in_child([] {
    O opts[] = {O::make("-a", CMDLINE_UINT32, 0, nullptr, nullptr, nullptr).at(AT(u32)),
                O::make("-b", CMDLINE_BOOL, 0, nullptr, nullptr, nullptr).at(AT(flag))};
    cmdline_ctx *ctx = cmdline_new("prog", CMDLINE_CTX_TRACE | CMDLINE_CTX_NO_HELP);
    cmdline_add_options(ctx, 2, opts);
    char w0[] = "-a", w1[] = "9", w2[] = "-b";
    char *words[] = {w0, w1, w2};
    cmdline_args args = cmdline_args_over(3, words);
    record r{};
    cmdline_parse(ctx, &args, &r);
    cmdline_print_index(ctx);
    return 0;
  });
  char index[64];
  // The offsets depend on the record's layout on this platform, so the expected text is built from
  // AT.
  std::snprintf(index, sizeof index, "%04d: -a\n%04d: -b\n", AT(u32), AT(flag));
  EXPECT_EQ(res.output, std::string("Parsing -a 9\nParsing -b\n") + index);
}

// Lists, repeatable values and groups, which no start-up option uses.
struct compound_record {
  // Filled by -list as a count plus an element buffer allocated by the parse, which
  // cmdline_free_all releases.
  cmdline_array numbers;
  // Filled by -name, one text per occurrence.
  cmdline_array names;
  uint32_t x;
  const char *y;
};

// -list splits one word on commas and parses each item with the descriptor in def, needing at
// least two items. -name appends one value per occurrence. The group positional fills x and then
// the optional y from consecutive words, and its at(0) keeps the member offsets relative to the
// record start.
TEST(Cmdline, ListsRepeatsAndGroups) {
  O number = O::make("n", CMDLINE_UINT32, 0, nullptr, nullptr, nullptr);
  O name = O::make("s", CMDLINE_TEXT, 0, nullptr, nullptr, nullptr);
  O members[] = {O::make("x", CMDLINE_UINT32, 0, nullptr, nullptr, nullptr)
                     .at(static_cast<int>(offsetof(compound_record, x))),
                 O::make("y", CMDLINE_TEXT, CMDLINE_OPTIONAL, nullptr, nullptr, nullptr)
                     .at(static_cast<int>(offsetof(compound_record, y)))};
  O list = O::make("-list", CMDLINE_LIST, 0, nullptr, nullptr, nullptr)
               .at(static_cast<int>(offsetof(compound_record, numbers)));
  list.def = cmdline_pointer(&number);
  list.min = cmdline_value(int64_t{2});
  O repeat = O::make("-name", CMDLINE_REPEAT, 0, nullptr, nullptr, nullptr)
                 .at(static_cast<int>(offsetof(compound_record, names)));
  repeat.def = cmdline_pointer(&name);
  repeat.min = cmdline_value(int64_t{1});
  O group = O::make("pair", CMDLINE_GROUP, 0, nullptr, nullptr, nullptr).at(0);
  group.def = cmdline_pointer(members);
  group.min = cmdline_value(int64_t{2});

  cmdline_ctx *ctx = cmdline_new("prog", CMDLINE_CTX_NO_HELP);
  ASSERT_EQ(cmdline_add_options(ctx, 1, &list), 0);
  ASSERT_EQ(cmdline_add_options(ctx, 1, &repeat), 0);
  ASSERT_EQ(cmdline_add_positionals(ctx, 0, 1, &group), 0);
  EXPECT_EQ(ctx->ordered.size(), 2u);

  // "1,,2,0x10" gives three numbers, because the empty item is skipped and "0x10" is 16. The group
  // takes "7" and "tail", which accounts for the 2 returned.
  std::vector<std::string> words = {"-list", "1,,2,0x10", "-name", "a", "-name", "b", "7", "tail"};
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  cmdline_args args = cmdline_args_over(static_cast<int>(argv.size()), argv.data());
  compound_record r{};
  EXPECT_EQ(cmdline_parse(ctx, &args, &r), 2);
  ASSERT_EQ(r.numbers.count, 3);
  auto *n = static_cast<uint32_t *>(r.numbers.elements);
  EXPECT_EQ(n[0], 1u);
  EXPECT_EQ(n[1], 2u);
  EXPECT_EQ(n[2], 16u);
  ASSERT_EQ(r.names.count, 2);
  EXPECT_STREQ(static_cast<char **>(r.names.elements)[0], "a");
  EXPECT_STREQ(static_cast<char **>(r.names.elements)[1], "b");
  EXPECT_EQ(r.x, 7u);
  EXPECT_STREQ(r.y, "tail");

  // A struct copy shares the element buffers, so both comparisons report equal.
  compound_record same = r;
  int equal = 0;
  cmdline_list_compare(ctx, &list, &r, &same, &equal);
  EXPECT_EQ(equal, 1);
  cmdline_group_compare(ctx, &group, &r, &same, &equal);
  EXPECT_EQ(equal, 1);

  // A bad element ends the list with its own error.
  std::string bad_list = "1,x";
  // The literal is cast because argv entries are char *; "1,x" fails on its second item.
  char *bad[] = {const_cast<char *>("-list"), bad_list.data()};
  cmdline_args bad_args = cmdline_args_over(2, bad);
  EXPECT_EQ(cmdline_parse(ctx, &bad_args, &r), -1);
  EXPECT_EQ(bad_args.error.code, CMDLINE_ERR_NOT_INTEGER);

  // cmdline_free_all releases the list and repeat buffers held in the record and nulls their
  // pointers.
  cmdline_free_all(ctx, &r);
  EXPECT_EQ(r.numbers.elements, nullptr);
  EXPECT_EQ(r.names.elements, nullptr);
  cmdline_free(ctx);
}

TEST(Cmdline, ValueGetCopyAndTextListMerge) {
  record r{};
  r.u32 = 77;
  O o = O::make("-u32", CMDLINE_UINT32, 0, nullptr, nullptr, nullptr).at(AT(u32));
  cmdline_typed_value v{};
  // cmdline_value_get reads the field at the option's offset and tags it with the option's type.
  cmdline_value_get(&o, &r, &v);
  EXPECT_EQ(v.type, CMDLINE_UINT32);
  EXPECT_EQ(v.i, 77);

  // user_data carries a second field offset. cmdline_parse_and_copy parses the word into the
  // option's field, copies it to that offset, and returns the one word it used.
  o.user_data = reinterpret_cast<void *>(static_cast<intptr_t>(AT(ranged)));
  char w[] = "12";
  char *words[] = {w};
  cmdline_args win = cmdline_args_over(1, words);
  EXPECT_EQ(cmdline_parse_and_copy(nullptr, &o, &win, &r), 1);
  EXPECT_EQ(r.u32, 12u);
  EXPECT_EQ(r.ranged, 12u);

  // Each merge call adds one comma-separated word to names, kept sorted with duplicates and empty
  // items dropped: "pear,apple" then "apple,fig,,banana" give apple, banana, fig, pear.
  O text = O::make("t", CMDLINE_TEXT, 0, nullptr, nullptr, nullptr);
  O merge = O::make("-m", CMDLINE_LIST, 0, nullptr, nullptr, nullptr).at(0);
  merge.def = cmdline_pointer(&text);
  cmdline_array names{};
  for (const char *list : {"pear,apple", "apple,fig,,banana"}) {
    std::string word = list;
    char *wl[] = {word.data()};
    cmdline_args one = cmdline_args_over(1, wl);
    EXPECT_EQ(cmdline_text_list_merge(nullptr, &merge, &one, &names), 1);
  }
  ASSERT_EQ(names.count, 4);
  auto **texts = static_cast<char **>(names.elements);
  EXPECT_STREQ(texts[0], "apple");
  EXPECT_STREQ(texts[1], "banana");
  EXPECT_STREQ(texts[2], "fig");
  EXPECT_STREQ(texts[3], "pear");
  // The merged texts and the array are heap copies that the caller frees with std::free.
  for (int i = 0; i < names.count; ++i) std::free(texts[i]);
  std::free(texts);
}

// Categories on an option are separated by ';' and matched as whole names, so "memorymap" does not
// match "memory".
TEST(Cmdline, Categories) {
  cmdline_ctx *ctx = cmdline_new("prog", CMDLINE_CTX_NO_HELP);
  O opts[] = {O::make("-a", CMDLINE_BOOL, 0, nullptr, nullptr, nullptr),
              O::make("-b", CMDLINE_BOOL, 0, nullptr, nullptr, nullptr),
              O::make("-c", CMDLINE_BOOL, 0, nullptr, nullptr, nullptr)};
  opts[0].categories = "cache;memory";
  opts[1].categories = "memorymap";
  opts[2].categories = "memory";
  ASSERT_EQ(cmdline_add_options(ctx, 3, opts), 0);
  // The first member is the link: memory points to cache, and cmdline_category_add takes the whole
  // chain, which gives a count of 2.
  cmdline_category memory{nullptr, "memory"};
  cmdline_category cache{nullptr, "cache"};
  memory.next = &cache;
  cmdline_category_add(ctx, &memory);
  EXPECT_EQ(cmdline_category_count(ctx), 2);
  EXPECT_EQ(cmdline_category_nth(ctx, 1), &cache);
  EXPECT_EQ(cmdline_category_find(ctx, "memory"), &memory);
  cmdline_option **found = nullptr;
  // Returns the number of matches and a heap array of option pointers in index order, which the
  // caller frees.
  EXPECT_EQ(cmdline_category_options(ctx, &memory, &found), 2);
  EXPECT_STREQ(found[0]->name, "-a");
  EXPECT_STREQ(found[1]->name, "-c");
  std::free(found);
  cmdline_free(ctx);
}

}  // namespace
