// The Tcl command reg: a processor's registers by name, windows by number,
// and the register names for completion.
#include "tclcmd/cmd_reg.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/disasm.h"
#include "core/machine.h"
#include "debug/registers.h"
#include "debug/window_table.h"
#include "lib/ui/console/cmd.h"
#include "lib/ui/console/tclio.h"
#include "lib/ui/console/tclsh.h"
#include "tclcmd/cmd_args.h"

namespace {

// Appends the 32 values in index order as Tcl integers; the list starts with no references, so
// whoever receives it takes ownership.
Tcl_Obj *window_list(const uint32_t values[32]) {
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  for (int i = 0; i < 32; ++i)
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewWideIntObj(values[i]));
  return list;
}

// Prints the 32 values as the table text from window_table_text in the style used by this command.
void print_window_table(const uint32_t values[32]) {
  console_chan_printf(TCLIO_STDOUT, "%s",
                      window_table_text(values, window_table_style::reg_command).c_str());
}

// An error result from a format with one %s.
int error_result(Tcl_Interp *interp, int error, const char *name) {
  // reg_error_format turns the error code into a format string, and the typed name fills its %s;
  // the result replaces the interpreter's result.
  Tcl_SetObjResult(interp, mem_error_obj(reg_error_format(error), name));
  return TCL_ERROR;
}

// Sets a fixed message as the result; every caller returns this TCL_ERROR directly.
int error_result(Tcl_Interp *interp, const char *text) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
  return TCL_ERROR;
}

// The current window and the state lines; the list of the registers shown.
int show_state(Tcl_Interp *interp, cpu_state *cpu) {
  // The current window number comes from the CWP bits of the PSR.
  const uint32_t cwp = cpu->psr & PSR_CWP;
  uint32_t window[32];
  // The check is kept and acted on only after the state lines are printed, so an unreadable window
  // still shows the globals and PSR/PC state before the command fails.
  const int check = reg_window_values(cpu, cwp, window);
  if (check == REG_WINDOW_OK) {
    print_window_table(window);
  } else {
    // Fallback when the current window can't be read: only the 8 globals are printed.
    console_chan_printf(TCLIO_STDOUT, "       GLOBALS\n");
    for (int i = 0; i < 8; ++i) console_chan_printf(TCLIO_STDOUT, "   %d:  %08x\n", i, cpu->g[i]);
  }
  console_chan_printf(TCLIO_STDOUT, "\n");
  reg_print_state(cpu);
  // Every window failure becomes an error, but only after the console output above, so the user
  // sees what could be read.
  switch (check) {
    case REG_WINDOW_OK: break;
    case REG_WINDOW_INVALID_PARTITION: return error_result(interp, "Invalid register partitioning");
    case REG_WINDOW_OUTSIDE_PARTITION:
      return error_result(interp, "Current window outside of partition");
    default: return error_result(interp, "Current window not available");
  }
  // The result has 7 elements: the 32-value window list, then psr, wim, tbr, y, pc and npc as
  // integers.
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(nullptr, list, window_list(window));
  for (uint32_t v : {cpu->psr, cpu->wim, cpu->tbr, cpu->y, cpu->pc, cpu->npc})
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewWideIntObj(v));
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}

// Counts words from "-l" on: "reg -l" gives objc - first == 1 and lists every name, "reg -l -wr"
// gives 2 and filters, and anything longer is a usage error.
int list_names(Tcl_Interp *interp, cpu_state *cpu, int objc, int first, Tcl_Obj *const objv[]) {
  reg_list_option option = reg_list_option::plain;
  if (objc - first > 2) {
    Tcl_WrongNumArgs(interp, first, objv, "-l ?-w|-r|-wg|-wr?");
    return TCL_ERROR;
  }
  if (objc - first == 2) {
    const char *word = Tcl_GetString(objv[first + 1]);
    static constexpr struct {
      const char *name;
      reg_list_option option;
    } kOptions[] = {{"-w", reg_list_option::w},
                    {"-r", reg_list_option::r},
                    {"-wg", reg_list_option::wg},
                    {"-wr", reg_list_option::wr}};
    bool found = false;
    // The loop has no break, but the four option words differ, so at most one matches.
    for (const auto &o : kOptions)
      if (std::strcmp(word, o.name) == 0) {
        option = o.option;
        found = true;
      }
    if (!found) {
      Tcl_SetObjResult(interp, mem_error_obj("No such option: %s", word));
      return TCL_ERROR;
    }
  }
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  // These names feed completion through kRegRules, which calls "silent reg -l" with the matching
  // option.
  for (const std::string &name : reg_completion_names(cpu, option))
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name.c_str(), -1));
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}

