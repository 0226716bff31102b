#include "platform/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

void host_std_descriptors_hold() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // /dev/null opened against the descriptor's direction.
    const int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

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
    const int error = errno;
    close(fd);
    unlink(buffer.data());
    errno = error;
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

int host_file_open_regular(const char *path, FILE **file, uint64_t *size) {
  *file = nullptr;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno ? errno : EIO;
  struct stat st {};
  int err = fstat(fd, &st) != 0 ? errno : 0;
  if (err == 0 && !S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (err == 0) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *file = fdopen(fd, "rb");
    if (!*file) err = errno ? errno : EIO;
  }
  if (err != 0) {
    close(fd);
    return err;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return 0;
}

FILE *host_file_create(const char *path, std::string *why, bool append) {
  // Non-blocking: opening a named pipe without a reader would wait for one.
  const int fd = open(
      path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
      0666);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    *why = error == ENXIO && stat(path, &st) == 0 && S_ISFIFO(st.st_mode) ? HOST_NO_READER
                                                                          : std::strerror(error);
    return nullptr;
  }
  // A pipe with a reader takes what is written as a terminal does.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE *file = fdopen(fd, append ? "a" : "w");
  if (!file) {
    *why = std::strerror(errno);
    close(fd);
  }
  return file;
}

int host_file_truncate(FILE *file, uint64_t size) {
  if (std::fflush(file) != 0) return errno ? errno : EIO;
  if (ftruncate(fileno(file), static_cast<off_t>(size)) != 0) return errno;
  return std::fseek(file, static_cast<long>(size), SEEK_SET) == 0 ? 0 : errno;
}

int host_file_close_written(FILE *file, int earlier_error) {
  int error = earlier_error;
  if (std::fflush(file) != 0 && error == 0) error = errno;
  if (std::ferror(file) && error == 0) error = EIO;
  if (std::fclose(file) != 0 && error == 0) error = errno;
  return error;
}

int host_check_regular(const char *path, size_t max_bytes, std::string *reason) {
  reason->clear();
  struct stat st {};
  if (stat(path, &st) != 0) {
    if (errno == ENOENT) return HOST_FILE_MISSING;
    *reason = std::strerror(errno);
    return HOST_FILE_REFUSED;
  }
  if (S_ISDIR(st.st_mode))
    *reason = std::strerror(EISDIR);
  else if (!S_ISREG(st.st_mode))
    *reason = HOST_NOT_REGULAR;
  else if (static_cast<unsigned long long>(st.st_size) > max_bytes)
    *reason = HOST_TOO_LARGE;
  return reason->empty() ? 0 : HOST_FILE_REFUSED;
}

namespace {

// New files of a save carry the program's tag, so that no file of the user's beside the
// target ever has a save's name.
constexpr char kSaveTag[] = "ziro-save-";

// The name mkstemp gives a file of a save: the prefix, then six letters or digits.
bool is_save_name(const char *name, const std::string &prefix) {
  if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
  const char *rest = name + prefix.size();
  size_t n = 0;
  for (; rest[n]; ++n) {
    const char c = rest[n];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return n == 6;
}

// True when the open file's first bytes are start.
bool begins_with(int fd, const std::string &start) {
  std::string head(start.size(), '\0');
  size_t n = 0;
  while (n < head.size()) {
    const ssize_t got = read(fd, &head[n], head.size() - n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    n += static_cast<size_t>(got);
  }
  return head == start;
}

// A save holds its new file locked until the file has its place, so a file of a save whose
// process was killed is the only one by that name that nobody holds. Such a file, private
// to its owner as a save makes it, is removed only when it holds what a save writes: it
// begins with start, or is empty (killed before its first bytes were written out).
void remove_killed_saves(const std::string &dir, const std::string &prefix,
                         const std::string &start) {
  DIR *folder = opendir(dir.c_str());
  if (!folder) return;
  while (const dirent *entry = readdir(folder)) {
    if (!is_save_name(entry->d_name, prefix)) continue;
    const std::string path = dir + entry->d_name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) == 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        (st.st_size == 0 || begins_with(fd, start)))
      unlink(path.c_str());
    close(fd);
  }
  closedir(folder);
}

}  // namespace

