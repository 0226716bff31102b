// The remaining commands of the prompt: symbols, processor selection, device
// registers and the system listing, device debug flags, entry points and the
// debugger server.
#pragma once

void register_cmd_symbols();  // symbols, symbols lookup|list|clear
void register_cmd_gdb();      // gdb, gdb reset|postload
void register_cmd_info();     // info reg, info sys
void register_cmd_cpu();      // cpu, cpu active
void register_cmd_dbgon();    // dbgon, dbgon list
void register_cmd_ep();       // ep, ep clear
