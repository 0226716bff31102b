/*
 * Builds the Tcl command text that sources or batch-runs a script file, with the file name and the
 * prefix each quoted as one literal word.
 */
#include "lib/ui/console/script_command.h"

#include <tcl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/util/format.h"

namespace {

// One literal Tcl word for the text.
std::string tcl_word(const char *text) {
  // Text without a brace or backslash is simply braced, so "a b.tcl" gives {a b.tcl}; any other
  // text is quoted by Tcl_Merge.
  if (!std::strpbrk(text, "{}\\")) return std::string("{") + text + "}";
  const char *element = text;
  char *merged = Tcl_Merge(1, &element);
  std::string word = merged ? merged : "{}";
  Tcl_Free(merged);
  return word;
}

}  // namespace

char *script_run_command(const char *file, int echo, const char *prefix) {
  const std::string f = tcl_word(file ? file : "");
  char *out = nullptr;
  if (!echo)
    format_alloc(&out, "::source [file normalize %s]", f.c_str());
  else if (!prefix)
    format_alloc(&out, "::batch -echo [file normalize %s]", f.c_str());
  else
    format_alloc(&out, "::batch -echo -prefix %s [file normalize %s]", tcl_word(prefix).c_str(),
                 f.c_str());
  return out;
}
