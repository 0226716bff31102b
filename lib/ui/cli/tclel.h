// The line-editor glue: joins one shell session to one line editor. It shows
// the prompt, collects lines until they form a complete Tcl command (further
// lines after the "> " prompt), records each command in the history, logs it
// with the prompt, evaluates it, prints the result, drops the command being
// typed on Ctrl-C, loads and saves the history file, and answers Tab through
// the completion engine.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

struct tclsh;
struct line_editor;
struct tclsh_interrupt_callback;
struct Tcl_Obj;

// Terminal callbacks for an editor that does not use the process's standard
// streams (the console gives none), and the end-of-input callback.
struct tclel_creator {
  void *user = nullptr;
  int (*read)(void *user, char *out) = nullptr;  // one character: 1, or -1 at the end
  int (*write)(void *user, const char *data, size_t length) = nullptr;
  void (*eof)(void *user) = nullptr;
};

struct tclel_hooks {
  int (*log)(void *user, const char *channel, const char *data, int length) = nullptr;
  void *log_user = nullptr;
  void (*flush)(void *user) = nullptr;
  void *flush_user = nullptr;
  const char *(*directory)() = nullptr;  // the history file's folder, ending in '/', or null
  const char *shell_name = nullptr;
  int batch = 0;
};

struct tclel {
  tclsh *session = nullptr;
  tclel_creator creator;
  tclel_hooks hooks;
  std::string prompt;
  std::string continuation_prompt = "> ";
  std::string history_file;
  bool history_refused = false;  // not read, so not saved over either
  int output_enabled = 0;
  line_editor *editor = nullptr;
  Tcl_Obj *pending = nullptr;  // lines of an incomplete command
  tclsh_interrupt_callback *abort_handle = nullptr;
  std::vector<std::string> matches;  // of the last completion request
  // Set by Ctrl-C on the signal thread; the main thread drops the line being
  // typed and the pending lines (the editor belongs to the main thread).
  std::atomic<int> abort_requested{0};
};

constexpr int TCLEL_NO_MEMORY = 1;
constexpr int TCLEL_NO_EDITOR = 3;
constexpr int TCLEL_HISTORY_ENTRIES = 10000;
constexpr size_t TCLEL_HISTORY_NAME_MAX = 256;

int tclel_new(tclsh *session, tclel **out, const char *terminal, const char *prompt,
              const tclel_creator *creator, const tclel_hooks *hooks);
// 0 the prompt is shown; 2 the session quits; 1 batch mode after a failed text.
int tclel_start(tclel *glue, const char *text);
// Lets the editor process the input that is ready: 0, or -1 once it has ended.
int tclel_feed(tclel *glue);
// Main thread, after a wake: applies a Ctrl-C at the prompt.
void tclel_service(tclel *glue);
void tclel_stop(tclel *glue);
// The input descriptor to wait on while the glue wants input, else -1.
int tclel_input_fd(const tclel *glue);
// Loads the history file (null: the default one): 0, or -1 when the file was refused
// (*reason says why); a refused file is neither read nor saved over.
int tclel_load_history(tclel *glue, const char *file, std::string *reason = nullptr);
// Saves the history and frees everything; *glue becomes null. 0, or -1 when the history
// could not be saved (*reason says why).
int tclel_free(tclel **glue, std::string *reason = nullptr);
void tclel_set_screen_size(tclel *glue, int rows, int columns);
// 0, or 1 when the evaluation failed or could not run.
int tclel_eval_line(tclel *glue, Tcl_Obj *script, int interactive);
// The history file name for a folder (null: none) and a shell name.
std::string tclel_history_file_name(const char *folder, const char *shell_name);
