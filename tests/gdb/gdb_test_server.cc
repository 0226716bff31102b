// A debugger server for the client session test: the protocol engine over TCP on
// 127.0.0.1 with a mock target. Prints "port N" once listening, "running" when a
// run first polls for input, every packet it carries out as "> payload", and how
// the session ended.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "libloader/gdb/gdb_engine.h"
#include "platform/net.h"
#include "tests/gdb/mock_target.h"

namespace {

net_socket data_socket;
gdb_engine *engine;

int socket_receive(void *, uint8_t *buffer, int size, int *count) {
  long n = net_read(data_socket, buffer, static_cast<size_t>(size));
  *count = n > 0 ? static_cast<int>(n) : 0;
  if (n == 0) return gdb_closed;
  return n < 0 ? gdb_failed : gdb_ok;
}

int socket_send(void *, const uint8_t *bytes, int length, int *sent) {
  long n = net_write(data_socket, bytes, static_cast<size_t>(length));
  *sent = n > 0 ? static_cast<int>(n) : 0;
  return n < 0 ? gdb_failed : gdb_ok;
}

// As the simulator's poll event does: input waiting during a run stops it, and a
// break byte is taken at once, so that it marks this stop only. The client's next packet
// stops it without a stop reply, as it does a long run there.
bool input_waiting() {
  static bool announced = false;
  if (!announced) {
    printf("running\n");
    fflush(stdout);
    announced = true;
  }
  const bool waiting = net_wait_readable(data_socket, 0) == 1;
  const int came = engine ? gdb_engine_take_break(engine, waiting) : gdb_input_none;
  if (came == gdb_input_packet) gdb_engine_supersede(engine);
  return waiting || came != gdb_input_none;
}

void print_packet(const gdb_engine *gdb) {
  std::string text = "> ";
  for (int i = 0; i < gdb->payload_length && i < 80; ++i) {
    unsigned char c = static_cast<unsigned char>(gdb->payload[i]);
    text += isprint(c) ? static_cast<char>(c) : '.';
  }
  printf("%s\n", text.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  bool threads = false;
  bool endless = false;  // the toy program runs until a breakpoint or an interrupt
  for (int i = 1; i < argc; ++i) {
    threads |= strcmp(argv[i], "--threads") == 0;
    endless |= strcmp(argv[i], "--endless") == 0;
  }
  net_socket listener;
  int err = net_listen(net_bind::loopback, 0, 1, &listener);
  if (err) {
    fprintf(stderr, "listen failed: %s\n", strerror(err));
    return 1;
  }
  printf("port %u\n", net_local_port(listener));
  fflush(stdout);
  if (net_wait_readable(listener, 60000) != 1 || net_accept(listener, &data_socket) != 0) {
    fprintf(stderr, "no connection\n");
    return 1;
  }
  net_stream_options(data_socket);
  listener.reset();

  mock_target mock;
  mock.registers[1] = 0x11;
  mock.registers[14] = 0x4000fff0;
  mock.registers[65] = 0xf30000e0;  // PSR: supervisor, traps enabled
  mock.registers[gdb_sparc_pc] = 0x40000000;
  mock.registers[gdb_sparc_pc + 1] = 0x40000004;
  mock.toy_limit = endless ? UINT32_MAX : 100000;
  if (endless) mock.poll = input_waiting;
  if (threads) {
    mock.threads = true;
    mock.current = 1;
    mock.add_thread(1, "cpu0", 0, "SUPER");
  }
  gdb_target_ops ops = mock_ops(&mock);
  ops.receive = socket_receive;
  ops.send = socket_send;
  gdb_engine_ptr gdb(gdb_engine_new(&ops, &gdb_target_sparc_config));
  if (!gdb) return 1;
  engine = gdb.get();

  int rc = 0;
  while (!mock.detached) {
    rc = gdb_engine_process_packet(gdb.get());
    if (rc != 0) break;
    print_packet(gdb.get());
  }
  printf("session ended: code %d, detached %d, killed %u\n", rc, mock.detached ? 1 : 0,
         gdb->killed);
  printf("memory 40000100: %02x%02x%02x%02x %02x%02x%02x%02x\n", mock.memory[0x100],
         mock.memory[0x101], mock.memory[0x102], mock.memory[0x103], mock.memory[0x104],
         mock.memory[0x105], mock.memory[0x106], mock.memory[0x107]);
  printf("g1 %08llx, breakpoints left %zu\n", static_cast<unsigned long long>(mock.registers[1]),
         mock.breakpoints.size());
  return 0;
}
