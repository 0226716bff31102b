// The scalar value types: integers, floats, texts, host names, booleans, char arrays and
// values chosen from a set; and the table of every type's operations.
#include "lib/ui/cmdline/cmdline_types.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "lib/util/numparse.h"
#include "platform/host_files.h"
#include "platform/net.h"

namespace {

// Reads a T from possibly unaligned storage and widens it to int64, sign- or zero-extending by T's
// signedness.
template <typename T>
int64_t load_as(const void *where) {
  T v;
  std::memcpy(&v, where, sizeof v);
  return static_cast<int64_t>(v);
}

template <typename T>
void store_as(void *where, int64_t value) {
  // The conversion keeps the low bits, so -1 stored as uint8_t leaves 0xFF.
  const T v = static_cast<T>(value);
  std::memcpy(where, &v, sizeof v);
}

bool is_unsigned(int type) {
  return type == CMDLINE_UINT8 || type == CMDLINE_UINT16 || type == CMDLINE_UINT32 ||
         type == CMDLINE_UINT64;
}

// INT64, UINT64 and any non-integer type count as 64 bits.
int int_bits(int type) {
  switch (type) {
    case CMDLINE_INT8:
    case CMDLINE_UINT8: return 8;
    case CMDLINE_INT16:
    case CMDLINE_UINT16: return 16;
    case CMDLINE_INT32:
    case CMDLINE_UINT32: return 32;
    default: return 64;
  }
}

// A value fits the type when it is representable, or (signed types) when it is the bit
// pattern of a representable value, as "0xFFFFFFFF" is -1 for an int32.
bool int_fits(int type, int64_t value, bool from_unsigned_word) {
  const int bits = int_bits(type);
  if (bits == 64) return true;
  // For 8 bits umax is 255 and smin is -128, so int8 accepts -128..255, where 200 is the pattern
  // of -56. At 64 bits every value was accepted above.
  const int64_t umax = (int64_t{1} << bits) - 1;
  // A word read as unsigned is compared as uint64, so "18446744073709551615", held as -1, is still
  // refused for uint32.
  if (is_unsigned(type))
    return from_unsigned_word ? static_cast<uint64_t>(value) <= static_cast<uint64_t>(umax)
                              : value >= 0 && value <= umax;
  const int64_t smin = -(int64_t{1} << (bits - 1));
  return value >= smin && value <= umax;
}

// Text of the first word, or null when the window is empty or the word can't be read as text.
const char *window_text(cmdline_args *w) {
  const char *t = nullptr;
  if (w->count <= 0) return nullptr;
  if (!cmdline_word_text(w, 0, &t)) return nullptr;
  return t;
}

// The value word is missing: none, a switch, or an option-like word.
bool value_missing(cmdline_ctx *ctx, const cmdline_option *o, cmdline_args *w) {
  if (w->count <= 0 || (o->flags & CMDLINE_SWITCH)) return true;
  const char *t = window_text(w);
  if (!t) return true;
  // "-5" counts as a value because it is a number; "-x" counts as missing unless the option
  // accepts dash values or the context has no options.
  return t[0] == '-' && !cmdline_text_is_number(t) && !(o->flags & CMDLINE_DASH_VALUE) &&
         !(ctx && ctx->no_options);
}

// A failed value word: the code already set (argument 0), else `code`.
int value_failed(cmdline_args *w, int code, int result) {
  if (w->error.code == 0) w->error.code = code;
  // The error points at the first word when there is one, else at no word (-1), always at position
  // 0.
  w->error.arg = w->count > 0 ? 0 : -1;
  w->error.pos = 0;
  return result;
}

// An optional value that is not there leaves the word for the next option or positional.
bool leave_optional_word(const cmdline_option *o, cmdline_args *w) {
  if (!(o->flags & CMDLINE_OPTIONAL_VALUE)) return false;
  // The reader may have left a Tcl error message in the interpreter; it is cleared with the error
  // slot so no stale message stays.
  if (w->error.code == CMDLINE_ERR_TCL && w->interp) Tcl_ResetResult(w->interp);
  w->error = {0, -1, 0};
  return true;
}

// A bad word keeps the reader's error; a missing one gets the type's own.
int value_not_read(cmdline_args *w, int code) {
  // Returns -1 when the word was there but bad and -2 when it was missing, so callers can tell the
  // two apart.
  if (w->error.code) return value_failed(w, w->error.code, -1);
  return value_failed(w, code, -2);
}

void store_double(void *dest, int type, double v) {
  if (!dest) return;
  // FLOAT storage holds a 4-byte float, so the double is narrowed first; every other type gets the
  // full 8-byte double.
  if (type == CMDLINE_FLOAT) {
    float f = static_cast<float>(v);
    std::memcpy(dest, &f, sizeof f);
  } else {
    std::memcpy(dest, &v, sizeof v);
  }
}

double load_double(const void *where, int type) {
  if (type == CMDLINE_FLOAT) {
    float f;
    std::memcpy(&f, where, sizeof f);
    return f;
  }
  double d;
  std::memcpy(&d, where, sizeof d);
  return d;
}

const char *load_text(const void *where) {
  const char *t;
  std::memcpy(&t, where, sizeof t);
  return t;
}

void store_text(void *where, const char *t) { std::memcpy(where, &t, sizeof t); }

void store_bool(void *dest, int v) {
  if (dest) std::memcpy(dest, &v, sizeof v);
}

// Equal within one unit in the last place.
bool doubles_close(double a, double b, int type) {
  // Identical values, including equal infinities, match at once; NaN matches nothing.
  if (a == b) return true;
  if (std::isnan(a) || std::isnan(b)) return false;
  if (type == CMDLINE_FLOAT) {
    // For FLOAT both values are narrowed first, so doubles that differ only beyond float precision
    // compare equal. nextafter(x, x) returns x, so equal floats also pass.
    float fa = static_cast<float>(a), fb = static_cast<float>(b);
    return std::nextafter(fa, fb) == fb;
  }
  return std::nextafter(a, b) == b;
}

}  // namespace

