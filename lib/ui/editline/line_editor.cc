// The line editor over libedit (histedit.h) and the terminal library.
#include "lib/ui/editline/line_editor.h"

#include <dirent.h>
#include <histedit.h>
#include <poll.h>
#include <termcap.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/host_signals.h"
#include "platform/term.h"

// What the line showed after a key of an incremental search (Ctrl-R): Backspace goes
// back a key, Ctrl-G to the last key that found something.
struct search_state {
  std::wstring line;  // the line, without the search's own
  int point = 0;
  int entry = 0;  // the history entry shown
  size_t pattern_length = 0;
  bool failed = false;
};

struct line_editor {
  EditLine *el = nullptr;
  History *history = nullptr;
  line_editor_params params;
  FILE *in = nullptr;
  FILE *out = nullptr;
  FILE *hook_stream = nullptr;  // output stream that feeds the write hook
  FILE *quiet = nullptr;        // swallows libedit's complaints at creation
  int in_fd = -1;
  term_reader reader;  // reads in_fd without waiting
  term_key_state key_state;
  bool is_tty = false;

  std::string prompt;
  line_editor_line_fn callback = nullptr;
  bool line_mode = false;

  line_editor_generator_fn generator = nullptr;
  std::string word_breaks = LINE_EDITOR_WORD_BREAKS;
  char append_char = ' ';
  int query_items = LINE_EDITOR_QUERY_ITEMS;
  // The line and cursor right after the last completion: a Tab on the same
  // line is a second Tab in a row.
  std::string completed_line;
  int completed_point = -1;

  // Lines of input that is not a terminal.
  std::string pending;
  bool input_ended = false;

  std::string current_entry;

  // The history as its keys walk it: entry 0 is the line being typed, which is kept while
  // an older one is shown, n the n-th newest entry.
  int entry = 0;
  std::wstring typed_line;
  // Alt+P and Alt+N search on for the text they began with while the line is as they left
  // it.
  std::wstring prefix;
  std::wstring prefix_line;
  int prefix_point = -1;
  // An incremental search takes every key whole, while searching is set.
  bool searching = false;
  std::wstring search_pattern;
  std::vector<search_state> search_states;  // the first: the line as the search found it
  std::wstring search_key;

  // The rest of a key the reader has turned into the form libedit knows.
  std::wstring keys;
  bool key_begun = false;      // a byte of the key being read has come
  bool command_begun = false;  // libedit has asked for a key since the feed began
  // Bytes that came and are read again as typed keys: what looked like the start of a
  // terminal's control string but was keys typed ahead.
  std::string unread;
  // The bytes at the front of unread that a script's read takes as they are: the terminal's
  // line mode or an earlier take made them (line_editor_take_input).
  size_t unread_taken = 0;
  // The terminal's input: bytes at its front that came as keys while the editor read keys
  // (in the terminal's key mode), and bytes behind them that came in its line mode.
  size_t queued_keys = 0;
  size_t queued_other = 0;
  bool recording = false;  // the bytes read are kept in recorded
  std::string recorded;
};

namespace {

// The cursor, editing and function keys as terminals send them: ESC [ X and ESC O X
// for a final letter, ESC [ n ~ for a number. With Shift, Alt or Ctrl xterm sends
// ESC [ 1 ; m X and ESC [ n ; m ~ (m from 2 to 16). A modified key acts as the key
// alone; keys without a meaning at the prompt (Insert, Page Up and Down, the function
// keys) do nothing, and so do every other escape sequence, a mouse report and a
// terminal's control string. The key reader hands libedit each key of the table in one
// form (ESC [ X or ESC [ n ~) and any other sequence as NO_KEY: libedit would type the
// rest of a sequence it does not know.
constexpr char KEY_IGNORED[] = "ignore_key";
constexpr char NO_KEY[] = "\033[~";
constexpr char MARK_KEY[] = "\033[@";    // the form of NUL (Ctrl-Space)
constexpr char SEARCH_KEY[] = "\033[#";  // the form of every key of an incremental search
struct terminal_key {
  char final;  // '~' for the numbered keys
  int number;
  const char *function;
};
constexpr terminal_key TERMINAL_KEYS[] = {
    {'A', 0, "prev-in-history"}, {'B', 0, "next-in-history"}, {'C', 0, "ed-next-char"},
    {'D', 0, "ed-prev-char"},    {'H', 0, "ed-move-to-beg"},  {'F', 0, "ed-move-to-end"},
    {'P', 0, KEY_IGNORED},       {'Q', 0, KEY_IGNORED},       {'R', 0, KEY_IGNORED},
    {'S', 0, KEY_IGNORED},       {'~', 1, "ed-move-to-beg"},  {'~', 7, "ed-move-to-beg"},
    {'~', 4, "ed-move-to-end"},  {'~', 8, "ed-move-to-end"},  {'~', 3, "ed-delete-next-char"},
    {'~', 2, KEY_IGNORED},       {'~', 5, KEY_IGNORED},       {'~', 6, KEY_IGNORED},
    {'~', 11, KEY_IGNORED},      {'~', 12, KEY_IGNORED},      {'~', 13, KEY_IGNORED},
    {'~', 14, KEY_IGNORED},      {'~', 15, KEY_IGNORED},      {'~', 17, KEY_IGNORED},
    {'~', 18, KEY_IGNORED},      {'~', 19, KEY_IGNORED},      {'~', 20, KEY_IGNORED},
    {'~', 21, KEY_IGNORED},      {'~', 23, KEY_IGNORED},      {'~', 24, KEY_IGNORED},
};
constexpr int KEY_MODIFIER_FIRST = 2;
constexpr int KEY_MODIFIER_LAST = 16;

void bind_key(EditLine *el, const char *keys, const char *function) {
  el_set(el, EL_BIND, keys, function, nullptr);
}

// The form in which the key reader hands a key of the table to libedit.
std::string key_form(const terminal_key &k) {
  char keys[16];
  if (k.final == '~')
    std::snprintf(keys, sizeof keys, "\033[%d~", k.number);
  else
    std::snprintf(keys, sizeof keys, "\033[%c", k.final);
  return keys;
}

unsigned char history_prev(EditLine *el, int);
unsigned char history_next(EditLine *el, int);
unsigned char history_search_prev(EditLine *el, int);
unsigned char history_search_next(EditLine *el, int);
unsigned char search_begin(EditLine *el, int);
unsigned char search_key(EditLine *el, int);
void set_line(line_editor *ed, const std::wstring &text, size_t point);

// The history keys of emacs mode, with the text typed found as it is typed.
void bind_history_keys(EditLine *el) {
  el_wset(el, EL_ADDFN, L"prev-in-history", L"Older history entry", history_prev);
  el_wset(el, EL_ADDFN, L"next-in-history", L"Newer history entry", history_next);
  el_wset(el, EL_ADDFN, L"search-prev-in-history", L"Older entry holding the line up to the cursor",
          history_search_prev);
  el_wset(el, EL_ADDFN, L"search-next-in-history", L"Newer entry holding the line up to the cursor",
          history_search_next);
  el_wset(el, EL_ADDFN, L"incremental-search", L"Incremental search back in the history",
          search_begin);
  el_wset(el, EL_ADDFN, L"incremental-search-key", L"A key of the incremental search", search_key);
  bind_key(el, "^P", "prev-in-history");
  bind_key(el, "^N", "next-in-history");
  for (const char *keys : {"\033p", "\033P"}) bind_key(el, keys, "search-prev-in-history");
  for (const char *keys : {"\033n", "\033N"}) bind_key(el, keys, "search-next-in-history");
  bind_key(el, "^R", "incremental-search");
  bind_key(el, SEARCH_KEY, "incremental-search-key");
}

void bind_terminal_keys(EditLine *el) {
  for (const terminal_key &k : TERMINAL_KEYS) bind_key(el, key_form(k).c_str(), k.function);
  bind_key(el, NO_KEY, KEY_IGNORED);
  bind_key(el, MARK_KEY, "em-set-mark");
}

// A sequence's number: one to three digits.
bool read_number(const std::string &text, int *number) {
  if (text.empty() || text.size() > 3) return false;
  *number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *number = *number * 10 + (c - '0');
  }
  return true;
}

