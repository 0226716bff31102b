// Packet links over TCP with one receiver thread per link.
#include "debug/packet_link.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "core/event_queue.h"
#include "core/machine.h"
#include "core/output.h"
#include "platform/thread.h"

namespace {

// The last failed receive of any link, reported once by packet_queue_peek.
std::atomic<int> stored_recv_error{0};

constexpr int PORT_MAX = 65535;

// 1 all read, 0 the peer closed, -1 failed with errno set.
int read_all(const net_socket &socket, uint8_t *buffer, uint32_t length) {
  uint32_t done = 0;
  // A read may return fewer bytes than asked, so the loop runs until length is reached. A 0 return
  // at any point, even partway through a packet, counts as the peer closing.
  while (done < length) {
    const long n = net_read(socket, buffer + done, length - done);
    if (n == 0) return 0;
    if (n < 0) return -1;
    done += static_cast<uint32_t>(n);
  }
  return 1;
}

// 0, or an errno value.
int write_all(const net_socket &socket, const void *data, uint32_t length) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  uint32_t done = 0;
  while (done < length) {
    const long n = net_write(socket, bytes + done, length - done);
    if (n < 0) return errno;
    // A write that makes no progress is reported as EPIPE so that the loop cannot spin.
    if (n == 0) return EPIPE;
    done += static_cast<uint32_t>(n);
  }
  return 0;
}

std::shared_ptr<packet_queue> make_queue() {
  packet_queue *q = packet_queue_new();
  if (!q) return nullptr;
  // The queue is shared so that a receiver thread and any holder from link_queue keep it alive
  // after the link drops its own reference. packet_queue_free runs when the last holder lets go.
  return std::shared_ptr<packet_queue>(q, packet_queue_free);
}

// Packets of one connection into its queue until the peer closes or a receive fails.
void receive_into(packet_link *link, packet_queue *queue) {
  for (;;) {
    packet *p = packet_recv(link->data);
    if (!p) return;
    // Only packets the queue accepted are counted; packet_queue_push frees any packet it rejects.
    if (packet_queue_push(queue, p)) link->received.fetch_add(1);
  }
}

void client_receiver(void *arg) {
  auto *link = static_cast<packet_link *>(arg);
  std::shared_ptr<packet_queue> queue;
  {
    // The queue pointer is copied under the lock. link->data is set before this thread starts and
    // is reset only after link_close has joined the thread.
    std::lock_guard<std::mutex> g(link->lock);
    queue = link->queue;
  }
  if (queue) receive_into(link, queue.get());
}

void server_receiver(void *arg) {
  auto *link = static_cast<packet_link *>(arg);
  link->receiving = 1;
  for (;;) {
    net_socket connection;
    const int e = net_accept(link->listener, &connection);
    // An aborted pending connection is skipped. Any other accept error ends the thread, and it is
    // printed unless link_close caused it.
    if (e == ECONNABORTED) continue;
    if (e != 0) {
      if (!link->shutdown) sim_printf("Error calling accept: %s\n", std::strerror(e));
      break;
    }
    net_nodelay(connection);
    std::shared_ptr<packet_queue> queue = make_queue();
    if (!queue) continue;
    {
      // Installed under the lock, so that link_close either shuts this
      // connection down or finds the shutdown flag before it is installed.
      std::lock_guard<std::mutex> g(link->lock);
      if (link->shutdown) break;
      link->data = std::move(connection);
      link->queue = queue;
    }
    // Connections are served one at a time: the next accept happens only after this peer closes or
    // a receive fails. Each connection gets a fresh queue, so packets from an earlier one stay in
    // the queue its holders kept.
    receive_into(link, queue.get());
    std::lock_guard<std::mutex> g(link->lock);
    link->data.reset();
  }
  link->receiving = 0;
  std::lock_guard<std::mutex> g(link->lock);
  link->listener.reset();
}

}  // namespace

int packet_recv_error() { return stored_recv_error.load(); }

packet *packet_new() { return new (std::nothrow) packet{}; }

void packet_free(packet *p) {
  if (!p) return;
  std::free(p->body);
  delete p;
}

