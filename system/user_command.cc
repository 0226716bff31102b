// User commands of the device models and the debug flags they toggle.
#include "system/user_command.h"

#include <tcl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/output.h"
#include "system/machine.h"

namespace {

// The console's installer belongs to the program, not to a machine.
user_command_installer_fn installer = nullptr;
// Passed back unchanged as the installer's second argument, both when the installer is set and for
// each later registration.
void *installer_user = nullptr;

// The list lives in the current machine, so every function below works on the_machine()'s list.
// Only user_commands_set_installer checks machine_exists() before reaching it.
user_command_list &entries() { return the_machine().user_commands; }

// An empty null-terminated rule set. Entries registered without rules point here, so an entry's
// completion_rules is never null.
const char *const kNoCompletionRules[] = {nullptr};

// Maps a flag name to a byte index within debug_flags::bytes and a bit within that byte. The
// highest byte used in the table is 10, the last of the DEBUG_FLAG_BYTES (11).
struct debug_flag_entry {
  const char *name;
  debug_flag_bit bit;
};

// Every known flag name; the cores this system does not model keep their bits,
// which then change only the flag array.
constexpr debug_flag_entry kDebugFlags[] = {
    {"VANDREL_QVETH_ACC", {0, 1}},
    {"VANDREL_QVETH_L1", {0, 2}},
    {"VANDREL_QVETH_CTRL", {0, 7}},
    {"VANDREL_QVETH_TXCTRL", {1, 0}},
    {"VANDREL_QVETH_RXCTRL", {1, 1}},
    {"VANDREL_QVETH_RXBDCTRL", {1, 2}},
    {"VANDREL_QVETH_IRQ", {1, 3}},
    {"VANDREL_QVETH_TXPACKET", {0, 4}},
    {"VANDREL_QVETH_RXPACKET", {0, 6}},
    {"VANDREL_QVETH_TX", {0, 3}},
    {"VANDREL_QVETH_RX", {0, 5}},
    {"VANDREL_QVSPW_ACC", {2, 1}},
    {"VANDREL_QVSPW_RXCTRL", {2, 2}},
    {"VANDREL_QVSPW_RXPACKET", {2, 3}},
    {"VANDREL_QVSPW_TXCTRL", {2, 4}},
    {"VANDREL_QVSPW_TXPACKET", {2, 5}},
    {"VANDREL_QVSPW_RMAPPACKET", {2, 7}},
    {"VANDREL_QVSPW_RMAPPACKDE", {3, 0}},
    {"VANDREL_QVSPW_RMAP", {2, 6}},
    {"VANDREL_QVSPW_DMAERR", {3, 1}},
    {"VANDREL_QVSPW_LINK", {3, 2}},
    {"VANDREL_QVSPW_PART", {3, 3}},
    {"VANDREL_QVSPW_SOCK", {3, 4}},
    {"SPW_RMAP", {4, 1}},
    {"SPW_RMAPPACKET", {4, 2}},
    {"SPW_RMAPPACKDE", {4, 3}},
    {"VANDREL_CAN_OC_ACC", {6, 0}},
    {"VANDREL_CAN_OC_RXPACKET", {6, 1}},
    {"VANDREL_CAN_OC_TXPACKET", {6, 2}},
    {"VANDREL_CAN_OC_ACK", {6, 3}},
    {"VANDREL_CAN_OC_IRQ", {6, 4}},
    {"CAN_ACC", {7, 6}},
    {"CAN_EVENT", {7, 7}},
    {"CAN_RXPACKET", {8, 2}},
    {"CAN_TXPACKET", {8, 3}},
    {"CAN_RX", {8, 0}},
    {"CAN_TX", {8, 1}},
    {"CAN_STATUS", {8, 4}},
    {"CAN_IRQ", {8, 5}},
    {"INP_CAN_RXPACKETS", {8, 6}},
    {"INP_CAN_TXPACKETS", {8, 7}},
    {"INP_CAN_CMD", {9, 0}},
    {"INP_CAN_CALLS", {9, 1}},
    {"DORVIK_ACC", {6, 5}},
    {"SELMIR_ACC_ON", {6, 7}},
    {"SELMIR_ACC", {6, 6}},
    {"BRASKO_ACC_ON", {7, 1}},
    {"BRASKO_ACC", {7, 0}},
    {"MARBEK_ACC_ON", {7, 3}},
    {"MARBEK_ACC", {7, 2}},
    {"PARDEX_ACC_ON", {7, 5}},
    {"PARDEX_ACC", {7, 4}},
    {"ORVAPCI_ACC", {4, 4}},
    {"ORVAPCI_REGACC", {4, 5}},
    {"ORVAPCI_DMA", {4, 6}},
    {"ORVAPCI_IRQ", {4, 7}},
    {"ORVAPCI_TARGET_ACC", {5, 0}},
    {"VANDREL_QVPCI_ACC", {5, 1}},
    {"VANDREL_QVPCI_REGACC", {5, 2}},
    {"VANDREL_QVPCI_DMA_REGACC", {5, 7}},
    {"VANDREL_QVPCI_DMA", {5, 3}},
    {"VANDREL_QVPCI_IRQ", {5, 4}},
    {"VANDREL_QVPCI_TARGET_ACC", {5, 5}},
    {"VANDREL_QVPCI_INIT", {5, 6}},
    {"VANDREL_GPIO_IRQ", {1, 5}},
    {"VANDREL_GPIO_ACC", {1, 4}},
    {"VANDREL_SPI_IRQ", {2, 0}},
    {"VANDREL_SPI_ACC", {1, 6}},
    {"VANDREL_SPI_XFER", {1, 7}},
    {"NIVRA_ACC", DBG_NIVRA_ACC},
    {"ORBUX_ACC", DBG_ORBUX_ACC},
    {"ORBUX_IRQ", DBG_ORBUX_IRQ},
    {"ORBUX_RX", DBG_ORBUX_RX},
    {"ORBUX_TX", DBG_ORBUX_TX},
    {"KESTOR_ACC", DBG_KESTOR_ACC},
    {"QVTIMER_ACC", DBG_QVTIMER_ACC},
    {"QVSPWRTR_ACC", {10, 1}},
    {"QVSPWRTR_IRQ", {10, 2}},
    {"QVSPWRTR_ROUTE", {10, 3}},
    {"QVSPWRTR_AMBAPKT", {10, 4}},
    {"QVSPWRTR_SPWPKT", {10, 5}},
    {"QVSPWRTR_ERR", {10, 6}},
};
static_assert(sizeof kDebugFlags / sizeof kDebugFlags[0] == 82, "82 known debug flags");

// Stripped from the first word in user_command_dispatch, so "::program::nivra0_dbg" reaches its
// handler with argv[0] "nivra0_dbg".
constexpr const char kProgramPrefix[] = "::program::";

}  // namespace