// The key of a whole escape sequence: the introducer ('[' or 'O'), then the parameter
// bytes and the final byte. Null when the table has no such key.
const terminal_key *find_terminal_key(char introducer, const std::string &sequence) {
  const char final = sequence.back();
  const std::string parameters = sequence.substr(0, sequence.size() - 1);
  int number = 0;
  int modifier = 0;
  const size_t semicolon = parameters.find(';');
  if (semicolon != std::string::npos &&
      (!read_number(parameters.substr(semicolon + 1), &modifier) || modifier < KEY_MODIFIER_FIRST ||
       modifier > KEY_MODIFIER_LAST))
    return nullptr;
  const std::string first = parameters.substr(0, semicolon);
  if (!first.empty() && !read_number(first, &number)) return nullptr;
  for (const terminal_key &k : TERMINAL_KEYS) {
    if (k.final != final) continue;
    if (final == '~') {
      if (introducer == '[' && number == k.number) return &k;
    } else if (introducer == 'O' ? parameters.empty()
               : first.empty()   ? modifier == 0
                                 : number == 1 && modifier != 0) {
      return &k;
    }
  }
  return nullptr;
}

line_editor *instance_of(EditLine *el) {
  void *data = nullptr;
  el_get(el, EL_CLIENTDATA, &data);
  return static_cast<line_editor *>(data);
}

char *prompt_text(EditLine *el) {
  line_editor *ed = instance_of(el);
  return ed ? &ed->prompt[0] : const_cast<char *>("");
}

// What the terminal's reader answers when the wake channel (Ctrl-C, a stop request) came
// while it waited for the rest of a key.
constexpr int INPUT_WOKEN = -2;

// A Ctrl-C or a stop request came that the main loop has not answered yet: its signal is
// pending until its wake-up is sent.
bool answer_owed(void *) { return host_signals_pending() || host_readable_now(host_wake_fd()); }

// Keys read ahead of the line being read stand where the terminal would hold them: a
// Ctrl-C not answered yet came after them (no key is read while one is owed) and drops
// them, as the terminal's flush drops the keys it holds.
void drop_read_ahead(line_editor *ed) {
  if (answer_owed(nullptr)) line_editor_drop_typed_input(ed);
}

// Bytes read from the terminal: those at its front first.
void count_read(line_editor *ed, size_t n) {
  const size_t keys = std::min(n, ed->queued_keys);
  ed->queued_keys -= keys;
  ed->queued_other -= std::min(n - keys, ed->queued_other);
}

// Input that came while the terminal took its signal keys as plain keys may wait behind the
// end of a line: it is read before the line is handed on, so that a signal key in it raises
// its signal now, as the terminal would have, not once the command has ended. Reading stops
// at a Ctrl-C; what came after it is the next line's. What is taken is typed ahead for the
// prompt, and a Ctrl-C that came after it drops it (drop_read_ahead). A Ctrl-C that came
// since the line ended drops the line too (*dropped).
std::string take_held_input(line_editor *ed, bool *dropped) {
  std::string taken;
  char buffer[4096];
  while (ed->key_state.held && !answer_owed(nullptr)) {
    const int n =
        term_read_input(&ed->reader, &ed->key_state, buffer, sizeof buffer, answer_owed, nullptr);
    if (n <= 0) break;
    count_read(ed, static_cast<size_t>(n));
    taken.append(buffer, static_cast<size_t>(n));
  }
  *dropped = ed->reader.terminal && answer_owed(nullptr);
  return taken;
}

