// TCP sockets of the host: listen, accept, wait, read and write.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Owns one socket descriptor and closes it on every path.
class net_socket {
 public:
  net_socket() = default;
  explicit net_socket(int fd) : fd_(fd) {}
  ~net_socket() { reset(); }
  net_socket(net_socket &&other) noexcept : fd_(other.release()) {}
  net_socket &operator=(net_socket &&other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  net_socket(const net_socket &) = delete;
  net_socket &operator=(const net_socket &) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

enum class net_bind { any, loopback };

// The call that failed in net_listen or net_connect.
enum class net_step { none, socket, bind, listen, connect };

// Listens on a TCP port (0 picks a free one) with address reuse; 0 or an errno value.
int net_listen(net_bind where, uint16_t port, int backlog, net_socket *out,
               net_step *failed = nullptr);
// The same on one IPv4 address given as dotted text (EINVAL when it is none).
int net_listen_at(const char *ipv4, uint16_t port, int backlog, net_socket *out,
                  net_step *failed = nullptr);
// Whether the text is a dotted IPv4 address.
bool net_is_ipv4(const char *text);
// The local port a socket is bound to, or 0.
uint16_t net_local_port(const net_socket &socket);
// 1 readable (or in error), 0 timed out, -1 failed with errno set; retries interrupted waits.
int net_wait_readable(const net_socket &socket, int timeout_ms);
// What a socket was found ready for; a closed or failed connection is both.
struct net_ready {
  bool readable = false;
  bool writable = false;
};
// Waits until the socket takes more bytes to send or, when `input` is set, has input: 1,
// 0 timed out, -1 failed with errno set; retries interrupted waits.
int net_wait_ready(const net_socket &socket, bool input, int timeout_ms, net_ready *ready);
// 0 or an errno value.
int net_accept(const net_socket &listener, net_socket *out);
// Keep-alive on and the Nagle delay off; 0 or an errno value.
int net_stream_options(const net_socket &socket);
// 0 or an errno value.
int net_connect(const char *ipv4, uint16_t port, net_socket *out, net_step *failed = nullptr);
// The Nagle delay off; 0 or an errno value.
int net_nodelay(const net_socket &socket);
// Writes wait while more than `bytes` wait in the socket to be sent, so that no more than
// that is queued behind what the peer has not taken yet; 0 or an errno value.
int net_limit_unsent(const net_socket &socket, int bytes);
// Ends both directions; a blocked read or accept on the socket returns. 0 or an errno value.
int net_shutdown(const net_socket &socket);
// Bytes moved, 0 when the peer closed (read), -1 with errno set. Writes never raise SIGPIPE.
long net_read(const net_socket &socket, void *buffer, size_t size);
long net_write(const net_socket &socket, const void *bytes, size_t length);
// Writes what the socket takes at once: bytes moved, or -1 with errno set (EAGAIN when it
// takes nothing now). Never raises SIGPIPE.
long net_write_now(const net_socket &socket, const void *bytes, size_t length);

// The first IPv4 address of a host name (canonical-name lookup), in host byte order; 0 found,
// non-zero when the name does not resolve.
int net_resolve_ipv4(const char *host, uint32_t *address);
// The same address as dotted text; 0, or -1 when the name does not resolve.
int net_resolve_ipv4(const char *host, std::string *ipv4);
