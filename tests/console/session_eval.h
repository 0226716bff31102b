// Evaluates a script in a session the way the prompt does; shared by the session fixtures.
#pragma once

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "lib/ui/console/tclsh.h"

namespace console_test {

// The result text; *code (when given) gets the Tcl return code.
inline std::string session_eval(tclsh *session, const std::string &script, int *code) {
  Tcl_Obj *obj = Tcl_NewStringObj(script.c_str(), static_cast<int>(script.size()));
  Tcl_IncrRefCount(obj);
  Tcl_Obj *result = nullptr;
  int rc = TCL_ERROR;
  EXPECT_EQ(tclsh_eval(session, obj, TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT, &result, &rc), 0);
  Tcl_DecrRefCount(obj);
  std::string text = result ? Tcl_GetString(result) : "";
  if (result) Tcl_DecrRefCount(result);
  if (code) *code = rc;
  return text;
}

}  // namespace console_test