// One byte of the input: the bytes to read again, the creator's reader, else the terminal.
// 1, 0 at the end of the input, -1 or INPUT_WOKEN.
int read_new_byte(line_editor *ed, unsigned char *out) {
  drop_read_ahead(ed);
  if (!ed->unread.empty()) {
    *out = static_cast<unsigned char>(ed->unread.front());
    ed->unread.erase(0, 1);
    if (ed->unread_taken > 0) --ed->unread_taken;
    ed->key_begun = true;
    return 1;
  }
  if (ed->params.getc) {
    char c = 0;
    if (ed->params.getc(ed, &c) != 1) return 0;  // end of input
    *out = static_cast<unsigned char>(c);
    return 1;
  }
  for (;;) {
    // Keys typed after a Ctrl-C belong to the next line, not to the one it drops: its
    // wake-up is answered first, also when they came before the wake-up (the terminal
    // raised the signal before it queued them, and it is pending until the wake-up is sent).
    // The main loop drains the wake channel, so left set it is answered there.
    struct pollfd p[3] = {
        {ed->in_fd, POLLIN, 0}, {host_signals_fd(), POLLIN, 0}, {host_wake_fd(), POLLIN, 0}};
    if (poll(p, 3, term_input_kept(ed->in_fd) ? 0 : -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (p[1].revents && host_signals_settle()) continue;
    if (p[2].revents) return INPUT_WOKEN;
    // What the poll saw may be gone (a Ctrl-C flushes it): then the poll waits again, as it
    // does for a Ctrl-C that came meanwhile or is the key read.
    const int n = term_read_input(&ed->reader, &ed->key_state, reinterpret_cast<char *>(out), 1,
                                  answer_owed, nullptr);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n == 1) {
      ed->key_begun = true;
      count_read(ed, 1);
    }
    return n;
  }
}

// A byte of the input, kept while recording: what a control string took is read again
// when it proves to be typed keys.
int read_byte(line_editor *ed, unsigned char *out) {
  const int r = read_new_byte(ed, out);
  if (r == 1 && ed->recording) ed->recorded += static_cast<char>(*out);
  return r;
}

// Whether input already waits to be read: more bytes that came with those read.
bool input_waiting(const line_editor *ed) {
  if (!ed->unread.empty()) return true;
  // The creator's reader cannot tell.
  if (ed->params.getc || ed->in_fd < 0) return false;
  if (term_input_kept(ed->in_fd)) return true;
  struct pollfd p {
    ed->in_fd, POLLIN, 0
  };
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Input that comes a key at a time, for libedit: a terminal's, or the creator's reader.
// Other input is read a line at a time.
bool reads_keys(const line_editor *ed) { return ed->is_tty || ed->params.getc; }

// A locale of one byte per character (LANG=C) keeps every byte, as input from a pipe
// does: a byte it has no character for stands for itself.
bool single_byte_locale() { return MB_CUR_MAX == 1; }

// The next character of the input. The creator's reader hands characters; the
// terminal's bytes are decoded as the locale says, as libedit reads them, and bytes
// that form no character are dropped. 1, 0 at the end of the input or -1.
int read_input(line_editor *ed, wchar_t *out) {
  char bytes[MB_LEN_MAX];
  size_t count = 0;
  for (;;) {
    unsigned char byte = 0;
    const int n = read_byte(ed, &byte);
    if (n != 1) return n;
    if (ed->params.getc) {
      *out = static_cast<wchar_t>(byte);
      return 1;
    }
    bytes[count++] = static_cast<char>(byte);
    for (;;) {
      std::mbstate_t state{};
      const size_t k = std::mbrtowc(out, bytes, count, &state);
      if (k <= count) return 1;
      if (k == static_cast<size_t>(-2) && count < sizeof bytes) break;
      // No character: the last byte may start one.
      if (count == 1) {
        if (single_byte_locale()) {
          *out = static_cast<wchar_t>(static_cast<unsigned char>(bytes[0]));
          return 1;
        }
        count = 0;
        break;
      }
      bytes[0] = bytes[count - 1];
      count = 1;
    }
  }
}

// A byte of text that is no character of the locale (a history entry from another
// locale) stands for itself in a single-byte locale and, in a multibyte one, for a lone
// surrogate, which no character decodes to: the editor shows it and it goes out again
// as the byte it was.
constexpr wchar_t KEPT_BYTE = 0xdc00;
wchar_t kept_byte(unsigned char byte) {
  return single_byte_locale() ? wchar_t{byte} : static_cast<wchar_t>(KEPT_BYTE + byte);
}

// The line's text in the locale's encoding; a character that stands for a byte is that
// byte again.
std::string narrow(const wchar_t *begin, const wchar_t *end) {
  std::string text;
  text.reserve(static_cast<size_t>(end - begin));
  std::mbstate_t state{};
  char bytes[MB_LEN_MAX];
  for (const wchar_t *p = begin; p < end; ++p) {
    const size_t n = std::wcrtomb(bytes, *p, &state);
    if (n != static_cast<size_t>(-1)) {
      text.append(bytes, n);
    } else {
      state = std::mbstate_t{};
      const wchar_t base = single_byte_locale() ? 0 : KEPT_BYTE;
      if (*p >= base + 0x80 && *p <= base + 0xff) text += static_cast<char>(*p - base);
    }
  }
  return text;
}
std::string narrow(const std::wstring &text) {
  return narrow(text.data(), text.data() + text.size());
}

// The inverse of narrow, for text the editor inserts or shows.
std::wstring widen(const std::string &text) {
  std::wstring wide;
  std::mbstate_t state{};
  size_t i = 0;
  while (i < text.size()) {
    wchar_t c = 0;
    const size_t k = std::mbrtowc(&c, text.data() + i, text.size() - i, &state);
    if (k <= text.size() - i) {
      wide += c;
      i += k ? k : 1;  // 0: a NUL
    } else {
      state = std::mbstate_t{};
      wide += kept_byte(static_cast<unsigned char>(text[i]));
      ++i;
    }
  }
  return wide;
}

constexpr wchar_t ESC = L'\033';
constexpr wchar_t EOF_KEY = L'\004';  // Ctrl-D
constexpr wchar_t BEL = L'\a';
constexpr wchar_t CAN = L'\030';
constexpr wchar_t SUB = L'\032';
constexpr int SEQUENCE_BROKEN = 2;
constexpr size_t SEQUENCE_MAX = 16;  // longer ones are no key of the table

// The rest of an escape sequence after ESC [ (csi) or ESC O: parameter bytes,
// intermediate bytes (csi only) and the final byte, into *sequence (cut at SEQUENCE_MAX
// bytes). 1; SEQUENCE_BROKEN when a character that no sequence holds came first, left in
// *c; or what read_input answered when the input ended.
int read_sequence(line_editor *ed, bool csi, std::string *sequence, wchar_t *c) {
  sequence->clear();
  for (;;) {
    const int r = read_input(ed, c);
    if (r != 1) return r;
    if (*c < 0x20 || *c > 0x7e || (!csi && *c < 0x30)) return SEQUENCE_BROKEN;
    const bool first = sequence->empty();
    if (sequence->size() < SEQUENCE_MAX) sequence->push_back(static_cast<char>(*c));
    // The Linux console's function keys: ESC [ [ and a letter.
    if (csi && first && *c == '[') continue;
    if (*c >= 0x40) return 1;
  }
}

// A control string (ESC ] for OSC, ESC P for DCS: a terminal's reply with a title, a
// colour or a setting) runs to BEL or ST (ESC \ ); CAN and SUB cancel it. 1 at its end;
// SEQUENCE_BROKEN when another control character (or ESC and a character other than \)
// cut it short; or what read_input answered when the input ended.
int skip_control_string(line_editor *ed) {
  for (;;) {
    wchar_t c = 0;
    int r = read_input(ed, &c);
    if (r != 1) return r;
    if (c == BEL || c == CAN || c == SUB) return 1;
    if (c == ESC) {
      if ((r = read_input(ed, &c)) != 1) return r;
      return c == '\\' ? 1 : SEQUENCE_BROKEN;
    }
    if (c < 0x20 || c == 0x7f) return SEQUENCE_BROKEN;
  }
}

// Hands libedit a key in the form it is bound to: its first character now, the rest
// on the next calls.
int hand_key(line_editor *ed, const std::string &form, wchar_t *out) {
  ed->keys.assign(form.begin() + 1, form.end());
  *out = static_cast<unsigned char>(form[0]);
  return 1;
}

// The rest of a terminal's report, read by skip. A report comes in one write, so it is
// read only when its bytes wait behind its introducer; a person who typed the introducer
// types the next key later. Once begun it is read to its end, also when the kernel hands
// it over in two reads. A key that cannot be in it (SEQUENCE_BROKEN) shows keys typed
// ahead instead: every byte after the introducer is then read again as typed. 1 when
// taken; SEQUENCE_BROKEN when there was none; or what read_input answered.
template <typename Skip>
int read_report(line_editor *ed, Skip skip) {
  if (!input_waiting(ed)) return SEQUENCE_BROKEN;
  ed->recorded.clear();
  ed->recording = true;
  const int r = skip();
  ed->recording = false;
  if (r == SEQUENCE_BROKEN) ed->unread.insert(0, ed->recorded);
  return r;
}

// The three bytes of an X10 mouse report after ESC [ M: button and position, each from
// 32 up. 1; SEQUENCE_BROKEN when a smaller byte came; or what read_byte answered.
int skip_mouse_report(line_editor *ed) {
  for (int i = 0; i < 3; ++i) {
    unsigned char byte = 0;
    const int r = read_byte(ed, &byte);
    if (r != 1) return r;
    if (byte < 0x20) return SEQUENCE_BROKEN;
  }
  return 1;
}

// After ESC and the introducer of a control string: a terminal's report, which does
// nothing, or the Meta key a person typed. 1, or what read_input answered.
int read_control_string(line_editor *ed, wchar_t introducer, wchar_t *out) {
  const int r = read_report(ed, [ed] { return skip_control_string(ed); });
  if (r == 1) return hand_key(ed, NO_KEY, out);
  if (r != SEQUENCE_BROKEN) return r;
  ed->keys = std::wstring{introducer};
  *out = ESC;
  return 1;
}

// Every escape sequence whole, as a key of the table or NO_KEY. ESC and another key is
// Meta and that key; ESC ESC and a sequence is Alt and a key, which does nothing.
int read_whole_key(line_editor *ed, wchar_t *out) {
  if (!ed->keys.empty()) {
    *out = ed->keys.front();
    ed->keys.erase(0, 1);
    return 1;
  }
  wchar_t c = 0;
  int r = read_input(ed, &c);
  while (r == 1 && c == ESC) {
    if ((r = read_input(ed, &c)) != 1) return r;
    const bool alt = c == ESC;
    if (alt && (r = read_input(ed, &c)) != 1) return r;
    if (!alt && (c == ']' || c == 'P')) return read_control_string(ed, c, out);
    if (c != '[' && c != 'O') {
      ed->keys = alt ? std::wstring{ESC, c} : std::wstring{c};
      *out = ESC;
      return 1;
    }
    const char introducer = static_cast<char>(c);
    std::string sequence;
    r = read_sequence(ed, introducer == '[', &sequence, &c);
    if (r == SEQUENCE_BROKEN) {
      // What came instead is read as itself.
      r = 1;
      continue;
    }
    if (r != 1) return r;
    // An X10 mouse report: ESC [ M and three bytes. Without them (Alt+[, M typed by
    // hand) ESC [ M alone does nothing.
    if (introducer == '[' && sequence == "M") {
      r = read_report(ed, [ed] { return skip_mouse_report(ed); });
      if (r != 1 && r != SEQUENCE_BROKEN) return r;
    }
    const terminal_key *k =
        alt || sequence.size() >= SEQUENCE_MAX ? nullptr : find_terminal_key(introducer, sequence);
    return hand_key(ed, k ? key_form(*k) : NO_KEY, out);
  }
  // NUL (Ctrl-Space) sets the mark; libedit's own table makes it quote the next key.
  if (r == 1 && c == L'\0') return hand_key(ed, MARK_KEY, out);
  *out = c;
  return r;
}

// libedit's reader. A Ctrl-C while it waits lets libedit return to the main loop, which
// then drops the line: a key half read (a lone ESC) is dropped, a command not begun does
// nothing, and the wait for the next key of an incremental search is answered with Ctrl-G,
// which ends the search. While one runs, every key goes to it whole.
int read_key(EditLine *el, wchar_t *out) {
  line_editor *ed = instance_of(el);
  const bool key_start = ed->keys.empty();
  ed->key_begun = false;
  const bool first = !ed->command_begun;
  ed->command_begun = true;
  int r = read_whole_key(ed, out);
  if (r == INPUT_WOKEN) {
    if (ed->key_begun || (first && !ed->searching)) {
      r = hand_key(ed, NO_KEY, out);
    } else {
      *out = BEL;  // Ctrl-G
      r = 1;
    }
  }
  if (r != 1 || !key_start || !ed->searching) return r;
  ed->search_key = *out + ed->keys;
  return hand_key(ed, SEARCH_KEY, out);
}

ssize_t hook_write(void *cookie, const char *data, size_t length) {
  auto *ed = static_cast<line_editor *>(cookie);
  const int n = ed->params.write(ed, ed->hook_stream, data, length);
  return n < 0 ? -1 : static_cast<ssize_t>(n);
}

void write_out(line_editor *ed, const std::string &text) {
  if (!ed->out) return;
  std::fwrite(text.data(), 1, text.size(), ed->out);
  std::fflush(ed->out);
}

bool terminal_loads(const char *name) {
  if (!name || !*name) return false;
  return tgetent(nullptr, name) == 1;
}

// Matches of the word from the files of its folder (the word up to its last
// '/'); names start with the folder part as typed.
std::vector<std::string> file_matches(const std::string &word) {
  std::vector<std::string> matches;
  const size_t slash = word.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : word.substr(0, slash + 1);
  const std::string rest = slash == std::string::npos ? word : word.substr(slash + 1);
  DIR *dir = opendir(folder.empty() ? "./" : folder.c_str());
  if (!dir) return matches;
  while (const dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.compare(0, rest.size(), rest) == 0) matches.push_back(folder + name);
  }
  closedir(dir);
  std::sort(matches.begin(), matches.end());
  return matches;
}

std::vector<std::string> collect_matches(line_editor *ed, const std::string &word) {
  if (!ed->generator) return file_matches(word);
  std::vector<std::string> matches;
  for (int i = 0;; ++i) {
    const char *m = ed->generator(ed, word.c_str(), i);
    if (!m) break;
    matches.emplace_back(m);
  }
  return matches;
}

std::string common_prefix(const std::vector<std::string> &matches) {
  std::string prefix = matches.front();
  for (const std::string &m : matches) {
    size_t n = 0;
    while (n < prefix.size() && n < m.size() && prefix[n] == m[n]) ++n;
    prefix.resize(n);
  }
  return prefix;
}

int terminal_columns(line_editor *ed) {
  int columns = 0;
  if (el_get(ed->el, EL_GETTC, "co", &columns, nullptr) != 0 || columns <= 1) columns = 80;
  return columns;
}

// The matches in columns below the line, sorted and ordered down the columns.
void list_matches(line_editor *ed, std::vector<std::string> matches) {
  std::sort(matches.begin(), matches.end());
  size_t widest = 0;
  for (const std::string &m : matches) widest = std::max(widest, m.size());
  const size_t column_width = widest + 2;
  const size_t width = static_cast<size_t>(terminal_columns(ed));
  const size_t columns = std::max<size_t>(1, width / column_width);
  const size_t rows = (matches.size() + columns - 1) / columns;
  std::string text;
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      const size_t i = c * rows + r;
      if (i >= matches.size()) break;
      text += matches[i];
      const bool last = c + 1 == columns || (c + 1) * rows + r >= matches.size();
      if (!last) text.append(column_width - matches[i].size(), ' ');
    }
    text += "\n";
  }
  write_out(ed, text);
}

