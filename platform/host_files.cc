#include "platform/host_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

std::string host_executable_path() {
  // The link's target may be longer than any fixed guess; grow until it fits.
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buffer.size())
      return std::string(buffer.data(), static_cast<size_t>(n));
    if (buffer.size() >= (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

namespace {
bool is_directory(const char *path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

std::string host_temp_dir(size_t max_length) {
  const char *env = getenv("TMPDIR");
  std::string dir;
  if (env && *env && is_directory(env))
    dir = env;
  else if (is_directory("/tmp"))
    dir = "/tmp";
  else
    return std::string();
  if (dir.size() > max_length) return std::string();
  return dir;
}

FILE *host_temp_file_open(const std::string &dir, const char *prefix, std::string *name) {
  if (dir.empty()) return nullptr;
  std::string templ = dir;
  if (templ.back() != '/') templ += '/';
  templ += prefix;
  templ += "XXXXXX";
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  int fd = mkstemp(buffer.data());
  if (fd < 0) return nullptr;
  FILE *stream = fdopen(fd, "w+b");
  if (!stream) {
    close(fd);
    unlink(buffer.data());
    return nullptr;
  }
  if (name) *name = buffer.data();
  return stream;
}

int host_file_unlink(const char *path) { return unlink(path) == 0 ? 0 : -1; }

std::string host_full_path(const std::string &path) {
  char *full = realpath(path.c_str(), nullptr);
  if (!full) return std::string();
  std::string result(full);
  std::free(full);
  return result;
}

std::string host_home_dir() {
  const char *env = getenv("HOME");
  if (env && *env) return env;
  // getpwuid_r with a buffer that grows until the entry fits.
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry {};
    struct passwd *found = nullptr;
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir) return std::string();
    return found->pw_dir;
  }
}

bool host_path_exists(const char *path) {
  struct stat st {};
  return path && stat(path, &st) == 0;
}

FILE *host_file_create(const char *path, std::string *why) {
  static const char kBlocks[] = "a named pipe or socket can block the program";
  // Non-blocking: opening a named pipe without a reader would wait for one.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    *why = errno == ENXIO ? kBlocks : std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    *why = kBlocks;
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE *file = fdopen(fd, "w");
  if (!file) {
    *why = std::strerror(errno);
    close(fd);
  }
  return file;
}

int host_file_close_written(FILE *file, int earlier_error) {
  int error = earlier_error;
  if (std::fflush(file) != 0 && error == 0) error = errno;
  if (std::ferror(file) && error == 0) error = EIO;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  return error;
}
