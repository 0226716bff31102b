// The Tcl command that runs a script file: what start-up appends for the rc file and "-c".
#pragma once

// A new heap text (released with free()), or null when out of memory:
//   "::source [file normalize {FILE}]" without echo,
//   "::batch -echo [file normalize {FILE}]" with echo and no prefix,
//   "::batch -echo -prefix {PREFIX} [file normalize {FILE}]" with echo and a prefix.
// A name with a brace or a backslash is quoted as a Tcl list element instead of braced,
// so that no name can end the word early and add commands.
char *script_run_command(const char *file, int echo, const char *prefix);
