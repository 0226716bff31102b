// Run control, stop replies, kill and restart, and threads.
#include <cstring>
#include <string>

#include "tests/gdb/engine_fixture.h"

TEST_F(EngineTest, ContinueToABreakpoint) {
  EXPECT_EQ(reply("Z0,40000010,4"), "OK");
  // The toy processor runs from the PC to the breakpoint at 0x40000010; a continue without an
  // address is recorded as cont -1.
  expect_stop("c", "T05");
  EXPECT_EQ(mock.registers[gdb_sparc_pc], 0x40000010u);
  EXPECT_EQ(mock.calls.back(), "cont -1");
  // Resuming at 0x40000000 reaches the same breakpoint again, and a step then moves the PC one
  // four-byte instruction on.
  expect_stop("c40000000", "T05");
  EXPECT_EQ(mock.calls.back(), "cont 40000000");
  expect_stop("s", "T05");
  EXPECT_EQ(mock.registers[gdb_sparc_pc], 0x40000014u);
  EXPECT_EQ(mock.calls.back(), "step -1");
}

TEST_F(EngineTest, ContinueWithASignalOnlyWhenItIsTheLastOne) {
  mock.toy_cpu = false;
  // With the toy processor off every run stops with stop_signal, 5 here.
  mock.stop_signal = 5;
  EXPECT_EQ(reply("?"), "T05");
  // A signal other than the last stop's gets an empty reply and no run; C05;40000100 matches it
  // and resumes at the address after ';'.
  EXPECT_EQ(reply("C4"), "");
  EXPECT_TRUE(mock.calls.empty());
  expect_stop("C05;40000100", "T05");
  EXPECT_EQ(mock.calls.back(), "cont 40000100");
  expect_stop("S5", "T05");
  expect_stop("vCont;S05", "T05");
  expect_stop("vCont;C5;", "T05");
  expect_stop("vCont;c", "T05");
  expect_stop("vCont;s", "T05");
  // Six run calls, one for each packet after the refused C4.
  EXPECT_EQ(mock.calls.size(), 6u);
  EXPECT_EQ(mock.calls.back(), "step -1");
}

TEST_F(EngineTest, RefusedRuns) {
  mock.run_result = gdb_refused;
  // Each kind of run packet answers a refusal with its own code.
  const std::pair<const char *, const char *> cases[] = {
      {"c", "E03"}, {"s", "E26"}, {"vCont;c", "E32"}, {"vCont;s", "E33"}};
  for (auto c : cases) EXPECT_EQ(reply(c.first), c.second) << c.first;
}

TEST_F(EngineTest, ExitIsReportedWithTheExitCodeOutsideExtendedMode) {
  // Only the low byte of the exit value is reported, 0x1ff as Wff; after "!" the same exit is
  // reported as a stop, T0f.
  mock.exit_value = 0x1ff;
  EXPECT_EQ(reply("c"), "Wff");
  EXPECT_EQ(reply("!"), "OK");
  expect_stop("c", "T0f");
}

TEST_F(EngineTest, WatchpointHits) {
  mock.toy_cpu = false;
  mock.stop_signal = 5;
  // A watchpoint adds its kind and address to a T05 stop and gdb_watch_none adds nothing.
  const std::pair<int, std::string> cases[] = {{gdb_watch_write, "watch:40000100;"},
                                               {gdb_watch_read, "rwatch:40000100;"},
                                               {gdb_watch_access, "awatch:40000100;"},
                                               {gdb_watch_none, ""}};
  mock.watch_address = 0x40000100;
  for (const auto &c : cases) {
    mock.watch_kind = c.first;
    expect_stop("c", "T05" + c.second);
  }
  // With signal 11 the reply has no watch part though a watch kind is set.
  mock.stop_signal = 11;
  mock.watch_kind = gdb_watch_write;
  expect_stop("c", "T0b");
}

