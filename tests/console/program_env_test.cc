// The program environment: its folders, the Tcl library and the evaluation helper.
#include <gtest/gtest.h>
#include <tcl.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>

#include "lib/ui/console/program_env.h"
#include "session_fixture.h"

namespace console_test {
namespace {

// Answers an empty string if mkdtemp fails.
std::string temp_dir() {
  char dir[] = "/tmp/ziro_envXXXXXX";
  return mkdtemp(dir) ? dir : "";
}

// ZIRO_SHARE counts only if it holds a linux64 folder, and the answer is that folder with a
// trailing slash. Given "/tmp/x/", the answer is "/tmp/x/linux64/", not one with a doubled slash.
TEST(ProgramEnv, ShareFolderFromZiroShare) {
  setenv("ZIRO_SHARE", "/nonexistent/ziro/share", 1);
  EXPECT_EQ(share_dir(), nullptr);
  const std::string dir = temp_dir();
  setenv("ZIRO_SHARE", (dir + "/").c_str(), 1);
  EXPECT_EQ(share_dir(), nullptr);  // no platform folder yet
  ASSERT_EQ(mkdir((dir + "/linux64").c_str(), 0700), 0);
  ASSERT_NE(share_dir(), nullptr);
  EXPECT_EQ(std::string(share_dir()), dir + "/linux64/");
  rmdir((dir + "/linux64").c_str());
  rmdir(dir.c_str());
  unsetenv("ZIRO_SHARE");
}

// Neither data nor data/ziro exists beforehand, so the call creates both levels. The answer ends
// with a slash.
TEST(ProgramEnv, ApplicationDataFolderIsCreatedOnFirstUse) {
  const std::string dir = temp_dir();
  setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  const char *app = app_data_dir();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(std::string(app), dir + "/data/ziro/");
  struct stat st {};
  EXPECT_EQ(stat((dir + "/data/ziro").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  rmdir((dir + "/data/ziro").c_str());
  rmdir((dir + "/data").c_str());
  rmdir(dir.c_str());
  unsetenv("XDG_DATA_HOME");
}

std::string library_parent;
// Returns a pointer into the global string, so it stays valid as long as library_parent is not
// changed.
const char *library_hook() { return library_parent.c_str(); }

// Where the share folder holds no Tcl library, Tcl finds its own.
TEST(ProgramEnv, TclLibraryFromTheShareFolderOnlyWhenItIsThere) {
  machine_scope machine;
  register_commands();
  // A plain interpreter finds the system Tcl library. Its path is later linked under the share
  // folder.
  unsetenv("TCL_LIBRARY");
  Tcl_Interp *plain = Tcl_CreateInterp();
  ASSERT_EQ(Tcl_Init(plain), TCL_OK);
  const std::string system_library = Tcl_GetVar(plain, "tcl_library", TCL_GLOBAL_ONLY);
  Tcl_DeleteInterp(plain);

  const std::string dir = temp_dir();
  library_parent = dir + "/";
  // The first pass has no tcl folder and the second links tcl/tcl8.6 to the system library.
  // Initialisation must succeed both times, but only the second sets env(TCL_LIBRARY).
  for (bool present : {false, true}) {
    if (present) {
      ASSERT_EQ(mkdir((dir + "/tcl").c_str(), 0700), 0);
      ASSERT_EQ(symlink(system_library.c_str(), (dir + "/tcl/tcl8.6").c_str()), 0);
    }
    capture c;
    program_env *env = program_env_create();
    tclsh_params p = session_params(&c, env, "lib", &c);
    p.library_dir = library_hook;
    tclsh *s = tclsh_new(&p);
    ASSERT_EQ(tclsh_init(s), 0);
    EXPECT_EQ(s->tcl_init_status, 0) << present;
    const char *env_library = Tcl_GetVar2(tclsh_interp(s), "env", "TCL_LIBRARY", TCL_GLOBAL_ONLY);
    if (present) {
      ASSERT_NE(env_library, nullptr);
      EXPECT_EQ(std::string(env_library), dir + "/tcl/tcl8.6");
    } else {
      EXPECT_EQ(env_library, nullptr);
    }
    tclsh_free(s);
    program_env_free(env);
  }
  unlink((dir + "/tcl/tcl8.6").c_str());
  rmdir((dir + "/tcl").c_str());
  rmdir(dir.c_str());
  // The session may have set TCL_LIBRARY in the process environment, so it is cleared for later
  // tests.
  unsetenv("TCL_LIBRARY");
}

using EvalPrint = Session;

// The answer is 0 on success and 1 on error. In both cases the last result holds the value or the
// error message.
TEST_F(EvalPrint, KeepsTheResultAndReportsFailures) {
  EXPECT_EQ(tcl_eval_print(session, "expr {2+3}"), 0);
  ASSERT_NE(tcl_last_result(), nullptr);
  EXPECT_STREQ(Tcl_GetString(tcl_last_result()), "5");
  EXPECT_EQ(tcl_eval_print(session, "error nope"), 1);
  EXPECT_STREQ(Tcl_GetString(tcl_last_result()), "nope");
}

}  // namespace
}  // namespace console_test
