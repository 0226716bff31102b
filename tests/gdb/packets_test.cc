// Packets and their replies: malformed input, registers, memory, breakpoints, queries.
#include <string>

#include "libloader/gdb/gdb_target_xml.h"
#include "tests/gdb/engine_fixture.h"

namespace {

// One packet's payload and the exact reply payload expected for it, where an empty string means an
// empty reply.
struct packet_case {
  const char *packet;
  const char *reply;
};

// Replies that need no particular target state; malformed packets among them.
const packet_case simple_cases[] = {
    {"!", "OK"},
    {"?", "T00"},
    {"qAttached", "0"},
    {"qAttached;1", "E22"},
    {"qC", ""},
    {"qCRC", ""},
    {"qSymbol::", "OK"},
    {"qTStatus", ""},
    {"qSupported:multiprocess+;swbreak+", "PacketSize=4000;qXfer:features:read+;QStartNoAckMode+"},
    {"qfThreadInfo", "l"},
    {"qThreadExtraInfo,1", ""},
    {"qXfer:features:read:other.xml:0,10", ""},
    {"qXfer:features:read:target.xml:x,10", ""},
    {"qRcmd,6", "E23"},
    {"qRcmd,6g", "E23"},
    {"qRcmd,6100", "E23"},
    {"vMustReplyEmpty", ""},
    {"vCont?", "vCont;c;s"},
    {"vContX", ""},
    {"vCont;", "E34"},
    {"vCont;t", "E34"},
    {"vCont;cx", "E31"},
    {"vCont;c:1", "E31"},
    {"vCont;C0x", "E30"},
    {"vCont;C", "E30"},
    {"vCont;C0;x", "E31"},
    {"vCont;C5", ""},
    {"vRun;4", "E36"},
    {"vRun;4g", "E36"},
    {"vRun;6100", "E36"},
    {"Hc-1", "OK"},
    {"Hc0", "OK"},
    {"Hc1", "E10"},
    {"Hcx", "E09"},
    {"Hm1", ""},
    {"Hg0", "OK"},
    {"Hg1", "E10"},
    {"Hg-1", "E10"},
    {"Hgx", "E09"},
    {"T1", "E28"},
    {"D;1", "E04"},
    {"c1x", "E02"},
    {"cx", "E02"},
    {"c123456789abcdef01", "E02"},
    {"C5", ""},
    {"Cx", "E01"},
    {"C0x", "E01"},
    {"s1x", "E25"},
    {"S0x", "E01"},
    {"S5", ""},
    {"p48", "E18"},
    {"p-1", "E18"},
    {"p", "E18"},
    {"pffffffffffffffffff", "E18"},
    {"p1x", "E18"},
    {"P48=0", "E18"},
    {"P-1=0", "E18"},
    {"P1", "E19"},
    {"P1=", "E19"},
    {"P1=123456789", "E19"},
    {"P1=xy", "E19"},
    {"G", "E06"},
    {"G00", "E06"},
    {"m40000000", "E12"},
    {"m,4", "E12"},
    {"m40000000,", "E15"},
    {"m40000000,2001", "E15"},
    {"m40000000,8000000000000001", "E15"},
    {"m40000000,10000000000000000", "E15"},
    {"m40000000,0", ""},
    {"m0,4", "E16"},
    {"M40000000", "E12"},
    {"M40000000,2", "E13"},
    {"M40000000,0:", "OK"},
    {"M40000000,2:01", "E14"},
    {"M40000000,2:010203", "E14"},
    {"M40000000,1:zz", "E14"},
    {"M40000000,8000000000000001:00", "E14"},
    {"M0,1:00", "E14"},
    {"X40000000", "E40"},
    {"X40000000,1", "E41"},
    {"X40000000,0:", "OK"},
    {"X40000000,4:ab", "E42"},
    {"X40000000,1:ab", "E42"},
    {"X40000000,ffffffffffffffff:a", "E42"},
    {"X0,1:a", "E42"},
    {"Z", "E43"},
    {"Zx,0,4", "E43"},
    {"Z0", "E43"},
    {"Z01,0,4", "E43"},
    {"Z0,", "E44"},
    {"Z0,40000000", "E44"},
    {"Z0,40000000,", "E44"},
    {"Z0,40000000,4x", "E44"},
    {"Z0,40000000,4", "OK"},
    {"z0,40000000,4", "OK"},
    {"Z0,40000000,4;X1,0", "OK"},
    {"Z2,40000000,4", ""},
    {"Q", ""},
    {"QStartNoAckModeX", ""},
    {"\x7f", ""},
    {"\xff", ""},
};

}  // namespace

