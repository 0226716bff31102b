// User commands through Tcl, their help texts, and the debug-flag command family.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstring>
#include <string>

#include "system/machine.h"
#include "system/user_command.h"
#include "test_support.h"

namespace {

using regs_test::output_capture;

// The interrupt controller's family member, as its device model declares it.
const debug_flag_desc kNivraFlags[] = {
    {"NIVRA_ACC", "NIVRA_ACC           trace register accesses\n",
     "NIVRA_ACC             trace register accesses\n"},
};
// The name pattern, the flag table and its length of one; nivra_debug_command hands all three to
// debug_command_run together with the device's index and flag set.
const debug_command_desc kNivraCommand{"nivra%u_dbg", kNivraFlags, 1};

// Device state the debug command acts on. long_help is kept here because SetUp stores its c_str()
// in nivra_cmd, so the string must live as long as the fixture.
struct nivra_like {
  unsigned index = 0;
  debug_flags flags{};
  std::string long_help;
};

// Callback of nivra0_dbg: user is the nivra_like named in the command record, and the return value
// of debug_command_run becomes the command's return value.
int nivra_debug_command(void *user, int argc, char **argv) {
  auto *n = static_cast<nivra_like *>(user);
  return debug_command_run(kNivraCommand, n->index, &n->flags, argc, argv);
}

// A function-local static, so record_args and the test bodies read and write one string; it holds
// only the words of the most recent call.
std::string &last_argv() {
  static std::string s;
  return s;
}

// Joins argv with '|', so 'echoargs a {b c}' gives 'echoargs|a|b c'. Returns 3 when the last word
// is 'fail' and 0 otherwise, which the dispatch test expects to surface as TCL_ERROR. It reads
// argv[argc - 1], so argc must be at least 1.
int record_args(void *, int argc, char **argv) {
  last_argv().clear();
  for (int i = 0; i < argc; ++i) last_argv() += std::string(i ? "|" : "") + argv[i];
  return std::strcmp(argv[argc - 1], "fail") == 0 ? 3 : 0;
}

// Installs each registered command into the interpreter as the console will.
int install(user_command_entry *e, void *user) {
  // The interpreter arrives as the user pointer given to user_commands_set_installer in SetUp.
  auto *interp = static_cast<Tcl_Interp *>(user);
  const std::string full = "::program::" + e->name;
  // The command lives under ::program:: and the bare name is an alias to it, so both spellings
  // reach user_command_dispatch with this entry as client data.
  Tcl_CreateObjCommand(interp, full.c_str(), user_command_dispatch, e, nullptr);
  Tcl_CreateAlias(interp, e->name.c_str(), interp, full.c_str(), 0, nullptr);
  return 0;
}

// Each test starts with nivra0_dbg registered in the device group with completion rules, echoargs
// registered as a module command, and an installer bound to a fresh interpreter.
class UserCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    interp = Tcl_CreateInterp();
    // Built before nivra_cmd because the record keeps a pointer into this string.
    nivra.long_help = debug_command_long_help(kNivraCommand);
    // Fields in order: user pointer, handler, cleanup, name, short help, long help, usage.
    nivra_cmd = {&nivra,
                 nivra_debug_command,
                 nullptr,
                 "nivra0_dbg",
                 "Toggle individual debug flags",
                 nivra.long_help.c_str(),
                 "[flag]"};
    ASSERT_EQ(user_command_register(&nivra_cmd, completion, USER_COMMAND_GROUP_DEVICE), 0);
    echo_cmd = {nullptr, record_args, nullptr, "echoargs", nullptr, nullptr, nullptr};
    // ziro_register_user_cmd accepts a command only while this flag is on;
    // ModuleEntryOnlyDuringModuleInit shows the refusal when it is off.
    user_command_set_module_init_active(true);
    ASSERT_EQ(ziro_register_user_cmd(&echo_cmd), 0);
    user_command_set_module_init_active(false);
    // Set after both registrations, yet the tests can call both commands from Tcl, so setting the
    // installer also reaches commands that were registered earlier.
    user_commands_set_installer(install, interp);
  }
  void TearDown() override {
    // The installer is cleared before the interpreter it points to is deleted.
    user_commands_set_installer(nullptr, nullptr);
    machine_destroy();
    Tcl_DeleteInterp(interp);
  }
  int eval(const char *script) { return Tcl_Eval(interp, script); }
  const char *result() { return Tcl_GetStringResult(interp); }

  Tcl_Interp *interp = nullptr;
  nivra_like nivra;
  user_command nivra_cmd{};
  user_command echo_cmd{};
  // A null-terminated list of rule strings. HelpListingsAndUsage reads it back through the first
  // registered entry.
  const char *const completion[2] = {"c {} all list clean NIVRA_ACC", nullptr};
};

