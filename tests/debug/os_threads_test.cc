// The threads the debugger link is shown: RTEMS stand-ins (target/threads)
// with their thread tables at each version's offsets, bare metal with one
// thread per processor, Linux recognised by its symbols, and the switches
// that turn thread support off or force bare metal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/machine.h"
#include "core/run_loop.h"
#include "core/symbol_lookup.h"
#include "debug/os_thread_settings.h"
#include "debug/os_threads.h"
#include "debug/os_threads_linux.h"
#include "debug/os_threads_rtems.h"
#include "debug/registers.h"
#include "debug/symbols.h"
#include "libloader/loader/image_load.h"
#include "system/cpu_memory.h"
#include "system/machine.h"
#include "system/target_memory.h"
#include "tests/common/test_image.h"
#include "tests/debug/program_fixture.h"

namespace {

using systest::take_output;

constexpr int32_t IDLE = 0x09010001, UI1 = 0x0a010001, TA1 = 0x0a010002, TA2 = 0x0a010003,
                  TA3 = 0x0a010004, POSIX1 = 0x0b010001;

using systest::write_be;

// Runs the thread programs and lists what the debugger link would see.
class OsThreads : public debugtest::ProgramTest {
 protected:
  void TearDown() override {
    // Restores the default settings so that a test forcing bare metal, no threads or a version
    // does not affect the next test.
    os_threads_config = os_thread_settings{};
    ProgramTest::TearDown();
  }
  cpu_state *cpu0() { return &cpu_array()[0]; }

  // Loads a program of target/threads on a system with the options.
  void load(const char *program,
            std::initializer_list<std::pair<const char *, const char *>> options = {}) {
    build(options);
    load_again(program);
  }
  // Loads another program on the same system.
  void load_again(const char *program) {
    // Thread detection runs on each loaded image's path, so the kind is found again for every
    // program loaded.
    load_program(program, [](const std::string &path) { os_threads_detect(path.c_str()); });
  }
  // A failed lookup fails the test but still returns 0.
  uint32_t symbol(const char *name) {
    uint32_t address = 0;
    EXPECT_EQ(symbol_lookup(name, &address), 0) << name;
    return address;
  }
  // Runs an RTEMS stand-in until its executing task spins (scenario 1: in
  // work(); 2: inside _Thread_Dispatch; 3: inside _CPU_Context_restore_heir).
  void run_rtems(const char *program, int scenario = 1,
                 std::initializer_list<std::pair<const char *, const char *>> options = {}) {
    load(program, options);
    // The program reads this variable to choose where its executing task spins, so it must be
    // written before the run starts.
    write_be(symbol("scenario"), static_cast<uint32_t>(scenario));
    uint32_t bp = 0;
    ASSERT_EQ(breakpoint_address_from_text(cpu0(), "spin", &bp), 0);
    run_to_breakpoint(bp);
    // Clears processor 0's breakpoint count after the stop, so the breakpoint on spin no longer
    // stops it.
    cpu0()->bp_count = 0;
    ASSERT_EQ(cpu0()->pc, bp);
  }
  std::vector<os_thread_entry> list(int maximum = OS_THREADS_MAX) {
    // Exactly the room asked for, so that a write beyond it is caught.
    std::vector<os_thread_entry> entries(static_cast<size_t>(maximum));
    const int n = os_threads_list(entries.data(), maximum);
    // A negative count, such as the -1 for RTEMS without POSIX threads, becomes an empty vector.
    entries.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return entries;
  }
};

TEST_F(OsThreads, RtemsThreadsAsTheDebuggerSeesThem) {
  run_rtems("rtems410");
  EXPECT_EQ(os_threads_kind(), OS_THREADS_RTEMS);
  EXPECT_EQ(os_threads_current(0), TA1);
  const uint32_t entry_of_ta3 = symbol("Task_3_body");
  const struct {
    int32_t id;
    const char *name;
    const char *state;
    bool running;
  } expected[] = {
      {IDLE, "Int.", "ready", false}, {UI1, "UI1 ", "delay", false},
      {TA1, "TA1 ", "ready", true},   {TA2, "TA2 ", "susp", false},
      {TA3, "TA  ", "dorm", false},   {POSIX1, "    ", "Wsem", false},
  };
  const std::vector<os_thread_entry> threads = list();
  ASSERT_EQ(threads.size(), std::size(expected));
  for (size_t i = 0; i < threads.size(); ++i) {
    const os_thread_entry &t = threads[i];
    const auto &e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(t.id, e.id);
    // Positions are 1-based list indices. Only the running task maps to a processor, and
    // thread_list_find returns a pointer into the same array.
    EXPECT_EQ(t.position, static_cast<int32_t>(i + 1));
    EXPECT_STREQ(t.name, e.name);
    EXPECT_STREQ(os_threads_extra_text(&t), e.state);
    EXPECT_EQ(os_threads_cpu(t.id), e.running ? current_cpu() : nullptr);
    EXPECT_EQ(thread_list_find(threads.data(), static_cast<int>(threads.size()), t.id), &t);
  }
  EXPECT_EQ(threads[2].pc, cpu0()->pc) << "the executing task is where processor 0 is";
  EXPECT_EQ(threads[4].pc, entry_of_ta3) << "a task that never ran is at its entry point";
  // An id absent from the list gives nullptr.
  EXPECT_EQ(thread_list_find(threads.data(), static_cast<int>(threads.size()), 0x0a0100ff),
            nullptr);
}

TEST_F(OsThreads, SavedRegistersOfASwitchedOutTask) {
  run_rtems("rtems48");
  uint32_t r[72];
  ASSERT_EQ(os_threads_registers(TA2, r), 0);
  // The stand-in saved g1-o7 as 0xc0de05nn, nn the context word.
  EXPECT_EQ(r[0], 0u);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(r[i], 0xc0de0500u | static_cast<uint32_t>(i)) << "g" << i;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(r[8 + i], 0xc0de0518u + static_cast<uint32_t>(i)) << "o" << i;
    EXPECT_EQ(r[16 + i], 0xc0de0508u + static_cast<uint32_t>(i)) << "l" << i;
    EXPECT_EQ(r[24 + i], 0xc0de0510u + static_cast<uint32_t>(i)) << "i" << i;
  }
  EXPECT_EQ(r[REGNUM_PSR], 0xf30010e5u);
  EXPECT_EQ(r[REGNUM_PC], r[15]) << "pc is the saved %o7";
  EXPECT_EQ(r[REGNUM_NPC], 0u);

