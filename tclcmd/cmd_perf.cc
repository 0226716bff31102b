// perf, profile, disassemble and stack.
#include <tcl.h>

#include <cstdint>
#include <cstring>

#include "core/disasm.h"
#include "core/interruptible.h"
#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "core/perf.h"
#include "debug/profile.h"
#include "debug/symbols.h"
#include "lib/ui/console/cmd.h"
#include "tclcmd/cmd_args.h"
#include "tclcmd/cmd_trace.h"

namespace {

// Sample period used by "profile enable" when no period is given.
constexpr uint32_t kDefaultSamplePeriod = 1000;
// Number of lines disassemble prints when no count is given.
constexpr int32_t kDisassemblyLines = 16;

int cmd_perf(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
             Tcl_Obj *const objv[], tclsh *) {
  cpu_words w;
  // The mask default of 0 is passed in; a word that cannot be split off as a processor fails the
  // command.
  if (split_only_cpu_words(interp, objc, depth, objv, 0, &w) != 0) return TCL_ERROR;
  perf_print(w.mask);
  return TCL_OK;
}

int cmd_perf_reset(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                   Tcl_Obj *const objv[], tclsh *) {
  // objv[depth] is "reset", so any word after it is an error.
  if (objc > depth + 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "");
    return TCL_ERROR;
  }
  perf_counters_reset();
  return TCL_OK;
}

int cmd_profile(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                Tcl_Obj *const objv[], tclsh *) {
  cpu_words w;
  // A processor that does not exist: the message, and nothing else.
  if (split_cpu_words(objc, depth, objv, 0, &w) != 0) return TCL_OK;
  if (w.words.size() > 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "[num] [cpuX]");
    return TCL_ERROR;
  }
  if (w.words.empty()) {
    // With no number, UINT32_MAX is passed as the row count.
    profile_print(w.mask, UINT32_MAX);
    return TCL_OK;
  }
  uint32_t rows = 0;
  // An empty word is rejected together with any word that does not parse. The message goes to the
  // console, not to the result.
  if (parse_u32_strict(w.words[0], &rows) != 0 || *w.words[0] == '\0') {
    sim_printf("Unknown subcommand %s\n", w.words[0]);
    return TCL_ERROR;
  }
  profile_print(w.mask, rows);
  // After a one-row listing, a hint is printed when no sampling period and no sample serial are
  // set.
  if (rows == 1 && profile_sample_period() == 0 && profile_sample_serial() == 0)
    sim_printf("See help profile on how to enable profiling\n");
  return TCL_OK;
}

int cmd_profile_enable(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                       Tcl_Obj *const objv[], tclsh *) {
  // objv[depth] is "enable", so objc == depth + 2 means a period word was given.
  if (objc > depth + 2) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "[period]");
    return TCL_ERROR;
  }
  uint32_t period = kDefaultSamplePeriod;
  if (objc == depth + 2) {
    const char *word = Tcl_GetString(objv[depth + 1]);
    if (parse_u32_strict(word, &period) != 0 || *word == '\0') {
      sim_printf("error: %s is not a valid integer\n", word);
      return TCL_ERROR;
    }
  }
  // Symbols are checked before the period, so "profile enable 0" with no symbols loaded reports
  // the missing symbols.
  if (profiled_function_count() == 0) {
    sim_printf("No symbols loaded - profiling not enabled\n");
    return TCL_ERROR;
  }
  if (period == 0) {
    sim_printf("Sample period cannot be 0 - profiling not enabled\n");
    return TCL_ERROR;
  }
  // The period is stored through the returned reference before sampling is switched on.
  profile_sample_period() = period;
  profile_enable();
  return TCL_OK;
}

int cmd_profile_disable(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                        Tcl_Obj *const objv[], tclsh *) {
  if (objc > depth + 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "");
    return TCL_ERROR;
  }
  profile_disable();
  sim_printf("Profiling disabled\n");
  return TCL_OK;
}

int cmd_disassemble(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                    Tcl_Obj *const objv[], tclsh *) {
  cpu_words w;
  if (split_cpu_words(objc, depth, objv, 0, &w) != 0) return TCL_ERROR;
  if (w.words.size() > 2) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "[addr] [count] [cpuX]");
    return TCL_ERROR;
  }
  bool address_given = false;
  uint32_t address = 0;
  if (!w.words.empty()) {
    if (address_from_text(w.words[0], &address) != 0) {
      report_no_such_symbol(w.words[0]);
      return TCL_ERROR;
    }
    address_given = true;
  }
  int32_t count = kDisassemblyLines;
  if (w.words.size() == 2) {
    uint32_t value = 0;
    if (parse_u32_strict(w.words[1], &value) != 0 || *w.words[1] == '\0') {
      sim_printf("error: %s is not a valid integer\n", w.words[1]);
      return TCL_ERROR;
    }
    // Values above INT32_MAX wrap: 4294967280 becomes -16.
    count = static_cast<int32_t>(value);  // negative: the lines that end at the address
  }
  // A mask of 0 means no processor was named, so only the current processor is shown. Otherwise
  // each named processor is shown, and an interrupt skips the remaining ones.
  if (w.mask == 0) {
    cpu_state *cpu = current_cpu();
    sim_printf("\n");
    sim_printf("Current CPU (CPU %i)\n", cpu->index);
    print_disassembly_lines(cpu, address_given ? address : cpu->pc, count);
  } else {
    for_each_cpu(w.mask, [&](cpu_state *cpu) {
      if (work_interrupted()) return;
      sim_printf("\nCPU %i\n", cpu->index);
      print_disassembly_lines(cpu, address_given ? address : cpu->pc, count);
    });
  }
  // An interrupt during the listing fails the command.
  if (work_interrupted()) return TCL_ERROR;
  sim_printf("\n");
  return TCL_OK;
}

