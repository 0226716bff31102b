/*
 * Parses the arguments that the commands share and builds their error results. Trailing "cpu"
 * words are read from the end of a command's words back toward its start, each one setting its
 * processor's bit in a mask, and split_cpu_words splits a command into those processors and its
 * remaining words. mem_error_obj formats printf text into a new Tcl object, and for_each_cpu in
 * the header walks a mask through cpu_count_for_commands and cpu_for_commands.
 */
#include "tclcmd/cmd_args.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "debug/symbols.h"

namespace {

// "cpu" followed by a number that parses whole ("cpu" alone is processor 0).
bool cpu_word(const char *word, uint32_t *n) {
  if (std::strncmp(word, "cpu", 3) != 0) return false;
  return parse_u32_strict(word + 3, n) == 0;
}

// One processor word taken: its bit, or -1 after the range message.
int take_cpu(uint32_t n, uint32_t *mask) {
  // The processor number is checked against the configured count, so with 2 processors "cpu2"
  // makes the whole parse fail.
  if (n >= static_cast<uint32_t>(cpu_count())) {
    sim_printf("CPU ID %d is out of range\n", static_cast<int>(n));
    return -1;
  }
  *mask |= 1u << n;
  return 0;
}

}  // namespace

int parse_cpu_words(int argc, const char *const *argv, uint32_t *mask, uint32_t default_mask) {
  uint32_t taken_mask = 0;
  int taken = 0;
  // Scans backward and stops at the first word that is not a processor word, so cpu words count
  // only at the end. For example, {cmd 100 cpu1 cpu0} takes cpu0 and then cpu1, stores mask 0x3
  // and returns 2, while {cmd cpu1 100} takes nothing.
  for (int i = argc - 1; i >= 1; --i) {
    uint32_t n = 0;
    if (!cpu_word(argv[i], &n)) break;
    if (take_cpu(n, &taken_mask) != 0) return -1;
    ++taken;
  }
  *mask = taken ? taken_mask : default_mask;
  return taken;
}

int parse_cpu_args(int objc, int depth, Tcl_Obj *const objv[], uint32_t *mask,
                   uint32_t default_mask) {
  uint32_t taken_mask = 0;
  int taken = 0;
  // The command and sub-command words, objv[depth] and before, are never taken.
  for (int i = objc - 1; i > depth; --i) {
    uint32_t n = 0;
    if (!cpu_word(Tcl_GetString(objv[i]), &n)) break;
    if (take_cpu(n, &taken_mask) != 0) return -1;
    ++taken;
  }
  *mask = taken ? taken_mask : default_mask;
  return taken;
}

int parse_address_or_symbol(const char *const *argv, int index, uint32_t *address) {
  if (address_from_text(argv[index], address) != 0) {
    report_no_such_symbol(argv[index]);
    return 1;
  }
  return 0;
}

int parse_address_argument(int argc, const char *const *argv, int index, uint32_t *address) {
  if (index >= argc) {
    sim_printf("Syntax error: missing address or symbol\n");
    return 1;
  }
  return parse_address_or_symbol(argv, index, address);
}

Tcl_Obj *invalid_command_result(const char *name) {
  return mem_error_obj("Invalid command name %s\n", name);
}

Tcl_Obj *mem_error_obj(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  // The first call has a null buffer, so it only measures the text. It works on a copy because a
  // va_list can be walked only once, which leaves ap for the second call. A negative count gives
  // an empty object.
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(&text[0], text.size() + 1, format, ap);
  va_end(ap);
  return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

void print_cpu_header(const cpu_state *cpu) { sim_printf("=== CPU %d ===\n", cpu->index); }

uint32_t current_cpu_mask() { return cpu_mask_of(current_cpu()->index); }

uint32_t all_cpus_mask() {
  const int n = cpu_count();
  // Avoids shifting by 32 or more: 4 processors give 0xf, and 32 or more give every bit.
  return n >= 32 ? 0xffffffffu : (1u << n) - 1;
}

int split_cpu_words(int objc, int depth, Tcl_Obj *const objv[], uint32_t default_mask,
                    cpu_words *out) {
  out->taken = parse_cpu_args(objc, depth, objv, &out->mask, default_mask);
  if (out->taken < 0) return -1;
  out->words.clear();
  // The own words run from objv[depth+1] up to the cpu words. With objc 5, depth 1 and {cmd sub
  // addr cpu0 cpu1}, taken is 2 and the words are {addr}.
  for (int i = depth + 1; i < objc - out->taken; ++i) out->words.push_back(Tcl_GetString(objv[i]));
  return 0;
}

int cpu_count_for_commands() { return cpu_count(); }
cpu_state *cpu_for_commands(int index) { return &cpu_array()[index]; }

int split_only_cpu_words(Tcl_Interp *interp, int objc, int depth, Tcl_Obj *const objv[],
                         uint32_t default_mask, cpu_words *out) {
  if (split_cpu_words(objc, depth, objv, default_mask, out) != 0) return -1;
  // The processors were parsed successfully, so any word left over is not a cpu word.
  if (out->words.empty()) return 0;
  Tcl_WrongNumArgs(interp, depth + 1, objv, "[cpuX]");
  return -1;
}