  // Every word is set to 0xff first, so the never-ran case proves that all 72 words are written,
  // each as 0.
  std::memset(r, 0xff, sizeof r);
  ASSERT_EQ(os_threads_registers(TA3, r), 0) << "a task that never ran";
  for (uint32_t v : r) EXPECT_EQ(v, 0u);
}

TEST_F(OsThreads, NoThreadsInsideTheThreadSwitch) {
  run_rtems("rtems410", 2);
  // Inside the switch, the kind drops to none, the current thread is -1 and the list is empty.
  EXPECT_EQ(os_threads_kind(), OS_THREADS_NONE);
  EXPECT_EQ(os_threads_current(0), -1);
  EXPECT_TRUE(list().empty());
}

TEST_F(OsThreads, NoThreadsWhileTheNextThreadIsRestored) {
  run_rtems("rtems410", 3);
  EXPECT_EQ(os_threads_kind(), OS_THREADS_NONE);
  EXPECT_EQ(os_threads_current(0), -1);
  EXPECT_TRUE(list().empty());
}

TEST_F(OsThreads, RtemsWithoutPosixThreadsListsNothing) {
  run_rtems("rtems410_no_posix");
  EXPECT_EQ(os_threads_kind(), OS_THREADS_RTEMS);
  std::vector<os_thread_entry> entries(OS_THREADS_MAX);
  // The list returns -1 here, although the kind is still RTEMS.
  EXPECT_EQ(os_threads_list(entries.data(), OS_THREADS_MAX), -1);
}

TEST_F(OsThreads, ListStaysWithinItsRoomWithMoreThreads) {
  // 2 internal, 300 classic and 1 POSIX thread.
  run_rtems("rtems410_many");
  // Even with 303 threads, a room of 3 or 1 yields exactly that many entries, and the last
  // position equals the room.
  for (int room : {OS_THREADS_MAX, 3, 1}) {
    const std::vector<os_thread_entry> threads = list(room);
    EXPECT_EQ(threads.size(), static_cast<size_t>(room));
    EXPECT_EQ(threads.back().position, room);
  }
  // Threads beyond the list are still found by id.
  os_thread_entry last{};
  // A found thread returns 1 and fills the entry; id 301 lies past the classic threads and gives
  // 0.
  EXPECT_EQ(rtems_thread_find(0x0a010000 + 300, &last), 1);
  EXPECT_STREQ(last.name, "T294");
  EXPECT_EQ(rtems_thread_find(POSIX1, nullptr), 1);
  EXPECT_EQ(rtems_thread_find(0x0a010000 + 301, nullptr), 0);
}

