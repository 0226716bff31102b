/*
 * Finds the folder the executable lives in and opens uniquely named temporary files, passing the
 * platform's path and file calls through and copying their results into caller buffers.
 */
#include "lib/util/files.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/host_files.h"

namespace {
constexpr size_t executable_dir_cache_size = 1024;
constexpr size_t temp_dir_max = 260;
constexpr const char *temp_prefix = "vnd";
}  // namespace

int executable_dir(char *buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  std::string path = host_executable_path();
  if (path.empty()) return -1;
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return 0;
  // The separator is kept: for "/usr/bin/tool" the cut is at 8 and the length 9, so the buffer
  // needs 10 bytes with the NUL.
  size_t length = cut + 1;
  if (length + 1 > size) return -2;
  std::memcpy(buffer, path.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

const char *executable_dir_cached(int *length) {
  static char cache[executable_dir_cache_size];
  // The static is initialised on the first call only, so later calls return the same text and
  // code.
  static const int result = executable_dir(cache, sizeof cache);
  if (length) *length = result;
  return cache;
}

FILE *temp_file_open(char *name, size_t name_size) {
  if (name && name_size > 0) name[0] = '\0';
  std::string dir = host_temp_dir(temp_dir_max);
  std::string path;
  FILE *stream = host_temp_file_open(dir, temp_prefix, &path);
  if (!stream) return nullptr;
  if (name && name_size > 0) {
    size_t n = std::min(path.size(), name_size - 1);
    std::memcpy(name, path.data(), n);
    name[n] = '\0';
  }
  return stream;
}

int file_unlink(const char *path) {
  if (!path) return -1;
  return host_file_unlink(path);
}
