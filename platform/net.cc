/*
 * Builds IPv4 TCP sockets on the POSIX socket calls, each owned by a net_socket that closes its
 * descriptor when replaced or destroyed. Setup calls return 0 or an errno value and, through an
 * optional net_step pointer, name the call that failed. A new socket is moved into *out only on
 * success, so *out keeps what it held when a step fails. Waits and transfers retry calls
 * interrupted by a signal (EINTR), and sends pass MSG_NOSIGNAL so a closed peer gives EPIPE
 * instead of SIGPIPE. Name lookup goes through getaddrinfo and yields the first IPv4 address in
 * host byte order.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

// Closes any descriptor held before adopting fd, so the move assignment and the destructor both
// release through here.
void net_socket::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

namespace {

// Shared by net_listen and net_listen_at, with the address in host byte order. *failed is set
// before each step, so an early return leaves it naming the call that failed and success leaves
// none. The local s closes its descriptor on every error return.
int listen_on(in_addr_t host_order, uint16_t port, int backlog, net_socket *out, net_step *failed) {
  *failed = net_step::socket;
  net_socket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return errno;
  int on = 1;
  // Lets the port be bound again while old connections on it linger in TIME_WAIT; the result is
  // not checked.
  setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(host_order);
  *failed = net_step::bind;
  if (bind(s.fd(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) return errno;
  *failed = net_step::listen;
  if (listen(s.fd(), backlog) != 0) return errno;
  *failed = net_step::none;
  *out = std::move(s);
  return 0;
}

}  // namespace

// A null failed pointer is redirected to a local, so listen_on can always write through it.
int net_listen(net_bind where, uint16_t port, int backlog, net_socket *out, net_step *failed) {
  net_step ignored;
  return listen_on(where == net_bind::loopback ? INADDR_LOOPBACK : INADDR_ANY, port, backlog, out,
                   failed ? failed : &ignored);
}

// Null or unparsable text gives EINVAL, reported as a bind failure, before any socket exists. The
// parsed address goes back to host order because listen_on converts it again.
int net_listen_at(const char *ipv4, uint16_t port, int backlog, net_socket *out, net_step *failed) {
  net_step ignored;
  if (!failed) failed = &ignored;
  in_addr a{};
  if (!ipv4 || inet_pton(AF_INET, ipv4, &a) != 1) {
    *failed = net_step::bind;
    return EINVAL;
  }
  return listen_on(ntohl(a.s_addr), port, backlog, out, failed);
}

bool net_is_ipv4(const char *text) {
  in_addr a{};
  return text && inet_pton(AF_INET, text, &a) == 1;
}

// 0 also means getsockname failed. After net_listen on port 0 this reads the port the kernel
// chose.
uint16_t net_local_port(const net_socket &socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(socket.fd(), reinterpret_cast<sockaddr *>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

int net_wait_readable(const net_socket &socket, int timeout_ms) {
  pollfd p{socket.fd(), POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return -1;
  return rc > 0 ? 1 : 0;
}

// The return value counts any event, while the flags come from revents. An error, hang-up or
// invalid descriptor marks both, so the caller's next read or write reports it. On a timeout both
// stay false.
int net_wait_ready(const net_socket &socket, bool input, int timeout_ms, net_ready *ready) {
  *ready = net_ready{};
  pollfd p{socket.fd(), static_cast<short>(POLLOUT | (input ? POLLIN : 0)), 0};
  int rc;
  do {
    rc = poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return -1;
  const bool broken = (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
  ready->readable = broken || (p.revents & POLLIN) != 0;
  ready->writable = broken || (p.revents & POLLOUT) != 0;
  return rc > 0 ? 1 : 0;
}

// On failure *out is left as it was; SOCK_CLOEXEC keeps the accepted descriptor out of executed
// programs.
int net_accept(const net_socket &listener, net_socket *out) {
  int fd;
  do {
    fd = accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  out->reset(fd);
  return 0;
}

int net_stream_options(const net_socket &socket) {
  int on = 1;
  if (setsockopt(socket.fd(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) return errno;
  if (setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return errno;
  return 0;
}

// *failed starts as connect, so address text inet_pton rejects is reported as a connect failure
// with EINVAL before any socket exists.
int net_connect(const char *ipv4, uint16_t port, net_socket *out, net_step *failed) {
  net_step ignored;
  if (!failed) failed = &ignored;
  *failed = net_step::connect;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, ipv4, &address.sin_addr) != 1) return EINVAL;
  *failed = net_step::socket;
  net_socket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return errno;
  *failed = net_step::connect;
  int rc;
  do {
    rc = connect(s.fd(), reinterpret_cast<sockaddr *>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errno;
  *failed = net_step::none;
  *out = std::move(s);
  return 0;
}

int net_resolve_ipv4(const char *host, std::string *ipv4) {
  uint32_t a = 0;
  if (net_resolve_ipv4(host, &a) != 0) return -1;
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xff, (a >> 8) & 0xff,
                a & 0xff);
  *ipv4 = text;
  return 0;
}

int net_nodelay(const net_socket &socket) {
  int on = 1;
  return setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : errno;
}

int net_limit_unsent(const net_socket &socket, int bytes) {
  return setsockopt(socket.fd(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes) == 0 ? 0
                                                                                            : errno;
}

int net_shutdown(const net_socket &socket) {
  return shutdown(socket.fd(), SHUT_RDWR) == 0 ? 0 : errno;
}

// Returns recv's count unchanged: 0 at end of stream, -1 with errno for any error but EINTR.
long net_read(const net_socket &socket, void *buffer, size_t size) {
  ssize_t n;
  do {
    n = recv(socket.fd(), buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

// A blocking send may still move fewer bytes than asked, so callers loop on the returned count.
long net_write(const net_socket &socket, const void *bytes, size_t length) {
  ssize_t n;
  do {
    n = send(socket.fd(), bytes, length, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

// MSG_DONTWAIT makes only this call non-blocking, leaving the descriptor's flags, and so other
// writes on it, as they are.
long net_write_now(const net_socket &socket, const void *bytes, size_t length) {
  ssize_t n;
  do {
    n = send(socket.fd(), bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

// Null or empty names fail with EAI_NONAME before any lookup. Only the first entry of the list is
// read, and the list is freed on every path after a successful getaddrinfo. A null address pointer
// only checks that the name resolves.
int net_resolve_ipv4(const char *host, uint32_t *address) {
  if (!host || !*host) return EAI_NONAME;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_flags = AI_CANONNAME;
  addrinfo *list = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &list);
  if (rc != 0) return rc;
  const addrinfo *first = list;
  if (!first || !first->ai_addr || first->ai_family != AF_INET) {
    freeaddrinfo(list);
    return EAI_NONAME;
  }
  const auto *in = reinterpret_cast<const sockaddr_in *>(first->ai_addr);
  if (address) *address = ntohl(in->sin_addr.s_addr);
  freeaddrinfo(list);
  return 0;
}
