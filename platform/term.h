// Host terminals: raw input mode of the controlling terminal (restored on
// every exit path), zero-time input checks and plain descriptor I/O.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// True when the descriptor is a terminal.
bool term_is_terminal(int fd);

// Raw input on the terminal at fd: no line editing, no echo, carriage return
// kept as it is, no flow-control keys; Ctrl-C still interrupts (Ctrl-Z and
// Ctrl-\ become plain characters). The first call saves the mode; it is put
// back by term_raw_leave, at process exit and on fatal signals. With
// raw_output a line feed is written as it is (the caller adds the carriage
// returns); otherwise the terminal still turns it into a line end.
// 0 ok, -1 failed (errno set; term_error_call names the failing call).
int term_raw_enter(int fd, bool raw_output);
int term_raw_leave(int fd);
bool term_raw_active(int fd);

// Keeps the mode the terminal at fd has now and puts it back at process exit
// and on fatal signals, whatever mode the line editor or a run left behind.
// Nothing to do (0) when fd is no terminal; -1 when its mode cannot be read.
// term_guard_release puts the mode back at once and stops guarding.
int term_guard(int fd);
void term_guard_release();
// Puts every saved and guarded mode back now; async-signal-safe, for a forced end.
void term_restore_all();
const char *term_error_call();

// Input can be read from fd without waiting (also input kept, see term_input_kept). False
// on errors.
bool term_input_ready(int fd);

// Reads input that a poll said is there. The answer may be stale by the read: a Ctrl-C
// flushes the keys not yet read, and a read of the terminal would then wait for the next
// key. A reader reads a terminal through a descriptor of its own that never waits
// (O_NONBLOCK on the terminal's own descriptors would reach the shell and every program
// that shares them); without one, O_NONBLOCK is set for the one read alone. Anything but a
// terminal is read as it is.
struct term_reader {
  int fd = -1;
  int own = -1;  // the reader's descriptor of the terminal, or -1
  bool terminal = false;
};
void term_reader_open(term_reader *reader, int fd);
void term_reader_close(term_reader *reader);
// Up to max bytes: the count, 0 at end of input, -1 with errno EAGAIN when nothing is there
// (also after a flush), or -1 on error.
int term_read_now(const term_reader *reader, char *buffer, size_t max);
// Reads a terminal in its order with its signal keys (Ctrl-C, Ctrl-Z and the quit key). A
// terminal that raises their signals itself flushes what is not yet read and queues what is
// typed after: a Ctrl-C between a reader's last look and its read hands the read what was
// typed after it. For the read the terminal takes them as plain keys instead, and in line
// mode Ctrl-C and the quit key end a line. first(data) is asked once it does, and when it
// tells true (a signal that came before is still to be answered) nothing is read. One key
// is read in key mode, one line of at most max bytes in line mode; a signal key read (the
// last of its line) raises its signal, as the terminal would have, and the read is
// dropped. A terminal may still raise the signal of a Ctrl-C it began to take before the
// change, and flush, during the read: when first(data) tells true after the read, what was
// read came after the Ctrl-C and is kept, and the next read of that terminal (any reader's)
// returns it once first(data) tells false. The count read, 0 at end of input, -1 with errno
// EINTR for a signal, EAGAIN when nothing is there, or another error.
struct term_key_state {
  // Input may wait that came while the terminal took its signal keys as plain keys: a
  // signal key in it raises nothing until it is read.
  bool held = false;
};
int term_read_input(const term_reader *reader, term_key_state *state, char *buffer, size_t max,
                    bool (*first)(void *data), void *data);
// Input a read kept for the terminal at fd waits in no descriptor: pollers ask this too.
bool term_input_kept(int fd);
// The bytes that wait in the terminal's input: in a key mode all of them, in line mode
// those of its whole lines. -1 on errors.
int term_input_queued(int fd);

// Keys that a reader took in a key mode, handed on as the terminal at fd would have handed
// them to a reader in its line mode, had they come in it: its erase, kill, word-erase and
// literal-next keys edit the line, its end-of-file key ends it, and the line is shown as its
// echo shows typed keys. The mode is the line mode the terminal has now, or the one that
// term_raw_enter keeps to put back; in a key mode of its own the keys pass as they are.
struct term_line {
  std::string text;           // what a read gets: the line as edited, with its line end
  std::string shown;          // what the terminal shows of it
  size_t keys = 0;            // the keys it took up: through its end, or all of them
  bool end_of_input = false;  // the end-of-file key at the start of the line: a read gets 0
};
// False when fd is no terminal.
bool term_line_of_keys(int fd, std::string_view keys, term_line *line);

// Writes all bytes, resuming after signals: the count written, -1 on error.
long term_write(int fd, const char *data, size_t length);
// The system's message for the last error.
const char *term_error_text();
