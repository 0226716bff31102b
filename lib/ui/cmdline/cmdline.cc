// Option sets, option lookup and the three passes over a word list.
#include "lib/ui/cmdline/cmdline.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/output.h"
#include "lib/ui/cmdline/cmdline_types.h"

namespace {

// The four names registered as built-in help options; cmdline_new gives only the first a listed
// short help and hides the other three with CMDLINE_HIDDEN.
constexpr const char *kHelpNames[4] = {"-help", "--help", "-h", "/?"};
constexpr const char *kHelpLong =
    "Display all commandline flags. To acquire more information on\n"
    "a specific flag, add the flag name as argument to help";

// Stubs for the help descriptors: validation never fails, and the compare callback always reports
// the two values as not equal.
int help_validate(cmdline_ctx *, cmdline_option *, void *, cmdline_error_slot *) { return 0; }
int help_compare(cmdline_ctx *, cmdline_option *, const void *, const void *, int *equal) {
  *equal = 0;
  return 0;
}

// Prints to stderr and aborts without returning, so a caller such as cmdline_find_option needs no
// return value after calling it.
[[noreturn]] void cmdline_assert_failed(const char *what) {
  std::fprintf(stderr, "Assertion failed: %s, file lib/ui/cmdline/cmdline, line %d\n", what,
               __LINE__);
  std::abort();
}

// The descriptor of an index entry must exist.
cmdline_option *entry_option(const cmdline_entry &entry) {
  // The zeroed end entry of the index has a null option, so callers must stop before it;
  // cmdline_index_count excludes it for that reason.
  if (!entry.option) cmdline_assert_failed("entry->arg");
  return entry.option;
}

// i must lie within the list; the count is not checked here. A list of any other kind yields null.
const char *word_text_any(cmdline_args *args, int i) {
  if (args->kind == CMDLINE_WORDS_C) return args->argv[i];
  if (args->kind == CMDLINE_WORDS_TCL) return Tcl_GetString(args->objv[i]);
  return nullptr;
}

// A group's member count is kept in its min field, so group_members must only be called on a
// descriptor that is_group accepted.
bool is_group(const cmdline_option *o) { return o && o->type == CMDLINE_GROUP; }
int group_members(const cmdline_option *o) { return static_cast<int>(o->min.i); }

// Prints "Parsing" and then the words the option took, clipped at the end of the list.
void trace_words(cmdline_args *args, int s, int taken) {
  std::fputs("Parsing", stdout);
  for (int k = 0; k < taken && s + k < args->count; ++k) {
    const char *t = word_text_any(args, s + k);
    std::printf(" %s", t ? t : "");
  }
  std::fputs("\n", stdout);
}

// A failure of one option: the code (unless one is set) and positions relative to the list.
int option_failed(cmdline_args *args, int s, int kind, int code, int arg) {
  cmdline_error_slot &e = args->error;
  if (e.code == 0) {
    e.code = code;
    e.arg = arg;
  }
  if (e.arg >= 0) e.arg += s + (kind == CMDLINE_ENTRY_OPTION ? 1 : 0);
  e.pos = s;
  return -1;
}

}  // namespace

const char *cmdline_error_text(int code) {
  switch (code) {
    case CMDLINE_ERR_UNKNOWN_OPTION: return "Unknown option";
    case CMDLINE_ERR_PARSE: return "Error parsing arguments";
    case CMDLINE_ERR_FILE_NOT_FOUND: return "File not found";
    case CMDLINE_ERR_RANGE: return "Argument value out of range";
    case CMDLINE_ERR_NOT_VALID: return "Argument not valid";
    case CMDLINE_ERR_NOT_INTEGER: return "Argument is not a valid integer";
    case CMDLINE_ERR_NOT_FLOAT: return "Argument is not a valid float";
    case CMDLINE_ERR_NOT_IN_SET: return "Argument not in valid set of arguments";
    case CMDLINE_ERR_MISSING: return "Missing arguments";
    case CMDLINE_ERR_DISABLED: return "Option disabled";
    case CMDLINE_ERR_NO_MEMORY: return "Out of memory during parsing";
    case CMDLINE_ERR_NOT_IMPLEMENTED: return "Option not implemented";
    // No text of its own: the message already sits in the interpreter's result.
    case CMDLINE_ERR_TCL: return "";
    case CMDLINE_ERR_INTERNAL: return "Internal error";
    case CMDLINE_ERR_DUPLICATE: return "Duplicate option";
    case CMDLINE_ERR_NOT_POW2: return "Argument is not a power of two";
    default: return "Unknown error";
  }
}