TEST_F(EngineTest, RepliesToEachPacket) {
  // All cases share one engine and one mock, so they run in table order and any state a packet
  // leaves is seen by the ones after it.
  for (const packet_case &c : simple_cases)
    EXPECT_EQ(reply(c.packet), c.reply) << "packet " << c.packet;
  // The well-formed Z and z packets, the Z2 one among them, are the only entries in calls: each
  // malformed packet, and C5, S5 and vCont;C5, is answered without a run or any other target call.
  EXPECT_TRUE(mock.calls.size() == 4) << "only the four breakpoint packets reach the target";
}

TEST_F(EngineTest, ReadsAndWritesAllRegisters) {
  std::string expected;
  char field[16];
  for (int n = 0; n < gdb_sparc_registers; ++n) {
    // Register n holds n in each byte, e.g. register 3 is 0x03030303, and with four-byte registers
    // g shows each one as eight hex digits in array order.
    mock.registers[n] = 0x01010101u * static_cast<unsigned>(n);
    snprintf(field, sizeof field, "%08x", 0x01010101u * static_cast<unsigned>(n));
    expected += field;
  }
  EXPECT_EQ(reply("g"), expected);

  std::string block;
  for (int n = 0; n < gdb_sparc_registers; ++n) {
    // Upper-case digits are accepted; register n gets 0xa0000000 plus n, so register 71 (0x47)
    // ends as 0xa0000047.
    snprintf(field, sizeof field, "%08X", 0xa0000000u + static_cast<unsigned>(n));
    block += field;
  }
  EXPECT_EQ(reply("G" + block), "OK");
  EXPECT_EQ(mock.registers[0], 0xa0000000u);
  EXPECT_EQ(mock.registers[71], 0xa0000047u);
  // G needs exactly the full block: two digits too many, two too few, or a non-hex digit inside it
  // (here in register 12) all give E06.
  EXPECT_EQ(reply("G" + block + "00"), "E06");
  EXPECT_EQ(reply("G" + block.substr(2)), "E06");
  block[100] = 'x';
  EXPECT_EQ(reply("G" + block), "E06");
}

TEST_F(EngineTest, ReadsAndWritesOneRegister) {
  // Register numbers are hex: p44 reads register 68 and P47 writes register 71, the last one,
  // while p48 in the table is out of range.
  EXPECT_EQ(reply("p44"), "40000000");
  EXPECT_EQ(reply("P1=deadbeef"), "OK");
  EXPECT_EQ(mock.registers[1], 0xdeadbeefu);
  EXPECT_EQ(reply("p1"), "deadbeef");
  // A value shorter than the register's width is accepted and written as 1, whereas nine digits
  // (P1=123456789) are refused.
  EXPECT_EQ(reply("P47=1"), "OK");
  EXPECT_EQ(mock.registers[71], 1u);
}

TEST_F(EngineTest, WideRegisters) {
  // The third config field is the register width; at 8 each register is sixteen hex digits, so g
  // carries 72 of them.
  make_engine({1, 0, 8});
  mock.registers[2] = 0x0123456789abcdefull;
  EXPECT_EQ(reply("p2"), "0123456789abcdef");
  EXPECT_EQ(reply("P3=fedcba9876543210"), "OK");
  EXPECT_EQ(mock.registers[3], 0xfedcba9876543210ull);
  EXPECT_EQ(reply("g").size(), 72u * 16u);
}

TEST(EngineConfig, OtherRegisterWidthsAreAFatalAssertion) {
  mock_target mock;
  gdb_target_ops ops = mock_ops(&mock);
  gdb_target_config config{1, 0, 3};
  // gdb_engine_new asserts a width of 4 or 8 and aborts the process; EXPECT_DEATH matches the
  // assertion text.
  EXPECT_DEATH(gdb_engine_new(&ops, &config), "gdb->reg_width == 4 \\|\\| gdb->reg_width == 8");
}

TEST(EngineConfig, MissingOperationIsRefused) {
  mock_target mock;
  gdb_target_ops ops = mock_ops(&mock);
  // An engine is still built without exit_code, but without monitor, or with no ops table at all,
  // gdb_engine_new returns null; gdb_engine_free also nulls the caller's pointer.
  ops.exit_code = nullptr;
  gdb_engine *gdb = gdb_engine_new(&ops, &gdb_target_sparc_config);
  ASSERT_NE(gdb, nullptr);
  gdb_engine_free(&gdb);
  EXPECT_EQ(gdb, nullptr);
  ops.monitor = nullptr;
  EXPECT_EQ(gdb_engine_new(&ops, &gdb_target_sparc_config), nullptr);
  EXPECT_EQ(gdb_engine_new(nullptr, &gdb_target_sparc_config), nullptr);
}

