/*
 * Holds the one session runner, which stays null until a debugger back-end installs it.
 */
#include "libloader/gdb/gdb_custom_io.h"

gdb_custom_io_fn gdb_session_run_custom_io = nullptr;
