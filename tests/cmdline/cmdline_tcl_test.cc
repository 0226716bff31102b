// The option parser on Tcl words: prefix lookup, Tcl's messages, usage texts, the value
// types reading Tcl objects, and the reference counts of a word list.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstddef>
#include <string>
#include <vector>

#include "lib/ui/cmdline/cmdline.h"

namespace {

// Record the parser fills: each option writes the field whose offset it was given with at().
struct args_record {
  int verbose;
  uint32_t version;
  int32_t count;
  double scale;
  int enabled;
  int32_t mode;
  const char *path;
  uint32_t addr;
  uint32_t len;
};

struct mode_choice {
  const char *key;
  int32_t value;
};
// Table for -mode: the word is matched against the text keys and the matching int32 value is
// stored.
const mode_choice kModes[] = {{"fast", 1}, {"slow", 2}};

#define AT(field) static_cast<int>(offsetof(args_record, field))
using O = cmdline_option;

class CmdlineTcl : public ::testing::Test {
 protected:
  // Tcl_FindExecutable initialises Tcl's library once, before any interpreter is created.
  static void SetUpTestSuite() { Tcl_FindExecutable(nullptr); }
  void SetUp() override {
    interp = Tcl_CreateInterp();
    // With CMDLINE_CTX_NO_HELP the option lists in messages show only the seven options below.
    ctx = cmdline_new("mem read", CMDLINE_CTX_NO_HELP);
    ASSERT_EQ(cmdline_add_options(ctx, static_cast<int>(options.size()), options.data()), 0);
    ASSERT_EQ(cmdline_add_positionals(ctx, 0, 2, positionals), 0);
  }
  void TearDown() override {
    cmdline_free(ctx);
    Tcl_DeleteInterp(interp);
  }

  struct outcome {
    int rc;
    int code;
    int pos;
    std::string result;  // the interpreter's result
  };
  // Parses Tcl words as a command line and returns rc, the error code and position, and the
  // interpreter's result. rc is the number of positionals read, or -1 on error.
  outcome parse(const std::vector<std::string> &words, args_record *r, const char *noun = nullptr) {
    std::vector<Tcl_Obj *> objs;
    for (const std::string &w : words) objs.push_back(Tcl_NewStringObj(w.c_str(), -1));
    Tcl_ResetResult(interp);
    cmdline_args *args =
        cmdline_args_from_objv(interp, static_cast<int>(objs.size()), objs.data(), noun);
    int rc = cmdline_parse(ctx, args, r);
    // The code, position and result are copied before the argument list is freed.
    outcome o{rc, args->error.code, args->error.pos, Tcl_GetStringResult(interp)};
    // Texts of the record point into the words: keep them alive for the checks.
    for (int i = 0; i < args->count; ++i)
      Tcl_IncrRefCount(args->objv[i]), kept.push_back(args->objv[i]);
    // Freeing takes the address of the pointer and sets it to nullptr.
    cmdline_args_free(&args);
    EXPECT_EQ(args, nullptr);
    return o;
  }
  // Kept words are released only after the test body and TearDown, once no record text points into
  // them.
  ~CmdlineTcl() override {
    for (Tcl_Obj *o : kept) Tcl_DecrRefCount(o);
  }

