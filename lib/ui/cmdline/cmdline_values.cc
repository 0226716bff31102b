// The compound value types (comma-separated lists, repeatable values, groups) and the
// helpers that read or copy a stored value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/ui/cmdline/cmdline_types.h"

namespace {

// The element descriptor of a list or repeatable value, made to address one element:
// its "record" is the element's own storage.
cmdline_option element_view(const cmdline_option *o) {
  // The element descriptor lives behind def.p. With no destination pointer, no offset, no
  // companion and no post step, parsing an element addresses only the slot it is handed as its
  // record.
  cmdline_option e = *static_cast<const cmdline_option *>(o->def.p);
  e.dest = nullptr;
  e.dest_offset = 0;
  e.companion = nullptr;
  e.companion_offset = -1;
  e.post = nullptr;
  // Elements outlive the words they came from.
  if (e.type == CMDLINE_TEXT) e.flags |= CMDLINE_HEAP_COPY;
  return e;
}

// Storage inside the record (set_stride), a given table (set_table) or a range option is never
// grown with realloc or released with free; array_make_room and free_elements both check this.
bool fixed_storage(const cmdline_option *o) {
  return o->set_stride > 0 || o->set_table || (o->flags & CMDLINE_RANGE);
}

// The offset is computed in ptrdiff_t so a large index times size does not overflow int: element 3
// of 8-byte elements starts 24 bytes in.
char *element_at(cmdline_array *a, int size, int i) {
  return static_cast<char *>(a->elements) + static_cast<ptrdiff_t>(i) * size;
}

// Room for one more element: fixed storage first, then growth by the step.
int array_make_room(cmdline_array *a, const cmdline_option *o, void *record, int size) {
  // min.i is the growth step. If positive, the heap array grows by that many slots each time it
  // fills. If negative, its magnitude is the fixed capacity. For example, min.i = -4 with
  // set_stride 16 places four slots at record + 16, and a fifth element fails. With min.i = 8,
  // realloc(nullptr, 8 * size) makes 8 slots, then 16.
  const int64_t step = o->min.i;
  // Fixed storage is attached only on first use, while no element array exists yet.
  if (!a->elements) {
    void *fixed = nullptr;
    if (o->set_stride > 0 && record)
      fixed = static_cast<char *>(record) + o->set_stride;
    else if (o->set_table)
      fixed = const_cast<void *>(o->set_table);
    if (fixed) {
      a->elements = fixed;
      a->capacity = step < 0 ? static_cast<int>(-step) : 0;
    }
  }
  if (a->count < a->capacity) return 0;
  // No growth when the step is zero or negative, or when the current array is fixed storage, which
  // cannot be passed to realloc.
  if (step <= 0 || (a->elements && fixed_storage(o))) return CMDLINE_ERR_NO_MEMORY;
  const int capacity = a->capacity + static_cast<int>(step);
  void *grown =
      std::realloc(a->elements, static_cast<size_t>(capacity) * static_cast<size_t>(size));
  if (!grown) return CMDLINE_ERR_NO_MEMORY;
  // The new slots start zeroed, so a parser and a later free see empty elements rather than
  // leftover bytes.
  std::memset(static_cast<char *>(grown) + static_cast<ptrdiff_t>(a->capacity) * size, 0,
              static_cast<size_t>(capacity - a->capacity) * static_cast<size_t>(size));
  a->elements = grown;
  a->capacity = capacity;
  return 0;
}

// Parses one element from a one-word window into the next slot.
int parse_element(cmdline_ctx *ctx, cmdline_option *view, cmdline_array *a, int size,
                  cmdline_args *window) {
  // A parse function set on the element itself takes precedence over the one in its type's table.
  const cmdline_type_ops *ops = cmdline_ops_for(view);
  cmdline_parse_fn parse = view->parse ? view->parse : (ops ? ops->parse : nullptr);
  if (!parse) return cmdline_set_error_code(&window->error, CMDLINE_ERR_NOT_IMPLEMENTED);
  // The element goes into slot a->count, but count is not advanced here. Callers increment it only
  // after success, so a failed element is not counted.
  return parse(ctx, view, window, element_at(a, size, a->count));
}

// A value is missing when there is no word or the option is a switch. It is also missing when the
// word starts with '-' and is not a number, unless the option accepts dash values or option
// parsing is off. So "-5" is a value but "-x" is not.
bool value_missing_for(cmdline_ctx *ctx, const cmdline_option *o, cmdline_args *w) {
  if (w->count <= 0 || (o->flags & CMDLINE_SWITCH)) return true;
  const char *t = nullptr;
  if (!cmdline_word_text(w, 0, &t) || !t) return true;
  return t[0] == '-' && !cmdline_text_is_number(t) && !(o->flags & CMDLINE_DASH_VALUE) &&
         !(ctx && ctx->no_options);
}

// Empty items are dropped: "a,,b," gives {"a", "b"}, and "" or "," gives no items at all.
std::vector<std::string> split_items(const char *text) {
  std::vector<std::string> items;
  std::string current;
  for (const char *p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (!current.empty()) items.push_back(current);
      current.clear();
      if (*p == '\0') break;
    } else {
      current += *p;
    }
  }
  return items;
}