// Bytes a scalar value occupies in a record; 0 for any other type.
int cmdline_value_size(int type) {
  switch (type) {
    case CMDLINE_INT8:
    case CMDLINE_UINT8: return 1;
    case CMDLINE_INT16:
    case CMDLINE_UINT16: return 2;
    case CMDLINE_INT32:
    case CMDLINE_UINT32:
    case CMDLINE_FLOAT: return 4;
    case CMDLINE_INT64:
    case CMDLINE_UINT64:
    case CMDLINE_DOUBLE: return 8;
    case CMDLINE_TEXT: return static_cast<int>(sizeof(const char *));
    case CMDLINE_BOOL: return static_cast<int>(sizeof(int));
    default: return 0;
  }
}

// Returns -1 for a null option, a type outside the INT8..BOOL range, FLOAT and the type numbered
// 13; otherwise the scalar size.
int cmdline_type_element_size(const cmdline_option *o) {
  if (!o || o->type < CMDLINE_INT8 || o->type > CMDLINE_BOOL || o->type == CMDLINE_FLOAT ||
      o->type == 13)
    return -1;
  return cmdline_value_size(o->type);
}

// INT64, UINT64 and any other type are read as an 8-byte int64, so a UINT64 above INT64_MAX comes
// back negative with its bits unchanged.
int64_t cmdline_load_int(const void *where, int type) {
  switch (type) {
    case CMDLINE_INT8: return load_as<int8_t>(where);
    case CMDLINE_UINT8: return load_as<uint8_t>(where);
    case CMDLINE_INT16: return load_as<int16_t>(where);
    case CMDLINE_UINT16: return load_as<uint16_t>(where);
    case CMDLINE_INT32: return load_as<int32_t>(where);
    case CMDLINE_UINT32: return load_as<uint32_t>(where);
    default: return load_as<int64_t>(where);
  }
}

void cmdline_store_int(void *where, int type, int64_t value) {
  if (!where) return;
  // Only the width matters: signed and unsigned types of one width store the same low bits.
  switch (int_bits(type)) {
    case 8: return store_as<uint8_t>(where, value);
    case 16: return store_as<uint16_t>(where, value);
    case 32: return store_as<uint32_t>(where, value);
    default: return store_as<int64_t>(where, value);
  }
}

// Integers.

