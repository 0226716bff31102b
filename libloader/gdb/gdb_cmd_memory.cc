// Memory packets: m reads, M writes hex data, X writes binary data, qCRC checks a range.
#include "libloader/gdb/gdb_hex.h"
#include "libloader/gdb/gdb_protocol.h"

namespace {

enum : int {
  err_m_thread = 11,
  err_m_comma = 12,
  err_m_colon = 13,
  err_m_write = 14,
  err_m_length = 15,
  err_m_read = 16,
  err_x_thread = 39,
  err_x_comma = 40,
  err_x_colon = 41,
  err_x_write = 42
};

// Largest read: its hex reply fills a packet of the largest size.
constexpr uint32_t max_read = gdb_max_packet_size / 2;
// Largest M write: its hex data fills a received packet.
constexpr uint32_t max_hex_write = gdb_max_packet_size / 2;
constexpr uint32_t crc_chunk = 1024;
// The target's whole 32-bit address space, no more.
constexpr uint64_t max_crc_length = uint64_t{1} << 32;

// The errors of one kind of write packet.
struct write_errors {
  int thread, comma, colon;
};
constexpr write_errors m_errors = {err_m_thread, err_m_comma, err_m_colon};
constexpr write_errors x_errors = {err_x_thread, err_x_comma, err_x_colon};

struct write_request {
  int32_t thread = 0;
  uint64_t address = 0;
  uint64_t length = 0;
  std::string_view data;  // what follows the colon
};

// "Maddr,len:data" or "Xaddr,len:data" and the thread it acts on; 0, or the error code.
int parse_write(gdb_engine *gdb, std::string_view packet, const write_errors &e,
                write_request *out) {
  if (!gdb_packet_thread(gdb, &out->thread)) return e.thread;
  gdb_scan scan(packet);
  scan.skip(1);
  // A missing field counts as its missing separator.
  if (!scan.hex_u64(&out->address) || !scan.take(',')) return e.comma;
  if (!scan.hex_u64(&out->length) || !scan.take(':')) return e.colon;
  out->data = scan.rest();
  return 0;
}

bool interrupted(gdb_engine *gdb) {
  return gdb->ops.interrupted && gdb->ops.interrupted(gdb->ops.user) != 0;
}

gdb_outcome reply_ok(gdb_engine *gdb) {
  gdb_replyf(gdb, "OK");
  return gdb_reply_ready;
}

// GDB's CRC-32: polynomial 0x04c11db7, most significant bit first, no final inversion.
constexpr uint32_t crc32_step(uint32_t crc, uint8_t byte) {
  crc ^= static_cast<uint32_t>(byte) << 24;
  for (int i = 0; i < 8; ++i) crc = crc & 0x80000000u ? crc << 1 ^ 0x04c11db7u : crc << 1;
  return crc;
}

}  // namespace

gdb_outcome gdb_packet_read_memory(gdb_engine *gdb, std::string_view packet) {
  int32_t thread = 0;
  if (!gdb_packet_thread(gdb, &thread)) return gdb_refuse(gdb, err_m_thread);
  gdb_scan scan(packet);
  scan.skip(1);
  uint64_t address = 0;
  uint64_t length = 0;
  if (!scan.hex_u64(&address) || !scan.take(',')) return gdb_refuse(gdb, err_m_comma);
  if (!scan.hex_u64(&length) || !scan.at_end()) return gdb_refuse(gdb, err_m_length);
  // Compared as a length, not doubled, so that no size can wrap.
  if (length > static_cast<uint64_t>(gdb->max_packet) / 2 || length > max_read)
    return gdb_refuse(gdb, err_m_length);
  if (length == 0) return gdb_reply_ready;
  uint8_t buffer[max_read];
  uint32_t count = static_cast<uint32_t>(length);
  if (gdb->ops.read_memory(gdb->ops.user, thread, address, buffer, count) != gdb_ok)
    return gdb_refuse(gdb, err_m_read);
  gdb_reply_append_hex_bytes(gdb, buffer, count);
  return gdb_reply_ready;
}

gdb_outcome gdb_packet_write_memory_hex(gdb_engine *gdb, std::string_view packet) {
  write_request w;
  if (int code = parse_write(gdb, packet, m_errors, &w)) return gdb_refuse(gdb, code);
  if (w.length == 0) return reply_ok(gdb);
  // The data must hold exactly the bytes the length claims.
  if (w.length > max_hex_write || w.data.size() != 2 * w.length)
    return gdb_refuse(gdb, err_m_write);
  uint8_t bytes[max_hex_write];
  uint32_t count = static_cast<uint32_t>(w.length);
  if (!gdb_hex_decode(w.data, bytes, count)) return gdb_refuse(gdb, err_m_write);
  if (gdb->ops.write_memory(gdb->ops.user, w.thread, w.address, bytes, count) != gdb_ok)
    return gdb_refuse(gdb, err_m_write);
  return reply_ok(gdb);
}

gdb_outcome gdb_packet_write_memory_binary(gdb_engine *gdb, std::string_view packet) {
  write_request w;
  if (int code = parse_write(gdb, packet, x_errors, &w)) return gdb_refuse(gdb, code);
  if (w.length != w.data.size()) return gdb_refuse(gdb, err_x_write);
  if (w.length > 0) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(w.data.data());
    if (gdb->ops.write_memory(gdb->ops.user, w.thread, w.address, bytes,
                              static_cast<uint32_t>(w.length)) != gdb_ok)
      return gdb_refuse(gdb, err_x_write);
  }
  return reply_ok(gdb);
}

// "qCRC:addr,length": the checksum of a range, for compare-sections.
gdb_outcome gdb_query_crc(gdb_engine *gdb, std::string_view packet) {
  int32_t thread = 0;
  if (!gdb_packet_thread(gdb, &thread)) return gdb_refuse(gdb, err_m_thread);
  gdb_scan scan(packet);
  scan.take("qCRC:");
  uint64_t address = 0;
  uint64_t length = 0;
  if (!scan.hex_u64(&address) || !scan.take(',')) return gdb_refuse(gdb, err_m_comma);
  if (!scan.hex_u64(&length) || !scan.at_end() || length > max_crc_length)
    return gdb_refuse(gdb, err_m_length);
  uint32_t crc = 0xffffffffu;
  uint8_t buffer[crc_chunk];
  while (length > 0) {
    uint32_t count = length < crc_chunk ? static_cast<uint32_t>(length) : crc_chunk;
    // A range of gigabytes takes seconds: a break or Ctrl-C ends it with the read error.
    if (interrupted(gdb) ||
        gdb->ops.read_memory(gdb->ops.user, thread, address, buffer, count) != gdb_ok)
      return gdb_refuse(gdb, err_m_read);
    for (uint32_t i = 0; i < count; ++i) crc = crc32_step(crc, buffer[i]);
    address += count;
    length -= count;
  }
  gdb_replyf(gdb, "C%08x", crc);
  return gdb_reply_ready;
}
