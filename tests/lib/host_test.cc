// A host program that links libziro: each test is its own process (one simulator per
// process), started with the mailbox program of target/lib.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ziro/ziro.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kMailbox = 0x40400000;
constexpr uint32_t kTimerScaler = 0x80000300;
constexpr int kRegG1 = 1, kRegO0 = 8, kRegPsr = 65, kRegPc = 68;

// The mailbox program as one word of a ziro_init text: its path may hold blanks.
std::string image() {
  const char *dir = std::getenv("ZIRO_TARGET_DIR");
  std::string word = "\"";
  for (const char c : std::string(dir ? dir : "target") + "/mailbox.elf") {
    if (c == '"' || c == '\\') word += '\\';
    word += c;
  }
  return word + '"';
}

// Everything the simulator prints, from whichever thread prints it.
std::string printed;
std::mutex printed_lock;
int capture(void *, const char *text, int length) {
  std::lock_guard<std::mutex> g(printed_lock);
  printed.append(text, static_cast<size_t>(length));
  return length;
}

void start(const std::string &options) {
  ASSERT_EQ(set_user_output(capture, nullptr), 0);
  ASSERT_EQ(ziro_init((options + " " + image()).c_str()), 0) << printed;
}

// The processors start at the program's entry: one instruction of the program's run
// command, then lib_run continues.
void boot() { ASSERT_EQ(ziro_cmd("run -t 1"), 0) << printed; }

std::string result_text() {
  const char *text = nullptr;
  EXPECT_EQ(ziro_result_string(&text), 0);
  return text ? text : "";
}

TEST(Host, RunsTheProgramAndReadsItsRegistersAndMemory) {
  start("");
  EXPECT_NE(printed.find("Ziro3 Vorn3 SPARC simulator"), std::string::npos);
  ASSERT_EQ(debug_write_u32(kMailbox + 4, 0x12345642), 0);
  uint32_t word = 0;
  ASSERT_EQ(debug_read_u32(kMailbox + 4, &word), 0);
  EXPECT_EQ(word, 0x12345642u);

  boot();
  int reason = -1, signal = -1;
  ASSERT_EQ(lib_run(nullptr, &reason, &signal), 0);
  // The program's exit: error mode with %g1 = 1 and the code in %o0.
  EXPECT_EQ(reason, 15);
  int again_reason = -1, again_signal = -1;
  EXPECT_EQ(lib_get_stop_reason(&again_reason, &again_signal), 0);
  EXPECT_EQ(again_reason, reason);
  EXPECT_EQ(again_signal, signal);
  ASSERT_EQ(debug_read_u32(kMailbox, &word), 0);
  EXPECT_EQ(word, ~0x12345642u);
  uint32_t g1 = 0, o0 = 0;
  ASSERT_EQ(lib_read_register(0, kRegG1, &g1), 0);
  ASSERT_EQ(lib_read_register(0, kRegO0, &o0), 0);
  EXPECT_EQ(g1, 1u);
  EXPECT_EQ(o0, 0x42u);

  // Register writes read back; bad numbers and processors are refused.
  ASSERT_EQ(lib_write_register(0, kRegG1, 0xA5A5F00Du), 0);
  ASSERT_EQ(lib_read_register(0, kRegG1, &g1), 0);
  EXPECT_EQ(g1, 0xA5A5F00Du);
  // Two processors: 1 is the last, 2 the first that is not there.
  struct reg_case {
    int cpu, number, rc;
  };
  for (const reg_case &b : {reg_case{1, kRegG1, 0}, reg_case{2, kRegG1, 3}, reg_case{0, 500, 1},
                            reg_case{0, -1, 1}, reg_case{7, kRegPc, 3}, reg_case{-1, kRegPc, 3}}) {
    uint32_t v = 0;
    EXPECT_EQ(lib_read_register(b.cpu, b.number, &v), b.rc) << b.cpu << " " << b.number;
    EXPECT_EQ(lib_write_register(b.cpu, b.number, 0), b.rc) << b.cpu << " " << b.number;
  }
  // Memory nowhere mapped.
  EXPECT_EQ(debug_read_u32(0xF0000000u, &word), 1);
  EXPECT_EQ(word, 0u);
  // A word that does not land whole is an error (as for the loader, the bytes before the
  // end stay): the last word of the 8 MiB of RAM, words that run past its end, and a
  // device register (the first UART's scaler).
  ASSERT_EQ(debug_write_u32(0x407ffffc, 0x11223344), 0);
  ASSERT_EQ(debug_read_u32(0x407ffffc, &word), 0);
  EXPECT_EQ(word, 0x11223344u);
  struct write_case {
    uint32_t address;
    int rc;
  };
  for (const write_case &c :
       {write_case{0x407ffffd, 1}, write_case{0x407ffffe, 1}, write_case{0x8000010c, 0}})
    EXPECT_EQ(debug_write_u32(c.address, 0x11223344), c.rc) << std::hex << c.address;

  // Commands and their results.
  EXPECT_EQ(ziro_cmd("expr {6 * 7}"), 0);
  int i = 0;
  EXPECT_EQ(ziro_result_int(&i), 0);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(ziro_cmdf("expr {%d + 0.5}", 2), 0);
  double d = 0;
  EXPECT_EQ(ziro_result_double(&d), 0);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(ziro_result_int(&i), 1);
  EXPECT_EQ(ziro_result_int(nullptr), 1);
  // No text is an empty script, also as a format (through a pointer that has no format
  // checks, as a host's wrapper would pass it on).
  int (*cmdf)(const char *, ...) = ziro_cmdf;
  EXPECT_EQ(ziro_cmd(nullptr), 0);
  EXPECT_EQ(cmdf(nullptr), 0);
  EXPECT_EQ(ziro_cmd("expr {1 << 40}"), 0);
  int64_t w = 0;
  EXPECT_EQ(ziro_result_int64(&w), 0);
  EXPECT_EQ(w, int64_t{1} << 40);
  printed.clear();
  EXPECT_EQ(ziro_cmd("error {host asked}"), 1);
  EXPECT_EQ(result_text(), "host asked");
  EXPECT_EQ(printed, "host asked\n");
  // The program's own commands see the state the run left.
  EXPECT_EQ(ziro_cmdf("mem 0x%x 4", kMailbox), 0);
}

