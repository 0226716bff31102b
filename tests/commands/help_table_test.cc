// The help table against the commands the program registers: every command
// and sub-command has an entry, and every entry has its texts.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "lib/ui/console/cmd.h"
#include "tclcmd/help_table.h"
#include "tclcmd/initcalls.h"

namespace {

// Puts each name on a line of its own, newline included, so an empty list gives "" and a failing
// EXPECT_EQ prints every collected name, one per line.
std::string joined(const std::vector<std::string> &names) {
  std::string s;
  for (const std::string &n : names) s += n + "\n";
  return s;
}

// Runs every init call first so that console_registered_commands() returns the full list. Each
// registered name, or each "ensemble name" pair, must have a help_table entry if the node does
// something itself. Each visible sub-command must also be documented, unless it shares a handler
// with a sibling already found documented.
TEST(HelpTable, EveryRegisteredCommandHasAnEntry) {
  initcalls_run_all();
  std::set<std::string> documented;
  // help_table ends at the entry whose key is null, and the same sentinel rule is used by every
  // loop over it below.
  for (const help_entry *e = help_table; e->key; ++e) documented.insert(e->command);
  std::vector<std::string> missing;
  // The registered commands form a singly linked list through link, ending at null.
  for (cmd_drv *d = console_registered_commands(); d; d = d->link) {
    std::string name = cmd_drv_name(d);
    // An ensemble member is looked up as "ensemble member", the two-word form the help table uses,
    // for example "bp" and "delete" give "bp delete".
    if (d->ensemble) name = std::string(d->ensemble) + " " + name;
    // A node that only groups sub-commands is documented by them.
    if ((d->node.handler || d->script || d->alias_target) && !documented.count(name))
      missing.push_back(name);
    // The program command's words are documented with it.
    if (!d->node.subcommands || name == "ziro") continue;
    // Handlers of sub-commands already found documented. It is filled as the loop goes, so an
    // undocumented alias is accepted only when a documented name with the same handler comes
    // earlier in the sub-command table.
    std::set<cmd_handler> covered;
    // The sub-command table ends at the entry whose name is null.
    for (const cmd_node *n = d->node.subcommands; n->name; ++n) {
      // An empty but non-null help text marks a hidden sub-command. A null help text is not hidden
      // and is still checked.
      if (n->help && !*n->help) continue;  // hidden
      const std::string sub = name + " " + n->name;
      if (documented.count(sub)) {
        covered.insert(n->handler);
        continue;
      }
      // Another name of a documented sub-command ("profile on" for "profile enable").
      if (!covered.count(n->handler)) missing.push_back(sub);
    }
  }
  EXPECT_EQ(joined(missing), "");
}

// Each entry is checked for: a key that is a prefix of its command, a syntax text that is present
// (it may be empty), short and long texts that are non-empty, a long text with no trailing
// newline, and long-text lines of at most 92 characters.
TEST(HelpTable, EntriesHaveTheirTextsAndKeys) {
  std::vector<std::string> faults;
  for (const help_entry *e = help_table; e->key; ++e) {
    const std::string command = e->command;
    // compare(0, strlen(key), key) is 0 only when the command starts with the key, for example key
    // "bp" with command "bp delete".
    if (command.compare(0, std::strlen(e->key), e->key) != 0) faults.push_back("key " + command);
    if (!e->syntax) faults.push_back("syntax " + command);
    if (!e->short_help || !*e->short_help) faults.push_back("short " + command);
    if (!e->long_help || !*e->long_help) faults.push_back("long " + command);
    if (e->long_help && e->long_help[std::strlen(e->long_help) - 1] == '\n')
      faults.push_back("newline " + command);
    // The texts are printed as they are: lines fit a terminal.
    for (const char *line = e->long_help; line && *line;) {
      // Each line ends at the next '\n'. The last line has none, so its length is strlen.
      const char *end = std::strchr(line, '\n');
      const size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
      if (length > 92) faults.push_back("width " + command);
      // Moves past the newline, or, on the last line, onto the terminating NUL, which ends the
      // loop.
      line = end ? end + 1 : line + length;
    }
  }
  EXPECT_EQ(joined(faults), "");
}

// Every name of order must appear in help_table after the previous one, with any entries allowed
// between them. For example, with listed = a, x, b, the order a, b passes: a is found at 0 and b
// at 2. The order b, a reports a, because the search for a starts at 3.
TEST(HelpTable, TheListedCommandsComeInTheirOrder) {
  // The overview lists these in this order; other commands may come between.
  const char *const order[] = {"batch",
                               "bload",
                               "bp",
                               "bp delete",
                               "bp watch",
                               "boot",
                               "bopt",
                               "bt",
                               "cont",
                               "cpu",
                               "debug",
                               "dbgon",
                               "dcache print",
                               "dcache flush",
                               "dcache query",
                               "disassemble",
                               "ep clear",
                               "ep",
                               "event",
                               "exit",
                               "float",
                               "gdb",
                               "gdb reset",
                               "gdb postload",
                               "go",
                               "help",
                               "hist",
                               "icache print",
                               "icache flush",
                               "icache query",
                               "info reg",
                               "inst len",
                               "inst",
                               "vorn",
                               "load",
                               "mcfg1",
                               "mcfg2",
                               "mcfg3",
                               "mem",
                               "vmem",
                               "mmu",
                               "mmu ctrl",
                               "mmu ctx",
                               "mmu ctxptr",
                               "mmu debug",
                               "mmu tlb",
                               "mmu table",
                               "nolog",
                               "perf",
                               "perf reset",
                               "profile enable",
                               "profile disable",
                               "profile",
                               "quit",
                               "reg",
                               "reset",
                               "run",
                               "shell",
                               "silent",
                               "stack",
                               "step",
                               "symbols",
                               "symbols clear",
                               "symbols list",
                               "symbols lookup",
                               "thread",
                               "version",
                               "vwmem",
                               "vwmems",
                               "walk",
                               "wmem",
                               "wmemh",
                               "wmemb",
                               "wmems",
                               "xwmem"};
  std::vector<std::string> listed;
  for (const help_entry *e = help_table; e->key; ++e) listed.push_back(e->command);
  // Index of the first entry the next name may match. It only moves forward.
  size_t at = 0;
  std::string out_of_order;
  for (const char *name : order) {
    size_t k = at;
    while (k < listed.size() && listed[k] != name) ++k;
    // The name is absent, or it sits only before the previous match. It is reported, and at stays
    // put, so one misplaced name does not make the names after it fail as well.
    if (k == listed.size()) {
      out_of_order += std::string(name) + "\n";
      continue;
    }
    at = k + 1;
  }
  EXPECT_EQ(out_of_order, "");
}

}  // namespace
