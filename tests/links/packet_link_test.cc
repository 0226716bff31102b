// Packet links over 127.0.0.1: a client and a server in one process, raw
// peers that lie about a length or leave in the middle of a packet, the
// history ring, packet copies and the bounded mutex wait.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/output.h"
#include "debug/packet_link.h"
#include "platform/host_clock.h"
#include "platform/thread.h"
#include "system/machine.h"

namespace {

// Output of every thread, kept under a lock (receivers print too).
std::mutex output_lock;
std::string output_text;
bool route_active() { return true; }
void route_write(const char *text, size_t length) {
  std::lock_guard<std::mutex> g(output_lock);
  output_text.append(text, length);
}
const shell_output_hooks kCapture = {route_active, route_write};

std::string take_output() {
  std::lock_guard<std::mutex> g(output_lock);
  std::string s;
  s.swap(output_text);
  return s;
}

// Waits for the receiver threads: true once ready() holds, false after ten seconds.
template <typename F>
bool wait_for(F ready) {
  for (int i = 0; i < 10000; ++i) {
    if (ready()) return true;
    host_sleep_ms(1);
  }
  return ready();
}

std::string body_of(const packet *p) {
  if (!p || !p->body) return std::string();
  return std::string(reinterpret_cast<const char *>(p->body), p->length);
}

packet *make_packet(const std::string &text) {
  packet *p = packet_new();
  if (p && packet_alloc_body(p, static_cast<uint32_t>(text.size())) == 0 && !text.empty())
    std::memcpy(p->body, text.data(), text.size());
  return p;
}

// Pops every packet of the queue as text; "<empty>" marks a packet of length 0.
std::vector<std::string> drain(packet_queue *queue) {
  std::vector<std::string> out;
  while (packet *p = packet_queue_pop(queue)) {
    out.push_back(p->length == 0 ? "<empty>" : body_of(p));
    packet_free(p);
  }
  return out;
}

// A plain TCP peer that writes raw bytes.
struct raw_peer {
  net_socket socket;
  explicit raw_peer(int port) { net_connect("127.0.0.1", static_cast<uint16_t>(port), &socket); }
  bool send(const std::vector<uint8_t> &bytes) {
    return net_write(socket, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
  }
};

class PacketLink : public ::testing::Test {
 protected:
  machine_scope machine;
  void SetUp() override {
    output_set_shell_hooks(&kCapture);
    take_output();
    packet_queue_peek(nullptr);  // no receive error left from elsewhere
    take_output();
  }
  void TearDown() override { output_set_shell_hooks(nullptr); }
};

// A port of 0 lets the system pick a free port; server->port then holds the one chosen, and the
// client connects to it.
TEST_F(PacketLink, ClientAndServerExchangePacketsOfEveryLength) {
  packet_link *server = link_server_new(0);
  ASSERT_NE(server, nullptr);
  ASSERT_GT(server->port, 0);
  EXPECT_EQ(link_queue(server), nullptr);  // no connection yet
  packet_link *client = link_client_new("127.0.0.1", server->port, 0);
  ASSERT_NE(client, nullptr);
  // The server's queue appears only after its receiver thread has accepted the client, so the
  // sends below wait for that.
  ASSERT_TRUE(wait_for([&] { return link_queue(server) != nullptr; }));

  // Byte i is 'a' + i % 26, so byte 27 is 'b'; a chunk that is dropped or reordered anywhere in
  // the 300000 bytes changes the text.
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  // Lengths 0, 1, 3, 4 and 300000, each sent with its index as the tag.
  const std::vector<std::string> sent = {"", "x", "abc", "four", big};
  for (size_t i = 0; i < sent.size(); ++i) {
    packet *p = make_packet(sent[i]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(link_send_packet(client, p, static_cast<int32_t>(i)), 1);
    packet_free(p);
  }
  std::shared_ptr<packet_queue> at_server = link_queue(server);
  // The receiver runs on its own thread, so the queue is read only once the received counter
  // reports all five.
  ASSERT_TRUE(wait_for([&] { return server->received.load() == 5; }));
  const std::vector<std::string> got = drain(at_server.get());
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], "<empty>");
  EXPECT_EQ(got[1], "x");
  EXPECT_EQ(got[2], "abc");
  EXPECT_EQ(got[3], "four");
  EXPECT_EQ(got[4], big);

