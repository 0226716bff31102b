// Start-up settings that shape the processor core; the option parser writes them
// into the machine (core_config(), and ba_optimisation() for "-bopt": a branch-always
// to itself powers the processor down until an interrupt).
#pragma once
#include <cstdint>

struct cpu_config {
  int nov8 = 0;              // "-nov8": no V8 multiply and divide
  int mul_cycles = 4;        // "-mul"
  int mac = 0;               // "-mac": UMAC, SMAC and %asr18
  int sparclite = 0;         // "-sparclite": DIVScc
  int rfpart = 0;            // "-rfpart": %asr20
  int upcounter = 0;         // "-upcounter": %asr22, %asr23
  int cas = 1;               // "-cas" / "-nocas"
  int branch_predict = 0;    // "-bp": a taken branch costs one cycle
  int no_break_on_trap = 0;  // "-nb"
  int break_on_error = 0;    // "-bz"
  int nofpu = 0;             // "-nofpu"
  int verbose = 0;           // "-v" level
  int show_window = 0;       // "-set a": disassembly window after every run
  int intdbg = 0;            // "-intdbg": trace the signal handling
};
