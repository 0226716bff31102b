// The host serial-port bridge over pseudo-terminal pairs: the port's mode,
// its messages, bounded writes, a hung-up line, and a SPARC program on the
// default system that echoes through UART 1 what the host side types.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/run_loop.h"
#include "lib/ui/aterm/aterm.h"
#include "system/cpu_memory.h"
#include "system/devices/serial_port.h"
#include "system/machine.h"
#include "tests/common/output_capture.h"
#include "tests/common/test_image.h"
#include "tests/system/system_fixture.h"

namespace {

// Both ends of a pseudo-terminal; the bridge opens the slave by its name.
struct pty_pair {
  int master = -1;
  int slave = -1;
  std::string name;
  pty_pair() {
    char path[128] = {};
    if (openpty(&master, &slave, path, nullptr, nullptr) == 0) name = path;
  }
  ~pty_pair() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // Everything the host side can read within timeout_ms of quiet.
  std::string drain(int timeout_ms = 200) const {
    std::string out;
    char buffer[4096];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, timeout_ms) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
  void type(const std::string &text) const {
    ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
};

// A terminal set with terminals whose devices take nothing (input stays buffered).
struct bare_terminals {
  aterm_set *set = nullptr;
  aterm_device devices[2] = {};
  explicit bare_terminals(int count) {
    aterm_params params{};
    set = aterm_new(&params);
    for (int i = 0; i < count; ++i) {
      devices[i].name = "dev";
      aterm_add_terminal(set, &devices[i], nullptr);
    }
  }
  ~bare_terminals() { aterm_free(set); }
};

class SerialPort : public ::testing::Test {
 protected:
  machine_scope machine;
  void SetUp() override { test_common::capture_start(); }
  void TearDown() override { test_common::capture_stop(); }
};

struct OpenFailure {
  const char *device;
  int uart;
  const char *message;
};

TEST_F(SerialPort, FailuresStopStartUpWithTheDeviceNamed) {
  const std::string not_a_tty = std::string(::testing::TempDir()) + "serial_not_a_tty";
  FILE *f = std::fopen(not_a_tty.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  pty_pair pty;
  ASSERT_FALSE(pty.name.empty());
  const OpenFailure cases[] = {
      {"/dev/ziro-no-such-port", 1, "Could not open output device /dev/ziro-no-such-port\n"},
      {not_a_tty.c_str(), 0, nullptr},
      // The set has one terminal: UART 3 has none to serve.
      {pty.name.c_str(), 3, "Failed to register uart port 3\n"},
  };
  const std::string setup_message = "Could not setup device " + not_a_tty + "\n";
  for (const OpenFailure &c : cases) {
    bare_terminals terms(1);
    machine_create();
    test_common::take_output();
    ASSERT_EQ(serial_port_set_device(c.uart, c.device), 0);
    EXPECT_EQ(serial_ports_open(terms.set), 1) << c.device;
    EXPECT_EQ(test_common::take_output(), c.message ? c.message : setup_message.c_str());
    EXPECT_EQ(serial_port_record(c.uart)->open, 0u);
    EXPECT_EQ(aterm_terminal(terms.set, 0)->default_endpoint, nullptr);
  }
  std::remove(not_a_tty.c_str());
}

TEST_F(SerialPort, BadIndexesAreRefused) {
  EXPECT_EQ(serial_port_set_device(-1, "/dev/null"), 1);
  EXPECT_EQ(serial_port_set_device(SERIAL_PORT_MAX, "/dev/null"), 1);
  EXPECT_EQ(serial_port_set_device(0, nullptr), 1);
  EXPECT_EQ(serial_port_record(SERIAL_PORT_MAX), nullptr);
  EXPECT_EQ(serial_port_device(0), nullptr);
}

TEST_F(SerialPort, RawBytesBothWaysSpeedAndFramingKeptModeRestored) {
  pty_pair pty;
  ASSERT_FALSE(pty.name.empty());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  cfsetispeed(&before, B9600);
  cfsetospeed(&before, B9600);
  before.c_cflag |= CSTOPB;
  before.c_iflag |= INPCK | ICRNL;
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &before), 0);
  // The framing as the device keeps it (a pseudo-terminal forces 8 bits, no parity).
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  const tcflag_t framing = CSIZE | PARENB | PARODD | CSTOPB;

  bare_terminals terms(2);
  ASSERT_EQ(serial_port_set_device(1, pty.name.c_str()), 0);
  ASSERT_EQ(serial_ports_open(terms.set), 0);
  EXPECT_EQ(test_common::take_output(), "Serial port 1 on " + pty.name + "\n");
  serial_port *port = serial_port_record(1);
  ASSERT_EQ(port->open, 1u);
  aterm_term *term = aterm_terminal(terms.set, 1);
  EXPECT_EQ(term->default_endpoint, &port->endpoint);
  EXPECT_STREQ(port->endpoint.name, pty.name.c_str());
  EXPECT_EQ(port->endpoint.set_echo, nullptr);
  EXPECT_EQ(aterm_terminal(terms.set, 0)->default_endpoint, nullptr);

  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B9600));
  EXPECT_EQ(raw.c_cflag & framing, before.c_cflag & framing);
  EXPECT_NE(raw.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(raw.c_iflag & (INPCK | ICRNL | IXON), 0u);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);

  // Host to UART: one byte per poll, carriage returns and line feeds untouched.
  ASSERT_EQ(port->endpoint.open(port->endpoint.user), 0);
  pty.type("a\rb\n");
  pollfd p{pty.slave, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  for (int i = 0; i < 6; ++i) port->endpoint.poll(port->endpoint.user, term, 100);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(term->input), term->input_count), "a\rb\n");
  // UART to host, and a NUL-terminated text.
  EXPECT_EQ(port->endpoint.write(port->endpoint.user, 3, "x\ny"), 3);
  EXPECT_EQ(port->endpoint.write(port->endpoint.user, -1, "z"), 1);
  EXPECT_EQ(pty.drain(), "x\nyz");
  EXPECT_EQ(test_common::take_output(), "");

  serial_ports_close();
  EXPECT_EQ(port->open, 0u);
  EXPECT_EQ(serial_port_device(1), nullptr);
  EXPECT_NE(port->endpoint.open(port->endpoint.user), 0);  // a closed port never attaches
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_NE(after.c_iflag & INPCK, 0u);
  EXPECT_NE(after.c_lflag & ICANON, 0u);
}

