// Console output for the client: 'O' packets of hex text.
#include <cstring>

#include "libloader/gdb/gdb_protocol.h"

size_t gdb_console_output(gdb_engine *gdb, const char *text, size_t length) {
  if (!text) return 0;
  if (length == 0) length = strlen(text);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
  size_t i = 0;
  while (i < length) {
    gdb_replyf(gdb, "O");
    for (; i < length && gdb->reply_length + 2 < gdb->max_packet; ++i)
      if (bytes[i] != 0) gdb_reply_append_hex_bytes(gdb, &bytes[i], 1);
    // A text of NULs alone sends nothing; a failed send drops the packet's text.
    if (gdb->reply_length > 1 && gdb_send_packet(gdb) != gdb_ok) break;
  }
  gdb_reply_clear(gdb);
  return i;
}