// A word kept between the write pass and the display pass of set_and_show; a parse error is stored
// rather than raised, so it is reported only when the name is shown.
struct shown_name {
  const char *text;
  reg_name name;
  int error;  // of the parse
};

// One name's line and list element.
int show_name(Tcl_Interp *interp, cpu_state *cpu, const shown_name &s, Tcl_Obj *list) {
  // A name that failed to parse fails here, and names after it are not shown.
  if (s.error != REG_ERR_NONE) return error_result(interp, s.error, s.text);
  if (s.name.kind == reg_name_kind::whole_window) {
    uint32_t window[32];
    // A window name prints the whole 32-register table instead of one value.
    const int check = reg_window_values(cpu, static_cast<uint32_t>(s.name.window), window);
    if (check != REG_WINDOW_OK) {
      uint64_t unused = 0;
      // When the window is unreadable, a read of the same name supplies the error code, so the
      // message matches the one a single-register read would give.
      return error_result(interp, reg_name_read(cpu, s.name, &unused), s.text);
    }
    console_chan_printf(TCLIO_STDOUT, "\n");
    print_window_table(window);
    Tcl_ListObjAppendElement(nullptr, list, window_list(window));
    return TCL_OK;
  }
  uint64_t bits = 0;
  const int rc = reg_name_read(cpu, s.name, &bits);
  if (rc != REG_ERR_NONE) return error_result(interp, rc, s.text);
  Tcl_Obj *element = nullptr;
  // Single floats use the low 32 bits of the read and double floats all 64; both give a list
  // element {value bits}, while every other kind gives a plain integer from the low 32 bits.
  switch (s.name.kind) {
    case reg_name_kind::single_fp: {
      const uint32_t b = static_cast<uint32_t>(bits);
      const double v = register_bits_float(b);
      console_chan_printf(TCLIO_STDOUT, "  %5s = %e (0x%08x) \n", s.text, v, b);
      Tcl_Obj *pair[2] = {Tcl_NewDoubleObj(v), Tcl_NewWideIntObj(b)};
      element = Tcl_NewListObj(2, pair);
      break;
    }
    case reg_name_kind::double_fp: {
      const double v = register_bits_double(bits);
      console_chan_printf(TCLIO_STDOUT, "  %5s = %e (0x%016llx) \n", s.text, v,
                          static_cast<unsigned long long>(bits));
      Tcl_Obj *pair[2] = {Tcl_NewDoubleObj(v), Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(bits))};
      element = Tcl_NewListObj(2, pair);
      break;
    }
    default: {
      const uint32_t v = static_cast<uint32_t>(bits);
      console_chan_printf(TCLIO_STDOUT, "  %5s = %u (0x%08x) \n", s.text, v, v);
      element = Tcl_NewWideIntObj(v);
      break;
    }
  }
  Tcl_ListObjAppendElement(nullptr, list, element);
  return TCL_OK;
}

