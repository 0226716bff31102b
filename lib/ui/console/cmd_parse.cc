// Typed arguments of program commands, through the typed option and argument parser.
#include "lib/ui/console/cmd_parse.h"

#include "lib/ui/cmdline/cmdline.h"

cmdline_ctx *cmd_parser_new(const char *full_name) {
  return cmdline_new(full_name, CMDLINE_CTX_NO_HELP);
}

void cmd_parser_free(cmdline_ctx *ctx) {
  if (ctx) cmdline_free(ctx);
}

int cmd_parse_arguments(cmdline_ctx *ctx, const char *full_name, Tcl_Interp *interp, int objc,
                        int depth, Tcl_Obj *const objv[], void *record) {
  if (!ctx) return TCL_ERROR;
  // The parser gets only the handler's own words: objc - depth - 1 of them, starting at objv[depth
  // + 1]; for {cmd sub a b} with depth 1 that is {a b}.
  cmdline_args *args =
      cmdline_args_from_objv(interp, objc - depth - 1, objv + depth + 1, full_name);
  if (!args) return TCL_ERROR;
  int code = TCL_OK;
  if (cmdline_parse(ctx, args, record) < 0) {
    const cmdline_error_slot &e = args->error;
    // A Tcl-level failure that already left a message in the interpreter keeps that message; any
    // other failure is replaced by one that quotes the offending word.
    const bool message_given =
        e.code == CMDLINE_ERR_TCL && Tcl_GetCharLength(Tcl_GetObjResult(interp)) > 0;
    if (!message_given) {
      // An error index outside the parsed words falls back to the last word of the call.
      const int word = e.arg >= 0 && e.arg < args->count ? depth + 1 + e.arg : objc - 1;
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("Bad argument \"%s\" : %s", Tcl_GetString(objv[word]),
                                             cmdline_error_text(e.code)));
    }
    code = TCL_ERROR;
  }
  // The argument list is freed on both the success and the error path.
  cmdline_args_free(&args);
  return code;
}