int packet_alloc_body(packet *p, uint32_t size) {
  std::free(p->body);
  p->body = nullptr;
  p->length = 0;
  // Size 0 leaves no body and length 0 and still succeeds. Any earlier body is freed first.
  if (size == 0) return 0;
  p->body = static_cast<uint8_t *>(std::malloc(size));
  if (!p->body) {
    sim_printf("malloc(%u) failed: %s\n", size, std::strerror(errno));
    return 1;
  }
  p->length = size;
  return 0;
}

packet *packet_copy(const packet *p, uint32_t skip) {
  if (!p) return nullptr;
  const uint32_t length = p->body ? p->length : 0;
  // Keeps the first 4 bytes and drops skip bytes after them. Length 20 with skip 6 copies bytes
  // 0-3 and 10-19, 14 in all, and a skip reaching past the end leaves only the head. The sum is
  // taken in 64 bits so a skip near 2^32 cannot wrap.
  const uint32_t head = length < 4 ? length : 4;
  const uint64_t rest_from = 4ull + skip;
  const uint32_t tail_from = rest_from < length ? static_cast<uint32_t>(rest_from) : length;
  const uint32_t copy_length = head + (length - tail_from);
  packet *c = packet_new();
  if (!c) {
    sim_printf("malloc(%u) failed: %s\n", static_cast<unsigned>(sizeof(packet)),
               std::strerror(ENOMEM));
    return nullptr;
  }
  if (packet_alloc_body(c, copy_length) != 0) {
    packet_free(c);
    return nullptr;
  }
  if (head) std::memcpy(c->body, p->body, head);
  if (length > tail_from) std::memcpy(c->body + head, p->body + tail_from, length - tail_from);
  return c;
}

packet *packet_recv(const net_socket &socket) {
  uint8_t header[4];
  int r = read_all(socket, header, sizeof header);
  if (r <= 0) {
    // A clean close stores no error. A failed read keeps errno for packet_queue_peek to report.
    if (r < 0) stored_recv_error = errno;
    return nullptr;
  }
  // The 4-byte prefix is a big-endian body length. A length above PACKET_MAX_LENGTH is rejected
  // before anything is allocated, and length 0 gives a packet with no body.
  const uint32_t length = (static_cast<uint32_t>(header[0]) << 24) |
                          (static_cast<uint32_t>(header[1]) << 16) |
                          (static_cast<uint32_t>(header[2]) << 8) | header[3];
  if (length > PACKET_MAX_LENGTH) {
    stored_recv_error = EMSGSIZE;
    return nullptr;
  }
  packet *p = packet_new();
  if (!p) {
    stored_recv_error = ENOMEM;
    return nullptr;
  }
  if (length == 0) return p;
  if (packet_alloc_body(p, length) != 0) {
    packet_free(p);
    return nullptr;
  }
  r = read_all(socket, p->body, length);
  if (r <= 0) {
    if (r < 0) stored_recv_error = errno;
    packet_free(p);
    return nullptr;
  }
  return p;
}

int packet_send(const net_socket &socket, const void *header, uint32_t header_length,
                const void *data, uint32_t length) {
  // The total is summed in 64 bits so that header and data lengths near 2^32 cannot wrap past the
  // PACKET_MAX_LENGTH test. The prefix carries that total, so the peer receives header and data as
  // one body.
  const uint64_t total = static_cast<uint64_t>(header_length) + length;
  int e = 0;
  if (total > PACKET_MAX_LENGTH || (header_length && !header) || (length && !data)) {
    e = total > PACKET_MAX_LENGTH ? EMSGSIZE : EINVAL;
  } else {
    const auto t = static_cast<uint32_t>(total);
    const uint8_t prefix[4] = {static_cast<uint8_t>(t >> 24), static_cast<uint8_t>(t >> 16),
                               static_cast<uint8_t>(t >> 8), static_cast<uint8_t>(t)};
    e = write_all(socket, prefix, sizeof prefix);
    if (e == 0 && header_length) e = write_all(socket, header, header_length);
    if (e == 0 && length) e = write_all(socket, data, length);
  }
  // Returns 1 on success, and 0 after printing the error.
  if (e != 0) {
    sim_printf("Packet send failed: %s\n", std::strerror(e));
    return 0;
  }
  return 1;
}

int packet_send_data(const net_socket &socket, const void *data, uint32_t length) {
  return packet_send(socket, nullptr, 0, data, length);
}

