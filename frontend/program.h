// The program's entry and its start-up sequence: the command line becomes a
// ready simulated system, the console takes over, and one clean-up runs when
// the program ends.
#pragma once
#include <atomic>

#include "core/process_mode.h"

struct aterm_set;
struct cli;
struct cli_outfilter;
struct program_env;
struct tclsh;

extern aterm_set *program_terminals;
extern program_env *program_env_ptr;
// Published while the console runs (null otherwise): the output routes, the
// signal thread and the debugger link reach the console through them.
extern std::atomic<tclsh *> current_session;
extern std::atomic<cli_outfilter *> console_outfilter_obj;
extern std::atomic<cli *> console_cli;

int main_body(int argc, char **argv);
// Library mode: the console session of the library (start-up creates it); 0 or 1.
int lib_console_init();
// Ends the library's session (its thread too) and releases its host endpoint.
void lib_console_free();
// tcl_eval_print on the library's session, on its thread: 0 or 1.
int library_eval_print(const char *text);
// argv without the program name: 0 success, nonzero failure (also when a stop request
// or Ctrl-C came during start-up).
int startup_run(int argc, char **argv);

// Functions run at clean-up, in registration order.
void exit_handler_add(void (*function)(void *data), void *data);
void cleanup_at_exit();
void exit_cleanup(void *unused);
void exit_cleanup_hook();

// The console: its exit code.
int console_run(program_env *env);
cli *console_create(program_env *env);
// The signal thread's way into the console.
void console_request_break(cli *console);
void console_request_stop(cli *console);

aterm_set *aterm_set_create();
void aterm_set_free(aterm_set *set);

// The shell parameters of the program's console session, and its "-u" terminal.
struct tclsh_params;
void shell_params_fill(program_env *env, tclsh_params *p);
void shell_params_set_uart(program_env *env, tclsh_params *p);

// Console hooks.
int console_log_write(void *user, const char *channel, const char *data, int length);
void console_message_printf(void *user, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void stdout_flush(void *user);