// An integer result is read when it fits in the bits of the type, signed or unsigned; one
// beyond them either way is refused rather than wrapped.
TEST(Host, IntegerResultsBeyondTheirTypeAreRefused) {
  start("");
  struct row {
    const char *text;
    int int_rc, int_value, int64_rc;
    int64_t int64_value;
  };
  const row rows[] = {
      {"-2147483648", 0, INT32_MIN, 0, INT32_MIN},
      {"-2147483649", 1, 0, 0, int64_t{INT32_MIN} - 1},
      {"4294967295", 0, -1, 0, 4294967295},
      {"4294967296", 1, 0, 0, 4294967296},
      {"-9223372036854775808", 1, 0, 0, INT64_MIN},
      {"-9223372036854775809", 1, 0, 1, 0},
      {"18446744073709551615", 1, 0, 0, -1},
      {"18446744073709551616", 1, 0, 1, 0},
  };
  for (const row &r : rows) {
    ASSERT_EQ(ziro_cmdf("return -level 0 %s", r.text), 0);
    int i = 0;
    unsigned u = 0;
    int64_t w = 0;
    uint64_t uw = 0;
    EXPECT_EQ(ziro_result_int(&i), r.int_rc) << r.text;
    EXPECT_EQ(ziro_result_uint(&u), r.int_rc) << r.text;
    EXPECT_EQ(ziro_result_int64(&w), r.int64_rc) << r.text;
    EXPECT_EQ(ziro_result_uint64(&uw), r.int64_rc) << r.text;
    EXPECT_EQ(i, r.int_value) << r.text;
    EXPECT_EQ(u, static_cast<unsigned>(r.int_value)) << r.text;
    EXPECT_EQ(w, r.int64_value) << r.text;
    EXPECT_EQ(uw, static_cast<uint64_t>(r.int64_value)) << r.text;
  }
}

// The stop of the last run, also of runs that commands started.
TEST(Host, TheStopReasonIsTheLastRunsAlsoOfACommand) {
  start("");
  struct row {
    const char *command;
    int reason, signal;
  };
  const row rows[] = {{"run -t 1", 19, 17}, {"bp main", 19, 17}, {"cont", 5, 5}, {"cont", 15, 15}};
  for (const row &r : rows) {
    ASSERT_EQ(ziro_cmd(r.command), 0) << printed;
    int reason = -1, signal = -1;
    EXPECT_EQ(lib_get_stop_reason(&reason, &signal), 0);
    EXPECT_EQ(reason, r.reason) << r.command;
    EXPECT_EQ(signal, r.signal) << r.command;
  }
}

int trap_seen = -1;
int check_trap(int, int tt, int) {
  trap_seen = tt;
  return 1;
}

TEST(Host, AMarkedMemoryErrorTrapsTheLoad) {
  start("");
  ASSERT_EQ(debug_write_u32(kMailbox + 4, 7), 0);
  printed.clear();
  lib_memerr_set_correctable(kMailbox + 8, 3);
  EXPECT_EQ(printed, "correctable error at 0x40400008\n");
  lib_memerr_set_uncorrectable(kMailbox + 4);
  lib_memerr_set_uncorrectable(kMailbox + 4);
  EXPECT_EQ(lib_memerr_get(kMailbox + 4), 2);
  EXPECT_EQ(lib_memerr_get(kMailbox + 8), 13);
  EXPECT_EQ(lib_memerr_get(kMailbox + 12), 0);
  EXPECT_EQ(lib_memerr_get(0xF0000000u), 0);
  printed.clear();
  lib_memerr_print();
  EXPECT_EQ(printed, " 0x40400004 : MERR\n 0x40400008 : CERR\n");

  boot();
  lib_set_trap_callbacks(check_trap, nullptr);
  int reason = -1;
  ASSERT_EQ(lib_run(nullptr, &reason, nullptr), 0);
  // The data access exception, stopped before it was entered, at the load; the run
  // ends as an interrupted one.
  EXPECT_EQ(trap_seen, 9);
  EXPECT_EQ(reason, 2);
  uint32_t pc = 0, insn = 0;
  ASSERT_EQ(lib_read_register(0, kRegPc, &pc), 0);
  ASSERT_EQ(debug_read_u32(pc, &insn), 0);
  EXPECT_EQ(insn >> 30, 3u) << std::hex << insn;
  EXPECT_EQ((insn >> 19) & 0x3F, 0u) << std::hex << insn;
  uint32_t answer = 1;
  ASSERT_EQ(debug_read_u32(kMailbox, &answer), 0);
  EXPECT_EQ(answer, 0u);

  // Without the mark the load completes and the program ends.
  lib_memerr_clear();
  EXPECT_EQ(lib_memerr_get(kMailbox + 4), 0);
  printed.clear();
  lib_memerr_print();
  EXPECT_EQ(printed, "");
  lib_set_trap_callbacks(nullptr, nullptr);
  ASSERT_EQ(lib_run(nullptr, &reason, nullptr), 0);
  EXPECT_EQ(reason, 15);
  ASSERT_EQ(debug_read_u32(kMailbox, &answer), 0);
  EXPECT_EQ(answer, ~7u);
}

// A library call, the code it answers and what it prints.
struct call_case {
  const char *name;
  int (*call)();
  int rc;
  const char *message;
};

// From inside a run (a hook), a run or a restart is refused; other calls work. A failed
// command prints its empty result after the message.
const call_case kInsideCalls[] = {
    {"lib_run",
     [] {
       const ziro_duration d{1, 0, 5};
       int reason = -7;
       const int rc = lib_run(&d, &reason, nullptr);
       return reason == -7 ? rc : 99;
     },
     1, "Not possible while the simulation runs\n"},
    {"run", [] { return ziro_cmd("run"); }, 1, "Not possible while the simulation runs\n\n"},
    {"cont", [] { return ziro_cmd("cont 5"); }, 1, "Not possible while the simulation runs\n\n"},
    {"step", [] { return ziro_cmd("step"); }, 1, "Not possible while the simulation runs\n\n"},
    {"reset", [] { return ziro_cmd("reset"); }, 1, "Not possible while the simulation runs\n\n"},
    {"expr", [] { return ziro_cmd("expr 1"); }, 0, ""},
    {"read",
     [] {
       uint32_t v = 0;
       return debug_read_u32(kMailbox + 4, &v) == 0 && v == 3 ? 0 : 1;
     },
     0, ""},
    {"register",
     [] {
       uint32_t v = 0;
       return lib_write_register(1, kRegG1, 9) == 0 && lib_read_register(1, kRegG1, &v) == 0 &&
                      v == 9
                  ? 0
                  : 1;
     },
     0, ""},
};
std::string inside_failures;
int call_inside(int, int, int) {
  for (const call_case &c : kInsideCalls) {
    printed.clear();
    const int rc = c.call();
    if (rc != c.rc || printed != c.message)
      inside_failures += std::string(c.name) + ": " + std::to_string(rc) + " " + printed + "\n";
  }
  lib_set_trap_callbacks(nullptr, nullptr);
  return 0;
}

