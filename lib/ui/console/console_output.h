// The output routes' shell route: while a command runs on the session's interpreter
// thread, everything the simulator prints goes through the session's standard output.
#pragma once

struct tclsh;

// Publishes the session (null withdraws it) to the output routes.
void console_output_set_session(tclsh *session);
tclsh *console_output_session();
