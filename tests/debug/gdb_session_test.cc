// A debugger session over the caller's own byte streams instead of a socket:
// the replies a client gets, how the session ends, and that the debugger's
// breakpoints leave with it while the user's stay.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/machine.h"
#include "debug/breakpoints.h"
#include "debug/gdb_server.h"
#include "tests/system/system_fixture.h"

namespace {

// What the client sends, read piece by piece, and what the server sent back.
struct client_stream {
  std::string in;
  size_t at = 0;
  std::string out;
};

int receive(void *user, uint8_t *buffer, int size, int *count) {
  auto *c = static_cast<client_stream *>(user);
  *count = 0;
  if (c->at >= c->in.size()) return gdb_closed;
  const size_t n = std::min(static_cast<size_t>(size), c->in.size() - c->at);
  std::memcpy(buffer, c->in.data() + c->at, n);
  c->at += n;
  *count = static_cast<int>(n);
  return gdb_ok;
}

int send(void *user, const uint8_t *bytes, int length, int *sent) {
  static_cast<client_stream *>(user)->out.append(reinterpret_cast<const char *>(bytes),
                                                 static_cast<size_t>(length));
  *sent = length;
  return gdb_ok;
}

std::string packet(const std::string &payload) {
  unsigned sum = 0;
  for (char ch : payload) sum += static_cast<unsigned char>(ch);
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xff);
  return "$" + payload + tail;
}

class GdbSession : public systest::SystemTest {};

TEST_F(GdbSession, ADetachEndsTheCommandAndTakesTheDebuggersBreakpoints) {
  build({{"-numcpus", "2"}});
  uint32_t user_id = 0;
  ASSERT_EQ(breakpoint_add(0x40000200, 3, 0, &user_id), 0);
  client_stream c;
  c.in = packet("Z1,40000100,4") + "+" + packet("Z2,40000400,4") + "+" + packet("qfThreadInfo") +
         "+" + packet("D") + "+";
  systest::take_output();
  EXPECT_EQ(gdb_session_run_custom_io(nullptr, receive, send, &c), 0);
  EXPECT_EQ(c.out, "+" + packet("OK") + "+" + packet("OK") + "+" + packet("m00000001,00000002") +
                       "+" + packet("OK"));
  EXPECT_EQ(systest::take_output(), "gdb: detached\n");
  EXPECT_EQ(cpu_array()[1].bp_count, 1u);
  EXPECT_EQ(cpu_array()[1].breakpoints[0].id, user_id);
  EXPECT_EQ(cpu_array()[0].wp_count, 0u);
  EXPECT_EQ(gdb_current_engine(), nullptr);
}

TEST_F(GdbSession, AClientThatGoesAwayLetsTheServerWaitAgain) {
  build();
  client_stream c;
  // Half a packet, then the stream ends.
  c.in = packet("Z1,40000100,4") + "+$m4000";
  systest::take_output();
  EXPECT_EQ(gdb_session_run_custom_io(nullptr, receive, send, &c), 1);
  EXPECT_EQ(systest::take_output(), "gdb: disconnected\n");
  EXPECT_EQ(cpu_array()[0].bp_count, 0u) << "the debugger's breakpoint left with it";
}

TEST_F(GdbSession, EveryByteStreamFunctionIsNeeded) {
  build();
  client_stream c;
  EXPECT_EQ(gdb_session_run_custom_io(nullptr, nullptr, send, &c), 1);
  EXPECT_EQ(gdb_session_run_custom_io(nullptr, receive, nullptr, &c), 1);
  EXPECT_EQ(c.out, "");
}

}  // namespace
