// Packet links: length-framed packets over TCP between the simulator and
// another process. A link is a server that accepts connections one after
// another, or a client connected to a host and port; its receiver thread
// queues the packets of the current connection, and the packets it sends are
// kept, with a tag and the simulated time, in a ring of the last 128.
// Wire format: a 4-byte big-endian length, then that many body bytes.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/net.h"

struct host_mutex;
struct host_thread;

// Longest body accepted from a peer or sent; longer lengths end the connection
// before anything is allocated.
constexpr uint32_t PACKET_MAX_LENGTH = 16u << 20;
constexpr int LINK_HISTORY_SIZE = 128;
constexpr int LINK_LISTEN_BACKLOG = 5;
// A mutex wait that keeps failing is given up after this many tries.
constexpr int LINK_MUTEX_TRIES = 3;

struct packet {
  uint32_t length = 0;
  uint8_t *body = nullptr;  // owned; null for an empty packet
  packet *next = nullptr;   // the queue link
};

struct packet_queue {
  packet *first = nullptr;
  packet **tail = &first;  // where the next packet is linked
  host_mutex *mutex = nullptr;
};

struct link_history_slot {
  int32_t tag = 0;
  packet *copy = nullptr;
  uint64_t time = 0;
};

struct packet_link {
  int32_t port = 0;  // the bound port for a server (also when 0 was asked for)
  host_thread *thread = nullptr;
  // Sockets and the current queue change on the receiver thread while the
  // sending thread uses them: both sides take `lock`.
  std::mutex lock;
  net_socket listener;                  // invalid for a client link
  net_socket data;                      // invalid until connected
  std::shared_ptr<packet_queue> queue;  // the current connection's packets
  std::atomic<uint32_t> receiving{0};
  std::atomic<uint32_t> shutdown{0};
  std::atomic<int32_t> received{0};
  // Sender's side only.
  link_history_slot history[LINK_HISTORY_SIZE];
  uint32_t history_count = 0;
  uint32_t history_oldest = 0;
};

packet_link *link_server_new(int port);
packet_link *link_client_new(const char *host, int port, int quiet);
void link_close(packet_link *link);
// 1 sent, 0 failed (also for a null link or one without a connection).
int link_send_packet(packet_link *link, const packet *p, int32_t tag);
void link_history_add(packet_link *link, const packet *p, int32_t tag);
// The queue of the link's current connection (null before the first). A new
// connection gets a new queue; one already handed out stays valid while held.
std::shared_ptr<packet_queue> link_queue(packet_link *link);

// Socket set-up: a client when host is given, else a server on any local
// address. Messages unless quiet; an invalid socket on failure.
net_socket link_socket_open(int port, const char *host, int quiet);

// One packet from the socket, or null when the peer closed or the receive
// failed (a failure, not a close, is stored for packet_queue_peek).
packet *packet_recv(const net_socket &socket);
// 1 sent, 0 failed after "Packet send failed: ...".
int packet_send(const net_socket &socket, const void *header, uint32_t header_length,
                const void *data, uint32_t length);
int packet_send_data(const net_socket &socket, const void *data, uint32_t length);
int packet_send_packet(const net_socket &socket, const packet *p);

packet *packet_new();
// The first 32-bit word of the body, then the body after `skip` more bytes;
// never more than the body holds. Null after a message on failure.
packet *packet_copy(const packet *p, uint32_t skip);
void packet_free(packet *p);
// 0, or 1 after a message; a size of 0 leaves the body null.
int packet_alloc_body(packet *p, uint32_t size);

packet_queue *packet_queue_new();
void packet_queue_free(packet_queue *queue);
// 1 queued, 0 when the queue's mutex could not be had (the packet is freed).
int packet_queue_push(packet_queue *queue, packet *p);
packet *packet_queue_pop(packet_queue *queue);
// Reports a stored receive error once, then the first packet, left queued.
packet *packet_queue_peek(packet_queue *queue);

// The receive error waiting for packet_queue_peek (an errno value, 0 none).
int packet_recv_error();

int link_thread_start(host_thread **out, void (*fn)(void *), void *arg);
void link_thread_join(host_thread *thread);
// 1 once the mutex is owned; 0 after LINK_MUTEX_TRIES failed waits, each reported.
int link_mutex_lock(host_mutex *mutex);
