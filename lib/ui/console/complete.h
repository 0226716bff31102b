// The completion engine: a Tcl script that every session evaluates (the rule table and
// ::program::complete::matches), and its tolerant command parser complete::parse.
#pragma once
#include <tcl.h>

// The engine script.
const char *complete_engine_script();

// complete::parse: {command text, start, end, tokens} of the last command of the text
// (the innermost unfinished command substitution at its end); each token is
// {type text start end {components}}, offsets in characters, end exclusive.
Tcl_Obj *complete_parse(const char *text, int length);

// Registers the complete::parse command.
void cmd_complete_parse_init();