int cmdline_int_parse(cmdline_ctx *, cmdline_option *o, cmdline_args *w, void *record) {
  // Non-integer types are refused with NOT_IMPLEMENTED and -2.
  if (o->type < CMDLINE_INT8 || o->type > CMDLINE_UINT64) {
    cmdline_set_error_code(&w->error, CMDLINE_ERR_NOT_IMPLEMENTED);
    return -2;
  }
  void *dest = cmdline_dest_address(record, o);
  bool have = false;
  int64_t value = 0;
  const bool unsigned_type = is_unsigned(o->type);
  if (w->count > 0 && !(o->flags & CMDLINE_SWITCH)) {
    // An unsigned word is read as uint64 and kept as its int64 bit pattern; int_fits is told so,
    // and checks it as unsigned.
    if (unsigned_type) {
      uint64_t u = 0;
      if (cmdline_parse_u64_word(w, 0, &u)) {
        have = true;
        value = static_cast<int64_t>(u);
      }
    } else {
      have = cmdline_parse_s64_word(w, 0, &value) != 0;
    }
  }
  if (!have) {
    // A missing optional value stores def.i and returns 0, taking no word; otherwise it returns -1
    // for a bad word or -2 for a missing one.
    if (leave_optional_word(o, w)) {
      cmdline_store_int(dest, o->type, o->def.i);
      return 0;
    }
    return value_not_read(w, CMDLINE_ERR_NOT_INTEGER);
  }
  // A number the type cannot hold is refused instead of being cut to its width.
  if (!int_fits(o->type, value, unsigned_type)) return value_failed(w, CMDLINE_ERR_RANGE, -1);
  cmdline_store_int(dest, o->type, value);
  // 1 means one word was taken.
  return 1;
}

int cmdline_int_validate(cmdline_ctx *, cmdline_option *o, void *record, cmdline_error_slot *err) {
  const void *dest = cmdline_dest_address(record, o);
  if (!dest) return 0;
  // Bounds are min.i and max.i, both inclusive, checked only with RANGE.
  const int64_t v = cmdline_load_int(dest, o->type);
  if ((o->flags & CMDLINE_RANGE) && (v < o->min.i || v > o->max.i))
    return cmdline_set_error_code(err, CMDLINE_ERR_RANGE);
  if (o->flags & CMDLINE_POW2) {
    bool ok;
    if (o->type == CMDLINE_UINT64) {
      const uint64_t u = static_cast<uint64_t>(v);
      ok = u != 0 && (u & (u - 1)) == 0;
    } else {
      // 8 & 7 is 0, so 8 passes; 6 & 5 is 4, so 6 fails; zero and negatives fail. UINT64 is tested
      // unsigned, so 2^63, negative as int64, still passes.
      ok = v > 0 && (v & (v - 1)) == 0;
    }
    if (!ok) return cmdline_set_error_code(err, CMDLINE_ERR_NOT_POW2);
  }
  return 0;
}

// Sets *eq when both records hold the same integer; a record without the option's address never
// compares equal. Always returns 0.
int cmdline_int_compare(cmdline_ctx *, cmdline_option *o, const void *a, const void *b, int *eq) {
  const void *pa = cmdline_dest_address(const_cast<void *>(a), o);
  const void *pb = cmdline_dest_address(const_cast<void *>(b), o);
  *eq = pa && pb && cmdline_load_int(pa, o->type) == cmdline_load_int(pb, o->type);
  return 0;
}

// Floats.

int cmdline_float_parse(cmdline_ctx *, cmdline_option *o, cmdline_args *w, void *record) {
  if (o->type != CMDLINE_FLOAT && o->type != CMDLINE_DOUBLE) {
    cmdline_set_error_code(&w->error, CMDLINE_ERR_NOT_IMPLEMENTED);
    return -2;
  }
  void *dest = cmdline_dest_address(record, o);
  double d = 0;
  // A switch or an empty window gives no value, as in the integer parser.
  bool have = w->count > 0 && !(o->flags & CMDLINE_SWITCH) && cmdline_parse_double_word(w, 0, &d);
  if (!have) {
    if (leave_optional_word(o, w)) {
      // def.d is narrowed for FLOAT just like a parsed value.
      store_double(dest, o->type, o->def.d);
      return 0;
    }
    return value_not_read(w, CMDLINE_ERR_NOT_FLOAT);
  }
  store_double(dest, o->type, d);
  return 1;
}