int cmd_stack(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
              Tcl_Obj *const objv[], tclsh *) {
  cpu_words w;
  // With no processor word, the current processor's mask is used.
  if (split_cpu_words(objc, depth, objv, current_cpu_mask(), &w) != 0) return TCL_ERROR;
  if (w.words.size() > 1) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "[addr|symbol] [cpuX]");
    return TCL_ERROR;
  }
  if (w.words.empty()) {
    for_each_cpu(w.mask, [](cpu_state *cpu) {
      // A stack_init of 0 is read as "not set".
      if (cpu->stack_init)
        sim_printf("CPU %i: Stack: 0x%08x\n", cpu->index, cpu->stack_init);
      else
        sim_printf("Stack not set by user\n");
    });
    return TCL_OK;
  }
  uint32_t address = 0;
  if (address_from_text(w.words[0], &address) != 0) {
    report_no_such_symbol(w.words[0]);
    sim_printf("usage:\n  stack [address]\n  stack clear\n");
    return TCL_ERROR;
  }
  // Sets the same address on every processor in the mask; the address is captured by value.
  for_each_cpu(w.mask, [address](cpu_state *cpu) {
    cpu->stack_init = address;
    sim_printf("CPU %i: Stack set to 0x%08x\n", cpu->index, address);
  });
  return TCL_OK;
}

int cmd_stack_clear(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
                    Tcl_Obj *const objv[], tclsh *) {
  cpu_words w;
  if (split_cpu_words(objc, depth, objv, current_cpu_mask(), &w) != 0) return TCL_ERROR;
  if (!w.words.empty()) {
    Tcl_WrongNumArgs(interp, 1, objv, "clear [cpuX]");
    return TCL_ERROR;
  }
  for_each_cpu(w.mask, [](cpu_state *cpu) {
    cpu->stack_init = 0;
    sim_printf("CPU %i: Stack cleared\n", cpu->index);
  });
  return TCL_OK;
}

// Fills only the name, handler and help text; every other field is null or 0.
constexpr cmd_node node(const char *name, cmd_handler handler, const char *help) {
  return cmd_node{name, handler, nullptr, nullptr, nullptr, nullptr, nullptr, 0, help, nullptr};
}

// Every node array ends with an empty cmd_node, and "on" and "off" below are aliases of "enable"
// and "disable".
const cmd_node kPerfNodes[] = {node("reset", cmd_perf_reset, "Reset the statistics"), cmd_node{}};
const cmd_node kProfileNodes[] = {
    node("enable", cmd_profile_enable, "Start sampling"),
    node("on", cmd_profile_enable, "Start sampling"),
    node("disable", cmd_profile_disable, "Stop sampling"),
    node("off", cmd_profile_disable, "Stop sampling"),
    cmd_node{},
};
const cmd_node kStackNodes[] = {node("clear", cmd_stack_clear, "Forget the stack pointer"),
                                cmd_node{}};

const char *const kPerfRules[] = {"p 1 {reset}", nullptr};
const char *const kProfileRules[] = {"p 1 {enable disable}", nullptr};
const char *const kDisassembleRules[] = {"p 1 S", nullptr};
const char *const kStackRules[] = {"p 1 {clear} S", nullptr};

cmd_drv perf_cmd = cmd_object("perf", cmd_perf, kPerfNodes, kPerfRules);
cmd_drv profile_cmd = cmd_object("profile", cmd_profile, kProfileNodes, kProfileRules);
cmd_drv disassemble_cmd = cmd_object("disassemble", cmd_disassemble, nullptr, kDisassembleRules);
cmd_drv stack_cmd = cmd_object("stack", cmd_stack, kStackNodes, kStackRules);

}  // namespace

void register_cmd_perf() { console_register_command(&perf_cmd); }
void register_cmd_profile() { console_register_command(&profile_cmd); }
void register_cmd_disassemble() { console_register_command(&disassemble_cmd); }
void register_cmd_stack() { console_register_command(&stack_cmd); }
