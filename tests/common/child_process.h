// Runs a piece of a test in a child process and collects its standard output and exit
// status: for code that ends the process (help options) or changes process-wide settings.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace test_common {

struct child_result {
  int status;  // the exit status, or 128 + the signal that ended the child
  std::string output;
};

// body's result becomes the exit status unless body ends the process itself.
inline child_result run_in_child(const std::function<int()> &body) {
  std::fflush(stdout);
  std::fflush(stderr);
  int fds[2];
  if (pipe(fds) != 0) return {-1, "pipe failed"};
  pid_t pid = fork();
  if (pid < 0) return {-1, "fork failed"};
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    int rc = body();
    std::fflush(stdout);
    _exit(rc);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return {WEXITSTATUS(status), out};
  return {128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0), out};
}

}  // namespace test_common