  Tcl_Interp *interp = nullptr;
  cmdline_ctx *ctx = nullptr;
  std::vector<Tcl_Obj *> kept;
  // -count accepts only -5 to 5, and -file is a path. -mode looks its word up in kModes: text
  // keys, int32 values, two entries of sizeof(mode_choice) bytes, with key and value at the given
  // offsets.
  std::vector<cmdline_option> options = {
      O::make("-verbose", CMDLINE_BOOL, CMDLINE_SWITCH, nullptr, nullptr, nullptr).at(AT(verbose)),
      O::make("-version", CMDLINE_UINT32, 0, nullptr, nullptr, nullptr).at(AT(version)),
      O::make("-count", CMDLINE_INT32, 0, nullptr, nullptr, nullptr).at(AT(count)).range(-5, 5),
      O::make("-scale", CMDLINE_DOUBLE, 0, nullptr, nullptr, nullptr).at(AT(scale)),
      O::make("-enable", CMDLINE_BOOL, 0, nullptr, nullptr, nullptr).at(AT(enabled)),
      O::make("-mode", CMDLINE_SET, 0, nullptr, nullptr, nullptr)
          .at(AT(mode))
          .with_set(CMDLINE_TEXT, CMDLINE_INT32, kModes, sizeof(mode_choice), 2,
                    offsetof(mode_choice, key), offsetof(mode_choice, value)),
      O::make("-file", CMDLINE_TEXT, CMDLINE_PATH, nullptr, nullptr, nullptr).at(AT(path)),
  };
  // addr is required and len is optional, giving "addr ?len?" in the usage.
  cmdline_option positionals[2] = {
      O::make("addr", CMDLINE_UINT32, 0, nullptr, nullptr, nullptr).at(AT(addr)),
      O::make("len", CMDLINE_UINT32, CMDLINE_OPTIONAL, nullptr, nullptr, nullptr).at(AT(len)),
  };
};

TEST_F(CmdlineTcl, WordsAndMessages) {
  const std::string usage = "wrong # args: should be \"mem read ?options? addr ?len?\"";
  // -verb is unique because -version needs -vers, and the switch takes no value, so 0x10 becomes
  // addr and rc is 1. -ver matches both -verbose and -version.
  struct {
    std::vector<std::string> words;
    int rc;
    int code;
    const char *result;
  } cases[] = {
      {{"-verb", "0x10"}, 1, 0, ""},
      {{"-vers", "3", "16", "4"}, 2, 0, ""},
      {{"-ver", "1"},
       -1,
       CMDLINE_ERR_TCL,
       "ambiguous option \"-ver\": must be -count, -enable, -file, -mode, -scale, -verbose, or "
       "-version"},
      {{"-zz", "1"},
       -1,
       CMDLINE_ERR_TCL,
       "bad option \"-zz\": must be -count, -enable, -file, -mode, -scale, -verbose, or -version"},
      {{}, -1, CMDLINE_ERR_TCL, usage.c_str()},
      {{"1", "2", "3"}, -1, CMDLINE_ERR_TCL, usage.c_str()},
      {{"-version", "abc", "1"}, -1, CMDLINE_ERR_TCL, "expected integer but got \"abc\""},
      {{"-version", "-1", "1"}, -1, CMDLINE_ERR_NOT_INTEGER, ""},
      {{"-count", "6", "1"}, -1, CMDLINE_ERR_RANGE, ""},
      {{"-scale", "x", "1"}, -1, CMDLINE_ERR_TCL, "expected floating-point number but got \"x\""},
      {{"-mode", "medium", "1"}, -1, CMDLINE_ERR_NOT_IN_SET, ""},
      {{"1", "zz"}, -1, CMDLINE_ERR_TCL, "expected integer but got \"zz\""},
  };
  // Errors Tcl reports leave its message in the result. The parser's own sign, range and set
  // errors give a code and leave the result empty.
  for (const auto &c : cases) {
    args_record r{};
    outcome o = parse(c.words, &r);
    std::string label;
    for (const std::string &w : c.words) label += w + " ";
    EXPECT_EQ(o.rc, c.rc) << label;
    EXPECT_EQ(o.code, c.code) << label;
    EXPECT_EQ(o.result, c.result) << label;
  }
}

TEST_F(CmdlineTcl, StoredValues) {
  args_record r{};
  outcome o = parse({"-verbose", "-version", "0x20", "-count", "-5", "-scale", "2.5", "-mode",
                     "slow", "0x100", "8"},
                    &r);
  // Both positionals are read, so rc is 2.
  EXPECT_EQ(o.rc, 2);
  EXPECT_EQ(r.verbose, 1);
  EXPECT_EQ(r.version, 0x20u);
  EXPECT_EQ(r.count, -5);
  EXPECT_DOUBLE_EQ(r.scale, 2.5);
  EXPECT_EQ(r.mode, 2);
  EXPECT_EQ(r.addr, 0x100u);
  EXPECT_EQ(r.len, 8u);
}

TEST_F(CmdlineTcl, BooleansReadEnableDisableAndTclBooleans) {
  struct {
    const char *word;
    int value;
    int rc;
  } cases[] = {{"e", 1, 1},  {"enable", 1, 1}, {"dis", 0, 1}, {"disable", 0, 1},
               {"no", 0, 1}, {"true", 1, 1},   {"0", 0, 1},   {"7", 1, 1}};
  // Prefixes of enable and disable count, as do Tcl booleans, including any integer such as 7 as
  // true.
  for (const auto &c : cases) {
    args_record r{};
    outcome o = parse({"-enable", c.word, "7"}, &r);
    EXPECT_EQ(o.rc, c.rc) << c.word;
    EXPECT_EQ(r.enabled, c.value) << c.word;
  }
  // "enabled" is no prefix of "enable": the boolean parser refuses it, so it is no value.
  args_record r{};
  outcome o = parse({"-enable", "enabled"}, &r);
  EXPECT_EQ(o.rc, -1);
  // -enable was still stored as 1 before the parse failed.
  EXPECT_EQ(r.enabled, 1);

  int flag = -1;
  Tcl_Obj *word = Tcl_NewStringObj("enabled", -1);
  Tcl_IncrRefCount(word);
  // The single-word reader gives Tcl's boolean message for the same word.
  EXPECT_EQ(arg_parse_enable(interp, word, &flag), TCL_ERROR);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "expected boolean value but got \"enabled\"");
  Tcl_DecrRefCount(word);
}

