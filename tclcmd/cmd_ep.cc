// The Tcl command ep: the entry point of each processor, shown, set or cleared.
#include <tcl.h>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/output.h"
#include "debug/symbols.h"
#include "lib/ui/console/cmd.h"
#include "tclcmd/cmd_args.h"
#include "tclcmd/debug_commands.h"

namespace {

int cmd_ep(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
           Tcl_Obj *const objv[], tclsh *) {
  uint32_t mask = 0;
  // With no cpu words every configured processor is affected. The mask then covers the listing and
  // the set.
  const int taken = parse_cpu_args(objc, depth, objv, &mask, all_cpus_mask());
  if (taken < 0) return TCL_ERROR;
  // Counts the words left between the command words and the cpu words: zero lists the entry points
  // and one sets them.
  const int words = objc - depth - 1 - taken;
  if (words > 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "[addr] [cpuX]");
    return TCL_ERROR;
  }
  if (words == 0) {
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < cpu_count(); ++i) {
      if (!(mask & (1u << i))) continue;
      cpu_state *c = &cpu_array()[i];
      // The list holds cpu_start_address's value for each selected processor. The printed line
      // uses the override instead when one is set.
      const uint32_t start = cpu_start_address(c, 1);
      if (c->entry_override_set)
        sim_printf("CPU %i: Explicit entry point: 0x%08x\n", i, c->entry_override);
      else
        sim_printf("CPU %i: Implicit run entry point: 0x%08x\n", i, start);
      Tcl_ListObjAppendElement(nullptr, list, Tcl_NewWideIntObj(start));
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
  }
  // With exactly one own word it is objv[depth + 1], since the cpu words come after it.
  const char *text = Tcl_GetString(objv[depth + 1]);
  uint32_t address = 0;
  if (address_from_text(text, &address) != 0) {
    report_no_such_symbol(text);
    sim_printf("usage:\n  ep [address] [cpuX]\n  ep clear\n");
    return TCL_ERROR;
  }
  // The entry point must be word aligned: 0x40000002 is rejected before any processor changes.
  if ((address & 3) != 0) {
    sim_printf("Error: Unaligned entry point 0x%08x\n", address);
    return TCL_ERROR;
  }
  for (int i = 0; i < cpu_count(); ++i) {
    if (!(mask & (1u << i))) continue;
    cpu_state &c = cpu_array()[i];
    // The override and its flag are set together on each selected processor. cmd_ep_clear resets
    // only the flag.
    c.entry_override = address;
    c.entry_override_set = 1;
    sim_printf("CPU %i: Entry point set to 0x%08x\n", i, address);
  }
  return TCL_OK;
}

int cmd_ep_clear(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                 Tcl_Obj *const objv[], tclsh *) {
  uint32_t mask = 0;
  const int taken = parse_cpu_args(objc, depth, objv, &mask, all_cpus_mask());
  if (taken < 0) return TCL_ERROR;
  // ep clear accepts only cpu words. Any other word is an argument-count error.
  if (objc - depth - 1 - taken != 0) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "[cpuX]");
    return TCL_ERROR;
  }
  for (int i = 0; i < cpu_count(); ++i) {
    if (!(mask & (1u << i))) continue;
    cpu_array()[i].entry_override_set = 0;
    sim_printf("CPU %i: Entry point cleared\n", i);
  }
  return TCL_OK;
}

const cmd_node kSubcommands[] = {
    cmd_subcommand("clear", cmd_ep_clear),
    cmd_node{},
};

const char *const kRules[] = {"p 1 {clear} S", nullptr};

cmd_drv ep_cmd = cmd_object("ep", cmd_ep, kSubcommands, kRules);

}  // namespace

void register_cmd_ep() { console_register_command(&ep_cmd); }
