// Host serial devices over POSIX termios.
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <new>

// The open descriptor and the terminal mode found at open, which close writes back.
struct host_serial {
  int fd;
  struct termios saved;
};

// *error advances from open to setup, so each failing return leaves the step reached; a null error
// pointer is redirected to a local. Every failure after open closes the descriptor but keeps the
// errno of the failing call.
host_serial *host_serial_open(const char *device, serial_open_error *error) {
  serial_open_error ignored;
  if (!error) error = &ignored;
  *error = serial_open_error::open;
  if (!device || !*device) {
    errno = ENOENT;
    return nullptr;
  }
  int fd;
  do {
    // O_NONBLOCK keeps open from waiting for the modem lines and makes later reads and writes
    // return at once; O_NOCTTY keeps the device from becoming the controlling terminal.
    fd = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  *error = serial_open_error::setup;
  struct termios mode {};
  if (tcgetattr(fd, &mode) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  struct termios raw = mode;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF | IXANY | INPCK);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Receiving on, modem lines ignored; speed, size, parity and stop bits untouched.
  raw.c_cflag |= static_cast<tcflag_t>(CREAD | CLOCAL);
  // With VMIN and VTIME both 0 a read returns at once with whatever bytes are there, possibly
  // none.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  // Other programs stay away from the port while it is bridged.
  ioctl(fd, TIOCEXCL);
  // When the allocation fails, the device gets its former mode and shared access back before it is
  // closed.
  auto *s = new (std::nothrow) host_serial{fd, mode};
  if (!s) {
    tcsetattr(fd, TCSANOW, &mode);
    ioctl(fd, TIOCNXCL);
    close(fd);
    errno = ENOMEM;
    return nullptr;
  }
  *error = serial_open_error::none;
  return s;
}

void host_serial_close(host_serial *serial) {
  if (!serial) return;
  tcsetattr(serial->fd, TCSANOW, &serial->saved);
  ioctl(serial->fd, TIOCNXCL);
  close(serial->fd);
  delete serial;
}

// A read of 0 cannot tell an empty line from a hang-up, so a poll with no wait separates them; a
// hang-up or error becomes EIO. EAGAIN also means no byte waiting.
int host_serial_read_byte(host_serial *serial, uint8_t *out) {
  for (;;) {
    const ssize_t n = read(serial->fd, out, 1);
    if (n == 1) return 1;
    if (n == 0) {
      // Nothing waiting, or the line hung up (the other side of a
      // pseudo-terminal closed, a USB adapter unplugged).
      struct pollfd p {};
      p.fd = serial->fd;
      p.events = POLLIN;
      if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        errno = EIO;
        return -1;
      }
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

// EWOULDBLOCK is folded into EAGAIN so callers test one value; a partial write returns the count
// taken.
long host_serial_write(host_serial *serial, const uint8_t *bytes, size_t length) {
  for (;;) {
    const ssize_t n = write(serial->fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EWOULDBLOCK) errno = EAGAIN;
    return static_cast<long>(n);
  }
}

// POLLHUP alone counts as room here; only POLLERR or POLLNVAL give -1. A negative timeout waits
// without limit, as poll does.
int host_serial_wait_writable(host_serial *serial, int timeout_ms) {
  struct pollfd p {};
  p.fd = serial->fd;
  p.events = POLLOUT;
  for (;;) {
    const int r = poll(&p, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return 0;
    return (p.revents & (POLLERR | POLLNVAL)) ? -1 : 1;
  }
}

// TCIFLUSH discards input only; bytes waiting to be sent are kept.
int host_serial_flush_input(host_serial *serial) {
  return tcflush(serial->fd, TCIFLUSH) == 0 ? 0 : -1;
}
