// The memory commands: mem, memh and memb show physical memory as words,
// half-words or bytes, vmem, vmemh and vmemb the same at virtual addresses of
// the current processor; wmems and vwmems write a NUL-terminated string.
#pragma once
#include <tcl.h>

struct tclsh;

void register_cmd_mem();
void register_cmd_wmems();
void register_cmd_vwmems();

// The display core: "?-options? address ?len?" after objv[depth]; unit 4 or 2.
int mem_display_words(Tcl_Interp *interp, int objc, int depth, Tcl_Obj *const objv[],
                      tclsh *session, int virtual_flag, int unit);
int mem_display_bytes(Tcl_Interp *interp, int objc, int depth, Tcl_Obj *const objv[],
                      tclsh *session, int virtual_flag);