// Returns -1 so a parse operation can write `return cmdline_set_error(...)`. The position is set
// to 0 here because option_failed overwrites it with the option's word.
int cmdline_set_error(cmdline_error_slot *error, int code, int arg) {
  error->pos = 0;
  error->arg = arg;
  error->code = code;
  return -1;
}

int cmdline_set_error_code(cmdline_error_slot *error, int code) {
  return cmdline_set_error(error, code, -1);
}

cmdline_ctx *cmdline_new(const char *name, uint32_t flags) {
  cmdline_ctx *ctx = new (std::nothrow) cmdline_ctx();
  if (!ctx) return nullptr;
  // A null name is stored as an empty copy. The copy is released by cmdline_free.
  ctx->name = strdup(name ? name : "");
  if (!ctx->name) {
    delete ctx;
    return nullptr;
  }
  slist_init(&ctx->categories, offsetof(cmdline_category, next));
  ctx->flags = flags;
  try {
    // The index starts with one zeroed entry: the terminating null name that
    // Tcl_GetIndexFromObjStruct needs. Every insertion goes before it.
    ctx->index.push_back(cmdline_entry{});
  } catch (const std::bad_alloc &) {
    cmdline_free(ctx);
    return nullptr;
  }
  // The help descriptors live inside the context, so their addresses stay valid as long as the
  // index that points at them. user_data lets cmdline_print_help reach the set.
  if (!(flags & CMDLINE_CTX_NO_HELP)) {
    for (int i = 0; i < 4; ++i) {
      cmdline_option &h = ctx->help_options[i];
      h = cmdline_option::make(
          kHelpNames[i], CMDLINE_TEXT, 0, nullptr,
          i == 0 ? "Display this help or more information on a specific flag" : CMDLINE_HIDDEN,
          kHelpLong, "[<flag>]");
      h.parse = cmdline_print_help;
      h.validate = help_validate;
      h.compare = help_compare;
      h.user_data = ctx;
    }
    if (cmdline_add_options(ctx, 4, ctx->help_options) != 0) {
      cmdline_free(ctx);
      return nullptr;
    }
  }
  return ctx;
}

void cmdline_free(cmdline_ctx *ctx) {
  if (!ctx) return;
  std::free(ctx->name);
  delete ctx;
}

int cmdline_index_count(const cmdline_ctx *ctx) {
  // Excludes the end entry; a null context counts as empty.
  return ctx ? static_cast<int>(ctx->index.size()) - 1 : 0;
}

int cmdline_add_options(cmdline_ctx *ctx, int n, cmdline_option *options) {
  if (!ctx) return CMDLINE_ERR_PARSE;
  try {
    // Reserving first means that the inserts below do not reallocate, so running out of memory is
    // reported before this call adds any descriptor.
    ctx->index.reserve(ctx->index.size() + static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      cmdline_option *o = &options[k];
      // This writes into the caller's descriptor: plain booleans without a syntax get "[0|1]".
      if ((ctx->flags & CMDLINE_CTX_BOOL_SYNTAX) && o->type == CMDLINE_BOOL &&
          !(o->flags & (CMDLINE_SWITCH | CMDLINE_OPTIONAL_VALUE)) && (!o->syntax || !*o->syntax))
        o->syntax = "[0|1]";
      // The last entry whose name is <= the new name; the end entry is not searched.
      int lo = 0, hi = cmdline_index_count(ctx);
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (std::strcmp(entry_option(ctx->index[mid])->name, o->name) <= 0)
          lo = mid + 1;
        else
          hi = mid;
      }
      // Only lo-1 can hold an equal name, because it is the last name <= the new one. Descriptors
      // inserted earlier in the same call stay registered.
      if (lo > 0 && std::strcmp(ctx->index[lo - 1].option->name, o->name) == 0)
        return CMDLINE_ERR_DUPLICATE;
      // The entry shares the descriptor's name pointer; disabling later blanks only this entry's
      // name.
      ctx->index.insert(ctx->index.begin() + lo, cmdline_entry{o->name, o, CMDLINE_ENTRY_OPTION});
    }
  } catch (const std::bad_alloc &) {
    return CMDLINE_ERR_NO_MEMORY;
  }
  return 0;
}

