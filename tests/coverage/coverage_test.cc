// The coverage writer on SPARC programs built with -g: a known loop run on
// the default system and recorded by the instruction trace, the tracefile
// read back line by line and by lcov itself.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cpu.h"
#include "core/inst_trace.h"
#include "core/run_loop.h"
#include "debug/coverage.h"
#include "lib/ui/aterm/aterm.h"
#include "system/cpu_memory.h"
#include "system/machine.h"
#include "tests/common/output_capture.h"
#include "tests/common/test_image.h"
#include "tests/system/system_fixture.h"

namespace {

// What the trace saw at each address: executed, branch taken, not taken.
using hit_map = std::unordered_map<uint64_t, uint8_t>;

uint8_t hit_of(void *user, uint64_t address) {
  const auto *hits = static_cast<const hit_map *>(user);
  const auto it = hits->find(address);
  return it == hits->end() ? 0 : it->second;
}

uint8_t nothing_hit(void *, uint64_t) { return 0; }

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Line number of the source line holding marker.
int marker_line(const std::string &source, const std::string &marker) {
  std::istringstream in(source);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (line.find(marker) != std::string::npos) return n;
  return -1;
}

// One file's data from a tracefile, records of the same file merged.
struct file_coverage {
  std::map<int, int> lines;              // line -> hits summed
  std::map<std::string, int> functions;  // name -> line
  std::set<std::string> functions_hit;
  std::map<int, std::vector<std::pair<int, int>>> branches;  // line -> (number, taken)
  std::map<std::pair<int, int>, int> branch_totals;          // (line, number) -> taken summed
  int branch_records = 0;                                    // BRDA lines, none merged
};

std::map<std::string, file_coverage> parse_tracefile(const std::string &text) {
  std::map<std::string, file_coverage> files;
  std::istringstream in(text);
  std::string line;
  file_coverage *current = nullptr;
  int last_da = -1;
  while (std::getline(in, line)) {
    int a = 0, b = 0, c = 0, d = 0;
    char name[512] = {};
    if (line.rfind("SF:", 0) == 0) {
      current = &files[line.substr(3)];
      last_da = -1;
    } else if (line == "end_of_record") {
      current = nullptr;
    } else if (!current) {
      ADD_FAILURE() << "outside a record: " << line;
    } else if (std::sscanf(line.c_str(), "DA:%d,%d", &a, &b) == 2) {
      current->lines[a] += b;
      EXPECT_NE(a, last_da) << "one DA line for consecutive records of a line";
      last_da = a;
    } else if (std::sscanf(line.c_str(), "FN:%d,%511s", &a, name) == 2) {
      current->functions[name] = a;
    } else if (std::sscanf(line.c_str(), "FNDA:%d,%511s", &a, name) == 2) {
      if (a) current->functions_hit.insert(name);
    } else if (std::sscanf(line.c_str(), "BRDA:%d,%d,%d,%d", &a, &b, &c, &d) == 4) {
      EXPECT_EQ(b, 0) << line;
      current->branches[a].push_back({c, d});
      current->branch_totals[{a, c}] += d;
      ++current->branch_records;
    } else {
      ADD_FAILURE() << "unknown line: " << line;
    }
  }
  return files;
}

const file_coverage *find_file(const std::map<std::string, file_coverage> &files,
                               const std::string &suffix, std::string *path = nullptr) {
  for (const auto &f : files)
    if (f.first.size() >= suffix.size() &&
        f.first.compare(f.first.size() - suffix.size(), suffix.size(), suffix) == 0) {
      if (path) *path = f.first;
      return &f.second;
    }
  return nullptr;
}

bool write_memory(uint32_t address, const uint8_t *bytes, uint32_t length) {
  return debug_mem_write(address, bytes, length) == length;
}

std::string temp_path(const char *name) { return std::string(::testing::TempDir()) + name; }

class Coverage : public systest::SystemTest {
 protected:
  // Runs the known loop from PROM with every executed instruction traced.
  void run_loop_program() {
    build();
    uint32_t entry = 0;
    ASSERT_EQ(test_common::load_elf(test_common::target_path("cov_loop"), write_memory, &entry),
              "");
    ASSERT_EQ(inst_trace_set_length(&cpu_array()[0], 1u << 20), 0);
    image_entry_known() = 1;
    image_entry_address() = entry;
    const std::vector<aterm_endpoint *> none(static_cast<size_t>(aterm_count(terminals)), nullptr);
    aterm_start(terminals, none.data());
    run_start_hooks();
    test_common::run_cycles(100000000);
    aterm_stop(terminals);
    ASSERT_EQ(last_stop_reason(), STOP_EXIT);
    ASSERT_EQ(*cpu_array()[0].cur[8], 0u) << "exit code";
    const inst_trace_ring &ring = cpu_array()[0].itrace;
    ASSERT_EQ(ring.wrapped, 0u) << "the trace must hold the whole run";
    for (uint32_t i = 0; i < ring.write_index; ++i) {
      const inst_trace_entry *e = inst_trace_ring_at(ring, i);
      uint8_t &h = hits[e->pc];
      h |= COVERAGE_EXECUTED;
      if (e->kind == TRACE_KIND_BRANCH)
        h |= (e->result & TRACE_BRANCH_TAKEN) ? COVERAGE_BRANCH_TAKEN : COVERAGE_BRANCH_NOT_TAKEN;
    }
    inst_trace_set_length(&cpu_array()[0], 0);
  }
  hit_map hits;
};

TEST_F(Coverage, KnownLoopLinesFunctionsAndBranches) {
  ASSERT_NO_FATAL_FAILURE(run_loop_program());
  const std::string out = temp_path("cov_loop.info");
  systest::take_output();
  ASSERT_EQ(
      coverage_write_lcov(test_common::target_path("cov_loop").c_str(), out.c_str(), hit_of, &hits),
      0);
  // unused_helper was dropped by the linker: its debug information points at 0.
  EXPECT_EQ(systest::take_output(),
            "Warning: Ignoring 1 functions with invalid debug information!\n"
            "Hint: Has the program been linked with ---gc-sections?\n");

  const std::string source = read_file(ZIRO_COVERAGE_SOURCE);
  const auto files = parse_tracefile(read_file(out));
  std::string path;
  const file_coverage *c = find_file(files, "/cov_loop.c", &path);
  ASSERT_NE(c, nullptr) << read_file(out);
  EXPECT_EQ(path, ZIRO_COVERAGE_SOURCE);  // the full path of the source

  const int body = marker_line(source, "COV_LOOP_BODY");
  const int never = marker_line(source, "COV_NEVER");
  const int removed = marker_line(source, "COV_REMOVED");
  const int triple = marker_line(source, "COV_TRIPLE");
  ASSERT_GT(body, 0);
  ASSERT_TRUE(c->lines.count(body));
  EXPECT_GE(c->lines.at(body), 1);
  ASSERT_TRUE(c->lines.count(triple));
  EXPECT_GE(c->lines.at(triple), 1);
  ASSERT_TRUE(c->lines.count(never));
  EXPECT_EQ(c->lines.at(never), 0);
  EXPECT_EQ(c->lines.count(removed), 0u);
  EXPECT_EQ(c->functions.count("unused_helper"), 0u);
  // The first function emitted sits in a header, which thus comes first in the unit's
  // file table: each FN and each line goes under the SF of its own file.
  std::string header_path;
  const file_coverage *header = find_file(files, "/cov_loop.h", &header_path);
  ASSERT_NE(header, nullptr) << read_file(out);
  EXPECT_EQ(header_path, ZIRO_COVERAGE_HEADER);
  const std::string header_source = read_file(ZIRO_COVERAGE_HEADER);
  EXPECT_EQ(
      header->functions,
      (std::map<std::string, int>{{"start_value", marker_line(header_source, "COV_HEADER_FN")}}));
  EXPECT_EQ(c->functions.count("start_value"), 0u);
  const int header_body = marker_line(header_source, "COV_HEADER_BODY");
  ASSERT_TRUE(header->lines.count(header_body)) << read_file(out);
  EXPECT_EQ(header->lines.at(header_body), 1);
  EXPECT_EQ(c->lines.count(header_body), 0u);
  ASSERT_TRUE(c->functions.count("main"));
  EXPECT_EQ(c->functions.at("main"), marker_line(source, "int main(void)"));
  EXPECT_EQ(c->functions_hit, (std::set<std::string>{"main", "pick", "triple"}));

  // The loop's test branches both ways; the never-taken "if" only one way.
  const int loop = marker_line(source, "for (i = 0;");
  bool both_ways = false;
  for (const auto &line_branches : c->branches) {
    const auto &list = line_branches.second;
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
      EXPECT_EQ(list[i + 1].first, list[i].first + 1);
      if (line_branches.first == loop && list[i].second == 1 && list[i + 1].second == 1)
        both_ways = true;
    }
  }
  EXPECT_TRUE(both_ways) << read_file(out);