// Each counted element is freed through the element view, then the array itself. The fields are
// reset afterwards, so a second call finds nothing to free.
void free_elements(cmdline_ctx *ctx, const cmdline_option *o, void *record) {
  auto *a = static_cast<cmdline_array *>(cmdline_dest_address(record, o));
  if (!a || !o->def.p) return;
  cmdline_option view = element_view(o);
  const int size = cmdline_type_element_size(&view);
  for (int i = 0; a->elements && size > 0 && i < a->count; ++i)
    cmdline_free_values(ctx, &view, element_at(a, size, i));
  // Only a heap array built with a positive step came from realloc. Fixed storage belongs to the
  // record or to a table.
  if (!fixed_storage(o) && o->min.i > 0) std::free(a->elements);
  a->elements = nullptr;
  a->count = 0;
  a->capacity = 0;
}

// Always returns 0 and leaves the answer in *eq. Equal means both arrays exist, the counts match,
// an element comparer exists and every pair compares the same. Without a comparer, even two empty
// arrays count as unequal.
int compare_elements(cmdline_ctx *ctx, cmdline_option *o, const void *ra, const void *rb, int *eq) {
  const auto *a =
      static_cast<const cmdline_array *>(cmdline_dest_address(const_cast<void *>(ra), o));
  const auto *b =
      static_cast<const cmdline_array *>(cmdline_dest_address(const_cast<void *>(rb), o));
  *eq = 0;
  if (!a || !b || !o->def.p || a->count != b->count) return 0;
  cmdline_option view = element_view(o);
  const int size = cmdline_type_element_size(&view);
  const cmdline_type_ops *ops = cmdline_ops_for(&view);
  cmdline_compare_fn cmp = view.compare ? view.compare : (ops ? ops->compare : nullptr);
  if (!cmp || size <= 0) return 0;
  for (int i = 0; i < a->count; ++i) {
    int same = 0;
    cmp(ctx, &view, element_at(const_cast<cmdline_array *>(a), size, i),
        element_at(const_cast<cmdline_array *>(b), size, i), &same);
    if (!same) return 0;
  }
  *eq = 1;
  return 0;
}

}  // namespace

// Lists: one word split at ",".

