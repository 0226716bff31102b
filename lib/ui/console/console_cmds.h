// The console's own commands (complete::parse, quit, batch, package, echotrace, shell,
// exit, nolog, silent, source, open) and the prelude.
#pragma once

struct tclsh;

void cmd_quit_init();
void cmd_batch_init();
void cmd_package_init();
void cmd_echotrace_init();
void cmd_shell_init();
void cmd_exit_init();
void cmd_nolog_init();
void cmd_silent_init();
void cmd_source_init();
void cmd_open_init();

// The prelude: older command words as aliases of the program's command, the unknown
// hook, and the completion helpers. Evaluated after phase 0 of the session.
const char *console_prelude_script();
void console_prelude_hook(void *user, tclsh *session);