// Appends at the tail so the list keeps registration order, which is the order of the help and
// completion listings. A null command or a command with no name gets 1, the same as a failed
// allocation. Once an installer is set, the new entry goes to it at once and its answer becomes
// the result; the entry stays in the list even when the installer fails.
int user_command_register(user_command *command, const char *const *completion_rules, int group) {
  if (!command || !command->name) return 1;
  auto *e = new (std::nothrow) user_command_entry{};
  if (!e) return 1;
  e->command = command;
  e->completion_rules = completion_rules ? completion_rules : kNoCompletionRules;
  e->name = command->name;
  // The help texts are copied into the entry, but the command record itself is kept by pointer for
  // dispatch, usage and cleanup. A null help leaves the copy empty, which print_help shows as "(No
  // help available)".
  if (command->long_help) e->long_help = command->long_help;
  if (command->short_help) e->short_help = command->short_help;
  e->group = group;
  if (entries().tail)
    entries().tail->next = e;
  else
    entries().head = e;
  entries().tail = e;
  return installer ? installer(e, installer_user) : 0;
}

// This is the only gate that ziro_register_user_cmd checks.
void user_command_set_module_init_active(bool active) { entries().module_init_active = active; }

// Module commands join the module group and get no completion rules. The module group is the one
// whose successful dispatch sets the integer result 0.
int ziro_register_user_cmd(user_command *command) {
  if (!entries().module_init_active) {
    sim_printf("%s must be called from a loadable_module's init function\n",
               "ziro_register_user_cmd");
    return 1;
  }
  return user_command_register(command, nullptr, USER_COMMAND_GROUP_MODULE);
}

// Replays the existing list, so commands registered before the console had an installer also reach
// it; the installer's answers during the replay are ignored. Setting null stops later
// registrations from being handed over and does not undo earlier ones.
void user_commands_set_installer(user_command_installer_fn fn, void *user) {
  installer = fn;
  installer_user = user;
  if (fn && machine_exists())
    for (user_command_entry *e = entries().head; e; e = e->next) fn(e, user);
}

user_command_entry *user_commands_first() { return entries().head; }

