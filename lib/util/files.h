// The executable's folder and temporary files.
#pragma once
#include <cstddef>
#include <cstdio>

// The executable's path up to and including its last '/' or '\'. Returns the length,
// -1 when the path cannot be read, -2 when it does not fit, 0 (empty text) when there
// is no separator or no buffer.
int executable_dir(char *buffer, size_t size);
// The same, computed once into a static 1024-byte buffer; *length gets the result code.
const char *executable_dir_cached(int *length);

// A new unique file "vnd..." in the temporary folder, open for reading and writing.
// Its name is copied to name (truncated to name_size). Null on failure.
FILE *temp_file_open(char *name, size_t name_size);
int file_unlink(const char *path);
