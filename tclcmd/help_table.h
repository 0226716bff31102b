// The help table of the program's commands: one entry per command or
// sub-command, in the order the help overview lists them.
#pragma once

struct help_entry {
  const char *key;         // the topic: the command's first word
  const char *command;     // as typed, with its sub-command
  const char *syntax;      // the arguments ("" for none)
  const char *short_help;  // one line
  const char *long_help;   // shown for the topic; null for none
};

// Ended by an entry without a key.
extern const help_entry help_table[];