TEST_F(CmdlineTcl, PathsAreNormalised) {
  args_record r{};
  outcome o = parse({"-file", "/tmp/./a/../b.txt", "1"}, &r);
  ASSERT_EQ(o.rc, 1);
  ASSERT_NE(r.path, nullptr);
  // The stored path is normalised, so its . and .. parts are resolved.
  EXPECT_STREQ(r.path, "/tmp/b.txt");
  // options[6] is -file; freeing the values releases its stored text and sets the field to
  // nullptr.
  cmdline_free_values(ctx, &options[6], &r);
  EXPECT_EQ(r.path, nullptr);
}

TEST_F(CmdlineTcl, TheNounNamesTheWordKind) {
  args_record r{};
  // The noun takes the place of "option" in Tcl's message.
  outcome o = parse({"-zz", "1"}, &r, "switch");
  EXPECT_EQ(o.result,
            "bad switch \"-zz\": must be -count, -enable, -file, -mode, -scale, -verbose, or "
            "-version");
}

TEST_F(CmdlineTcl, AKeepingSetDropsTheReferencesOfConsumedWords) {
  // CMDLINE_CTX_KEEP_UNUSED leaves the words no option took in the argument list.
  cmdline_ctx *keep = cmdline_new("cmd", CMDLINE_CTX_KEEP_UNUSED | CMDLINE_CTX_NO_HELP);
  ASSERT_EQ(cmdline_add_options(keep, 1, &options[1]), 0);
  Tcl_Obj *objs[3] = {Tcl_NewStringObj("-version", -1), Tcl_NewStringObj("9", -1),
                      Tcl_NewStringObj("rest", -1)};
  for (Tcl_Obj *o : objs) Tcl_IncrRefCount(o);
  cmdline_args *args = cmdline_args_from_objv(interp, 3, objs, nullptr);
  // The argument list holds its own reference to each word, so each count goes from 1 to 2.
  EXPECT_EQ(objs[0]->refCount, 2);
  args_record r{};
  // rc is 0 because this context has no positionals.
  EXPECT_EQ(cmdline_parse(keep, args, &r), 0);
  EXPECT_EQ(r.version, 9u);
  ASSERT_EQ(args->count, 1);
  EXPECT_EQ(args->objv[0], objs[2]);
  // The consumed -version and 9 lose the list's reference, and only "rest" keeps it.
  EXPECT_EQ(objs[0]->refCount, 1);
  EXPECT_EQ(objs[1]->refCount, 1);
  EXPECT_EQ(objs[2]->refCount, 2);
  cmdline_args_free(&args);
  for (Tcl_Obj *o : objs) {
    // Freeing the list drops its last reference, leaving only the test's own.
    EXPECT_EQ(o->refCount, 1);
    Tcl_DecrRefCount(o);
  }
  cmdline_free(keep);
}

TEST_F(CmdlineTcl, DisabledOptionsAreNoLongerFound) {
  const char *names[] = {"-scale", nullptr};
  // The name list ends with nullptr.
  ASSERT_EQ(cmdline_disable_options(ctx, names), 0);
  args_record r{};
  outcome o = parse({"-scale", "2", "1"}, &r);
  EXPECT_EQ(o.rc, -1);
  EXPECT_EQ(o.result,
            "bad option \"-scale\": must be -count, -enable, -file, -mode, -verbose, or -version");
}