// The answer to the listing question is awaited beside the wake channel: Ctrl-C (or a
// stop request) answers no instead of leaving the next key to answer it.
bool answer_ready(line_editor *ed) {
  if (ed->in_fd < 0 || ed->params.getc || !ed->unread.empty() || term_input_kept(ed->in_fd))
    return true;
  struct pollfd p[2] = {{ed->in_fd, POLLIN, 0}, {host_wake_fd(), POLLIN, 0}};
  for (;;) {
    const int r = poll(p, p[1].fd >= 0 ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p[0].revents & POLLIN) && !p[1].revents;
  }
}

bool is_word_break(const line_editor *ed, wchar_t c) {
  return c > 0 && c < 0x80 && ed->word_breaks.find(static_cast<char>(c)) != std::string::npos;
}

unsigned char complete_key(EditLine *el, int) {
  line_editor *ed = instance_of(el);
  const LineInfoW *li = el_wline(el);
  const wchar_t *start = li->cursor;
  while (start > li->buffer && !is_word_break(ed, start[-1])) --start;
  const size_t word_length = static_cast<size_t>(li->cursor - start);
  const std::string word = narrow(start, li->cursor);
  const std::string line = narrow(li->buffer, li->lastchar);
  const int point = static_cast<int>(narrow(li->buffer, li->cursor).size());
  const bool second_tab = line == ed->completed_line && point == ed->completed_point;

  const std::vector<std::string> matches = collect_matches(ed, word);
  unsigned char result = CC_REFRESH;
  if (matches.empty()) {
    result = CC_REFRESH_BEEP;
  } else {
    const std::string prefix = common_prefix(matches);
    if (!prefix.empty() && prefix != word) {
      const std::wstring text(li->buffer, li->lastchar);
      const size_t from = static_cast<size_t>(start - li->buffer);
      const std::wstring completed = widen(prefix);
      set_line(ed, text.substr(0, from) + completed + text.substr(from + word_length),
               from + completed.size());
    }
    if (matches.size() == 1) {
      if (ed->append_char) el_winsertstr(el, widen(std::string(1, ed->append_char)).c_str());
    } else if (!second_tab) {
      result = CC_REFRESH_BEEP;
    } else {
      write_out(ed, "\n");
      bool show = true;
      if (matches.size() > static_cast<size_t>(ed->query_items) && !ed->params.getc) {
        char question[96];
        std::snprintf(question, sizeof question, "Display all %zu possibilities? (y or n) ",
                      matches.size());
        write_out(ed, question);
        char answer = 0;
        show = answer_ready(ed) && el_getc(el, &answer) == 1 && answer == 'y';
        ed->keys.clear();  // a whole key answers
        write_out(ed, "\n");
      }
      if (show) list_matches(ed, matches);
      result = CC_REDISPLAY;
    }
  }
  ed->completed_line = line_editor_line_buffer(ed);
  ed->completed_point = line_editor_point(ed);
  return result;
}

// libedit walks the history through this, which hands each entry as the editor holds
// text: libedit's own conversion fails on a byte that is no character of the locale and
// ends the walk there.
int history_as_text(void *entries, HistEventW *ev, int op, ...) {
  thread_local std::wstring text;  // libedit takes the entry before its next call
  HistEvent entry{};
  const bool walk = op == H_FIRST || op == H_NEXT || op == H_LAST || op == H_PREV || op == H_CURR;
  const int r = walk ? history(static_cast<History *>(entries), &entry, op) : -1;
  ev->num = entry.num;
  text = r == 0 && entry.str ? widen(entry.str) : std::wstring();
  ev->str = text.c_str();
  return r;
}

// Suspending from the prompt does nothing on this host.
unsigned char suspend_key(EditLine *, int) { return CC_NORM; }
unsigned char ignore_key(EditLine *, int) { return CC_NORM; }

// The history keys. libedit's own match the typed text as a regular expression (a
// pattern may take it past any wait, and "[" or "." are no text) and stop at an entry
// that the locale cannot decode; these walk the history as the editor holds text and
// find what is typed as it is typed.