TEST_F(EngineTest, ReadsMemoryUpToHalfThePacketSize) {
  mock.memory[0] = 0xde;
  mock.memory[1] = 0xad;
  mock.memory[2] = 0xBE;
  EXPECT_EQ(reply("m40000000,3"), "deadbe");
  // 0x2000 bytes fill the default 0x4000-digit packet exactly, where 0x2001 gave E15; 4000fffe,2
  // reads the last two bytes of the 0x10000-byte memory, and one byte further the mock refuses
  // with E16.
  EXPECT_EQ(reply("m40000000,2000"), "deadbe" + std::string(0x4000 - 6, '0'));
  EXPECT_EQ(reply("m4000fffe,2"), "0000");
  EXPECT_EQ(reply("m4000ffff,2"), "E16");

  // The reply still advertises 4000, but the client's smaller size lowers the engine's limit: at
  // 0x100 digits a read of 0x80 bytes fits and 0x81 does not.
  EXPECT_EQ(reply("qSupported:PacketSize=100"),
            "PacketSize=4000;qXfer:features:read+;QStartNoAckMode+");
  EXPECT_EQ(reply("m40000000,80").size(), 0x100u);
  EXPECT_EQ(reply("m40000000,81"), "E15");
}

TEST_F(EngineTest, PacketSizeIsOnlyLoweredAndNeverBelowItsFloor) {
  struct {
    const char *features;
    int32_t max;
  } cases[] = {{"PacketSize=8000", 0x4000}, {"PacketSize=0", 0x4000},
               {"PacketSize=3f", 0x4000},   {"PacketSize=x", 0x4000},
               {"PacketSize=40;x", 0x40},   {"a+;PacketSize=1000", 0x1000}};
  for (auto c : cases) {
    // A fresh engine for each case, since a lowered limit stays. Sizes above 0x4000, zero, 0x3f or
    // non-hex leave 0x4000; 0x40 is taken, so that is the floor; the value ends at ';' and is
    // found after other features.
    make_engine(gdb_target_sparc_config);
    reply(std::string("qSupported:") + c.features);
    EXPECT_EQ(gdb->max_packet, c.max) << c.features;
  }
}

TEST_F(EngineTest, WritesMemoryFromHexAndBinaryData) {
  // M takes hex pairs of either case; X takes raw bytes, here 'a', NUL and 'b', so the packet is
  // built with an explicit length of 15 to keep the NUL.
  EXPECT_EQ(reply("M40000010,4:0102A0ff"), "OK");
  EXPECT_EQ(mock.memory[0x10], 0x01);
  EXPECT_EQ(mock.memory[0x13], 0xff);
  EXPECT_EQ(reply(std::string("X40000020,3:a\0b", 15)), "OK");
  EXPECT_EQ(mock.memory[0x20], 'a');
  EXPECT_EQ(mock.memory[0x21], 0);
  EXPECT_EQ(mock.memory[0x22], 'b');
}

TEST_F(EngineTest, ChecksumOfAMemoryRange) {
  const std::string check = "123456789";
  std::copy(check.begin(), check.end(), mock.memory.begin());
  EXPECT_EQ(reply("qCRC:40000000,9"), "C0376e6e7");
  // An empty range still gets an answer, ffffffff; a start below memory_base gives E16, a missing
  // length E12 and an oversized length E15.
  EXPECT_EQ(reply("qCRC:40000000,0"), "Cffffffff");
  EXPECT_EQ(reply("qCRC:3fffffff,9"), "E16");
  EXPECT_EQ(reply("qCRC:40000000"), "E12");
  EXPECT_EQ(reply("qCRC:40000000,100000001"), "E15");
}

TEST_F(EngineTest, ChecksumStopsWhenInterrupted) {
  // From its third interrupted call on the mock answers yes; the checksum loop asks now and then,
  // so it stops at the third call and answers E16 instead of a value.
  mock.stop_at = 3;
  EXPECT_EQ(reply("qCRC:40000000,10000"), "E16");
  EXPECT_EQ(mock.interrupted_calls, 3);
  // Without the operation nothing stops it.
  ops.interrupted = nullptr;
  // A rebuilt engine over ops without interrupted never asks, and sums all 0x10000 bytes.
  gdb.reset(gdb_engine_new(&ops, &gdb_target_sparc_config));
  ASSERT_NE(gdb, nullptr);
  EXPECT_EQ(reply("qCRC:40000000,10000")[0], 'C');
}

