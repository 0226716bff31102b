/*
 * Finds a program on $PATH and runs it without a shell, with standard input from /dev/null,
 * standard output to a file and standard error discarded, waiting for its end. Two scoped holders
 * release posix_spawn's file actions and attributes on every return. The attributes give the child
 * the signal mask that host_signals_block saved. Every failure before the child's end is known
 * returns 127.
 */
#include "platform/host_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

#include "platform/host_signals.h"

// The child gets this process's environment as it stands at the spawn.
extern char **environ;

namespace {

bool is_executable_file(const std::string &path) {
  struct stat st {};
  // stat follows symbolic links, so a link to an executable regular file counts too.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// posix_spawn's file actions, released on every path.
struct spawn_actions {
  posix_spawn_file_actions_t actions;
  bool ready;
  spawn_actions() : ready(posix_spawn_file_actions_init(&actions) == 0) {}
  ~spawn_actions() {
    if (ready) posix_spawn_file_actions_destroy(&actions);
  }
  spawn_actions(const spawn_actions &) = delete;
  spawn_actions &operator=(const spawn_actions &) = delete;
};

// posix_spawn's attributes: the program starts with the signal mask this program started
// with, so that Ctrl-C and the stop requests reach it.
struct spawn_attributes {
  posix_spawnattr_t attributes;
  bool made;
  bool ready;
  // made decides whether destroy runs, and ready is false when the mask could not be set; with no
  // saved mask, the child keeps the caller's mask.
  spawn_attributes() : made(posix_spawnattr_init(&attributes) == 0), ready(made) {
    sigset_t mask;
    if (ready && host_signals_start_mask(&mask))
      ready = posix_spawnattr_setsigmask(&attributes, &mask) == 0 &&
              posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK) == 0;
  }
  ~spawn_attributes() {
    if (made) posix_spawnattr_destroy(&attributes);
  }
  spawn_attributes(const spawn_attributes &) = delete;
  spawn_attributes &operator=(const spawn_attributes &) = delete;
};

}  // namespace

std::string host_find_in_path(const char *name) {
  if (!name || !*name) return std::string();
  for (const char *c = name; *c; ++c)
    if (*c == '/') return std::string();
  const char *path = getenv("PATH");
  if (!path) return std::string();
  const std::string list(path);
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(':', start);
    std::string dir =
        list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // "/bin::/usr/bin" or "/bin:" gives the entry "" and so "./name".
    if (dir.empty()) dir = ".";  // an empty entry is the current folder
    std::string candidate = dir;
    if (candidate.back() != '/') candidate += '/';
    candidate += name;
    if (is_executable_file(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::string();
}

int host_run_to_file(const std::string &path, const std::vector<std::string> &argv,
                     const std::string &stdout_path) {
  if (argv.empty()) return 127;
  spawn_actions fa;
  if (!fa.ready) return 127;
  // The output is opened without O_CREAT, so the file must already exist and the 0600 mode is not
  // used.
  if (posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_addopen(&fa.actions, 1, stdout_path.c_str(), O_WRONLY | O_TRUNC,
                                       0600) != 0 ||
      posix_spawn_file_actions_addopen(&fa.actions, 2, "/dev/null", O_WRONLY, 0) != 0)
    return 127;
  std::vector<char *> args;
  args.reserve(argv.size() + 1);
  // posix_spawn takes non-const pointers; the strings live in argv until the call returns.
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  spawn_attributes attributes;
  if (!attributes.ready) return 127;
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), &fa.actions, &attributes.attributes, args.data(), environ) !=
      0)
    return 127;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) break;
    // Only EINTR retries the wait; any other failure gives 127.
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}
