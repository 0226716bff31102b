// The host's TCP sockets as the debugger link uses them, over the loopback.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/net.h"

TEST(Net, ListenAcceptExchangeAndClose) {
  net_socket listener;
  ASSERT_EQ(net_listen(net_bind::loopback, 0, 1, &listener), 0);
  uint16_t port = net_local_port(listener);
  ASSERT_NE(port, 0);
  // A listener with no pending connection is not readable, and a zero timeout returns at once with
  // 0 rather than waiting.
  EXPECT_EQ(net_wait_readable(listener, 0), 0);

  net_socket client;
  ASSERT_EQ(net_connect("127.0.0.1", port, &client), 0);
  EXPECT_EQ(net_wait_readable(listener, 10000), 1);
  net_socket server;
  ASSERT_EQ(net_accept(listener, &server), 0);
  EXPECT_EQ(net_stream_options(server), 0);

  EXPECT_EQ(net_write(client, "ping", 4), 4);
  EXPECT_EQ(net_wait_readable(server, 10000), 1);
  char buffer[8] = {};
  EXPECT_EQ(net_read(server, buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "ping");

  // Closing the client end makes the server's next read return 0, the end of the stream.
  client.reset();
  EXPECT_EQ(net_read(server, buffer, sizeof buffer), 0);
  // Writing to a closed peer fails with an error instead of raising SIGPIPE.
  long n = 0;
  // The first writes after the peer has closed can still succeed, so up to 100 single bytes are
  // written until one fails; had the write raised SIGPIPE, the test process would have died
  // instead of seeing -1.
  for (int i = 0; i < 100 && n >= 0; ++i) n = net_write(server, "x", 1);
  EXPECT_EQ(n, -1);
}

TEST(Net, BadAddressAndBusyPort) {
  net_socket s;
  EXPECT_EQ(net_connect("not an address", 1234, &s), EINVAL);
  EXPECT_FALSE(s.valid());
  net_socket first;
  ASSERT_EQ(net_listen(net_bind::loopback, 0, 1, &first), 0);
  net_socket second;
  // Binding the port the first listener holds returns EADDRINUSE and leaves the out socket
  // invalid.
  EXPECT_EQ(net_listen(net_bind::loopback, net_local_port(first), 1, &second), EADDRINUSE);
  EXPECT_FALSE(second.valid());
}

TEST(Net, SocketOwnershipMoves) {
  net_socket listener;
  ASSERT_EQ(net_listen(net_bind::loopback, 0, 1, &listener), 0);
  int fd = listener.fd();
  // A move carries the descriptor over and leaves the source without one.
  net_socket moved(std::move(listener));
  EXPECT_EQ(moved.fd(), fd);
  EXPECT_FALSE(listener.valid());
}
