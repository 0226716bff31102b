// Stack walks over the SPARC frame chain: backtraces, whether a function is
// active, and the walker the profiler shares. Every walk is bounded, so a
// corrupt or cyclic frame chain ends after a fixed number of frames.
#pragma once
#include <cstdint>

#include "core/cpu.h"

constexpr int BACKTRACE_MAX_FRAMES = 128;
constexpr int FUNCTION_ON_STACK_FRAMES = 10;

struct stack_frame {
  int index;  // 0 is the innermost
  uint32_t pc;
  uint32_t sp;
};

struct stack_walk_rules {
  int max_frames;
  // Frame 0 in a function without a frame of its own (a leaf): the caller is
  // %o7 of the current window, in the same frame.
  bool leaf_rule;
  // Frame 0 with traps disabled (a trap handler): the next pc is %l1, the
  // trapped instruction.
  bool trap_rule;
  // With traps disabled only frame 0 is visited.
  bool stop_when_traps_off;
};

// The callback returns false to end the walk.
using stack_frame_fn = bool (*)(const stack_frame &frame, void *user);

// Walks the processor's stack from its PC and %o6, reading frames as the
// program sees them (register windows first); returns the frames visited.
int stack_walk(cpu_state *cpu, const stack_walk_rules &rules, stack_frame_fn visit, void *user);

// "    %pc          %sp " and one line per frame: the body of `bt`.
void backtrace_print(cpu_state *cpu);
// The same from a given pc and sp, reading through the MMU context
// (context_table_pointer, context; context < 0 reads physical memory), without
// the leaf and trap rules.
void backtrace_print_from(uint32_t context_table_pointer, int context, uint32_t pc, uint32_t sp);
// 1 when the named function is active in one of the processor's first 10 frames.
int function_on_stack(cpu_state *cpu, const char *name);
