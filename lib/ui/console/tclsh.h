// The Tcl shell session: one interpreter with the program's commands, its standard
// channels, the program's variables, an evaluation depth, an interrupt level with
// callbacks, and the quit and exit state that ends the console.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/ui/console/tclio.h"

struct Tcl_Interp;
struct Tcl_Obj;
struct aterm_endpoint;
struct aterm_set;
struct varmgr;
struct varmgr_observer;
struct cmdmgr;
struct tclsh;

// What a long operation hands to the progress hook.
struct tclsh_progress_ctx {
  int (*print)(void *user, const char *format, ...);
  void *print_user;
  const char *item;
  void (*flush)(void *user);
  void *flush_user;
};
using tclsh_progress_fn = void (*)(const tclsh_progress_ctx *ctx, uint64_t done, uint64_t total,
                                   void *user);
using tclsh_message_fn = void (*)(void *user, const char *format, ...);
// (user, channel name, data, length; -1 = NUL-terminated)
using tclsh_log_fn = int (*)(void *user, const char *channel, const char *data, int length);
using tclsh_hook_fn = void (*)(void *user, tclsh *session);
// Nonzero takes the command over: 4 means success, anything else failure.
using tclsh_take_over_fn = int (*)(void *user, tclsh *session);
using tclsh_dir_fn = const char *(*)();

constexpr int TCLSH_THREADED = 1;

struct tclsh_params {
  const char *name;      // "cli" for the console
  const char *version;   // published as <program>_version
  int threading_mode;    // TCLSH_THREADED: the session runs its own interpreter thread
  tclio_read_fn std_in;  // may be null
  // A reader that shares the process's standard input with the scripts.
  tclio_input_share std_in_share;
  tclio_write_fn std_out;
  tclio_write_fn std_err;
  void *std_user;
  tclsh_progress_fn progress;
  void *progress_user;
  aterm_endpoint *default_endpoint;  // what "-u" attaches
  void *owner;                       // sessions of one owner need different names
  aterm_set *terminals;
  varmgr *vars;  // required
  cmdmgr *cmds;  // required
  tclsh_message_fn message;
  void *message_user;
  tclsh_log_fn log;
  void *log_user;
  tclsh_hook_fn post_init;  // end of initialisation phase 0 (the prelude)
  void *post_init_user;
  tclsh_hook_fn thread_exit;
  void *thread_exit_user;
  tclsh_take_over_fn exit_hook;
  void *exit_user;
  tclsh_take_over_fn quit_hook;
  void *quit_user;
  tclsh_dir_fn library_dir;  // folder under which the Tcl library lies, ending in '/'
  int initial_echo_result;
  int uart_given;
  int uart_index;
  const char *program_name;  // names <program>_version, <program>_shell and ::<program>
};

// Quit states.
constexpr int TCLSH_RUNNING = 0;
constexpr int TCLSH_EXIT_REQUESTED = 1;
constexpr int TCLSH_QUIT_REQUESTED = 2;

// Evaluation states.
constexpr int TCLSH_IDLE = 0;
constexpr int TCLSH_SCRIPT = 1;   // a script is being evaluated
constexpr int TCLSH_COMMAND = 2;  // a program command's handler runs

// Results of tclsh_init and tclsh_eval besides 0.
constexpr int TCLSH_BUSY = 3;  // driven by a session of another thread
constexpr int TCLSH_DUPLICATE_NAME = 2;
constexpr int TCLSH_WRONG_THREAD = 4;  // a foreign thread, and the session has no thread of its own
constexpr int TCLSH_NOT_THREADED = TCLSH_WRONG_THREAD;
constexpr int TCLSH_DROPPED = 5;  // the request was discarded

