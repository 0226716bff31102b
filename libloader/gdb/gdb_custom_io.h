// One debugger session over byte functions that a host program supplies instead of a
// TCP connection. The debugger back-end installs the runner when it starts; the library
// interface calls it.
#pragma once

struct gdb_custom_io {
  // Reads up to length bytes into buffer: the count read, 0 at the end, below 0 on error.
  int (*receive)(void *user, char *buffer, int length);
  // Writes length bytes: the count written, below 0 on error.
  int (*send)(void *user, const char *data, int length);
  void *user;
};

// Serves one debugger session over the functions and returns when it ends: 0, or nonzero
// when the session could not be served. Null while no back-end is installed.
using gdb_custom_io_fn = int (*)(const gdb_custom_io *io);
extern gdb_custom_io_fn gdb_session_run_custom_io;
