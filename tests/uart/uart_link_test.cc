// The UART's link models through a fake terminal endpoint: character timing,
// reception with quiet polling, flow control, loop-back, restarts and the
// immediate ("-fast_uart") models.
#include "core/machine.h"
#include "system/machine.h"
#include "tests/uart/uart_fixture.h"

namespace uart_test {
namespace {

// Pulls out just the simulated time of each recorded byte, so a test can check the spacing of
// characters apart from their text.
std::vector<uint32_t> times(const fake_endpoint &e) {
  std::vector<uint32_t> t;
  for (const auto &o : e.output) t.push_back(o.first);
  return t;
}

// Three bytes written back to back at time 0 reach the terminal at 80, 160 and 240: a character
// takes 80 cycles here, and each starts only when the one before it has finished.
TEST_F(UartTest, BurstLeavesOneCharacterTimeApart) {
  boot();
  fake_endpoint e;
  attach(&e);
  write(UART0, UART_REG_CTRL, UART_CTRL_TE);
  for (char c : std::string("abc")) write(UART0, UART_REG_DATA, static_cast<uint8_t>(c));
  run_until(1000);
  EXPECT_EQ(e.text(), "abc");
  EXPECT_EQ(times(e), (std::vector<uint32_t>{80, 160, 240}));
  // Once the burst has drained, the status reads 0x86, the value the tests expect after all output
  // has left.
  EXPECT_EQ(status(), 0x86u);
}

// With no terminal attached, twenty characters still drain within 5000 cycles and leave the same
// status as output that reached a terminal.
TEST_F(UartTest, OutputWithoutAttachedTerminalIsDropped) {
  boot();
  write(UART0, UART_REG_CTRL, UART_CTRL_TE);
  for (int i = 0; i < 20; ++i) write(UART0, UART_REG_DATA, 'a');
  run_until(5000);
  EXPECT_EQ(status(), 0x86u);
}

TEST_F(UartTest, TypedTextArrivesOneCharacterAtATime) {
  boot();
  fake_endpoint e;
  e.type("hello");
  attach(&e);
  write(UART0, UART_REG_CTRL, UART_CTRL_RE);
  // The first host poll comes one character time after the receiver is enabled, so nothing is
  // there at 79 and the first byte is in the FIFO at 80; the others follow 80 cycles apart, so all
  // five are counted by 400 (80, 160, 240, 320, 400).
  run_until(79);
  EXPECT_FALSE(status() & UART_ST_DR);
  run_until(80);
  EXPECT_EQ(status() >> UART_ST_RCNT_SHIFT, 1u);
  run_until(400);
  EXPECT_EQ(status() >> UART_ST_RCNT_SHIFT, 5u);
  std::string got;
  while (status() & UART_ST_DR) got += static_cast<char>(read(UART0, UART_REG_DATA));
  EXPECT_EQ(got, "hello");
}

TEST_F(UartTest, IdleReceiverPollsOncePerPollPeriod) {
  boot();
  fake_endpoint e;
  attach(&e);
  write(UART0, UART_REG_CTRL, UART_CTRL_RE);
  run_until(13000);
  // With no input, the polls come 6000 cycles apart, starting one character time after enabling.
  EXPECT_EQ(e.polls, (std::vector<uint32_t>{80, 6080, 12080}));
  // Input typed at 13000 waits for the next poll at 12080 + 6000 = 18080, so it is not there one
  // cycle earlier.
  e.type("k");
  run_until(18079);
  EXPECT_FALSE(status() & UART_ST_DR);
  run_until(18080);
  EXPECT_EQ(read(UART0, UART_REG_DATA), uint32_t{'k'});
}

TEST_F(UartTest, NewlineOnCarriageReturnDeliversCrLf) {
  boot();
  fake_endpoint e;
  attach(&e);
  // Setting cr_to_crlf on terminal 0 turns one typed carriage return into two received bytes, 13
  // and then 10.
  aterm_terminal(set, 0)->cr_to_crlf = 1;
  e.type("\r");
  write(UART0, UART_REG_CTRL, UART_CTRL_RE);
  run_until(500);
  EXPECT_EQ(read(UART0, UART_REG_DATA), 13u);
  EXPECT_EQ(read(UART0, UART_REG_DATA), 10u);
}

TEST_F(UartTest, FlowControlHoldsTheSender) {
  struct row {
    uint32_t depth, stored;
  };
  // Each row sets UART 0's FIFO depth before boot, then sends 19 characters with flow control on
  // and checks what is held at 20000 cycles, before anything is read.
  for (const row r : {row{8, 8}, row{1, 1}}) {
    SCOPED_TRACE(r.depth);
    uart_configs()[0].fifo_depth = r.depth;
    boot();
    fake_endpoint e;
    const std::string text = "the quick brown fox";
    e.type(text);
    attach(&e);
    write(UART0, UART_REG_CTRL, UART_CTRL_RE | UART_CTRL_FL);
    run_until(20000);
    const uart_state &u = uart_states()[0];
    // A zero rx_shift_empty shows one more character waiting in the shift register behind the full
    // FIFO, with no overrun.
    EXPECT_EQ(u.rx_shift_empty, 0);
    // With a depth of one, the FIFO count is not checked.
    if (r.depth > 1) {
      EXPECT_EQ(status() >> UART_ST_RCNT_SHIFT, r.stored);
    }
    EXPECT_FALSE(status() & UART_ST_OV);
    std::string got;
    // Each round reads what is ready and then lets 1000 cycles pass so the held sender can go on;
    // 40 rounds bound the loop if the text never completes.
    for (int round = 0; round < 40 && got.size() < text.size(); ++round) {
      while (status() & UART_ST_DR) got += static_cast<char>(read(UART0, UART_REG_DATA));
      run_for(1000);
    }
    EXPECT_EQ(got, text);
    EXPECT_FALSE(status() & UART_ST_OV);
    // The fixture is torn down and set up by hand so the next row boots a fresh machine; gtest's
    // own TearDown then follows the last SetUp.
    detach();
    TearDown();
    SetUp();
  }
}

TEST_F(UartTest, LoopBackDeliversAfterOneCharacterTime) {
  boot();
  fake_endpoint e;
  attach(&e);
  write(UART0, UART_REG_CTRL, UART_CTRL_RE | UART_CTRL_TE | UART_CTRL_LB);
  // The model switches to the loop-back ops at the control write itself.
  EXPECT_EQ(uart_states()[0].model, &uart_loopback_ops);
  write(UART0, UART_REG_DATA, 'z');
  // The looped character reaches the receiver one character time after the write, and nothing
  // reaches the terminal.
  run_until(79);
  EXPECT_FALSE(status() & UART_ST_DR);
  run_until(80);
  EXPECT_EQ(read(UART0, UART_REG_DATA), uint32_t{'z'});
  EXPECT_TRUE(e.output.empty());
}

TEST_F(UartTest, LeavingLoopBackMidCharacterSetsFramingError) {
  boot();
  fake_endpoint e;
  attach(&e);
  write(UART0, UART_REG_CTRL, UART_CTRL_RE | UART_CTRL_TE | UART_CTRL_LB);
  write(UART0, UART_REG_DATA, 'z');
  run_until(40);
  // Leaving loop-back at 40, halfway through the character, sets FE and delivers nothing; the
  // back-end then sends the character a full character time after the switch, 40 + 80 = 120.
  write(UART0, UART_REG_CTRL, UART_CTRL_RE | UART_CTRL_TE);
  EXPECT_EQ(uart_states()[0].model, &uart_slow_backend_ops);
  EXPECT_TRUE(status() & UART_ST_FE);
  EXPECT_FALSE(status() & UART_ST_DR);
  // The character never left the transmitter: the back-end sends it.
  run_until(1000);
  EXPECT_EQ(e.text(), "z");
  EXPECT_EQ(times(e), (std::vector<uint32_t>{120}));
}

TEST_F(UartTest, LoopBackUnderFlowControlHoldsTheTransmitter) {
  boot();
  write(UART0, UART_REG_CTRL, UART_CTRL_RE | UART_CTRL_TE | UART_CTRL_LB | UART_CTRL_FL);
  for (char c : std::string("0123456789AB")) {
    while (status() & UART_ST_TF) run_for(80);
    write(UART0, UART_REG_DATA, static_cast<uint8_t>(c));
  }
  run_until(5000);
  EXPECT_FALSE(status() & UART_ST_OV);
  std::string got;
  // Twenty rounds of reading and 1000 cycles give the held characters time to loop through, and OV
  // stays clear throughout.
  for (int round = 0; round < 20; ++round) {
    while (status() & UART_ST_DR) got += static_cast<char>(read(UART0, UART_REG_DATA));
    run_for(1000);
  }
  EXPECT_EQ(got, "0123456789AB");
  EXPECT_FALSE(status() & UART_ST_OV);
}

TEST_F(UartTest, RestartDuringACharacterLeavesTheLinkWorking) {
  boot();
  fake_endpoint e;
  attach(&e);
  write(UART0, UART_REG_CTRL, UART_CTRL_TE | UART_CTRL_RE);
  write(UART0, UART_REG_DATA, 'a');
  run_until(40);  // transmit and receive events queued
  // The restart empties the event queue, so the 'a' in flight at 40 never reaches the terminal;
  // the control register is written again before 'b' is sent.
  restart();
  write(UART0, UART_REG_CTRL, UART_CTRL_TE | UART_CTRL_RE);
  write(UART0, UART_REG_DATA, 'b');
  e.type("i");
  run_until(500);
  EXPECT_EQ(e.text(), "b");
  EXPECT_EQ(read(UART0, UART_REG_DATA), uint32_t{'i'});
}

TEST_F(UartTest, RestartInLoopBackReturnsToTheBackEnd) {
  boot();
  fake_endpoint e;
  attach(&e);
  write(UART0, UART_REG_CTRL, UART_CTRL_TE | UART_CTRL_LB);
  // A restart while in loop-back puts the slow back-end model back in place.
  restart();
  EXPECT_EQ(uart_states()[0].model, &uart_slow_backend_ops);
  write(UART0, UART_REG_CTRL, UART_CTRL_TE);
  write(UART0, UART_REG_DATA, 'c');
  run_until(500);
  EXPECT_EQ(e.text(), "c");
}

TEST_F(UartTest, FastModeShowsAllOutputAtTheEndOfARun) {
  // Fast mode and verbose output are set before boot, which is where the infinite-rate message is
  // printed.
  uart_fast_mode() = 1;
  core_config().verbose = 1;
  boot();
  EXPECT_NE(take_output().find("Infinite UART 0 baudrate\n"), std::string::npos);
  fake_endpoint e;
  attach(&e);
  write(UART0, UART_REG_CTRL, UART_CTRL_TE);
  std::string text;
  // No simulated time passes in this loop, but it still ends, because TF clears without any event.
  // Output goes to the endpoint in 1024-byte blocks, so 2048 of the 3000 bytes are there before
  // detach, and detach flushes the rest.
  for (int i = 0; i < 3000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    text += c;
    while (status() & UART_ST_TF) {
    }
    write(UART0, UART_REG_DATA, static_cast<uint8_t>(c));
  }
  EXPECT_EQ(e.output.size(), 2048u);  // two full buffers so far
  detach();
  EXPECT_EQ(e.text(), text);
}

TEST_F(UartTest, FastModeFlushesOnTheHostPollEvent) {
  uart_fast_mode() = 1;
  boot();
  fake_endpoint e;
  attach(&e);
  write(UART0, UART_REG_CTRL, UART_CTRL_TE);
  for (char c : std::string("ping")) write(UART0, UART_REG_DATA, static_cast<uint8_t>(c));
  // The four bytes are taken at once and held as pending output; the endpoint gets them only at
  // the host poll event at 3000, all stamped 3000, and the '!' written at 6000 waits for the poll
  // at 9000.
  EXPECT_EQ(status(), 0x86u);  // taken at once
  EXPECT_EQ(output_pending(), 1u);
  run_until(2999);
  EXPECT_TRUE(e.output.empty());
  run_until(3000);
  EXPECT_EQ(e.text(), "ping");
  run_until(6000);
  write(UART0, UART_REG_DATA, '!');
  run_until(9000);
  EXPECT_EQ(times(e), (std::vector<uint32_t>{3000, 3000, 3000, 3000, 9000}));
}

TEST_F(UartTest, FastModeStopsWritingWhenTheTerminalFails) {
  // Each row makes the endpoint's write return -1 or 0, so the write is attempted but records
  // nothing.
  for (int failing : {-1, 0}) {
    SCOPED_TRACE(failing);
    uart_fast_mode() = 1;
    boot();
    fake_endpoint e;
    e.write_result = failing;
    attach(&e);
    write(UART0, UART_REG_CTRL, UART_CTRL_TE);
    for (int i = 0; i < 1100; ++i) write(UART0, UART_REG_DATA, 'x');
    EXPECT_GT(e.writes, 0);
    EXPECT_TRUE(e.output.empty());
    // The buffered output goes out once the terminal takes it again.
    e.write_result = -2;
    // With writes taking everything again, the flush delivers 1024 of the 1100 bytes, one buffer's
    // worth.
    orbux_flush_pending_output();
    EXPECT_EQ(e.output.size(), 1024u);
    detach();
    TearDown();
    SetUp();
  }
}

TEST_F(UartTest, FastModeReadsHostInputAtOnceAndOnPolls) {
  uart_fast_mode() = 1;
  boot();
  fake_endpoint e;
  e.type("abc");
  attach(&e);
  write(UART0, UART_REG_CTRL, UART_CTRL_RE);
  // Enabling the receiver in fast mode reads the waiting host input at once, so all three bytes
  // are counted before any time passes.
  EXPECT_EQ(status() >> UART_ST_RCNT_SHIFT, 3u);
  for (char c : std::string("abc")) EXPECT_EQ(read(UART0, UART_REG_DATA), uint32_t(c));
  e.type("de");
  run_until(3000 + 6000);  // the quiet time after the empty read, then a poll
  EXPECT_EQ(status() >> UART_ST_RCNT_SHIFT, 2u);
  EXPECT_EQ(input_wanted(), 1u);
  // Clearing the control register drops the input request and removes the poll event, so removing
  // it by ID finds nothing.
  write(UART0, UART_REG_CTRL, 0);
  EXPECT_EQ(input_wanted(), 0u);
  EXPECT_EQ(event_remove_id(UART_HOST_POLL_EVENT_ID), 0);  // the poll event went with it
}

TEST_F(UartTest, FastLoopBackMovesEverythingAtOnce) {
  uart_fast_mode() = 1;
  boot();
  write(UART0, UART_REG_CTRL, UART_CTRL_RE | UART_CTRL_TE | UART_CTRL_LB);
  // The fast loop-back model puts each written byte in the receive FIFO at once, with no time
  // passing.
  EXPECT_EQ(uart_states()[0].model, &uart_fast_loopback_ops);
  write(UART0, UART_REG_DATA, 'x');
  write(UART0, UART_REG_DATA, 'y');
  EXPECT_EQ(status() >> UART_ST_RCNT_SHIFT, 2u);
  EXPECT_EQ(read(UART0, UART_REG_DATA), uint32_t{'x'});
  EXPECT_EQ(read(UART0, UART_REG_DATA), uint32_t{'y'});
}

TEST_F(UartTest, SecondUartHasItsOwnTerminal) {
  boot();
  fake_endpoint e0, e1;
  attach(&e0, &e1);
  // UART 1's output goes only to the second endpoint.
  write(UART1, UART_REG_CTRL, UART_CTRL_TE);
  write(UART1, UART_REG_DATA, '1');
  run_until(200);
  EXPECT_EQ(e1.text(), "1");
  EXPECT_TRUE(e0.output.empty());
}

}  // namespace
}  // namespace uart_test