// Copies each Tcl word into a std::string and builds a null-terminated char* vector over them,
// because the callback takes a mutable char** while Tcl_GetString's storage belongs to the Tcl
// object. A missing callback, no words or a failed allocation returns TCL_ERROR before the
// callback runs.
int user_command_dispatch(void *client, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  auto *e = static_cast<user_command_entry *>(client);
  if (!e || !e->command || !e->command->callback || objc < 1) return TCL_ERROR;
  // The handler works on its own copies of the words.
  std::vector<std::string> words;
  std::vector<char *> argv;
  try {
    words.reserve(static_cast<size_t>(objc));
    for (int i = 0; i < objc; ++i) {
      const char *w = Tcl_GetString(objv[i]);
      if (i == 0 && std::strncmp(w, kProgramPrefix, sizeof kProgramPrefix - 1) == 0)
        w += sizeof kProgramPrefix - 1;
      words.emplace_back(w);
    }
    // The data() pointers are taken only after words is complete. Filling words could move short
    // strings, which would leave earlier pointers dangling.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
  } catch (const std::bad_alloc &) {
    return TCL_ERROR;
  }
  const int rc = e->command->callback(e->command->user, objc, argv.data());
  // Any failure is a Tcl error: a raw count would read as return, break or continue.
  if (rc != 0) return TCL_ERROR;
  // Module commands report 0 as the Tcl result. Device commands leave the interpreter's result as
  // it was.
  if (e->group == USER_COMMAND_GROUP_MODULE) Tcl_SetObjResult(interp, Tcl_NewIntObj(0));
  return TCL_OK;
}

// Lists one group only, in registration order, with each name padded to 25 columns.
void user_commands_print_help(int group) {
  for (user_command_entry *e = entries().head; e; e = e->next) {
    if (e->group != group) continue;
    sim_printf(" %-25s %s\n", e->name.c_str(),
               e->short_help.empty() ? "(No help available)" : e->short_help.c_str());
  }
}

// Uses the first entry whose name matches exactly. It prints the usage line, then the long help,
// falling back to the short help. A null or unknown name returns 1 and prints nothing.
int user_command_usage(const char *name) {
  for (user_command_entry *e = entries().head; e; e = e->next) {
    if (!name || e->name != name) continue;
    const char *usage = e->command->usage ? e->command->usage : "";
    sim_printf(" Usage: %s %s\n", e->name.c_str(), usage);
    sim_printf("\n%s\n", e->long_help.empty() ? e->short_help.c_str() : e->long_help.c_str());
    return 0;
  }
  return 1;
}

// Appends a space before every name and keeps the existing content. For commands a and b, an empty
// buffer becomes " a b", with a leading space and no trailing one.
void user_commands_completion_words(std::string *buffer) {
  for (user_command_entry *e = entries().head; e; e = e->next) {
    *buffer += ' ';
    *buffer += e->name;
  }
}

// The list is emptied before any hook runs, so a hook sees no entries. Each hook runs while
// e->command still points to its record, and the entry is freed right after.
void user_commands_cleanup() {
  user_command_entry *e = entries().head;
  entries().head = entries().tail = nullptr;
  while (e) {
    user_command_entry *next = e->next;
    if (e->command && e->command->cleanup) e->command->cleanup(e->command->user, e->command);
    delete e;
    e = next;
  }
}

// A linear, case-sensitive search over all 82 names. *out is written only on success.
bool debug_flag_lookup(const char *name, debug_flag_bit *out) {
  if (!name) return false;
  for (const debug_flag_entry &f : kDebugFlags) {
    if (std::strcmp(f.name, name) == 0) {
      *out = f.bit;
      return true;
    }
  }
  return false;
}

// XOR flips the bit, so toggling twice restores it. For example, ORBUX_IRQ is byte 9 bit 4, giving
// bytes[9] ^= 0x10. It leaves debug_flags::any alone; debug_command_run sets it.
int debug_flag_toggle(const char *name, uint8_t *bytes) {
  debug_flag_bit b;
  if (!debug_flag_lookup(name, &b)) {
    sim_printf("Unknown dbg flag %s\n", name ? name : "");
    return 1;
  }
  bytes[b.byte] ^= static_cast<uint8_t>(1u << b.bit);
  sim_printf("Toggled dbg flag %s to %s\n", name, (bytes[b.byte] >> b.bit) & 1 ? "on" : "off");
  return 0;
}

void debug_command_name_format(char *out, size_t size, const char *device_name) {
  std::snprintf(out, size, "%s_dbg", device_name);
}

