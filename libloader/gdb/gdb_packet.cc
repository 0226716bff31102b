// Packet framing: receive with checksum and acknowledgement, send until acknowledged.
#include <cstring>

#include "libloader/gdb/gdb_hex.h"
#include "libloader/gdb/gdb_protocol.h"

namespace {

constexpr uint8_t interrupt_byte = 0x03;
constexpr uint8_t escape_byte = '}';
// Sends that move nothing before the link counts as broken.
constexpr int stalled_send_limit = 1000;

int next_byte(gdb_engine *gdb, uint8_t *byte) {
  if (gdb->rx_pos >= gdb->rx_count) {
    int count = 0;
    int rc = gdb->ops.receive(gdb->ops.user, gdb->rx, static_cast<int>(sizeof gdb->rx), &count);
    if (rc == gdb_closed) return gdb_closed;
    if (rc != gdb_ok) return gdb_failed;
    if (count == 0) return gdb_closed;
    if (count < 0 || count > static_cast<int>(sizeof gdb->rx)) return gdb_failed;
    gdb->rx_pos = 0;
    gdb->rx_count = count;
  }
  *byte = gdb->rx[gdb->rx_pos++];
  return gdb_ok;
}

// A break byte stops the work of the packet being carried out. Between packets no run
// is under way: it is dropped, so that it never marks a later stop with SIGINT.
bool note_interrupt(gdb_engine *gdb, uint8_t byte) {
  if (!gdb->carrying_out) return false;
  gdb->interrupted = 1;
  gdb->ops.interrupt(gdb->ops.user, byte);
  return true;
}

int send_all(gdb_engine *gdb, const uint8_t *bytes, int length) {
  int stalled = 0;
  while (length > 0) {
    int sent = 0;
    int rc = gdb->ops.send(gdb->ops.user, bytes, length, &sent);
    if (rc != gdb_ok) return rc;
    if (sent <= 0) {
      if (++stalled >= stalled_send_limit) return gdb_failed;
      continue;
    }
    if (sent > length) sent = length;
    bytes += sent;
    length -= sent;
  }
  return gdb_ok;
}

int send_byte(gdb_engine *gdb, uint8_t byte) { return send_all(gdb, &byte, 1); }

enum class rx_state { idle, data, escaped, sum_high, sum_low };

}  // namespace

int gdb_receive_packet(gdb_engine *gdb) {
  rx_state state = rx_state::idle;
  uint8_t sum = 0;
  int sum_high = 0;
  gdb->payload_length = 0;
  gdb->payload[0] = '\0';
  for (;;) {
    uint8_t b = 0;
    int rc = next_byte(gdb, &b);
    if (rc != gdb_ok) return rc;
    if (b == '$') {
      state = rx_state::data;
      gdb->payload_length = 0;
      sum = 0;
      continue;
    }
    switch (state) {
      case rx_state::idle:
        if (b == interrupt_byte) note_interrupt(gdb, b);
        break;
      case rx_state::data:
      case rx_state::escaped:
        if (b == '#' && state == rx_state::data) {
          gdb->payload[gdb->payload_length] = '\0';
          state = rx_state::sum_high;
          break;
        }
        sum = static_cast<uint8_t>(sum + b);
        if (b == escape_byte && state == rx_state::data) {
          state = rx_state::escaped;
          break;
        }
        if (gdb->payload_length >= gdb->payload_capacity) return gdb_no_room;
        gdb->payload[gdb->payload_length++] =
            static_cast<char>(state == rx_state::escaped ? b ^ 0x20 : b);
        state = rx_state::data;
        break;
      case rx_state::sum_high:
        sum_high = gdb_hex_value(b);
        state = rx_state::sum_low;
        break;
      case rx_state::sum_low: {
        if (gdb->no_ack) return gdb_ok;
        int sum_low = gdb_hex_value(b);
        bool good = sum_high >= 0 && sum_low >= 0 && (sum_high << 4 | sum_low) == sum;
        rc = send_byte(gdb, good ? '+' : '-');
        if (rc != gdb_ok) return rc;
        if (good) return gdb_ok;
        state = rx_state::idle;
        break;
      }
    }
  }
}