// Requests handed to the interpreter thread of a threaded session.
enum tclsh_request_type : int {
  TCLSH_REQUEST_EVAL = 0,
  TCLSH_REQUEST_INIT_PHASE = 1,
  TCLSH_REQUEST_STOP = 2,
  TCLSH_REQUEST_CALL = 3,
};
// Completion of a request, and a function run on the interpreter thread: (user, status,
// result or null, Tcl code). Status 0 done, else TCLSH_BUSY, TCLSH_NOT_THREADED or
// TCLSH_DROPPED; the result belongs to the caller of the callback.
using tclsh_request_fn = void (*)(void *user, int status, Tcl_Obj *result, int code);
struct tclsh_request;

using tclsh_interrupt_fn = void (*)(void *data, int level);
struct tclsh_interrupt_callback {
  tclsh_interrupt_fn fn;
  void *data;
};

// One program variable linked into the interpreter.
// Long work calls it while polling for a stop; the debugger link checks its socket for a
// break there and raises the interrupt level.
using tclsh_poll_fn = void (*)(void *data, tclsh *session);
struct tclsh_interrupt_poll {
  tclsh_poll_fn fn = nullptr;
  void *data = nullptr;
};

struct tclsh_var_link {
  std::string name;  // "::" + the variable's name
  tclsh *session;
  std::string ns;  // its namespace part, or empty
  void *handle;
  uint32_t type;
  int count;
  int size;
  std::vector<unsigned char> buffer;
};

struct tclsh {
  void *owner = nullptr;
  std::string name;
  // Written from the console control thread by stop requests, hence atomics.
  std::atomic<int> quit_state{TCLSH_RUNNING};
  std::atomic<int> exit_code{0};  // 0..255
  std::atomic<int> exit_code_given{0};
  int suppress_output = 0;  // linked to program::settings::suppress_output
  std::atomic<int> eval_state{TCLSH_IDLE};
  // Orders a command's start against a Ctrl-C that cancels the script: one Ctrl-C
  // either cancels the script or reaches the command, never both.
  std::mutex state_lock;
  int echo_result = 0;                               // linked to program::settings::echo_result
  std::vector<aterm_endpoint *> terminal_endpoints;  // null: the terminal's own default
  Tcl_Obj *error_info = nullptr;                     // "-errorinfo" of the last failed evaluation
  tclsh_log_fn log = nullptr;
  void *log_user = nullptr;
  int tcl_init_status = 0;  // nonzero: the Tcl library was not found
  Tcl_Interp *interp = nullptr;
  std::atomic<int> depth{0};
  std::atomic<int> interrupt_level{0};
  // Interrupts raised so far, and how many of them an evaluation or a command has
  // answered: the others are aimed at what runs now.
  std::atomic<unsigned> interrupts{0};
  std::atomic<unsigned> interrupts_answered{0};
  std::atomic<bool> keep_interrupts{false};
  // What scripts left to be put back whatever ends them (::program::finally), newest last,
  // each with the evaluation depth it was left at: a cancel that unwinds a script skips its
  // own restore.
  struct restore {
    int depth;
    Tcl_Obj *script;
  };
  std::vector<restore> restores;
  tclsh_interrupt_poll poll;  // set and called on the interpreter thread only
  std::vector<std::unique_ptr<tclsh_interrupt_callback>> callbacks;
  tclsh_params params{};
  varmgr_observer *observer = nullptr;
  tclio_chan chans[3];           // standard input, output, error
  std::thread::id thread;        // the interpreter thread
  std::mutex lock;               // also guards the callback list, the queues and the drive state
  std::condition_variable cond;  // wakes the interpreter thread of a threaded session
  // Threaded sessions: the interpreter thread (joinable until the session is freed), the
  // stop flag, the main and nested request queues, the driving session and the drive
  // count, and this session's standard input and output while a driven session has them.
  bool threaded = false;
  bool tcl_thread_state = false;  // its channels were made on its thread: Tcl ends there too
  std::thread interp_thread;
  bool stop = false;
  std::deque<tclsh_request *> main_queue, nested_queue;
  std::atomic<tclsh *> driver{nullptr};
  int drive_count = 0;
  Tcl_Channel saved_channels[2] = {nullptr, nullptr};
  aterm_set *terminals = nullptr;
  cmdmgr *cmds = nullptr;
  // Copies of the parameters' texts.
  std::string version_text, program_name;
  // The program variables linked into the interpreter, and namespaces made for them.
  std::vector<std::unique_ptr<tclsh_var_link>> var_links;
  std::vector<std::pair<std::string, int>> var_namespaces;
};