int cmdline_float_validate(cmdline_ctx *, cmdline_option *o, void *record,
                           cmdline_error_slot *err) {
  const void *dest = cmdline_dest_address(record, o);
  // Only options with RANGE are checked, against inclusive bounds min.d and max.d.
  if (!dest || !(o->flags & CMDLINE_RANGE)) return 0;
  const double v = load_double(dest, o->type);
  // Written so that NaN lies outside every range.
  if (!(v >= o->min.d && v <= o->max.d)) return cmdline_set_error_code(err, CMDLINE_ERR_RANGE);
  return 0;
}

// Equal means within one unit in the last place at the option's own precision; a missing address
// means not equal.
int cmdline_float_compare(cmdline_ctx *, cmdline_option *o, const void *a, const void *b, int *eq) {
  const void *pa = cmdline_dest_address(const_cast<void *>(a), o);
  const void *pb = cmdline_dest_address(const_cast<void *>(b), o);
  *eq = pa && pb && doubles_close(load_double(pa, o->type), load_double(pb, o->type), o->type);
  return 0;
}

// Texts.

int cmdline_string_parse(cmdline_ctx *ctx, cmdline_option *o, cmdline_args *w, void *record) {
  // Only C and Tcl word windows hold text; the result of setting NOT_IMPLEMENTED is returned as
  // is.
  if (w->kind != CMDLINE_WORDS_C && w->kind != CMDLINE_WORDS_TCL)
    return cmdline_set_error_code(&w->error, CMDLINE_ERR_NOT_IMPLEMENTED);
  const char *text = nullptr;
  bool taken = false;
  if (!value_missing(ctx, o, w)) {
    text = window_text(w);
    taken = true;
  } else {
    // A missing required value is MISSING. A missing optional one takes the default text def.p,
    // and a null default leaves the record untouched and returns 0.
    if (!(o->flags & CMDLINE_OPTIONAL_VALUE))
      return cmdline_set_error_code(&w->error, CMDLINE_ERR_MISSING);
    text = static_cast<const char *>(o->def.p);
    if (!text) return 0;
  }
  void *dest = cmdline_dest_address(record, o);
  // Without a destination the word still counts as taken, so parsing goes on.
  if (!dest) return taken ? 1 : 0;
  if (o->flags & CMDLINE_PATH) {
    // Path values are normalized through the Tcl word, so C windows are refused. The default text
    // is passed only when no word was taken.
    if (w->kind != CMDLINE_WORDS_TCL)
      return cmdline_set_error_code(&w->error, CMDLINE_ERR_NOT_IMPLEMENTED);
    char *copy = nullptr;
    if (!cmdline_normalized_word(w, 0, taken ? nullptr : text, &copy))
      return value_failed(w, CMDLINE_ERR_NO_MEMORY, -1);
    // The old value is freed before the new pointer replaces it, so the field must hold null or a
    // pointer from an earlier PATH or HEAP_COPY parse.
    std::free(const_cast<char *>(load_text(dest)));
    store_text(dest, copy);
  } else if (o->flags & CMDLINE_HEAP_COPY) {
    char *copy = strdup(text);
    if (!copy) return cmdline_set_error_code(&w->error, CMDLINE_ERR_NO_MEMORY);
    std::free(const_cast<char *>(load_text(dest)));
    store_text(dest, copy);
  } else {
    // Without PATH or HEAP_COPY the record keeps the pointer itself, referring to the word's or
    // the default's storage, and cmdline_string_free leaves it alone.
    store_text(dest, text);
  }
  return taken ? 1 : 0;
}

int cmdline_string_validate(cmdline_ctx *, cmdline_option *o, void *record,
                            cmdline_error_slot *err) {
  const void *dest = cmdline_dest_address(record, o);
  // The file check runs only with EXISTING_FILE; a null text passes.
  if (!dest || !(o->flags & CMDLINE_EXISTING_FILE)) return 0;
  const char *t = load_text(dest);
  if (t && !host_path_exists(t)) return cmdline_set_error_code(err, CMDLINE_ERR_FILE_NOT_FOUND);
  return 0;
}