TEST_F(EngineTest, KillWithVKillAndWithK) {
  // Once killed, ? and c answer W00 without running; gdb_engine_reset_state clears killed.
  EXPECT_EQ(reply("vKill;a410"), "OK");
  EXPECT_EQ(gdb->killed, 1u);
  EXPECT_EQ(reply("?"), "W00");
  EXPECT_EQ(reply("c"), "W00");
  gdb_engine_reset_state(gdb.get());
  EXPECT_EQ(gdb->killed, 0u);
  // k sends only the acknowledgement and no reply, yet still marks the target killed.
  mock.input += gdb_frame("k");
  mock.output.clear();
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
  EXPECT_EQ(mock.output, "+");
  EXPECT_EQ(gdb->killed, 1u);
}

TEST_F(EngineTest, DetachCallsTheTarget) {
  EXPECT_EQ(reply("D"), "OK");
  EXPECT_TRUE(mock.detached);
}

TEST_F(EngineTest, ResetKeepsTheProgramCounter) {
  // gdb_engine_reset_target zeroes the other registers but keeps PC and NPC, clears killed and
  // thread_selected, and returns the target's reset result.
  mock.registers[gdb_sparc_pc] = 0x40001000;
  mock.registers[gdb_sparc_pc + 1] = 0x40001004;
  mock.registers[1] = 7;
  gdb->killed = 1;
  gdb->thread_selected = 1;
  EXPECT_EQ(gdb_engine_reset_target(gdb.get()), 0);
  EXPECT_EQ(mock.registers[gdb_sparc_pc], 0x40001000u);
  EXPECT_EQ(mock.registers[gdb_sparc_pc + 1], 0x40001004u);
  EXPECT_EQ(mock.registers[1], 0u);
  EXPECT_EQ(gdb->killed, 0u);
  EXPECT_EQ(gdb->thread_selected, 0u);
  mock.reset_result = 4;
  EXPECT_EQ(gdb_engine_reset_target(gdb.get()), 4);
}

TEST_F(EngineTest, RestartPacketSendsNothingAndReturnsThePostloadResult) {
  // R00 sends just the '+' and calls reset, then postload, returning postload's result.
  mock.input = gdb_frame("R00");
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
  EXPECT_EQ(mock.output, "+");
  EXPECT_EQ(mock.calls, (std::vector<std::string>{"reset", "postload"}));
  mock.postload_result = 3;
  mock.input += gdb_frame("R00");
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 3);
  mock.reset_result = 6;
  // With both failing the reset's result comes back, not postload's.
  mock.input += gdb_frame("R00");
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 6);
}

TEST_F(EngineTest, RunLoadsResetsAndReportsTheStop) {
  EXPECT_EQ(reply("vKill"), "OK");
  // The file name's trailing spaces are dropped before load; vRun clears killed.
  expect_stop("vRun;" + hex("prog.elf  ") + ";" + hex("arg"), "T00");
  EXPECT_EQ(mock.calls, (std::vector<std::string>{"load prog.elf", "reset", "postload"}));
  EXPECT_EQ(gdb->killed, 0u);
  mock.calls.clear();
  // An empty file name skips the load and only resets.
  expect_stop("vRun;", "T00");
  EXPECT_EQ(mock.calls, (std::vector<std::string>{"reset", "postload"}));

  const struct {
    int *result;
    const char *reply;
  } failures[] = {
      {&mock.load_result, "E36"}, {&mock.reset_result, "E37"}, {&mock.postload_result, "E38"}};
  // Each failing step has its own code: load E36, reset E37, postload E38.
  for (auto f : failures) {
    *f.result = gdb_failed;
    EXPECT_EQ(reply("vRun;" + hex("a")), f.reply);
    *f.result = gdb_ok;
  }
  mock.calls.clear();
  // A name holding a NUL is refused with E36 before any target call.
  EXPECT_EQ(reply("vRun;" + hex(std::string("a\0b", 3))), "E36");
  EXPECT_TRUE(mock.calls.empty());
}

TEST_F(EngineTest, StoppedReportsTheLastStop) {
  mock.stop_signal = 4;
  // vStopped reports the last stop.
  expect_stop("vStopped", "T04");
}

