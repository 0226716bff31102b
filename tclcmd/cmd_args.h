// Argument helpers that the program's commands share: the trailing processor
// words ("cpu" followed by a number), addresses given as numbers or symbols,
// the header of multi-processor listings and the error results.
#pragma once
#include <cstdint>
#include <vector>

#include <tcl.h>

#include "lib/ui/console/cmd.h"

struct cpu_state;

// Trailing "cpu<n>" words of a word list (argv[0] is the command word and is
// never taken). Returns the words taken, with just their processors in *mask;
// 0 with default_mask stored when there are none; -1 after "CPU ID %d is out
// of range\n".
int parse_cpu_words(int argc, const char *const *argv, uint32_t *mask, uint32_t default_mask);
// The same for a Tcl command's words after objv[depth] ("cpu" alone is 0).
int parse_cpu_args(int objc, int depth, Tcl_Obj *const objv[], uint32_t *mask,
                   uint32_t default_mask);

// argv[index] as a number (leading digit) or a symbol name: 0, or 1 after
// "no such symbol: %s\n".
int parse_address_or_symbol(const char *const *argv, int index, uint32_t *address);
// The same, with "Syntax error: missing address or symbol\n" when index is not below argc.
int parse_address_argument(int argc, const char *const *argv, int index, uint32_t *address);

// "Invalid command name %s\n" as a new Tcl object.
Tcl_Obj *invalid_command_result(const char *name);
// A new Tcl string object from a printf format: the error results of the commands. Unlike
// Tcl_ObjPrintf it copies a %s argument byte for byte (that one cuts characters beyond the
// BMP short).
Tcl_Obj *mem_error_obj(const char *format, ...) __attribute__((format(printf, 1, 2)));

// "=== CPU %d ===\n" before one processor's part of a listing.
void print_cpu_header(const cpu_state *cpu);

// The mask of the processor that commands act on by default.
uint32_t current_cpu_mask();

// A sub-command node of a command descriptor: a name and a handler.
constexpr cmd_node cmd_subcommand(const char *name, cmd_handler handler) {
  cmd_node n{};
  n.name = name;
  n.handler = handler;
  return n;
}

// The mask of every configured processor.
uint32_t all_cpus_mask();

// A command's own words (after objv[depth]) with its trailing processor words
// taken off: the words, the processors and how many processor words there were.
struct cpu_words {
  std::vector<const char *> words;
  uint32_t mask = 0;
  int taken = 0;
};
// -1 after "CPU ID %d is out of range\n".
int split_cpu_words(int objc, int depth, Tcl_Obj *const objv[], uint32_t default_mask,
                    cpu_words *out);
// As split_cpu_words for a command that takes nothing but cpu words: -1 after an error
// (a wrong-arguments message for any other word).
int split_only_cpu_words(Tcl_Interp *interp, int objc, int depth, Tcl_Obj *const objv[],
                         uint32_t default_mask, cpu_words *out);
int cpu_count_for_commands();
cpu_state *cpu_for_commands(int index);
// Calls fn for each configured processor of the mask, in index order.
template <typename Fn>
void for_each_cpu(uint32_t mask, Fn fn) {
  for (int i = 0; i < cpu_count_for_commands(); ++i)
    if (mask & (1u << i)) fn(cpu_for_commands(i));
}