int cmdline_string_compare(cmdline_ctx *, cmdline_option *o, const void *a, const void *b,
                           int *eq) {
  const void *pa = cmdline_dest_address(const_cast<void *>(a), o);
  const void *pb = cmdline_dest_address(const_cast<void *>(b), o);
  const char *ta = pa ? load_text(pa) : nullptr;
  const char *tb = pb ? load_text(pb) : nullptr;
  *eq = !ta || !tb || std::strcmp(ta, tb) == 0;
  return 0;
}

void cmdline_string_free(cmdline_ctx *, cmdline_option *o, void *record) {
  // Only PATH and HEAP_COPY values are owned by the record. Resetting to null after freeing makes
  // a later parse's free of the old value a no-op.
  if (!(o->flags & (CMDLINE_HEAP_COPY | CMDLINE_PATH))) return;
  void *dest = cmdline_dest_address(record, o);
  if (!dest) return;
  std::free(const_cast<char *>(load_text(dest)));
  store_text(dest, nullptr);
}

// Host names: texts that must resolve.

int cmdline_host_parse(cmdline_ctx *ctx, cmdline_option *o, cmdline_args *w, void *record) {
  // A host name parses exactly as a text; only validation and comparison differ.
  return cmdline_string_parse(ctx, o, w, record);
}

int cmdline_host_validate(cmdline_ctx *, cmdline_option *o, void *record, cmdline_error_slot *err) {
  const void *dest = cmdline_dest_address(record, o);
  if (!dest) return 0;
  const char *t = load_text(dest);
  uint32_t address = 0;
  // A null text, or a name that does not resolve to an IPv4 address, is NOT_VALID.
  if (!t || net_resolve_ipv4(t, &address) != 0)
    return cmdline_set_error_code(err, CMDLINE_ERR_NOT_VALID);
  return 0;
}

// Resolved addresses are compared, so two different texts naming the same IPv4 address compare
// equal; a text that fails to resolve equals nothing.
int cmdline_host_compare(cmdline_ctx *, cmdline_option *o, const void *a, const void *b, int *eq) {
  const void *pa = cmdline_dest_address(const_cast<void *>(a), o);
  const void *pb = cmdline_dest_address(const_cast<void *>(b), o);
  uint32_t x = 0, y = 0;
  *eq = pa && pb && load_text(pa) && load_text(pb) && net_resolve_ipv4(load_text(pa), &x) == 0 &&
        net_resolve_ipv4(load_text(pb), &y) == 0 && x == y;
  return 0;
}

// Booleans.

int cmdline_bool_parse(cmdline_ctx *, cmdline_option *o, cmdline_args *w, void *record) {
  void *dest = cmdline_dest_address(record, o);
  // INVERT flips every stored value, whether read or defaulted.
  const int invert = (o->flags & CMDLINE_INVERT) ? 1 : 0;
  if (!(o->flags & CMDLINE_SWITCH) && w->count > 0) {
    // C words must be integers, and any nonzero one is true. Tcl words go through
    // arg_parse_enable. A word that neither reader accepts is left untaken.
    if (w->kind == CMDLINE_WORDS_C) {
      int64_t v = 0;
      if (w->argv[0] && parse_s64(w->argv[0], &v) == 0) {
        store_bool(dest, (v != 0) ^ invert);
        return 1;
      }
    } else if (w->kind == CMDLINE_WORDS_TCL) {
      int flag = 0;
      if (arg_parse_enable(nullptr, w->objv[0], &flag) == TCL_OK) {
        store_bool(dest, (flag != 0) ^ invert);
        return 1;
      }
    }
  }
  // Without a usable word, an optional value stores def.i, inverted if set. Otherwise the option's
  // presence means true, or false when inverted. It returns 0 because no word was taken.
  const int v = (o->flags & CMDLINE_OPTIONAL_VALUE) ? ((o->def.i != 0) ^ invert) : (invert ? 0 : 1);
  store_bool(dest, v);
  return 0;
}

// Truth values are compared, so stored 1 and 2 are equal.
int cmdline_bool_compare(cmdline_ctx *, cmdline_option *o, const void *a, const void *b, int *eq) {
  const void *pa = cmdline_dest_address(const_cast<void *>(a), o);
  const void *pb = cmdline_dest_address(const_cast<void *>(b), o);
  int x = 0, y = 0;
  if (pa) std::memcpy(&x, pa, sizeof x);
  if (pb) std::memcpy(&y, pb, sizeof y);
  *eq = pa && pb && (x != 0) == (y != 0);
  return 0;
}

