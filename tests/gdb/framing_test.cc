// Packet framing: checksums, acknowledgements, escapes, interrupts and limits.
#include <string>
#include <vector>

#include "tests/gdb/engine_fixture.h"

TEST_F(EngineTest, AcknowledgesAndFramesTheReply) { EXPECT_EQ(exchange("?"), "+$T00#b4"); }

TEST_F(EngineTest, EmptyPacketGetsEmptyReply) {
  mock.input = "$#00";
  after_next_packet("+");
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
  EXPECT_EQ(mock.output, "+$#00");
}

TEST_F(EngineTest, BadChecksumAsksForTheRetransmission) {
  mock.input = "$?#00" + gdb_frame("?");
  after_next_packet("+");
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
  EXPECT_EQ(mock.output, "-+$T00#b4");
}

TEST_F(EngineTest, ChecksumDigitsOfEitherCase) {
  mock.input = "$m40000000,1#4E";
  after_next_packet("+");
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
  EXPECT_EQ(mock.output, "+$00#60");
}

TEST_F(EngineTest, DropsNoiseBeforeThePacketAndRestartsOnDollar) {
  mock.input = "+++xyz$m0,$?#3f";
  after_next_packet("+");
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
  EXPECT_EQ(mock.output, "+$T00#b4");
}

TEST_F(EngineTest, BytesOneAtATime) {
  mock.chunk = 1;
  EXPECT_EQ(reply("qAttached"), "0");
  EXPECT_EQ(reply("?"), "T00");
}

TEST_F(EngineTest, EscapedBytesAreUnescapedAndCountInTheSum) {
  // '}' 0x03 is '#', '}' 0x5d is '}', '}' 0x04 is '$'.
  std::string payload = "X40000000,3:}\x03}\x5d}\x04";
  EXPECT_EQ(reply(payload), "OK");
  EXPECT_EQ(mock.memory[0], '#');
  EXPECT_EQ(mock.memory[1], '}');
  EXPECT_EQ(mock.memory[2], '$');
}

// No run is under way between packets: a break byte then is dropped, before a packet
// (alone or in its write) and while the engine waits for an acknowledgement, with and
// without acknowledgements, so that each stop reports its own reason.
TEST_F(EngineTest, InterruptByteBetweenPacketsIsDropped) {
  for (bool no_ack : {false, true}) {
    gdb->no_ack = no_ack;
    const std::string ack = no_ack ? "" : "+";
    // What the client sends at once, then what it sends after each packet of the engine.
    const std::vector<std::string> inputs[] = {
        {"\x03" + gdb_frame("s"), ack},
        {gdb_frame("qAttached"), "\x03" + ack + gdb_frame("s"), ack}};
    for (const std::vector<std::string> &input : inputs) {
      mock.input += input[0];
      for (size_t i = 1; i < input.size(); ++i) after_next_packet(input[i]);
      mock.output.clear();
      while (mock.input_pos < mock.input.size() || gdb->rx_pos < gdb->rx_count)
        EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
      EXPECT_NE(mock.output.find("$T05"), std::string::npos) << no_ack << " " << input[0];
      EXPECT_EQ(reply("?"), "T05");
    }
  }
  EXPECT_EQ(mock.interrupts, 0);
}

TEST_F(EngineTest, OnlyMinusResendsTheReply) {
  mock.input = gdb_frame("?");
  after_next_packet("x-*+");
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
  EXPECT_EQ(mock.output, "+$T00#b4$T00#b4");
}

TEST_F(EngineTest, NextPacketInsteadOfAcknowledgementIsKept) {
  mock.input = gdb_frame("?") + gdb_frame("qAttached");
  after_next_packet("+");
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
  EXPECT_EQ(mock.output, "+$T00#b4+$0#30");
}

