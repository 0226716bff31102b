// The typed option and argument parser: one parser for the program's start-up options
// (words as C strings) and for the arguments of its Tcl commands (words as Tcl objects).
// A caller describes each option or argument by a descriptor (cmdline_option), collects
// descriptors in an option set (cmdline_ctx) and parses a word list (cmdline_args) into
// fixed variables or a destination record. Errors are codes, never printed here.
#pragma once
#include <tcl.h>

#include <cstdint>
#include <vector>

#include "lib/util/slist.h"

// Value types of a descriptor.
enum cmdline_type : int {
  CMDLINE_NONE = 0,  // no value of its own: a parse override or a raw handler does the work
  CMDLINE_INT8 = 2,
  CMDLINE_UINT8 = 3,
  CMDLINE_INT16 = 4,
  CMDLINE_UINT16 = 5,
  CMDLINE_INT32 = 6,
  CMDLINE_UINT32 = 7,
  CMDLINE_INT64 = 8,
  CMDLINE_UINT64 = 9,
  CMDLINE_FLOAT = 10,
  CMDLINE_DOUBLE = 11,
  CMDLINE_TEXT = 12,            // subtype CMDLINE_SUBTYPE_HOST: a host name
  CMDLINE_BOOL = 14,            // stored as int
  CMDLINE_LIST = 15,            // comma-separated list; element descriptor in the default field
  CMDLINE_SET = 16,             // one value chosen from a table of {key, value} entries
  CMDLINE_REPEAT = 18,          // every occurrence appends; element descriptor in the default field
  CMDLINE_GROUP = 19,           // members (default field) parsed in order; member count in min
  CMDLINE_CHARS = 20,           // char array of the length in the max field
  CMDLINE_END_OF_OPTIONS = 21,  // "--": every later word is positional
};
constexpr int CMDLINE_TYPE_LAST = CMDLINE_END_OF_OPTIONS;
constexpr int CMDLINE_SUBTYPE_HOST = 9;

// Descriptor flags. Some bits mean different things for different types.
constexpr uint32_t CMDLINE_SWITCH = 0x001;          // takes no value word
constexpr uint32_t CMDLINE_OPTIONAL_VALUE = 0x002;  // without a value word the default is stored
constexpr uint32_t CMDLINE_REPEATABLE = 0x010;      // positional that takes further words again
constexpr uint32_t CMDLINE_OPTIONAL = 0x020;        // optional positional
constexpr uint32_t CMDLINE_RANGE = 0x040;           // integers, floats: check min..max
constexpr uint32_t CMDLINE_INVERT = 0x040;          // booleans: store the opposite
constexpr uint32_t CMDLINE_DASH_VALUE = 0x040;      // texts: the value may begin with "-"
constexpr uint32_t CMDLINE_POW2 = 0x080;            // integers: a power of two
constexpr uint32_t CMDLINE_HEAP_COPY = 0x080;       // texts: store a heap copy
constexpr uint32_t CMDLINE_PATH = 0x100;            // texts: normalised absolute path (Tcl words)
constexpr uint32_t CMDLINE_EXISTING_FILE = 0x200;   // texts: must name an existing file

// Option-set flags.
constexpr uint32_t CMDLINE_CTX_BOOL_SYNTAX = 0x01;  // plain booleans get the syntax "[0|1]"
constexpr uint32_t CMDLINE_CTX_TRACE = 0x02;        // print every parsed option's words
constexpr uint32_t CMDLINE_CTX_NO_HELP = 0x04;      // no built-in help options
constexpr uint32_t CMDLINE_CTX_TRACE_POSITIONAL = 0x08;
constexpr uint32_t CMDLINE_CTX_KEEP_UNUSED = 0x10;      // leave unused words; help only marks
constexpr uint32_t CMDLINE_CTX_DASH_POSITIONAL = 0x20;  // positionals take "-" words

// Error codes; cmdline_error_text gives their texts.
enum cmdline_error : int {
  CMDLINE_OK = 0,
  CMDLINE_ERR_UNKNOWN_OPTION = 1,
  CMDLINE_ERR_PARSE = 2,
  CMDLINE_ERR_FILE_NOT_FOUND = 3,
  CMDLINE_ERR_RANGE = 4,
  CMDLINE_ERR_NOT_VALID = 5,
  CMDLINE_ERR_NOT_INTEGER = 6,
  CMDLINE_ERR_NOT_FLOAT = 7,
  CMDLINE_ERR_NOT_IN_SET = 8,
  CMDLINE_ERR_MISSING = 9,
  CMDLINE_ERR_DISABLED = 10,
  CMDLINE_ERR_NO_MEMORY = 11,
  CMDLINE_ERR_NOT_IMPLEMENTED = 12,
  CMDLINE_ERR_TCL = 13,  // the message is already in the interpreter's result (or printed)
  CMDLINE_ERR_INTERNAL = 14,
  CMDLINE_ERR_DUPLICATE = 15,
  CMDLINE_ERR_NOT_POW2 = 16,
};
const char *cmdline_error_text(int code);

