// Simulated memory as the running program sees it: the stack words of frames
// whose register windows are not yet written to memory come from the windows.
#pragma once
#include <cstdint>

#include "core/cpu.h"

// Reads length bytes at the virtual address, translated by the processor's
// MMU page by page. Unless the flat-window mode ("-mflat") is on, a word-aligned
// range is read word by word and a word in the save area of a window of the
// processor's window order (cpu_window_order) comes from that window's
// registers, in target byte order. Returns the bytes read: a word or page that
// cannot be read ends the read.
uint32_t target_read_with_windows(cpu_state *cpu, uint32_t address, void *buffer, uint32_t length);

// The big-endian word at the address as above; 0 when it was read.
int target_read_word(cpu_state *cpu, uint32_t address, uint32_t *value);

// The write counterpart: a word of an aligned range that falls in a save area
// goes into the window's register (from target byte order), every other byte
// to memory at the translated address. A translated address below
// 0x20000000 is moved up by low_offset (0 for none: "-aout" images). Returns
// the bytes written.
uint32_t target_write_with_windows(cpu_state *cpu, uint32_t address, const void *bytes,
                                   uint32_t length, uint32_t low_offset);