// The entry at a position (1 the newest), or null. The history's own cursor is left
// there: the glue asks it for the entry shown.
const char *history_entry(History *entries, int position) {
  HistEvent ev;
  if (position < 1 || history(entries, &ev, H_FIRST) != 0) return nullptr;
  for (int p = 1; p < position; ++p)
    if (history(entries, &ev, H_NEXT) != 0) return nullptr;
  return ev.str;
}

// Leaves the history's cursor on the entry shown, the newest while the typed line is.
void park_history(line_editor *ed) { history_entry(ed->history, std::max(ed->entry, 1)); }

std::wstring line_text(const line_editor *ed) {
  const LineInfoW *li = el_wline(ed->el);
  return std::wstring(li->buffer, li->lastchar);
}
int line_point(const line_editor *ed) {
  const LineInfoW *li = el_wline(ed->el);
  return static_cast<int>(li->cursor - li->buffer);
}

// Puts text in place of the whole line, the cursor at point. The old line is cut in the
// editor's own record, which el_wline hands out: el_deletestr would keep what it deletes
// for Ctrl-Y, which only the kill keys may set.
void set_line(line_editor *ed, const std::wstring &text, size_t point) {
  auto *li = const_cast<LineInfoW *>(el_wline(ed->el));
  *const_cast<wchar_t *>(li->buffer) = L'\0';
  li->cursor = li->lastchar = li->buffer;
  if (!text.empty()) el_winsertstr(ed->el, text.c_str());
  el_cursor(ed->el, static_cast<int>(point) - static_cast<int>(text.size()));
}

// An entry as the line shows it: without a line end at its end, which would end the line
// at once. A blank at its end stays: libedit drops it, which leaves the backslash of an
// escaped blank alone.
std::wstring entry_line(const char *entry) {
  std::wstring text = widen(entry);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return text;
}

// Text searched for as it is typed, in time linear in the length of what is searched.
class literal_pattern {
 public:
  explicit literal_pattern(const std::wstring &text)
      : text_(text),
        bytes_(narrow(text)),
        reversed_(text.rbegin(), text.rend()),
        backward_(reversed_.begin(), reversed_.end()) {}
  bool in(const std::wstring &text) const { return last(text, text.size()) != std::wstring::npos; }
  // False when an entry as the history keeps it cannot hold the text: its bytes do not
  // hold the text's. Most entries are passed over so, without being decoded.
  bool may_be_in(const char *entry) const {
    return ::memmem(entry, std::strlen(entry), bytes_.data(), bytes_.size()) != nullptr;
  }
  // Where the last place at or before at_most holds the text, or npos.
  size_t last(const std::wstring &text, size_t at_most) const {
    if (at_most > text.size()) at_most = text.size();
    const size_t limit = std::min(text.size(), at_most + text_.size());
    if (text_.size() > limit) return std::wstring::npos;
    const auto end = text.rend();
    const auto found =
        std::search(std::make_reverse_iterator(text.begin() + limit), end, backward_);
    if (found == end && !text_.empty()) return std::wstring::npos;
    return static_cast<size_t>(end - found) - text_.size();
  }

 private:
  using searcher = std::boyer_moore_searcher<std::wstring::const_iterator>;
  std::wstring text_;
  std::string bytes_;
  std::wstring reversed_;
  searcher backward_;  // the text back to front, searched for in text read backwards
};

// The first entry from position from on, towards the older ones (step 1) or the newer
// ones (step -1), that is not the line and holds the pattern: its position, or 0. Ctrl-C
// or a stop request ends the walk.
int find_entry(line_editor *ed, int from, int step, const std::wstring &line,
               const literal_pattern &pattern, std::wstring *found) {
  const char *entry = history_entry(ed->history, from);
  HistEvent ev;
  for (int position = from; entry && position >= 1; position += step) {
    if (host_readable_now(host_wake_fd())) break;
    if (pattern.may_be_in(entry)) {
      std::wstring text = entry_line(entry);
      if (text != line && pattern.in(text)) {
        *found = std::move(text);
        return position;
      }
    }
    entry = history(ed->history, &ev, step > 0 ? H_NEXT : H_PREV) == 0 ? ev.str : nullptr;
  }
  return 0;
}

// Shows an entry (0: the line being typed), the cursor at its end.
void show_entry(line_editor *ed, int entry, const std::wstring &text) {
  if (ed->entry == 0 && entry != 0) ed->typed_line = line_text(ed);
  ed->entry = entry;
  set_line(ed, text, text.size());
}

// Up and Ctrl-P: the next older entry.
unsigned char history_prev(EditLine *el, int) {
  line_editor *ed = instance_of(el);
  const char *entry = history_entry(ed->history, ed->entry + 1);
  if (entry) show_entry(ed, ed->entry + 1, entry_line(entry));
  park_history(ed);
  return entry ? CC_REFRESH : CC_ERROR;
}

// Down and Ctrl-N: the next newer entry, at last the line being typed.
unsigned char history_next(EditLine *el, int) {
  line_editor *ed = instance_of(el);
  if (ed->entry == 0) return CC_ERROR;
  const char *entry = history_entry(ed->history, ed->entry - 1);
  show_entry(ed, ed->entry - 1, entry ? entry_line(entry) : ed->typed_line);
  park_history(ed);
  return CC_REFRESH;
}

// Alt+P (step 1) and Alt+N (step -1): the next older or newer entry that holds the line up
// to the cursor; Alt+N ends at the line being typed when that holds it.
unsigned char history_search(EditLine *el, int step) {
  line_editor *ed = instance_of(el);
  const std::wstring line = line_text(ed);
  const int point = line_point(ed);
  if (line != ed->prefix_line || point != ed->prefix_point)
    ed->prefix = line.substr(0, static_cast<size_t>(point));
  if (step < 0 && ed->entry == 0) return CC_ERROR;
  const literal_pattern pattern(ed->prefix);
  std::wstring text;
  const int found = find_entry(ed, ed->entry + step, step, line, pattern, &text);
  if (!found && !(step < 0 && pattern.in(ed->typed_line))) {
    park_history(ed);
    return CC_ERROR;
  }
  show_entry(ed, found, found ? text : ed->typed_line);
  park_history(ed);
  ed->prefix_line = line_text(ed);
  ed->prefix_point = line_point(ed);
  return CC_REFRESH;
}
unsigned char history_search_prev(EditLine *el, int) { return history_search(el, 1); }
unsigned char history_search_next(EditLine *el, int) { return history_search(el, -1); }

// The incremental search shows its pattern on a line of its own below the line, after
// "bck:", or "bck?" when the last key found nothing, the cursor on the text found.
void show_search(line_editor *ed) {
  const search_state &s = ed->search_states.back();
  ed->entry = s.entry;
  set_line(ed, s.line + L"\nbck" + (s.failed ? L'?' : L':') + ed->search_pattern,
           static_cast<size_t>(s.point));
  park_history(ed);
}

// Ctrl-R: searches back from the cursor, in the line and then in the older entries, for
// the text typed after it.
unsigned char search_begin(EditLine *el, int) {
  line_editor *ed = instance_of(el);
  if (ed->entry == 0) ed->typed_line = line_text(ed);
  ed->searching = true;
  ed->search_pattern.clear();
  ed->search_states.assign(1, search_state{line_text(ed), line_point(ed), ed->entry, 0, false});
  show_search(ed);
  return CC_REFRESH;
}