// The short or long help text that hides an option from the list and from help by name.
inline constexpr char cmdline_hidden_marker[] = "";
inline constexpr const char *CMDLINE_HIDDEN = cmdline_hidden_marker;
inline bool cmdline_is_hidden(const char *help) { return help == CMDLINE_HIDDEN; }

// An 8-byte field of a descriptor: an integer, a double, a pointer or two ints, by type.
union cmdline_value {
  int64_t i;
  double d;
  const void *p;
  int32_t pair[2];
  constexpr cmdline_value() : i(0) {}
  constexpr cmdline_value(int64_t v) : i(v) {}
  struct as_double {};
  struct as_pointer {};
  constexpr cmdline_value(as_double, double v) : d(v) {}
  constexpr cmdline_value(as_pointer, const void *v) : p(v) {}
  constexpr cmdline_value(int32_t a, int32_t b) : pair{a, b} {}
};
constexpr cmdline_value cmdline_double(double v) {
  return cmdline_value(cmdline_value::as_double{}, v);
}
constexpr cmdline_value cmdline_pointer(const void *v) {
  return cmdline_value(cmdline_value::as_pointer{}, v);
}

struct cmdline_ctx;
struct cmdline_option;

// Where a parse reports its failure. Positions count words of the word list.
struct cmdline_error_slot {
  int pos;   // the word of the failing option or argument
  int arg;   // the offending value word, -1 for none
  int code;  // cmdline_error
};

enum cmdline_word_kind : int { CMDLINE_WORDS_C = 0, CMDLINE_WORDS_TCL = 1 };

// A word list being parsed, or a window of one (a descriptor's value words).
struct cmdline_args {
  int kind;        // cmdline_word_kind
  char **argv;     // C-string words (kind 0)
  Tcl_Obj **objv;  // Tcl words (kind 1)
  int count;
  Tcl_Interp *interp;
  const char *noun;  // the word in Tcl's bad-option message; "option" when null
  cmdline_error_slot error;
};

// The per-type operations of the value types, and the overrides a descriptor may give.
using cmdline_parse_fn = int (*)(cmdline_ctx *ctx, cmdline_option *option, cmdline_args *window,
                                 void *record);
using cmdline_validate_fn = int (*)(cmdline_ctx *ctx, cmdline_option *option, void *record,
                                    cmdline_error_slot *error);
using cmdline_compare_fn = int (*)(cmdline_ctx *ctx, cmdline_option *option, const void *a,
                                   const void *b, int *equal);
using cmdline_free_fn = void (*)(cmdline_ctx *ctx, cmdline_option *option, void *record);
using cmdline_raw_fn = int (*)(void *user, int count, char **words);
using cmdline_post_fn = int (*)(cmdline_ctx *ctx, cmdline_option *option,
                                cmdline_error_slot *error);

struct cmdline_type_ops {
  cmdline_parse_fn parse;
  cmdline_validate_fn validate;
  cmdline_compare_fn compare;
  cmdline_free_fn free;
};

// One option ("-name") or positional argument. Descriptors are static tables of their
// owners; an option set with CMDLINE_CTX_BOOL_SYNTAX changes a boolean's syntax field.
struct cmdline_option {
  const char *name;
  const void *reserved;
  const char *categories;  // ";"-separated category names
  int type;                // cmdline_type
  int subtype;
  uint32_t flags;
  cmdline_value def;      // default; set: {key type, value type}; list/repeat/group: element(s)
  cmdline_value min;      // lower bound; group: member count; list/repeat: growth step
  cmdline_value max;      // upper bound; chars: length; set: {key offset, value offset};
                          // list/repeat: default text
  int set_stride;         // set: entry size; list/repeat: record offset of the array, or -1
  const void *set_table;  // set: entries; list/repeat: static element buffer
  int set_count;          // set: entries
  cmdline_parse_fn parse;
  cmdline_raw_fn raw;
  cmdline_validate_fn validate;
  cmdline_compare_fn compare;
  cmdline_free_fn free;
  void *user_data;  // the raw handler's first argument; a help option's option set
  void *dest;       // where the value goes; when null, the record + dest_offset
  int dest_offset;
  int *companion;  // after a successful parse companion_value is stored here ...
  int companion_value;
  int companion_offset;  // ... at companion_offset (or record + offset without a pointer)
  cmdline_post_fn post;
  const char *short_help;  // CMDLINE_HIDDEN: not listed
  const char *long_help;   // CMDLINE_HIDDEN: no help by name
  const char *syntax;