int option_register(cmdline_ctx *ctx, cmdline_option *option) {
  int rc = cmdline_add_options(ctx, 1, option);
  // Failure is reported to the user here, and the code is still returned.
  if (rc != 0)
    sim_printf("Could not register startup option %s: %s\n", option->name, cmdline_error_text(rc));
  return rc;
}

int cmdline_add_positionals(cmdline_ctx *ctx, int index, int n, cmdline_option *options) {
  if (!ctx || index < 0 || n < 0) return -1;
  try {
    // slot advances by each descriptor's width. Empty slots at the end are trimmed after the loop,
    // so the last entry is a real descriptor, which ordered_entry's repeat rule inspects.
    int slot = index;
    for (int k = 0; k < n; ++k) {
      // A null table reserves n empty slots of width 1; ordered_entry answers null for them.
      cmdline_option *o = options ? &options[k] : nullptr;
      int width = 1;
      if (is_group(o)) {
        width = group_members(o);
        // A group needs at least one member; slots filled for earlier descriptors of this call
        // remain.
        if (width <= 0) return -1;
      }
      if (ctx->ordered.size() < static_cast<size_t>(slot + width))
        ctx->ordered.resize(static_cast<size_t>(slot + width), cmdline_entry{});
      // The first slot of a group has kind CMDLINE_ENTRY_ORDERED and the others -1, so lookups
      // walk back to the group's start.
      for (int w = 0; w < width; ++w)
        ctx->ordered[static_cast<size_t>(slot + w)] =
            o ? cmdline_entry{o->name, o, w == 0 ? CMDLINE_ENTRY_ORDERED : -1} : cmdline_entry{};
      slot += width;
    }
    while (!ctx->ordered.empty() && !ctx->ordered.back().option) ctx->ordered.pop_back();
  } catch (const std::bad_alloc &) {
    return -1;
  }
  return 0;
}

int cmdline_add_trailing(cmdline_ctx *ctx, int n, cmdline_option *options) {
  if (!ctx || !options || n < 0) return -1;
  try {
    // Order matters: pass 2 walks the words backwards, so the first descriptor added takes the
    // last word.
    for (int k = 0; k < n; ++k)
      ctx->trailing.push_back(cmdline_entry{options[k].name, &options[k], CMDLINE_ENTRY_TRAILING});
  } catch (const std::bad_alloc &) {
    return CMDLINE_ERR_NO_MEMORY;
  }
  return 0;
}

int cmdline_disable_options(cmdline_ctx *ctx, const char *const *names) {
  if (!ctx || !names) return -1;
  // Each entry is checked against every name. A disabled entry keeps its descriptor and its sorted
  // place, so lookups still find it and can report code 10 instead of "unknown".
  for (int i = 0; i < cmdline_index_count(ctx); ++i)
    for (const char *const *n = names; *n; ++n)
      if (std::strcmp(entry_option(ctx->index[i])->name, *n) == 0) ctx->index[i].name = "";
  return 0;
}