  // A line of several records numbers its branches on from record to record: no two
  // branches of a line share a number, which lcov would merge into one.
  const int pick = marker_line(source, "COV_PICK");
  ASSERT_TRUE(c->branches.count(pick)) << read_file(out);
  const auto &numbers = c->branches.at(pick);
  EXPECT_GE(numbers.size(), 6u);
  for (size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i].first, static_cast<int>(i));
  EXPECT_EQ(static_cast<size_t>(c->branch_records), c->branch_totals.size());

  // The start-up code sits at address 0 in an assembly unit: written, not skipped.
  const file_coverage *crt0 = find_file(files, "/crt0.S");
  ASSERT_NE(crt0, nullptr);
  int executed = 0;
  for (const auto &l : crt0->lines) executed += l.second > 0;
  EXPECT_GT(executed, 0);
}

TEST_F(Coverage, LcovReadsTheTracefile) {
  if (std::string(ZIRO_LCOV).empty()) GTEST_SKIP() << "lcov missing: run scripts/setup.sh";
  ASSERT_NO_FATAL_FAILURE(run_loop_program());
  const std::string out = temp_path("cov_loop_lcov.info");
  ASSERT_EQ(
      coverage_write_lcov(test_common::target_path("cov_loop").c_str(), out.c_str(), hit_of, &hits),
      0);
  // Our own count of distinct lines and functions, to compare with lcov's; every branch
  // written counts, so lcov merging two of them shows as a loss.
  int lines = 0, lines_hit = 0, functions = 0, functions_hit = 0, branches = 0, taken = 0;
  for (const auto &f : parse_tracefile(read_file(out))) {
    branches += f.second.branch_records;
    for (const auto &b : f.second.branch_totals) taken += b.second > 0;
    lines += static_cast<int>(f.second.lines.size());
    for (const auto &l : f.second.lines) lines_hit += l.second > 0;
    functions += static_cast<int>(f.second.functions.size());
    functions_hit += static_cast<int>(f.second.functions_hit.size());
  }
  const std::string command =
      std::string(ZIRO_LCOV) + " --rc lcov_branch_coverage=1 --summary " + out + " 2>&1";
  FILE *p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string summary;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, p)) summary += buffer;
  ASSERT_EQ(pclose(p), 0) << summary;
  char expected[128];
  std::snprintf(expected, sizeof expected, "(%d of %d lines)", lines_hit, lines);
  EXPECT_NE(summary.find(expected), std::string::npos) << expected << "\n" << summary;
  std::snprintf(expected, sizeof expected, "(%d of %d functions)", functions_hit, functions);
  EXPECT_NE(summary.find(expected), std::string::npos) << expected << "\n" << summary;
  std::snprintf(expected, sizeof expected, "(%d of %d branches)", taken, branches);
  EXPECT_NE(summary.find(expected), std::string::npos) << expected << "\n" << summary;
  EXPECT_GT(lines_hit, 0);
  EXPECT_LT(lines_hit, lines);
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, branches);
}

