// The UART's registers, FIFOs, timing, interrupts and device hooks.
#include <regex>
#include <string>

#include "core/machine.h"
#include "system/machine.h"
#include "tests/uart/uart_fixture.h"

#include "system/register_listing.h"

namespace uart_test {
namespace {

// Each row boots a fresh UART with one FIFO depth; in the listing's field layout 0x86 is th, te
// and ts set, and 0x6 drops th, so a one-place FIFO shows no half-full bit and its control
// register shows no fa (bit 31).
TEST_F(UartTest, ResetValuesFollowTheFifoDepth) {
  struct row {
    uint32_t depth, status, ctrl;
  };
  for (const row r : {row{8, 0x86, 0x80000000u}, row{1, 0x6, 0}, row{32, 0x86, 0x80000000u}}) {
    SCOPED_TRACE(r.depth);
    uart_configs()[0].fifo_depth = r.depth;
    boot();
    EXPECT_EQ(status(), r.status);
    EXPECT_EQ(read(UART0, UART_REG_CTRL), r.ctrl);
    EXPECT_EQ(read(UART0, UART_REG_SCALER), 0u);
    EXPECT_EQ(read(UART0, 0x10), 0u);  // no register there
    // TearDown then SetUp rebuilds the fixture so the next row's fifo_depth is read by a new boot
    // instead of the UART already running.
    TearDown();
    SetUp();
  }
}

// At scaler 0 a bit takes 8 cycles and a ten-bit frame 8 * 10 = 80 cycles; 6250000 baud at 8
// cycles per bit means 50000000 cycles per second, which the later rates follow.
TEST_F(UartTest, TimingFromScalerAndFrameFormat) {
  boot();
  const uart_state &u = uart_states()[0];
  EXPECT_EQ(u.timing.cycles_per_bit, 8u);
  EXPECT_EQ(u.timing.symbol_bits, 10u);
  EXPECT_EQ(u.timing.cycles_per_char, 80u);
  EXPECT_EQ(u.timing.baud, 6250000u);
  EXPECT_EQ(u.poll_period, 6000u);

  // Verbose output makes each scaler or frame change print the resulting rates, which take_output
  // checks.
  core_config().verbose = 1;
  // Scaler 26 gives 8 * (26 + 1) = 216 cycles per bit, so 50000000 / 216 = 231481 baud and 231481
  // / 10 = 23148 symbols per second.
  write(UART0, UART_REG_SCALER, 0xFFFFF000u | 26);  // only 12 bits are kept
  EXPECT_EQ(read(UART0, UART_REG_SCALER), 26u);
  EXPECT_EQ(take_output(), "UART 0 baudrate: 231481 (symbolrate: 23148)\n");
  // Parity and NS together add two bits to the frame: 12 bits, 216 * 12 cycles per character, and
  // 231481 / 12 = 19290 symbols.
  write(UART0, UART_REG_CTRL, UART_CTRL_PE | UART_CTRL_NS);
  EXPECT_EQ(u.timing.symbol_bits, 12u);
  EXPECT_EQ(u.timing.cycles_per_char, 216u * 12u);
  EXPECT_EQ(take_output(), "UART 0 baudrate: 231481 (symbolrate: 19290)\n");
  // The poll period is the character time: 8 * (1000 + 1) cycles per bit times the 12-bit frame
  // still set above.
  write(UART0, UART_REG_SCALER, 1000);
  EXPECT_EQ(u.poll_period, 8u * 1001u * 12u);
}

// Which control bits keep a written 1 depends on the FIFO and the version: bit 15 only from
// version 3, bits 31, 10 and 9 only with a FIFO deeper than one, and bit 8 never in these rows.
TEST_F(UartTest, ControlWritesKeepOnlyWritableBits) {
  struct row {
    uint32_t depth, version, expect;
  };
  for (const row r :
       {row{8, 3, 0x800086FFu}, row{8, 2, 0x800006FFu}, row{1, 3, 0x80FFu}, row{1, 1, 0xFFu}}) {
    SCOPED_TRACE(r.depth * 10 + r.version);
    uart_configs()[0].fifo_depth = r.depth;
    uart_configs()[0].version = r.version;
    boot();
    // Loop-back is left out of the write and ORed into the read, so the comparison ignores that
    // bit either way.
    write(UART0, UART_REG_CTRL, 0xFFFFFF7Fu);  // all but loop-back
    EXPECT_EQ(read(UART0, UART_REG_CTRL) | UART_CTRL_LB, r.expect);
    write(UART0, UART_REG_STATUS, 0xFFFFFFFFu);  // only fe, pe, ov, br are software's
    // The mask covers bits 3 to 10; only br, ov, pe and fe (0x78) take the written ones, and th
    // (0x80) is the reset value that a FIFO deeper than one already shows.
    EXPECT_EQ(status() & 0x7F8u, 0x78u | (r.depth > 1 ? 0x80u : 0u));
    TearDown();
    SetUp();
  }
}

// With the transmitter off the ninth byte finds all eight places taken and overwrites the eighth,
// so '8' is never sent.
TEST_F(UartTest, FullTransmitFifoReplacesItsNewestByte) {
  boot();
  fake_endpoint e;
  attach(&e);
  for (int i = 1; i <= 9; ++i) write(UART0, UART_REG_DATA, '0' + i);
  const uint32_t st = status();
  EXPECT_EQ((st >> UART_ST_TCNT_SHIFT) & 0x3F, 8u);
  EXPECT_TRUE(st & UART_ST_TF);
  EXPECT_FALSE(st & UART_ST_TE);
  EXPECT_FALSE(st & UART_ST_TH);
  write(UART0, UART_REG_CTRL, UART_CTRL_TE);
  // Eight characters at 80 cycles each need 640 cycles, well inside 2000, after which the status
  // is back at its reset value 0x86.
  run_for(2000);
  EXPECT_EQ(e.text(), "12345679");
  EXPECT_EQ(status(), 0x86u);
}

// With eight places th stays set while fewer than four bytes wait: three keep it, the fourth
// clears it.
TEST_F(UartTest, TransmitFifoIsHalfEmptyBelowHalfItsDepth) {
  boot();  // eight places, transmitter off: the bytes stay in the FIFO
  for (int i = 1; i <= 3; ++i) write(UART0, UART_REG_DATA, '0' + i);
  uint32_t st = status();
  EXPECT_EQ((st >> UART_ST_TCNT_SHIFT) & 0x3F, 3u);
  EXPECT_TRUE(st & UART_ST_TH);
  write(UART0, UART_REG_DATA, '4');
  st = status();
  EXPECT_EQ((st >> UART_ST_TCNT_SHIFT) & 0x3F, 4u);
  EXPECT_FALSE(st & UART_ST_TH);
}

// With one place 'a' sits in it and 'b' in the shift register; 'c' overwrites the shift register,
// so the reads give 'a' then 'c' and ov is raised.
TEST_F(UartTest, OverrunWithoutFifoKeepsFirstAndLastByte) {
  uart_configs()[0].fifo_depth = 1;
  boot();
  write(UART0, UART_REG_CTRL, UART_CTRL_RE);
  uart_state *u = &uart_states()[0];
  for (uint8_t b : {uint8_t{'a'}, uint8_t{'b'}, uint8_t{'c'}})
    EXPECT_EQ(orbux_rx_write(u, &b, 1), 1);
  EXPECT_EQ(status() & (UART_ST_OV | UART_ST_DR), UART_ST_OV | UART_ST_DR);
  EXPECT_EQ(read(UART0, UART_REG_DATA), uint32_t{'a'});
  EXPECT_TRUE(status() & UART_ST_DR);
  EXPECT_EQ(read(UART0, UART_REG_DATA), uint32_t{'c'});
  EXPECT_FALSE(status() & UART_ST_DR);
}

// Three bytes in an eight-place FIFO set only dr; rh and rf wait until at least four and eight
// bytes are held.
TEST_F(UartTest, ReceiveFifoStatusCountsAndOverrun) {
  boot();
  write(UART0, UART_REG_CTRL, UART_CTRL_RE);
  uart_state *u = &uart_states()[0];
  const uint8_t bytes[12] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B'};
  EXPECT_EQ(orbux_rx_write(u, bytes, 3), 3);
  uint32_t st = status();
  EXPECT_EQ(st >> UART_ST_RCNT_SHIFT, 3u);
  EXPECT_EQ(st & (UART_ST_DR | UART_ST_RH | UART_ST_RF), UART_ST_DR);
  // Of the nine, five bring the FIFO to eight, 'A' goes to the shift register and 'B' overwrites
  // it, which raises ov.
  EXPECT_EQ(orbux_rx_write(u, bytes + 3, 9), 9);  // 5 more fill it, 1 in the shift register
  st = status();
  EXPECT_EQ(st >> UART_ST_RCNT_SHIFT, 8u);
  EXPECT_EQ(st & (UART_ST_RH | UART_ST_RF | UART_ST_OV), UART_ST_RH | UART_ST_RF | UART_ST_OV);
  std::string got;
  for (int i = 0; i < 9; ++i) got += static_cast<char>(read(UART0, UART_REG_DATA));
  // The eight FIFO bytes come out first and the surviving shift-register byte 'B' last.
  EXPECT_EQ(got, "01234567B");
  EXPECT_EQ(status() & UART_ST_DR, 0u);
  // An empty FIFO returns the stale byte at its read index and changes nothing.
  EXPECT_EQ(read(UART0, UART_REG_DATA), uint32_t{'1'});
  // Nine reads moved the read index once round the eight places and on to the second, which still
  // holds '1' from the first pass, and repeated reads neither move it nor change the count.
  EXPECT_EQ(read(UART0, UART_REG_DATA), uint32_t{'1'});
  EXPECT_EQ(status() >> UART_ST_RCNT_SHIFT, 0u);
}

// While register_listing_active is set, both the listing callback and orbux_read return the
// waiting byte without taking it, so dr stays set until an ordinary read.
TEST_F(UartTest, ListingTheDataRegisterKeepsTheByte) {
  boot();
  write(UART0, UART_REG_CTRL, UART_CTRL_RE);
  const uint8_t b = 'x';
  orbux_rx_write(&uart_states()[0], &b, 1);
  register_desc *data = regs_find_by_name(uart_states()[0].regs, "data");
  register_listing_active() = 1;
  EXPECT_EQ(data->value(data->user, data->address), uint32_t{'x'});
  uint32_t v = 0;
  orbux_read(&uart_states()[0], UART0, &v);  // a debug read during the listing
  register_listing_active() = 0;
  EXPECT_EQ(v, uint32_t{'x'});
  EXPECT_TRUE(status() & UART_ST_DR);
  EXPECT_EQ(read(UART0, UART_REG_DATA), uint32_t{'x'});
  EXPECT_FALSE(status() & UART_ST_DR);
}

// Ctrl reads 0x80000007 because the written re, te and ri join fa, which the reset value already
// holds; the status fields are printed below their register, and the scaler has none.
TEST_F(UartTest, RegistersListedByDescription) {
  boot();
  write(UART0, UART_REG_CTRL, UART_CTRL_RE | UART_CTRL_TE | UART_CTRL_RI);
  write(UART0, UART_REG_SCALER, 0x40);
  reg_print_options o{};
  reg_print_options_init(&o, 1, 0, 0, 0);
  take_output();
  device_registers_print(nullptr, nullptr, "uart0", &o);
  EXPECT_EQ(take_output(),
            "Generic APB UART 0\n"
            "    0x80000100  UART Data register                      0x00000000\n"
            "    0x80000104  UART Status register                    0x00000086\n"
            "    31:26  rcnt              0x0         Rx FIFO count                          \n"
            "    25:20  tcnt              0x0         Tx FIFO count                          \n"
            "    10     rf                0x0         Rx FIFO full                           \n"
            "     9     tf                0x0         Tx FIFO full                           \n"
            "     8     rh                0x0         Rx FIFO half-full                      \n"
            "     7     th                0x1         Tx FIFO half-full                      \n"
            "     6     fe                0x0         Framing error                          \n"
            "     5     pe                0x0         Parity error                           \n"
            "     4     ov                0x0         Overrun                                \n"
            "     3     br                0x0         Break received                         \n"
            "     2     te                0x1         Tx FIFO empty                          \n"
            "     1     ts                0x1         Tx shift register empty                \n"
            "     0     dr                0x0         Data ready                             \n"
            "\n"
            "    0x80000108  UART Control register                   0x80000007\n"
            "    31     fa                0x1         FIFOs available                        \n"
            "    10     rf                0x0         Rx FIFO interrupt enable               \n"
            "     9     tf                0x0         Tx FIFO interrupt enable               \n"
            "     8     ec                0x0         External Clock                         \n"
            "     7     lb                0x0         Loop back                              \n"
            "     6     fl                0x0         Flow control                           \n"
            "     5     pe                0x0         Parity enable                          \n"
            "     4     ps                0x0         Parity select                          \n"
            "     3     ti                0x0         Tx interrupt enable                    \n"
            "     2     ri                0x1         Rx interrupt enable                    \n"
            "     1     te                0x1         Tx enable                              \n"
            "     0     re                0x1         Rx enable                              \n"
            "\n"
            "    0x8000010c  UART Scaler register                    0x00000040\n");
}

// The regex turns every hex value into "v", so a one-place UART and an eight-place one must list
// the same registers and fields, FIFO counts and fa included.
TEST_F(UartTest, ListingDescribesTheFifosWhateverTheDepth) {
  std::string listed[2];
  const uint32_t depths[2] = {8, 1};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(depths[i]);
    uart_configs()[0].fifo_depth = depths[i];
    boot();
    reg_print_options o{};
    reg_print_options_init(&o, 1, 0, 0, 0);
    take_output();
    device_registers_print(nullptr, nullptr, "uart0", &o);
    // The register and field names, without the values.
    listed[i] = std::regex_replace(take_output(), std::regex("0x[0-9a-f]+"), "v");
    TearDown();
    SetUp();
  }
  EXPECT_NE(listed[1].find("rcnt"), std::string::npos);
  EXPECT_NE(listed[1].find("FIFOs available"), std::string::npos);
  EXPECT_EQ(listed[1], listed[0]);
}

// Setting ORBUX_ACC makes each bus access to uart0 print its direction, register name, address and
// value.
TEST_F(UartTest, RegisterAccessTraces) {
  boot();
  char cmd[] = "uart0_dbg", flag[] = "ORBUX_ACC";
  char *argv[] = {cmd, flag, nullptr};
  EXPECT_EQ(orbux_debug_command(&uart_states()[0], 2, argv), 0);
  take_output();
  write(UART0, UART_REG_SCALER, 5);
  read(UART0, UART_REG_STATUS);
  read(UART0, UART_REG_CTRL);
  write(UART0, UART_REG_STATUS, 0);
  EXPECT_EQ(take_output(),
            "ORBUX0: Writing SCALER register: [0x8000010c]<-0x00000005\n"
            "ORBUX0: Reading STATUS register: [0x80000104]->0x00000086\n"
            "ORBUX0: Reading CTRL register: [0x80000108]->0x80000000\n"
            "ORBUX0: Writing STATUS register: [0x80000104]<-0x00000000\n");
  // A listing stays silent.
  reg_print_options o{};
  // A listing goes through the same value callbacks; the check is that it prints no ORBUX trace
  // line.
  reg_print_options_init(&o, 0, 0, 0, 0);
  device_registers_print(nullptr, nullptr, "uart1", &o);
  EXPECT_EQ(take_output().find("ORBUX"), std::string::npos);
}

// With only the command name the command prints its usage and the list of flags and still returns
// 0.
TEST_F(UartTest, DebugCommandTexts) {
  boot();
  char cmd[] = "uart1_dbg", list[] = "list", all[] = "all", clean[] = "clean", rx[] = "ORBUX_RX";
  char *help_argv[] = {cmd, nullptr};
  EXPECT_EQ(orbux_debug_command(&uart_states()[1], 1, help_argv), 0);
  EXPECT_EQ(take_output(),
            "Usage: uart1_dbg <flag>\n"
            "Possible flags:\n"
            "ORBUX_ACC         trace register accesses\n"
            "ORBUX_IRQ         trace interrupt generation\n"
            "ORBUX_RX          trace reception\n"
            "ORBUX_TX          trace transmission\n"
            "clean               clear all flags\n"
            "all                 set all flags\n"
            "list                list status of all flags\n");
  char *rx_argv[] = {cmd, rx, nullptr};
  // Naming a flag turns it on, as the following list shows.
  EXPECT_EQ(orbux_debug_command(&uart_states()[1], 2, rx_argv), 0);
  char *list_argv[] = {cmd, list, nullptr};
  take_output();
  EXPECT_EQ(orbux_debug_command(&uart_states()[1], 2, list_argv), 0);
  EXPECT_EQ(take_output(),
            "Set flags:\n"
            "ORBUX_ACC     : 0 \n"
            "ORBUX_IRQ     : 0 \n"
            "ORBUX_RX     : 1 \n"
            "ORBUX_TX     : 0 \n");
  char *all_argv[] = {cmd, all, nullptr};
  EXPECT_EQ(orbux_debug_command(&uart_states()[1], 2, all_argv), 0);
  EXPECT_EQ(take_output(), "Turning on all flags\n");
  char *clean_argv[] = {cmd, clean, nullptr};
  EXPECT_EQ(orbux_debug_command(&uart_states()[1], 2, clean_argv), 0);
  EXPECT_EQ(take_output(), "Turning off all flags\n");
  // After clean the summary field any is zero, so no flag is left on.
  EXPECT_EQ(uart_states()[1].dbg.any, 0u);
  // Each flag name is preceded by one space, including the first.
  EXPECT_STREQ(orbux_flag_names(), " ORBUX_ACC ORBUX_IRQ ORBUX_RX ORBUX_TX");
}

// The IRQ trace is switched on by hand, setting the summary field and the flag's bit just as the
// debug command would.
TEST_F(UartTest, InterruptsEdgeAndLevel) {
  boot();
  uart_states()[0].dbg.any = 1;
  uart_states()[0].dbg.bytes[DBG_ORBUX_IRQ.byte] |= 1u << DBG_ORBUX_IRQ.bit;
  fake_endpoint e;
  attach(&e);
  // A byte straight into the shift register: an edge on source 2.
  write(UART0, UART_REG_CTRL, UART_CTRL_TE | UART_CTRL_TI);
  take_output();
  // Clearing pending first makes the bit seen below come from this write alone.
  nivra_main().pending = 0;
  // A byte that goes straight into the empty shift register with ti enabled gives one edge on
  // source 2.
  write(UART0, UART_REG_DATA, 'a');
  EXPECT_EQ(take_output(), "ORBUX0: Generating edge irq 2 due to tx\n");
  EXPECT_EQ(nivra_main().pending, 1u << 2);

  // Receive FIFO half full with its interrupt enabled holds the level.
  write(UART0, UART_REG_CTRL, UART_CTRL_RE | UART_CTRL_RF);
  take_output();
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // Four bytes bring the eight-place FIFO to half full, which with rf enabled raises the level;
  // one read leaves three and drops it again.
  orbux_rx_write(&uart_states()[0], bytes, 4);
  EXPECT_EQ(take_output(), "ORBUX0: level irq 2 level 0->1 (rx: 0->1, tx: 0->0)\n");
  EXPECT_NE(nivra_main().irq_sources[2], 0u);
  read(UART0, UART_REG_DATA);
  EXPECT_EQ(take_output(), "ORBUX0: level irq 2 level 1->0 (rx: 1->0, tx: 0->0)\n");
  EXPECT_EQ(nivra_main().irq_sources[2], 0u);
}

// Three UARTs are checked: a depth of 0 becomes 1 without a message, 12 is reported and also
// becomes 1, and UART 2 is reported for both missing base and irq, so the check returns 1.
TEST_F(UartTest, ConfigurationCheckMessages) {
  uart_count() = 3;
  uart_configs()[0].fifo_depth = 0;
  uart_configs()[1].fifo_depth = 12;
  EXPECT_EQ(orbux_config_check(set), 1);
  EXPECT_EQ(take_output(),
            "Error: UART 1 FIFO size invalid\n"
            "Error: UART 2 lacks base address\n"
            "Error: UART 2 lacks irq\n");
  EXPECT_EQ(uart_configs()[0].fifo_depth, 1u);
  EXPECT_EQ(uart_configs()[1].fifo_depth, 1u);
  // The check also hands the fixture's terminal set to the configuration.
  EXPECT_EQ(uart_configs()[0].terminals, set);
}

// Booting registers each UART as a device record, a terminal named term<n> in the set, a
// plug-and-play entry on the first APB bridge and its debug command.
TEST_F(UartTest, DeviceRecordAndTerminal) {
  boot();
  const device_record *r = device_find("uart1");
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->description, "Generic APB UART 1");
  EXPECT_EQ(r->base, UART1);
  EXPECT_EQ(aterm_count(set), 2);
  EXPECT_STREQ(aterm_device_name(set, 1), "uart1");
  EXPECT_STREQ(aterm_terminal(set, 1)->name, "term1");
  const pnp_entry &p = apb_bridges()[0].pnp[0];
  EXPECT_EQ(p.vendor, 1u);
  EXPECT_EQ(p.device, 0x00Cu);
  EXPECT_EQ(p.interrupt, 2u);
  EXPECT_EQ(p.bar[0].address, 0x001u);
  EXPECT_EQ(p.bar[0].mask, 0xFFFu);
  const user_command_entry *c = user_commands_first();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->name, "uart0_dbg");
  EXPECT_EQ(c->short_help, "Toggle individual debug flags");
  EXPECT_STREQ(c->command->usage, "[flag]");
}