void expect_calls_inside_a_run(const char *options) {
  start(options);
  ASSERT_EQ(debug_write_u32(kMailbox + 4, 3), 0);
  boot();
  lib_set_trap_callbacks(call_inside, nullptr);
  int reason = -1;
  ASSERT_EQ(lib_run(nullptr, &reason, nullptr), 0);
  EXPECT_EQ(inside_failures, "");
  // The run that called the hook goes on to the program's end.
  EXPECT_EQ(reason, 15);
  uint32_t answer = 0;
  ASSERT_EQ(debug_read_u32(kMailbox, &answer), 0);
  EXPECT_EQ(answer, ~3u);
}

TEST(Host, ARunOrRestartFromInsideARunIsRefused) { expect_calls_inside_a_run(""); }

// With a session thread of its own the run and its hooks are on that thread: the hooks'
// calls are made there at once.
TEST(Host, ARunOrRestartFromInsideAThreadedRunIsRefused) { expect_calls_inside_a_run("-tclwt"); }

struct illegal_seen {
  int calls = 0;
  int cpu = -1;
  uint32_t insn = 1;
};
int on_illegal(void *user, int cpu, uint32_t insn, uint32_t **window, uint32_t *cycles) {
  auto *seen = static_cast<illegal_seen *>(user);
  ++seen->calls;
  seen->cpu = cpu;
  seen->insn = insn;
  EXPECT_NE(window, nullptr);
  EXPECT_NE(cycles, nullptr);
  return 2;  // the illegal instruction trap stays
}

TEST(Host, TheAccessCallbackSeesAnIllegalInstruction) {
  start("");
  ASSERT_EQ(debug_write_u32(kMailbox + 4, 5), 0);
  boot();
  uint32_t pc = 0, original = 0;
  ASSERT_EQ(lib_read_register(0, kRegPc, &pc), 0);
  ASSERT_EQ(debug_read_u32(pc, &original), 0);
  // An UNIMP word where the processor goes next.
  ASSERT_EQ(debug_write_u32(pc, 0), 0);
  illegal_seen seen;
  lib_set_access_callback(on_illegal, &seen);
  lib_set_trap_callbacks(check_trap, nullptr);
  int reason = -1;
  ASSERT_EQ(lib_run(nullptr, &reason, nullptr), 0);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.cpu, 0);
  EXPECT_EQ(seen.insn, 0u);
  EXPECT_EQ(trap_seen, 2);
  uint32_t stopped_at = 0;
  ASSERT_EQ(lib_read_register(0, kRegPc, &stopped_at), 0);
  EXPECT_EQ(stopped_at, pc);
  // The word back in place, the program goes on to its end.
  ASSERT_EQ(debug_write_u32(pc, original), 0);
  lib_set_access_callback(nullptr, nullptr);
  lib_set_trap_callbacks(nullptr, nullptr);
  ASSERT_EQ(lib_run(nullptr, &reason, nullptr), 0);
  EXPECT_EQ(reason, 15);
  uint32_t answer = 0;
  ASSERT_EQ(debug_read_u32(kMailbox, &answer), 0);
  EXPECT_EQ(answer, ~5u);
}

// The debugger's side of a link: the bytes it sends, then the end of the link.
struct gdb_link {
  std::string to_simulator;
  size_t taken = 0;
  std::string from_simulator;
};
int link_receive(void *user, uint8_t *buffer, int size, int *count) {
  auto *l = static_cast<gdb_link *>(user);
  if (l->taken >= l->to_simulator.size()) return 2;
  const size_t n = std::min(static_cast<size_t>(size), l->to_simulator.size() - l->taken);
  std::memcpy(buffer, l->to_simulator.data() + l->taken, n);
  l->taken += n;
  *count = static_cast<int>(n);
  return 0;
}
int link_send(void *user, const uint8_t *bytes, int length, int *sent) {
  static_cast<gdb_link *>(user)->from_simulator.append(reinterpret_cast<const char *>(bytes),
                                                       static_cast<size_t>(length));
  *sent = length;
  return 0;
}

TEST(Host, ADebuggerSessionOverTheHostsOwnBytes) {
  start("");
  // Read the registers, then detach; each reply acknowledged.
  gdb_link link{"$g#67+$D#44+", 0, ""};
  EXPECT_EQ(lib_gdb_custom_io(link_receive, link_send, &link), 0) << printed;
  EXPECT_EQ(link.taken, link.to_simulator.size());
  // The processors were set up for the session: the reply holds the PC at the program's
  // entry, register 68 of eight hex digits each.
  uint32_t pc = 0;
  ASSERT_EQ(lib_read_register(0, kRegPc, &pc), 0);
  char pc_hex[9];
  std::snprintf(pc_hex, sizeof pc_hex, "%08x", pc);
  const std::string &out = link.from_simulator;
  ASSERT_EQ(out.compare(0, 2, "+$"), 0) << out;
  ASSERT_GT(out.size(), 2u + 69 * 8);
  EXPECT_EQ(out.substr(2 + kRegPc * 8, 8), pc_hex) << out;
  EXPECT_NE(pc, 0u);
  const std::string tail = "+$OK#9a";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
  EXPECT_NE(printed.find("gdb: detached\n"), std::string::npos) << printed;
  // Missing functions are refused.
  EXPECT_EQ(lib_gdb_custom_io(nullptr, link_send, &link), 1);
}

std::string option_words;
int host_option(void *user, int count, char **words) {
  if (count < 2) return 0;
  option_words = std::string(static_cast<const char *>(user)) + ":" + words[0] + "=" + words[1];
  return 2;
}