int cmdline_list_parse(cmdline_ctx *ctx, cmdline_option *o, cmdline_args *w, void *record) {
  // Returns 1 when a word was consumed and 0 otherwise. A missing word with CMDLINE_OPTIONAL_VALUE
  // falls back to the default text in max.p. A null default stores nothing.
  if (!o->def.p) return cmdline_set_error_code(&w->error, CMDLINE_ERR_NOT_IMPLEMENTED);
  cmdline_option view = element_view(o);
  const int size = cmdline_type_element_size(&view);
  if (size <= 0) return cmdline_set_error_code(&w->error, CMDLINE_ERR_NOT_IMPLEMENTED);
  const char *text = nullptr;
  bool taken = false;
  if (!value_missing_for(ctx, o, w)) {
    cmdline_word_text(w, 0, &text);
    taken = true;
  } else {
    if (!(o->flags & CMDLINE_OPTIONAL_VALUE))
      return cmdline_set_error_code(&w->error, CMDLINE_ERR_MISSING);
    text = static_cast<const char *>(o->max.p);
    if (!text) return 0;
  }
  auto *a = static_cast<cmdline_array *>(cmdline_dest_address(record, o));
  // With no destination the word is still consumed, but nothing is stored.
  if (!a) return taken ? 1 : 0;
  for (const std::string &item : split_items(text)) {
    // Room is made before each item. On failure, the items already parsed stay counted.
    if (int rc = array_make_room(a, o, record, size)) return cmdline_set_error_code(&w->error, rc);
    // The one-word window is a copy of the caller's, so it keeps the word kind and interpreter.
    // Its error is cleared so the element's failure can be told apart.
    cmdline_args one = *w;
    one.count = 1;
    one.error = {0, -1, 0};
    // The buffer gives a writable char* but dies at the end of this iteration, which is why text
    // elements are forced to take a heap copy.
    std::string buffer = item;
    char *c_word = buffer.data();
    Tcl_Obj *t_word = nullptr;
    // An element parser on a Tcl word list reads objv, so each item becomes a new Tcl object whose
    // reference is held across the parse.
    if (w->kind == CMDLINE_WORDS_TCL) {
      t_word = Tcl_NewStringObj(item.c_str(), -1);
      Tcl_IncrRefCount(t_word);
      one.objv = &t_word;
    } else {
      one.argv = &c_word;
    }
    int r = parse_element(ctx, &view, a, size, &one);
    if (t_word) Tcl_DecrRefCount(t_word);
    // The element's error is passed up with arg reset to 0, so it refers to the list word as a
    // whole, and -2 is returned.
    if (r < 0) {
      w->error = one.error;
      w->error.arg = 0;
      return -2;
    }
    ++a->count;
  }
  return taken ? 1 : 0;
}

int cmdline_list_compare(cmdline_ctx *ctx, cmdline_option *o, const void *a, const void *b,
                         int *eq) {
  return compare_elements(ctx, o, a, b, eq);
}

void cmdline_list_free(cmdline_ctx *ctx, cmdline_option *o, void *record) {
  free_elements(ctx, o, record);
}

// Repeatable values: every occurrence appends one element.

int cmdline_repeat_parse(cmdline_ctx *ctx, cmdline_option *o, cmdline_args *w, void *record) {
  // Each occurrence adds exactly one element at the array's end.
  if (!o->def.p) return cmdline_set_error_code(&w->error, CMDLINE_ERR_NOT_IMPLEMENTED);
  cmdline_option view = element_view(o);
  const int size = cmdline_type_element_size(&view);
  if (size <= 0) return cmdline_set_error_code(&w->error, CMDLINE_ERR_NOT_IMPLEMENTED);
  auto *a = static_cast<cmdline_array *>(cmdline_dest_address(record, o));
  if (!a) return cmdline_set_error_code(&w->error, CMDLINE_ERR_INTERNAL);
  cmdline_args window = *w;
  char *default_word = const_cast<char *>(static_cast<const char *>(o->max.p));
  Tcl_Obj *default_obj = nullptr;
  // With no word left, the default word in max.p stands in, but only for CMDLINE_OPTIONAL_VALUE;
  // otherwise the value is missing.
  if (w->count <= 0) {
    if (!(o->flags & CMDLINE_OPTIONAL_VALUE) || !default_word)
      return cmdline_set_error_code(&w->error, CMDLINE_ERR_MISSING);
    window.count = 1;
    if (w->kind == CMDLINE_WORDS_TCL) {
      default_obj = Tcl_NewStringObj(default_word, -1);
      Tcl_IncrRefCount(default_obj);
      window.objv = &default_obj;
    } else {
      window.argv = &default_word;
    }
  }
  // The temporary Tcl object for the default must be released on this early return as well.
  if (int rc = array_make_room(a, o, record, size)) {
    if (default_obj) Tcl_DecrRefCount(default_obj);
    return cmdline_set_error_code(&w->error, rc);
  }
  int r = parse_element(ctx, &view, a, size, &window);
  if (default_obj) Tcl_DecrRefCount(default_obj);
  // The element's error slot is copied back whole, whether or not the parse succeeded.
  w->error = window.error;
  if (r < 0) return r;
  ++a->count;
  // The default case consumed no word of the caller's, so it reports 0 even though the element
  // parser read one.
  return w->count <= 0 ? 0 : r;
}

