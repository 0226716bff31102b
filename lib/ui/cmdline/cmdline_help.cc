// The built-in help options and the usage text of a Tcl command's option set.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/ui/cmdline/cmdline.h"
#include "lib/util/format.h"

namespace {

constexpr int kHelpColumn = 27;

// The option of exactly that name, disabled ones included.
cmdline_option *find_by_name(cmdline_ctx *ctx, const char *name) {
  for (int i = 0; i < cmdline_index_count(ctx); ++i)
    if (ctx->index[i].option && std::strcmp(ctx->index[i].option->name, name) == 0)
      return ctx->index[i].option;
  return nullptr;
}

// Flushes the help text written with printf and ends the process with status 0, so a help path
// that reaches it never returns to the parser.
[[noreturn]] void help_done() {
  std::fflush(stdout);
  std::exit(0);
}

void print_option_list(cmdline_ctx *ctx) {
  std::printf("Usage: %s [options]\nOptions:\n", ctx->name);
  for (int i = 0; i < cmdline_index_count(ctx); ++i) {
    const cmdline_option *o = ctx->index[i].option;
    // Null slots and options whose short help marks them hidden are left out of the list.
    if (!o || cmdline_is_hidden(o->short_help)) continue;
    std::string line = "  ";
    line += o->name;
    line += ' ';
    if (o->syntax) line += o->syntax;
    // Pads to the column: "  -v " is 5 characters, so 22 blanks are added and the help text starts
    // after 28 characters. A longer name and syntax is not cut, and its help follows after one
    // blank.
    if (line.size() < kHelpColumn) line.append(kHelpColumn - line.size(), ' ');
    std::printf("%s %s\n", line.c_str(), o->short_help ? o->short_help : "");
  }
  // The context's own callback may add text after the option list.
  if (ctx->extra_help) ctx->extra_help();
}

}  // namespace

// The context to describe comes from the help option's user data, not from the first parameter.
// With a following word it prints that option's long help, and with none it prints the full option
// list; both end the process. A context that keeps unused words instead sets keep and returns 1
// (the word taken) or 0.
int cmdline_print_help(cmdline_ctx *, cmdline_option *option, cmdline_args *window, void *) {
  auto *c = static_cast<cmdline_ctx *>(option->user_data);
  if (window->count > 0) {
    const char *word = nullptr;
    // The word is read from C strings or Tcl objects by the window's kind; any other kind is
    // reported as not valid.
    if (window->kind == CMDLINE_WORDS_C)
      word = window->argv[0];
    else if (window->kind == CMDLINE_WORDS_TCL)
      word = Tcl_GetString(window->objv[0]);
    else
      return cmdline_set_error(&window->error, CMDLINE_ERR_NOT_VALID, 0);
    const cmdline_option *o = find_by_name(c, word);
    // An unknown word, or one whose long help is hidden, falls through to the keep or "No help"
    // paths.
    if (o && !cmdline_is_hidden(o->long_help)) {
      std::printf("%s:\n", o->name);
      if (o->long_help) std::printf("%s\n", o->long_help);
      if (o->syntax) std::printf("\nSyntax: %s %s\n", o->name, o->syntax);
      help_done();
    }
    if (c->flags & CMDLINE_CTX_KEEP_UNUSED) {
      c->keep = 1;
      return 1;
    }
    std::printf("No help available for argument %s\n", word);
    help_done();
  }
  if (c->flags & CMDLINE_CTX_KEEP_UNUSED) {
    c->keep = 1;
    return 0;
  }
  print_option_list(c);
  help_done();
}

// Appends printf-style text to a Tcl object; when formatting fails with a negative length nothing
// is appended.
void cmdline_obj_append_printf(Tcl_Obj *text, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char *heap = nullptr;
  int n = vformat_alloc(&heap, format, ap);
  va_end(ap);
  if (n < 0) return;
  Tcl_AppendToObj(text, heap, n);
  std::free(heap);
}

// Appends one usage word with a leading blank: optional words are wrapped in question marks and
// repeatable ones get "...", so an optional repeatable "file" adds " ?file...?".
void cmdline_usage_word(Tcl_Obj *text, const cmdline_option *o) {
  const bool optional = (o->flags & CMDLINE_OPTIONAL) != 0;
  const bool repeat = (o->flags & CMDLINE_REPEATABLE) != 0;
  if (o->type == CMDLINE_GROUP) {
    // The members' words, without the first blank.
    Tcl_Obj *members = Tcl_NewObj();
    Tcl_IncrRefCount(members);
    // A group's members are an array at def.p whose length is min.i; each is written recursively,
    // so members "a" and "b" of an optional group give " ?a b?".
    const auto *m = static_cast<const cmdline_option *>(o->def.p);
    for (int k = 0; m && k < static_cast<int>(o->min.i); ++k) cmdline_usage_word(members, &m[k]);
    const char *inner = Tcl_GetString(members);
    if (*inner == ' ') ++inner;
    cmdline_obj_append_printf(text, " %s%s%s%s", optional ? "?" : "", inner, repeat ? "..." : "",
                              optional ? "?" : "");
    Tcl_DecrRefCount(members);
    return;
  }
  cmdline_obj_append_printf(text, " %s%s%s%s", optional ? "?" : "", o->name ? o->name : "",
                            repeat ? "..." : "", optional ? "?" : "");
}

// Reports a wrong-argument-count error to the interpreter. The context name is split at its first
// blank: "foo bar" gives the command word "foo" and the rest "bar". The rest starts the usage
// text, followed by " ?options?" when any option is indexed, then the ordered words, then the
// trailing words in reverse order.
void cmdline_usage_line(cmdline_ctx *ctx, Tcl_Interp *interp) {
  if (!interp) return;
  const char *name = ctx->name ? ctx->name : "";
  const char *blank = std::strchr(name, ' ');
  std::string command = blank ? std::string(name, static_cast<size_t>(blank - name)) : name;
  const char *rest = blank ? blank : "";
  while (*rest == ' ') ++rest;

  Tcl_Obj *text = Tcl_NewStringObj(rest, -1);
  Tcl_IncrRefCount(text);
  if (cmdline_index_count(ctx) > 0) Tcl_AppendToObj(text, " ?options?", -1);
  for (const cmdline_entry &e : ctx->ordered)
    if (e.option && e.kind != -1) cmdline_usage_word(text, e.option);
  for (auto it = ctx->trailing.rbegin(); it != ctx->trailing.rend(); ++it)
    if (it->option) cmdline_usage_word(text, it->option);
  // Without a rest of the name the words follow the command word directly.
  const char *message = Tcl_GetString(text);
  // Example: name "cmd", one indexed option and a positional "x" build " ?options? x", which is
  // passed on as "?options? x" so Tcl shows "cmd ?options? x".
  if (!*rest && *message == ' ') ++message;

  Tcl_Obj *word = Tcl_NewStringObj(command.c_str(), -1);
  Tcl_IncrRefCount(word);
  // An empty message is passed as null. The message points into text, so text is released only
  // after this call.
  Tcl_WrongNumArgs(interp, 1, &word, *message ? message : nullptr);
  Tcl_DecrRefCount(word);
  Tcl_DecrRefCount(text);
}