// Char arrays: the word copied, cut to the array's length with its NUL.

int cmdline_chars_parse(cmdline_ctx *ctx, cmdline_option *o, cmdline_args *w, void *record) {
  const char *text = nullptr;
  bool taken = false;
  if (!value_missing(ctx, o, w)) {
    text = window_text(w);
    taken = true;
  } else {
    if (!(o->flags & CMDLINE_OPTIONAL_VALUE))
      return cmdline_set_error_code(&w->error, CMDLINE_ERR_MISSING);
    text = static_cast<const char *>(o->def.p);
    if (!text) return 0;
  }
  char *dest = static_cast<char *>(cmdline_dest_address(record, o));
  // max.i is the array length including the NUL: with 8, "abcdefghij" stores "abcdefg". A length
  // of 0 or less stores nothing, though the word is still taken.
  const int64_t length = o->max.i;
  if (dest && length > 0) {
    // strncpy pads a shorter text with NULs up to length - 1.
    std::strncpy(dest, text, static_cast<size_t>(length - 1));
    dest[length - 1] = '\0';
  }
  return taken ? 1 : 0;
}

// At most max.i bytes of both arrays are compared.
int cmdline_chars_compare(cmdline_ctx *, cmdline_option *o, const void *a, const void *b, int *eq) {
  const char *pa = static_cast<const char *>(cmdline_dest_address(const_cast<void *>(a), o));
  const char *pb = static_cast<const char *>(cmdline_dest_address(const_cast<void *>(b), o));
  *eq = pa && pb && o->max.i > 0 && std::strncmp(pa, pb, static_cast<size_t>(o->max.i)) == 0;
  return 0;
}

// Values chosen from a set.

int cmdline_set_parse(cmdline_ctx *ctx, cmdline_option *o, cmdline_args *w, void *record) {
  // An empty window is MISSING. def.pair names the key and value types, and max.pair gives their
  // byte offsets inside each table entry. set_table holds set_count entries that lie set_stride
  // bytes apart.
  if (w->count <= 0) return cmdline_set_error_code(&w->error, CMDLINE_ERR_MISSING);
  const int key_type = o->def.pair[0];
  const int value_type = o->def.pair[1];
  const int key_offset = o->max.pair[0];
  const int value_offset = o->max.pair[1];
  int64_t key = 0;
  const char *key_text = nullptr;
  bool have = false;
  // The key is read by key type as unsigned, signed or text. Text keys refuse option-like words as
  // value_missing does, and other key types get -2.
  if (is_unsigned(key_type)) {
    uint64_t u = 0;
    have = cmdline_parse_u64_word(w, 0, &u) != 0;
    key = static_cast<int64_t>(u);
  } else if (key_type >= CMDLINE_INT8 && key_type <= CMDLINE_INT64) {
    have = cmdline_parse_s64_word(w, 0, &key) != 0;
  } else if (key_type == CMDLINE_TEXT) {
    key_text = window_text(w);
    have = key_text &&
           !(key_text[0] == '-' && !cmdline_text_is_number(key_text) && !(ctx && ctx->no_options));
  } else {
    cmdline_set_error_code(&w->error, CMDLINE_ERR_NOT_IMPLEMENTED);
    return -2;
  }
  // A word the number reader rejected keeps its error and returns -1. An option-like text key sets
  // no error and goes on to NOT_IN_SET.
  if (!have && w->error.code) return value_failed(w, w->error.code, -1);
  const auto *table = static_cast<const char *>(o->set_table);
  for (int k = 0; have && table && k < o->set_count; ++k) {
    const char *entry = table + static_cast<ptrdiff_t>(k) * o->set_stride;
    bool match;
    if (key_type == CMDLINE_TEXT) {
      const char *t = load_text(entry + key_offset);
      match = t && std::strcmp(t, key_text) == 0;
    } else {
      int64_t mask_key = key;
      // Both sides are cut to the key type's width: for an INT8 key the word 255 becomes -1 and
      // matches an entry whose key is -1.
      cmdline_store_int(&mask_key, key_type, key);  // compare at the key type's width
      int64_t stored = cmdline_load_int(entry + key_offset, key_type);
      match = cmdline_load_int(&mask_key, key_type) == stored;
    }
    if (match) {
      void *dest = cmdline_dest_address(record, o);
      const int size = cmdline_value_size(value_type);
      // The entry's value, the value type's size in bytes, is copied into the record; a type of
      // size 0 copies nothing but still matches.
      if (dest && size > 0) std::memcpy(dest, entry + value_offset, static_cast<size_t>(size));
      return 1;
    }
  }
  // No match, or no key: NOT_IN_SET on word 0, returning -4.
  cmdline_set_error(&w->error, CMDLINE_ERR_NOT_IN_SET, 0);
  return -4;
}

