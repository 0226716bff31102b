// A host program that links libziro: each test is its own process (one simulator per
// process), started with the mailbox program of target/lib.
#include <gtest/gtest.h>
#include <ziro/ziro.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kMailbox = 0x40400000;
constexpr int kRegG1 = 1, kRegO0 = 8, kRegPsr = 65, kRegPc = 68;

std::string image() {
  const char *dir = std::getenv("ZIRO_TARGET_DIR");
  return std::string(dir ? dir : "target") + "/mailbox.elf";
}

// Everything the simulator prints.
std::string printed;
int capture(void *, const char *text, int length) {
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
  struct bad {
    int cpu, number, rc;
  };
  for (const bad &b : {bad{0, 500, 1}, bad{0, -1, 1}, bad{7, kRegPc, 3}, bad{-1, kRegPc, 3}}) {
    uint32_t v = 0;
    EXPECT_EQ(lib_read_register(b.cpu, b.number, &v), b.rc) << b.cpu << " " << b.number;
    EXPECT_EQ(lib_write_register(b.cpu, b.number, 0), b.rc) << b.cpu << " " << b.number;
  }
  // Memory nowhere mapped.
  EXPECT_EQ(debug_read_u32(0xF0000000u, &word), 1);
  EXPECT_EQ(word, 0u);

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
  const row rows[] = {
      {"hostopt", 1, "Could not register user option hostopt: Name must start with '-'\n"},
      {"-12", 1, "Could not register user option -12: Name must not be an integer\n"},
      {"-hostopt", 0, ""},
  };
  for (const row &r : rows) {
    printed.clear();
    const ziro_user_option o{tag,      host_option, r.name, "A host option", "A host option.\n",
                             "<value>"};
    EXPECT_EQ(user_option_register(&o), r.rc) << r.name;
    EXPECT_EQ(printed, r.message);
  }
  ASSERT_EQ(ziro_init(("-hostopt 42 " + image()).c_str()), 0) << printed;
  EXPECT_EQ(option_words, "host:-hostopt=42");
}

TEST(Host, AnUnknownOptionFailsTheStart) {
  ASSERT_EQ(set_user_output(capture, nullptr), 0);
  EXPECT_EQ(ziro_init("-no-such-option"), 1);
}

TEST(Host, NothingRunsBeforeTheStart) {
  ASSERT_EQ(set_user_output(capture, nullptr), 0);
  printed.clear();
  EXPECT_EQ(ziro_cmd("expr 1"), 1);
  EXPECT_EQ(printed, "Could not access Tcl interpreter\n");
  const char *text = nullptr;
  EXPECT_EQ(ziro_result_string(&text), 1);
  uint32_t v = 0;
  EXPECT_EQ(lib_read_register(0, kRegPc, &v), 3);
  EXPECT_EQ(debug_read_u32(kMailbox, &v), 1);
  EXPECT_EQ(lib_memerr_get(kMailbox), 0);
  EXPECT_EQ(lib_get_cpu_state(nullptr, nullptr, nullptr), -1);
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

}  // namespace
