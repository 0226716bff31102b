// Console channels: the channel type of a session's standard channels, where all
// console output of a command passes (suppression, redirection, logging), and the
// printing functions on the calling thread's standard channels.
#pragma once
#include <cstddef>
#include <cstdint>

#include <tcl.h>

struct tclsh;
struct tclio_chan;
struct aterm_endpoint;

// Stream functions: bytes moved, or -1 with *error_code set.
using tclio_read_fn = int (*)(tclio_chan *chan, char *buffer, int length, int *error_code);
using tclio_write_fn = int (*)(tclio_chan *chan, const char *data, int length, int *error_code);

// Channel ids, Tcl's standard channel numbers.
constexpr int TCLIO_STDIN = TCL_STDIN;    // 2
constexpr int TCLIO_STDOUT = TCL_STDOUT;  // 4
constexpr int TCLIO_STDERR = TCL_STDERR;  // 8

// program::settings::suppress_output bits.
constexpr int SUPPRESS_SHOW_COMMAND = 1;  // output of program commands is not shown
constexpr int SUPPRESS_SHOW_SCRIPT = 2;   // script-level output is not shown
constexpr int SUPPRESS_LOG_COMMAND = 4;   // output of program commands is not logged
constexpr int SUPPRESS_LOG_SCRIPT = 8;    // script-level output is not logged

// Installed on a session's standard output: the effective bits are
// (suppress_output & and_mask) | or_bits, and a present output function replaces std.out.
struct output_redirect {
  const char *name;
  tclio_write_fn output;
  int or_bits;
  int and_mask;
};

// Another reader of the process's standard input that reads ahead of the scripts (the
// console's command reader) shares it: a script's read takes what that reader holds first,
// and what a script's read takes from the input passes through its hold, which ends the
// read where the input says (a Ctrl-D typed ahead). What a script's channel holds unread
// when an outermost evaluation ends, or when a script closes the channel, goes back to it.
// The functions get the record's user data.
struct tclio_input_share {
  // Up to length bytes of what the reader holds: the count, 0 for an end of input in it,
  // -1 when it holds nothing.
  int (*take)(void *user, char *buffer, int length) = nullptr;
  // Puts bytes in front of what it holds.
  void (*give_back)(void *user, const char *data, int length) = nullptr;
  bool (*holds)(void *user) = nullptr;
};

struct tclio_chan {
  Tcl_Channel channel = nullptr;
  Tcl_ChannelType type{};
  char name[16] = {};  // "tclio2", "tclio4", "tclio8"
  tclsh *session = nullptr;
  void *user = nullptr;
  struct {
    tclio_read_fn in;
    tclio_write_fn out;
  } std{};
  output_redirect *redirect = nullptr;
  tclio_input_share share;  // standard input only
  int id = 0;
  int watch_mask = 0;
  Tcl_TimerToken watch_timer = nullptr;
  bool watching_input = false;  // the process's standard input is watched by Tcl's notifier
  bool nonblocking = false;
  bool giving_back = false;  // the bytes the channel holds go back to the share
};

// The record behind a channel of this type, or null for another channel.
tclio_chan *tclio_chan_of(Tcl_Channel channel);
// Completes the record's channel type for the id (each procedure only when missing).
void tclio_chan_type_init(tclio_chan *chan, int id);
// Creates the thread's standard channels from the records that have their function.
void tclio_create_std_channels(tclio_chan *in, tclio_chan *out, tclio_chan *err);
void tclio_remove_std_channels(tclio_chan *in, tclio_chan *out, tclio_chan *err);

// Printing on the calling thread's Tcl standard channel of the id; text for a thread
// without that channel is dropped. Characters written.
int console_chan_printf(int id, const char *format, ...) __attribute__((format(printf, 2, 3)));
int console_chan_puts(int id, const char *text);
int console_chan_write(int id, const char *data, size_t length);
int tclio_flush(int id);

// The bytes of the output routes' shell route (the calling thread's standard output).
void tcl_stdout_write(const char *text);
void tcl_stdout_write_n(const char *data, size_t length);

// A terminal host side over a named Tcl channel of an interpreter.
using tclio_message_fn = void (*)(void *user, const char *format, ...);
aterm_endpoint *tclio_channel_endpoint_new(tclio_message_fn message, void *message_user,
                                           Tcl_Interp *interp, const char *channel);
void tclio_endpoint_free(aterm_endpoint *endpoint);
bool tclio_is_channel_endpoint(const aterm_endpoint *endpoint);

// The bytes the calling thread's standard input channel holds that no script has read go
// back to the reader that shares the input, when there is one: an outermost evaluation has
// ended. They go back as they came, whatever the script set on the channel, except the
// end-of-file character where a read stopped: that ended the read, as a Ctrl-D does.
void tclio_give_back_input();

// Stream functions on the process's own standard streams. The read waits for input beside
// the session's interrupt: Ctrl-C or a stop request ends the wait (EINTR, reported as the
// script's cancel when it cancels the script), so that a script that reads standard input
// never holds the prompt, and what is typed after the Ctrl-C is the prompt's. A reader that
// shares the input (tclio_input_share) is read first.
int tclio_process_read(tclio_chan *chan, char *buffer, int length, int *error_code);
int tclio_process_write(tclio_chan *chan, const char *data, int length, int *error_code);
int tclio_process_write_err(tclio_chan *chan, const char *data, int length, int *error_code);

// Asks a yes/no question on the Tcl standard channels; 0, or 1 at end of input.
int tclio_ask_boolean(Tcl_Interp *interp, int *flag, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// "Input and output supported", "Input only" or "Output only".
const char *tclio_endpoint_capability(const aterm_endpoint *endpoint);