TEST(Host, UserOptionsJoinTheCommandLine) {
  ASSERT_EQ(set_user_output(capture, nullptr), 0);
  static char tag[] = "host";
  struct row {
    const char *name;
    int rc;
    const char *message;
  };
  // A name that is taken, by the program or by the host, is refused when it is registered.
  const row rows[] = {
      {"hostopt", 1, "Could not register user option hostopt: Name must start with '-'\n"},
      {"-12", 1, "Could not register user option -12: Name must not be an integer\n"},
      {"-hostopt", 0, ""},
      {"-hostopt", 15, "Could not register user option -hostopt: Duplicate option\n"},
      {"-v", 15, "Could not register user option -v: Duplicate option\n"},
      {"-help", 15, "Could not register user option -help: Duplicate option\n"},
      {"-tclwt", 15, "Could not register user option -tclwt: Duplicate option\n"},
      {"-uart1", 15, "Could not register user option -uart1: Duplicate option\n"},
  };
  for (const row &r : rows) {
    printed.clear();
    const ziro_user_option o{tag,      host_option, r.name, "A host option", "A host option.\n",
                             "<value>"};
    EXPECT_EQ(user_option_register(&o), r.rc) << r.name;
    EXPECT_EQ(printed, r.message);
  }
  printed.clear();
  ASSERT_EQ(ziro_init(("-hostopt 42 " + image()).c_str()), 0) << printed;
  EXPECT_EQ(option_words, "host:-hostopt=42");
  // Once started, the same rule.
  printed.clear();
  const ziro_user_option late{tag, host_option, "-v", "", "", ""};
  EXPECT_EQ(user_option_register(&late), 15);
  EXPECT_EQ(printed, "Could not register user option -v: Duplicate option\n");
}

TEST(Host, AnUnknownOptionFailsTheStart) {
  ASSERT_EQ(set_user_output(capture, nullptr), 0);
  EXPECT_EQ(ziro_init("-no-such-option"), 1);
}

// A host callback that takes none of a text (it answers 0, or fails with -1): the
// command's output is a failed write rather than a text offered again for ever.
int host_answer = 0;
int answering(void *, const char *text, int length) {
  printed.append(text, static_cast<size_t>(length));
  return host_answer == 1 ? length : host_answer;
}

