// Everything printed through the shell output route while a test runs, kept
// in one text the test reads back.
#pragma once
#include <cstddef>
#include <string>
#include <utility>

#include "core/output.h"

namespace test_common {

inline std::string &captured() {
  static std::string text;
  return text;
}
inline bool capture_active() { return true; }
inline void capture_write(const char *text, size_t length) { captured().append(text, length); }
inline const shell_output_hooks capture_hooks = {capture_active, capture_write};

// Routes the output into captured(), emptied first.
inline void capture_start() {
  output_set_shell_hooks(&capture_hooks);
  captured().clear();
}
inline void capture_stop() { output_set_shell_hooks(nullptr); }

// Output printed since the last call.
inline std::string take_output() {
  std::string s = std::move(captured());
  captured().clear();
  return s;
}

}  // namespace test_common