cmdline_entry *cmdline_find_option(int count, cmdline_entry *index, cmdline_args *args, int i) {
  if (count <= 0 || !index) return nullptr;
  if (args->kind == CMDLINE_WORDS_C) {
    const char *word = args->argv[i];
    // C words use an exact binary search on descriptor names rather than entry names, because
    // disabled entries have blank names but must still be found.
    int lo = 0, hi = count;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      int c = std::strcmp(entry_option(index[mid])->name, word);
      if (c == 0) {
        if (!index[mid].name || !*index[mid].name) {
          args->error = {i, -1, CMDLINE_ERR_DISABLED};
          return nullptr;
        }
        return &index[mid];
      }
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    // Only the code is set; the position is filled in by the caller.
    args->error.code = CMDLINE_ERR_UNKNOWN_OPTION;
    return nullptr;
  }
  if (args->kind == CMDLINE_WORDS_TCL) {
    int found = -1;
    // The entry array serves as Tcl's table: name is its first field, the stride is
    // sizeof(cmdline_entry), and the zeroed end entry ends it. With flags 0, Tcl also accepts
    // unique abbreviations. Without an interpreter, Tcl leaves no message.
    if (Tcl_GetIndexFromObjStruct(args->interp, args->objv[i], index, sizeof(cmdline_entry),
                                  args->noun ? args->noun : "option", 0, &found) != TCL_OK) {
      args->error = {i, -1, CMDLINE_ERR_TCL};
      return nullptr;
    }
    if (!index[found].name || !*index[found].name) {
      args->error = {i, -1, CMDLINE_ERR_DISABLED};
      return nullptr;
    }
    return &index[found];
  }
  cmdline_assert_failed("Unknown commandline type");
}

int cmdline_parse_option(cmdline_ctx *ctx, cmdline_option *o, int kind, cmdline_args *args, int s,
                         int n, void *record) {
  // Reset for every option, so only a parse that sets keep during this call keeps its words.
  ctx->keep = 0;
  args->error = {0, -1, 0};
  if (o->type < 0 || o->type > CMDLINE_TYPE_LAST)
    return option_failed(args, s, kind, CMDLINE_ERR_INTERNAL, -1);
  const cmdline_type_ops *ops = cmdline_ops_for(o);
  // An option's value words begin after its name word, while a positional's words begin at s
  // itself.
  const int value_start = kind == CMDLINE_ENTRY_OPTION ? 1 : 0;
  int taken = 0;

  // A raw handler sees all remaining C words, including the option's own word, and its count
  // includes that word.
  if (o->raw) {
    if (args->kind != CMDLINE_WORDS_C)
      return option_failed(args, s, kind, CMDLINE_ERR_INTERNAL, -1);
    taken = o->raw(o->user_data, n, args->argv + s);
    if (taken <= 0) return option_failed(args, s, kind, CMDLINE_ERR_PARSE, -1);
  } else {
    // The window holds only the value words. An option at s=2 with n=5 words left gets words 3..6,
    // so count is 4.
    cmdline_args window = *args;
    window.count = n - value_start;
    if (window.count < 0) window.count = 0;
    window.argv = nullptr;
    window.objv = nullptr;
    if (window.count > 0) {
      if (args->kind == CMDLINE_WORDS_C) window.argv = args->argv + s + value_start;
      if (args->kind == CMDLINE_WORDS_TCL) window.objv = args->objv + s + value_start;
    }
    window.error = {0, -1, 0};
    // A descriptor's own parse wins over its type's operation.
    cmdline_parse_fn parse = o->parse ? o->parse : (ops ? ops->parse : nullptr);
    if (parse) {
      int r = parse(ctx, o, &window, record);
      if (r < 0) {
        // The window's error is copied so that its specific code and its window-relative arg reach
        // option_failed.
        args->error = window.error;
        return option_failed(args, s, kind, CMDLINE_ERR_PARSE, -1);
      }
      taken = r + value_start;
    } else if (o->type == CMDLINE_NONE || o->type == CMDLINE_END_OF_OPTIONS) {
      taken = 1;
    } else {
      return option_failed(args, s, kind, CMDLINE_ERR_INTERNAL, -1);
    }
  }
  // Zero words taken counts as an internal error; pass 3 of cmdline_parse reads that code from a
  // positional as a declined word.
  if (taken == 0) return option_failed(args, s, kind, CMDLINE_ERR_INTERNAL, -1);

  cmdline_validate_fn validate = o->validate ? o->validate : (ops ? ops->validate : nullptr);
  if (validate) {
    cmdline_error_slot err{0, -1, 0};
    if (validate(ctx, o, record, &err) != 0) {
      // The value word, when the option took one, is the offending argument.
      const int arg = taken > value_start ? 0 : -1;
      // Cleared so that option_failed adopts the validator's code rather than a stale one.
      args->error = {0, -1, 0};
      return option_failed(args, s, kind, err.code ? err.code : CMDLINE_ERR_NOT_VALID, arg);
    }
  }

  if ((kind == CMDLINE_ENTRY_OPTION && (ctx->flags & CMDLINE_CTX_TRACE)) ||
      (kind == CMDLINE_ENTRY_ORDERED && (ctx->flags & CMDLINE_CTX_TRACE_POSITIONAL)))
    trace_words(args, s, taken);

  // A companion pointer takes the value at its own offset. Without one, the value goes into the
  // record, which is skipped when both the value and the offset are zero. memcpy assumes no
  // alignment of the record.
  if (o->companion) {
    *reinterpret_cast<int *>(reinterpret_cast<char *>(o->companion) + o->companion_offset) =
        o->companion_value;
  } else if (record && o->companion_offset >= 0 && (o->companion_value || o->companion_offset)) {
    int v = o->companion_value;
    std::memcpy(static_cast<char *>(record) + o->companion_offset, &v, sizeof v);
  }
  if (o->post) {
    cmdline_error_slot err{0, -1, 0};
    // The post callback's own error slot is dropped; the failure is reported as a parse error.
    if (o->post(ctx, o, &err) != 0) return option_failed(args, s, kind, CMDLINE_ERR_PARSE, -1);
  }
  args->error = {0, -1, 0};
  return taken;
}

