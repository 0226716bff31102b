/*
 * Tests the monotonic tick clock and its nanosecond conversions, the lookup of the directory
 * holding the test binary, and temporary file creation. Temporary files get a "vnd" prefix in
 * TMPDIR, falling back to /tmp when TMPDIR is not a usable directory. tmpdir_guard restores the
 * variable so one test's setting does not reach the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/util/files.h"
#include "lib/util/timeutil.h"

namespace {
TEST(Time, TicksAdvanceAndConvertBothWays) {
  uint64_t before = ticks_now();
  EXPECT_NE(before, 0u);
  sleep_ms(2);
  uint64_t after = ticks_now();
  // Only a lower bound is checked, since a sleep may overrun.
  EXPECT_GE(ticks_to_ns(after - before), 2000000u);
  EXPECT_EQ(ns_to_ticks(ticks_to_ns(1000000)), 1000000u);
  EXPECT_EQ(ticks_to_ns(0), 0u);
  // Beyond 2^63 the result wraps within the unsigned range instead of failing.
  EXPECT_EQ(ticks_to_ns(uint64_t{1} << 63), uint64_t{1} << 63);
}

TEST(Files, ExecutableDirEndsWithSeparator) {
  char buf[1024];
  int n = executable_dir(buf, sizeof buf);
  ASSERT_GT(n, 0);
  // The return value is the string length. The trailing slash lets a file name be appended
  // directly, as done next with the test binary's own name.
  EXPECT_EQ(static_cast<size_t>(n), strlen(buf));
  EXPECT_EQ(buf[n - 1], '/');
  std::string self = std::string(buf) + "util_tests";
  EXPECT_EQ(access(self.c_str(), X_OK), 0) << self;

  char tiny[4] = "abc";
  // A buffer that is too small returns -2 and is left as an empty string; a null buffer returns 0.
  EXPECT_EQ(executable_dir(tiny, sizeof tiny), -2);
  EXPECT_STREQ(tiny, "");
  EXPECT_EQ(executable_dir(nullptr, 100), 0);

  int cached_length = 0;
  const char *cached = executable_dir_cached(&cached_length);
  EXPECT_EQ(cached_length, n);
  EXPECT_STREQ(cached, buf);
  // Repeated calls return the same stored pointer, and the length argument may be null.
  EXPECT_EQ(executable_dir_cached(nullptr), cached);
}

// Puts TMPDIR back whatever a test did to it.
struct tmpdir_guard {
  std::string saved;
  bool had;
  // had separates an unset TMPDIR from an empty one. The value is copied because setenv may
  // invalidate the pointer getenv returned.
  tmpdir_guard() : had(getenv("TMPDIR") != nullptr) {
    if (had) saved = getenv("TMPDIR");
  }
  ~tmpdir_guard() {
    if (had)
      setenv("TMPDIR", saved.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
};

TEST(Files, TempFileInTmpdirWithPrefix) {
  tmpdir_guard guard;
  char dir[] = "/tmp/ziro-util-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("TMPDIR", dir, 1);

  char name[256];
  FILE *f = temp_file_open(name, sizeof name);
  ASSERT_NE(f, nullptr);
  std::string prefix = std::string(dir) + "/vnd";
  EXPECT_EQ(std::string(name).compare(0, prefix.size(), prefix), 0) << name;
  EXPECT_EQ(fputs("data\n", f) >= 0, true);
  rewind(f);
  char back[8] = {};
  EXPECT_NE(fgets(back, sizeof back, f), nullptr);
  EXPECT_STREQ(back, "data\n");
  fclose(f);

  char other[256];
  FILE *g = temp_file_open(other, sizeof other);
  ASSERT_NE(g, nullptr);
  EXPECT_STRNE(name, other);
  fclose(g);

  EXPECT_EQ(file_unlink(name), 0);
  EXPECT_EQ(file_unlink(other), 0);
  // A second unlink of the same file reports failure.
  EXPECT_NE(file_unlink(name), 0);
  struct stat st {};
  EXPECT_NE(stat(name, &st), 0);

  char cut[8];
  FILE *h = temp_file_open(cut, sizeof cut);
  ASSERT_NE(h, nullptr);
  fclose(h);
  // The 8-byte buffer holds 7 characters plus the terminator, but the file on disk keeps its full
  // name. Its path is therefore not known here, so the directory has to be emptied with a glob.
  EXPECT_EQ(strlen(cut), 7u);  // truncated copy of the name
  EXPECT_EQ(rmdir(dir), -1);   // the third file is still there; find it and remove it
  std::string pattern = std::string(dir);
  EXPECT_EQ(std::system(("rm -f " + pattern + "/vnd*").c_str()), 0);
  EXPECT_EQ(rmdir(dir), 0);
}

TEST(Files, TempFileFallsBackWhenTmpdirIsNoFolder) {
  tmpdir_guard guard;
  setenv("TMPDIR", "/nonexistent/ziro", 1);
  char name[256];
  FILE *f = temp_file_open(name, sizeof name);
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(std::string(name).compare(0, 8, "/tmp/vnd"), 0) << name;
  EXPECT_EQ(file_unlink(name), 0);
}
}  // namespace
