// The program environment: the variable manager with the program's variables and the
// command manager that the shell session installs; the console's folders; and the
// evaluation of a command string in the session.
#pragma once

#include <tcl.h>

struct varmgr;
struct cmdmgr;
struct tclsh;

struct program_env {
  varmgr *vars;
  cmdmgr *cmds;
};

program_env *program_env_create();
void program_env_free(program_env *env);

// The device register variables, ziro_simtime, ziro_freq, ziro_args and
// program::settings::nb|bz|ni, names lower-cased.
varmgr *program_vars_create();
// Where start-up keeps the text of ziro_args (the merged argument list, quoted).
void program_vars_set_args_text(char *const *text);
void program_vars_free(varmgr *vars);

// Folders ending in "/", or null: the share folder (its tcl/tcl8.6 holds the Tcl library)
// and the per-user data folder, created on first use; the data folder is named also when it
// cannot be made, and is null only when no home folder is known.
const char *share_dir();
const char *app_data_dir();

// Evaluates the text globally in the session and keeps the result as the last result.
// 0, or 1 after printing why.
int tcl_eval_print(tclsh *session, const char *text);
Tcl_Obj *tcl_last_result();
