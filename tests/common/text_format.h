// printf into a std::string, for expected texts computed on the host.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

namespace test_common {

__attribute__((format(printf, 1, 2))) inline std::string fmt(const char *format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

}  // namespace test_common