namespace {

// The ordered entry that serves slot `slot`, or null; past the last slot only a repeatable
// last entry serves again.
const cmdline_entry *ordered_entry(const cmdline_ctx *ctx, size_t slot, size_t *start) {
  // Past the end, walking back to the start finds a group's first slot. For example, in [A, G, -1,
  // -1] with G repeatable, slot 7 gives G at start 1.
  if (ctx->ordered.empty()) return nullptr;
  if (slot >= ctx->ordered.size()) {
    const cmdline_entry &last = ctx->ordered.back();
    if (!last.option || !(last.option->flags & CMDLINE_REPEATABLE)) return nullptr;
    size_t s = ctx->ordered.size() - 1;
    while (s > 0 && ctx->ordered[s].kind == -1) --s;
    *start = s;
    return &ctx->ordered[s];
  }
  size_t s = slot;
  while (s > 0 && ctx->ordered[s].kind == -1) --s;
  *start = s;
  // Reserved empty slots give null, just as a missing positional does.
  return ctx->ordered[s].option ? &ctx->ordered[s] : nullptr;
}

bool word_is_option_like(cmdline_args *args, int i) {
  const char *t = word_text_any(args, i);
  // "-x" looks like an option, but "-5" or "-0x10" does not, since whole numbers are values.
  return t && t[0] == '-' && !cmdline_text_is_number(t);
}

// Builds Tcl's wrong-number-of-arguments message for codes 2 and 9.
void usage_for_tcl(cmdline_ctx *ctx, cmdline_args *args) {
  // Replaces codes 2 and 9 with 13 once the usage line has been placed in the interpreter, so
  // callers show Tcl's message.
  if (args->kind != CMDLINE_WORDS_TCL) return;
  if (args->error.code == CMDLINE_ERR_PARSE || args->error.code == CMDLINE_ERR_MISSING) {
    if (args->interp) cmdline_usage_line(ctx, args->interp);
    args->error.code = CMDLINE_ERR_TCL;
  }
}

}  // namespace