// The search for the pattern after a key: on from the text found before (again: the next
// one back, from the newest entry on after a search that found nothing).
unsigned char search_on(line_editor *ed, bool again) {
  search_state s = ed->search_states.back();
  s.pattern_length = ed->search_pattern.size();
  if (again && s.failed) {
    s.entry = 0;
    s.line = ed->typed_line;
    s.point = static_cast<int>(s.line.size());
  } else if (again) {
    --s.point;
  }
  const literal_pattern pattern(ed->search_pattern);
  const size_t at =
      s.point >= 0 ? pattern.last(s.line, static_cast<size_t>(s.point)) : std::wstring::npos;
  std::wstring text;
  int entry = 0;
  if (at != std::wstring::npos) {
    s.point = static_cast<int>(at);
  } else if ((entry = find_entry(ed, s.entry + 1, 1, s.line, pattern, &text)) != 0) {
    s.point = static_cast<int>(pattern.last(text, text.size()));
    s.line = std::move(text);
    s.entry = entry;
  }
  const bool found = at != std::wstring::npos || entry != 0;
  if (!found) {
    const search_state &before = ed->search_states.back();
    s.line = before.line;
    s.point = before.point;
    s.entry = before.entry;
  }
  s.failed = !found;
  ed->search_states.push_back(std::move(s));
  show_search(ed);
  return found ? CC_REFRESH : CC_REFRESH_BEEP;
}

// The search ends with the line it found; the key that ended it, when it is to act, is
// read again.
unsigned char search_end(line_editor *ed, const std::wstring &key) {
  const search_state s = ed->search_states.back();
  ed->searching = false;
  ed->search_states.clear();
  ed->entry = s.entry;
  set_line(ed, s.line, static_cast<size_t>(s.point));
  park_history(ed);
  ed->unread.insert(0, key == widen(MARK_KEY) ? std::string(1, '\0') : narrow(key));
  return CC_REFRESH;
}

// A character of a word for Ctrl-W, as libedit's emacs keys count it.
bool search_word_char(wchar_t c) { return std::iswalnum(c) || (c && std::wcschr(L"*?_-.[]~=", c)); }

// A key of the incremental search: a character is added to the pattern, Ctrl-R finds the
// next one back, Ctrl-W adds the rest of the word found, Backspace takes the last key
// back, Ctrl-G goes back to the last key that found something or ends the search where it
// began; ESC and a control key (Enter) end it and that key acts, and any other key, an Alt
// key too, ends it and acts as in the line.
unsigned char search_key(EditLine *el, int) {
  line_editor *ed = instance_of(el);
  const std::wstring key = ed->search_key;
  const wchar_t c = key.size() == 1 ? key[0] : 0;
  std::vector<search_state> &states = ed->search_states;
  if (c >= 0x20 && c != 0x7f) {
    ed->search_pattern += c;
    return search_on(ed, false);
  }
  if (c == L'\022') return ed->search_pattern.empty() ? CC_NORM : search_on(ed, true);
  if (c == L'\027') {
    const search_state &s = states.back();
    const size_t from = std::min(s.line.size(), s.point + ed->search_pattern.size());
    size_t end = from;
    while (end < s.line.size() && !search_word_char(s.line[end]) && s.line[end] >= 0x20) ++end;
    while (end < s.line.size() && search_word_char(s.line[end])) ++end;
    ed->search_pattern.append(s.line, from, end - from);
    return search_on(ed, false);
  }
  if (c == L'\b' || c == L'\177') {
    if (states.size() == 1) return CC_ERROR;
    states.pop_back();
  } else if (c == BEL && states.back().failed) {
    while (states.back().failed) states.pop_back();
  } else if (c == BEL) {
    states.resize(1);
    search_end(ed, L"");
    return CC_REFRESH_BEEP;
  } else {
    // The reader hands ESC and the next key as one: Alt and that key. An Alt letter is no
    // letter to type.
    const bool escape = key.size() == 2 && key[0] == ESC && key[1] < 0x20;
    return search_end(ed, escape ? key.substr(1) : key);
  }
  ed->search_pattern.resize(states.back().pattern_length);
  show_search(ed);
  return CC_REFRESH;
}

