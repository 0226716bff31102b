// The register windows that hold a program's frames and are not yet written to
// its stack, oldest first. The stack walks of the backtraces, the profiler and
// the debugger link read a frame's save area from these windows.
#pragma once
#include <cstdint>

#include "core/cpu.h"

// Rebuilds cpu->window_order: pairs {window, that window's %o6} from the oldest
// resident window (the one above the invalid window of WIM) down to CWP. With
// no invalid window only CWP is listed.
void cpu_window_order(cpu_state *cpu);

inline int cpu_window_order_size(const cpu_state *cpu) { return cpu->window_order_count; }
inline uint32_t cpu_window_order_window(const cpu_state *cpu, int i) {
  return static_cast<uint32_t>(cpu->window_order[2 * i]);
}
inline uint32_t cpu_window_order_sp(const cpu_state *cpu, int i) {
  return static_cast<uint32_t>(cpu->window_order[2 * i + 1]);
}

// The window of the list whose save area (its %o6 to %o6 + 63) holds address,
// or -1; the first in list order wins. *word is that stack word as the window
// holds it (locals, then ins).
int cpu_window_save_area_word(const cpu_state *cpu, uint32_t address, uint32_t *word);
// The same for a write: the stack word goes into the window's register instead
// of memory. The window, or -1 when no save area holds the address.
int cpu_window_save_area_store(cpu_state *cpu, uint32_t address, uint32_t word);
// Whether any window's save area overlaps [address, address + length).
bool cpu_window_save_area_overlaps(const cpu_state *cpu, uint32_t address, uint32_t length);
