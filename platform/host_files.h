// Host paths: the running executable and temporary files.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

// Full path of the running executable, or an empty text when it cannot be read.
std::string host_executable_path();

// Folder for temporary files: $TMPDIR when it names an existing folder, else /tmp.
// Empty when neither exists or the name is longer than max_length.
std::string host_temp_dir(size_t max_length);

// Creates a new, unique file "<dir>/<prefix>XXXXXX" readable and writable by the owner
// and opens it for binary update. Returns the stream (or null) and stores the file's name.
FILE *host_temp_file_open(const std::string &dir, const char *prefix, std::string *name);

// Removes a file; 0 or -1.
int host_file_unlink(const char *path);

// The absolute path with symbolic links and "." and ".." resolved, for a path
// that exists; empty otherwise.
std::string host_full_path(const std::string &path);
// The user's home folder: $HOME when set and not empty, else the password database's
// entry of the current user; empty when neither is known.
std::string host_home_dir();
// True when the path names something that exists (any kind of file).
bool host_path_exists(const char *path);

// Opens a file for writing, created or emptied, without ever waiting for it: a named
// pipe or a socket is refused, since its writes can block until a reader comes.
// Null with the reason in *why.
FILE *host_file_create(const char *path, std::string *why);
// Flushes and closes a file that was written; the error number of the first failure,
// counting one the writer saw earlier (earlier_error), or 0 when all of it was written.
int host_file_close_written(FILE *file, int earlier_error);