// Tcl braces make 'b c' a single word, and the qualified call still passes the bare name as
// argv[0].
TEST_F(UserCommands, DispatchCopiesWordsWithoutTheNamespace) {
  EXPECT_EQ(eval("echoargs a {b c}"), TCL_OK);
  EXPECT_EQ(last_argv(), "echoargs|a|b c");
  EXPECT_STREQ(result(), "0");  // module commands answer 0
  EXPECT_EQ(eval("::program::echoargs x"), TCL_OK);
  EXPECT_EQ(last_argv(), "echoargs|x");
  EXPECT_EQ(eval("echoargs fail"), TCL_ERROR);
}

TEST_F(UserCommands, DebugCommandHelpAndList) {
  output_capture out;
  EXPECT_EQ(eval("nivra0_dbg"), TCL_OK);
  // The run-time usage prints each flag's first text, padded to column 20. The registered long
  // help checked in HelpListingsAndUsage uses the third text, which is padded wider.
  const std::string help =
      "Usage: nivra0_dbg <flag>\n"
      "Possible flags:\n"
      "NIVRA_ACC           trace register accesses\n"
      "clean               clear all flags\n"
      "all                 set all flags\n"
      "list                list status of all flags\n";
  EXPECT_EQ(out.take(), help);
  EXPECT_EQ(eval("nivra0_dbg help"), TCL_OK);
  EXPECT_EQ(out.take(), help);
  EXPECT_STREQ(result(), "");  // device commands leave the result alone
  // The extra word after 'list' is ignored, and each flag is shown with its state, here 0.
  EXPECT_EQ(eval("nivra0_dbg list extra"), TCL_OK);
  EXPECT_EQ(out.take(), "Set flags:\nNIVRA_ACC     : 0 \n");
}

TEST_F(UserCommands, DebugCommandToggleAllClean) {
  output_capture out;
  // Each name is handled in turn, so toggling twice leaves the flag off.
  EXPECT_EQ(eval("nivra0_dbg NIVRA_ACC NIVRA_ACC"), TCL_OK);
  EXPECT_EQ(out.take(), "Toggled dbg flag NIVRA_ACC to on\nToggled dbg flag NIVRA_ACC to off\n");
  EXPECT_FALSE(debug_flag_on(nivra.flags, DBG_NIVRA_ACC));
  // any stays 1 after the flag went back off; only 'clean' brings it back to 0.
  EXPECT_EQ(nivra.flags.any, 1u);

  EXPECT_EQ(eval("nivra0_dbg all"), TCL_OK);
  EXPECT_TRUE(debug_flag_on(nivra.flags, DBG_NIVRA_ACC));
  EXPECT_EQ(eval("nivra0_dbg clean"), TCL_OK);
  EXPECT_FALSE(debug_flag_on(nivra.flags, DBG_NIVRA_ACC));
  EXPECT_EQ(nivra.flags.any, 0u);
  EXPECT_EQ(out.take(), "Turning on all flags\nTurning off all flags\n");

  // A core this system does not model toggles quietly in the device's bytes.
  EXPECT_EQ(eval("nivra0_dbg CAN_ACC"), TCL_OK);
  EXPECT_EQ(nivra.flags.bytes[7], 1u << 6);
  // The output of that toggle is discarded, not checked.
  out.take();
}

