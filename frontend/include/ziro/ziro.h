/* The ziro simulator as a library (libziro): a host program starts it from one argument
 * text, sends it Tcl commands, runs it, reads and writes processor registers and memory
 * words, attaches the terminals itself and may serve the debugger over its own byte
 * functions. Functions answer 0 for success unless said otherwise; before the simulator has
 * started, every call that needs it answers its error code (below) and does nothing else.
 *
 * Threads: the simulator is used from one thread, the session's, which runs the simulation
 * and the Tcl commands and calls the hooks. Without "-tclwt" that is the thread that called
 * ziro_init: from another thread every call that needs the simulator answers as before the
 * start, without a message (halt_and_exit returns). With "-tclwt" the session has a thread
 * of its own: a call from any other thread waits until that thread has finished the run or
 * command under way and made the call; a hook's calls are made at once. */
#ifndef ZIRO_ZIRO_H
#define ZIRO_ZIRO_H

#include <stdarg.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- Start and session --- */

/* Starts the simulator with the options of the text (as on the program's command line,
 * without the program name): 0, or 1 after a message. A failed start leaves nothing
 * behind: every other call then answers as before ziro_init. The options set process-wide
 * state, so the simulator starts once per process: a later call, after a success or a
 * failure, prints "ziro_init can only be called once per process" and answers
 * ZIRO_INIT_CALLED_BEFORE; a call during another thread's start waits for its end. Only
 * a text that cannot be split into words (an unclosed quote) fails before any option is
 * read, and a later call may start the simulator. */
#define ZIRO_INIT_CALLED_BEFORE 2
int ziro_init(const char *arguments);

/* An option of the host, accepted by ziro_init. The handler receives the option word and
 * every word after it and answers how many words it took (at least 1), or 0 or less to
 * reject them. Register before ziro_init. */
typedef int (*ziro_option_handler)(void *user, int count, char **words);
struct ziro_user_option {
  void *user;
  ziro_option_handler handler;
  const char *name; /* begins with '-' */
  const char *short_help;
  const char *long_help;
  const char *syntax;
};
int user_option_register(const struct ziro_user_option *option);

/* Everything the simulator prints goes to the callback instead of the standard output;
 * only before ziro_init. The callback answers how many bytes of the text it took (length
 * for all of it); the rest is offered again. A command's output that the callback takes
 * nothing of (an answer of 0 or less) is a failed write. */
typedef int (*ziro_output_fn)(void *user, const char *text, int length);
int set_user_output(ziro_output_fn callback, void *user);

/* --- Commands --- */

/* Evaluates Tcl commands: 0, or 1 when they failed (the message is printed). The result
 * stays as the last result. The host ends the simulator with halt_and_exit: exit and quit
 * fail here with a message. */
int ziro_cmd(const char *command);
int ziro_cmdf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int ziro_vcmdf(const char *format, va_list ap) __attribute__((format(printf, 1, 0)));

/* The last result: 0, or 1 when the pointer is null or the result has another type. An
 * integer is read when it fits in the type's bits, signed or unsigned (4294967295 is -1 as
 * an int). The text stays valid until the next command. */
int ziro_result_string(const char **value);
int ziro_result_double(double *value);
int ziro_result_int64(int64_t *value);
int ziro_result_uint64(uint64_t *value);
int ziro_result_int(int *value);
int ziro_result_uint(unsigned *value);

/* --- Running and state --- */

/* A run's length: kind 0 runs until something stops it, kind 1 runs count instructions,
 * kind 2 runs count units of simulated time. */
enum ziro_time_unit { ZIRO_US = 0, ZIRO_MS, ZIRO_S, ZIRO_MIN, ZIRO_H, ZIRO_D, ZIRO_CYCLES };
struct ziro_duration {
  uint32_t kind;
  uint32_t unit; /* enum ziro_time_unit */
  uint64_t count;
};
/* Runs the simulation: 0, or 1 for a bad duration, before the simulator has started or
 * from inside a run (a hook; commands that run or reset the system are refused there too).
 * The stop reason and the reported signal of the run go to the pointers that are given;
 * lib_get_stop_reason reads those of the last run, also of one that a command or the
 * debugger started (1 before the start). */
