// Building the reply payload inside its frame.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "libloader/gdb/gdb_hex.h"
#include "libloader/gdb/gdb_protocol.h"

namespace {

// The payload starts at frame[1]; gdb_send_packet puts '$' at frame[0] and the checksum after the
// payload.
char *reply_end(gdb_engine *gdb) { return gdb->reply_frame + 1 + gdb->reply_length; }

int reply_room(const gdb_engine *gdb) { return gdb->max_packet - gdb->reply_length; }

void reply_vappendf(gdb_engine *gdb, const char *format, va_list ap) {
  int room = reply_room(gdb);
  if (room <= 0) return;
  // The size room + 1 leaves space for the terminator: with room 3, "E012" writes "E01" and n is
  // 4, so only 3 is added.
  int n = vsnprintf(reply_end(gdb), static_cast<size_t>(room) + 1, format, ap);
  // On an encoding error the text is cut off at the old end and the length stays.
  if (n < 0) {
    *reply_end(gdb) = '\0';
    return;
  }
  gdb->reply_length += n < room ? n : room;
}

}  // namespace

void gdb_reply_clear(gdb_engine *gdb) {
  gdb->reply_length = 0;
  // Clearing frame[1] makes an empty payload read as an empty string.
  gdb->reply_frame[1] = '\0';
}

void gdb_replyf(gdb_engine *gdb, const char *format, ...) {
  gdb_reply_clear(gdb);
  va_list ap;
  va_start(ap, format);
  reply_vappendf(gdb, format, ap);
  va_end(ap);
}

void gdb_reply_appendf(gdb_engine *gdb, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  reply_vappendf(gdb, format, ap);
  va_end(ap);
}

void gdb_reply_append_hex_bytes(gdb_engine *gdb, const uint8_t *bytes, size_t length) {
  char *out = reply_end(gdb);
  // Stops at a whole byte: with one character of room left, nothing more is written.
  for (size_t i = 0; i < length && reply_room(gdb) >= 2; ++i) {
    *out++ = gdb_hex_digit(bytes[i] >> 4);
    *out++ = gdb_hex_digit(bytes[i]);
    gdb->reply_length += 2;
  }
  *out = '\0';
}

void gdb_reply_append_hex(gdb_engine *gdb, const char *text) {
  gdb_reply_append_hex_bytes(gdb, reinterpret_cast<const uint8_t *>(text), strlen(text));
}

void gdb_reply_append_bytes(gdb_engine *gdb, const char *bytes, size_t length) {
  // A negative room counts as none.
  size_t room = reply_room(gdb) > 0 ? static_cast<size_t>(reply_room(gdb)) : 0;
  if (length > room) length = room;
  if (length == 0) return;
  memcpy(reply_end(gdb), bytes, length);
  gdb->reply_length += static_cast<int32_t>(length);
  *reply_end(gdb) = '\0';
}

void gdb_reply_error(gdb_engine *gdb, int code) { gdb_replyf(gdb, "E%02d", code); }

// The outcome tells the engine to send the error reply just built.
gdb_outcome gdb_refuse(gdb_engine *gdb, int code) {
  gdb_reply_error(gdb, code);
  return gdb_reply_ready;
}

uint64_t gdb_register_order(const gdb_engine *gdb, uint64_t value) {
  if (!gdb->reg_swap) return value;
  uint64_t swapped = 0;
  // Reverses the low reg_width bytes: with width 4, 0x11223344 becomes 0x44332211, and bytes above
  // the width are dropped.
  for (int i = 0; i < gdb->reg_width; ++i) swapped = swapped << 8 | ((value >> (8 * i)) & 0xff);
  return swapped;
}

void gdb_reply_append_register(gdb_engine *gdb, uint64_t value) {
  value = gdb_register_order(gdb, value);
  // Eight-byte registers take 16 digits; others print the low 32 bits as 8 digits.
  if (gdb->reg_width == 8)
    gdb_reply_appendf(gdb, "%016llx", static_cast<unsigned long long>(value));
  else
    gdb_reply_appendf(gdb, "%08x", static_cast<unsigned>(value));
}