TEST_F(UserCommands, UnknownFlagsFailAsTclErrors) {
  output_capture out;
  // Two or three unknown names must not turn into return or break codes.
  for (const char *script : {"nivra0_dbg BOGUS", "nivra0_dbg BOGUS NOPE", "nivra0_dbg A B C"})
    EXPECT_EQ(eval(script), TCL_ERROR) << script;
  // Names after an unknown one are still processed, but the command fails as a whole.
  EXPECT_EQ(eval("nivra0_dbg BOGUS NIVRA_ACC"), TCL_ERROR);
  EXPECT_TRUE(debug_flag_on(nivra.flags, DBG_NIVRA_ACC));  // the known one still toggled
  const std::string text = out.take();
  EXPECT_NE(text.find("Unknown dbg flag BOGUS\n"), std::string::npos);
  // Errors inside a loop body stay errors.
  EXPECT_EQ(eval("foreach x {1 2} { nivra0_dbg A B }"), TCL_ERROR);
}

TEST_F(UserCommands, HelpListingsAndUsage) {
  output_capture out;
  // A device listing followed by a module listing. A command with no short help shows '(No help
  // available)'.
  user_commands_print_help(USER_COMMAND_GROUP_DEVICE);
  user_commands_print_help(USER_COMMAND_GROUP_MODULE);
  EXPECT_EQ(out.take(),
            " nivra0_dbg                Toggle individual debug flags\n"
            " echoargs                  (No help available)\n");
  // Returns 0 for a known name and prints the usage line, a blank line, then the long help; an
  // unknown name gives 1.
  EXPECT_EQ(user_command_usage("nivra0_dbg"), 0);
  EXPECT_EQ(out.take(),
            " Usage: nivra0_dbg [flag]\n"
            "\n"
            "Toggle individual debug flags, set none, set all or list current settings\n"
            "Possible flags:\n"
            "NIVRA_ACC             trace register accesses\n"
            "clean               clear all flags\n"
            "all                 set all flags\n"
            "list                list status of all flags\n");
  EXPECT_EQ(user_command_usage("echoargs"), 0);
  // With no usage string and no long help, only the frame of the text remains.
  EXPECT_EQ(out.take(), " Usage: echoargs \n\n\n");
  EXPECT_EQ(user_command_usage("nosuch"), 1);
  std::string words = "help";
  // Command names are appended after the words already present, in registration order.
  user_commands_completion_words(&words);
  EXPECT_EQ(words, "help nivra0_dbg echoargs");
  EXPECT_STREQ(user_commands_first()->completion_rules[0], "c {} all list clean NIVRA_ACC");
  // echoargs was registered with no rules, and its rule list starts with a null entry.
  EXPECT_EQ(user_commands_first()->next->completion_rules[0], nullptr);
}

TEST_F(UserCommands, ModuleEntryOnlyDuringModuleInit) {
  output_capture out;
  user_command late{nullptr, record_args, nullptr, "late", nullptr, nullptr, nullptr};
  // Outside module init the call returns 1, prints the message and registers nothing.
  EXPECT_EQ(ziro_register_user_cmd(&late), 1);
  EXPECT_EQ(out.take(),
            "ziro_register_user_cmd must be called from a loadable_module's init function\n");
}

TEST_F(UserCommands, CleanupCallsEveryCleanupOnce) {
  static int cleaned = 0;
  cleaned = 0;
  // The cleanup lambda captures nothing, so it can become a plain function pointer; it counts
  // calls through the user pointer.
  user_command c{
      &cleaned,  record_args, [](void *user, user_command *) { ++*static_cast<int *>(user); },
      "cleanme", "x",         nullptr,
      nullptr};
  ASSERT_EQ(user_command_register(&c, nullptr, USER_COMMAND_GROUP_DEVICE), 0);
  EXPECT_EQ(eval("cleanme y"), TCL_OK);  // installed at registration by the installer
  user_commands_set_installer(nullptr, nullptr);
  // Runs each registered cleanup and empties the list, so the second call finds nothing to clean
  // and leaves the count at 1.
  user_commands_cleanup();
  EXPECT_EQ(cleaned, 1);
  EXPECT_EQ(user_commands_first(), nullptr);
  user_commands_cleanup();
  EXPECT_EQ(cleaned, 1);
}

