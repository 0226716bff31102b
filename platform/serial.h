// Host serial devices (tty and pty paths) for the serial-port bridge: raw
// bytes, reads that never wait, writes that wait only as long as asked.
#pragma once
#include <cstddef>
#include <cstdint>

struct host_serial;

enum class serial_open_error {
  none,
  open,   // the device could not be opened
  setup,  // it is no terminal device, or its mode could not be set
};

// Opens the device for reading and writing, exclusively and without making it
// the controlling terminal, and sets raw mode: no input or output processing,
// no parity check, no software flow control, reads that return at once. The
// line speed and framing stay as the device has them. Null on failure, with
// the failing step in *error. The former mode comes back at close.
host_serial *host_serial_open(const char *device, serial_open_error *error);
void host_serial_close(host_serial *serial);

// One byte without waiting: 1 read, 0 none waiting, -1 error or hang-up (errno set).
int host_serial_read_byte(host_serial *serial, uint8_t *out);
// One write without waiting: bytes taken, or -1 with errno set (EAGAIN: no
// room now). Interrupted writes are resumed.
long host_serial_write(host_serial *serial, const uint8_t *bytes, size_t length);
// Waits up to timeout_ms for room to write: 1 room, 0 timed out, -1 error.
int host_serial_wait_writable(host_serial *serial, int timeout_ms);
// Drops received bytes not read yet: 0 or -1.
int host_serial_flush_input(host_serial *serial);
