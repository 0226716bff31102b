/*
 * Walks the SPARC frame chain from a pc and stack pointer, handing each frame to a callback, and
 * builds three uses on that walker: a backtrace of the processor, a backtrace from a given pc and
 * sp read through the MMU, and a search of the first frames for a named function. walk is a
 * template over the word reader, so stack_walk reads through target_read_word after rebuilding
 * cpu->window_order, while backtrace_print_from reads bytes with debug_read_virtual and has no
 * processor, so the leaf and trap rules cannot apply. A frame's caller comes from its save area,
 * the saved %i7 at sp + 60 and the saved %fp at sp + 56.
 */
#include "debug/backtrace.h"

#include <cstring>

#include "core/machine.h"
#include "core/output.h"
#include "core/window_order.h"
#include "debug/symbols.h"
#include "system/mmu.h"
#include "system/target_memory.h"

namespace {

// Where a frame keeps its caller: the saved %fp and %i7 of its register save area.
constexpr uint32_t SAVED_FP_OFFSET = 56;
constexpr uint32_t SAVED_I7_OFFSET = 60;
// Register numbers that index cpu->cur: %o6 (the stack pointer) is 14, %o7 is 15 and %l1 is 17.
constexpr int REG_O7 = 15;
constexpr int REG_L1 = 17;
constexpr int REG_SP = 14;

bool frame_valid(uint32_t pc, uint32_t sp) {
  // A saved %i7 that could not be read becomes pc 0, which fails here and ends the walk.
  return sp != 0 && (sp & 3) == 0 && (pc & 3) == 0 && pc != 0;
}

// Whether the function holding pc has no frame of its own; a pc outside every
// function takes symbol 0's flag.
bool in_leaf_function(profile_list *list, uint32_t pc) {
  // Without a function table the leaf rule is never taken.
  if (!list) return false;
  const profile_entry *e = profile_find_by_address(list, pc);
  return symbol_is_leaf(e ? e->symbol : 0) != 0;
}

// One walk; read(address, &word) answers 0 when the word was read.
template <typename Read>
int walk(cpu_state *cpu, uint32_t pc, uint32_t sp, const stack_walk_rules &rules, Read read,
         stack_frame_fn visit, void *user) {
  // An invalid starting pc or sp visits nothing and returns 0.
  if (!frame_valid(pc, sp)) return 0;
  profile_list *list = cpu ? symbols_function_table(cpu) : nullptr;
  // Read once: the trap rules look at the PSR as it is now, and only for frame 0.
  const bool traps_off = cpu && (cpu->psr & PSR_ET) == 0;
  int frames = 0;
  while (frames < rules.max_frames) {
    const stack_frame f{frames, pc, sp};
    // Counted before visit, so a callback that ends the walk still counts its frame in the result.
    ++frames;
    if (!visit(f, user)) break;
    // Stops before reading the next frame, so max_frames N visits at most N frames.
    if (frames >= rules.max_frames) break;
    if (f.index == 0 && rules.stop_when_traps_off && traps_off) break;
    if (f.index == 0 && rules.leaf_rule && cpu && in_leaf_function(list, pc)) {
      // A leaf has no save area of its own: the caller's pc is the call site in %o7, and sp stays
      // the same frame.
      pc = *cpu->cur[REG_O7];
    } else {
      uint32_t next_pc = 0;
      if (read(sp + SAVED_I7_OFFSET, &next_pc) != 0) next_pc = 0;
      uint32_t next_sp = 0;
      // A failed %fp read ends the walk; a failed %i7 read only zeroes the pc.
      if (read(sp + SAVED_FP_OFFSET, &next_sp) != 0) break;
      pc = next_pc;
      sp = next_sp;
    }
    // Replaces the pc just derived, from %o7 or the saved %i7, with %l1; the sp derived above
    // stays.
    if (f.index == 0 && rules.trap_rule && traps_off && cpu) pc = *cpu->cur[REG_L1];
    // The next frame is only visited on the next pass, so an invalid one is never counted.
    if (!frame_valid(pc, sp)) break;
  }
  return frames;
}

bool print_frame(const stack_frame &f, void *user) {
  profile_list *list = static_cast<profile_list *>(user);
  // user is the function table; with it, pc 0x40001234 in a function starting at 0x40001200 prints
  // "name + 0x34".
  const profile_entry *e = list ? profile_find_by_address(list, f.pc) : nullptr;
  if (e)
    sim_printf("#%-2d  0x%08x   0x%08x   %s + 0x%llx\n", f.index, f.pc, f.sp,
               profile_entry_name(list, e), static_cast<unsigned long long>(f.pc - e->address));
  else
    sim_printf("#%-2d  0x%08x   0x%08x\n", f.index, f.pc, f.sp);
  return true;
}

void print_header() { sim_printf("    %%pc          %%sp \n"); }

struct on_stack_search {
  profile_list *list;
  int32_t wanted;
  bool found;
};

// Ends the walk at the first frame whose function symbol is the wanted one; a pc outside every
// function compares as symbol 0.
bool compare_frame(const stack_frame &f, void *user) {
  auto *s = static_cast<on_stack_search *>(user);
  const profile_entry *e = s->list ? profile_find_by_address(s->list, f.pc) : nullptr;
  if ((e ? e->symbol : 0) == s->wanted) {
    s->found = true;
    return false;
  }
  return true;
}

}  // namespace

int stack_walk(cpu_state *cpu, const stack_walk_rules &rules, stack_frame_fn visit, void *user) {
  if (!cpu || !cpu->cur) return 0;
  cpu_window_order(cpu);
  auto read = [cpu](uint32_t address, uint32_t *word) {
    return target_read_word(cpu, address, word);
  };
  // Starts from the processor's PC and the %o6 of its current window.
  return walk(cpu, cpu->pc, *cpu->cur[REG_SP], rules, read, visit, user);
}

void backtrace_print(cpu_state *cpu) {
  print_header();
  // Leaf and trap rules on; a trap handler's callers are still walked.
  const stack_walk_rules rules{BACKTRACE_MAX_FRAMES, true, true, false};
  stack_walk(cpu, rules, print_frame,
             machine_exists() ? symbols_function_table(current_cpu()) : nullptr);
}

void backtrace_print_from(uint32_t context_table_pointer, int context, uint32_t pc, uint32_t sp) {
  print_header();
  auto read = [context_table_pointer, context](uint32_t address, uint32_t *word) {
    uint8_t b[4];
    // A short read answers 1 and ends the walk; the four bytes are assembled big-endian.
    if (debug_read_virtual(context_table_pointer, context, address, b, 4) != 4) return 1;
    *word = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return 0;
  };
  const stack_walk_rules rules{BACKTRACE_MAX_FRAMES, false, false, false};
  walk(nullptr, pc, sp, rules, read, print_frame,
       machine_exists() ? symbols_function_table(current_cpu()) : nullptr);
}

int function_on_stack(cpu_state *cpu, const char *name) {
  if (!cpu || !machine_exists()) return 0;
  on_stack_search s{symbols_function_table(cpu), symbol_index_by_name(name), false};
  // At most 10 frames; with traps disabled only frame 0 is checked.
  const stack_walk_rules rules{FUNCTION_ON_STACK_FRAMES, true, false, true};
  stack_walk(cpu, rules, compare_frame, &s);
  return s.found ? 1 : 0;
}