TEST(Host, AnOutputCallbackThatTakesNothingFailsTheWrite) {
  ASSERT_EQ(set_user_output(answering, nullptr), 0);
  host_answer = 1;
  ASSERT_EQ(ziro_init(image().c_str()), 0) << printed;
  for (int answer : {0, -1}) {
    host_answer = answer;
    printed.clear();
    EXPECT_EQ(ziro_cmd("puts hello"), 1) << answer;
    EXPECT_NE(printed.find("hello\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("error writing"), std::string::npos) << printed;
    EXPECT_EQ(ziro_cmd("run -t 1"), 0) << printed;
  }
  host_answer = 1;
  printed.clear();
  EXPECT_EQ(ziro_cmd("puts again"), 0);
  EXPECT_EQ(printed, "again\n");
}

int vcmd(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int rc = ziro_vcmdf(format, ap);
  va_end(ap);
  return rc;
}

template <typename T>
int with_out(int (*call)(T *)) {
  T value{};
  return call(&value);
}

// Every call that needs a system answers its error code and leaves the outputs alone; a
// command prints command_message.
void expect_answers_as_before_the_start(const char *command_message) {
  static gdb_link link;
  const call_case rows[] = {
      {"ziro_cmd", [] { return ziro_cmd("expr 1"); }, 1, command_message},
      {"ziro_cmdf", [] { return ziro_cmdf("expr %d", 1); }, 1, command_message},
      {"ziro_vcmdf", [] { return vcmd("expr %d", 1); }, 1, command_message},
      {"ziro_result_string", [] { return with_out(ziro_result_string); }, 1, ""},
      {"ziro_result_double", [] { return with_out(ziro_result_double); }, 1, ""},
      {"ziro_result_int64", [] { return with_out(ziro_result_int64); }, 1, ""},
      {"ziro_result_uint64", [] { return with_out(ziro_result_uint64); }, 1, ""},
      {"ziro_result_int", [] { return with_out(ziro_result_int); }, 1, ""},
      {"ziro_result_uint", [] { return with_out(ziro_result_uint); }, 1, ""},
      {"lib_run",
       [] {
         int reason = -7, signal = -7;
         const int rc = lib_run(nullptr, &reason, &signal);
         return reason == -7 && signal == -7 ? rc : 99;
       },
       1, ""},
      {"lib_get_stop_reason",
       [] {
         int reason = -7, signal = -7;
         const int rc = lib_get_stop_reason(&reason, &signal);
         return reason == -7 && signal == -7 ? rc : 99;
       },
       1, ""},
      {"lib_console_open", [] { return lib_console_open(); }, 1, ""},
      {"lib_console_close", [] { return lib_console_close(); }, 1, ""},
      {"lib_get_cpu_state",
       [] {
         int index = 0;
         uint32_t word = 0;
         const int rc = lib_get_cpu_state(nullptr, &index, &word);
         return index == -1 && word == 0xFFFFFFFFu ? rc : 99;
       },
       -1, ""},
      {"lib_read_register",
       [] {
         uint32_t v = 0;
         return lib_read_register(0, kRegPc, &v);
       },
       3, ""},
      {"lib_write_register", [] { return lib_write_register(0, kRegPc, 0); }, 3, ""},
      {"debug_read_u32",
       [] {
         uint32_t v = 5;
         const int rc = debug_read_u32(kMailbox, &v);
         return v == 0 ? rc : 99;
       },
       1, ""},
      {"debug_write_u32", [] { return debug_write_u32(kMailbox, 1); }, 1, ""},
      {"lib_memerr_get", [] { return lib_memerr_get(kMailbox); }, 0, ""},
      {"lib_memerr_set_correctable", [] { return lib_memerr_set_correctable(kMailbox, 1), 0; }, 0,
       ""},
      {"lib_memerr_set_uncorrectable", [] { return lib_memerr_set_uncorrectable(kMailbox), 0; }, 0,
       ""},
      {"lib_memerr_clear", [] { return lib_memerr_clear(), 0; }, 0, ""},
      {"lib_memerr_print", [] { return lib_memerr_print(), 0; }, 0, ""},
      {"lib_gdb_custom_io",
       [] {
         link = gdb_link{"$g#67+$D#44+", 0, ""};
         const int rc = lib_gdb_custom_io(link_receive, link_send, &link);
         return link.taken == 0 && link.from_simulator.empty() ? rc : 99;
       },
       1, ""},
  };
  for (const call_case &r : rows) {
    printed.clear();
    EXPECT_EQ(r.call(), r.rc) << r.name;
    EXPECT_EQ(printed, r.message) << r.name;
  }
  // The hooks are the host's and may be set at any time.
  lib_set_trap_callbacks(nullptr, nullptr);
  lib_set_access_callback(nullptr, nullptr);
}

void expect_no_system() {
  expect_answers_as_before_the_start("Could not access Tcl interpreter\n");
  EXPECT_EXIT(halt_and_exit(), testing::ExitedWithCode(0), "");
}

TEST(Host, NothingRunsBeforeTheStart) {
  ASSERT_EQ(set_user_output(capture, nullptr), 0);
  expect_no_system();
}

// A start that fails at its options, at its image and at its start-up commands leaves
// nothing behind, and the simulator does not start again in the same process.
struct named_options {
  const char *name;
  const char *options;  // IMAGE and HOME stand for the program and the home folder
  const char *expected;
};
std::string case_name(const testing::TestParamInfo<named_options> &info) { return info.param.name; }
void PrintTo(const named_options &o, std::ostream *os) { *os << o.options; }

class FailedStart : public testing::TestWithParam<named_options> {};

TEST_P(FailedStart, LeavesNothingBehind) {
  ASSERT_EQ(set_user_output(capture, nullptr), 0);
  std::string options = GetParam().options;
  const size_t at = options.find("IMAGE");
  if (at != std::string::npos) options.replace(at, 5, image());
  EXPECT_EQ(ziro_init(options.c_str()), 1) << printed;
  EXPECT_NE(printed.find(GetParam().expected), std::string::npos) << printed;
  expect_no_system();
  printed.clear();
  EXPECT_EQ(ziro_init(image().c_str()), ZIRO_INIT_CALLED_BEFORE);
  EXPECT_EQ(printed, "ziro_init can only be called once per process\n");
  expect_no_system();
}

INSTANTIATE_TEST_SUITE_P(
    Host, FailedStart,
    testing::Values(
        named_options{"UnknownOption", "-no-such-option IMAGE", "-no-such-option: Unknown option"},
        named_options{"MissingImage", "/no/such/image.elf", "/no/such/image.elf"},
        named_options{"FailingCommand", "-uout 0 -e \"error boom\" IMAGE", "boom\n"},
        named_options{"FailingCommandThreaded", "-tclwt -e \"error boom\" IMAGE", "boom\n"}),
    case_name);

TEST(Host, ATextThatCannotBeSplitLeavesTheStartOpen) {
  ASSERT_EQ(set_user_output(capture, nullptr), 0);
  EXPECT_EQ(ziro_init("\"unclosed"), 1);
  EXPECT_EQ(printed, "Could not tokenize: \"unclosed\nError tokenizing ziro_init argument\n");
  expect_no_system();
  start("");
}

// Two threads start the simulator at once: one starts it, the other is told that it has
// been. The exit status says whether they did; the clean-up at exit is left out, as the
// session's thread has ended.
void start_from_two_threads_and_exit() {
  set_user_output(capture, nullptr);
  std::atomic<bool> go{false};
  int codes[2] = {-1, -1};
  std::thread starters[2];
  for (int i = 0; i < 2; ++i)
    starters[i] = std::thread([&go, &codes, i] {
      while (!go.load()) std::this_thread::yield();
      codes[i] = ziro_init(image().c_str());
    });
  go = true;
  for (std::thread &t : starters) t.join();
  const bool once =
      std::min(codes[0], codes[1]) == 0 &&
      std::max(codes[0], codes[1]) == ZIRO_INIT_CALLED_BEFORE &&
      printed.find("ziro_init can only be called once per process\n") != std::string::npos;
  std::_Exit(once ? 0 : 1);
}

// Each start is a process of its own, several times over: the race shows only now and then.
TEST(Host, TwoThreadsStartingAtOnceStartItOnce) {
  for (int round = 0; round < 8; ++round)
    EXPECT_EXIT(start_from_two_threads_and_exit(), testing::ExitedWithCode(0), "") << round;
}

TEST(Host, StartsOnlyOnce) {
  start("");
  printed.clear();
  EXPECT_EQ(ziro_init(image().c_str()), ZIRO_INIT_CALLED_BEFORE);
  EXPECT_EQ(printed, "ziro_init can only be called once per process\n");
  EXPECT_EQ(ziro_cmd("expr 1"), 0);
}

// The host owns the process: exit and quit fail with a message, and the session goes on.
TEST(Host, ExitAndQuitFailWithAMessage) {
  start("");
  const std::string message =
      "Not possible in library mode: the host ends the simulator with halt_and_exit";
  for (const char *command : {"exit 3", "quit", "exit", "if 1 {exit 0}"}) {
    printed.clear();
    EXPECT_EQ(ziro_cmd(command), 1) << command;
    EXPECT_EQ(result_text(), message) << command;
    EXPECT_EQ(printed, message + "\n") << command;
  }
  EXPECT_EQ(ziro_cmd("error {host asked}"), 1);
  EXPECT_EQ(result_text(), "host asked");
  EXPECT_EQ(ziro_cmd("expr 6*7"), 0);
  EXPECT_EQ(result_text(), "42");
}

TEST(Host, TerminalsAttachOnce) {
  start("");
  EXPECT_EQ(lib_console_close(), 1);
  EXPECT_EQ(lib_console_open(), 0);
  EXPECT_EQ(lib_console_open(), 1);
  ASSERT_EQ(debug_write_u32(kMailbox + 4, 1), 0);
  boot();
  int reason = -1;
  ASSERT_EQ(lib_run(nullptr, &reason, nullptr), 0);
  EXPECT_EQ(reason, 15);
  EXPECT_EQ(lib_console_close(), 0);
  EXPECT_EQ(lib_console_close(), 1);
}

TEST(Host, AThreadedSessionServesOtherThreads) {
  start("-tclwt");
  ASSERT_EQ(debug_write_u32(kMailbox + 4, 0x99), 0);
  // Commands from a thread of the host's own, one after another, each evaluated on the
  // session's thread; the simulation runs there too.
  int codes[3] = {-1, -1, -1};
  std::string results[3];
  std::thread host([&] {
    codes[0] = ziro_cmd("set ::ziro_shell");
    results[0] = result_text();
    codes[1] = ziro_cmd("run");
    codes[2] = ziro_cmdf("expr {%u & 0xff}", 0xFFFFFF66u);
    results[2] = result_text();
  });
  host.join();
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(results[0], "lib");
  EXPECT_EQ(codes[1], 0) << printed;
  EXPECT_EQ(codes[2], 0);
  EXPECT_EQ(results[2], "102");
  uint32_t answer = 0;
  ASSERT_EQ(debug_read_u32(kMailbox, &answer), 0);
  EXPECT_EQ(answer, ~0x99u);
  uint32_t o0 = 0;
  ASSERT_EQ(lib_read_register(0, kRegO0, &o0), 0);
  EXPECT_EQ(o0, 0x99u);
  // And from the starting thread.
  EXPECT_EQ(ziro_cmd("expr 2+2"), 0);
  EXPECT_EQ(result_text(), "4");
  uint32_t psr = 0;
  EXPECT_EQ(lib_read_register(0, kRegPsr, &psr), 0);
}

TEST(Host, AWatchpointStopGivesTheWatchedAddress) {
  start("");
  ASSERT_EQ(debug_write_u32(kMailbox + 4, 0x5A), 0);
  boot();
  ASSERT_EQ(ziro_cmdf("bp watch 0x%x", kMailbox), 0) << printed;
  int reason = -1;
  ASSERT_EQ(lib_run(nullptr, &reason, nullptr), 0);
  EXPECT_EQ(reason, 5);
  uint32_t pc = 0, word = 0;
  int index = -1;
  EXPECT_EQ(lib_get_cpu_state(&pc, &index, &word), 1);
  EXPECT_EQ(pc, kMailbox);
  EXPECT_GT(index, 0);
  EXPECT_EQ(word, ~0x5Au);
  uint32_t processor_pc = 0;
  ASSERT_EQ(lib_read_register(0, kRegPc, &processor_pc), 0);
  EXPECT_NE(processor_pc, kMailbox);
}

// The configuration file and the rc file of the home folder belong to the ziro program:
// the library reads a configuration file only when "-cfg" names it.
class HomeFiles : public testing::TestWithParam<named_options> {};

TEST_P(HomeFiles, AreNotRead) {
  std::string home = (std::filesystem::temp_directory_path() / "ziro-host-XXXXXX").string();
  ASSERT_NE(mkdtemp(home.data()), nullptr);
  std::ofstream(home + "/.zirocfg") << "-freq 40\n";
  std::ofstream(home + "/.zirorc") << "set ::rc_ran 1\n";
  setenv("HOME", home.c_str(), 1);
  std::string options = GetParam().options;
  const size_t at = options.find("HOME");
  if (at != std::string::npos) options.replace(at, 4, home);
  start(options);
  EXPECT_NE(printed.find(GetParam().expected), std::string::npos) << printed;
  EXPECT_EQ(ziro_cmd("info exists ::rc_ran"), 0);
  EXPECT_EQ(result_text(), "0");
  std::filesystem::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Host, HomeFiles,
                         testing::Values(named_options{"ByDefault", "",
                                                       "system frequency: 50.000 MHz\n"},
                                         named_options{"UnlessNamed", "-cfg HOME/.zirocfg",
                                                       "system frequency: 40.000 MHz\n"}),
                         case_name);

// Ctrl-C of a host that leaves SIGINT alone: the library sends it to itself when the run is
// under way (at an UNIMP word that the access hook lets pass), then the processor spins.
std::atomic<int> interrupts_sent{0};
int interrupt_here(void *, int, uint32_t, uint32_t **, uint32_t *) {
  interrupts_sent++;
  kill(getpid(), SIGINT);
  return 0;
}

// The run calls at_unimp at its first instruction (the access hook lets the UNIMP word pass),
// then the processor spins.
void spin_after_unimp(ziro_access_fn at_unimp) {
  uint32_t pc = 0, npc = 0;
  ASSERT_EQ(lib_read_register(0, kRegPc, &pc), 0);
  ASSERT_EQ(lib_read_register(0, kRegPc + 1, &npc), 0);
  ASSERT_EQ(debug_write_u32(pc, 0), 0);                 // unimp
  ASSERT_EQ(debug_write_u32(npc, 0x10800000u), 0);      // ba .
  ASSERT_EQ(debug_write_u32(npc + 4, 0x01000000u), 0);  // nop
  lib_set_access_callback(at_unimp, nullptr);
}

struct interrupt_case {
  const char *name;
  const char *options;
  bool by_command;  // ziro_cmd "cont" rather than lib_run
  bool from_thread;
};

void PrintTo(const interrupt_case &c, std::ostream *os) { *os << c.options; }

class CtrlC : public testing::TestWithParam<interrupt_case> {};

TEST_P(CtrlC, StopsTheRunAndReturnsToTheHost) {
  const interrupt_case c = GetParam();
  start(c.options);
  boot();
  spin_after_unimp(interrupt_here);
  int rc = -1, reason = -1, signal = -1;
  std::string result;
  auto run = [&] {
    if (c.by_command) {
      rc = ziro_cmd("cont");
      result = result_text();
    } else {
      rc = lib_run(nullptr, &reason, &signal);
    }
  };
  if (c.from_thread)
    std::thread(run).join();
  else
    run();
  EXPECT_EQ(interrupts_sent.load(), 1);
  EXPECT_EQ(rc, 0) << printed;
  if (c.by_command) {
    EXPECT_EQ(result, "SIGINT SIGINT");
  } else {
    EXPECT_EQ(reason, 2);
    EXPECT_EQ(signal, SIGINT);
  }
  // The host goes on; the session too.
  EXPECT_EQ(ziro_cmd("expr 6*7"), 0);
  EXPECT_EQ(result_text(), "42");
}

INSTANTIATE_TEST_SUITE_P(
    Host, CtrlC,
    testing::Values(interrupt_case{"LibRun", "", false, false},
                    interrupt_case{"Command", "", true, false},
                    interrupt_case{"CommandFromAHostThread", "-tclwt", true, true},
                    interrupt_case{"LibRunThreaded", "-tclwt", false, false}),
    [](const testing::TestParamInfo<interrupt_case> &info) { return info.param.name; });

// A run under way: the access hook at its first instruction tells the host's other threads.
std::atomic<bool> run_under_way{false};
int note_run(void *, int, uint32_t, uint32_t **, uint32_t *) {
  run_under_way = true;
  return 0;
}
void await_run() {
  for (int i = 0; i < 120000 && !run_under_way.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// One host thread runs the simulation while a second writes and reads a memory word and
// reads a timer's scaler, and a third writes and reads a register and reads the PC: each
// call is made whole, between the runs.
TEST(Host, OneThreadRunsWhileOthersUseMemoryAndRegisters) {
  start("-tclwt");
  boot();
  spin_after_unimp(note_run);
  constexpr uint32_t kCalls = 200;
  std::atomic<bool> done{false};
  std::atomic<int> runs{0}, failures{0};
  std::thread runner([&] {
    while (!done.load()) {
      const ziro_duration d{1, 0, 20000};
      if (lib_run(&d, nullptr, nullptr) != 0) failures++;
      runs++;
    }
  });
  std::thread memory([&] {
    await_run();
    for (uint32_t i = 0; i < kCalls; ++i) {
      uint32_t v = ~i, scaler = 0;
      if (debug_write_u32(kMailbox + 16, i) != 0 || debug_read_u32(kMailbox + 16, &v) != 0 ||
          v != i || debug_read_u32(kTimerScaler, &scaler) != 0)
        failures++;
    }
  });
  std::thread registers([&] {
    await_run();
    for (uint32_t i = 0; i < kCalls; ++i) {
      uint32_t v = ~i, pc = 0;
      if (lib_write_register(0, kRegG1, i) != 0 || lib_read_register(0, kRegG1, &v) != 0 ||
          v != i || lib_read_register(0, kRegPc, &pc) != 0)
        failures++;
    }
  });
  memory.join();
  registers.join();
  done = true;
  runner.join();
  EXPECT_EQ(failures.load(), 0) << printed;
  EXPECT_GT(runs.load(), 0);
}

// A command and a memory read from another thread during a run are made after it: the
// command reads the timer's scaler, which the run counts down.
TEST(Host, ACommandAndAReadFromAnotherThreadDuringARunFollowIt) {
  start("-tclwt");
  boot();
  ASSERT_EQ(debug_write_u32(kMailbox + 16, 0x77), 0);
  spin_after_unimp(note_run);
  int codes[2] = {-1, -1};
  uint32_t word = 0;
  std::thread other([&] {
    await_run();
    codes[0] = ziro_cmd("set ::kestor0::scaler");
    codes[1] = debug_read_u32(kMailbox + 16, &word);
  });
  const ziro_duration d{1, 0, 1000000};
  int reason = -1;
  EXPECT_EQ(lib_run(&d, &reason, nullptr), 0);
  other.join();
  EXPECT_EQ(reason, 19);
  EXPECT_EQ(codes[0], 0) << printed;
  EXPECT_EQ(codes[1], 0);
  EXPECT_EQ(word, 0x77u);
}

// Without a thread of its own the session takes calls only from the thread that started it:
// from another one they answer as before the start, and halt_and_exit returns.
TEST(Host, AnUnthreadedSessionRefusesOtherThreads) {
  start("");
  ASSERT_EQ(debug_write_u32(kMailbox + 4, 7), 0);
  std::thread([] { expect_answers_as_before_the_start(""); }).join();
  uint32_t word = 0;
  EXPECT_EQ(debug_read_u32(kMailbox + 4, &word), 0);
  EXPECT_EQ(word, 7u);
  EXPECT_EQ(ziro_cmd("expr 6*7"), 0);
  EXPECT_EQ(result_text(), "42");
  // The process goes on to its own end (the test in a process of its own started afresh:
  // this one has threads).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::thread(halt_and_exit).join();
        std::exit(3);
      },
      testing::ExitedWithCode(3), "");
}

// halt_and_exit during a run ends the process with status 0, from another thread as from
// the run's own hook.
struct halt_case {
  const char *name;
  const char *options;
  bool by_command;  // ziro_cmd "cont" rather than lib_run
  bool from_hook;
};

int halt_at_unimp(void *, int, uint32_t, uint32_t **, uint32_t *) {
  halt_and_exit();
  return 0;
}

void halt_during_a_run(const halt_case &c) {
  start(c.options);
  boot();
  spin_after_unimp(c.from_hook ? halt_at_unimp : note_run);
  if (!c.from_hook)
    std::thread([] {
      await_run();
      halt_and_exit();
    }).detach();
  if (c.by_command)
    ziro_cmd("cont");
  else
    lib_run(nullptr, nullptr, nullptr);
  for (;;) pause();
}

TEST(Host, HaltAndExitDuringARunEndsTheProcess) {
  const halt_case cases[] = {{"from another thread during lib_run", "-tclwt", false, false},
                             {"from another thread during a command", "-tclwt", true, false},
                             {"from the run's hook", "-tclwt", false, true},
                             {"from the run's hook, unthreaded", "", false, true}};
  for (const halt_case &c : cases)
    EXPECT_EXIT(halt_during_a_run(c), testing::ExitedWithCode(0), "") << c.name;
}

// Ctrl-C during a script that loops in Tcl alone cancels it, and one during a wait for the
// writer of a FIFO ends the wait; the host goes on.
struct script_case {
  const char *name;
  const char *options;
  const char *script;  // FIFO stands for a FIFO without a writer
  const char *result;
};
class CtrlCScript : public testing::TestWithParam<script_case> {};

std::string with_fifo(std::string text, const std::string &fifo) {
  for (size_t at = text.find("FIFO"); at != std::string::npos; at = text.find("FIFO", at))
    text.replace(at, 4, fifo);
  return text;
}

// Whether a thread of the process waits for the FIFO's writer: in its open, or with it open.
bool waits_for(const std::string &fifo) {
  std::error_code e;
  for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd", e))
    if (std::filesystem::read_symlink(fd.path(), e) == fifo) return true;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", e)) {
    std::string wchan;
    std::ifstream(task.path() / "wchan") >> wchan;
    if (wchan == "fifo_open" || wchan == "wait_for_partner") return true;
  }
  return false;
}

TEST_P(CtrlCScript, CancelsIt) {
  std::string folder = (std::filesystem::temp_directory_path() / "ziro-host-XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  const std::string fifo = folder + "/wait.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  start(GetParam().options);
  // A wait for the FIFO gets its Ctrl-C from a host thread once it waits.
  std::thread interrupter;
  if (std::strstr(GetParam().script, "FIFO"))
    interrupter = std::thread([&fifo] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!waits_for(fifo) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // To this thread: one blocked in a system call may take it late (ThreadSanitizer
      // holds signals back until the call returns).
      raise(SIGINT);
    });
  EXPECT_EQ(ziro_cmd(with_fifo(GetParam().script, fifo).c_str()), 1);
  if (interrupter.joinable()) interrupter.join();
  EXPECT_EQ(result_text(), with_fifo(GetParam().result, fifo));
  EXPECT_EQ(ziro_cmd("expr 6*7"), 0);
  EXPECT_EQ(result_text(), "42");
  std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Host, CtrlCScript,
    testing::Values(script_case{"Loop", "", "exec kill -INT [pid]; while 1 {}", "eval canceled"},
                    script_case{"LoopThreaded", "-tclwt", "exec kill -INT [pid]; while 1 {}",
                                "eval canceled"},
                    script_case{"FifoOpen", "", "open {FIFO} r",
                                "couldn't open \"FIFO\": interrupted system call"},
                    script_case{"FifoSourceThreaded", "-tclwt", "source {FIFO}",
                                "couldn't read file \"FIFO\": interrupted system call"}),
    [](const testing::TestParamInfo<script_case> &info) { return info.param.name; });

// Ctrl-C while a command that runs the simulation is not running it (here while "run" prints
// where it starts) stops nothing and leaves the host alone: the command ends, the host goes on.
bool interrupt_at_report = false;
int interrupt_at_the_start_line(void *, const char *text, int length) {
  capture(nullptr, text, length);
  if (interrupt_at_report && std::strstr(printed.c_str(), "Initializing and starting")) {
    interrupt_at_report = false;
    kill(getpid(), SIGINT);
    // The signal thread takes it while the command still runs.
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return length;
}

void interrupt_between_a_run_and_the_commands_end() {
  ASSERT_EQ(set_user_output(interrupt_at_the_start_line, nullptr), 0);
  ASSERT_EQ(ziro_init(image().c_str()), 0) << printed;
  boot();
  printed.clear();
  interrupt_at_report = true;
  alarm(120);  // a hang ends the child rather than the test run
  ziro_cmd("run 10");
  const bool goes_on = ziro_cmd("expr 6*7") == 0 && result_text() == "42";
  std::_Exit(goes_on ? 7 : 8);
}

TEST(Host, CtrlCBetweenACommandsRunAndItsEndLeavesTheHostAlone) {
  EXPECT_EXIT(interrupt_between_a_run_and_the_commands_end(), testing::ExitedWithCode(7), "");
}

// A port of 127.0.0.1 that the system gives no other program while the test runs: it stays
// bound here, not listening and with address reuse, which the server's bind asks for too.
int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  const int on = 1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  const bool bound = setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                     bind(s, reinterpret_cast<sockaddr *>(&a), size) == 0 &&
                     getsockname(s, reinterpret_cast<sockaddr *>(&a), &size) == 0;
  if (!bound) close(s);
  return bound ? ntohs(a.sin_port) : 0;
}

// Whether this process listens on the port.
bool listens_here(int port) {
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    int listening = 0;
    socklen_t size = sizeof listening;
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0 &&
        a.sin_family == AF_INET && ntohs(a.sin_port) == port)
      return true;
  }
  return false;
}