// An acknowledgement that came before the reply went out is not about that reply: one that
// the client sent behind its packet (for a reply it gave up on), or behind the packet it
// sent in place of the last reply's acknowledgement. It neither ends the wait nor sends the
// reply again; what the client sends once it has the reply does.
TEST_F(EngineTest, AcknowledgementsBeforeTheReplyAreNotForIt) {
  const struct {
    std::string with_packet;
    std::string after_reply;
    int frames;
  } cases[] = {{"-", "+", 1}, {"+", "-+", 2}, {"--+", "+", 1}, {"\x03-", "+", 1}};
  for (const auto &c : cases) {
    mock.input += gdb_frame("qAttached") + c.with_packet;
    after_next_packet(c.after_reply);
    mock.output.clear();
    EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0) << c.with_packet;
    std::string frames;
    for (int i = 0; i < c.frames; ++i) frames += gdb_frame("0");
    EXPECT_EQ(mock.output, "+" + frames) << c.with_packet;
  }
  for (const char *behind : {"-", "+"}) {
    mock.input += gdb_frame("?");
    after_next_packet(gdb_frame("qAttached") + behind);
    after_next_packet("+");
    mock.output.clear();
    EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
    EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
    EXPECT_EQ(mock.output, "+$T00#b4+$0#30") << behind;
  }
  EXPECT_EQ(mock.input_pos, mock.input.size());
  EXPECT_EQ(mock.interrupts, 0);
}

TEST_F(EngineTest, PartialSendsAreCompleted) {
  mock.send_limit = 3;
  EXPECT_EQ(exchange("qSymbol::"), "+$OK#9a");
}

TEST_F(EngineTest, PacketOfTheMaximumSizeIsAcceptedOneMoreEndsTheSession) {
  std::string longest(gdb_max_packet_size, 'a');
  EXPECT_EQ(reply(longest), "");
  mock.input += gdb_frame(longest + "a");
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), gdb_no_room);
}

TEST_F(EngineTest, NoAckModeSendsAndChecksNothing) {
  EXPECT_EQ(reply("QStartNoAckMode"), "OK");
  EXPECT_EQ(gdb->no_ack, 1u);
  mock.input += "$?#00";
  mock.output.clear();
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 0);
  EXPECT_EQ(mock.output, "$T00#b4");
}

TEST_F(EngineTest, NoAckModeRefusedByTheConfiguration) {
  make_engine({0, 0, 4});
  EXPECT_EQ(reply("QStartNoAckMode"), "");
  EXPECT_EQ(reply("qSupported"), "PacketSize=4000;qXfer:features:read+");
  EXPECT_EQ(gdb->no_ack, 0u);
}

TEST_F(EngineTest, ReceiveAndSendFailures) {
  struct {
    int receive_result;
    int expected;
  } cases[] = {{gdb_ok, gdb_closed}, {gdb_closed, gdb_closed}, {5, gdb_failed}};
  for (auto c : cases) {
    mock.input.clear();
    mock.input_pos = 0;
    mock.receive_result = c.receive_result;
    EXPECT_EQ(gdb_engine_process_packet(gdb.get()), c.expected);
  }
  mock.receive_result = gdb_ok;
  mock.send_result = 7;
  mock.input = gdb_frame("?");
  EXPECT_EQ(gdb_engine_process_packet(gdb.get()), 7);
}

TEST_F(EngineTest, ConsoleOutputSkipsNulsAndSplitsAtThePacketSize) {
  EXPECT_EQ(gdb_console_output(gdb.get(), "hi\0!", 4), 4u);
  EXPECT_EQ(mock.output, gdb_frame("O686921"));

  EXPECT_EQ(reply("qSupported:PacketSize=40"),
            "PacketSize=4000;qXfer:features:read+;QStartNoAckMode+");
  EXPECT_EQ(gdb->max_packet, 0x40);
  mock.output.clear();
  after_next_packet("+");
  after_next_packet("+");
  std::string text(40, 'z');
  EXPECT_EQ(gdb_console_output(gdb.get(), text.c_str(), 0), text.size());
  // 'O' plus 31 bytes fill a packet while its length + 2 stays below 0x40.
  EXPECT_EQ(mock.output,
            gdb_frame("O" + hex(text.substr(0, 31))) + gdb_frame("O" + hex(text.substr(31))));
}
