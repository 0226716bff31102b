// The Tcl command gdb: serves debugger clients until one detaches; gdb reset
// and gdb postload are for the client to send as monitor commands.
#include <cstdio>
#include <cstring>
#include <string>

#include <tcl.h>

#include "core/console_ctrl.h"
#include "debug/gdb_server.h"
#include "lib/ui/cmdline/cmdline.h"
#include "lib/ui/console/cmd.h"
#include "lib/ui/console/tclsh.h"
#include "libloader/gdb/gdb_settings.h"
#include "platform/net.h"
#include "tclcmd/cmd_args.h"
#include "tclcmd/debug_commands.h"

namespace {

constexpr const char kOutside[] = "Not possible outside of GDB";
constexpr const char kUsage[] = "[-address address] [port]";

// Ctrl-C ends the wait for a client (and stops a run, as for any run).
void cmd_gdb_on_interrupt(void *, int) { sigint_break(); }

// A server that could not serve fails the command with the reason as its result.
int server_result(Tcl_Interp *interp) {
  const std::string &failure = gdb_session_state().failure;
  Tcl_SetObjResult(interp, Tcl_NewStringObj(failure.data(), static_cast<int>(failure.size())));
  return failure.empty() ? TCL_OK : TCL_ERROR;
}

int cmd_gdb(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
            Tcl_Obj *const objv[], tclsh *session) {
  int first = depth + 1;
  // The address to listen on: a deliberate choice, as the client can run any command.
  const char *address = nullptr;
  if (first < objc && std::strcmp(Tcl_GetString(objv[first]), "-address") == 0) {
    if (first + 1 >= objc) {
      Tcl_WrongNumArgs(interp, depth + 1, objv, kUsage);
      return TCL_ERROR;
    }
    address = Tcl_GetString(objv[first + 1]);
    if (!net_is_ipv4(address) || std::strlen(address) >= sizeof gdb_link_config.address) {
      Tcl_SetObjResult(interp, mem_error_obj("Invalid IPv4 address: %s", address));
      return TCL_ERROR;
    }
    first += 2;
  }
  if (objc - first > 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, kUsage);
    return TCL_ERROR;
  }
  int port = 0;
  if (objc - first == 1 && cmdline_tcl_int(interp, objv[first], &port) != TCL_OK) return TCL_ERROR;
  // A command that fails or is refused leaves the server's address and port as they were:
  // the running session listens there again after its client.
  if (gdb_session_refused()) return server_result(interp);
  if (address)
    std::snprintf(gdb_link_config.address, sizeof gdb_link_config.address, "%s", address);
  if (objc - first == 1) gdb_link_config.port = static_cast<uint32_t>(port);
  tclsh_interrupt_callback *callback =
      session ? tclsh_add_interrupt_callback(session, cmd_gdb_on_interrupt, nullptr) : nullptr;
  while (gdb_session_run(session) != 0) {
  }
  if (callback) tclsh_remove_interrupt_callback(session, callback);
  // A server that could not listen fails the command, so that a batch run with -gdb
  // does not end with success; Ctrl-C while waiting does not.
  return server_result(interp);
}

int engine_command(Tcl_Interp *interp, int objc, int depth, Tcl_Obj *const objv[],
                   int (*fn)(gdb_engine *)) {
  if (objc - depth - 1 != 0) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, nullptr);
    return TCL_ERROR;
  }
  gdb_engine *engine = gdb_current_engine();
  if (!engine) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(kOutside, -1));
    return TCL_ERROR;
  }
  fn(engine);
  return TCL_OK;
}

int cmd_gdb_reset(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                  Tcl_Obj *const objv[], tclsh *) {
  return engine_command(interp, objc, depth, objv, gdb_engine_reset_target);
}

int cmd_gdb_postload(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                     Tcl_Obj *const objv[], tclsh *) {
  return engine_command(interp, objc, depth, objv, gdb_engine_postload);
}

const cmd_node kSubcommands[] = {
    cmd_subcommand("reset", cmd_gdb_reset),
    cmd_subcommand("postload", cmd_gdb_postload),
    cmd_node{},
};

const char *const kRules[] = {"p 1 {reset postload}", nullptr};

cmd_drv gdb_cmd = cmd_object("gdb", cmd_gdb, kSubcommands, kRules);

}  // namespace

void register_cmd_gdb() { console_register_command(&gdb_cmd); }
