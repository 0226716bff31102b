// Typed arguments of program commands: each node of a command's argument tree has
// its parser context, and the dispatcher parses a call's words into the node's record.
#pragma once
#include <tcl.h>

struct cmdline_ctx;

// A context named after the node's full name, without built-in help options.
cmdline_ctx *cmd_parser_new(const char *full_name);
void cmd_parser_free(cmdline_ctx *ctx);
// Parses the words after depth into record; TCL_OK, or TCL_ERROR with the message in
// the interpreter.
int cmd_parse_arguments(cmdline_ctx *ctx, const char *full_name, Tcl_Interp *interp, int objc,
                        int depth, Tcl_Obj *const objv[], void *record);
