// The program's command ziro: "ziro <command> [argument]...".
#include "tclcmd/cmd_ziro.h"

#include <tcl.h>

#include "lib/ui/console/cmd.h"

namespace {

// "Invalid command name %s\n" for a word the command does not know.
Tcl_Obj *invalid_command_result(const char *name) {
  return Tcl_ObjPrintf("Invalid command name %s\n", name);
}

int cmd_ziro(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
             Tcl_Obj *const objv[], tclsh *) {
  if (objc - depth - 1 < 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "<command> [argument]...");
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, invalid_command_result(Tcl_GetString(objv[depth + 1])));
  return TCL_ERROR;
}

cmd_drv ziro_cmd = [] {
  cmd_drv d{};
  d.node.name = "ziro";
  d.node.handler = cmd_ziro;
  return d;
}();

}  // namespace

void register_cmd_ziro() { console_register_command(&ziro_cmd); }