int cmdline_parse(cmdline_ctx *ctx, cmdline_args *args, void *record) {
  args->error = {0, -1, 0};
  if (args->kind != CMDLINE_WORDS_C && args->kind != CMDLINE_WORDS_TCL) {
    args->error.code = CMDLINE_ERR_NOT_IMPLEMENTED;
    return -1;
  }
  const int n = args->count;
  std::vector<uint8_t> unmatched, keep;
  try {
    unmatched.assign(static_cast<size_t>(n), 0);
    keep.assign(static_cast<size_t>(n), 0);
  } catch (const std::bad_alloc &) {
    args->error = {-1, -1, CMDLINE_ERR_NO_MEMORY};
    return -1;
  }
  // Stays n until a "--" option is parsed.
  int e = n;  // the first word after "--"
  ctx->no_options = 0;

  // Pass 1: options, left to right. Tcl lookups leave no message here: the word may
  // still be a positional.
  for (int i = 0; i < e;) {
    Tcl_Interp *interp = args->interp;
    // Cleared so that a failed Tcl lookup leaves no "bad option" message: the word may still be a
    // positional. It is restored right after the lookup.
    args->interp = nullptr;
    cmdline_entry *entry =
        cmdline_find_option(cmdline_index_count(ctx), ctx->index.data(), args, i);
    args->interp = interp;
    if (!entry) {
      // The lookup's code stays in the slot until a later pass overwrites it.
      unmatched[static_cast<size_t>(i)] = 1;
      ++i;
      continue;
    }
    cmdline_option *o = entry_option(*entry);
    // An option may take any of the remaining words, even unmatched ones further on.
    int r = cmdline_parse_option(ctx, o, CMDLINE_ENTRY_OPTION, args, i, n - i, record);
    if (r < 0) return -1;
    // For words "-v -- -x", "--" at 1 takes 1 word, so e becomes 2 and "-x" is left for
    // positionals.
    if (o->type == CMDLINE_END_OF_OPTIONS) e = i + r;
    if (ctx->keep)
      for (int k = i; k < i + r && k < n; ++k) keep[static_cast<size_t>(k)] = 1;
    i += r;
  }
  for (int i = e; i < n; ++i) unmatched[static_cast<size_t>(i)] = 1;

  auto no_options_at = [&](int i) {
    // Positional parse operations read no_options to accept words that begin with "-".
    return (i >= e || (ctx->flags & CMDLINE_CTX_DASH_POSITIONAL)) ? 1 : 0;
  };

  // Pass 2: trailing positionals, from the last word backwards.
  size_t t = 0;
  // Only unmatched words are tried, from the end. For example, with trailing [file] and words "a b
  // c", file takes c and pass 3 sees "a b".
  for (int i = n - 1; i >= 0 && t < ctx->trailing.size();) {
    if (!unmatched[static_cast<size_t>(i)]) {
      --i;
      continue;
    }
    ctx->no_options = no_options_at(i);
    cmdline_option *o = entry_option(ctx->trailing[t]);
    int r = cmdline_parse_option(ctx, o, CMDLINE_ENTRY_TRAILING, args, i, n - i, record);
    if (r > 0) {
      for (int k = i; k < i + r && k < n; ++k) {
        unmatched[static_cast<size_t>(k)] = 0;
        if (ctx->keep) keep[static_cast<size_t>(k)] = 1;
      }
      // A repeatable trailing descriptor goes on taking earlier words.
      if (!(o->flags & CMDLINE_REPEATABLE)) ++t;
      i -= r;
    } else {
      // A failed or declined trailing descriptor is no error: the word stays for pass 3 and the
      // next descriptor is tried.
      ++t;
    }
  }

  // Pass 3: ordered positionals, run by run of unmatched words.
  int last = -1;
  for (int i = 0; i < n; ++i)
    if (unmatched[static_cast<size_t>(i)]) last = i;
  int taken_total = 0;
  size_t slot = 0;
  for (int i = 0; i <= last;) {
    if (!unmatched[static_cast<size_t>(i)]) {
      ++i;
      continue;
    }
    int run_end = i;
    while (run_end < n && unmatched[static_cast<size_t>(run_end)]) ++run_end;
    while (i < run_end) {
      ctx->no_options = no_options_at(i);
      size_t start = 0;
      const cmdline_entry *entry = ordered_entry(ctx, slot, &start);
      int r = -1;
      bool declined = false;
      if (!entry) {
        args->error = {i, -1, CMDLINE_ERR_PARSE};
        // An extra word with no positional to take it is left in the list when unused words are
        // kept; otherwise it fails with code 2.
        if (ctx->flags & CMDLINE_CTX_KEEP_UNUSED) {
          keep[static_cast<size_t>(i)] = 1;
          ++i;
          continue;
        }
      } else {
        r = cmdline_parse_option(ctx, entry_option(*entry), CMDLINE_ENTRY_ORDERED, args, i,
                                 run_end - i, record);
        // A positional that takes nothing has declined the word.
        declined = r < 0 && args->error.code == CMDLINE_ERR_INTERNAL;
      }
      if (r < 0) {
        args->error.pos = i;
        // Before "--", a failing word is reclassified. An option-like word is looked up again,
        // this time with the interpreter, so Tcl can leave its message and the code becomes 1, 10
        // or 13.
        if (i < e && !ctx->no_options) {
          const char *word = word_text_any(args, i);
          if (word_is_option_like(args, i)) {
            cmdline_find_option(cmdline_index_count(ctx), ctx->index.data(), args, i);
          } else if (word && word[0] == '-' && (declined || !entry)) {
            // A negative number where no positional wants one: no option of that name.
            args->error.code = CMDLINE_ERR_UNKNOWN_OPTION;
          }
        }
        // Set again because the lookup may have overwritten the position.
        args->error.pos = i;
        usage_for_tcl(ctx, args);
        return -1;
      }
      for (int k = i; k < i + r && k < n; ++k) {
        unmatched[static_cast<size_t>(k)] = 0;
        if (ctx->keep) keep[static_cast<size_t>(k)] = 1;
      }
      taken_total += r;
      const cmdline_option *o = entry->option;
      // A group advances past all of its member slots from its start, whatever the count of words
      // it took; other positionals advance by the words taken. For example, A taking 1 word moves
      // slot 0 to 1.
      slot = is_group(o) ? start + static_cast<size_t>(group_members(o))
                         : slot + static_cast<size_t>(r);
      i += r;
    }
  }

  // Missing mandatory positionals.
  for (size_t s = slot; s < ctx->ordered.size(); ++s) {
    // Slots from the current one on were never filled. Continuation and reserved slots are
    // skipped, and the first mandatory positional fails with code 9 at position n, one past the
    // last word.
    const cmdline_entry &entry = ctx->ordered[s];
    if (!entry.option || entry.kind == -1) continue;
    if (!(entry.option->flags & CMDLINE_OPTIONAL)) {
      args->error = {n, -1, CMDLINE_ERR_MISSING};
      usage_for_tcl(ctx, args);
      return -1;
    }
  }

  if (ctx->flags & CMDLINE_CTX_KEEP_UNUSED) {
    // Compacts the list in place, in order, keeping the words marked keep. Each dropped Tcl word
    // releases a reference.
    int out = 0;
    for (int i = 0; i < n; ++i) {
      if (keep[static_cast<size_t>(i)]) {
        if (args->kind == CMDLINE_WORDS_C)
          args->argv[out] = args->argv[i];
        else
          args->objv[out] = args->objv[i];
        ++out;
      } else if (args->kind == CMDLINE_WORDS_TCL) {
        Tcl_DecrRefCount(args->objv[i]);
      }
    }
    args->count = out;
  }
  args->error = {0, -1, 0};
  ctx->no_options = 0;
  // Counts only words that ordered positionals took; option and trailing words are not included.
  return taken_total;
}

