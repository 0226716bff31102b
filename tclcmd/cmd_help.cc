/*
 * Implements the help command and the topic lookup behind it. With no word after the command it
 * prints the summary from help_table, then the help of the device and module user commands, then
 * fixed hints. With a word, "tcl" lists tcl_help_table and anything else goes to help_print_topic,
 * which tries, in order, the tclinfo alias, this program's help_table entries, a native Tcl manual
 * page and a user command's usage. The subcommand "help -list" returns the words from
 * help_completion_words, which the completion rule asks for. Each table walk stops at an entry
 * whose name or key is null, so every table must end with one.
 */
#include "tclcmd/cmd_help.h"

#include <tcl.h>

#include <cstring>

#include "core/output.h"
#include "lib/ui/console/cmd.h"
#include "system/user_command.h"
#include "tclcmd/help_table.h"
#include "tclcmd/tcl_help.h"

namespace {

// A native Tcl entry's manual page, or a note when the pages were not there at build time.
void print_tcl_manual(const tcl_help_entry &e) {
  size_t length = 0;
  // A null text means no manual page can be printed, so a short entry is printed from the table's
  // name and description instead.
  const char *text = tcl_manual_text(e.page, &length);
  if (text) {
    sim_printf("%s", text);
  } else {
    sim_printf("NAME\n       %s - %s\n\n", e.name, e.short_description);
    sim_printf("The Tcl manual pages were not installed when this program was built.\n");
  }
  sim_printf("\n");
}

int cmd_help(cmd_node_data *, int, void *, Tcl_Interp *, int objc, int depth, Tcl_Obj *const objv[],
             tclsh *) {
  // objv[depth] is the word "help" itself, so this branch means no topic was given.
  if (objc <= depth + 1) {
    help_print_summary();
    sim_printf("IP core commands:\n");
    user_commands_print_help(USER_COMMAND_GROUP_DEVICE);
    sim_printf("\n");
    sim_printf("User commands:\n");
    user_commands_print_help(USER_COMMAND_GROUP_MODULE);
    sim_printf("\n");
    sim_printf("\n");
    sim_printf("Type Ctrl-C to interrupt execution\n");
    sim_printf("\n");
    sim_printf("See manual for details and additional command arguments.\n");
    sim_printf("For native TCL commands use \"help tcl\"\n");
    sim_printf("\n");
    return TCL_OK;
  }
  // Only the first word counts.
  const char *topic = Tcl_GetString(objv[depth + 1]);
  // "tcl" is caught here, before help_print_topic, so a help_table key spelled "tcl" is never
  // shown through this command.
  if (std::strcmp(topic, "tcl") == 0)
    help_print_tcl_commands();
  else
    help_print_topic(topic);
  return TCL_OK;
}

int cmd_help_list(cmd_node_data *, int, void *, Tcl_Interp *interp, int, int, Tcl_Obj *const[],
                  tclsh *) {
  std::string words;
  help_completion_words(&words);
  Tcl_SetObjResult(interp, Tcl_NewStringObj(words.data(), static_cast<int>(words.size())));
  return TCL_OK;
}

const cmd_node kHelpNodes[] = {
    {"-list", cmd_help_list, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
     "The help topics for completion", nullptr},
    cmd_node{},
};
// The bracketed text is the Tcl command "help -list", whose result gives the words offered for
// argument 1.
const char *const kHelpRules[] = {"p 1 {[silent help -list]}", nullptr};

cmd_drv help_cmd = cmd_object("help", cmd_help, kHelpNodes, kHelpRules);

}  // namespace

void help_print_summary() {
  sim_printf("\n");
  sim_printf("Command summary:\n");
  // The loop ends at the first entry with a null key.
  for (const help_entry *e = help_table; e->key; ++e)
    sim_printf(" %-25s  %s\n", e->command, e->short_help);
  sim_printf("\n");
}

void help_print_tcl_commands() {
  sim_printf("Native Tcl commands:\n");
  for (const tcl_help_entry *e = tcl_help_table; e->name; ++e)
    sim_printf(" %-24s %s\n", e->name, e->short_description);
  sim_printf("\n");
}

void help_print_topic(const char *topic) {
  // "info" can match this program's own entry (see the hint printed below), so the native manual
  // page of info is reached under this other name. When no native entry for info exists, the
  // search continues with "tclinfo" as an ordinary topic.
  if (std::strcmp(topic, "tclinfo") == 0) {
    if (const tcl_help_entry *info = tcl_help_find("info")) {
      print_tcl_manual(*info);
      return;
    }
  }
  bool matched = false;
  // The loop does not stop at the first match: every row with this key prints its usage and long
  // help.
  for (const help_entry *e = help_table; e->key; ++e) {
    if (std::strcmp(e->key, topic) != 0) continue;
    matched = true;
    sim_printf("\n Usage: %s %s\n", e->command, e->syntax ? e->syntax : "");
    if (e->long_help) sim_printf("\n%s\n", e->long_help);
  }
  if (matched) {
    sim_printf("\n");
    if (std::strcmp(topic, "info") == 0) {
      sim_printf(" For help about the TCL command info, use 'help tclinfo'\n");
      sim_printf("\n");
    }
    return;
  }
  // This program's entries take priority over a native Tcl command of the same name, and both take
  // priority over a user command. user_command_usage returning 0 ends the search.
  if (const tcl_help_entry *native = tcl_help_find(topic)) {
    print_tcl_manual(*native);
    return;
  }
  if (user_command_usage(topic) == 0) return;
  sim_printf("No help topic \"%s\" found\n", topic);
}

void help_completion_words(std::string *buffer) {
  *buffer += " tclinfo";
  for (const help_entry *e = help_table; e->key; ++e) {
    *buffer += ' ';
    *buffer += e->key;
  }
  user_commands_completion_words(buffer);
  for (const tcl_help_entry *e = tcl_help_table; e->name; ++e) {
    *buffer += ' ';
    *buffer += e->name;
  }
}

void register_cmd_help() { console_register_command(&help_cmd); }