// The port of the gdb command under way, until the command announced its server.
std::atomic<int> serving_port{0};

// Ctrl-C once the debugger server waits for a client: it ends the wait, and the command. A
// server whose port another program took first does not wait: its command fails.
int interrupt_at_the_server(void *, const char *text, int length) {
  capture(nullptr, text, length);
  const int port = serving_port.load();
  std::unique_lock<std::mutex> g(printed_lock);
  if (port != 0 && printed.find("gdb interface: using port " + std::to_string(port) + "\n") !=
                       std::string::npos) {
    serving_port.store(0);
    g.unlock();
    if (listens_here(port)) kill(getpid(), SIGINT);
  }
  return length;
}

// Ctrl-C outside a run ends the host after the clean-up, also after a gdb command whose wait
// for a client a Ctrl-C ended: the command leaves no debugger link armed to take it.
void interrupt_outside_a_run(bool after_gdb) {
  alarm(120);  // a hang ends the child rather than the test run
  if (after_gdb) {
    ASSERT_EQ(set_user_output(interrupt_at_the_server, nullptr), 0);
    ASSERT_EQ(ziro_init(image().c_str()), 0) << printed;
    // A port another program took first is chosen again.
    const std::string taken = "soc_alloc: bind/listen failed (" + std::to_string(EADDRINUSE) +
                              ", " + std::strerror(EADDRINUSE) + ")";
    for (int starts = 1;; ++starts) {
      const int port = free_port();
      ASSERT_NE(port, 0);
      serving_port.store(port);
      if (ziro_cmd(("gdb " + std::to_string(port)).c_str()) == 0) break;
      ASSERT_EQ(result_text(), taken) << printed;
      ASSERT_LT(starts, 5) << printed;
    }
  } else {
    start("");
  }
  kill(getpid(), SIGINT);
  for (;;) pause();
}