int packet_send_packet(const net_socket &socket, const packet *p) {
  if (!p) return 0;
  return packet_send(socket, nullptr, 0, p->body, p->body ? p->length : 0);
}

packet_queue *packet_queue_new() {
  auto *q = new (std::nothrow) packet_queue{};
  if (!q) return nullptr;
  // tail always points at the next pointer to fill, starting at first, so push appends without
  // walking the list.
  q->tail = &q->first;
  q->mutex = host_mutex_new();
  if (!q->mutex) {
    delete q;
    return nullptr;
  }
  return q;
}

void packet_queue_free(packet_queue *queue) {
  if (!queue) return;
  // The list is detached under the lock and its packets are freed outside it.
  const int owned = link_mutex_lock(queue->mutex);
  packet *p = queue->first;
  queue->first = nullptr;
  queue->tail = &queue->first;
  if (owned) host_mutex_unlock(queue->mutex);
  while (p) {
    packet *next = p->next;
    packet_free(p);
    p = next;
  }
  host_mutex_free(queue->mutex);
  delete queue;
}

int packet_queue_push(packet_queue *queue, packet *p) {
  if (!queue || !p) {
    packet_free(p);
    return 0;
  }
  p->next = nullptr;
  // The queue takes ownership of p, which is freed on every failure path.
  if (!link_mutex_lock(queue->mutex)) {
    packet_free(p);
    return 0;
  }
  *queue->tail = p;
  queue->tail = &p->next;
  host_mutex_unlock(queue->mutex);
  return 1;
}

packet *packet_queue_pop(packet_queue *queue) {
  if (!queue || !link_mutex_lock(queue->mutex)) return nullptr;
  packet *p = queue->first;
  if (p) {
    queue->first = p->next;
    // Removing the last packet points tail back at first, which keeps the append rule intact.
    if (!queue->first) queue->tail = &queue->first;
    p->next = nullptr;
  }
  host_mutex_unlock(queue->mutex);
  return p;
}

packet *packet_queue_peek(packet_queue *queue) {
  // A stored receive error is printed and cleared once, by whichever peek comes first, even when
  // the queue is null. The returned packet stays owned by the queue and is not removed.
  const int e = stored_recv_error.exchange(0);
  if (e != 0) sim_printf("Error on recv: %s\n", std::strerror(e));
  if (!queue || !link_mutex_lock(queue->mutex)) return nullptr;
  packet *p = queue->first;
  host_mutex_unlock(queue->mutex);
  return p;
}

int link_thread_start(host_thread **out, void (*fn)(void *), void *arg) {
  return host_thread_start(out, fn, arg) == 0 ? 1 : 0;
}

void link_thread_join(host_thread *thread) {
  if (thread) host_thread_join(thread);
}

int link_mutex_lock(host_mutex *mutex) {
  for (int i = 0; i < LINK_MUTEX_TRIES; ++i) {
    const int e = host_mutex_lock(mutex);
    if (e == 0) return 1;
    if (e == EPERM || e == EACCES)
      sim_printf("Error mutex %p: Access denied\n", static_cast<void *>(mutex));
    else
      sim_printf("Error mutex %p: %ld\n", static_cast<void *>(mutex), static_cast<long>(e));
  }
  return 0;
}

net_socket link_socket_open(int port, const char *host, int quiet) {
  net_socket s;
  net_step step = net_step::none;
  int e = 0;
  const bool port_ok = port >= 0 && port <= PORT_MAX;
  const auto p = static_cast<uint16_t>(port_ok ? port : 0);
  // With a host, the socket connects to it; without one, it listens on any local address. An
  // invalid port is reported as a connect or bind failure with EINVAL, after the host has been
  // resolved.
  if (host) {
    std::string address;
    if (net_resolve_ipv4(host, &address) != 0) {
      if (!quiet) sim_printf("Could not resolve %s.\n", host);
      return s;
    }
    if (!port_ok) {
      step = net_step::connect;
      e = EINVAL;
    } else {
      e = net_connect(address.c_str(), p, &s, &step);
    }
  } else if (!port_ok) {
    step = net_step::bind;
    e = EINVAL;
  } else {
    e = net_listen(net_bind::any, p, LINK_LISTEN_BACKLOG, &s, &step);
  }
  if (e != 0) {
    if (!quiet) {
      const char *text = std::strerror(e);
      switch (step) {
        case net_step::socket: sim_printf("Error creating socket: %s\n", text); break;
        case net_step::bind: sim_printf("Error calling bind: %s\n", text); break;
        case net_step::listen: sim_printf("Error calling listen: %s\n", text); break;
        default: sim_printf("Connction refused from host: %s\n", text); break;
      }
    }
    s.reset();
    return s;
  }
  net_nodelay(s);
  return s;
}

