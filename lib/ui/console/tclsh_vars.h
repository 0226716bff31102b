// The program's typed variables as Tcl variables of a session, and the session's own
// ::program::interrupt and ::program::evaluating.
#pragma once

struct tclsh;

// Observes the session's variable manager: every variable becomes a traced Tcl variable.
void tclsh_vars_attach(tclsh *session);
void tclsh_vars_detach(tclsh *session);
// ::program::interrupt and ::program::evaluating with their traces.
void tclsh_special_vars_attach(tclsh *session);
