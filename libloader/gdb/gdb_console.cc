// Console output for the client: 'O' packets of hex text.
#include <cstring>

#include "libloader/gdb/gdb_protocol.h"

size_t gdb_console_packet_chars(const gdb_engine *gdb) {
  // 'O', then two hex digits per byte, below the maximum packet size.
  return gdb->max_packet > 2 ? static_cast<size_t>(gdb->max_packet - 2) / 2 : 0;
}

size_t gdb_console_output(gdb_engine *gdb, const char *text, size_t length) {
  if (!text) return 0;
  if (length == 0) length = strlen(text);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
  const size_t room = gdb_console_packet_chars(gdb);
  size_t i = 0;
  // Output of work the client no longer waits for goes nowhere.
  while (i < length && room > 0 && !gdb->superseded) {
    gdb_replyf(gdb, "O");
    for (size_t n = 0; i < length && n < room; ++i) {
      if (bytes[i] == 0) continue;
      gdb_reply_append_hex_bytes(gdb, &bytes[i], 1);
      ++n;
    }
    // A text of NULs alone sends nothing; a failed send drops the packet's text.
    if (gdb->reply_length > 1 && gdb_send_packet(gdb) != gdb_ok) break;
  }
  gdb_reply_clear(gdb);
  return gdb->superseded ? length : i;
}