// With TCLSH_THREADED the session starts its interpreter thread; null when it cannot.
tclsh *tclsh_new(const tclsh_params *params);
// From another thread a threaded session runs each phase on its thread and waits.
int tclsh_init(tclsh *session);
int tclsh_init_phase(tclsh *session, int phase);
// A threaded session is stopped and its thread joined (unless called there); the thread
// destroys the session.
void tclsh_free(tclsh *session);

// flags: Tcl evaluation flags. The result (one reference for the caller) and code
// are written when asked; before anything runs they are null and 1. From another
// thread a threaded session evaluates on its thread while the caller waits: 0, or
// TCLSH_BUSY, TCLSH_NOT_THREADED or TCLSH_DROPPED when it could not be delivered.
int tclsh_eval(tclsh *session, Tcl_Obj *script, int flags, Tcl_Obj **result, int *code);
int tclsh_eval_objv(tclsh *session, int objc, Tcl_Obj *const objv[], int flags, Tcl_Obj **result,
                    int *code);

// --- Threaded and driven sessions ---

// Queued evaluations: 0 queued (or done, on the interpreter thread), else the status
// with which the callback has already been called (no result, code 1). The callback
// runs on the interpreter thread.
int tclsh_eval_async(tclsh *session, Tcl_Obj *script, int flags, void *user,
                     tclsh_request_fn callback);
int tclsh_eval_objv_async(tclsh *session, int objc, Tcl_Obj *const objv[], int flags, void *user,
                          tclsh_request_fn callback);
// Runs function(user, 0, null, 0) on the interpreter thread (at once when called there)
// and waits for it: 0, TCLSH_BUSY, TCLSH_NOT_THREADED or TCLSH_DROPPED.
int tclsh_call_on_thread(tclsh *session, void *user, tclsh_request_fn function);
// One session drives another: requests from the driver's thread are served by the driven
// session's thread, which lends the driver's standard input and output to them; the
// driver's interrupts reach the driven session. Counted: only the first begin and the
// last end change anything. 0, or TCLSH_BUSY / TCLSH_NOT_THREADED.
int tclsh_drive_begin(tclsh *driven, tclsh *driver);
int tclsh_drive_end(tclsh *driven, tclsh *driver);
bool tclsh_is_threaded(const tclsh *session);
// Nonzero when the session's driver runs on the calling thread.
int tclsh_owner_is_interp_thread(const tclsh *session);
// Sets the level on the outermost driver of every session of the owner.
void tclsh_interrupt_by_owner(void *owner, int level);
// Level 1 on the outermost driver, and the session's running evaluation unwinds.
void tclsh_interrupt_cancel(tclsh *session);

// Further session operations that hosts of the shell use.
// Writes the object to the calling thread's Tcl standard channel of the id (TCLIO_STDOUT
// or TCLIO_STDERR): characters written, -1 without such a channel.
int tclsh_write_obj(int id, Tcl_Obj *object);
// A stream function that forwards the bytes to the function held in the channel's user
// data (a tclsh_stream_target).
struct tclsh_stream_target {
  int (*write)(void *user, const char *data, int length);
  void *user;
};
int tclsh_stream_forward(tclio_chan *chan, const char *data, int length, int *error_code);
// A stream function that hands the bytes to the session's log hook only.
int tclsh_log_forward(tclio_chan *chan, const char *data, int length, int *error_code);
// Ends the Tcl library of the process (no session may be used afterwards).
void tclsh_library_finalize();
// A session record from the parameters without interpreter, channels or thread: its
// interpreter thread is the caller. tclsh_free frees it.
tclsh *tclsh_new_record(const tclsh_params *params);

