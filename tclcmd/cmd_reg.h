// The Tcl command reg: a processor's registers by name (set with a value
// after the name), windows by number, and the register names for completion.
#pragma once

struct cpu_state;

void register_cmd_reg();
// The state lines of a register listing: PSR, WIM, TBR, Y, then PC and nPC
// with their instructions, and the error-mode note.
void reg_print_state(cpu_state *cpu);
