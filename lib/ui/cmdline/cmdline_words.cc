// Word lists of both kinds and the helpers that read one word.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/ui/cmdline/cmdline.h"
#include "lib/util/numparse.h"

namespace {

cmdline_args *new_args(int kind, int count) {
  auto *a = static_cast<cmdline_args *>(std::calloc(1, sizeof(cmdline_args)));
  if (!a) return nullptr;
  a->kind = kind;
  a->count = count;
  a->error = {0, -1, 0};
  return a;
}

// Skips the blanks that strtoull would skip; true when a minus sign follows.
bool has_minus_sign(const char *text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  return *text == '-';
}

}  // namespace

cmdline_args *cmdline_args_from_objv(Tcl_Interp *interp, int count, Tcl_Obj *const *objv,
                                     const char *noun) {
  cmdline_args *a = new_args(CMDLINE_WORDS_TCL, count);
  if (!a) return nullptr;
  a->objv = static_cast<Tcl_Obj **>(std::calloc(count > 0 ? count : 1, sizeof(Tcl_Obj *)));
  if (!a->objv) {
    std::free(a);
    return nullptr;
  }
  for (int i = 0; i < count; ++i) {
    a->objv[i] = objv[i];
    Tcl_IncrRefCount(objv[i]);
  }
  a->interp = interp;
  a->noun = noun;
  return a;
}

cmdline_args *cmdline_args_from_argv(int count, char *const *argv) {
  cmdline_args *a = new_args(CMDLINE_WORDS_C, count);
  if (!a) return nullptr;
  a->argv = static_cast<char **>(std::calloc(count > 0 ? count : 1, sizeof(char *)));
  if (!a->argv) {
    std::free(a);
    return nullptr;
  }
  for (int i = 0; i < count; ++i) a->argv[i] = argv[i];
  return a;
}

void cmdline_args_free(cmdline_args **args) {
  if (!args || !*args) return;
  cmdline_args *a = *args;
  if (a->kind == CMDLINE_WORDS_TCL && a->objv)
    for (int i = 0; i < a->count; ++i) Tcl_DecrRefCount(a->objv[i]);
  std::free(a->objv);
  std::free(a->argv);
  std::free(a);
  *args = nullptr;
}

cmdline_args cmdline_args_over(int count, char **argv) {
  cmdline_args a{};
  a.kind = CMDLINE_WORDS_C;
  a.argv = argv;
  a.count = count;
  a.error = {0, -1, 0};
  return a;
}

bool cmdline_text_is_number(const char *text) {
  int64_t v = 0;
  return text && *text && parse_s64(text, &v) == 0;
}

