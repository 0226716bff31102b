// Program environment and the program's Tcl variables.
#include "lib/ui/console/program_env.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/cpu_config.h"
#include "core/event_queue.h"
#include "core/output.h"
#include "lib/ui/console/cmd.h"
#include "lib/ui/console/tclsh.h"
#include "lib/util/files.h"
#include "lib/util/varmgr.h"
#include "libloader/gdb/gdb_settings.h"
#include "platform/host_dirs.h"
#include "platform/host_files.h"
#include "system/device_registry.h"
#include "system/machine.h"

namespace {

// Size of each folder cache, terminator included; a folder path that does not fit makes the lookup
// return null.
constexpr size_t kDirCache = 1024;
constexpr const char kPlatformDir[] = "linux64";
constexpr const char kAppDir[] = "ziro";

// Where start-up keeps the text of ziro_args.
char *const *args_text = nullptr;

// Setter for the read-only variables: every write is refused.
int var_set_refused(void *, const char *, void *) { return VARMGR_REFUSED; }

// Reads the current simulated time at each read and copies it into the buffer as raw bytes.
int var_get_simtime(void *, const char *, void *buffer) {
  const uint64_t now = sim_time();
  std::memcpy(buffer, &now, sizeof now);
  return 0;
}

int var_get_freq(void *, const char *, void *buffer) {
  const double mhz = sim_mhz();
  std::memcpy(buffer, &mhz, sizeof mhz);
  return 0;
}

// With no pointer or no text set, the variable reads as the empty string.
int var_get_args(void *, const char *, void *buffer) {
  const char *text = args_text ? *args_text : nullptr;
  const size_t n = text ? std::strlen(text) : 0;
  if (n) std::memcpy(buffer, text, n);
  static_cast<char *>(buffer)[n] = '\0';
  return 0;
}

// The owner is one of the 4-byte settings registered below, whose size the static_assert checks;
// its bytes are copied as they are.
int var_get_u32(void *owner, const char *, void *buffer) {
  std::memcpy(buffer, owner, 4);
  return 0;
}

int var_set_u32(void *owner, const char *, void *buffer) {
  std::memcpy(owner, buffer, 4);
  return 0;
}

}  // namespace

void program_vars_set_args_text(char *const *text) { args_text = text; }

varmgr *program_vars_create() {
  varmgr *vars = varmgr_new();
  if (!vars) return nullptr;
  // Called before any variable is added.
  varmgr_lower_case_names(vars);
  device_registers_link(vars);
  varmgr_add(vars, "ziro_simtime", VAR_UINT64, 1, {var_get_simtime, var_set_refused}, nullptr);
  varmgr_add(vars, "ziro_freq", VAR_DOUBLE, 1, {var_get_freq, var_set_refused}, nullptr);
  const char *text = args_text ? *args_text : nullptr;
  // The text's length plus one for the terminator; for example "a b" gives 4.
  const int length = static_cast<int>(text ? std::strlen(text) : 0) + 1;
  varmgr_add(vars, "ziro_args", VAR_TEXT, length, {var_get_args, var_set_refused}, nullptr);
  static_assert(sizeof core_config().no_break_on_trap == 4 &&
                    sizeof core_config().break_on_error == 4 && sizeof gdb_link_config.no_init == 4,
                "4-byte settings");
  varmgr_add(vars, "program::settings::nb", VAR_UINT32, 1, {var_get_u32, var_set_u32},
             &core_config().no_break_on_trap);
  varmgr_add(vars, "program::settings::bz", VAR_UINT32, 1, {var_get_u32, var_set_u32},
             &core_config().break_on_error);
  varmgr_add(vars, "program::settings::ni", VAR_UINT32, 1, {var_get_u32, var_set_u32},
             &gdb_link_config.no_init);
  return vars;
}

void program_vars_free(varmgr *vars) { varmgr_free(&vars); }

program_env *program_env_create() {
  cmdmgr *cmds = cmdmgr_new({nullptr, "ziro"});
  if (!cmds) return nullptr;
  varmgr *vars = program_vars_create();
  // The command manager made first is released again, so a failure leaves nothing behind.
  if (!vars) {
    cmdmgr_free(cmds);
    return nullptr;
  }
  return new program_env{vars, cmds};
}

// A null environment is ignored.
void program_env_free(program_env *env) {
  if (!env) return;
  program_vars_free(env->vars);
  cmdmgr_free(env->cmds);
  delete env;
}

// Only a successful lookup is cached, so a failed lookup is tried again on the next call. With
// ZIRO_SHARE set, a trailing slash is stripped before the existence check and added back
// afterwards, so "/opt/z/" gives "/opt/z/linux64/". Otherwise the executable's folder is joined
// with "../../share". With no known executable folder, that path is relative to the current
// directory.
const char *share_dir() {
  static char cache[kDirCache];
  if (cache[0]) return cache;
  std::string dir;
  if (const char *env = std::getenv("ZIRO_SHARE")) {
    if (std::strlen(env) >= kDirCache) return nullptr;
    dir = env;
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (!host_path_exists(dir.c_str())) return nullptr;
    if (!dir.empty()) dir += '/';
    if (dir.size() > kDirCache - 3) return nullptr;
  } else {
    int length = 0;
    const char *exe = executable_dir_cached(&length);
    dir = length > 0 ? exe : "";
    dir += "../../share";
    if (!host_path_exists(dir.c_str())) return nullptr;
    dir += '/';
  }
  dir += kPlatformDir;
  if (!host_path_exists(dir.c_str())) return nullptr;
  dir += '/';
  if (dir.size() >= kDirCache) return nullptr;
  std::memcpy(cache, dir.c_str(), dir.size() + 1);
  return cache;
}

// made becomes true only when creating the folder succeeded, so a failed creation is tried again
// on the next call while the name is still returned.
const char *app_data_dir() {
  static char cache[kDirCache];
  static bool made = false;
  if (made) return cache;
  const std::string base = host_user_data_dir();
  if (base.empty()) return nullptr;
  const std::string dir = base + "/" + kAppDir;
  // A folder that cannot be made (a file in its place) is named all the same: the files
  // kept there are then reported as not used, with the system's reason, rather than kept
  // somewhere else unseen.
  const bool now_made = host_make_directories(dir);
  const std::string with_slash = dir + "/";
  if (with_slash.size() >= kDirCache) return nullptr;
  std::memcpy(cache, with_slash.c_str(), with_slash.size() + 1);
  made = now_made;
  return cache;
}

namespace {
// The result of the last tcl_eval_print, replaced on each call.
Tcl_Obj *last_result = nullptr;
}

Tcl_Obj *tcl_last_result() { return last_result; }

// A null text is evaluated as the empty script. The result is kept as the last result even when
// the evaluation fails, after the reference to the previous one is dropped. The function returns 1
// both when the session cannot evaluate at all and when the code is not TCL_OK.
int tcl_eval_print(tclsh *session, const char *text) {
  Tcl_Obj *script = Tcl_NewStringObj(text ? text : "", -1);
  Tcl_IncrRefCount(script);
  Tcl_Obj *result = nullptr;
  int code = TCL_ERROR;
  const int rc = tclsh_eval(session, script, TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT, &result, &code);
  Tcl_DecrRefCount(script);
  if (last_result) Tcl_DecrRefCount(last_result);
  last_result = result;
  if (rc != 0) {
    sim_printf("Could not access Tcl interpreter\n");
    return 1;
  }
  if (code != TCL_OK) {
    sim_printf("%s\n", result ? Tcl_GetString(result) : "");
    return 1;
  }
  return 0;
}
