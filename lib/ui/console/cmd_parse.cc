// Typed arguments of program commands.
#include "lib/ui/console/cmd_parse.h"

cmdline_ctx *cmd_parser_new(const char *) { return nullptr; }

void cmd_parser_free(cmdline_ctx *) {}

int cmd_parse_arguments(cmdline_ctx *, const char *, Tcl_Interp *, int, int, Tcl_Obj *const[],
                        void *) {
  return TCL_OK;
}
