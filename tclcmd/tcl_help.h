// The help of the native Tcl commands: one entry per Tcl 8.6 manual page, in
// alphabetical order after the language overview "Tcl".
#pragma once
#include <cstddef>

struct tcl_help_entry {
  const char *name;               // the command or page name, e.g. "oo::class"
  const char *page;               // the manual page it is described on
  const char *short_description;  // one line
};

// Ended by an entry without a name.
extern const tcl_help_entry tcl_help_table[];
// The entry of that exact name, or null.
const tcl_help_entry *tcl_help_find(const char *name);
// The rendered manual page (plain text) and its length; null when the Tcl
// manual pages were not installed when the program was built.
const char *tcl_manual_text(const char *page, size_t *length);