TEST(DebugCommandRegister, FamilyTextsAndGroup) {
  static const debug_flag_desc flags[] = {
      {"KESTOR_ACC", "KESTOR_ACC          trace register accesses\n",
       "KESTOR_ACC            trace register accesses\n"},
  };
  static const debug_command_desc desc{"kestor%u_dbg", flags, 1};
  static const char *const rules[] = {"c {} all list clean KESTOR_ACC", nullptr};
  debug_command_registration reg;
  // The registration puts the command in the device group with the fixed short help, the '[flag]'
  // usage and a long help built from the flag table; unlike the run-time help, that long help has
  // no trailing newline.
  ASSERT_EQ(debug_command_register(&reg, "kestor0_dbg", desc, record_args, nullptr, rules), 0);
  user_command_entry *e = user_commands_first();
  while (e && e->name != "kestor0_dbg") e = e->next;
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->group, USER_COMMAND_GROUP_DEVICE);
  EXPECT_EQ(e->short_help, "Toggle individual debug flags");
  EXPECT_STREQ(e->command->usage, "[flag]");
  EXPECT_EQ(e->long_help,
            "Toggle individual debug flags, set none, set all or list current settings\n"
            "Possible flags:\n"
            "KESTOR_ACC            trace register accesses\n"
            "clean               clear all flags\n"
            "all                 set all flags\n"
            "list                list status of all flags");
  // The rule array is stored as a pointer, not copied.
  EXPECT_EQ(e->completion_rules, rules);
  machine_destroy();  // before the registration it holds goes out of scope
}

TEST(DebugFlags, TableLookupsAndToggles) {
  struct {
    const char *name;
    int byte, bit;
  } cases[] = {
      {"NIVRA_ACC", 9, 2},     {"ORBUX_ACC", 9, 3},         {"ORBUX_IRQ", 9, 4},
      {"ORBUX_RX", 9, 5},      {"ORBUX_TX", 9, 6},          {"KESTOR_ACC", 9, 7},
      {"QVTIMER_ACC", 10, 0},  {"VANDREL_QVETH_ACC", 0, 1}, {"SELMIR_ACC", 6, 6},
      {"SELMIR_ACC_ON", 6, 7}, {"QVSPWRTR_ERR", 10, 6},     {"VANDREL_SPI_XFER", 1, 7},
  };
  for (const auto &c : cases) {
    debug_flag_bit b{};
    // Each name maps to a byte index and a bit within that byte of the flag set.
    ASSERT_TRUE(debug_flag_lookup(c.name, &b)) << c.name;
    EXPECT_EQ(b.byte, c.byte) << c.name;
    EXPECT_EQ(b.bit, c.bit) << c.name;
  }
  debug_flag_bit b{};
  EXPECT_FALSE(debug_flag_lookup("nivra_acc", &b));  // exact comparison
  uint8_t bytes[DEBUG_FLAG_BYTES] = {};
  output_capture out;
  EXPECT_EQ(debug_flag_toggle("KESTOR_ACC", bytes), 0);
  // KESTOR_ACC sits at byte 9, bit 7, so toggling it gives 1 << 7 = 0x80.
  EXPECT_EQ(bytes[9], 0x80);
  // Only whole names match, so 'KESTOR' is unknown, returns 1 and is reported.
  EXPECT_EQ(debug_flag_toggle("KESTOR", bytes), 1);
  EXPECT_EQ(out.take(), "Toggled dbg flag KESTOR_ACC to on\nUnknown dbg flag KESTOR\n");
  char name[1024];
  // Appends '_dbg' to the given device name.
  debug_command_name_format(name, sizeof name, "kestor0");
  EXPECT_STREQ(name, "kestor0_dbg");
}

TEST(ByteDumps, RowsOfSixteenWithText) {
  const char data[] = "Hello, world!\n0123456789";
  output_capture out;
  // 20 bytes give a full row of 16 ('\n' shown as '.') and a row of 4 that is padded so its text
  // lines up under the row above.
  dump_bytes_hex("> ", data, 20);
  EXPECT_EQ(out.take(),
            "\n>  48 65 6c 6c 6f 2c 20 77 6f 72 6c 64 21 0a 30 31  Hello, world!.01"
            "\n>  32 33 34 35                                      2345");
  // Bytes are grouped by four without spaces, so 5 bytes give one full group and one started
  // group, then padding before the text.
  dump_bytes_grouped("", data, 5);
  EXPECT_EQ(out.take(), "\n 48656c6c 6f" + std::string(33, ' ') + "  Hello");
}

}  // namespace