int tclsh_eval_depth(const tclsh *session);
bool tclsh_is_interp_thread(const tclsh *session);
Tcl_Interp *tclsh_interp(const tclsh *session);
const tclsh_params *tclsh_params_of(const tclsh *session);
// The session an interpreter belongs to, or null.
tclsh *tclsh_of_interp(Tcl_Interp *interp);
// The sessions in creation order.
std::vector<tclsh *> tclsh_sessions();

// Interrupt callbacks must not add or remove callbacks: the walk holds the session lock.
tclsh_interrupt_callback *tclsh_add_interrupt_callback(tclsh *session, tclsh_interrupt_fn fn,
                                                       void *data);
void tclsh_remove_interrupt_callback(tclsh *session, tclsh_interrupt_callback *handle);
int tclsh_interrupt(tclsh *session, int level);
// Ctrl-C: level 1; a script that waits or loops in Tcl alone is cancelled as well, and
// on a second Ctrl-C in one evaluation also a script that runs a program command.
void tclsh_interrupt_script(tclsh *session);
int tclsh_set_interrupt_level(tclsh *session, int level);
int tclsh_interrupt_level(const tclsh *session);
// True when an interrupt came since the running evaluation began or since the last
// command of it ended: a run that a command begins then stops at once.
bool tclsh_interrupt_unanswered(tclsh *session);
// An interrupt that came during a command is that command's: the next one runs on.
void tclsh_interrupts_answered(tclsh *session);
// On: the next outermost evaluation also answers the interrupts that came before it (a
// console's start-up commands, which a Ctrl-C from before they began stops).
void tclsh_keep_interrupts(tclsh *session, bool on);
void tclsh_clear_interrupt(tclsh *session);
// Work that grows with its arguments (listings, walks, searches, file reads) asks this
// between steps: nonzero once Ctrl-C or a debugger break asked it to stop. Runs the poll
// hook first. A null session is never interrupted.
int tclsh_poll_interrupt(tclsh *session);
// The same for a session given as data: the check of long work and of a wait for input.
bool tclsh_interrupt_check(void *session);
// Installs the poll hook and returns the one it replaces, so the caller can put it back.
tclsh_interrupt_poll tclsh_set_interrupt_poll(tclsh *session, tclsh_interrupt_poll poll);

// Quit and exit: set the state and let the running script unwind.
void tclsh_request_quit(tclsh *session, int state);
void tclsh_cancel(tclsh *session);
// Ctrl-C's end of the running script: no catch or try holds it; its message is
// "eval canceled".
void tclsh_cancel_script(tclsh *session);
// After a nested evaluation that a cancel ended: the evaluation around it goes on (Tcl
// keeps a cancel in force until the outermost evaluation ends), and what the cancel
// unwound past in the nested one is put back. A quit, exit or stop request stays in force.
void tclsh_forget_cancel(tclsh *session);

output_redirect *tclsh_set_output_redirect(tclsh *session, output_redirect *redirect);
// A terminal's host side for the next runs: null its own default, "" the session's
// default endpoint, else the named Tcl channel. 0, or 1 on failure.
int tclsh_set_terminal_channel(tclsh *session, int index, const char *channel);

// The completion list of the first length characters of text, or null.
Tcl_Obj *console_complete_matches(tclsh *session, const char *text, int length);

// Checks the linked Tcl library; 0, or -1 after a message.
int tcl_version_check(const char *program_path);
// The verdict for a version: 0 accepted (notes may be set), -1 refused with the message.
int tcl_version_verdict(int major, int minor, int patch, int release_type, std::string *message);

// Word parsers of command handlers: 0 ok, 1 no match.
int arg_parse_cpu_index(const char *word, int *n);
int arg_parse_dev_index(const char *word, const char *prefix, int *n);
int arg_parse_prefixed_index(const char *word, const char *prefix, int *n);
// arg_parse_enable, the fourth word parser, lives with the typed parser (lib/ui/cmdline).