namespace {

bool tcl_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A base-2 integer of 64 bits has at most 64 digits; every other base fewer.
constexpr long kWideDigitsMax = 64;

enum class long_word { may_be_integer, too_large, not_integer };

// Tcl's integer syntax: blanks, a sign, "0x", "0o", "0b" or a leading 0 (octal), the digits,
// blanks. One pass: a word whose digits after its leading zeros run past what any 64-bit
// integer has is no such integer, and tells which of Tcl's two messages it gets.
long_word classify(const char *p, const char *end) {
  while (p < end && tcl_blank(*p)) ++p;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  int base = 10;
  if (p < end && *p == '0') {
    const char c = p + 1 < end ? p[1] : '\0';
    base = 8;
    if (c == 'x' || c == 'X') base = 16;
    if (c == 'b' || c == 'B') base = 2;
    if (base != 8 || c == 'o' || c == 'O') p += 2;
  }
  while (p < end && *p == '0') ++p;
  const char *digits = p;
  bool valid = true;
  for (int d; p < end && (d = hex_digit(*p)) >= 0; ++p) valid = valid && d < base;
  if (p - digits <= kWideDigitsMax) return long_word::may_be_integer;
  while (p < end && tcl_blank(*p)) ++p;
  return valid && p == end ? long_word::too_large : long_word::not_integer;
}

// Tcl's own answers for such a word; the start of the word shown in a message is plain
// ASCII, so bytes count as characters there.
int refuse(Tcl_Interp *interp, long_word kind, const char *text, int shown, const char *code) {
  if (!interp) return TCL_ERROR;
  if (kind == long_word::too_large) {
    const char *message = "integer value too large to represent";
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    Tcl_SetErrorCode(interp, "ARITH", "IOVERFLOW", message, nullptr);
    return TCL_ERROR;
  }
  Tcl_Obj *message = Tcl_NewStringObj("expected integer but got \"", -1);
  Tcl_AppendToObj(message, text, shown);
  Tcl_AppendToObj(message, "\"", 1);
  Tcl_SetObjResult(interp, message);
  Tcl_SetErrorCode(interp, "TCL", "VALUE", code, nullptr);
  return TCL_ERROR;
}

// A word that holds a number already (made by a command, or read before) is answered by
// Tcl without parsing, with the message that goes with that number.
bool holds_number(const Tcl_Obj *word) {
  static const Tcl_ObjType *const kNumbers[] = {Tcl_GetObjType("int"), Tcl_GetObjType("wideInt"),
                                                Tcl_GetObjType("bignum"), Tcl_GetObjType("double")};
  if (!word->typePtr) return false;
  for (const Tcl_ObjType *type : kNumbers)
    if (type && word->typePtr == type) return true;
  return false;
}

long_word classify_word(Tcl_Obj *word) {
  if (!word->bytes || holds_number(word)) return long_word::may_be_integer;
  return classify(word->bytes, word->bytes + word->length);
}

}  // namespace

int cmdline_tcl_wide(Tcl_Interp *interp, Tcl_Obj *word, Tcl_WideInt *value) {
  const long_word kind = classify_word(word);
  if (kind == long_word::may_be_integer) return Tcl_GetWideIntFromObj(interp, word, value);
  // Tcl shows at most the first 50 characters of the word here.
  constexpr int kShown = 50;
  return refuse(interp, kind, word->bytes, word->length < kShown ? word->length : kShown, "NUMBER");
}

int cmdline_tcl_int(Tcl_Interp *interp, Tcl_Obj *word, int *value) {
  const long_word kind = classify_word(word);
  if (kind == long_word::may_be_integer) return Tcl_GetIntFromObj(interp, word, value);
  return refuse(interp, kind, word->bytes, word->length, "INTEGER");
}

namespace {

// A reader returns this when the word is bad but the caller's error code stands.
constexpr int kKeepCode = -1;

// Reads word i through the reader of its kind; a reader returns 0, an error code or kKeepCode.
template <typename T, typename FromC, typename FromTcl>
int read_word(cmdline_args *args, int i, T *value, FromC from_c, FromTcl from_tcl) {
  int code = CMDLINE_ERR_NOT_IMPLEMENTED;
  if (args->kind == CMDLINE_WORDS_C)
    code = from_c(args->argv[i], value);
  else if (args->kind == CMDLINE_WORDS_TCL)
    code = from_tcl(args->interp, args->objv[i], value);
  if (code == 0) return 1;
  if (code != kKeepCode) args->error.code = code;
  return 0;
}

// Tcl's converters leave their own message in the interpreter.
int tcl_code(int status) { return status == TCL_OK ? 0 : CMDLINE_ERR_TCL; }

}  // namespace

int cmdline_word_text(cmdline_args *args, int i, const char **text) {
  return read_word(
      args, i, text,
      [](const char *t, const char **out) {
        *out = t;
        return 0;
      },
      [](Tcl_Interp *, Tcl_Obj *w, const char **out) {
        *out = Tcl_GetString(w);
        return 0;
      });
}

