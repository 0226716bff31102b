// The Tcl command symbols: loads the symbols of an image file, lists them,
// looks one up and forgets them.
#include <string_view>

#include <tcl.h>

#include "core/interruptible.h"
#include "core/output.h"
#include "debug/os_threads.h"
#include "debug/symbols.h"
#include "lib/ui/cmdline/cmdline.h"
#include "lib/ui/console/cmd.h"
#include "libloader/loader/image_load.h"
#include "tclcmd/cmd_args.h"
#include "tclcmd/debug_commands.h"

namespace {

// This one message covers both a word that reads as a number and a name with no symbol.
constexpr const char kNotFound[] = "Didn't find any symbol";

// The words after the command words.
int words_after(int objc, int depth) { return objc - depth - 1; }

// Takes exactly one filename word, normalizes it through the Tcl filesystem, then loads its
// symbols.
int cmd_symbols(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                Tcl_Obj *const objv[], tclsh *) {
  if (words_after(objc, depth) != 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "filename");
    return TCL_ERROR;
  }
  Tcl_Obj *path = Tcl_FSGetNormalizedPath(interp, objv[depth + 1]);
  // A null path means normalization failed, and the command fails.
  if (!path) return TCL_ERROR;
  const char *name = Tcl_GetString(path);
  // The loader prints why a load failed.
  if (image_load_file(name, 1, nullptr) != 0) return TCL_ERROR;
  // Thread probing runs only after a successful load, with the same normalized path.
  os_threads_probe(name);
  return TCL_OK;
}

// Callback for symbols_for_each: user is the result list, and each symbol adds a four-element
// entry {value x x name}.
void append_symbol(void *user, uint64_t value, const char *name) {
  Tcl_Obj *element[4] = {Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(value)),
                         Tcl_NewStringObj("x", 1), Tcl_NewStringObj("x", 1),
                         Tcl_NewStringObj(name, -1)};
  Tcl_ListObjAppendElement(nullptr, static_cast<Tcl_Obj *>(user), Tcl_NewListObj(4, element));
}

int cmd_symbols_list(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                     Tcl_Obj *const objv[], tclsh *) {
  const int words = words_after(objc, depth);
  // Accepts no word or just "-all"; both give the same listing.
  if (words > 1 || (words == 1 && std::string_view(Tcl_GetString(objv[depth + 1])) != "-all")) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, nullptr);
    return TCL_ERROR;
  }
  symbols_print();
  // The printed listing is checked for Ctrl-C before the list is built, and the built list is
  // checked again; an interrupted run leaves an empty result and fails.
  if (work_interrupted()) return TCL_ERROR;
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  symbols_for_each(append_symbol, list);
  Tcl_SetObjResult(interp, list);
  if (!work_interrupted()) return TCL_OK;
  Tcl_ResetResult(interp);
  return TCL_ERROR;
}

int cmd_symbols_lookup(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                       Tcl_Obj *const objv[], tclsh *) {
  if (words_after(objc, depth) != 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "symbol");
    return TCL_ERROR;
  }
  // The result is cleared first, so a failed number parse leaves no stale message behind.
  Tcl_ResetResult(interp);
  Tcl_Obj *word = objv[depth + 1];
  Tcl_WideInt number = 0;
  // A number names no symbol: it is not looked up.
  const bool is_number = cmdline_tcl_wide(nullptr, word, &number) == TCL_OK;
  uint32_t address = 0;
  // symbol_lookup returning 0 means found; the address is printed and also returned as an integer.
  if (!is_number && symbol_lookup(Tcl_GetString(word), &address) == 0) {
    sim_printf("Found address 0x%08x\n", address);
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(address));
    return TCL_OK;
  }
  Tcl_SetObjResult(interp, Tcl_NewStringObj(kNotFound, -1));
  return TCL_ERROR;
}

int cmd_symbols_clear(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                      Tcl_Obj *const objv[], tclsh *) {
  // Takes no words; symbols_clear forgets every loaded symbol.
  if (words_after(objc, depth) != 0) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, nullptr);
    return TCL_ERROR;
  }
  symbols_clear();
  return TCL_OK;
}

// The empty cmd_node ends the subcommand table.
const cmd_node kSubcommands[] = {
    cmd_subcommand("lookup", cmd_symbols_lookup),
    cmd_subcommand("list", cmd_symbols_list),
    cmd_subcommand("clear", cmd_symbols_clear),
    cmd_node{},
};

// Completion rules for the symbols command.
const char *const kRules[] = {"p 1 {lookup list clear} F", "n ^(lookup)$ S", nullptr};

cmd_drv symbols_cmd = cmd_object("symbols", cmd_symbols, kSubcommands, kRules);

}  // namespace

void register_cmd_symbols() { console_register_command(&symbols_cmd); }
