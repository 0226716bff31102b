// Host serial ports bridged to the simulated UARTs ("-uart%d DEVICE"): the port becomes the
// default host endpoint of the UART's terminal, so that during every run the UART's output
// is written to the port and input from the port is polled character by character.
#pragma once
#include <cstdint>
#include <string>

#include "lib/ui/aterm/aterm.h"

struct host_serial;

constexpr int SERIAL_PORT_MAX = 16;
// A write the device cannot take is retried this many times, each after waiting up to
// SERIAL_WRITE_WAIT_MS for room; then the rest is dropped.
constexpr int SERIAL_WRITE_RETRIES = 10;
constexpr int SERIAL_WRITE_WAIT_MS = 50;

// One bridged port per UART index.
struct serial_port {
  uint32_t index = 0;
  uint32_t open = 0;
  aterm_endpoint endpoint{};
  aterm_set *set = nullptr;
  host_serial *host = nullptr;  // the open device, null when none
  std::string name;             // the endpoint's name: the device
  uint8_t byte = 0;             // the byte of the last read
  uint8_t read_failed = 0;      // the last read failed: its message is not repeated
  uint8_t write_stalled = 0;    // a write gave up: until one succeeds, none waits
};

// The bridge's state, the machine's: the device named for each UART and its port.
struct serial_port_bridge {
  std::string devices[SERIAL_PORT_MAX];
  serial_port ports[SERIAL_PORT_MAX];
};

// The host device named for UART `uart`, or null when none was given.
const char *serial_port_device(int uart);
// Records the device for UART `uart` (the start-up option); 0, or 1 for a bad index.
int serial_port_set_device(int uart, const char *device);
// Opens every named port after the system is built; 1 stops start-up.
int serial_ports_open(aterm_set *set);
// Closes the ports and forgets the device names (exit).
void serial_ports_close();
// The port record of UART `uart`, or null for a bad index.
serial_port *serial_port_record(int uart);

// 0 ok, 1 after a message naming the device.
int uar_port_open(serial_port *port, const char *device);
// Bytes written of size x count (size must be 1).
int uar_port_write(serial_port *port, const void *bytes, int size, int count);
// Never waits: 1 with the byte in *out, 0 when none came (or after an error message).
int uar_port_read(serial_port *port, uint8_t *out);

// The endpoint operations of a port (user data: its record).
int uar_endpoint_open(void *user);
int uar_endpoint_close(void *user);
int uar_endpoint_write(void *user, int n, const char *bytes);
int uar_endpoint_poll(void *user, aterm_term *term, int room);