  // Builders for readable tables: cmdline_option::make(...).range(1, 4).
  static constexpr cmdline_option make(const char *name, int type, uint32_t flags, void *dest,
                                       const char *short_help, const char *long_help,
                                       const char *syntax = nullptr) {
    cmdline_option o{};
    o.name = name;
    o.type = type;
    o.flags = flags;
    o.dest = dest;
    o.dest_offset = 0;
    o.set_stride = -1;
    o.short_help = short_help;
    o.long_help = long_help;
    o.syntax = syntax;
    return o;
  }
  // The value goes to the destination record at this offset instead of a fixed variable.
  constexpr cmdline_option at(int offset) const {
    cmdline_option o = *this;
    o.dest = nullptr;
    o.dest_offset = offset;
    return o;
  }
  constexpr cmdline_option range(int64_t low, int64_t high) const {
    cmdline_option o = *this;
    o.flags |= CMDLINE_RANGE;
    o.min = cmdline_value(low);
    o.max = cmdline_value(high);
    return o;
  }
  constexpr cmdline_option range_double(double low, double high) const {
    cmdline_option o = *this;
    o.flags |= CMDLINE_RANGE;
    o.min = cmdline_double(low);
    o.max = cmdline_double(high);
    return o;
  }
  constexpr cmdline_option with_default(int64_t value) const {
    cmdline_option o = *this;
    o.def = cmdline_value(value);
    return o;
  }
  constexpr cmdline_option with_parse(cmdline_parse_fn fn) const {
    cmdline_option o = *this;
    o.parse = fn;
    return o;
  }
  constexpr cmdline_option with_validate(cmdline_validate_fn fn) const {
    cmdline_option o = *this;
    o.validate = fn;
    return o;
  }
  constexpr cmdline_option with_post(cmdline_post_fn fn, void *user = nullptr) const {
    cmdline_option o = *this;
    o.post = fn;
    o.user_data = user;
    return o;
  }
  // A set of `count` entries of `stride` bytes with the key and value at the offsets.
  constexpr cmdline_option with_set(int key_type, int value_type, const void *table, int stride,
                                    int count, int key_offset, int value_offset) const {
    cmdline_option o = *this;
    o.def = cmdline_value(key_type, value_type);
    o.max = cmdline_value(key_offset, value_offset);
    o.set_table = table;
    o.set_stride = stride;
    o.set_count = count;
    return o;
  }
};

// One entry of an option set's index or positional lists.
enum cmdline_entry_kind : int {
  CMDLINE_ENTRY_OPTION = 0,
  CMDLINE_ENTRY_ORDERED = 1,
  CMDLINE_ENTRY_TRAILING = 2
};
struct cmdline_entry {
  const char *name;  // the descriptor's name; the empty text when disabled
  cmdline_option *option;
  int kind;
};

// A category record; the context's list links them through `next`.
struct cmdline_category {
  cmdline_category *next;
  const char *name;
};

// An option set.
struct cmdline_ctx {
  char *name;  // the program name, or the command path of a Tcl command
  slist categories;
  uint32_t flags;
  cmdline_option help_options[4];
  // Sorted by descriptor name, always ending with one zeroed entry (Tcl's index table).
  std::vector<cmdline_entry> index;
  std::vector<cmdline_entry> ordered;   // by position; a group fills one slot per member
  std::vector<cmdline_entry> trailing;  // the first takes the last word
  void (*extra_help)();
  int no_options;  // set while the word being parsed lies after "--" (or flag 0x20)
  int keep;        // set by a parse that wants its words left in the list
};

cmdline_ctx *cmdline_new(const char *name, uint32_t flags);
void cmdline_free(cmdline_ctx *ctx);
int cmdline_index_count(const cmdline_ctx *ctx);
// 0, 2 without context, 11 out of memory, 15 for a name already present (earlier ones stay).
int cmdline_add_options(cmdline_ctx *ctx, int n, cmdline_option *options);
// cmdline_add_options of one descriptor; prints "Could not register startup option %s: %s\n".
int option_register(cmdline_ctx *ctx, cmdline_option *option);
// Ordered positionals at index, index+1, ...; null options reserve n empty positions. 0 or -1.
int cmdline_add_positionals(cmdline_ctx *ctx, int index, int n, cmdline_option *options);
int cmdline_add_trailing(cmdline_ctx *ctx, int n, cmdline_option *options);
// Disables the named options (a null-terminated list). 0, or -1 without context or list.
int cmdline_disable_options(cmdline_ctx *ctx, const char *const *names);