bool input_hung_up(int fd) {
  struct pollfd p {
    fd, POLLIN, 0
  };
  if (poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

char *copy_line(const char *data, size_t length) {
  char *line = static_cast<char *>(std::malloc(length + 1));
  if (!line) return nullptr;
  std::memcpy(line, data, length);
  line[length] = '\0';
  return line;
}

// Hands the line of length bytes (null: the end of input) to the callback.
void deliver(line_editor *ed, char *line, size_t length = 0) {
  line_editor_line_fn callback = ed->callback;
  line_editor_remove_handler(ed);
  if (callback) {
    callback(ed, line, line ? length : 0);
  } else {
    std::free(line);
  }
}

// One key of the terminal's input for libedit, in line mode: 0, or -1 once the input has
// ended.
int feed_key(line_editor *ed) {
  // The wide form: the narrow one encodes the whole line again for every key, which
  // makes a pasted line cost time by the square of its length.
  int count = 0;
  ed->command_begun = false;
  const wchar_t *text = el_wgets(ed->el, &count);
  if (!text || count <= 0) {
    // A terminal that hung up reads as end of input.
    if (ed->in_fd >= 0 && input_hung_up(ed->in_fd)) {
      deliver(ed, nullptr);
      return -1;
    }
    return 0;
  }
  const size_t n = static_cast<size_t>(count);
  if (n == 1 && text[0] == EOF_KEY) {
    deliver(ed, nullptr);
    return 0;
  }
  if (text[n - 1] == L'\n' || text[n - 1] == L'\r') {
    const std::string line = narrow(text, text + n - 1);
    bool dropped = false;
    ed->unread += take_held_input(ed, &dropped);
    deliver(ed, dropped ? copy_line("", 0) : copy_line(line.data(), line.size()),
            dropped ? 0 : line.size());
  }
  return 0;
}

// Input that is not a terminal: whole lines, then end of input.
int feed_lines(line_editor *ed) {
  if (!ed->input_ended && ed->pending.find('\n') == std::string::npos) {
    struct pollfd p {
      ed->in_fd, POLLIN, 0
    };
    if (term_input_kept(ed->in_fd) || poll(&p, 1, 0) > 0) {
      // Lines typed after a Ctrl-C are read once the main loop has dropped what came before.
      char buffer[4096];
      const int n =
          term_read_input(&ed->reader, &ed->key_state, buffer, sizeof buffer, answer_owed, nullptr);
      if (n > 0)
        ed->pending.append(buffer, static_cast<size_t>(n));
      else if (n < 0 && errno == EINTR)
        host_signals_settle();
      else if (n == 0 || errno != EAGAIN)
        ed->input_ended = true;
    }
  }
  while (ed->line_mode) {
    drop_read_ahead(ed);
    size_t end = ed->pending.find('\n');
    if (end == std::string::npos) {
      if (!ed->input_ended) return 0;
      if (ed->pending.empty()) {
        deliver(ed, nullptr);
        return -1;
      }
      end = ed->pending.size();
    }
    size_t length = end;
    if (length > 0 && ed->pending[length - 1] == '\r') --length;
    bool dropped = false;
    const std::string held = take_held_input(ed, &dropped);
    if (dropped) length = 0;
    char *line = copy_line(ed->pending.data(), length);
    ed->pending.erase(0, std::min(end + 1, ed->pending.size()));
    ed->pending += held;
    deliver(ed, line, length);
  }
  return ed->input_ended && ed->pending.empty() ? -1 : 0;
}

// The terminal goes to its key mode for line mode and back to its own line mode after it.
// What waits in it as it goes to its key mode came in its line mode, edited and shown by it,
// except for keys the last line mode left in front (a line it has not ended yet is not
// counted, and is read before any line end that comes after it); what waits when it goes
// back came as keys, unless bytes that its line mode took are still in front.
void count_queued_at_key_mode(line_editor *ed) {
  const int queued = term_input_queued(ed->in_fd);
  const size_t waiting = queued > 0 ? static_cast<size_t>(queued) : 0;
  ed->queued_keys = std::min(ed->queued_keys, waiting);
  ed->queued_other = waiting - ed->queued_keys;
}
void count_queued_at_line_mode(line_editor *ed) {
  const int queued = term_input_queued(ed->in_fd);
  ed->queued_keys = ed->queued_other == 0 && queued > 0 ? static_cast<size_t>(queued) : 0;
}

// Keys typed ahead that wait in the terminal: back in its line mode it hands them on as they
// came, so they are read here and taken as the rest.
void read_queued_keys(line_editor *ed) {
  if (ed->queued_keys == 0) return;
  ed->queued_keys = 0;
  char buffer[4096];
  term_key_state state;
  const int n = term_read_input(&ed->reader, &state, buffer, sizeof buffer, answer_owed, nullptr);
  if (n > 0) ed->unread.append(buffer, static_cast<size_t>(n));
}

// A script reads keys typed ahead at a terminal as the terminal's line mode would have
// handed them on, had they come in it: a line at a time, edited, and shown as it is taken.
int take_typed_line(line_editor *ed, char *buffer, size_t max) {
  ed->unread_taken = std::min(ed->unread_taken, ed->unread.size());
  if (ed->unread_taken == 0) {
    read_queued_keys(ed);
    if (ed->unread.empty()) return -1;
    term_line line;
    if (!term_line_of_keys(ed->in_fd, ed->unread, &line)) {
      line.text = ed->unread;
      line.keys = ed->unread.size();
    }
    ed->unread.replace(0, line.keys, line.text);
    ed->unread_taken = line.text.size();
    write_out(ed, line.shown);
    if (line.end_of_input) return 0;
    // Keys that erase all they typed and end no line: the line goes on at the terminal.
    if (line.text.empty()) return -1;
  }
  const size_t n = std::min(max, ed->unread_taken);
  ed->unread.copy(buffer, n);
  ed->unread.erase(0, n);
  ed->unread_taken -= n;
  return static_cast<int>(n);
}

}  // namespace

line_editor *line_editor_create(const line_editor_params &params, line_editor *previous) {
  if (previous) line_editor_destroy(previous);
  auto *ed = new (std::nothrow) line_editor;
  if (!ed) return nullptr;
  ed->params = params;
  ed->in = params.input ? params.input : stdin;
  ed->in_fd = params.no_input ? -1 : fileno(ed->in);
  if (ed->in_fd >= 0) term_reader_open(&ed->reader, ed->in_fd);
  if (params.write) {
    cookie_io_functions_t io{};
    io.write = hook_write;
    ed->hook_stream = fopencookie(ed, "w", io);
    if (!ed->hook_stream) {
      delete ed;
      return nullptr;
    }
    setvbuf(ed->hook_stream, nullptr, _IONBF, 0);
    ed->out = ed->hook_stream;
  } else if (!params.no_output) {
    ed->out = params.output ? params.output : stdout;
  }
  // libedit edits only while it also draws on a terminal; with the output elsewhere
  // (ziro | tee log) the terminal's own line discipline hands over whole lines.
  ed->is_tty = ed->in_fd >= 0 && isatty(ed->in_fd) == 1 && ed->out && !params.write &&
               isatty(fileno(ed->out)) == 1;

  // The terminal type: the creator's, else $TERM when its description loads,
  // else "dumb"; libedit's own complaint about a missing one is not shown.
  const char *term = params.terminal;
  if (!term) {
    const char *env = std::getenv("TERM");
    term = terminal_loads(env) ? env : "dumb";
  }
  if (!terminal_loads(term)) {
    line_editor_destroy(ed);
    return nullptr;
  }
  ed->quiet = std::fopen("/dev/null", "w");
  FILE *out = ed->out ? ed->out : ed->quiet;
  ed->el = el_init("ziro", ed->in, out, ed->quiet ? ed->quiet : stderr);
  ed->history = history_init();
  if (!ed->el || !ed->history || !out) {
    line_editor_destroy(ed);
    return nullptr;
  }
  el_set(ed->el, EL_SETFP, 2, stderr);
  el_set(ed->el, EL_CLIENTDATA, ed);
  if (params.write) write_out(ed, "Editline start...\r\n");
  el_set(ed->el, EL_TERMINAL, term);

  HistEvent ev;
  history(ed->history, &ev, H_SETSIZE, INT_MAX);
  el_wset(ed->el, EL_HIST, history_as_text, ed->history);
  el_set(ed->el, EL_GETCFN, read_key);
  ed->prompt.assign("");
  el_set(ed->el, EL_PROMPT_ESC, prompt_text, '\1');
  el_set(ed->el, EL_SIGNAL, params.catch_signals);
  el_set(ed->el, EL_EDITOR, "emacs");
  // In a single-byte locale libedit takes a byte above 0x7f for a Meta key (the Meta
  // keys stay bound to ESC and a key): it is typed as it is.
  if (single_byte_locale()) {
    for (wchar_t c = 0x80; c <= 0xff; ++c) {
      const wchar_t key[2] = {c, 0};
      el_wset(ed->el, EL_BIND, key, L"ed-insert", nullptr);
    }
  }

  // The wide form: libedit keeps the given names, the narrow form leaks copies.
  el_wset(ed->el, EL_ADDFN, L"rl_complete", L"ReadLine compatible completion function",
          complete_key);
  el_set(ed->el, EL_BIND, "^I", "rl_complete", nullptr);
  el_wset(ed->el, EL_ADDFN, L"rl_tstp", L"ReadLine compatible suspend function", suspend_key);
  el_set(ed->el, EL_BIND, "^Z", "rl_tstp", nullptr);
  el_wset(ed->el, EL_ADDFN, L"ignore_key", L"Key without a meaning at the prompt", ignore_key);
  bind_history_keys(ed->el);
  bind_terminal_keys(ed->el);
  // No initialisation file is read: the user's ~/.editrc would change the
  // keys the console documents.

  if (params.startup) params.startup(ed, 0, 0);
  return ed;
}

void line_editor_destroy(line_editor *ed) {
  if (!ed) return;
  if (ed->el) {
    if (ed->line_mode) el_set(ed->el, EL_UNBUFFERED, 0);
    el_end(ed->el);
  }
  if (ed->history) history_end(ed->history);
  term_reader_close(&ed->reader);
  if (ed->hook_stream) std::fclose(ed->hook_stream);
  if (ed->quiet) std::fclose(ed->quiet);
  delete ed;
}

void *line_editor_owner(const line_editor *ed) { return ed ? ed->params.owner : nullptr; }
int line_editor_input_fd(const line_editor *ed) { return ed ? ed->in_fd : -1; }
bool line_editor_is_terminal(const line_editor *ed) { return ed && ed->is_tty; }

void line_editor_install_handler(line_editor *ed, const char *prompt,
                                 line_editor_line_fn callback) {
  ed->prompt.assign(prompt ? prompt : "");
  std::replace(ed->prompt.begin(), ed->prompt.end(), '\2', '\1');
  ed->callback = callback;
  ed->line_mode = true;
  ed->completed_point = -1;
  ed->entry = 0;
  ed->typed_line.clear();
  ed->prefix_point = -1;
  park_history(ed);
  // Counted before the prompt shows: keys typed once it shows come in the key mode.
  if (ed->is_tty) count_queued_at_key_mode(ed);
  if (reads_keys(ed)) el_set(ed->el, EL_UNBUFFERED, 1);
}

void line_editor_remove_handler(line_editor *ed) {
  if (ed->line_mode && reads_keys(ed)) el_set(ed->el, EL_UNBUFFERED, 0);
  if (ed->line_mode && ed->is_tty) count_queued_at_line_mode(ed);
  ed->keys.clear();  // the rest of a key that a dropped line took
  ed->searching = false;
  ed->search_states.clear();
  ed->line_mode = false;
  ed->callback = nullptr;
}

bool line_editor_in_line_mode(const line_editor *ed) { return ed && ed->line_mode; }

int line_editor_feed_input(line_editor *ed) {
  if (!reads_keys(ed)) return feed_lines(ed);
  // Keys to read again wait in no descriptor that would wake the caller: all are taken.
  // An incremental search waits here for its next key, or Ctrl-C, as libedit's own did.
  do {
    if (!ed->line_mode) return 0;
    if (feed_key(ed) < 0) return -1;
  } while (!ed->unread.empty() || (ed->searching && !ed->params.getc));
  return 0;
}

int line_editor_take_input(line_editor *ed, char *buffer, size_t max) {
  if (ed->is_tty) return take_typed_line(ed, buffer, max);
  std::string &held = reads_keys(ed) ? ed->unread : ed->pending;
  if (held.empty()) return !reads_keys(ed) && ed->input_ended ? 0 : -1;
  size_t n = std::min(max, held.size());
  size_t taken = n;
  if (reads_keys(ed)) {
    // Ctrl-D ends what is read as the terminal's own line discipline ends it: alone on a
    // line it is the end of input, inside one it hands over the line so far.
    const size_t eof = held.find(static_cast<char>(EOF_KEY));
    if (eof == 0) {
      held.erase(0, 1);
      return 0;
    }
    if (eof < n) {
      n = eof;
      taken = held[eof - 1] == '\n' ? eof : eof + 1;
    }
  }
  held.copy(buffer, n);
  held.erase(0, taken);
  return static_cast<int>(n);
}

void line_editor_unread_input(line_editor *ed, const char *data, size_t length) {
  (reads_keys(ed) ? ed->unread : ed->pending).insert(0, data, length);
  if (ed->is_tty) ed->unread_taken += length;
}

bool line_editor_holds_input(const line_editor *ed) {
  if (reads_keys(ed)) return !ed->unread.empty();
  return ed->input_ended || ed->pending.find('\n') != std::string::npos;
}

void line_editor_drop_typed_input(line_editor *ed) {
  if (!ed->reader.terminal) return;
  ed->unread.clear();
  ed->pending.clear();
  // The terminal dropped what it held too.
  ed->unread_taken = ed->queued_keys = ed->queued_other = 0;
}

void line_editor_set_completion_generator(line_editor *ed, line_editor_generator_fn fn) {
  ed->generator = fn;
}
const char *line_editor_word_break_get(const line_editor *ed) { return ed->word_breaks.c_str(); }
void line_editor_word_break_set(line_editor *ed, const char *characters) {
  ed->word_breaks.assign(characters ? characters : "");
}
void line_editor_set_append_char(line_editor *ed, char c) { ed->append_char = c; }
void line_editor_set_query_items(line_editor *ed, int items) { ed->query_items = items; }

std::string line_editor_line_buffer(const line_editor *ed) {
  const LineInfoW *li = el_wline(ed->el);
  return narrow(li->buffer, li->lastchar);
}
int line_editor_point(const line_editor *ed) {
  const LineInfoW *li = el_wline(ed->el);
  return static_cast<int>(narrow(li->buffer, li->cursor).size());
}
int line_editor_end(const line_editor *ed) {
  const LineInfoW *li = el_wline(ed->el);
  return static_cast<int>(narrow(li->buffer, li->lastchar).size());
}

void line_editor_using_history(line_editor *) {}

void line_editor_stifle_history(line_editor *ed, int entries) {
  HistEvent ev;
  history(ed->history, &ev, H_SETSIZE, entries);
}

int line_editor_read_history(line_editor *ed, const char *file, std::string *reason) {
  std::string why;
  const int found = host_check_regular(file, HOST_WHOLE_FILE_MAX, &why);
  if (found == 0) {
    // libedit says only that it did not load the file: a file it may not open is told
    // apart here, and an empty one, which it refuses, is an empty history.
    FILE *stream = nullptr;
    uint64_t size = 0;
    const int refused = host_file_open_regular(file, &stream, &size);
    if (stream) std::fclose(stream);
    HistEvent ev;
    if (refused == 0 && (size == 0 || history(ed->history, &ev, H_LOAD, file) >= 0)) return 0;
    const int error = refused ? refused : host_open_error();
    why = error ? std::strerror(error) : "Not in the history format";
  }
  if (reason) *reason = why;
  return found == HOST_FILE_MISSING ? 1 : -1;
}

namespace {

// libedit's first line of a history file.
constexpr char HISTORY_HEADER[] = "_HiStOrY_V2_\n";

// The offset just past the first line end at or after offset, or the file's end.
long line_end_from(FILE *stream, long offset) {
  char buffer[4096];
  for (;;) {
    if (std::fseek(stream, offset, SEEK_SET) != 0) return -1;
    const size_t n = std::fread(buffer, 1, sizeof buffer, stream);
    if (const void *end = std::memchr(buffer, '\n', n)) {
      offset += static_cast<const char *>(end) - buffer + 1;
      return std::fseek(stream, offset, SEEK_SET) == 0 ? offset : -1;
    }
    offset += static_cast<long>(n);
    if (n < sizeof buffer) return std::ferror(stream) ? -1 : offset;
  }
}

// Saves the history as libedit does, a header line and one line per entry from the oldest,
// then leaves out the oldest lines until the file fits in what the reader takes: every
// history written loads again. 0 or an error number.
int save_history_within(History *entries, FILE *stream, long max_bytes) {
  HistEvent ev;
  errno = 0;
  if (history(entries, &ev, H_SAVE_FP, stream) < 0) return errno ? errno : EIO;
  const long size = std::ftell(stream);
  if (size <= max_bytes) return size < 0 ? errno : 0;
  const long header = line_end_from(stream, 0);
  if (header < 0) return errno ? errno : EIO;
  // The first line that starts at or after size - (max_bytes - header).
  const long first =
      header < max_bytes ? line_end_from(stream, size - (max_bytes - header) - 1) : size;
  if (first < 0) return errno ? errno : EIO;
  std::string kept(static_cast<size_t>(size - first), '\0');
  errno = 0;
  if (std::fread(kept.data(), 1, kept.size(), stream) < kept.size() ||
      std::fseek(stream, header, SEEK_SET) != 0 ||
      std::fwrite(kept.data(), 1, kept.size(), stream) < kept.size())
    return errno ? errno : EIO;
  return host_file_truncate(stream, static_cast<uint64_t>(header) + kept.size());
}

}  // namespace

int line_editor_write_history(line_editor *ed, const char *file, std::string *reason) {
  // A save that fails or is cut short leaves the old history as it was.
  std::string why;
  const int saved = host_file_replace(
      file, HISTORY_HEADER,
      [ed](FILE *stream) {
        return save_history_within(ed->history, stream, long{HOST_WHOLE_FILE_MAX});
      },
      &why);
  if (saved != 0 && reason) *reason = why;
  return saved;
}

void line_editor_add_history(line_editor *ed, const char *line) {
  HistEvent ev;
  history(ed->history, &ev, H_ENTER, line);
}

int line_editor_history_position(line_editor *ed) {
  HistEvent ev;
  if (history(ed->history, &ev, H_CURR) != 0) return 0;
  const int current = ev.num;
  if (history(ed->history, &ev, H_FIRST) != 0) return 0;
  int position = 1;
  while (ev.num != current) {
    if (history(ed->history, &ev, H_NEXT) != 0) {
      position = 0;
      break;
    }
    ++position;
  }
  history(ed->history, &ev, H_SET, current);
  return position;
}

const char *line_editor_current_history(line_editor *ed) {
  HistEvent ev;
  if (history(ed->history, &ev, H_CURR) != 0 || !ev.str) return nullptr;
  ed->current_entry.assign(ev.str);
  return ed->current_entry.c_str();
}

int line_editor_history_length(line_editor *ed) {
  HistEvent ev;
  return history(ed->history, &ev, H_GETSIZE) == 0 ? ev.num : 0;
}

void line_editor_set_screen_size(line_editor *ed, int rows, int columns) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", rows);
  el_set(ed->el, EL_SETTC, "li", text, nullptr);
  std::snprintf(text, sizeof text, "%d", columns);
  el_set(ed->el, EL_SETTC, "co", text, nullptr);
}

void line_editor_print(line_editor *ed, const char *text) { write_out(ed, text ? text : ""); }

int terminal_library_init(const char **message) {
  if (terminal_loads(std::getenv("TERM")) || terminal_loads("dumb")) return 0;
  // A description that could not be opened is not a missing one.
  const int error = host_open_error();
  if (message)
    *message = error ? std::strerror(error) : "no terminal description for $TERM or \"dumb\"";
  return -1;
}
