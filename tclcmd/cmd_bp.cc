// The Tcl command bp: lists, adds and deletes breakpoints and watchpoints,
// on the processors named by trailing cpu words (all of them by default).
#include "tclcmd/cmd_bp.h"

#include <cstring>
#include <string>

#include "core/interruptible.h"
#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "debug/breakpoints.h"
#include "debug/symbols.h"
#include "lib/ui/console/cmd.h"
#include "tclcmd/cmd_args.h"

namespace {

constexpr uint32_t WORD_ALIGN = ~3u;
constexpr const char kUsage[] = "[addr|symbol] [cpuX]";

int listing(Tcl_Interp *interp) {
  std::string text;
  breakpoints_print(&text);
  if (work_interrupted()) return TCL_ERROR;
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size())));
  return TCL_OK;
}

// The words between the command words and the cpu words: [first, end).
struct word_range {
  int first;
  int end;
  int count() const { return end - first; }
};

// -1 when a cpu word names no processor.
int split_words(int objc, int depth, Tcl_Obj *const objv[], uint32_t *mask, word_range *words) {
  const int taken = parse_cpu_args(objc, depth, objv, mask, all_cpus_mask());
  if (taken < 0) return -1;
  *words = {depth + 1, objc - taken};
  return 0;
}

// A breakpoint's address: a function's name stands for the code past its SAVE.
int breakpoint_at(const char *text, uint32_t *address) {
  return breakpoint_address_from_text(current_cpu(), text, address);
}

// Adds one point at the address the only word names; the result is its id (0: not added).
int add_point(Tcl_Interp *interp, int depth, Tcl_Obj *const objv[], word_range words, uint32_t mask,
              int (*resolve)(const char *, uint32_t *),
              int (*add)(uint32_t, uint32_t, int, uint32_t *)) {
  if (words.count() > 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, kUsage);
    return TCL_ERROR;
  }
  const char *text = Tcl_GetString(objv[words.first]);
  uint32_t address = 0;
  if (resolve(text, &address) != 0) {
    report_no_such_symbol(text);
    return TCL_ERROR;
  }
  uint32_t id = 0;
  if (add(address & WORD_ALIGN, mask, 1, &id) != 0) id = 0;
  Tcl_SetObjResult(interp, Tcl_NewWideIntObj(id));
  return TCL_OK;
}

int cmd_bp(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
           Tcl_Obj *const objv[], tclsh *) {
  uint32_t mask = 0;
  word_range words{};
  if (split_words(objc, depth, objv, &mask, &words) != 0) return TCL_ERROR;
  if (words.count() == 0) return listing(interp);
  return add_point(interp, depth, objv, words, mask, breakpoint_at, breakpoint_add);
}

int cmd_bp_watch(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                 Tcl_Obj *const objv[], tclsh *) {
  uint32_t mask = 0;
  word_range words{};
  if (split_words(objc, depth, objv, &mask, &words) != 0) return TCL_ERROR;
  // Every watchpoint watches writes: "-write" is accepted and changes nothing.
  if (words.count() > 0 && std::strcmp(Tcl_GetString(objv[words.first]), "-write") == 0)
    ++words.first;
  if (words.count() == 0) return listing(interp);
  return add_point(interp, depth, objv, words, mask, address_from_text, watchpoint_add);
}

int cmd_bp_delete(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                  Tcl_Obj *const objv[], tclsh *) {
  uint32_t mask = 0;
  word_range words{};
  if (split_words(objc, depth, objv, &mask, &words) != 0) return TCL_ERROR;
  if (words.count() == 0) {
    breakpoints_delete_all();
    watchpoints_delete_all();
    return TCL_OK;
  }
  if (words.count() > 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "[id]");
    return TCL_ERROR;
  }
  const char *text = Tcl_GetString(objv[words.first]);
  uint32_t id = 0;
  if (parse_u32_strict(text, &id) != 0) {
    sim_printf("error: %s is not a valid integer.\n", text);
    return TCL_ERROR;
  }
  // An id is either kind; deleting one that does not exist is no error.
  breakpoint_delete(id);
  watchpoint_delete(id);
  return TCL_OK;
}

const cmd_node kSubcommands[] = {
    cmd_subcommand("delete", cmd_bp_delete),
    cmd_subcommand("hard", cmd_bp),
    cmd_subcommand("watch", cmd_bp_watch),
    cmd_node{},
};

const char *const kRules[] = {"p 1 {delete hard watch} S", "n ^(hard|watch)$ S", nullptr};

cmd_drv bp_cmd = cmd_object("bp", cmd_bp, kSubcommands, kRules);

}  // namespace

void register_cmd_bp() { console_register_command(&bp_cmd); }