  // And back, with a header in front of the data.
  {
    // server->lock is held while writing on server->data, the same lock the partial-packet test
    // holds to look at that socket.
    std::lock_guard<std::mutex> g(server->lock);
    EXPECT_EQ(packet_send(server->data, "HDR:", 4, "reply", 5), 1);
  }
  std::shared_ptr<packet_queue> at_client = link_queue(client);
  ASSERT_TRUE(wait_for([&] { return packet_queue_peek(at_client.get()) != nullptr; }));
  // The header and the data come out as a single packet whose body is the two joined.
  EXPECT_EQ(drain(at_client.get()), std::vector<std::string>{"HDR:reply"});
  // The client keeps a history entry per send; entry 4 holds a copy of the 300000-byte packet at
  // its full length.
  EXPECT_EQ(client->history_count, 5u);
  EXPECT_EQ(client->history[4].copy->length, big.size());

  link_close(client);
  link_close(server);
  // A clean close on both ends prints nothing.
  EXPECT_EQ(take_output(), "");
}

TEST_F(PacketLink, AHugeLengthEndsTheConnectionBeforeAnyAllocation) {
  packet_link *server = link_server_new(0);
  ASSERT_NE(server, nullptr);
  {
    raw_peer liar(server->port);
    ASSERT_TRUE(liar.socket.valid());
    // A 4-byte big-endian length comes first, as in the "ok" packet below; here it claims
    // 0xFFFFFFF0 bytes and only two follow.
    ASSERT_TRUE(liar.send({0xFF, 0xFF, 0xFF, 0xF0, 'a', 'b'}));
    ASSERT_TRUE(wait_for([&] { return packet_recv_error() != 0; }));
  }
  std::shared_ptr<packet_queue> first = link_queue(server);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(packet_queue_peek(first.get()), nullptr);
  // The receive error is printed by the next peek on a queue, not by the receiver thread, and only
  // once.
  EXPECT_EQ(take_output(), std::string("Error on recv: ") + std::strerror(EMSGSIZE) + "\n");
  EXPECT_EQ(packet_queue_peek(first.get()), nullptr);
  EXPECT_EQ(take_output(), "");  // reported once
  EXPECT_EQ(server->received.load(), 0);

  // The server goes on with the next connection, in a queue of its own; the
  // queue handed out before stays usable.
  raw_peer next(server->port);
  // Length 2, then the two bytes "ok".
  ASSERT_TRUE(next.send({0, 0, 0, 2, 'o', 'k'}));
  ASSERT_TRUE(wait_for([&] { return server->received.load() == 1; }));
  std::shared_ptr<packet_queue> second = link_queue(server);
  // A new connection gets a new queue; the first stays usable after link_close because the
  // shared_ptr keeps it alive.
  EXPECT_NE(second, first);
  EXPECT_EQ(drain(second.get()), std::vector<std::string>{"ok"});
  EXPECT_EQ(drain(first.get()), std::vector<std::string>{});
  link_close(server);
  EXPECT_EQ(drain(first.get()), std::vector<std::string>{});
}

struct PartialCase {
  const char *what;
  std::vector<uint8_t> bytes;
};

TEST_F(PacketLink, APeerLeavingInTheMiddleOfAPacketLeavesNoPartOfIt) {
  // Both cases start with a complete 7-byte packet "whole!!"; the first then stops after 2 of the
  // 4 length bytes, the second announces 100 bytes and sends 2.
  const PartialCase cases[] = {
      {"in the length", {0, 0, 0, 7, 'w', 'h', 'o', 'l', 'e', '!', '!', 0, 0}},
      {"in the body", {0, 0, 0, 7, 'w', 'h', 'o', 'l', 'e', '!', '!', 0, 0, 0, 100, 'c', 'u'}},
  };
  for (const PartialCase &c : cases) {
    packet_link *server = link_server_new(0);
    ASSERT_NE(server, nullptr);
    {
      raw_peer peer(server->port);
      ASSERT_TRUE(peer.send(c.bytes)) << c.what;
      // The counter reaches 1 only for the complete packet; the cut one never counts.
      ASSERT_TRUE(wait_for([&] { return server->received.load() == 1; })) << c.what;
    }
    // The receiver is back at accept once the connection is gone.
    ASSERT_TRUE(wait_for([&] {
      std::lock_guard<std::mutex> g(server->lock);
      return !server->data.valid();
    })) << c.what;
    std::shared_ptr<packet_queue> q = link_queue(server);
    EXPECT_EQ(drain(q.get()), std::vector<std::string>{"whole!!"}) << c.what;
    // After the drain nothing more appears, so no fragment of the cut packet was queued.
    EXPECT_EQ(packet_queue_peek(q.get()), nullptr);
    EXPECT_EQ(take_output(), "") << c.what;  // a close is no receive error
    link_close(server);
  }
}

TEST_F(PacketLink, ClientEndsWhenTheServerGoes) {
  packet_link *server = link_server_new(0);
  ASSERT_NE(server, nullptr);
  // A host name is accepted as well as a dotted address.
  packet_link *client = link_client_new("localhost", server->port, 0);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(wait_for([&] { return link_queue(server) != nullptr; }));
  link_close(server);
  packet *p = make_packet("late");
  // The peer is gone: sends fail once the close has arrived, and say so.
  int sent = 1;
  // Sends right after the close may still succeed until the peer's close reaches the client, so up
  // to 100 sends are tried, stopping at the first failure.
  for (int i = 0; i < 100 && sent; ++i) sent = link_send_packet(client, p, i);
  EXPECT_EQ(sent, 0);
  packet_free(p);
  EXPECT_NE(take_output().find("Packet send failed: "), std::string::npos);
  link_close(client);
}

TEST_F(PacketLink, TheHundredTwentyNinthPacketDropsTheFirstFromTheHistory) {
  packet_link *server = link_server_new(0);
  ASSERT_NE(server, nullptr);
  // The third argument is 1, as in the quiet connect of the set-up test.
  packet_link *client = link_client_new("127.0.0.1", server->port, 1);
  ASSERT_NE(client, nullptr);
  // Sends tags 1000 to 1000 + LINK_HISTORY_SIZE; the last send overwrites the slot of the first.
  for (int i = 0; i < LINK_HISTORY_SIZE + 1; ++i) {
    packet *p = make_packet("p" + std::to_string(i));
    EXPECT_EQ(link_send_packet(client, p, 1000 + i), 1);
    packet_free(p);
  }
  EXPECT_EQ(client->history_count, static_cast<uint32_t>(LINK_HISTORY_SIZE));
  // history_oldest indexes the oldest surviving slot: with 128 slots and 129 sends, tag 1000 is
  // gone and 1001 is oldest.
  const link_history_slot &oldest = client->history[client->history_oldest];
  EXPECT_EQ(oldest.tag, 1001);
  EXPECT_EQ(body_of(oldest.copy), "p1");
  // The newest entry sits one slot before the oldest, wrapping: (oldest + 127) % 128.
  const link_history_slot &newest =
      client->history[(client->history_oldest + LINK_HISTORY_SIZE - 1) % LINK_HISTORY_SIZE];
  EXPECT_EQ(newest.tag, 1000 + LINK_HISTORY_SIZE);
  EXPECT_EQ(body_of(newest.copy), "p128");
  // Waits for the server to take all sends before both links are closed.
  ASSERT_TRUE(wait_for([&] { return server->received.load() == LINK_HISTORY_SIZE + 1; }));
  link_close(client);
  link_close(server);
}

struct CopyCase {
  std::string body;
  uint32_t skip;
  std::string expected;
};

TEST_F(PacketLink, CopiesKeepTheFirstWordAndNeverReadPastTheBody) {
  // A copy keeps the first 4 bytes, drops the next skip bytes and keeps the rest, clamped to the
  // body: "abcdefgh" with skip 2 keeps "abcd", drops "ef", keeps "gh", 6 bytes; bodies of 4 bytes
  // or fewer are copied whole.
  const CopyCase cases[] = {
      {"", 0, ""},
      {"a", 0, "a"},
      {"abc", 0, "abc"},
      {"abc", 5, "abc"},
      {"abcd", 2, "abcd"},
      {"abcdefgh", 0, "abcdefgh"},
      {"abcdefgh", 2, "abcdgh"},
      {"abcdefgh", 4, "abcd"},
      {"abcdefgh", 9, "abcd"},
      {"abcdefgh", 0xFFFFFFFFu, "abcd"},
  };
  for (const CopyCase &c : cases) {
    // The body exactly as long as the text, so that any overread is caught.
    packet *p = make_packet(c.body);
    // The 0xFFFFFFFF case checks that 4 plus the skip is clamped to the body end instead of
    // wrapping around.
    packet *copy = packet_copy(p, c.skip);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(body_of(copy), c.expected) << c.body << " skip " << c.skip;
    EXPECT_EQ(copy->length, c.expected.size());
    packet_free(copy);
    packet_free(p);
  }
}

TEST_F(PacketLink, SocketSetUpFailuresAreReportedUnlessQuiet) {
  // Bound here and not listening: refused, and no other program can listen there meanwhile.
  net_socket probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Binding the loopback address with port 0 takes a free port without listening, so connects to
  // it are refused.
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe.fd(), reinterpret_cast<sockaddr *>(&loopback), sizeof loopback), 0);
  const int closed_port = net_local_port(probe);
  // With 1 as the third argument the failed connect prints nothing; with 0 it prints the message
  // and the system text.
  EXPECT_EQ(link_client_new("127.0.0.1", closed_port, 1), nullptr);
  EXPECT_EQ(take_output(), "");
  EXPECT_EQ(link_client_new("127.0.0.1", closed_port, 0), nullptr);
  EXPECT_EQ(take_output(),
            std::string("Connction refused from host: ") + std::strerror(ECONNREFUSED) + "\n");
  packet_link *server = link_server_new(0);
  ASSERT_NE(server, nullptr);
  // A second server on a port already bound fails with EADDRINUSE.
  EXPECT_EQ(link_server_new(server->port), nullptr);
  EXPECT_EQ(take_output(), std::string("Error calling bind: ") + std::strerror(EADDRINUSE) + "\n");
  // 70000 is above 65535, the largest TCP port; the expected bind error is EINVAL.
  EXPECT_EQ(link_server_new(70000), nullptr);
  EXPECT_EQ(take_output(), std::string("Error calling bind: ") + std::strerror(EINVAL) + "\n");
  // A null link and a null packet give 0.
  EXPECT_EQ(link_send_packet(nullptr, nullptr, 0), 0);
  packet *p = make_packet("nobody");
  // A server that has accepted no connection has nowhere to send.
  EXPECT_EQ(link_send_packet(server, p, 0), 0);  // no connection
  packet_free(p);
  link_close(server);
  EXPECT_EQ(take_output(), "");
}