// A break that came while a packet was carried out: it is taken from the bytes not
// read yet (up to the next packet, which stays), stops the run and marks its stop
// alone. A second break in the same bytes comes between packets and is dropped.
TEST_F(EngineTest, BreakDuringARunMarksThatStopOnly) {
  // The poll runs during the toy run and takes a waiting break; in ack mode the '+' is fed only
  // once the engine has sent its stop reply.
  mock.poll = [&] { return gdb_engine_take_break(gdb.get(), true) != 0; };
  for (bool no_ack : {false, true}) {
    gdb->no_ack = no_ack;
    mock.input += gdb_frame("c") + "\x03\x03";
    if (!no_ack) after_next_packet("+");
    mock.output.clear();
    EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
    EXPECT_NE(mock.output.find("$T02"), std::string::npos) << mock.output;
    // The second \x03 was dropped, not kept for the next run, so the step stops normally with T05;
    // each round counts one interrupt, two in all.
    EXPECT_EQ(reply("s").substr(0, 3), "T05");
  }
  EXPECT_EQ(mock.interrupts, 2);
  // Between packets the engine takes no break, whatever is waiting.
  mock.input += "\x03";
  // Outside a packet take_break returns 0 and counts nothing, even with \x03 waiting.
  EXPECT_EQ(gdb_engine_take_break(gdb.get(), true), 0);
  EXPECT_EQ(mock.interrupts, 2);
}

TEST_F(EngineTest, BreakpointResults) {
  struct {
    int result;
    const char *reply;
  } cases[] = {{gdb_ok, "OK"},
               {gdb_failed, "E46"},
               {gdb_no_room, "E45"},
               {gdb_not_supported, ""},
               {3, "OK"}};
  for (auto c : cases) {
    // gdb_ok gives OK, gdb_failed E46, gdb_no_room E45, gdb_not_supported an empty reply, and an
    // unlisted value such as 3 is answered OK too.
    mock.breakpoint_result = c.result;
    EXPECT_EQ(reply("Z1,40000100,4"), c.reply) << c.result;
  }
  // The mock records type, address and kind in the order the packet gave them.
  EXPECT_EQ(mock.calls.back(), "Z 1 40000100 4");
  mock.breakpoint_result = gdb_ok;
  // A removal with kind 0 is passed on and accepted.
  EXPECT_EQ(reply("z0,40000104,0"), "OK");
  EXPECT_EQ(mock.calls.back(), "z 0 40000104 0");
}

TEST_F(EngineTest, TargetDescriptionInPieces) {
  const std::string xml(gdb_sparc_target_xml);
  // A piece that stops short of the end is prefixed m and one that reaches it l; a length of ffff
  // just runs to the end, and an offset at or past the end, even the largest, gives a bare l.
  EXPECT_EQ(reply("qXfer:features:read:target.xml:0,20"), "m" + xml.substr(0, 0x20));
  EXPECT_EQ(reply("qXfer:features:read:target.xml:20,ffff"), "l" + xml.substr(0x20));
  char packet[80];
  snprintf(packet, sizeof packet, "qXfer:features:read:target.xml:%zx,10", xml.size());
  EXPECT_EQ(reply(packet), "l");
  snprintf(packet, sizeof packet, "qXfer:features:read:target.xml:%zx,10", xml.size() - 0x10);
  EXPECT_EQ(reply(packet), "m" + xml.substr(xml.size() - 0x10));
  EXPECT_EQ(reply("qXfer:features:read:target.xml:ffffffffffffffff,10"), "l");
  // The description names the architecture and ends with csr as register 71, matching the register
  // array.
  EXPECT_NE(xml.find("<architecture>sparc</architecture>"), std::string::npos);
  EXPECT_NE(xml.find("<reg name=\"csr\" bitsize=\"32\" type=\"uint32\" regnum=\"71\"/>"),
            std::string::npos);
}

TEST_F(EngineTest, MonitorCommandOutputGoesToTheConsole) {
  mock.monitor_out = "done";
  // The command arrives hex-encoded; its output goes as an O packet with the text in hex, an O0a
  // packet for the missing final newline, then OK, and in ack mode each of the three waits for a
  // '+'.
  mock.input = gdb_frame("qRcmd," + hex("info sys"));
  for (int i = 0; i < 3; ++i) after_next_packet("+");
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
  EXPECT_EQ(mock.monitor_command, "info sys");
  EXPECT_EQ(mock.output, "+" + gdb_frame("O" + hex("done")) + gdb_frame("O0a") + gdb_frame("OK"));

  // Output that already ends in a newline gets no O0a packet, so two acknowledgements are enough.
  mock.monitor_out = "line\n";
  mock.input += gdb_frame("qRcmd," + hex("x"));
  for (int i = 0; i < 2; ++i) after_next_packet("+");
  mock.output.clear();
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
  EXPECT_EQ(mock.output, "+" + gdb_frame("O" + hex("line\n")) + gdb_frame("OK"));

  mock.monitor_result = gdb_failed;
  // A failing monitor operation gives E24.
  EXPECT_EQ(reply("qRcmd," + hex("x")), "E24");
}