TEST_F(UartTest, ReceptionAndTransmissionTraces) {
  boot();
  char cmd[] = "uart0_dbg", rx[] = "ORBUX_RX", tx[] = "ORBUX_TX";
  char *argv[] = {cmd, rx, tx, nullptr};
  EXPECT_EQ(orbux_debug_command(&uart_states()[0], 3, argv), 0);
  write(UART0, UART_REG_CTRL, UART_CTRL_RE | UART_CTRL_TE);
  take_output();
  uart_state *u = &uart_states()[0];
  const uint8_t in[2] = {'k', 0x07};
  // A second announcement while one is open is reported and returns its own count, after which the
  // following write of two bytes is compared against 1.
  EXPECT_EQ(orbux_rx_write_start(u, 2), 2);
  EXPECT_EQ(orbux_rx_write_start(u, 1), 1);
  EXPECT_EQ(orbux_rx_write(u, in, 2), 2);
  write(UART0, UART_REG_DATA, 'T');
  write(UART0, UART_REG_DATA, 0x1B);
  uint8_t out[2];
  EXPECT_EQ(orbux_tx_read_many(u, out, 2), 2);
  // Both written bytes were taken by orbux_tx_read_many, so the single read finds nothing and
  // returns 0.
  EXPECT_EQ(orbux_tx_read(u, out), 0);
  // Printable bytes are traced with their character and control bytes as hex only.
  EXPECT_EQ(take_output(),
            "UART0: orbux_rx_write_start(1) already started with 2!\n"
            "ORBUX0: receiving 0x6b ('k')\n"
            "ORBUX0: receiving 0x07\n"
            "UART0: orbux_rx_write(2) expected 1\n"
            "ORBUX0: transmitting 0x54 ('T')\n"
            "ORBUX0: transmitting 0x1b\n");
}