TEST_F(CmdlineTcl, UsageTextsOfGroupsAndTrailingArguments) {
  cmdline_ctx *c = cmdline_new("bp", CMDLINE_CTX_NO_HELP);
  O members[] = {
      O::make("addr", CMDLINE_UINT32, 0, nullptr, nullptr, nullptr).at(AT(addr)),
      O::make("len", CMDLINE_UINT32, CMDLINE_OPTIONAL, nullptr, nullptr, nullptr).at(AT(len))};
  // The group repeats its two members through def, so the usage shows "addr ?len?..." with the
  // optional trailing cpu after it.
  O group = O::make("range", CMDLINE_GROUP, CMDLINE_REPEATABLE, nullptr, nullptr, nullptr).at(0);
  group.def = cmdline_pointer(members);
  group.min = cmdline_value(int64_t{2});
  O last =
      O::make("cpu", CMDLINE_UINT32, CMDLINE_OPTIONAL, nullptr, nullptr, nullptr).at(AT(count));
  ASSERT_EQ(cmdline_add_positionals(c, 0, 1, &group), 0);
  ASSERT_EQ(cmdline_add_trailing(c, 1, &last), 0);
  // The usage line is written as the interpreter's result.
  cmdline_usage_line(c, interp);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "wrong # args: should be \"bp addr ?len?... ?cpu?\"");
  cmdline_free(c);
}

// Words with more digits than a 64-bit integer has get Tcl's own answers, results and
// messages (checked here on words short enough for Tcl to read quickly).
TEST_F(CmdlineTcl, LongNumberWordsGetTclsAnswers) {
  // The words are 64 ones after 0b, a one after 100 zeros, ff after 100 zeros and 64 f digits.
  // Then come all 252 mixes of three long bodies, twelve prefixes and seven suffixes.
  std::vector<std::string> words = {"0b" + std::string(64, '1'), std::string(100, '0') + "1",
                                    "0x" + std::string(100, '0') + "ff", std::string(64, 'f')};
  for (const std::string &body : {std::string(65, '9'), std::string(70, '7'), std::string(70, 'f')})
    for (const char *prefix : {"", "-", "+", "  ", " -", "0x", "0X", "0o", "0B", "0", "00", "-0x0"})
      for (const char *suffix : {"", " \t", "x", " 1", ".5", "e5", "\xc3\xa9"})
        words.push_back(prefix + body + suffix);
  // What a call leaves in the interpreter: code, value, result, error code.
  auto answer = [&](const std::string &word, auto read) {
    // The explicit length is passed so the word is taken at its full size.
    Tcl_Obj *obj = Tcl_NewStringObj(word.c_str(), static_cast<int>(word.size()));
    Tcl_IncrRefCount(obj);
    Tcl_ResetResult(interp);
    Tcl_WideInt value = 0;
    const int code = read(obj, &value);
    // The return options carry the error code, so differences there show up too.
    Tcl_Obj *options = Tcl_GetReturnOptions(interp, code);
    Tcl_IncrRefCount(options);
    std::string got = std::to_string(code) + " " + std::to_string(value) + " " +
                      Tcl_GetStringResult(interp) + " " + Tcl_GetString(options);
    Tcl_DecrRefCount(options);
    Tcl_DecrRefCount(obj);
    return got;
  };
  // The returned lambda captures read by value because it is called after as_wide has returned.
  auto as_wide = [&](auto read) {
    return [&, read](Tcl_Obj *o, Tcl_WideInt *v) { return read(interp, o, v); };
  };
  // Int readers write an int, which is widened into the shared Tcl_WideInt so both kinds compare
  // as one string.
  auto as_int = [&](auto read) {
    return [&, read](Tcl_Obj *o, Tcl_WideInt *v) {
      int i = 0;
      const int code = read(interp, o, &i);
      *v = i;
      return code;
    };
  };
  for (const std::string &w : words) {
    // Each word must give the same code, value, result and options from the parser's reader as
    // from Tcl's own.
    EXPECT_EQ(answer(w, as_wide(cmdline_tcl_wide)), answer(w, as_wide(Tcl_GetWideIntFromObj))) << w;
    EXPECT_EQ(answer(w, as_int(cmdline_tcl_int)), answer(w, as_int(Tcl_GetIntFromObj))) << w;
  }
}

}  // namespace