TEST_F(OsThreads, RunTimeTextAtTheMinuteAndTheHour) {
  // RTEMS 4.8 keeps a thread's CPU time at 144 of its control block: seconds, nanoseconds.
  run_rtems("rtems48");
  // Entry 2 is TA1; its control block address locates the time words.
  const uint32_t tcb = list()[2].tcb;
  const struct {
    uint32_t seconds;
    const char *text;
  } cases[] = {{59, "59.000000"},
               {60, "1:0.000000"},
               {3599, "59:59.000000"},
               {3600, "1:0:0.000000"},
               {3601, "1:0:1.000000"}};
  for (const auto &c : cases) {
    // Nanoseconds are zeroed, so only the seconds shape the text. For example, 3601 seconds gives
    // 1:0:1.000000, with minutes and seconds below the hour not zero-padded.
    write_be(tcb + 144, c.seconds);
    write_be(tcb + 148, 0);
    take_output();
    ASSERT_GE(rtems_print_threads(), 0);
    const std::string out = take_output();
    char column[32];
    // The time sits right-aligned in 14 characters between bars in TA1's row.
    std::snprintf(column, sizeof column, "|%14s |", c.text);
    const size_t line = out.find("TA1 ");
    ASSERT_NE(line, std::string::npos) << out;
    EXPECT_NE(out.substr(line, out.find('\n', line) - line).find(column), std::string::npos)
        << c.seconds << "\n"
        << out;
  }
}