// The client's next packet during a monitor command. When it stops the command, the client
// no longer waits for it: its output and OK are not sent; the packet is answered next, in
// its turn, and a break behind it is that packet's (dropped here, as nothing runs). When the
// command ends by itself, its output and OK come in full, then the packet's reply; the
// client's acknowledgements of them come behind its packet, before that reply, and do not
// stand for the reply's own.
TEST_F(EngineTest, NextPacketDuringAMonitorCommandIsAnsweredInItsTurn) {
  mock.monitor_out = "done";
  int found = gdb_input_none;
  bool stopping = true;
  mock.poll = [&] {
    // found records what the poll saw; when stopping, supersede ends the monitor command once a
    // whole packet is waiting.
    found = gdb_engine_take_break(gdb.get(), true);
    if (found == gdb_input_packet && stopping) gdb_engine_supersede(gdb.get());
    return false;
  };
  for (bool no_ack : {false, true}) {
    for (bool stops : {true, false}) {
      stopping = stops;
      gdb->no_ack = no_ack;
      const std::string ack = no_ack ? "" : "+";
      // The acknowledgements of the command's output and OK, then that of the packet's reply.
      const std::string acks = no_ack || stopping ? "" : "+++";
      // The qAttached packet and the \x03 behind it stand waiting while the monitor command runs.
      mock.input += gdb_frame("qRcmd," + hex("x")) + gdb_frame("qAttached") + "\x03" + acks;
      if (!no_ack) after_next_packet("+");
      mock.output.clear();
      // In the stopping case only the monitor packet's own '+' goes out, and qAttached is answered
      // by the next call with 0.
      EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
      EXPECT_EQ(found, gdb_input_packet);
      EXPECT_EQ(
          mock.output,
          stopping ? ack : ack + gdb_frame("O" + hex("done")) + gdb_frame("O0a") + gdb_frame("OK"));
      mock.output.clear();
      EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
      EXPECT_EQ(mock.output, ack + gdb_frame("0"));
    }
  }
  // Neither break behind qAttached is taken, as no run was under way.
  EXPECT_EQ(mock.interrupts, 0);
}

TEST_F(EngineTest, ByteSwappedRegisters) {
  // With reg_swap each register's bytes are reversed both ways, so 0x11223344 reads as 44332211
  // and g carries it at digit 16, the third register.
  gdb->reg_swap = 1;
  mock.registers[2] = 0x11223344;
  EXPECT_EQ(reply("p2"), "44332211");
  EXPECT_EQ(reply("P3=aabbccdd"), "OK");
  EXPECT_EQ(mock.registers[3], 0xddccbbaau);
  EXPECT_EQ(reply("g").substr(16, 8), "44332211");
}

TEST_F(EngineTest, ReplyHelpersStopAtThePacketSize) {
  // With a limit of 0x40 replyf cuts the text at 0x40, and appends add nothing once the reply is
  // full.
  gdb->max_packet = 0x40;
  const std::string long_text(100, 'a');
  gdb_replyf(gdb.get(), "%s", long_text.c_str());
  EXPECT_EQ(gdb->reply_length, 0x40);
  EXPECT_EQ(std::string(gdb_reply_text(gdb.get())), long_text.substr(0, 0x40));
  gdb_reply_appendf(gdb.get(), "b");
  gdb_reply_append_hex(gdb.get(), "c");
  EXPECT_EQ(gdb->reply_length, 0x40);
  gdb_replyf(gdb.get(), "%s", long_text.substr(0, 0x3f).c_str());
  // A byte needs two digits, so with one left the hex append adds none, while appendf fits one
  // character of xyz.
  gdb_reply_append_hex(gdb.get(), "c");  // one digit of room is not enough for a byte
  EXPECT_EQ(gdb->reply_length, 0x3f);
  gdb_reply_appendf(gdb.get(), "xyz");
  EXPECT_EQ(std::string(gdb_reply_text(gdb.get())), long_text.substr(0, 0x3f) + "x");
}