int lib_run(const struct ziro_duration *duration, int *stop_reason, int *signal);
int lib_get_stop_reason(int *stop_reason, int *signal);

/* Attaches the terminals of the simulated UARTs for the following runs: 0, or 1 when
 * they are attached already (open) or not attached (close). */
int lib_console_open(void);
int lib_console_close(void);

/* The selected processor's stop kind (0 breakpoint, 1 watchpoint, 2 step over,
 * 3 finish), its PC (or the watched address after a watchpoint), the id of the hit
 * breakpoint or watchpoint and the watched word; -1 in the last two and as the answer
 * when no processor is selected. */
int lib_get_cpu_state(uint32_t *pc, int *index, uint32_t *word);

/* Wakes and stops every processor, cleans up and ends the process with status 0; before
 * the start it only ends the process. With "-tclwt", from another thread than the
 * session's, it first stops the run or command under way; the clean-up follows on the
 * session's thread, and the call does not return. */
void halt_and_exit(void);

/* --- Registers and memory --- */

/* Registers by the debugger's numbering: 0, 1 for an unknown or unavailable register,
 * 3 for a bad processor index. */
int lib_read_register(int cpu, int number, uint32_t *value);
int lib_write_register(int cpu, int number, uint32_t value);

/* One 32-bit word of simulated memory, in host order: 0, or 1 (the value is then 0, also
 * before the start). */
int debug_read_u32(uint32_t address, uint32_t *value);
int debug_write_u32(uint32_t address, uint32_t value);

/* Memory-error marks of RAM and PROM words. An uncorrectable mark makes the processor's
 * reads of the word fail with an access error. */
void lib_memerr_clear(void);
void lib_memerr_set_correctable(uint32_t address, int bit);
void lib_memerr_set_uncorrectable(uint32_t address);
int lib_memerr_get(uint32_t address);
void lib_memerr_print(void);

/* --- Hooks --- */

/* The hooks may be set at any time; from another thread than the session's, only while no
 * run goes on. */

/* check: before a processor enters trap tt; nonzero stops the run without entering it, as
 * an interrupted run (stop reason 2, signal 2). notify: told of every RETT (new window
 * pointer, target, PSR). */
typedef int (*ziro_trap_check_fn)(int cpu, int tt, int watchpoint_hit);
typedef void (*ziro_trap_notify_fn)(int cpu, uint32_t cwp, uint32_t target, uint32_t psr);
void lib_set_trap_callbacks(ziro_trap_check_fn check, ziro_trap_notify_fn notify);

/* Called for an instruction about to raise the illegal instruction trap, with the
 * instruction word, the current register window (pointers to its 32 registers) and its
 * cycles: the answer replaces the pending trap type (0 lets it complete without a trap). */
typedef int (*ziro_access_fn)(void *user, int cpu, uint32_t insn, uint32_t **window,
                              uint32_t *cycles);
void lib_set_access_callback(ziro_access_fn callback, void *user);

/* Serves one debugger session (the remote serial protocol) over the host's byte functions
 * instead of a TCP connection. receive reads up to size bytes and stores their count, send
 * writes length bytes and stores the count sent; both answer 0, 2 when the peer has closed
 * the link, 1 on failure. The answer is 0 after the debugger detached, 1 after the link
 * ended otherwise, or when a session is already active or a function is missing. */
typedef int (*ziro_gdb_receive_fn)(void *user, uint8_t *buffer, int size, int *count);
typedef int (*ziro_gdb_send_fn)(void *user, const uint8_t *bytes, int length, int *sent);
int lib_gdb_custom_io(ziro_gdb_receive_fn receive, ziro_gdb_send_fn send, void *user);

#ifdef __cplusplus
}
#endif

#endif