// Announcements return 0 while the receiver is off; with flow control on, room counts the one FIFO
// place and the shift register.
TEST_F(UartTest, AnnouncementsUnderFlowControlLeaveOnePlace) {
  uart_configs()[0].fifo_depth = 1;
  boot();
  uart_state *u = &uart_states()[0];
  EXPECT_EQ(orbux_rx_write_start(u, 5), 0);  // receiver off
  write(UART0, UART_REG_CTRL, UART_CTRL_RE | UART_CTRL_FL);
  EXPECT_EQ(orbux_rx_room(u), 2);
  // An announcement gets at most one less than the room, which keeps one place back.
  EXPECT_EQ(orbux_rx_write_start(u, 5), 1);  // room - 1
  const uint8_t b[2] = {'a', 'b'};
  EXPECT_EQ(orbux_rx_write(u, b, 1), 1);
  // With one place left the announcement still gets it as a reservation, and from then on the
  // receiver refuses.
  EXPECT_EQ(orbux_rx_write_start(u, 5), 1);  // the last place: a reservation
  EXPECT_TRUE(orbux_rx_refuses(u));
  EXPECT_EQ(orbux_rx_write(u, b + 1, 1), 1);
  EXPECT_TRUE(orbux_rx_refuses(u));  // shift register full
  EXPECT_EQ(orbux_rx_write_start(u, 5), 0);
  // Reading 'a' frees a place, so refusal ends before the FIFO is empty.
  EXPECT_EQ(read(UART0, UART_REG_DATA), uint32_t{'a'});
  EXPECT_FALSE(orbux_rx_refuses(u));
  EXPECT_EQ(read(UART0, UART_REG_DATA), uint32_t{'b'});
  // No debug flag is on, so none of these calls may print.
  EXPECT_EQ(take_output(), "");
}

