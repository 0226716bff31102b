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

int cmdline_word_text(cmdline_args *args, int i, const char **text) {
  if (args->kind == CMDLINE_WORDS_C) {
    *text = args->argv[i];
    return 1;
  }
  if (args->kind == CMDLINE_WORDS_TCL) {
    *text = Tcl_GetString(args->objv[i]);
    return 1;
  }
  args->error.code = CMDLINE_ERR_NOT_IMPLEMENTED;
  return 0;
}

int cmdline_parse_u64_word(cmdline_args *args, int i, uint64_t *value) {
  if (args->kind == CMDLINE_WORDS_C) {
    const char *t = args->argv[i];
    if (!t || !*t) return 0;
    // The C library would wrap a negative number round to a huge one.
    uint64_t v = 0;
    if (has_minus_sign(t) || parse_u64(t, &v) != 0) {
      args->error.code = CMDLINE_ERR_NOT_INTEGER;
      return 0;
    }
    *value = v;
    return 1;
  }
  if (args->kind == CMDLINE_WORDS_TCL) {
    Tcl_WideInt w = 0;
    if (Tcl_GetWideIntFromObj(args->interp, args->objv[i], &w) != TCL_OK) {
      args->error.code = CMDLINE_ERR_TCL;
      return 0;
    }
    if (w < 0) {
      args->error.code = CMDLINE_ERR_NOT_INTEGER;
      return 0;
    }
    *value = static_cast<uint64_t>(w);
    return 1;
  }
  args->error.code = CMDLINE_ERR_NOT_IMPLEMENTED;
  return 0;
}

int cmdline_parse_s64_word(cmdline_args *args, int i, int64_t *value) {
  if (args->kind == CMDLINE_WORDS_C) {
    int64_t v = 0;
    if (!args->argv[i] || parse_s64(args->argv[i], &v) != 0) return 0;
    *value = v;
    return 1;
  }
  if (args->kind == CMDLINE_WORDS_TCL) {
    Tcl_WideInt w = 0;
    if (Tcl_GetWideIntFromObj(args->interp, args->objv[i], &w) != TCL_OK) {
      args->error.code = CMDLINE_ERR_TCL;
      return 0;
    }
    *value = w;
    return 1;
  }
  args->error.code = CMDLINE_ERR_NOT_IMPLEMENTED;
  return 0;
}

int cmdline_parse_double_word(cmdline_args *args, int i, double *value) {
  if (args->kind == CMDLINE_WORDS_C) {
    const char *t = args->argv[i];
    char *end = nullptr;
    errno = 0;
    double d = t && *t ? std::strtod(t, &end) : 0.0;
    if (!t || !*t || *end != '\0') {
      args->error.code = CMDLINE_ERR_NOT_FLOAT;
      return 0;
    }
    *value = d;
    return 1;
  }
  if (args->kind == CMDLINE_WORDS_TCL) {
    double d = 0;
    if (Tcl_GetDoubleFromObj(args->interp, args->objv[i], &d) != TCL_OK) {
      args->error.code = CMDLINE_ERR_TCL;
      return 0;
    }
    *value = d;
    return 1;
  }
  args->error.code = CMDLINE_ERR_NOT_IMPLEMENTED;
  return 0;
}

int cmdline_bool_word(cmdline_args *args, int i, int *value) {
  if (args->kind == CMDLINE_WORDS_C) {
    int64_t v = 0;
    if (!args->argv[i] || parse_s64(args->argv[i], &v) != 0) {
      args->error.code = CMDLINE_ERR_NOT_VALID;
      return 0;
    }
    *value = v != 0;
    return 1;
  }
  if (args->kind == CMDLINE_WORDS_TCL) {
    int flag = 0;
    if (arg_parse_enable(args->interp, args->objv[i], &flag) != TCL_OK) {
      args->error.code = CMDLINE_ERR_TCL;
      return 0;
    }
    *value = flag;
    return 1;
  }
  args->error.code = CMDLINE_ERR_NOT_IMPLEMENTED;
  return 0;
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