// Only argv[1] is checked for the keywords; any other word makes every argument from argv[1] on a
// flag name. The usage text formats the device index, so "nivra%u_dbg" with 2 gives "nivra2_dbg",
// cut at 63 characters.
int debug_command_run(const debug_command_desc &desc, unsigned index, debug_flags *flags, int argc,
                      char **argv) {
  char usage[64];
  std::snprintf(usage, sizeof usage, desc.usage_format, index);
  const char *word = argc > 1 ? argv[1] : nullptr;

  if (!word || std::strcmp(word, "help") == 0) {
    sim_printf("Usage: %s <flag>\n", usage);
    sim_printf("Possible flags:\n");
    for (size_t i = 0; i < desc.nflags; ++i) sim_printf("%s", desc.flags[i].help_line);
    sim_printf("clean               clear all flags\n");
    sim_printf("all                 set all flags\n");
    sim_printf("list                list status of all flags\n");
    return 0;
  }
  if (std::strcmp(word, "list") == 0) {
    sim_printf("Set flags:\n");
    for (size_t i = 0; i < desc.nflags; ++i) {
      debug_flag_bit b{};
      debug_flag_lookup(desc.flags[i].name, &b);
      sim_printf("%s     : %d \n", desc.flags[i].name, (flags->bytes[b.byte] >> b.bit) & 1);
    }
    return 0;
  }
  if (std::strcmp(word, "clean") == 0) {
    sim_printf("Turning off all flags\n");
    // Clears the whole array, including bits of flag names outside this device type's list, and
    // clears any, so debug_flag_on answers false for every flag.
    std::memset(flags->bytes, 0, sizeof flags->bytes);
    flags->any = 0;
    return 0;
  }
  // Sets only this device type's flags, skips names the table lacks and leaves other bits as they
  // are. Setting any makes them take effect.
  if (std::strcmp(word, "all") == 0) {
    sim_printf("Turning on all flags\n");
    for (size_t i = 0; i < desc.nflags; ++i) {
      debug_flag_bit b{};
      if (debug_flag_lookup(desc.flags[i].name, &b))
        flags->bytes[b.byte] |= static_cast<uint8_t>(1u << b.bit);
    }
    flags->any = 1;
    return 0;
  }
  // Arguments are toggled one by one and unknown ones are only counted, so "a bogus b" still flips
  // a and b and returns 1. any becomes 1 even if nothing changed; only clean resets it.
  int unknown = 0;
  for (int i = 1; i < argc; ++i)
    if (debug_flag_toggle(argv[i], flags->bytes) != 0) ++unknown;
  flags->any = 1;
  return unknown ? 1 : 0;
}

// The last keyword line carries no trailing newline.
std::string debug_command_long_help(const debug_command_desc &desc) {
  std::string text =
      "Toggle individual debug flags, set none, set all or list current settings\n"
      "Possible flags:\n";
  for (size_t i = 0; i < desc.nflags; ++i) text += desc.flags[i].long_help_line;
  text +=
      "clean               clear all flags\n"
      "all                 set all flags\n"
      "list                list status of all flags";
  return text;
}

// The strings are stored in reg first, and the user_command then points at their c_str() buffers.
// reg must therefore stay in place and unchanged for as long as the entry exists. After a failed
// allocation nothing is registered and 1 is returned.
int debug_command_register(debug_command_registration *reg, const char *name,
                           const debug_command_desc &desc, user_command_fn callback, void *user,
                           const char *const *completion_rules) {
  try {
    reg->name = name;
    reg->long_help = debug_command_long_help(desc);
  } catch (const std::bad_alloc &) {
    return 1;
  }
  // The fields are user, callback, no cleanup hook, name, short help, long help and usage, in
  // user_command's order.
  reg->command = user_command{user,
                              callback,
                              nullptr,
                              reg->name.c_str(),
                              "Toggle individual debug flags",
                              reg->long_help.c_str(),
                              "[flag]"};
  return user_command_register(&reg->command, completion_rules, USER_COMMAND_GROUP_DEVICE);
}

namespace {

// Each row of 16 bytes starts on a new line with the prefix; no newline follows the last row, and
// length 0 prints nothing. A short last row is padded with three spaces per missing byte, so 20
// bytes give one full row and a row of 4 bytes with 12 pads. In grouped mode a space precedes only
// bytes 0, 4, 8 and 12.
void dump_bytes(const char *prefix, const void *buffer, size_t length, bool grouped) {
  const auto *bytes = static_cast<const unsigned char *>(buffer);
  for (size_t row = 0; row < length; row += 16) {
    char text[17];
    size_t n = 0;
    sim_printf("\n%s", prefix ? prefix : "");
    for (size_t i = 0; i < 16; ++i) {
      if (row + i >= length) {
        sim_printf("   ");
        continue;
      }
      const unsigned char b = bytes[row + i];
      if (grouped)
        sim_printf(i % 4 == 0 ? " %.2x" : "%.2x", b);
      else
        sim_printf(" %.2x", b);
      // text gets one character per byte actually present, at most 16, which leaves room for the
      // terminator.
      text[n++] = std::isprint(b) ? static_cast<char>(b) : '.';
    }
    text[n] = '\0';
    sim_printf("  %s", text);
  }
}

}  // namespace

void dump_bytes_hex(const char *prefix, const void *buffer, size_t length) {
  dump_bytes(prefix, buffer, length, false);
}

void dump_bytes_grouped(const char *prefix, const void *buffer, size_t length) {
  dump_bytes(prefix, buffer, length, true);
}