// A connected UART prints its init line at boot and reports each transmitted byte through
// tx_avail.
TEST_F(UartTest, WiredUartReportsItsCalls) {
  uart_configs()[0].connected = 1;
  boot();
  EXPECT_NE(take_output().find("DC UART0: init - Implement TX towards UART 1\n"),
            std::string::npos);
  write(UART0, UART_REG_CTRL, UART_CTRL_TE);
  take_output();
  write(UART0, UART_REG_DATA, 'q');
  EXPECT_EQ(take_output(), "DC UART0: tx_avail(1)\n");
}

}  // namespace
}  // namespace uart_test

namespace uart_test {
namespace {

// Phase 2 of post-init does nothing and returns 0; phase 1 needs the terminal set and, without
// one, prints both errors, returns 1 and leaves term null.
TEST_F(UartTest, PostInitWithoutTerminalSetFails) {
  device_record *r = orbux_device_new(0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(device_register(r), 0);
  uart_configs()[0].terminals = nullptr;
  ASSERT_EQ(orbux_init(&uart_states()[0]), 0);
  take_output();
  EXPECT_EQ(orbux_post_init(&uart_states()[0], 2), 0);  // only phase 1 acts
  EXPECT_EQ(orbux_post_init(&uart_states()[0], 1), 1);
  EXPECT_EQ(take_output(),
            "Internal error: lib/ui/aterm/aterm: missing priv\n"
            "Failed to register uart0\n");
  EXPECT_EQ(uart_states()[0].term, nullptr);
}

// Each backend's init, given the opposite paced setting or the dc model, prints a wrong-config
// line and still returns a non-null value; the dc init also prints its own init line.
TEST_F(UartTest, ModelsCheckTheirSpeed) {
  // A fast model asked for paced work and the reverse say so.
  EXPECT_NE(uart_fast_backend_ops.init(&uart_states()[0], 1), nullptr);
  EXPECT_NE(uart_slow_backend_ops.init(&uart_states()[0], 0), nullptr);
  uart_states()[0].connected = 1;
  EXPECT_NE(uart_dc_backend_ops.init(&uart_states()[0], 0), nullptr);
  EXPECT_EQ(take_output(),
            "UART fast backend model used in wrong config.\n"
            "UART slow backend model used in wrong config.\n"
            "UART dc backend model used in wrong config.\n"
            "DC UART0: init - Implement TX towards UART 1\n");
  uart_states()[0].connected = -1;
}

}  // namespace
}  // namespace uart_test
