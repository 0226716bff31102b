/*
 * Names the debugger's signal numbers by a linear search of a ten-entry table; numbers not in it
 * get "SIGUNKNOWN".
 */
#include "core/signal_name.h"

namespace {

struct signal_row {
  int number;
  const char *name;
};
constexpr signal_row signal_rows[] = {
    {1, "SIGHUP"}, {2, "SIGINT"},  {4, "SIGILL"},   {5, "SIGTRAP"},  {7, "SIGEMT"},
    {8, "SIGFPE"}, {10, "SIGBUS"}, {11, "SIGSEGV"}, {15, "SIGTERM"}, {17, "SIGSTOP"},
};

}  // namespace

const char *signal_name(int signal) {
  for (const signal_row &r : signal_rows)
    if (r.number == signal) return r.name;
  return "SIGUNKNOWN";
}