TEST_F(OsThreads, VersionFromTheVersionText) {
  load("rtems410");
  const uint32_t text = symbol("_RTEMS_version");
  const struct {
    const char *bytes;  // written without a terminating zero
    int version;
  } cases[] = {
      {"rtems-4.10.2(SPARC)", RTEMS_VERSION_410},
      {"rtems-4.9.0", RTEMS_VERSION_410},
      {"rtems-4.8.1", RTEMS_VERSION_48},
      {"rtems-4.7.3", RTEMS_VERSION_48},
      {"rtems-4.6.99", RTEMS_VERSION_46},
      {"rtems-5.1.0", RTEMS_VERSION_46},
      {"release-4.10", RTEMS_VERSION_46},
      // Only the eight characters after the fourth are read: the minor
      // number beyond them does not count.
      {"rtems-4.    10", RTEMS_VERSION_46},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    // Filling 24 bytes with 'x' leaves no terminating zero after the text, so the version must be
    // read from fixed positions.
    std::vector<uint8_t> bytes(24, 'x');
    std::memcpy(bytes.data(), c.bytes, std::strlen(c.bytes));
    debug_mem_write(text, bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(rtems_version(), c.version);
    EXPECT_EQ(rtems_version_get(), c.version);
  }
  // A configured version is returned in place of the one read from memory.
  os_threads_config.rtems_version = RTEMS_VERSION_48_EDISOFT;
  EXPECT_EQ(rtems_version_get(), RTEMS_VERSION_48_EDISOFT) << "-rtems wins";
}

TEST_F(OsThreads, StateNames) {
  const struct {
    uint32_t state;
    const char *name;
  } cases[] = {
      {0, "ready"},       {0x1, "dorm"},    {0x2, "susp"}, {0x6, "susp"},      {0x400, "Wmutex"},
      {0x10000, "Wisig"}, {0x8000, "Wsig"}, {0x20000, ""}, {0x20008, "delay"}, {0x80000000u, ""},
  };
  for (const auto &c : cases) {
    os_thread_entry e{};
    e.state = c.state;
    EXPECT_STREQ(rtems_state_name(&e), c.name) << std::hex << c.state;
  }
}

TEST_F(OsThreads, PcTextIsCutToItsColumn) {
  // The buffer holds 54 characters plus the terminator. "0x40001000 " takes 11 of them, so the
  // long name is cut to 43 and the offset is dropped.
  char text[55];
  format_pc_symbol(text, sizeof text, 0x40001000, "main", 0x10);
  EXPECT_STREQ(text, "0x40001000 main + 0x10");
  const std::string longname(80, 'f');
  format_pc_symbol(text, sizeof text, 0x40001000, longname.c_str(), 0x10);
  EXPECT_EQ(std::strlen(text), 54u);
  EXPECT_EQ(std::string(text), "0x40001000 " + longname.substr(0, 43));
}

TEST_F(OsThreads, BareMetalIsOneThreadPerProcessor) {
  load("linux_bss", {{"-numcpus", "2"}});
  // Without symbols neither Linux nor RTEMS can be recognised, so detection falls back to bare
  // metal.
  symbols_clear();  // no symbols: nothing recognised
  EXPECT_EQ(os_threads_kind(), OS_THREADS_BARE_METAL);
  const std::vector<os_thread_entry> threads = list();
  ASSERT_EQ(threads.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    // Ids are processor index + 1, so ids 0 and 3 have no processor on two processors.
    EXPECT_EQ(threads[i].id, i + 1);
    EXPECT_STREQ(threads[i].name, i == 0 ? "cpu0" : "cpu1");
    EXPECT_EQ(threads[i].cpu, i);
    EXPECT_EQ(os_threads_cpu(i + 1), &cpu_array()[i]);
  }
  EXPECT_EQ(os_threads_cpu(0), nullptr);
  EXPECT_EQ(os_threads_cpu(3), nullptr);
  EXPECT_EQ(os_threads_current(0), selected_cpu() + 1);

  // The extra text follows each processor's PSR_S bit, and error mode takes precedence over
  // either.
  cpu_array()[0].psr |= PSR_S;
  cpu_array()[1].psr &= ~PSR_S;
  EXPECT_STREQ(os_threads_extra_text(&threads[0]), "SUPER");
  EXPECT_STREQ(os_threads_extra_text(&threads[1]), "USER");
  cpu_array()[1].in_error_mode = 1;
  EXPECT_STREQ(os_threads_extra_text(&threads[1]), "ERRMODE");
  cpu_array()[1].in_error_mode = 0;

  uint32_t r[72];
  cpu_array()[1].pc = 0x40001234;
  ASSERT_EQ(os_threads_registers(2, r), 0);
  EXPECT_EQ(r[REGNUM_PC], 0x40001234u);
  // An id with no processor gives -1 and no registers.
  EXPECT_EQ(os_threads_registers(3, r), -1);
}

TEST_F(OsThreads, LinuxIsRecognisedBySymbols) {
  const struct {
    const char *program;
    int smp;
  } cases[] = {{"linux_syscall", 1}, {"linux_bss", 0}};
  // One system is used and two programs are loaded; reset returns the kind to bare metal, and each
  // load_again detects afresh.
  build();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.program);
    load_again(c.program);
    EXPECT_EQ(os_threads_kind(), OS_THREADS_LINUX_NO_DEBUG);
    EXPECT_EQ(linux_layout().smp, c.smp);
    EXPECT_EQ(list().size(), static_cast<size_t>(cpu_count())) << "every processor is a thread";
    EXPECT_EQ(os_threads_current(0), 1);
    os_threads_reset();
    EXPECT_EQ(os_threads_kind(), OS_THREADS_BARE_METAL);
  }
}

TEST_F(OsThreads, SwitchesOverrideWhatIsFound) {
  run_rtems("rtems410");
  // bmthreads forces bare metal even though RTEMS was found. nothreads turns everything off: no
  // list, registers return -1 and no processor is found.
  os_threads_config.bmthreads = 1;
  EXPECT_EQ(os_threads_kind(), OS_THREADS_BARE_METAL);
  EXPECT_EQ(os_threads_current(0), 1);
  os_threads_config.bmthreads = 0;
  os_threads_config.nothreads = 1;
  EXPECT_EQ(os_threads_kind(), OS_THREADS_NONE);
  EXPECT_EQ(os_threads_current(0), -1);
  EXPECT_TRUE(list().empty());
  uint32_t r[72];
  EXPECT_EQ(os_threads_registers(1, r), -1);
  EXPECT_EQ(os_threads_cpu(1), nullptr);
}

}  // namespace
