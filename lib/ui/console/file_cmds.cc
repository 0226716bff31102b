// The console's file commands that replace Tcl's: source reads a script by the rule of every
// script and configuration file (pipes and FIFOs too, at most 8 MiB, its wait ended by
// Ctrl-C; a regular file through Tcl's own source, which tells the file's commands their file
// and line), and open ends its wait for the other end of a FIFO on Ctrl-C.
#include <fcntl.h>
#include <sys/stat.h>
#include <tcl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "lib/ui/console/cmd.h"
#include "lib/ui/console/console_cmds.h"
#include "lib/ui/console/tclsh.h"
#include "platform/host_files.h"

namespace {

// Tcl's source marks the place of an error with the file name, cut to this length.
constexpr int kErrorNameLimit = 150;
constexpr char kEofChar = '\x1a';
constexpr char kByteOrderMark[] = "\xef\xbb\xbf";

// Tcl's error for a file that could not be opened or read; its error code is the POSIX one.
int file_error(Tcl_Interp *interp, const char *what, Tcl_Obj *name, int error) {
  Tcl_SetErrno(error);
  const char *reason = Tcl_PosixError(interp);
  if (error == EFBIG) reason = host_read_error_text(error);
  Tcl_SetObjResult(interp, Tcl_ObjPrintf("%s \"%s\": %s", what, Tcl_GetString(name), reason));
  return TCL_ERROR;
}

// Tcl's own command that the program's command of that name replaces (kept as _::name).
bool tcl_own_command(Tcl_Interp *interp, const char *name, Tcl_CmdInfo *info) {
  const std::string kept = std::string("::_::") + name;
  if (Tcl_GetCommandInfo(interp, kept.c_str(), info) && info->objProc) return true;
  Tcl_SetObjResult(interp, Tcl_ObjPrintf("Tcl's %s command is missing", name));
  return false;
}

// The file's commands are a script: Ctrl-C cancels a loop in it as at the prompt.
template <typename Run>
int as_script(tclsh *session, Run run) {
  const int saved_state = session->eval_state.exchange(TCLSH_SCRIPT);
  const int code = run();
  session->eval_state.store(saved_state);
  return code;
}

// The text as Tcl's source reads it: up to the first Ctrl-Z, in the encoding, with every
// line end as LF and without a leading byte-order mark.
std::string script_text(const std::string &bytes, Tcl_Encoding encoding) {
  const size_t end = bytes.find(kEofChar);
  Tcl_DString decoded;
  Tcl_ExternalToUtfDString(encoding, bytes.data(),
                           static_cast<int>(end == std::string::npos ? bytes.size() : end),
                           &decoded);
  const char *p = Tcl_DStringValue(&decoded);
  const char *const stop = p + Tcl_DStringLength(&decoded);
  if (stop - p >= 3 && std::memcmp(p, kByteOrderMark, 3) == 0) p += 3;
  std::string text;
  text.reserve(static_cast<size_t>(stop - p));
  for (; p < stop; ++p) {
    if (*p != '\r') {
      text += *p;
      continue;
    }
    text += '\n';
    if (p + 1 < stop && p[1] == '\n') ++p;
  }
  Tcl_DStringFree(&decoded);
  return text;
}

// What info script answers, or with a name sets it: Tcl's own command called directly, so
// that no trace of the caller's level sees it.
Tcl_Obj *info_script(Tcl_Interp *interp, Tcl_Obj *name) {
  Tcl_CmdInfo info;
  if (!Tcl_GetCommandInfo(interp, "::tcl::info::script", &info) || !info.objProc) return nullptr;
  Tcl_Obj *words[2] = {Tcl_NewStringObj("::tcl::info::script", -1), name};
  Tcl_IncrRefCount(words[0]);
  info.objProc(info.objClientData, interp, name ? 2 : 1, words);
  Tcl_DecrRefCount(words[0]);
  return Tcl_GetObjResult(interp);
}

// Evaluates the text in the caller's frame as Tcl's source does: info script names the
// file meanwhile, a return ends the file, an error tells its line in the file.
int evaluate_file(Tcl_Interp *interp, Tcl_Obj *name, const std::string &text, tclsh *session) {
  Tcl_Obj *previous = info_script(interp, nullptr);
  if (previous) Tcl_IncrRefCount(previous);
  info_script(interp, name);
  Tcl_ResetResult(interp);
  Tcl_Obj *script = Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
  Tcl_IncrRefCount(script);
  int code = as_script(session, [&] { return Tcl_EvalObjEx(interp, script, 0); });
  Tcl_DecrRefCount(script);
  Tcl_InterpState state = Tcl_SaveInterpState(interp, code);
  if (previous) {
    info_script(interp, previous);
    Tcl_DecrRefCount(previous);
  }
  code = Tcl_RestoreInterpState(interp, state);
  if (code == TCL_ERROR) {
    int length = 0;
    const char *path = Tcl_GetStringFromObj(name, &length);
    const bool overflow = length > kErrorNameLimit;
    Tcl_AppendObjToErrorInfo(
        interp,
        Tcl_ObjPrintf("\n    (file \"%.*s%s\" line %d)", overflow ? kErrorNameLimit : length, path,
                      overflow ? "..." : "", Tcl_GetErrorLine(interp)));
  } else if (code == TCL_RETURN) {
    // A return at the file's own level ends the file, as one in a procedure ends it.
    Tcl_Obj *options = Tcl_GetReturnOptions(interp, code);
    Tcl_IncrRefCount(options);
    Tcl_Obj *key = Tcl_NewStringObj("-level", -1);
    Tcl_IncrRefCount(key);
    Tcl_Obj *value = nullptr;
    int level = 1;
    if (Tcl_DictObjGet(nullptr, options, key, &value) == TCL_OK && value)
      Tcl_GetIntFromObj(nullptr, value, &level);
    Tcl_DictObjPut(nullptr, options, key, Tcl_NewIntObj(level - 1));
    code = Tcl_SetReturnOptions(interp, options);
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
  }
  return code;
}

int cmd_source(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
               Tcl_Obj *const objv[], tclsh *session) {
  const int words = objc - depth - 1;
  if (words != 1 && words != 3) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "?-encoding name? fileName");
    return TCL_ERROR;
  }
  Tcl_Obj *name = objv[objc - 1];
  if (words == 3) {
    static const char *const options[] = {"-encoding", nullptr};
    int index = 0;
    if (Tcl_GetIndexFromObj(interp, objv[depth + 1], options, "option", TCL_EXACT, &index) !=
        TCL_OK)
      return TCL_ERROR;
  }
  const auto *path = static_cast<const char *>(Tcl_FSGetNativePath(name));
  if (!path) return file_error(interp, "couldn't open", name, ENOENT);
  std::string refused;
  if (host_check_regular(path, HOST_WHOLE_FILE_MAX, &refused) == 0) {
    // A regular file has its bytes at hand: nothing to wait for.
    Tcl_CmdInfo tcl_source;
    if (!tcl_own_command(interp, "source", &tcl_source)) return TCL_ERROR;
    return as_script(session, [&] {
      return tcl_source.objProc(tcl_source.objClientData, interp, objc - depth, objv + depth);
    });
  }
  Tcl_Encoding encoding = nullptr;
  if (words == 3 && !(encoding = Tcl_GetEncoding(interp, Tcl_GetString(objv[depth + 2]))))
    return TCL_ERROR;
  std::string bytes;
  int error = 0;
  const int rc =
      host_read_whole(path, HOST_WHOLE_FILE_MAX, {tclsh_interrupt_check, session}, &bytes, &error);
  if (rc != 0) {
    if (encoding) Tcl_FreeEncoding(encoding);
    const bool opened = rc == HOST_FILE_READ_FAILED || error == EISDIR || error == EFBIG;
    return file_error(interp, opened ? "couldn't read file" : "couldn't open", name, error);
  }
  const std::string text = script_text(bytes, encoding);
  if (encoding) Tcl_FreeEncoding(encoding);
  bytes.clear();
  return evaluate_file(interp, name, text, session);
}