TEST(Host, CtrlCOutsideARunEndsTheHostAfterTheCleanUp) {
  for (bool after_gdb : {false, true})
    EXPECT_EXIT(interrupt_outside_a_run(after_gdb), testing::ExitedWithCode(0), "")
        << (after_gdb ? "after a gdb command" : "right after the start");
}

// A host's own handlers stay in place and get their signals; of those it leaves alone, only
// SIGINT gets the library's handler, and the library blocks none.
std::atomic<int> host_handled[32];
void host_handler(int sig) { host_handled[sig]++; }

TEST(Host, TheHostKeepsItsSignals) {
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int sig : signals) signal(sig, host_handler);
  start("");
  for (int sig : signals) {
    struct sigaction now {};
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, host_handler) << sig;
    kill(getpid(), sig);
    for (int i = 0; i < 500 && host_handled[sig].load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(host_handled[sig].load(), 1) << sig;
  }
  EXPECT_EQ(ziro_cmd("expr 1"), 0);
}

TEST(Host, OnlyCtrlCIsTakenFromAHostThatLeavesItsSignalsAlone) {
  start("");
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction now {};
    ASSERT_EQ(sigaction(sig, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler == SIG_DFL, sig != SIGINT) << sig;
  }
  sigset_t blocked;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) EXPECT_FALSE(sigismember(&blocked, sig));
}

}  // namespace
