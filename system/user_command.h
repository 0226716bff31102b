// Commands that device models add at start-up (their debug-flag commands and a
// few listings), and the debug flags those commands switch.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct Tcl_Interp;
struct Tcl_Obj;

struct user_command;
using user_command_fn = int (*)(void *user, int argc, char **argv);  // argv[0]: the name
using user_command_cleanup_fn = void (*)(void *user, user_command *command);

struct user_command {
  void *user;
  user_command_fn callback;
  user_command_cleanup_fn cleanup;  // at exit, or null
  const char *name;
  const char *short_help;
  const char *long_help;
  const char *usage;  // e.g. "[flag]"
};

// Help groups of the help overview.
constexpr int USER_COMMAND_GROUP_MODULE = 0;  // "User commands:"
constexpr int USER_COMMAND_GROUP_DEVICE = 1;  // "IP core commands:"

// One registered command; the console makes it a Tcl command that runs
// user_command_dispatch with the entry as client data.
struct user_command_entry {
  user_command_entry *next;
  user_command *command;
  const char *const *completion_rules;  // null-terminated; an empty set by default
  std::string name;
  std::string long_help;
  std::string short_help;
  int group;
};

// The registered commands of the machine's devices, in registration order.
struct user_command_list {
  user_command_entry *head;
  user_command_entry *tail;
  bool module_init_active;  // a loadable module's init function runs
};

// Registration; 0, or 1 when out of memory. Device models call it from their init
// hooks with USER_COMMAND_GROUP_DEVICE.
int user_command_register(user_command *command, const char *const *completion_rules, int group);
// The entry for loadable modules: only while a module's init function runs.
int ziro_register_user_cmd(user_command *command);
void user_command_set_module_init_active(bool active);

// The console's installer: called for every command registered so far and for
// every later one. A non-zero answer is passed back to the registering device.
using user_command_installer_fn = int (*)(user_command_entry *entry, void *user);
void user_commands_set_installer(user_command_installer_fn fn, void *user);
user_command_entry *user_commands_first();

// The Tcl command procedure of every user command (client data: the entry).
int user_command_dispatch(void *entry, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

void user_commands_print_help(int group);
int user_command_usage(const char *name);
void user_commands_completion_words(std::string *buffer);
void user_commands_cleanup();

// Debug flags: 11 bytes per device, one bit per flag name, and a word that is 1
// while any flag may be set (devices trace only then).
constexpr size_t DEBUG_FLAG_BYTES = 11;
struct debug_flags {
  uint32_t any;
  uint8_t bytes[DEBUG_FLAG_BYTES];
};
struct debug_flag_bit {
  uint8_t byte;
  uint8_t bit;
};
constexpr debug_flag_bit DBG_NIVRA_ACC{9, 2};
constexpr debug_flag_bit DBG_ORBUX_ACC{9, 3};
constexpr debug_flag_bit DBG_ORBUX_IRQ{9, 4};
constexpr debug_flag_bit DBG_ORBUX_RX{9, 5};
constexpr debug_flag_bit DBG_ORBUX_TX{9, 6};
constexpr debug_flag_bit DBG_KESTOR_ACC{9, 7};
constexpr debug_flag_bit DBG_QVTIMER_ACC{10, 0};

inline bool debug_flag_on(const debug_flags &f, debug_flag_bit b) {
  return f.any && (f.bytes[b.byte] & (1u << b.bit)) != 0;
}

// Toggles one flag by its name: 0, or 1 (and a message) for an unknown name.
int debug_flag_toggle(const char *name, uint8_t *bytes);
// Position of a flag name in the table; false when unknown.
bool debug_flag_lookup(const char *name, debug_flag_bit *out);
// "%s_dbg" from the device name.
void debug_command_name_format(char *out, size_t size, const char *device_name);

// One device type's debug-flag command, shared by all of them.
struct debug_flag_desc {
  const char *name;            // "NIVRA_ACC"
  const char *help_line;       // the line of the command's own help
  const char *long_help_line;  // the line of the registered long help
};
struct debug_command_desc {
  const char *usage_format;  // "nivra%u_dbg"
  const debug_flag_desc *flags;
  size_t nflags;
};
// No argument or "help", "list", "clean", "all", else toggle every argument.
// 0, or 1 when any name was unknown.
int debug_command_run(const debug_command_desc &desc, unsigned index, debug_flags *flags, int argc,
                      char **argv);
// "Toggle individual debug flags, ..." with the flag lines and the keyword lines.
std::string debug_command_long_help(const debug_command_desc &desc);

// A device's debug-flag command as it is registered: the family's short help,
// usage and long help, in the device group. The record must live until exit.
struct debug_command_registration {
  user_command command;
  std::string name;
  std::string long_help;
};
int debug_command_register(debug_command_registration *reg, const char *name,
                           const debug_command_desc &desc, user_command_fn callback, void *user,
                           const char *const *completion_rules);

// Byte dumps: rows of 16 bytes, each row starting on a new line with the prefix
// and ending with the printable characters ('.' for the others).
void dump_bytes_hex(const char *prefix, const void *buffer, size_t length);      // " %.2x"
void dump_bytes_grouped(const char *prefix, const void *buffer, size_t length);  // groups of 4
