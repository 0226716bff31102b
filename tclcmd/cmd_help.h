// The help command: the overview of every command, the help of one command
// or topic, the native Tcl commands, and the topics for completion.
#pragma once
#include <string>

void register_cmd_help();

void help_print_summary();
void help_print_tcl_commands();
void help_print_topic(const char *topic);
// " tclinfo", then " <key>" per help entry, the device commands and the native Tcl names.
void help_completion_words(std::string *buffer);
