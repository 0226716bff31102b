// Work that grows with its arguments (listings, walks, writes of many words) asks
// between steps whether it should stop: Ctrl-C, a debugger break or a stop request.
// The console installs the check of the session that runs the command; without one
// nothing interrupts.
#pragma once
#include <cstdint>

using work_check_fn = bool (*)(void *data);
struct work_check {
  work_check_fn fn = nullptr;
  void *data = nullptr;
};

// Installs the calling thread's check and returns the one it replaces.
work_check work_check_install(work_check check);
// True once the calling thread's check says stop.
bool work_interrupted();

// Asks the check once every `every` steps, so that a check that looks at a socket
// costs nothing next to the work. stop() stays true once it was.
class work_poll {
 public:
  explicit work_poll(uint32_t every = 64) : every_(every) {}
  bool stop() {
    if (stopped_) return true;
    if (++steps_ < every_) return false;
    steps_ = 0;
    stopped_ = work_interrupted();
    return stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  uint32_t every_;
  uint32_t steps_ = 0;
  bool stopped_ = false;
};
