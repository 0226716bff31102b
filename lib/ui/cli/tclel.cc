// The line-editor glue.
#include "lib/ui/cli/tclel.h"

#include <tcl.h>

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lib/ui/console/tclio.h"
#include "lib/ui/console/tclsh.h"
#include "lib/ui/editline/line_editor.h"
#include "platform/host_signals.h"

namespace {

constexpr int EVAL_FLAGS = TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT;
constexpr size_t ABORT_PROMPT_MAX = 254;
constexpr char HISTORY_FILE[] = "history.dat";
// The fallback history file's name part when the creator names no shell.
constexpr char DEFAULT_SHELL_NAME[] = "ziro";

tclel *glue_of(line_editor *editor) { return static_cast<tclel *>(line_editor_owner(editor)); }

int read_forward(line_editor *editor, char *out) {
  tclel *g = glue_of(editor);
  return g->creator.read(g->creator.user, out);
}

int write_forward(line_editor *editor, FILE *, const char *data, size_t length) {
  tclel *g = glue_of(editor);
  if (!g || !g->output_enabled) return static_cast<int>(length);
  return g->creator.write(g->creator.user, data, length);
}

void call_eof(tclel *g) {
  if (g->creator.eof) g->creator.eof(g->creator.user);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool quitting(const tclel *g) { return g->session->quit_state.load() != TCLSH_RUNNING; }

void print_result(const char *text) {
  if (!text || !*text) return;
  console_chan_printf(TCLIO_STDOUT, "%s\n", text);
  tclio_flush(TCLIO_STDOUT);
}

void abort_partial(void *data, int) {
  auto *g = static_cast<tclel *>(data);
  g->abort_requested.store(1);
  host_wake();
}

void unregister_abort(tclel *g) {
  if (!g->abort_handle) return;
  tclsh_remove_interrupt_callback(g->session, g->abort_handle);
  g->abort_handle = nullptr;
}

void drop_pending(tclel *g) {
  if (!g->pending) return;
  Tcl_DecrRefCount(g->pending);
  g->pending = nullptr;
}

void line_handler(line_editor *editor, char *line, size_t length);

// The console ends while its prompt is shown (Ctrl-D, a stop request): the prompt's line
// ends first, so that the shell's prompt starts on a line of its own.
void end_prompt_line(tclel *g) {
  if (line_editor_is_terminal(g->editor)) line_editor_print(g->editor, "\n");
}

// While the prompt is shown, Ctrl-C drops what is typed (abort_partial).
void enter_line_mode(tclel *g, const std::string &prompt) {
  if (!g->abort_handle)
    g->abort_handle = tclsh_add_interrupt_callback(g->session, abort_partial, g);
  line_editor_install_handler(g->editor, prompt.c_str(), line_handler);
}

// A line's bytes as Tcl text: a NUL is a character of the command, in Tcl's own form of
// it, as when Tcl reads a script.
void append_line(Tcl_Obj *command, const char *line, size_t length) {
  constexpr char TCL_NUL[] = "\xc0\x80";
  const char *end = line + length;
  for (const char *p = line; p < end;) {
    const char *nul = static_cast<const char *>(std::memchr(p, '\0', static_cast<size_t>(end - p)));
    const char *stop = nul ? nul : end;
    Tcl_AppendToObj(command, p, static_cast<int>(stop - p));
    if (nul) Tcl_AppendToObj(command, TCL_NUL, 2);
    p = nul ? nul + 1 : end;
  }
}

void line_handler(line_editor *editor, char *line, size_t length) {
  tclel *g = glue_of(editor);
  assert(g && editor == g->editor && "el == priv->el");
  line_editor_remove_handler(editor);
  if (!line) {
    unregister_abort(g);
    end_prompt_line(g);
    call_eof(g);
    return;
  }
  if (!g->pending) {
    g->pending = Tcl_NewObj();
    Tcl_IncrRefCount(g->pending);
  }
  append_line(g->pending, line, length);
  std::free(line);
  if (Tcl_CommandComplete(Tcl_GetString(g->pending))) {
    unregister_abort(g);
    g->abort_requested.store(0);
    Tcl_Obj *command = g->pending;
    g->pending = nullptr;
    tclel_eval_line(g, command, 1);
    Tcl_DecrRefCount(command);
    if (!quitting(g)) enter_line_mode(g, g->prompt);
    return;
  }
  // Blank lines of an unfinished command are kept: inside quotes or braces they are data.
  Tcl_AppendToObj(g->pending, "\n", 1);
  enter_line_mode(g, g->continuation_prompt);
}

// The editor's word and the engine's replacement range differ where the
// editor breaks words at other characters: the part of each match from pos
// on replaces exactly the editor's word.
const char *complete(line_editor *editor, const char *word, int index) {
  tclel *g = glue_of(editor);
  line_editor_set_append_char(editor, 0);
  if (index == 0) {
    g->matches.clear();
    const std::string line = line_editor_line_buffer(editor);
    const int point = line_editor_point(editor);
    Tcl_Obj *list = console_complete_matches(g->session, line.c_str(), point);
    if (list) {
      Tcl_IncrRefCount(list);
      Tcl_Interp *interp = tclsh_interp(g->session);
      int count = 0;
      Tcl_Obj **items = nullptr;
      int start = 0, end = 0;
      if (Tcl_ListObjGetElements(interp, list, &count, &items) == TCL_OK && count >= 2 &&
          Tcl_GetIntFromObj(interp, items[0], &start) == TCL_OK &&
          Tcl_GetIntFromObj(interp, items[1], &end) == TCL_OK) {
        const int candidates = count - 2;
        for (int i = 0; i < candidates; ++i) {
          int parts = 0;
          Tcl_Obj **part = nullptr;
          if (Tcl_ListObjGetElements(interp, items[2 + i], &parts, &part) != TCL_OK || parts < 1)
            continue;
          const std::string text = Tcl_GetString(part[0]);
          const std::string append = parts > 1 ? Tcl_GetString(part[1]) : "";
          const std::string display = parts > 2 ? Tcl_GetString(part[2]) : "";
          long pos = static_cast<long>(end) - start - static_cast<long>(std::strlen(word));
          if (pos < 0) pos = 0;
          if (pos > static_cast<long>(text.size())) pos = static_cast<long>(text.size());
          std::string match = text.substr(static_cast<size_t>(pos));
          if (candidates == 1) {
            const bool at_end = point >= static_cast<int>(line.size());
            const bool blank_under_cursor = !at_end && is_blank(line[static_cast<size_t>(point)]);
            const bool blank_append = append.size() == 1 && is_blank(append[0]);
            if (!(blank_under_cursor && blank_append)) match += append;
          } else {
            match += display;
          }
          g->matches.push_back(std::move(match));
        }
      }
      Tcl_DecrRefCount(list);
    }
  }
  return index >= 0 && static_cast<size_t>(index) < g->matches.size()
             ? g->matches[static_cast<size_t>(index)].c_str()
             : nullptr;
}

}  // namespace

std::string tclel_history_file_name(const char *folder, const char *shell_name) {
  std::string name;
  if (folder) {
    name = std::string(folder) + HISTORY_FILE;
  } else {
    name = std::string("./") + (shell_name ? shell_name : DEFAULT_SHELL_NAME) + "_" + HISTORY_FILE;
  }
  if (name.size() >= TCLEL_HISTORY_NAME_MAX) name.clear();
  return name;
}

int tclel_new(tclsh *session, tclel **out, const char *terminal, const char *prompt,
              const tclel_creator *creator, const tclel_hooks *hooks) {
  auto *g = new (std::nothrow) tclel;
  if (!g) return TCLEL_NO_MEMORY;
  g->session = session;
  if (creator) g->creator = *creator;
  if (hooks) g->hooks = *hooks;
  if (prompt) {
    g->prompt = prompt;
  } else {
    g->prompt = std::string(g->hooks.shell_name ? g->hooks.shell_name : "tcl") + "> ";
  }
  line_editor_params p;
  p.owner = g;
  p.terminal = terminal;
  if (g->creator.read) {
    p.no_input = true;
    p.getc = read_forward;
  }
  if (g->creator.write) p.write = write_forward;
  g->editor = line_editor_create(p, nullptr);
  if (!g->editor) {
    delete g;
    return TCLEL_NO_EDITOR;
  }
  line_editor_set_completion_generator(g->editor, complete);
  line_editor_word_break_set(g->editor,
                             (std::string("[/") + line_editor_word_break_get(g->editor)).c_str());
  g->output_enabled = 1;
  *out = g;
  return 0;
}

int tclel_load_history(tclel *g, const char *file, std::string *reason) {
  if (file) {
    g->history_file = file;
  } else {
    g->history_file = tclel_history_file_name(g->hooks.directory ? g->hooks.directory() : nullptr,
                                              g->hooks.shell_name);
  }
  line_editor_stifle_history(g->editor, TCLEL_HISTORY_ENTRIES);
  if (g->history_file.empty() ||
      line_editor_read_history(g->editor, g->history_file.c_str(), reason) >= 0)
    return 0;
  g->history_refused = true;
  return -1;
}

int tclel_eval_line(tclel *g, Tcl_Obj *script, int interactive) {
  int length = 0;
  const char *text = Tcl_GetStringFromObj(script, &length);
  int result = 0;
  if (length > 0) {
    if (interactive) {
      const char *current = line_editor_current_history(g->editor);
      const bool repeat = current && std::strcmp(current, text) == 0 &&
                          line_editor_history_position(g->editor) <= 1;
      if (!repeat) line_editor_add_history(g->editor, text);
    }
    if (g->hooks.log) {
      const char *channel = g->session->name.c_str();
      g->hooks.log(g->hooks.log_user, channel, g->prompt.c_str(), -1);
      g->hooks.log(g->hooks.log_user, channel, text, length);
      g->hooks.log(g->hooks.log_user, channel, "\n", 1);
    }
    // A Ctrl-C that came since the line was read (tclel_feed) stops its command, also one
    // that came before the command began.
    if (interactive) tclsh_keep_interrupts(g->session, true);
    Tcl_Obj *value = nullptr;
    int code = TCL_ERROR;
    const unsigned interrupts = g->session->interrupts.load();
    const int evaluated = tclsh_eval(g->session, script, EVAL_FLAGS, &value, &code);
    // Keys typed before a Ctrl-C that came during the command never run, also those that
    // a read of standard input took ahead.
    if (g->session->interrupts.load() != interrupts) line_editor_drop_typed_input(g->editor);
    if (evaluated != 0) {
      result = 1;
    } else if (code == TCL_ERROR) {
      const char *message = value ? Tcl_GetString(value) : "";
      if (g->hooks.batch && g->session->error_info) message = Tcl_GetString(g->session->error_info);
      print_result(message);
      result = 1;
    } else if (code == TCL_OK && g->session->echo_result == 1 && value) {
      print_result(Tcl_GetString(value));
    }
    if (value) Tcl_DecrRefCount(value);
    if (g->hooks.flush) g->hooks.flush(g->hooks.flush_user);
    // The Ctrl-Cs that came until now were the command's: a line that was read with it from
    // a pipe runs next (typed ones are dropped with the keys read ahead).
    if (interactive) tclsh_interrupts_answered(g->session);
  }
  if (quitting(g)) call_eof(g);
  return result;
}

int tclel_start(tclel *g, const char *text) {
  // A stop request that came before the console existed ends it at once.
  if (quitting(g)) return 2;
  int result = 0;
  if (text) {
    Tcl_Obj *script = Tcl_NewStringObj(text, -1);
    Tcl_IncrRefCount(script);
    result = tclel_eval_line(g, script, 0);
    Tcl_DecrRefCount(script);
  }
  if (quitting(g)) return 2;
  if (g->hooks.batch) {
    g->session->quit_state.store(TCLSH_EXIT_REQUESTED);
    return result ? 1 : 2;
  }
  enter_line_mode(g, g->prompt);
  return 0;
}

int tclel_feed(tclel *g) {
  // The editor reads no key while a Ctrl-C is still to be answered: one counted from here on
  // came after the line it hands on (tclel_eval_line).
  tclsh_interrupts_answered(g->session);
  return line_editor_feed_input(g->editor);
}

void tclel_service(tclel *g) {
  if (!g->abort_requested.exchange(0) || !line_editor_in_line_mode(g->editor)) return;
  // At an empty prompt Ctrl-C changes nothing.
  if (!g->pending && line_editor_end(g->editor) == 0) return;
  drop_pending(g);
  line_editor_remove_handler(g->editor);
  // The fresh prompt starts on a new line; the editor shows a prompt of one line.
  line_editor_print(g->editor, "\n");
  enter_line_mode(g, g->prompt.substr(0, ABORT_PROMPT_MAX));
}

void tclel_stop(tclel *g) {
  const bool prompt_shown = line_editor_in_line_mode(g->editor);
  unregister_abort(g);
  line_editor_remove_handler(g->editor);
  if (prompt_shown) end_prompt_line(g);
}

int tclel_input_fd(const tclel *g) {
  return line_editor_in_line_mode(g->editor) ? line_editor_input_fd(g->editor) : -1;
}

int tclel_free(tclel **glue, std::string *reason) {
  tclel *g = glue ? *glue : nullptr;
  if (!g) return 0;
  line_editor_remove_handler(g->editor);
  int result = 0;
  if (!g->history_file.empty() && !g->history_refused)
    result = line_editor_write_history(g->editor, g->history_file.c_str(), reason);
  unregister_abort(g);
  drop_pending(g);
  line_editor_destroy(g->editor);
  delete g;
  *glue = nullptr;
  return result;
}

void tclel_set_screen_size(tclel *g, int rows, int columns) {
  line_editor_set_screen_size(g->editor, rows, columns);
}
