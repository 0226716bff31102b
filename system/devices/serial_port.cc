// Host serial-port bridge: each named host device is opened at start-up and
// made the default endpoint of its UART's terminal; closed at exit.
#include "system/devices/serial_port.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "core/output.h"
#include "platform/serial.h"
#include "system/machine.h"

namespace {

// Both arrays belong to the machine's bridge state and hold SERIAL_PORT_MAX entries, indexed by
// UART number.
std::string *port_devices() { return the_machine().serial_ports.devices; }
serial_port *ports() { return the_machine().serial_ports.ports; }

// Only the host handle and the open flag are cleared. The name and the endpoint stay until the
// next open overwrites them.
void port_close(serial_port *port) {
  host_serial_close(port->host);
  port->host = nullptr;
  port->open = 0;
}

}  // namespace

// An empty name stands for no device, so it returns null just as a bad index does.
const char *serial_port_device(int uart) {
  if (uart < 0 || uart >= SERIAL_PORT_MAX || port_devices()[uart].empty()) return nullptr;
  return port_devices()[uart].c_str();
}

int serial_port_set_device(int uart, const char *device) {
  if (uart < 0 || uart >= SERIAL_PORT_MAX || !device) return 1;
  // A later option for the same UART replaces the earlier name.
  port_devices()[uart] = device;
  return 0;
}

serial_port *serial_port_record(int uart) {
  if (uart < 0 || uart >= SERIAL_PORT_MAX) return nullptr;
  return &ports()[uart];
}

// This does not set port->open; serial_ports_open sets it after a successful open. Clearing the
// flags lets a reopened port report its errors again.
int uar_port_open(serial_port *port, const char *device) {
  serial_open_error error = serial_open_error::none;
  port->host = host_serial_open(device, &error);
  if (!port->host) {
    if (error == serial_open_error::open)
      sim_printf("Could not open output device %s\n", device);
    else
      sim_printf("Could not setup device %s\n", device);
    return 1;
  }
  port->byte = 0;
  port->read_failed = 0;
  port->write_stalled = 0;
  return 0;
}

int uar_port_write(serial_port *port, const void *bytes, int size, int count) {
  // A size other than 1 is only reported, and the write goes on as size × count bytes.
  if (size != 1) sim_puts("Internal error: uar_port_write: size != 1\n");
  if (!port->open || !port->host || !bytes || size <= 0 || count <= 0) return 0;
  const auto *data = static_cast<const uint8_t *>(bytes);
  const size_t total = static_cast<size_t>(size) * static_cast<size_t>(count);
  size_t done = 0;
  int retries = 0;
  // Partial writes move forward through the buffer. Any progress resets the retry count and the
  // stall.
  while (done < total) {
    const long n = host_serial_write(port->host, data + done, total - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      retries = 0;
      port->write_stalled = 0;
      continue;
    }
    // A device that takes nothing is waited for a bounded time, then given up;
    // until it takes bytes again, later writes do not wait.
    if (n < 0 && errno == EAGAIN && !port->write_stalled && retries < SERIAL_WRITE_RETRIES) {
      ++retries;
      if (host_serial_wait_writable(port->host, SERIAL_WRITE_WAIT_MS) >= 0) continue;
    }
    if (!port->write_stalled) sim_puts("write error\n");
    port->write_stalled = 1;
    break;
  }
  // The count of bytes actually taken is returned, which may be less than size × count.
  return static_cast<int>(done);
}

int uar_port_read(serial_port *port, uint8_t *out) {
  if (!port->open || !port->host) return 0;
  // A result of 1 is a byte, 0 is nothing waiting, and a negative result is an error.
  const int r = host_serial_read_byte(port->host, &port->byte);
  if (r == 1) {
    // A success clears the flag, so a later error is reported again.
    port->read_failed = 0;
    *out = port->byte;
    return 1;
  }
  if (r < 0) {
    // A device in error (a hung-up line) fails on every poll: say so once.
    if (!port->read_failed) {
      sim_puts("##### Error in comm\n");
      // A failed flush is not reported when errno is EIO.
      if (host_serial_flush_input(port->host) != 0 && errno != EIO) sim_puts("Flush error\n");
    }
    port->read_failed = 1;
  }
  return 0;
}

// This succeeds only for a port that serial_ports_open marked open.
int uar_endpoint_open(void *user) { return static_cast<serial_port *>(user)->open ? 0 : 1; }

int uar_endpoint_close(void *) { return 0; }

int uar_endpoint_write(void *user, int n, const char *bytes) {
  if (!bytes) return 0;
  // A negative n means the bytes form a NUL-terminated string.
  const int count = n < 0 ? static_cast<int>(std::strlen(bytes)) : n;
  return uar_port_write(static_cast<serial_port *>(user), bytes, 1, count);
}

// Each poll moves at most one byte into the terminal, and room is ignored.
int uar_endpoint_poll(void *user, aterm_term *term, int) {
  uint8_t byte = 0;
  if (uar_port_read(static_cast<serial_port *>(user), &byte) == 1) aterm_input_char(term, byte);
  return 0;
}

int serial_ports_open(aterm_set *set) {
  for (int i = 0; i < SERIAL_PORT_MAX; ++i) {
    const std::string &device = port_devices()[i];
    if (device.empty()) continue;
    serial_port *port = &ports()[i];
    // A port still open from an earlier start is closed before its device is opened again.
    if (port->open) port_close(port);
    port->index = static_cast<uint32_t>(i);
    port->set = set;
    port->host = nullptr;
    // Any failure returns at once. Ports opened earlier in the loop stay open, and later ones are
    // not tried.
    if (uar_port_open(port, device.c_str()) != 0) return 1;
    port->open = 1;
    try {
      // The name is copied into the port because the endpoint keeps port->name.c_str(), which must
      // stay valid while the endpoint is registered.
      port->name = device;
    } catch (const std::bad_alloc &) {
      sim_printf("Failed to allocate memory for uart port %d\n", i);
      port_close(port);
      return 1;
    }
    port->endpoint = aterm_endpoint{
        port,    port->name.c_str(), uar_endpoint_open, uar_endpoint_close, uar_endpoint_poll,
        nullptr, uar_endpoint_write};
    if (aterm_set_default_endpoint(set, i, &port->endpoint) != ATERM_OK) {
      sim_printf("Failed to register uart port %d\n", i);
      port_close(port);
      return 1;
    }
    sim_printf("Serial port %d on %s\n", i, device.c_str());
  }
  return 0;
}

void serial_ports_close() {
  for (int i = 0; i < SERIAL_PORT_MAX; ++i)
    if (ports()[i].open) port_close(&ports()[i]);
  // Names are cleared after the ports close, so a later start opens nothing until new devices are
  // set.
  for (int i = 0; i < SERIAL_PORT_MAX; ++i) port_devices()[i].clear();
}
