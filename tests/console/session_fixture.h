// A shell session built by the test, as the console builds its own: the program's
// command families, the prelude, output through the session's channels, and every
// byte shown or logged kept for comparison.
#pragma once
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "lib/ui/console/program_env.h"
#include "lib/ui/console/tclsh.h"
#include "system/machine.h"

namespace console_test {

// What a session's streams and log hook received.
struct capture {
  std::string shown;
  std::string shown_err;
  std::string logged;
  std::string log_channels;  // the channel name of every log call, one per line
  std::string messages;      // the session's warnings
};

// The program's command families plus the test's own commands, registered once.
void register_commands();
// The program's command families, less those that the fixture replaces with
// stand-ins (symbols, info reg and info sys answer without a machine).
void run_program_initcalls();

// Parameters of a session that writes into the capture, with the prelude.
tclsh_params session_params(capture *c, program_env *env, const char *name, void *owner);

class Session : public ::testing::Test {
 protected:
  machine_scope machine;
  void SetUp() override;
  void TearDown() override;

  // Evaluates globally as the console does: the result text, the code in *code.
  std::string eval(const std::string &script, int *code = nullptr);
  std::string ok(const std::string &script);     // must succeed
  std::string fails(const std::string &script);  // must fail: the message

  capture out;
  program_env *env = nullptr;
  tclsh *session = nullptr;
};

}  // namespace console_test