// First pass: each name word is parsed, and if the next word parses as a value for it, that value
// is written and the word consumed. Example: "o0 0x10 o1" writes o0, then shows o0 and o1. Writes
// made before a failing word stay in effect.
int set_and_show(Tcl_Interp *interp, cpu_state *cpu, int objc, int first, Tcl_Obj *const objv[]) {
  std::vector<shown_name> names;
  for (int i = first; i < objc; ++i) {
    shown_name s{Tcl_GetString(objv[i]), reg_name{}, REG_ERR_NONE};
    s.error = reg_name_parse(cpu, s.text, &s.name);
    if (i + 1 < objc) {
      const char *value = Tcl_GetString(objv[i + 1]);
      uint64_t bits = 0;
      const bool is_value = s.error == REG_ERR_NONE ? reg_value_parse(s.name, value, &bits)
                                                    : reg_value_parse(reg_name{}, value, &bits);
      if (is_value) {
        ++i;
        if (s.error != REG_ERR_NONE) return error_result(interp, s.error, s.text);
        const int rc = reg_name_write(cpu, s.name, bits);
        if (rc != REG_ERR_NONE) return error_result(interp, rc, s.text);
      }
    }
    names.push_back(s);
  }
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  // The extra reference keeps the list alive across show_name calls; Tcl_SetObjResult takes its
  // own reference before the release, so the result survives.
  Tcl_IncrRefCount(list);
  for (const shown_name &s : names) {
    if (show_name(interp, cpu, s, list) != TCL_OK) {
      Tcl_DecrRefCount(list);
      return TCL_ERROR;
    }
  }
  Tcl_SetObjResult(interp, list);
  Tcl_DecrRefCount(list);
  return TCL_OK;
}

int cmd_reg(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
            Tcl_Obj *const objv[], tclsh *) {
  // A processor word may only stand last.
  cpu_state *cpu = current_cpu();
  int end = objc;
  int n = 0;
  // Only the last word is tried as a CPU index, and only when there is at least one word after the
  // command.
  const bool last_is_cpu =
      objc > depth + 1 && arg_parse_cpu_index(Tcl_GetString(objv[objc - 1]), &n) == 0;
  // Any CPU word before the last is an error; the message depends on whether the last word is also
  // one.
  for (int i = depth + 1; i < objc - 1; ++i) {
    int other = 0;
    if (arg_parse_cpu_index(Tcl_GetString(objv[i]), &other) == 0)
      return error_result(
          interp, last_is_cpu ? "Only one CPU can be specified" : "CPU argument must be last");
  }
  if (last_is_cpu) {
    if (n < 0 || n >= cpu_count()) return error_result(interp, "CPU index out of range");
    cpu = &cpu_array()[n];
    // Dropping the CPU word keeps it from being parsed as a register name below.
    end = objc - 1;
  }
  const int first = depth + 1;
  // With no words left, the command shows the current window and state.
  if (end == first) return show_state(interp, cpu);
  if (std::strcmp(Tcl_GetString(objv[first]), "-l") == 0)
    return list_names(interp, cpu, end, first, objv);
  return set_and_show(interp, cpu, end, first, objv);
}

// Each completion pattern is paired with the "reg -l" option whose names it completes; the
// patterns with r and g suffixes are listed before the plain window pattern.
const char *const kRegRules[] = {
    "c {^w[0-9]+r} {[silent reg -l -wr]}", "c {^w[0-9]+g} {[silent reg -l -wg]}",
    "c {^w[0-9]+}  {[silent reg -l -w]}",  "c {^r}        {[silent reg -l -r]}",
    "c {}          {[silent reg -l]}",     nullptr,
};

cmd_drv reg_cmd = cmd_object("reg", cmd_reg, nullptr, kRegRules);

}  // namespace

void reg_print_state(cpu_state *cpu) {
  char pc_text[DISASM_TEXT_MAX];
  char npc_text[DISASM_TEXT_MAX];
  // Both instructions are disassembled into fixed-size buffers before printing, so the PC and nPC
  // lines show the text beside the address.
  disassemble_at(cpu, cpu->pc, pc_text, sizeof pc_text);
  disassemble_at(cpu, cpu->npc, npc_text, sizeof npc_text);
  console_chan_printf(TCLIO_STDOUT, " psr: %08x   wim: %08x   tbr: %08x   y: %08x\n", cpu->psr,
                      cpu->wim, cpu->tbr, cpu->y);
  // %-28s pads the instruction text to a fixed width, so following output starts in the same
  // column.
  console_chan_printf(TCLIO_STDOUT, "\n pc:   %08x  %-28s", cpu->pc, pc_text);
  console_chan_printf(TCLIO_STDOUT, "\n npc:  %08x  %-28s", cpu->npc, npc_text);
  if (cpu->in_error_mode) console_chan_printf(TCLIO_STDOUT, "\n IU in error mode");
  console_chan_printf(TCLIO_STDOUT, "\n\n");
}

void register_cmd_reg() { console_register_command(&reg_cmd); }