TEST(CoverageFiles, FileNamesOfAnyLengthAreKept) {
  test_common::capture_start();
  const std::string out = temp_path("cov_long.info");
  ASSERT_EQ(coverage_write_lcov(test_common::target_path("cov_long").c_str(), out.c_str(),
                                nothing_hit, nullptr),
            0);
  test_common::capture_stop();
  const std::string long_path = std::string(ZIRO_COVERAGE_LONG_DIR) + "/cov_loop.c";
  ASSERT_GT(long_path.size(), 1000u);
  const auto files = parse_tracefile(read_file(out));
  const file_coverage *c = find_file(files, "/cov_loop.c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(files.count(long_path), 1u) << read_file(out).substr(0, 2000);
  for (const auto &l : c->lines) EXPECT_EQ(l.second, 0);
}

struct FailureCase {
  const char *image;
  std::string output;
  std::string message;
};

TEST(CoverageFiles, UnusableInputOrOutputEndsTheWriterWithItsMessage) {
  const std::string image = test_common::target_path("cov_long");
  const std::string not_elf = temp_path("cov_not_an_image");
  std::ofstream(not_elf) << "plain text";
  const std::string no_dir = temp_path("no_such_dir/out.info");
  // A named pipe without a reader would hold the writer forever.
  const std::string fifo = temp_path("cov_fifo");
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const FailureCase cases[] = {
      {nullptr, temp_path("x.info"), "No image file available!\n"},
      {"/no/such/image.elf", temp_path("x.info"),
       "Unable to open image file (/no/such/image.elf) for reading!\n"},
      {not_elf.c_str(), temp_path("x.info"),
       "Unable to read debug information from image file (" + not_elf + ")!\n"},
      {image.c_str(), no_dir, "Unable to open " + no_dir + " for writing!\n"},
      {image.c_str(), fifo, "Unable to open " + fifo + " for writing!\n"},
      {image.c_str(), "/dev/full", "Unable to write /dev/full: No space left on device\n"},
  };
  for (const FailureCase &c : cases) {
    test_common::capture_start();
    EXPECT_EQ(coverage_write_lcov(c.image, c.output.c_str(), nothing_hit, nullptr), 1);
    EXPECT_EQ(test_common::take_output(), c.message);
    test_common::capture_stop();
  }
  std::remove(not_elf.c_str());
  std::remove(fifo.c_str());
}

// The descriptor of this process open on the file, or -1.
int descriptor_of(const std::string &path) {
  struct stat want {};
  if (stat(path.c_str(), &want) != 0) return -1;
  DIR *dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent *entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    struct stat st {};
    if (fd > 2 && fd != dirfd(dir) && fstat(fd, &st) == 0 && st.st_dev == want.st_dev &&
        st.st_ino == want.st_ino)
      found = fd;
  }
  closedir(dir);
  return found;
}