// The open of a FIFO waits for its other end. On Ctrl-C the program opens the FIFO itself
// for both ends, which ends the wait; the FIFO opened that way is closed again.
struct fifo_release {
  std::string path;
  std::atomic<int> other_end{-1};
};

void release_fifo(void *data, int level) {
  auto *release = static_cast<fifo_release *>(data);
  if (level == 0 || release->other_end.load() >= 0) return;
  const int fd = open(release->path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  int none = -1;
  if (fd >= 0 && !release->other_end.compare_exchange_strong(none, fd)) close(fd);
}

int cmd_open(cmd_node_data *, int, void *, Tcl_Interp *interp, int objc, int depth,
             Tcl_Obj *const objv[], tclsh *session) {
  const int words = objc - depth - 1;
  if (words < 1 || words > 3) {
    Tcl_WrongNumArgs(interp, depth + 1, objv, "fileName ?access? ?permissions?");
    return TCL_ERROR;
  }
  Tcl_CmdInfo tcl_open;
  if (!tcl_own_command(interp, "open", &tcl_open)) return TCL_ERROR;
  Tcl_Obj *name = objv[depth + 1];
  const char *word = Tcl_GetString(name);
  const auto *path =
      word[0] == '|' ? nullptr : static_cast<const char *>(Tcl_FSGetNativePath(name));
  struct stat st {};
  if (!path || stat(path, &st) != 0 || !S_ISFIFO(st.st_mode))
    return tcl_open.objProc(tcl_open.objClientData, interp, objc - depth, objv + depth);

  fifo_release release;
  release.path = path;
  tclsh_interrupt_callback *handle = tclsh_add_interrupt_callback(session, release_fifo, &release);
  // A Ctrl-C of this evaluation that came before stops the open as well.
  if (tclsh_poll_interrupt(session)) release_fifo(&release, 1);
  const int code = tcl_open.objProc(tcl_open.objClientData, interp, objc - depth, objv + depth);
  // No callback runs once it is removed.
  tclsh_remove_interrupt_callback(session, handle);
  const int other_end = release.other_end.load();
  if (other_end < 0) return code;
  close(other_end);
  if (code == TCL_OK) {
    Tcl_Channel opened = Tcl_GetChannel(interp, Tcl_GetStringResult(interp), nullptr);
    if (opened) Tcl_UnregisterChannel(interp, opened);
  }
  return file_error(interp, "couldn't open", name, EINTR);
}

const char *const kSourceRules[] = {"p 1 F", nullptr};
const char *const kOpenRules[] = {
    "p 1 F", "p 2 {r r+ w w+ a a+ RDONLY WRONLY RDWR APPEND CREAT EXCL NOCTTY NONBLOCK TRUNC}",
    nullptr};

cmd_drv source_cmd = cmd_object("source", cmd_source, nullptr, kSourceRules);
cmd_drv open_cmd = cmd_object("open", cmd_open, nullptr, kOpenRules);

}  // namespace

void cmd_source_init() { console_register_command(&source_cmd); }
void cmd_open_init() { console_register_command(&open_cmd); }
