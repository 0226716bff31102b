#include "core/interruptible.h"

namespace {

// Per thread: a threaded shell session runs its commands on its own thread.
thread_local work_check installed;

}  // namespace

work_check work_check_install(work_check check) {
  work_check previous = installed;
  installed = check;
  return previous;
}

bool work_interrupted() { return installed.fn && installed.fn(installed.data); }