TEST_F(SerialPort, AWriteTheDeviceDoesNotTakeIsBoundedAndReportedOnce) {
  pty_pair pty;
  ASSERT_FALSE(pty.name.empty());
  bare_terminals terms(1);
  ASSERT_EQ(serial_port_set_device(0, pty.name.c_str()), 0);
  ASSERT_EQ(serial_ports_open(terms.set), 0);
  test_common::take_output();
  serial_port *port = serial_port_record(0);
  // Nobody reads the host side: the pseudo-terminal's buffer fills up.
  const std::vector<uint8_t> big(1u << 20, 'q');
  const int first = uar_port_write(port, big.data(), 1, static_cast<int>(big.size()));
  EXPECT_GT(first, 0);
  EXPECT_LT(first, static_cast<int>(big.size()));
  EXPECT_EQ(test_common::take_output(), "write error\n");
  EXPECT_EQ(uar_port_write(port, big.data(), 1, 16), 0);
  EXPECT_EQ(test_common::take_output(), "");
  EXPECT_EQ(pty.drain(50).size(), static_cast<size_t>(first));
  EXPECT_EQ(uar_port_write(port, "ok", 1, 2), 2);
  EXPECT_EQ(pty.drain(), "ok");
  // A size other than one is reported and the bytes still go out.
  EXPECT_EQ(uar_port_write(port, "ab", 2, 1), 2);
  EXPECT_EQ(test_common::take_output(), "Internal error: uar_port_write: size != 1\n");
  EXPECT_EQ(pty.drain(), "ab");
}

TEST_F(SerialPort, AHungUpLineIsReportedOnceAndPollsGoOn) {
  pty_pair pty;
  ASSERT_FALSE(pty.name.empty());
  bare_terminals terms(1);
  ASSERT_EQ(serial_port_set_device(0, pty.name.c_str()), 0);
  ASSERT_EQ(serial_ports_open(terms.set), 0);
  test_common::take_output();
  serial_port *port = serial_port_record(0);
  uint8_t byte = 0;
  EXPECT_EQ(uar_port_read(port, &byte), 0);  // nothing typed yet: no message
  close(pty.master);
  pty.master = -1;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(uar_port_read(port, &byte), 0);
  EXPECT_EQ(test_common::take_output(), "##### Error in comm\n");
}

// The default system with UART 1 on a pseudo-terminal and UART 0 recorded.
using SerialProgram = systest::SystemTest;

struct recording_endpoint {
  aterm_endpoint ep{};
  std::string text;
  recording_endpoint() {
    ep.user = this;
    ep.name = "uart0";
    ep.open = [](void *) { return ATERM_OPEN_NO_INPUT; };
    ep.write = [](void *u, int n, const char *b) {
      auto *r = static_cast<recording_endpoint *>(u);
      const std::string s = n < 0 ? std::string(b) : std::string(b, static_cast<size_t>(n));
      r->text += s;
      return static_cast<int>(s.size());
    };
  }
};

bool write_memory(uint32_t address, const uint8_t *bytes, uint32_t length) {
  return debug_mem_write(address, bytes, length) == length;
}

TEST_F(SerialProgram, HostBytesReachTheProgramAndItsEchoComesBack) {
  pty_pair pty;
  ASSERT_FALSE(pty.name.empty());
  build();
  ASSERT_EQ(serial_port_set_device(1, pty.name.c_str()), 0);
  ASSERT_EQ(serial_ports_open(terminals), 0);
  EXPECT_NE(systest::take_output().find("Serial port 1 on " + pty.name + "\n"), std::string::npos);

  uint32_t entry = 0;
  ASSERT_EQ(test_common::load_elf(test_common::target_path("serial_echo"), write_memory, &entry),
            "");
  image_entry_known() = 1;
  image_entry_address() = entry;
  recording_endpoint uart0;
  ASSERT_EQ(aterm_set_default_endpoint(terminals, 0, &uart0.ep), 0);
  const std::vector<aterm_endpoint *> defaults(static_cast<size_t>(aterm_count(terminals)),
                                               nullptr);
  // The program starts and waits for input; nothing has been typed yet.
  ASSERT_EQ(aterm_start(terminals, defaults.data()), 0);
  run_start_hooks();
  image_entry_known() = 0;
  test_common::run_cycles(2000000);
  aterm_stop(terminals);
  ASSERT_NE(last_stop_reason(), STOP_EXIT) << uart0.text;
  EXPECT_EQ(uart0.text, "");
  // Typed between runs: the bytes wait in the port until the next run polls it.
  pty.type("Hello, pty.");
  ASSERT_EQ(aterm_start(terminals, defaults.data()), 0);
  // Bounded: a bridge that lost the input would leave the program waiting.
  test_common::run_cycles(200000000);
  aterm_stop(terminals);
  EXPECT_EQ(last_stop_reason(), STOP_EXIT) << systest::captured();
  EXPECT_EQ(uart0.text, "echoed 11\n");
  EXPECT_EQ(pty.drain(), "HELLO, PTY.");
}

}  // namespace
