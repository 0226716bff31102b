// Breakpoints and watchpoints of the processors. Every processor holds its own
// array of each kind, so one breakpoint can stand on a subset of the
// processors; breakpoints and watchpoints share one id counter, and ids are
// never reused. The debugger link owns the ids it set and removes them when
// its session ends. The tables hang from the machine (breakpoint_state()).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Allocates every processor's arrays at the current capacities and clears the
// id counter, the totals and every processor's counts and watchpoint-hit flag.
// 0, or 1 after "Could not allocate memory for %u breakpoints and %u watchpoints\n".
int breakpoints_init();

// Adds a breakpoint (watchpoint) at the address, unchanged, on the configured
// processors of the mask, printing "breakpoint %u at 0x%08x:  %s%s\n"
// ("watchpoint %d at 0x%08x\n") when asked. A mask that names no configured
// processor adds nothing and takes no id. 0 with the new id in *id (when
// given), or 1.
int breakpoint_add(uint32_t address, uint32_t mask, int print, uint32_t *id);
int watchpoint_add(uint32_t address, uint32_t mask, int print, uint32_t *id);
// The same, 1 for the mask 0.
int breakpoint_add_checked(uint32_t address, uint32_t mask, int print, uint32_t *id);
int watchpoint_add_checked(uint32_t address, uint32_t mask, int print, uint32_t *id);

// Removes the id from every processor; 0 when some processor held it, else 1.
int breakpoint_delete(uint32_t id);
int watchpoint_delete(uint32_t id);
void breakpoints_delete_all();
void watchpoints_delete_all();

// Prints the listing of both kinds and appends its Tcl list form to *text:
// one element {id address mask type enabled cpus {symbol} {}} per id, then a blank.
void breakpoints_print(std::string *text);
// Appends the processors of the mask ("%i", blank separated), in braces when
// asked and there are several.
void cpu_mask_format(uint32_t mask, std::string *text, int braces);

// The debugger link's breakpoints and watchpoints: set on every processor and
// remembered as the debugger's. Insert: 0, or 1 when nothing was set.
// Remove (by address, two low bits cleared): 0 when something was removed.
int gdb_breakpoint_insert(uint32_t address);
int gdb_watchpoint_insert(uint32_t address);
int gdb_breakpoint_remove(uint32_t address);
int gdb_watchpoint_remove(uint32_t address);
// Deletes every breakpoint and watchpoint the debugger set (end of a session);
// the user's stay.
void gdb_breakpoints_clear();

// The debugger's id list on its own. Add: 0, or 1 when it cannot grow.
int gdb_ids_add(uint32_t id);
int gdb_ids_remove(uint32_t id);  // 0 when it was there
bool gdb_ids_contains(uint32_t id);

// Mask of the processors whose arrays hold the id.
uint32_t breakpoint_cpu_mask(uint32_t id);
// 1 when found, with *kind 0 for a breakpoint or 1 for a watchpoint.
int breakpoint_lookup(uint32_t id, int *kind, uint32_t *address);
// Clears the id counter, both totals, all counts and the watchpoint-hit flags, keeping the arrays.
void breakpoints_reset();

// The allocator of the arrays and of the debugger's id list (realloc by
// default); tests replace it to make growth fail.
extern void *(*breakpoint_allocator)(void *block, size_t size);
