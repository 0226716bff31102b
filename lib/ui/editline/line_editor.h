// The console's line editor: a thin per-instance adapter over libedit. It
// runs the editor a key at a time (callback mode) so that the console loop
// keeps control, binds Tab to a completion function that asks a match
// generator, binds the Home, End and Delete keys, and keeps a history that is
// loaded from and saved to a file in libedit's format ("_HiStOrY_V2_").
// Nothing else in the program includes libedit's headers.
//
// Input that is not a terminal (a pipe, a file, /dev/null) is read a whole
// line at a time by the adapter itself, and its end is reported as end of
// input; libedit would deliver one character per call there and never report
// the end.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

struct line_editor;

// Called with a complete input line of length bytes without its line end (the callee owns
// it and frees it with free(); a NUL in it is a character of the line, and one more ends
// it), or with null at end of input. Line mode has ended when it is called.
using line_editor_line_fn = void (*)(line_editor *editor, char *line, size_t length);
// Completion: called with index 0, 1, 2, ... until it returns null; the
// texts stay owned by the generator until its next call with index 0.
using line_editor_generator_fn = const char *(*)(line_editor *editor, const char *word, int index);
// All editor output goes through it when set: the bytes written.
using line_editor_write_fn = int (*)(line_editor *editor, FILE *stream, const char *data,
                                     size_t length);
// One input character into *out: 1, 0 when none is ready, -1 at end of input.
using line_editor_getc_fn = int (*)(line_editor *editor, char *out);
using line_editor_startup_fn = void (*)(line_editor *editor, int, int);

struct line_editor_params {
  void *owner = nullptr;           // handed back by line_editor_owner
  FILE *input = nullptr;           // null: the process's standard input
  bool no_input = false;           // the creator feeds input through getc
  FILE *output = nullptr;          // null: the process's standard output
  bool no_output = false;          // the creator takes output through write
  const char *terminal = nullptr;  // terminal type; null: $TERM, else "dumb"
  int catch_signals = 0;           // let libedit handle signals itself (0 for the console)
  line_editor_getc_fn getc = nullptr;
  line_editor_write_fn write = nullptr;
  line_editor_startup_fn startup = nullptr;
};

// Settings every new instance starts with.
constexpr int LINE_EDITOR_QUERY_ITEMS = 100;
constexpr char LINE_EDITOR_WORD_BREAKS[] = " \t\n\"'`@$><=;|&{(";
constexpr char LINE_EDITOR_VERSION_TEXT[] = "EditLine wrapper";
constexpr int LINE_EDITOR_VERSION = 0x0402;

// A previous instance given for replacement is destroyed first (with its
// history). Null when the terminal description, the editor or the history
// cannot be made.
line_editor *line_editor_create(const line_editor_params &params, line_editor *previous);
void line_editor_destroy(line_editor *editor);
void *line_editor_owner(const line_editor *editor);
// The descriptor the console loop waits on (-1 without input), and whether
// libedit edits the line: input and output are both a terminal.
int line_editor_input_fd(const line_editor *editor);
bool line_editor_is_terminal(const line_editor *editor);

// Line mode: shows the prompt (a copy is kept; character 2 in it counts as 1,
// the start-of-invisible marker) and delivers the next line to callback.
void line_editor_install_handler(line_editor *editor, const char *prompt,
                                 line_editor_line_fn callback);
void line_editor_remove_handler(line_editor *editor);
bool line_editor_in_line_mode(const line_editor *editor);
// Processes the input that is ready: 0, or -1 once the input has ended (the
// line callback got null if line mode was on).
int line_editor_feed_input(line_editor *editor);

// Input the editor has read and not used yet: lines of input that is not a terminal, read
// ahead, and keys typed ahead at a terminal. Another reader of the same input (a script
// that reads the process's standard input) takes it first and puts back what it read past
// its need, so that both read one stream in order.
// Up to max bytes of it into buffer: the count; 0 for an end of input in it (the end of
// input that is not a terminal, or a Ctrl-D typed at the start of a line, which is taken);
// -1 when there is none. A Ctrl-D inside a line ends the bytes taken, as at a terminal.
// Keys typed ahead at a terminal are taken a line at a time, as its own line mode would
// have handed them on had they come in it (its erase, kill and end-of-file keys), and are
// shown as they are taken; bytes put back are taken as they are.
int line_editor_take_input(line_editor *editor, char *buffer, size_t max);
// Puts bytes in front of the input not used yet.
void line_editor_unread_input(line_editor *editor, const char *data, size_t length);
// Whether input waits that line_editor_feed_input acts on without reading any: the console
// loop then waits for nothing.
bool line_editor_holds_input(const line_editor *editor);
// Drops the input not used yet when it came from a terminal: a Ctrl-C drops the keys typed
// before it, as the terminal itself drops those it still holds.
void line_editor_drop_typed_input(line_editor *editor);

// Completion.
void line_editor_set_completion_generator(line_editor *editor, line_editor_generator_fn fn);
const char *line_editor_word_break_get(const line_editor *editor);
void line_editor_word_break_set(line_editor *editor, const char *characters);
void line_editor_set_append_char(line_editor *editor, char c);  // 0 = none
void line_editor_set_query_items(line_editor *editor, int items);
// The line being edited, the cursor offset and the line length.
std::string line_editor_line_buffer(const line_editor *editor);
int line_editor_point(const line_editor *editor);
int line_editor_end(const line_editor *editor);

// History.
void line_editor_using_history(line_editor *editor);
void line_editor_stifle_history(line_editor *editor, int entries);
// Only a regular file of at most HOST_WHOLE_FILE_MAX bytes is read (a link to a device
// would never end): 0 loaded (an empty file is an empty history), 1 there is no such file,
// -1 refused or unreadable with *reason saying why.
int line_editor_read_history(line_editor *editor, const char *file, std::string *reason = nullptr);
// Replaces a regular file (never a device, FIFO or folder) whole, every write and the close
// checked: 0, or -1 with *reason and the old file as it was. The oldest entries are left out
// where all would not fit in the HOST_WHOLE_FILE_MAX bytes that are read.
int line_editor_write_history(line_editor *editor, const char *file, std::string *reason = nullptr);
void line_editor_add_history(line_editor *editor, const char *line);
// Position of the current entry counted from the newest (1); 0 without one.
int line_editor_history_position(line_editor *editor);
// The current entry (valid until the next history call), or null.
const char *line_editor_current_history(line_editor *editor);
int line_editor_history_length(line_editor *editor);

void line_editor_set_screen_size(line_editor *editor, int rows, int columns);
// Writes text on the editor's output outside line mode (a fresh line before
// the next prompt).
void line_editor_print(line_editor *editor, const char *text);

// Start-up check of the terminal library: 0, or -1 with *message set when
// neither the terminal type of $TERM nor "dumb" can be loaded.
int terminal_library_init(const char **message);