// Only the last element, the one just appended, is checked. Earlier occurrences are not checked
// again, so this must run after each occurrence.
int cmdline_repeat_validate(cmdline_ctx *ctx, cmdline_option *o, void *record,
                            cmdline_error_slot *err) {
  auto *a = static_cast<cmdline_array *>(cmdline_dest_address(record, o));
  if (!a || a->count <= 0 || !o->def.p) return 0;
  cmdline_option view = element_view(o);
  const int size = cmdline_type_element_size(&view);
  const cmdline_type_ops *ops = cmdline_ops_for(&view);
  cmdline_validate_fn v = view.validate ? view.validate : (ops ? ops->validate : nullptr);
  return v ? v(ctx, &view, element_at(a, size, a->count - 1), err) : 0;
}

int cmdline_repeat_compare(cmdline_ctx *ctx, cmdline_option *o, const void *a, const void *b,
                           int *eq) {
  return compare_elements(ctx, o, a, b, eq);
}

void cmdline_repeat_free(cmdline_ctx *ctx, cmdline_option *o, void *record) {
  free_elements(ctx, o, record);
}

// Groups: members parsed in order at the following words.

int cmdline_group_parse(cmdline_ctx *ctx, cmdline_option *o, cmdline_args *w, void *record) {
  // Members come from def.p and their count from min.i. Each member parses at the words after
  // those already taken, into the group's own record.
  auto *members = static_cast<cmdline_option *>(const_cast<void *>(o->def.p));
  const int count = static_cast<int>(o->min.i);
  if (!members || count <= 0) return cmdline_set_error_code(&w->error, CMDLINE_ERR_NOT_IMPLEMENTED);
  void *group_record = cmdline_dest_address(record, o);
  int taken = 0;
  for (int k = 0; k < count; ++k) {
    // Once the words run out, the group succeeds only if every remaining member is optional. For
    // example, with three members where the third is optional and only two words remain, it
    // returns 2.
    if (taken >= w->count) {
      for (int j = k; j < count; ++j)
        if (!(members[j].flags & CMDLINE_OPTIONAL))
          return cmdline_set_error_code(&w->error, CMDLINE_ERR_MISSING);
      break;
    }
    int r = cmdline_parse_option(ctx, &members[k], CMDLINE_ENTRY_ORDERED, w, taken,
                                 w->count - taken, group_record);
    if (r < 0) {
      // A failed optional member is skipped with its error cleared and consumes no words. The next
      // member tries the same word.
      if (members[k].flags & CMDLINE_OPTIONAL) {
        w->error = {0, -1, 0};
        continue;
      }
      return -1;
    }
    taken += r;
  }
  return taken;
}

// Two groups start out equal. Members without a comparer are not compared, and the first member
// that differs decides the result. A group with no members always compares equal.
int cmdline_group_compare(cmdline_ctx *ctx, cmdline_option *o, const void *a, const void *b,
                          int *eq) {
  auto *members = static_cast<cmdline_option *>(const_cast<void *>(o->def.p));
  const void *ra = cmdline_dest_address(const_cast<void *>(a), o);
  const void *rb = cmdline_dest_address(const_cast<void *>(b), o);
  *eq = 1;
  for (int k = 0; members && k < static_cast<int>(o->min.i); ++k) {
    const cmdline_type_ops *ops = cmdline_ops_for(&members[k]);
    cmdline_compare_fn cmp =
        members[k].compare ? members[k].compare : (ops ? ops->compare : nullptr);
    if (!cmp) continue;
    int same = 0;
    cmp(ctx, &members[k], ra, rb, &same);
    if (!same) {
      *eq = 0;
      break;
    }
  }
  return 0;
}

// Each member frees its own value inside the group's record.
void cmdline_group_free(cmdline_ctx *ctx, cmdline_option *o, void *record) {
  auto *members = static_cast<cmdline_option *>(const_cast<void *>(o->def.p));
  void *group_record = cmdline_dest_address(record, o);
  for (int k = 0; members && k < static_cast<int>(o->min.i); ++k)
    cmdline_free_values(ctx, &members[k], group_record);
}

// Reading and copying stored values.

