// Host programs: finding a tool on the search path and running it without a
// shell, its standard output going to a file.
#pragma once
#include <string>
#include <vector>

// The first folder of $PATH (folders separated by ':') that holds an
// executable file of that name, joined with '/'; empty when none does. A name
// with a '/' in it is not searched.
std::string host_find_in_path(const char *name);

// Runs the program at `path` with the argument vector (argv[0] first), standard
// input from /dev/null, standard output to `stdout_path` (truncated) and
// standard error discarded; no shell takes part, so no word is interpreted.
// Returns the exit status, 127 when the program could not be started, 128 +
// the signal number when a signal ended it.
int host_run_to_file(const std::string &path, const std::vector<std::string> &argv,
                     const std::string &stdout_path);