int gdb_send_packet(gdb_engine *gdb) {
  char *frame = gdb->reply_frame;
  int length = gdb->reply_length;
  uint8_t sum = 0;
  for (int i = 0; i < length; ++i)
    sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(frame[1 + i]));
  frame[0] = '$';
  frame[1 + length] = '#';
  frame[2 + length] = gdb_hex_digit(sum >> 4);
  frame[3 + length] = gdb_hex_digit(sum);
  frame[4 + length] = '\0';
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(frame);

  int rc = send_all(gdb, bytes, length + 4);
  // What the client sent before the frame went out cannot be about it: an acknowledgement
  // among those bytes (behind a packet it sent ahead, or for a reply it gave up on) is
  // dropped, so that it neither stands for this frame's nor sends it a second time.
  int earlier = gdb->rx_count - gdb->rx_pos;
  while (rc == gdb_ok && !gdb->no_ack) {
    uint8_t b = 0;
    rc = next_byte(gdb, &b);
    if (rc != gdb_ok) break;
    const bool before = earlier > 0;
    if (before) --earlier;
    if (b == '$') {
      // The client went on without an acknowledgement: its packet is kept, and an
      // acknowledgement behind it, which came before that packet's reply, counts for none.
      // The work under way goes on: the packet stops only long work (gdb_engine_supersede).
      --gdb->rx_pos;
      break;
    }
    if (b == interrupt_byte)
      note_interrupt(gdb, b);
    else if (before)
      continue;
    else if (b == '+')
      break;
    else if (b == '-')
      rc = send_all(gdb, bytes, length + 4);
  }
  gdb_reply_clear(gdb);
  return rc;
}

namespace {

// The first byte that counts among those not read yet, which follow a packet and so stand
// outside one: a break byte is taken, a packet stays.
int scan_unread(gdb_engine *gdb) {
  for (int i = gdb->rx_pos; i < gdb->rx_count; ++i) {
    if (gdb->rx[i] == '$') return gdb_input_packet;
    if (gdb->rx[i] != interrupt_byte) continue;
    std::memmove(gdb->rx + i, gdb->rx + i + 1, static_cast<size_t>(gdb->rx_count - i - 1));
    --gdb->rx_count;
    return note_interrupt(gdb, interrupt_byte) ? gdb_input_break : gdb_input_none;
  }
  return gdb_input_none;
}

}  // namespace

int gdb_engine_take_break(gdb_engine *gdb, bool input_waiting) {
  if (gdb->rx_pos >= gdb->rx_count) {
    gdb->rx_pos = 0;
    gdb->rx_count = 0;
  }
  const int found = scan_unread(gdb);
  if (found != gdb_input_none || !input_waiting) return found;
  // A buffer full of bytes that the receiver drops while idle goes, so that the reading
  // goes on to a packet, a break or the end of the link.
  if (gdb->rx_count - gdb->rx_pos == static_cast<int>(sizeof gdb->rx)) {
    gdb->rx_pos = 0;
    gdb->rx_count = 0;
  }
  // The unread bytes move to the front, the new ones go behind them.
  std::memmove(gdb->rx, gdb->rx + gdb->rx_pos, static_cast<size_t>(gdb->rx_count - gdb->rx_pos));
  gdb->rx_count -= gdb->rx_pos;
  gdb->rx_pos = 0;
  const int room = static_cast<int>(sizeof gdb->rx) - gdb->rx_count;
  int count = 0;
  if (gdb->ops.receive(gdb->ops.user, gdb->rx + gdb->rx_count, room, &count) == gdb_ok &&
      count > 0 && count <= room)
    gdb->rx_count += count;
  return scan_unread(gdb);
}

void gdb_engine_supersede(gdb_engine *gdb) {
  if (gdb->carrying_out) gdb->superseded = 1;
}