// The hit test of a writer whose output is watched: the address asked about just after
// the first write of the tracefile reached its file.
struct output_watch {
  std::string path;
  int calls = 0;
  int fd = -1;
  off_t first_size = 0;
  int written_at = 0;
};

uint8_t watch_hit(void *user, uint64_t) {
  auto *w = static_cast<output_watch *>(user);
  if (++w->calls == 1) w->fd = descriptor_of(w->path);
  struct stat st {};
  if (w->fd < 0 || fstat(w->fd, &st) != 0) return 0;
  if (w->calls == 1)
    w->first_size = st.st_size;
  else if (w->written_at == 0 && st.st_size > w->first_size)
    w->written_at = w->calls;
  return 0;
}

// A terminal whose other side is closed: writing to it fails with EIO.
int hung_up_terminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return -1;
  int terminal = -1;
  if (grantpt(master) == 0 && unlockpt(master) == 0)
    terminal = open(ptsname(master), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  close(master);
  return terminal;
}

void put_on(int fd, int replacement) {
  if (fd >= 0 && replacement >= 0) dup2(replacement, fd);
  if (replacement >= 0) close(replacement);
}

// The hit test of a writer whose first write finds no room (/dev/full): its output's
// descriptor is put there at the first address, and on a hung-up terminal at the given
// one, so the later writes and the flush at the end fail with EIO.
struct failing_output {
  std::string path;
  int hung_up_at = 0;
  int calls = 0;
  int fd = -1;
};

uint8_t failing_output_hit(void *user, uint64_t) {
  auto *f = static_cast<failing_output *>(user);
  if (++f->calls == 1) {
    f->fd = descriptor_of(f->path);
    put_on(f->fd, open("/dev/full", O_WRONLY | O_CLOEXEC));
  }
  if (f->calls == f->hung_up_at) put_on(f->fd, hung_up_terminal());
  return 0;
}

TEST(CoverageFiles, TheFirstWriteThatFailedNamesTheReason) {
  const std::string image = test_common::target_path("cov_loop");
  // Of this process alone: its descriptor is looked up by the file.
  const std::string out = temp_path(("cov_failing_" + std::to_string(getpid()) + ".info").c_str());
  output_watch watch;
  watch.path = out;
  test_common::capture_start();
  ASSERT_EQ(coverage_write_lcov(image.c_str(), out.c_str(), watch_hit, &watch), 0);
  test_common::capture_stop();
  ASSERT_GE(watch.fd, 0) << "the output was not found";
  ASSERT_GT(watch.written_at, 1) << "the tracefile fits one write";
  failing_output failing;
  failing.path = out;
  failing.hung_up_at = watch.written_at;
  test_common::capture_start();
  EXPECT_EQ(coverage_write_lcov(image.c_str(), out.c_str(), failing_output_hit, &failing), 1);
  EXPECT_EQ(test_common::take_output(), "Unable to write " + out + ": No space left on device\n");
  test_common::capture_stop();
  std::remove(out.c_str());
}

TEST(CoverageFiles, PathFormattingHasNoLengthLimit) {
  const std::string part(5000, 'd');
  EXPECT_EQ(lcov_format_path("%s/%s", part.c_str(), "f.c"), part + "/f.c");
}

}  // namespace
