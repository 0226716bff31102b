// The value types of the option parser: how a value word becomes a stored value, which
// checks follow, how two stored values compare and what is freed.
#pragma once
#include <cstdint>

#include "lib/ui/cmdline/cmdline.h"

// A list or repeatable value in the destination.
struct cmdline_array {
  int capacity;
  int count;
  void *elements;
};

// The table of per-type operations, in this order.
enum cmdline_ops_index : int {
  CMDLINE_OPS_GROUP,
  CMDLINE_OPS_REPEAT,
  CMDLINE_OPS_SET,
  CMDLINE_OPS_LIST,
  CMDLINE_OPS_BOOL,
  CMDLINE_OPS_TEXT,
  CMDLINE_OPS_HOST,
  CMDLINE_OPS_FLOAT,
  CMDLINE_OPS_INT,
  CMDLINE_OPS_CHARS,
  CMDLINE_OPS_COUNT,
};
extern const cmdline_type_ops cmdline_type_ops_table[CMDLINE_OPS_COUNT];

int cmdline_int_parse(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);
int cmdline_int_validate(cmdline_ctx *, cmdline_option *, void *, cmdline_error_slot *);
int cmdline_int_compare(cmdline_ctx *, cmdline_option *, const void *, const void *, int *);
int cmdline_float_parse(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);
int cmdline_float_validate(cmdline_ctx *, cmdline_option *, void *, cmdline_error_slot *);
int cmdline_float_compare(cmdline_ctx *, cmdline_option *, const void *, const void *, int *);
int cmdline_string_parse(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);
int cmdline_string_validate(cmdline_ctx *, cmdline_option *, void *, cmdline_error_slot *);
int cmdline_string_compare(cmdline_ctx *, cmdline_option *, const void *, const void *, int *);
void cmdline_string_free(cmdline_ctx *, cmdline_option *, void *);
int cmdline_host_parse(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);
int cmdline_host_validate(cmdline_ctx *, cmdline_option *, void *, cmdline_error_slot *);
int cmdline_host_compare(cmdline_ctx *, cmdline_option *, const void *, const void *, int *);
int cmdline_bool_parse(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);
int cmdline_bool_compare(cmdline_ctx *, cmdline_option *, const void *, const void *, int *);
int cmdline_chars_parse(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);
int cmdline_chars_compare(cmdline_ctx *, cmdline_option *, const void *, const void *, int *);
int cmdline_set_parse(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);
int cmdline_set_compare(cmdline_ctx *, cmdline_option *, const void *, const void *, int *);
int cmdline_list_parse(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);
int cmdline_list_compare(cmdline_ctx *, cmdline_option *, const void *, const void *, int *);
void cmdline_list_free(cmdline_ctx *, cmdline_option *, void *);
int cmdline_repeat_parse(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);
int cmdline_repeat_validate(cmdline_ctx *, cmdline_option *, void *, cmdline_error_slot *);
int cmdline_repeat_compare(cmdline_ctx *, cmdline_option *, const void *, const void *, int *);
void cmdline_repeat_free(cmdline_ctx *, cmdline_option *, void *);
int cmdline_group_parse(cmdline_ctx *, cmdline_option *, cmdline_args *, void *);
int cmdline_group_compare(cmdline_ctx *, cmdline_option *, const void *, const void *, int *);
void cmdline_group_free(cmdline_ctx *, cmdline_option *, void *);

// Size in bytes of a stored value of the type (a set's value), 0 for none.
int cmdline_value_size(int type);
// Reads and writes an integer of the type's width and signedness.
int64_t cmdline_load_int(const void *where, int type);
void cmdline_store_int(void *where, int type, int64_t value);

// The stored value of an option and its type code (0 for types without one).
struct cmdline_typed_value {
  union {
    int64_t i;
    uint64_t u;
    double d;
    const char *text;
  };
  int type;
};
void cmdline_value_get(const cmdline_option *option, void *record, cmdline_typed_value *out);
// Parses, then copies the stored value to a second place: record + the user data read as
// an offset, or the user data as a pointer when the option has a destination pointer.
int cmdline_parse_and_copy(cmdline_ctx *ctx, cmdline_option *option, cmdline_args *window,
                           void *record);
// Merges a comma-separated list of texts into the destination's sorted text array.
int cmdline_text_list_merge(cmdline_ctx *ctx, cmdline_option *option, cmdline_args *window,
                            void *record);