void cmdline_value_get(const cmdline_option *o, void *record, cmdline_typed_value *out) {
  // The result is cleared first, so a type not handled below yields type 0 and a zero value.
  out->u = 0;
  out->type = 0;
  const void *where = cmdline_dest_address(record, o);
  if (!where) return;
  switch (o->type) {
    case CMDLINE_INT8:
    case CMDLINE_UINT8:
    case CMDLINE_INT16:
    case CMDLINE_UINT16:
    case CMDLINE_INT32:
    case CMDLINE_UINT32:
    case CMDLINE_INT64:
    // Every integer width is widened to 64 bits by cmdline_load_int. A uint64_t above INT64_MAX
    // reads back through the u member.
    case CMDLINE_UINT64: out->i = cmdline_load_int(where, o->type); break;
    case CMDLINE_FLOAT: {
      float f;
      std::memcpy(&f, where, sizeof f);
      out->d = f;
      break;
    }
    case CMDLINE_DOUBLE: std::memcpy(&out->d, where, sizeof out->d); break;
    case CMDLINE_TEXT: std::memcpy(&out->text, where, sizeof out->text); break;
    // A bool is stored as an int, and its value is kept as read rather than reduced to 0 or 1.
    case CMDLINE_BOOL: {
      int v;
      std::memcpy(&v, where, sizeof v);
      out->i = v;
      break;
    }
    // A character buffer is inline in the record, so its address is the text.
    case CMDLINE_CHARS: out->text = static_cast<const char *>(where); break;
    default: return;
  }
  out->type = o->type;
}

// Parsing goes through the type table's parse only; a parse set on the option is not consulted
// here.
int cmdline_parse_and_copy(cmdline_ctx *ctx, cmdline_option *o, cmdline_args *w, void *record) {
  const cmdline_type_ops *ops = cmdline_ops_for(o);
  if (!ops || !ops->parse) return cmdline_set_error_code(&w->error, CMDLINE_ERR_NOT_IMPLEMENTED);
  int r = ops->parse(ctx, o, w, record);
  if (r < 0) return r;
  const void *from = cmdline_dest_address(record, o);
  // With a destination pointer, user_data is the target itself; otherwise it is an offset. For
  // example, user_data 40 with no dest copies to record + 40.
  void *to = o->dest
                 ? o->user_data
                 : (record ? static_cast<char *>(record) + reinterpret_cast<intptr_t>(o->user_data)
                           : nullptr);
  // A character buffer's length is max.i; other types use their value size. The copy runs whenever
  // the parse did not fail, even when it consumed no word.
  int size = o->type == CMDLINE_CHARS ? static_cast<int>(o->max.i) : cmdline_value_size(o->type);
  if (from && to && size > 0) std::memcpy(to, from, static_cast<size_t>(size));
  return r;
}

// Old and new texts are sorted and deduplicated into a fresh null-terminated array. For example,
// {"b", "d"} merged with "a,b" gives {"a", "b", "d"} with count 3. The old strings are freed only
// after the new array is complete, so an allocation failure leaves the destination unchanged.
int cmdline_text_list_merge(cmdline_ctx *ctx, cmdline_option *o, cmdline_args *w, void *record) {
  const auto *e = static_cast<const cmdline_option *>(o->def.p);
  if (!e || e->type != CMDLINE_TEXT)
    return cmdline_set_error_code(&w->error, CMDLINE_ERR_NOT_IMPLEMENTED);
  if (value_missing_for(ctx, o, w)) return cmdline_set_error_code(&w->error, CMDLINE_ERR_MISSING);
  const char *text = nullptr;
  cmdline_word_text(w, 0, &text);
  auto *a = static_cast<cmdline_array *>(cmdline_dest_address(record, o));
  if (!a) return 1;
  std::vector<std::string> items = split_items(text ? text : "");
  std::vector<std::string> merged;
  auto **old = static_cast<char **>(a->elements);
  for (int i = 0; old && i < a->count; ++i) merged.emplace_back(old[i]);
  merged.insert(merged.end(), items.begin(), items.end());
  std::sort(merged.begin(), merged.end());
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  // One extra zeroed slot ends the array with a null pointer; capacity is set to the count and
  // excludes it.
  auto **array = static_cast<char **>(std::calloc(merged.size() + 1, sizeof(char *)));
  if (!array) return cmdline_set_error_code(&w->error, CMDLINE_ERR_NO_MEMORY);
  for (size_t i = 0; i < merged.size(); ++i) {
    array[i] = strdup(merged[i].c_str());
    if (!array[i]) {
      for (size_t j = 0; j < i; ++j) std::free(array[j]);
      std::free(array);
      return cmdline_set_error_code(&w->error, CMDLINE_ERR_NO_MEMORY);
    }
  }
  for (int i = 0; old && i < a->count; ++i) std::free(old[i]);
  std::free(old);
  a->elements = array;
  a->count = static_cast<int>(merged.size());
  a->capacity = static_cast<int>(merged.size());
  return 1;
}
