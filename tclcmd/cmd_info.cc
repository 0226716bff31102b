// The sub-commands "info reg" and "info sys" of Tcl's info ensemble (device
// registers and the system listing), and the command dbgon (device debug flags).
#include <cstdlib>
#include <cstring>

#include <tcl.h>

#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "lib/ui/console/cmd.h"
#include "system/device_registry.h"
#include "tclcmd/cmd_args.h"
#include "tclcmd/debug_commands.h"

namespace {

// The options of "info reg", counted wherever they stand.
struct info_reg_options {
  // Each count is the number of times its option appears; a repeated option raises it again. Only
  // v, a, d and u go to the print options, and l decides whether the list becomes the result.
  int v = 0, l = 0, a = 0, d = 0, u = 0;
  // Counts the word when it is an option.
  bool take(const char *word) {
    // The table maps each option name to a member pointer, so one loop can count all five;
    // this->*o.count selects the member to raise.
    struct {
      const char *name;
      int info_reg_options::*count;
    } static constexpr kOptions[] = {{"-v", &info_reg_options::v},
                                     {"-l", &info_reg_options::l},
                                     {"-a", &info_reg_options::a},
                                     {"-d", &info_reg_options::d},
                                     {"-u", &info_reg_options::u}};
    for (const auto &o : kOptions)
      if (std::strcmp(word, o.name) == 0) {
        ++(this->*o.count);
        return true;
      }
    return false;
  }
};

int cmd_info_reg(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                 Tcl_Obj *const objv[], tclsh *) {
  info_reg_options opt;
  int names = 0;
  // First pass: any word that is not an option counts as a name, wherever it stands among the
  // options.
  for (int i = depth + 1; i < objc; ++i)
    if (!opt.take(Tcl_GetString(objv[i]))) ++names;
  reg_print_options o{};
  reg_print_options_init(&o, opt.v, opt.a, opt.d, opt.u);
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(list);
  // No names means the registers of all devices are printed.
  if (names == 0) {
    devices_registers_print_all(interp, list, &o);
  } else {
    for (int i = depth + 1; i < objc; ++i) {
      const char *word = Tcl_GetString(objv[i]);
      // Second pass: a throwaway counter skips the options, so the counts from the first pass are
      // not raised twice.
      info_reg_options ignored;
      if (ignored.take(word)) continue;
      uint32_t address = 0;
      // A word that parses as a 32-bit number is a register address, and any other word names a
      // device.
      if (parse_u32_strict(word, &address) == 0) {
        if (device_register_print_at(interp, list, address, &o) != 0)
          sim_printf("No register found at 0x%08x!\n", address);
      } else {
        device_registers_print(interp, list, word, &o);
      }
    }
  }
  // The list is filled either way but becomes the result only with -l. The reference taken above
  // keeps it alive until here; Tcl_SetObjResult takes its own reference, so the decrement frees
  // the list only when the interpreter did not take it.
  if (opt.l) Tcl_SetObjResult(interp, list);
  Tcl_DecrRefCount(list);
  return TCL_OK;
}

int cmd_info_sys(cmd_node_data *, int, void *, Tcl_Interp *interp, int, int, Tcl_Obj *const[],
                 tclsh *) {
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  device_names_list(interp, list);
  Tcl_SetObjResult(interp, list);
  // The system listing hook is optional and printed only when it is set; the device names are the
  // result either way.
  if (the_system_ops().system_print_info) the_system_ops().system_print_info();
  return TCL_OK;
}

int cmd_dbgon(cmd_node_data *, int, void *, Tcl_Interp *, int objc, int depth,
              Tcl_Obj *const objv[], tclsh *) {
  // Each word is passed on as a debug flag name; with no words nothing changes.
  for (int i = depth + 1; i < objc; ++i) device_debug_flag(Tcl_GetString(objv[i]));
  return TCL_OK;
}

int cmd_dbgon_list(cmd_node_data *, int, void *, Tcl_Interp *interp, int, int, Tcl_Obj *const[],
                   tclsh *) {
  // The callee allocates the names string and it is released here with free; a null string gives
  // an empty result.
  char *names = devices_debug_flag_names();
  Tcl_SetObjResult(interp, Tcl_NewStringObj(names ? names : "", -1));
  std::free(names);
  return TCL_OK;
}

const char *const kInfoRegRules[] = {"mp 1 ^reg$ c ^.*$ R -v -l -a -d -u", nullptr};

// The lambda runs during static initialisation so that the ensemble field can be set, which places
// this handler under Tcl's info ensemble.
cmd_drv info_reg_cmd = [] {
  cmd_drv d = cmd_object("reg", cmd_info_reg, nullptr, kInfoRegRules);
  d.ensemble = "info";
  return d;
}();

cmd_drv info_sys_cmd = [] {
  cmd_drv d = cmd_object("sys", cmd_info_sys);
  d.ensemble = "info";
  return d;
}();

const cmd_node kDbgonSubcommands[] = {
    cmd_subcommand("list", cmd_dbgon_list),
    cmd_node{},
};

const char *const kDbgonRules[] = {"c {.*} {[silent dbgon list]}", nullptr};

cmd_drv dbgon_cmd = cmd_object("dbgon", cmd_dbgon, kDbgonSubcommands, kDbgonRules);

}  // namespace

void register_cmd_info() {
  console_register_command(&info_reg_cmd);
  console_register_command(&info_sys_cmd);
}

void register_cmd_dbgon() { console_register_command(&dbgon_cmd); }