int host_file_replace(const char *path, const std::string &start,
                      const std::function<int(FILE *)> &write, std::string *why) {
  std::string target = host_full_path(path);
  if (target.empty()) target = path;
  if (host_check_regular(target.c_str(), SIZE_MAX, why) == HOST_FILE_REFUSED) return -1;
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
  const std::string prefix =
      "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + "." + kSaveTag;
  std::string temp;
  FILE *file = nullptr;
  int held = -1;  // the new file's lock, kept until it has its place
  errno = 0;
  // A later save may take the new file for a killed save's in the moment before it is held.
  for (int tries = 0; !file && tries < 3; ++tries) {
    file = host_temp_file_open(dir, prefix.c_str(), &temp);
    if (!file) break;
    held = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
    if (held >= 0 && flock(held, LOCK_EX) != 0) {
      close(held);  // a folder without locks: nothing there is removed either
      held = -1;
    }
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || st.st_nlink > 0) break;
    if (held >= 0) close(held);
    held = -1;
    std::fclose(file);
    file = nullptr;
    errno = ENOENT;
  }
  if (!file) {
    *why = std::strerror(errno ? errno : EIO);
    return -1;
  }
  int error = write(file);
  if (error == 0 && std::fflush(file) != 0) error = errno;
  if (error == 0 && fsync(fileno(file)) != 0) error = errno;
  error = host_file_close_written(file, error);
  if (error == 0 && std::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) unlink(temp.c_str());
  if (held >= 0) close(held);
  remove_killed_saves(dir, prefix, start);
  if (error == 0) return 0;
  *why = std::strerror(error);
  return -1;
}

int host_wait_readable(int fd, host_stop_check stop) {
  constexpr int kStepMs = 100;
  for (;;) {
    if (stop.fn && stop.fn(stop.data)) return EINTR;
    struct pollfd ready = {fd, POLLIN, 0};
    const int r = poll(&ready, 1, kStepMs);
    if (r > 0) return 0;
    if (r < 0 && errno != EINTR) return errno;
  }
}

bool host_readable_now(int fd) {
  struct pollfd ready = {fd, POLLIN, 0};
  int r = 0;
  do r = poll(&ready, 1, 0);
  while (r < 0 && errno == EINTR);
  // A failed poll says nothing of the descriptor: the read itself reports what is wrong.
  return r != 0;
}

int host_read_whole(const char *path, size_t max_bytes, host_stop_check stop, std::string *text,
                    int *error) {
  text->clear();
  *error = 0;
  // Without O_NONBLOCK the open of a FIFO would wait for a writer.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return HOST_FILE_REFUSED;
  }
  struct stat st {};
  int rc = 0;
  if (fstat(fd, &st) != 0) {
    *error = errno;
    rc = HOST_FILE_REFUSED;
  } else if (S_ISDIR(st.st_mode)) {
    *error = EISDIR;
    rc = HOST_FILE_REFUSED;
  } else if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > max_bytes) {
    *error = EFBIG;
    rc = HOST_FILE_REFUSED;
  }
  // Only a regular file always has its bytes at hand; anything else may make the read wait,
  // and a FIFO opened before its writer reads as ended until the writer has come.
  const bool waits = !S_ISREG(st.st_mode);
  char buffer[65536];
  while (rc == 0) {
    if (waits && (*error = host_wait_readable(fd, stop)) != 0) {
      rc = HOST_FILE_READ_FAILED;
      break;
    }
    // One byte beyond the limit tells a text that is too long.
    const size_t room = max_bytes - text->size() + 1;
    const ssize_t n = read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      *error = errno;
      rc = HOST_FILE_READ_FAILED;
    } else if (n == 0) {
      break;
    } else if (text->size() + static_cast<size_t>(n) > max_bytes) {
      *error = EFBIG;
      rc = HOST_FILE_REFUSED;
    } else {
      text->append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  if (rc != 0) text->clear();
  return rc;
}

const char *host_read_error_text(int error) {
  return error == EFBIG ? HOST_TOO_LARGE : std::strerror(error);
}

bool host_path_readable(const char *path) { return path && access(path, R_OK) == 0; }

int host_open_error() {
  // The root folder always exists: only the process's or the system's limits refuse it.
  const int fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}
