// The program's own command ziro, which carries the older command words: run
// control, image loading, memory writes, register and FPU displays,
// backtraces, threads, printing, settings and listings.
#pragma once
#include <tcl.h>

void register_cmd_ziro();

// argv[0] is the command word (any prefix that selects it), argv[1..] its
// arguments. 0 success, 1 failure; the Tcl result is set only for an unknown
// word and by the run words.
int exec_legacy_command(Tcl_Interp *interp, int argc, const char *const *argv);