void *cmdline_dest_address(void *record, const cmdline_option *o) {
  // A fixed destination wins; without a record, offset-based descriptors have no address.
  if (o->dest) return o->dest;
  if (!record) return nullptr;
  return static_cast<char *>(record) + o->dest_offset;
}

void cmdline_free_values(cmdline_ctx *ctx, cmdline_option *o, void *record) {
  if (!o) return;
  const cmdline_type_ops *ops = cmdline_ops_for(o);
  // A descriptor's own free wins over its type's.
  cmdline_free_fn f = o->free ? o->free : (ops ? ops->free : nullptr);
  if (f) f(ctx, o, record);
}

void cmdline_free_all(cmdline_ctx *ctx, void *record) {
  if (!ctx) return;
  // Help descriptors are in the index and are visited too. Group continuation slots are skipped
  // below, so each group is freed once from its first slot.
  for (int i = 0; i < cmdline_index_count(ctx); ++i)
    cmdline_free_values(ctx, ctx->index[i].option, record);
  for (const cmdline_entry &e : ctx->ordered)
    if (e.option && e.kind != -1) cmdline_free_values(ctx, e.option, record);
  for (const cmdline_entry &e : ctx->trailing) cmdline_free_values(ctx, e.option, record);
}

void cmdline_print_index(const cmdline_ctx *ctx) {
  for (int i = 0; i < cmdline_index_count(ctx); ++i)
    std::printf("%04d: %s\n", ctx->index[i].option->dest_offset, ctx->index[i].option->name);
}

