// Loading libziro puts the simulator in library mode: the host may install its output
// callback before it starts the simulator.
#include "core/process_mode.h"

namespace {

__attribute__((constructor)) void library_load() { library_mode = 1; }

}  // namespace
