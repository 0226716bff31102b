// The command families of the program, registered in one fixed order.
#pragma once

using initcall_fn = void (*)();

// Every initialiser in table order.
void initcalls_run_all();
void run_initcalls();
// The initialisers in table order (null-terminated), for listings and tests.
const initcall_fn *initcalls_table();
// Checks the Tcl library, then registers the user commands of the devices and the
// command families. 0, or 1 when the Tcl library is refused.
int tcl_library_init(const char *program_name);