packet_link *link_server_new(int port) {
  auto *link = new (std::nothrow) packet_link{};
  if (!link) return nullptr;
  link->listener = link_socket_open(port, nullptr, 0);
  if (!link->listener.valid()) {
    delete link;
    return nullptr;
  }
  // The port is read back from the listener rather than kept from the argument.
  link->port = net_local_port(link->listener);
  if (!link_thread_start(&link->thread, server_receiver, link)) {
    link_close(link);
    return nullptr;
  }
  return link;
}

packet_link *link_client_new(const char *host, int port, int quiet) {
  if (!host) return nullptr;
  auto *link = new (std::nothrow) packet_link{};
  if (!link) return nullptr;
  link->port = port;
  link->data = link_socket_open(port, host, quiet);
  link->queue = make_queue();
  // link_close also accepts a partly built link and closes whatever was opened.
  if (!link->data.valid() || !link->queue ||
      !link_thread_start(&link->thread, client_receiver, link)) {
    link_close(link);
    return nullptr;
  }
  return link;
}

std::shared_ptr<packet_queue> link_queue(packet_link *link) {
  if (!link) return nullptr;
  std::lock_guard<std::mutex> g(link->lock);
  return link->queue;
}

void link_history_add(packet_link *link, const packet *p, int32_t tag) {
  if (!link || !p) return;
  // history is a ring of LINK_HISTORY_SIZE slots. When it is full, the oldest copy is freed and
  // history_oldest advances. The new slot is (oldest + count) % size, so for a size of 8, oldest 3
  // and count 5 give slot 0.
  if (link->history_count == LINK_HISTORY_SIZE) {
    link_history_slot &oldest = link->history[link->history_oldest];
    packet_free(oldest.copy);
    oldest = link_history_slot{};
    link->history_oldest = (link->history_oldest + 1) % LINK_HISTORY_SIZE;
    --link->history_count;
  }
  packet *copy = packet_copy(p, 0);
  // If the copy fails, the oldest entry is already gone and nothing replaces it.
  if (!copy) return;
  link_history_slot &slot =
      link->history[(link->history_oldest + link->history_count) % LINK_HISTORY_SIZE];
  slot.tag = tag;
  slot.copy = copy;
  slot.time = sim_now();
  ++link->history_count;
}

int link_send_packet(packet_link *link, const packet *p, int32_t tag) {
  if (!link || !p) return 0;
  // The packet is recorded before sending, so the history also holds packets that found no open
  // socket or failed to send.
  link_history_add(link, p, tag);
  std::lock_guard<std::mutex> g(link->lock);
  if (!link->data.valid()) return 0;
  return packet_send_packet(link->data, p);
}

void link_close(packet_link *link) {
  if (!link) return;
  {
    std::lock_guard<std::mutex> g(link->lock);
    // Shutting the sockets down under the lock wakes the receiver out of accept or read.
    // server_receiver checks shutdown under the same lock before installing a new connection.
    link->shutdown = 1;
    // A socket the peer already reset has nothing left to shut down.
    for (net_socket *s : {&link->listener, &link->data}) {
      if (!s->valid()) continue;
      const int e = net_shutdown(*s);
      if (e != 0 && e != ENOTCONN) sim_printf("Shutdown failed: %s\n", std::strerror(e));
    }
  }
  // The join happens without the lock, because the receiver takes the lock on its way out.
  link_thread_join(link->thread);
  link->thread = nullptr;
  {
    std::lock_guard<std::mutex> g(link->lock);
    link->data.reset();
    link->listener.reset();
    link->queue.reset();
  }
  for (link_history_slot &slot : link->history) packet_free(slot.copy);
  delete link;
}