TEST_F(PacketLink, AMutexWaitThatKeepsFailingIsGivenUp) {
  packet_queue *q = packet_queue_new();
  ASSERT_NE(q, nullptr);
  ASSERT_EQ(link_mutex_lock(q->mutex), 1);
  // Waiting again on the owning thread fails every time: reported, then given up.
  EXPECT_EQ(link_mutex_lock(q->mutex), 0);
  char line[64];
  // Builds the exact line: the mutex address and the error number.
  std::snprintf(line, sizeof line, "Error mutex %p: %ld\n", static_cast<void *>(q->mutex),
                static_cast<long>(EDEADLK));
  std::string expected;
  for (int i = 0; i < LINK_MUTEX_TRIES; ++i) expected += line;
  EXPECT_EQ(take_output(), expected);
  // While the mutex is held, push cannot lock it and returns 0; take_output then drops its error
  // lines.
  EXPECT_EQ(packet_queue_push(q, make_packet("lost")), 0);
  take_output();
  // Once unlocked, a push succeeds and its packet is the first in the queue.
  host_mutex_unlock(q->mutex);
  EXPECT_EQ(packet_queue_push(q, make_packet("kept")), 1);
  EXPECT_EQ(body_of(packet_queue_peek(q)), "kept");
  packet_queue_free(q);
}

}  // namespace
