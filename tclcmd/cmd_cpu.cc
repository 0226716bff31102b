// The Tcl command cpu: lists the processors and selects the one that
// commands act on.
#include <tcl.h>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "lib/ui/console/cmd.h"
#include "tclcmd/cmd_args.h"
#include "tclcmd/debug_commands.h"

namespace {

void print_usage() {
  sim_printf("Usage:\n");
  sim_printf("  cpu\n");
  sim_printf("  cpu [active] num\n");
}

// Parses and checks a processor number: 0, or 1 after the message and the usage lines.
int cpu_from_word(const char *word, uint32_t *n, bool with_usage) {
  // The word is first parsed strictly and then checked against the configured count. Each failure
  // prints its own message, followed by the usage lines when with_usage is set.
  if (parse_u32_strict(word, n) != 0) {
    sim_printf("error: %s is not a valid CPU id.\n", word);
    if (with_usage) print_usage();
    return 1;
  }
  if (*n >= static_cast<uint32_t>(cpu_count())) {
    sim_printf("There is no CPU with ID %d\n", static_cast<int>(*n));
    if (with_usage) print_usage();
    return 1;
  }
  return 0;
}

// {current-index {started-flag ...}}
Tcl_Obj *cpu_state_list() {
  // Builds a list with one 0/1 started flag per processor. For example, with 2 processors, current
  // 1 and only processor 0 started, the result is {1 {1 0}}.
  Tcl_Obj *started = Tcl_NewListObj(0, nullptr);
  for (int i = 0; i < cpu_count(); ++i)
    Tcl_ListObjAppendElement(nullptr, started, Tcl_NewIntObj(cpu_array()[i].started ? 1 : 0));
  Tcl_Obj *pair[2] = {Tcl_NewIntObj(current_cpu()->index), started};
  return Tcl_NewListObj(2, pair);
}

int cmd_cpu(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
            Tcl_Obj *const objv[], tclsh *) {
  const int words = objc - depth - 1;
  // Only one word is allowed after the command, because "active" is dispatched as a sub-command.
  if (words > 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "[active] [num]");
    return TCL_ERROR;
  }
  if (words == 0) {
    sim_printf("Number of CPUs: %d\n\n", cpu_count());
    for (int i = 0; i < cpu_count(); ++i) {
      const cpu_state &c = cpu_array()[i];
      sim_printf("cpu %i: %-12s %-8s\n", i, c.started ? "Started" : "Not started",
                 &c == current_cpu() ? "<-- Current" : "");
    }
  } else {
    uint32_t n = 0;
    // A bad number prints its messages and the usage and leaves the selection unchanged. The
    // command still returns TCL_OK with the state list.
    if (cpu_from_word(Tcl_GetString(objv[depth + 1]), &n, true) == 0)
      select_cpu(static_cast<int>(n));
  }
  // Every call that gets past the argument count, whether listing or selecting, sets the state
  // list as its result.
  Tcl_SetObjResult(interp, cpu_state_list());
  return TCL_OK;
}

int cmd_cpu_active(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                   Tcl_Obj *const objv[], tclsh *) {
  const int words = objc - depth - 1;
  // Without a number the usage is printed and the call succeeds without selecting anything.
  if (words == 0) {
    print_usage();
    return TCL_OK;
  }
  if (words > 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "num");
    return TCL_ERROR;
  }
  uint32_t n = 0;
  // Unlike cmd_cpu, a bad number here is a Tcl error and the usage is not printed.
  if (cpu_from_word(Tcl_GetString(objv[depth + 1]), &n, false) != 0) return TCL_ERROR;
  select_cpu(static_cast<int>(n));
  return TCL_OK;
}

const cmd_node kSubcommands[] = {
    cmd_subcommand("active", cmd_cpu_active),
    cmd_node{},
};

const char *const kRules[] = {"p 1 {active}", nullptr};

cmd_drv cpu_cmd = cmd_object("cpu", cmd_cpu, kSubcommands, kRules);

}  // namespace

void register_cmd_cpu() { console_register_command(&cpu_cmd); }