class ThreadTest : public EngineTest {
 protected:
  void SetUp() override {
    // Three threads with thread 1 current: one with name, cpu and state, one with only a name, one
    // with only a state.
    EngineTest::SetUp();
    mock.threads = true;
    mock.current = 1;
    mock.add_thread(1, "cpu0", 0, "SUPER");
    mock.add_thread(2, "task2", -1, "");
    mock.add_thread(3, "", -1, "Wsem");
  }
};

TEST_F(ThreadTest, ListsThreads) {
  // IDs go as eight hex digits; all three fit, so the list is one m part then l, and qfThreadInfo
  // starts it over.
  EXPECT_EQ(reply("qfThreadInfo"), "m00000001,00000002,00000003");
  EXPECT_EQ(reply("qsThreadInfo"), "l");
  EXPECT_EQ(reply("qfThreadInfo"), "m00000001,00000002,00000003");
  EXPECT_EQ(reply("qC"), "QC00000001");
  mock.current = 0;
  // qC names the current thread even when it is 0.
  EXPECT_EQ(reply("qC"), "QC00000000");
}

TEST_F(ThreadTest, LongListIsSplitWithoutLosingAThread) {
  mock.thread_list.clear();
  for (int id = 1; id <= 300; ++id) mock.add_thread(id, "t", -1, "");
  // With 0x100-digit packets the 300 IDs need several parts; each stays under the limit, and
  // together they give every ID once, in order.
  reply("qSupported:PacketSize=100");
  std::string all;
  std::string part = reply("qfThreadInfo");
  while (part != "l") {
    ASSERT_EQ(part[0], 'm');
    EXPECT_LT(part.size(), 0x100u);
    all += part.substr(1) + ",";
    part = reply("qsThreadInfo");
  }
  std::string expected;
  char id[16];
  for (int n = 1; n <= 300; ++n) {
    snprintf(id, sizeof id, "%08x,", n);
    expected += id;
  }
  EXPECT_EQ(all, expected);
}

TEST_F(ThreadTest, ExtraInfoText) {
  // Only the fields a thread has appear, and an unknown thread gets an empty reply.
  EXPECT_EQ(reply("qThreadExtraInfo,1"), hex("Name: cpu0, Cpu: 0, State: SUPER"));
  EXPECT_EQ(reply("qThreadExtraInfo,2"), hex("Name: task2"));
  EXPECT_EQ(reply("qThreadExtraInfo,3"), hex("State: Wsem"));
  EXPECT_EQ(reply("qThreadExtraInfo,9"), "");
  mock.thread_list[0].info.name[15] = 'x';  // unterminated texts stay bounded
  // The extra text is filled with no terminator, and the reply carries just 255 of its characters.
  memset(mock.thread_list[0].info.extra, 'y', sizeof mock.thread_list[0].info.extra);
  EXPECT_EQ(reply("qThreadExtraInfo,1").size(),
            2 * (std::string("Name: cpu0, Cpu: 0, State: ").size() + 255));
}

TEST_F(ThreadTest, SelectedThreadIsUsedForMemoryAndRegisters) {
  // After Hg2 both register and memory operations go to thread 2, and after Hg0 to thread 0.
  EXPECT_EQ(reply("Hg2"), "OK");
  reply("g");
  EXPECT_EQ(mock.last_thread, 2);
  reply("m40000000,4");
  EXPECT_EQ(mock.last_thread, 2);
  EXPECT_EQ(reply("Hg9"), "E09");
  EXPECT_EQ(reply("Hg0"), "OK");
  reply("p1");
  EXPECT_EQ(mock.last_thread, 0);
  mock.threads = false;
  // Without threads any nonzero Hg is refused with E10.
  EXPECT_EQ(reply("Hg2"), "E10");
}