// Parses the word list: the number of words ordered positionals took, or -1 with the
// list's error slot filled. With CMDLINE_CTX_KEEP_UNUSED the list keeps only unused words.
int cmdline_parse(cmdline_ctx *ctx, cmdline_args *args, void *record);
int cmdline_parse_option(cmdline_ctx *ctx, cmdline_option *option, int kind, cmdline_args *args,
                         int position, int left, void *record);
// The index entry of word i, or null (code 1 for none, 10 for a disabled option; Tcl words:
// code 13 with Tcl's message when the list has an interpreter).
cmdline_entry *cmdline_find_option(int count, cmdline_entry *index, cmdline_args *args, int i);

// The parse operation of the built-in help options.
int cmdline_print_help(cmdline_ctx *ctx, cmdline_option *option, cmdline_args *window,
                       void *record);
// Leaves Tcl's "wrong # args" message for the option set in the interpreter.
void cmdline_usage_line(cmdline_ctx *ctx, Tcl_Interp *interp);
void cmdline_usage_word(Tcl_Obj *text, const cmdline_option *option);
void cmdline_obj_append_printf(Tcl_Obj *text, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Word lists.
cmdline_args *cmdline_args_from_objv(Tcl_Interp *interp, int count, Tcl_Obj *const *objv,
                                     const char *noun);
cmdline_args *cmdline_args_from_argv(int count, char *const *argv);
void cmdline_args_free(cmdline_args **args);
// A kind-0 list over the caller's own array (not copied, not freed).
cmdline_args cmdline_args_over(int count, char **argv);

// Word helpers: 1 on success, else 0 with a code in the list's error slot.
int cmdline_word_text(cmdline_args *args, int i, const char **text);
int cmdline_parse_u64_word(cmdline_args *args, int i, uint64_t *value);
int cmdline_parse_s64_word(cmdline_args *args, int i, int64_t *value);
int cmdline_parse_double_word(cmdline_args *args, int i, double *value);
int cmdline_bool_word(cmdline_args *args, int i, int *value);
// A heap copy of the normalised absolute path of word i (or of `text` when given).
int cmdline_normalized_word(cmdline_args *args, int i, const char *text, char **out);
// True when the text is one whole signed 64-bit number (automatic base prefix).
bool cmdline_text_is_number(const char *text);
// A command's word as an integer: Tcl_GetWideIntFromObj and Tcl_GetIntFromObj with their
// results and messages, except that a word with more digits than any 64-bit integer has is
// answered at once (Tcl reads such a word in time that grows with its length squared).
int cmdline_tcl_wide(Tcl_Interp *interp, Tcl_Obj *word, Tcl_WideInt *value);
int cmdline_tcl_int(Tcl_Interp *interp, Tcl_Obj *word, int *value);

int cmdline_set_error(cmdline_error_slot *error, int code, int arg);  // -1
int cmdline_set_error_code(cmdline_error_slot *error, int code);      // -1

// Value storage.
void *cmdline_dest_address(void *record, const cmdline_option *option);
int cmdline_type_element_size(const cmdline_option *option);
const cmdline_type_ops *cmdline_ops_for(const cmdline_option *option);
void cmdline_free_all(cmdline_ctx *ctx, void *record);
void cmdline_free_values(cmdline_ctx *ctx, cmdline_option *option, void *record);
void cmdline_print_index(const cmdline_ctx *ctx);

// Categories. Nothing in the program defines any.
void cmdline_category_add(cmdline_ctx *ctx, cmdline_category *chain);
int cmdline_category_count(cmdline_ctx *ctx);
cmdline_category *cmdline_category_nth(cmdline_ctx *ctx, int n);
cmdline_category *cmdline_category_find(cmdline_ctx *ctx, const char *name);
// The options in the category (a new array in *out, released with free()); -1 out of memory.
int cmdline_category_options(cmdline_ctx *ctx, const cmdline_category *category,
                             cmdline_option ***out);

// Reads "enable"/"disable" prefixes, else a Tcl boolean (with Tcl's message): a Tcl code.
int arg_parse_enable(Tcl_Interp *interp, Tcl_Obj *word, int *flag);