int cmdline_parse_u64_word(cmdline_args *args, int i, uint64_t *value) {
  return read_word(
      args, i, value,
      [](const char *t, uint64_t *out) {
        if (!t || !*t) return kKeepCode;
        // The C library would wrap a negative number round to a huge one.
        uint64_t v = 0;
        if (has_minus_sign(t) || parse_u64(t, &v) != 0) return int{CMDLINE_ERR_NOT_INTEGER};
        *out = v;
        return 0;
      },
      [](Tcl_Interp *interp, Tcl_Obj *w, uint64_t *out) {
        Tcl_WideInt v = 0;
        if (cmdline_tcl_wide(interp, w, &v) != TCL_OK) return int{CMDLINE_ERR_TCL};
        if (v < 0) return int{CMDLINE_ERR_NOT_INTEGER};
        *out = static_cast<uint64_t>(v);
        return 0;
      });
}

int cmdline_parse_s64_word(cmdline_args *args, int i, int64_t *value) {
  return read_word(
      args, i, value,
      [](const char *t, int64_t *out) {
        int64_t v = 0;
        if (!t || parse_s64(t, &v) != 0) return kKeepCode;
        *out = v;
        return 0;
      },
      [](Tcl_Interp *interp, Tcl_Obj *w, int64_t *out) {
        Tcl_WideInt v = 0;
        int code = tcl_code(cmdline_tcl_wide(interp, w, &v));
        if (code == 0) *out = v;
        return code;
      });
}

int cmdline_parse_double_word(cmdline_args *args, int i, double *value) {
  return read_word(
      args, i, value,
      [](const char *t, double *out) {
        if (!t || !*t) return int{CMDLINE_ERR_NOT_FLOAT};
        char *end = nullptr;
        errno = 0;
        double d = std::strtod(t, &end);
        if (*end != '\0') return int{CMDLINE_ERR_NOT_FLOAT};
        *out = d;
        return 0;
      },
      [](Tcl_Interp *interp, Tcl_Obj *w, double *out) {
        return tcl_code(Tcl_GetDoubleFromObj(interp, w, out));
      });
}

int cmdline_bool_word(cmdline_args *args, int i, int *value) {
  return read_word(
      args, i, value,
      [](const char *t, int *out) {
        int64_t v = 0;
        if (!t || parse_s64(t, &v) != 0) return int{CMDLINE_ERR_NOT_VALID};
        *out = v != 0;
        return 0;
      },
      [](Tcl_Interp *interp, Tcl_Obj *w, int *out) {
        return tcl_code(arg_parse_enable(interp, w, out));
      });
}

int cmdline_normalized_word(cmdline_args *args, int i, const char *text, char **out) {
  *out = nullptr;
  if (args->kind != CMDLINE_WORDS_TCL) {
    args->error.code = CMDLINE_ERR_NOT_IMPLEMENTED;
    return 0;
  }
  Tcl_Obj *path = text ? Tcl_NewStringObj(text, -1) : args->objv[i];
  Tcl_IncrRefCount(path);
  Tcl_Obj *normal = Tcl_FSGetNormalizedPath(args->interp, path);
  int ok = 0;
  if (!normal) {
    args->error.code = CMDLINE_ERR_TCL;
  } else {
    *out = strdup(Tcl_GetString(normal));
    if (*out)
      ok = 1;
    else
      args->error.code = CMDLINE_ERR_NO_MEMORY;
  }
  Tcl_DecrRefCount(path);
  return ok;
}

int arg_parse_enable(Tcl_Interp *interp, Tcl_Obj *word, int *flag) {
  int length = 0;
  const char *text = Tcl_GetStringFromObj(word, &length);
  // A whole prefix of the word, and not the empty word.
  if (length > 0 && length <= 6 && std::strncmp(text, "enable", static_cast<size_t>(length)) == 0) {
    *flag = 1;
    return TCL_OK;
  }
  if (length > 0 && length <= 7 &&
      std::strncmp(text, "disable", static_cast<size_t>(length)) == 0) {
    *flag = 0;
    return TCL_OK;
  }
  return Tcl_GetBooleanFromObj(interp, word, flag);
}
