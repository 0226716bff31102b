// The program's entry.
#include "frontend/program.h"
#include "platform/host_signals.h"

namespace {

// Runs before every constructor: a console signal that comes while the program loads
// waits for the signal thread instead of ending the process.
void block_console_signals(int, char **, char **) { host_signals_block(); }
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const block_at_load)(int, char **, char **) = block_console_signals;

}  // namespace

int main(int argc, char **argv) { return main_body(argc, argv); }
