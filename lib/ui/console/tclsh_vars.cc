// Program variables in Tcl: each variable of the session's variable manager is a Tcl
// variable whose reads call the getter and whose writes call the setter.
#include "lib/ui/console/tclsh_vars.h"

#include <tcl.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/ui/cmdline/cmdline.h"
#include "lib/ui/console/tclsh.h"
#include "lib/util/varmgr.h"

namespace {

// Reads and writes are traced. TCL_TRACE_RESULT_DYNAMIC tells Tcl that a returned message was
// allocated and is its to free, which is why trace_message uses Tcl_Alloc. variable_removed must
// pass these same flags to Tcl_UntraceVar2, or the trace is not found.
constexpr int kTraceFlags =
    TCL_TRACE_READS | TCL_TRACE_WRITES | TCL_TRACE_RESULT_DYNAMIC | TCL_GLOBAL_ONLY;

// Trace results are handed to Tcl, which frees them.
char *trace_message(const std::string &text) {
  // The copy includes the terminator, so the buffer is one byte longer than the text.
  char *copy = Tcl_Alloc(static_cast<unsigned>(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// The element width is the total size divided by the count: size 12 with count 3 gives 4 bytes. A
// count of zero gives 0 and does no division.
int element_size(const tclsh_var_link &v) { return v.count > 0 ? v.size / v.count : 0; }

// One element of the host's variable, read whatever its alignment.
template <typename T>
T element_as(const unsigned char *p) {
  // memcpy into a local reads an element at any offset in the byte buffer, aligned or not.
  T x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// Signed types up to 32 bits and unsigned types up to 16 bits fit a plain int. VAR_UINT32 goes
// through a wide int so that values above INT_MAX keep their sign. A VAR_UINT64 above INT64_MAX
// becomes decimal text: 2^64-1 gives "18446744073709551615", 20 digits, which fits in 24 bytes.
// Unknown types give null, and read_variable reports that as "Out of memory".
Tcl_Obj *element_object(const tclsh_var_link &v, const unsigned char *p) {
  switch (v.type) {
    case VAR_INT8: return Tcl_NewIntObj(element_as<int8_t>(p));
    case VAR_INT16: return Tcl_NewIntObj(element_as<int16_t>(p));
    case VAR_INT32: return Tcl_NewIntObj(element_as<int32_t>(p));
    case VAR_INT64: return Tcl_NewWideIntObj(element_as<int64_t>(p));
    case VAR_UINT8: return Tcl_NewIntObj(*p);
    case VAR_UINT16: return Tcl_NewIntObj(element_as<uint16_t>(p));
    case VAR_UINT32: return Tcl_NewWideIntObj(element_as<uint32_t>(p));
    case VAR_UINT64: {
      const uint64_t x = element_as<uint64_t>(p);
      if (x <= static_cast<uint64_t>(INT64_MAX))
        return Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(x));
      char text[24];
      std::snprintf(text, sizeof text, "%" PRIu64, x);
      return Tcl_NewStringObj(text, -1);
    }
    case VAR_FLOAT: return Tcl_NewDoubleObj(element_as<float>(p));
    case VAR_DOUBLE: return Tcl_NewDoubleObj(element_as<double>(p));
    default: return nullptr;
  }
}

// strnlen bounds the text by the buffer, so a value with no terminator stops at the buffer's end.
// A count of 1 gives a scalar, otherwise a list of count elements at offsets i*width.
Tcl_Obj *value_object(const tclsh_var_link &v) {
  if (v.type == VAR_TEXT) {
    const char *text = reinterpret_cast<const char *>(v.buffer.data());
    return Tcl_NewStringObj(text, static_cast<int>(strnlen(text, v.buffer.size())));
  }
  const int width = element_size(v);
  if (v.count == 1) return element_object(v, v.buffer.data());
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  for (int i = 0; i < v.count; ++i)
    Tcl_ListObjAppendElement(nullptr, list, element_object(v, v.buffer.data() + i * width));
  return list;
}

// One element from a Tcl value, stored in the element's width. False when it does not convert.
bool store_element(const tclsh_var_link &v, Tcl_Obj *obj, unsigned char *p, std::string *error) {
  // Moves the interpreter's error into error and clears the result, so the conversion failure does
  // not stay in the script's result.
  auto fail = [&](Tcl_Interp *interp) {
    *error = Tcl_GetStringResult(interp);
    Tcl_ResetResult(interp);
    return false;
  };
  Tcl_Interp *interp = v.session->interp;
  switch (v.type) {
    case VAR_INT8:
    case VAR_INT16:
    case VAR_INT32:
    case VAR_UINT8:
    case VAR_UINT16: {
      int x = 0;
      // The store width comes from element_size, not from the type, and x is cut to that width.
      // For example, 300 written to a one-byte element stores 44.
      if (cmdline_tcl_int(interp, obj, &x) != TCL_OK) return fail(interp);
      const int width = element_size(v);
      if (width == 1) {
        const uint8_t b = static_cast<uint8_t>(x);
        std::memcpy(p, &b, 1);
      } else if (width == 2) {
        const uint16_t h = static_cast<uint16_t>(x);
        std::memcpy(p, &h, 2);
      } else
        std::memcpy(p, &x, 4);
      return true;
    }
    case VAR_INT64:
    case VAR_UINT64: {
      Tcl_WideInt x = 0;
      if (cmdline_tcl_wide(interp, obj, &x) != TCL_OK) return fail(interp);
      std::memcpy(p, &x, 8);
      return true;
    }
    // Read as a wide int so that values up to 4294967295 parse, then narrowed to 32 bits.
    case VAR_UINT32: {
      Tcl_WideInt x = 0;
      if (cmdline_tcl_wide(interp, obj, &x) != TCL_OK) return fail(interp);
      const uint32_t w = static_cast<uint32_t>(x);
      std::memcpy(p, &w, 4);
      return true;
    }
    case VAR_FLOAT:
    case VAR_DOUBLE: {
      double x = 0;
      if (Tcl_GetDoubleFromObj(interp, obj, &x) != TCL_OK) return fail(interp);
      if (v.type == VAR_FLOAT) {
        const float f = static_cast<float>(x);
        std::memcpy(p, &f, 4);
      } else
        std::memcpy(p, &x, 8);
      return true;
    }
    default: *error = "Failed to write!"; return false;
  }
}

// The buffer is zeroed first, so text shorter than the buffer stays terminated. The fresh value is
// stored into the Tcl variable before Tcl finishes the read, so the reader sees it. A null return
// means success.
char *read_variable(tclsh_var_link *v, Tcl_Interp *interp) {
  std::fill(v->buffer.begin(), v->buffer.end(), 0);
  if (varmgr_get(v->session->params.vars, v->handle, v->buffer.data()) != 0)
    return trace_message("Failed to read!");
  Tcl_Obj *value = value_object(*v);
  if (!value) return trace_message("Out of memory");
  Tcl_SetVar2Ex(interp, v->name.c_str(), nullptr, value, TCL_GLOBAL_ONLY);
  return nullptr;
}

// Tcl has already stored the new value when the trace runs; the value is fetched, converted into
// the zeroed buffer and handed to the setter. Any returned message becomes the error of the write.
char *write_variable(tclsh_var_link *v, Tcl_Interp *interp) {
  Tcl_Obj *value = Tcl_GetVar2Ex(interp, v->name.c_str(), nullptr, TCL_GLOBAL_ONLY);
  if (!value) return trace_message("Failed to write!");
  std::fill(v->buffer.begin(), v->buffer.end(), 0);
  std::string error;
  if (v->type == VAR_TEXT) {
    int length = 0;
    const char *text = Tcl_GetStringFromObj(value, &length);
    // Cut to the variable's size, always terminated.
    const size_t n = std::min(static_cast<size_t>(length), v->buffer.size() - 1);
    std::memcpy(v->buffer.data(), text, n);
  } else if (v->count == 1) {
    if (!store_element(*v, value, v->buffer.data(), &error)) return trace_message(error);
  } else {
    int objc = 0;
    Tcl_Obj **objv = nullptr;
    if (Tcl_ListObjGetElements(interp, value, &objc, &objv) != TCL_OK) {
      error = Tcl_GetStringResult(interp);
      Tcl_ResetResult(interp);
      return trace_message(error);
    }
    // A list must have exactly count elements; both longer and shorter lists are refused before
    // anything is stored.
    if (objc > v->count) return trace_message("Too many of elements");
    if (objc < v->count) return trace_message("Not enough of elements");
    const int width = element_size(*v);
    for (int i = 0; i < objc; ++i)
      if (!store_element(*v, objv[i], v->buffer.data() + i * width, &error))
        return trace_message(error);
  }
  const int rc = varmgr_set(v->session->params.vars, v->handle, v->buffer.data());
  if (rc == VARMGR_REFUSED) return trace_message("Read only variable");
  if (rc != 0) return trace_message("Failed to write!");
  return nullptr;
}

char *variable_trace(ClientData data, Tcl_Interp *interp, const char *, const char *, int flags) {
  auto *v = static_cast<tclsh_var_link *>(data);
  if (flags & TCL_TRACE_READS) return read_variable(v, interp);
  if (flags & TCL_TRACE_WRITES) return write_variable(v, interp);
  return nullptr;
}

// Namespaces made for variables carry a use count; others are left alone.
void namespace_use(tclsh *s, const std::string &ns) {
  if (ns.empty()) return;
  for (auto &entry : s->var_namespaces)
    if (entry.first == ns) {
      ++entry.second;
      return;
    }
  const std::string full = "::" + ns;
  if (Tcl_FindNamespace(s->interp, full.c_str(), nullptr, 0)) return;
  if (!Tcl_CreateNamespace(s->interp, full.c_str(), nullptr, nullptr)) {
    Tcl_ResetResult(s->interp);
    return;
  }
  s->var_namespaces.emplace_back(ns, 1);
}

// Only namespaces recorded by namespace_use are counted. At zero the namespace is deleted from Tcl
// and dropped from the list.
void namespace_release(tclsh *s, const std::string &ns) {
  auto &list = s->var_namespaces;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first != ns) continue;
    if (--it->second == 0) {
      const std::string full = "::" + ns;
      if (Tcl_Namespace *n = Tcl_FindNamespace(s->interp, full.c_str(), nullptr, 0))
        Tcl_DeleteNamespace(n);
      list.erase(it);
    }
    return;
  }
}

// "a::b::x" becomes link name "::a::b::x" with namespace "a::b". The variable gets the value "0"
// before the trace is added. The link's address is the trace's client data, and var_links owns it,
// so the link must outlive the trace.
void variable_added(void *user, const var_info *info) {
  auto *s = static_cast<tclsh *>(user);
  if (!s->interp || !info || !info->name) return;
  auto link = std::make_unique<tclsh_var_link>();
  link->name = std::string("::") + info->name;
  link->session = s;
  const std::string name = info->name;
  const size_t cut = name.rfind("::");
  if (cut != std::string::npos) link->ns = name.substr(0, cut);
  link->handle = info->handle;
  link->type = info->type;
  link->count = info->count;
  link->size = info->size;
  link->buffer.assign(static_cast<size_t>(std::max(info->size, 1)), 0);
  namespace_use(s, link->ns);
  Tcl_SetVar2(s->interp, link->name.c_str(), nullptr, "0", TCL_GLOBAL_ONLY);
  Tcl_TraceVar2(s->interp, link->name.c_str(), nullptr, kTraceFlags, variable_trace, link.get());
  Tcl_ResetResult(s->interp);
  s->var_links.push_back(std::move(link));
}

// A link is matched by handle. The trace is removed with the same flags, function and client data
// before the link is freed, so Tcl never holds a freed pointer.
void variable_removed(void *user, const var_info *info) {
  auto *s = static_cast<tclsh *>(user);
  if (!info) return;
  auto &links = s->var_links;
  for (auto it = links.begin(); it != links.end(); ++it) {
    tclsh_var_link *v = it->get();
    if (v->handle != info->handle) continue;
    if (s->interp) {
      Tcl_UntraceVar2(s->interp, v->name.c_str(), nullptr, kTraceFlags, variable_trace, v);
      Tcl_UnsetVar2(s->interp, v->name.c_str(), nullptr, TCL_GLOBAL_ONLY);
      namespace_release(s, v->ns);
    }
    links.erase(it);
    return;
  }
}

// --- ::program::interrupt and ::program::evaluating ---

constexpr const char kInterrupt[] = "::program::interrupt";
constexpr const char kEvaluating[] = "::program::evaluating";
// There is no TCL_TRACE_RESULT_DYNAMIC here, so these traces return static messages that Tcl does
// not free.
constexpr int kSpecialFlags = TCL_TRACE_READS | TCL_TRACE_WRITES | TCL_GLOBAL_ONLY;

void set_int(Tcl_Interp *interp, const char *name, int value) {
  Tcl_SetVar2Ex(interp, name, nullptr, Tcl_NewIntObj(value), TCL_GLOBAL_ONLY);
}

// A read refreshes the variable from the session's level. A write that is not an integer restores
// the current level and is refused; an integer write is passed to tclsh_interrupt. The null
// interpreter keeps the parse failure out of any result.
char *interrupt_trace(ClientData data, Tcl_Interp *interp, const char *, const char *, int flags) {
  auto *s = static_cast<tclsh *>(data);
  if (flags & TCL_TRACE_READS) {
    set_int(interp, kInterrupt, tclsh_interrupt_level(s));
    return nullptr;
  }
  if (flags & TCL_TRACE_WRITES) {
    Tcl_Obj *value = Tcl_GetVar2Ex(interp, kInterrupt, nullptr, TCL_GLOBAL_ONLY);
    int level = 0;
    if (!value || cmdline_tcl_int(nullptr, value, &level) != TCL_OK) {
      static char message[] = "expected integer";
      set_int(interp, kInterrupt, tclsh_interrupt_level(s));
      return message;
    }
    tclsh_interrupt(s, level);
  }
  return nullptr;
}

// Every access resets the value to the evaluation depth, so a write is undone at once and then
// refused.
char *evaluating_trace(ClientData data, Tcl_Interp *interp, const char *, const char *, int flags) {
  auto *s = static_cast<tclsh *>(data);
  set_int(interp, kEvaluating, tclsh_eval_depth(s));
  if (flags & TCL_TRACE_WRITES) {
    static char message[] = "Read only variable";
    return message;
  }
  return nullptr;
}

}  // namespace

// A non-null observer means the session is already attached, so a second call does nothing.
void tclsh_vars_attach(tclsh *session) {
  varmgr *vars = session->params.vars;
  if (!vars || session->observer) return;
  varmgr_add_observer(vars, {variable_added, variable_removed}, session, &session->observer);
}

// The observer is cleared so that a later attach can run again.
void tclsh_vars_detach(tclsh *session) {
  if (session->observer && session->params.vars)
    varmgr_remove_observer(session->params.vars, session->observer);
  session->observer = nullptr;
  session->var_links.clear();
}

// The initial values are set before the traces exist, so these sets fire no trace. The digit is
// the level modulo 10, so level 12 gives "2"; once the traces are in place, each read recomputes
// the value.
void tclsh_special_vars_attach(tclsh *session) {
  Tcl_Interp *interp = session->interp;
  char digit[2] = {static_cast<char>('0' + tclsh_interrupt_level(session) % 10), '\0'};
  Tcl_SetVar2(interp, kInterrupt, nullptr, digit, TCL_GLOBAL_ONLY);
  set_int(interp, kEvaluating, tclsh_eval_depth(session));
  Tcl_TraceVar2(interp, kInterrupt, nullptr, kSpecialFlags, interrupt_trace, session);
  Tcl_TraceVar2(interp, kEvaluating, nullptr, kSpecialFlags, evaluating_trace, session);
}