TEST_F(ThreadTest, ThreadMinusOneGivesEachPacketsError) {
  mock.add_thread(-1, "all", -1, "");
  // With thread -1 selected, each memory, register and checksum packet refuses with its own code.
  EXPECT_EQ(reply("Hg-1"), "OK");
  const std::pair<const char *, const char *> cases[] = {
      {"g", "E05"},  {"G00", "E05"},  {"m40000000,1", "E11"},  {"M40000000,1:00", "E11"},
      {"p1", "E17"}, {"P1=0", "E17"}, {"X40000000,0:", "E39"}, {"qCRC:40000000,1", "E11"}};
  for (auto c : cases) EXPECT_EQ(reply(c.first), c.second) << c.first;
}

TEST_F(ThreadTest, ThreadAlive) {
  // 0 and -1 count as alive like a listed thread; an unknown or malformed ID gives E29.
  EXPECT_EQ(reply("T2"), "OK");
  EXPECT_EQ(reply("T0"), "OK");
  EXPECT_EQ(reply("T-1"), "OK");
  EXPECT_EQ(reply("T9"), "E29");
  EXPECT_EQ(reply("Tx"), "E29");
}

TEST_F(ThreadTest, StatusNamesTheThreadOfTheLastStop) {
  // ? names the last stop's thread and sets thread to 1 and thread_selected to 1.
  EXPECT_EQ(reply("?"), "T00thread:00000001;");
  EXPECT_EQ(gdb->thread, 1);
  EXPECT_EQ(gdb->thread_selected, 1u);
  // Reading another thread's registers changes nothing of it.
  EXPECT_EQ(reply("Hg2"), "OK");
  EXPECT_EQ(reply("?"), "T00thread:00000001;");
  // Without threads the stop reply carries no thread part.
  mock.threads = false;
  EXPECT_EQ(reply("?"), "T00");
}

// A stop names the thread that took it: the one that hit a breakpoint or stepped, and
// for an interrupt the one the run was for (the Hc thread, else the thread of the last
// stop); never the thread whose registers the client read last.
TEST_F(ThreadTest, StopNamesTheThreadThatTookIt) {
  EXPECT_EQ(reply("Z0,40000008,4"), "OK");
  EXPECT_EQ(reply("?"), "T00thread:00000001;");
  EXPECT_EQ(reply("Hg2"), "OK");
  // The breakpoint is hit by thread 3; the run first selects thread 1, the last stop's, not the
  // Hg2 one.
  mock.hit_thread = 3;
  mock.calls.clear();
  expect_stop("c", "T05thread:00000003;");
  EXPECT_EQ(mock.calls.front(), "select 1");
  EXPECT_EQ(gdb->thread, 3);
  EXPECT_EQ(gdb->thread_selected, 1u);

  // A poll that always answers true interrupts the run, which names thread 3, the last stop's.
  mock.poll = [] { return true; };
  EXPECT_EQ(reply("Hg2"), "OK");
  expect_stop("c", "T02thread:00000003;");
  // A step steps the thread the register packets act on.
  EXPECT_EQ(reply("Hg2"), "OK");
  // Thread 2 steps, and the interrupt after it names 2 as the last stop's thread.
  expect_stop("s", "T05thread:00000002;");
  expect_stop("c", "T02thread:00000002;");
  // A thread named with Hc is the one a run is for.
  EXPECT_EQ(reply("Hc1"), "OK");
  // With Hc1 both continue and step are for thread 1, even after Hg3.
  expect_stop("c", "T02thread:00000001;");
  EXPECT_EQ(reply("Hg3"), "OK");
  expect_stop("s", "T05thread:00000001;");
  // An unknown Hc thread gives E09.
  EXPECT_EQ(reply("Hc9"), "E09");
  EXPECT_EQ(reply("Hc0"), "OK");
  expect_stop("s", "T05thread:00000001;");

  // No thread to name: a continue leaves none selected.
  mock.poll = nullptr;
  // No interrupt now; the breakpoint at 0x40000008 is hit by thread -5, which is not in the list,
  // so the stop names no thread and thread_selected drops to 0.
  mock.hit_thread = -5;
  expect_stop("c40000000", "T05");
  EXPECT_EQ(gdb->thread_selected, 0u);
}
