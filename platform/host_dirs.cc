/*
 * Checks and creates folders and finds the per-user data folder, falling back to the home folder.
 */
#include "platform/host_dirs.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>

#include "platform/host_files.h"

bool host_is_directory(const char *path) {
  struct stat st {};
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool host_make_directories(const std::string &path) {
  if (path.empty()) return false;
  // Every prefix that ends before a separator, then the whole path.
  for (size_t i = 1; i <= path.size(); ++i) {
    // For /a/b this tries /a and then /a/b; starting at 1 keeps a leading separator from giving an
    // empty prefix.
    if (i < path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    // An existing prefix is accepted here; only the whole path is checked to be a folder.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return host_is_directory(path.c_str());
}

std::string host_user_data_dir() {
  const char *xdg = std::getenv("XDG_DATA_HOME");
  std::string dir;
  if (xdg && xdg[0] == '/') {
    dir = xdg;
  } else {
    dir = host_home_dir();
    if (dir.empty()) return dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // Trailing separators were dropped first, so "/home/u/" gives "/home/u/.local/share".
    dir += "/.local/share";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}