void cmdline_category_add(cmdline_ctx *ctx, cmdline_category *chain) {
  if (ctx && chain) slist_append_chain(&ctx->categories, chain);
}

int cmdline_category_count(cmdline_ctx *ctx) { return ctx ? slist_count(&ctx->categories) : 0; }

cmdline_category *cmdline_category_nth(cmdline_ctx *ctx, int n) {
  if (!ctx || n < 0) return nullptr;
  auto *c = static_cast<cmdline_category *>(slist_first(&ctx->categories));
  while (c && n-- > 0) c = c->next;
  return c;
}

cmdline_category *cmdline_category_find(cmdline_ctx *ctx, const char *name) {
  if (!ctx || !name) return nullptr;
  for (auto *c = static_cast<cmdline_category *>(slist_first(&ctx->categories)); c; c = c->next)
    if (c->name && std::strcmp(c->name, name) == 0) return c;
  return nullptr;
}

namespace {
// True when the ";"-separated list holds the name as a whole item.
bool category_list_has(const char *list, const char *name) {
  if (!list || !name) return false;
  // For example, the list "net;disk" holds "disk", but not "dis": items are compared by whole
  // length.
  const size_t len = std::strlen(name);
  for (const char *p = list;;) {
    const char *end = std::strchr(p, ';');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n == len && std::strncmp(p, name, len) == 0) return true;
    if (!end) return false;
    p = end + 1;
  }
}
}  // namespace

int cmdline_category_options(cmdline_ctx *ctx, const cmdline_category *category,
                             cmdline_option ***out) {
  *out = nullptr;
  if (!ctx || !category) return 0;
  int count = 0, capacity = 0;
  cmdline_option **array = nullptr;
  for (int i = 0; i < cmdline_index_count(ctx); ++i) {
    cmdline_option *o = ctx->index[i].option;
    if (!category_list_has(o->categories, category->name)) continue;
    if (count == capacity) {
      // Grows 32 pointers at a time; on failure, the partial array is freed and *out stays null.
      capacity += 32;
      auto *grown = static_cast<cmdline_option **>(
          std::realloc(array, static_cast<size_t>(capacity) * sizeof *array));
      if (!grown) {
        std::free(array);
        return -1;
      }
      array = grown;
    }
    array[count++] = o;
  }
  *out = array;
  return count;
}