// Bytes of the chosen values are compared at the value type's size.
int cmdline_set_compare(cmdline_ctx *, cmdline_option *o, const void *a, const void *b, int *eq) {
  const void *pa = cmdline_dest_address(const_cast<void *>(a), o);
  const void *pb = cmdline_dest_address(const_cast<void *>(b), o);
  const int size = cmdline_value_size(o->def.pair[1]);
  *eq = pa && pb && std::memcmp(pa, pb, static_cast<size_t>(size)) == 0;
  return 0;
}

// Each row holds a type family's parse, validate, compare and free callbacks, null where the
// family has none. The row order must match the CMDLINE_OPS_* indices used by cmdline_ops_for.
const cmdline_type_ops cmdline_type_ops_table[CMDLINE_OPS_COUNT] = {
    {cmdline_group_parse, nullptr, cmdline_group_compare, cmdline_group_free},
    {cmdline_repeat_parse, cmdline_repeat_validate, cmdline_repeat_compare, cmdline_repeat_free},
    {cmdline_set_parse, nullptr, cmdline_set_compare, nullptr},
    {cmdline_list_parse, nullptr, cmdline_list_compare, cmdline_list_free},
    {cmdline_bool_parse, nullptr, cmdline_bool_compare, nullptr},
    {cmdline_string_parse, cmdline_string_validate, cmdline_string_compare, cmdline_string_free},
    {cmdline_host_parse, cmdline_host_validate, cmdline_host_compare, nullptr},
    {cmdline_float_parse, cmdline_float_validate, cmdline_float_compare, nullptr},
    {cmdline_int_parse, cmdline_int_validate, cmdline_int_compare, nullptr},
    {cmdline_chars_parse, nullptr, cmdline_chars_compare, nullptr},
};

// Maps an option's type to its row. A TEXT option with the HOST subtype gets the host operations,
// and an unknown type gives null, which callers have to check.
const cmdline_type_ops *cmdline_ops_for(const cmdline_option *o) {
  switch (o->type) {
    case CMDLINE_INT8:
    case CMDLINE_UINT8:
    case CMDLINE_INT16:
    case CMDLINE_UINT16:
    case CMDLINE_INT32:
    case CMDLINE_UINT32:
    case CMDLINE_INT64:
    case CMDLINE_UINT64: return &cmdline_type_ops_table[CMDLINE_OPS_INT];
    case CMDLINE_FLOAT:
    case CMDLINE_DOUBLE: return &cmdline_type_ops_table[CMDLINE_OPS_FLOAT];
    case CMDLINE_TEXT:
      return &cmdline_type_ops_table[o->subtype == CMDLINE_SUBTYPE_HOST ? CMDLINE_OPS_HOST
                                                                        : CMDLINE_OPS_TEXT];
    case CMDLINE_BOOL: return &cmdline_type_ops_table[CMDLINE_OPS_BOOL];
    case CMDLINE_LIST: return &cmdline_type_ops_table[CMDLINE_OPS_LIST];
    case CMDLINE_SET: return &cmdline_type_ops_table[CMDLINE_OPS_SET];
    case CMDLINE_REPEAT: return &cmdline_type_ops_table[CMDLINE_OPS_REPEAT];
    case CMDLINE_GROUP: return &cmdline_type_ops_table[CMDLINE_OPS_GROUP];
    case CMDLINE_CHARS: return &cmdline_type_ops_table[CMDLINE_OPS_CHARS];
    default: return nullptr;
  }
}
