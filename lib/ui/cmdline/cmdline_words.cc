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
        if (Tcl_GetWideIntFromObj(interp, w, &v) != TCL_OK) return int{CMDLINE_ERR_TCL};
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
        int code = tcl_code(Tcl_GetWideIntFromObj(interp, w, &v));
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
