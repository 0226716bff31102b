// General queries (q), the one general set (Q) and the target description.
#include <cstring>
#include <string>

#include "libloader/gdb/gdb_hex.h"
#include "libloader/gdb/gdb_protocol.h"

namespace {

enum : int { err_attached = 22, err_monitor_text = 23, err_monitor = 24 };

// Smallest packet size a client may ask for: room for every fixed reply.
constexpr uint64_t min_packet_size = 64;

// Index 9 is the first character after "qAttached". A ';' there names a process, which is refused
// with err_attached. Otherwise the reply is "0", which in the remote protocol means the target was
// created rather than attached to.
gdb_outcome query_attached(gdb_engine *gdb, std::string_view packet) {
  if (packet.size() > 9 && packet[9] == ';') return gdb_refuse(gdb, err_attached);
  gdb_replyf(gdb, "0");
  return gdb_reply_ready;
}

gdb_outcome query_monitor(gdb_engine *gdb, std::string_view packet) {
  // The dispatcher only calls this for packets that begin with "qRcmd,", so skipping that many
  // characters cannot run past the end.
  std::string_view hex = packet.substr(strlen("qRcmd,"));
  std::string command;
  // Each byte takes two hex digits, so an odd count cannot decode and is refused before anything
  // is allocated.
  if (hex.size() % 2) return gdb_refuse(gdb, err_monitor_text);
  try {
    // A very long hex text could make the resize throw. It is caught here and refused, so the
    // exception never leaves the packet handler.
    command.resize(hex.size() / 2);
  } catch (const std::bad_alloc &) {
    return gdb_refuse(gdb, err_monitor_text);
  }
  uint8_t *bytes = reinterpret_cast<uint8_t *>(command.data());
  // A command with a NUL in it would run as something shorter than was sent.
  if (!gdb_hex_decode(hex, bytes, command.size()) || command.find('\0') != std::string::npos)
    return gdb_refuse(gdb, err_monitor_text);
  const char *out = nullptr;
  // The command reaches the target as a C string. Any text it returns is sent as console packets
  // before the final "OK", so the client sees the output first.
  if (gdb->ops.monitor(gdb->ops.user, command.c_str(), &out) != gdb_ok)
    return gdb_refuse(gdb, err_monitor);
  if (out && *out) {
    size_t length = strlen(out);
    gdb_console_output(gdb, out, length);
    // The check above ensures length is at least 1, so out[length - 1] is in range. Output without
    // a final newline gets one, so the client's console line ends.
    if (out[length - 1] != '\n') gdb_console_output(gdb, "\n", 1);
  }
  gdb_replyf(gdb, "OK");
  return gdb_reply_ready;
}

// Features are split at ';' and only PacketSize is used; all others are ignored. A size counts
// only when it is at least 64 and below the current maximum, so it can only shrink the maximum.
// For example, "PacketSize=1000" is 0x1000 = 4096, which is below 0x4000, so the maximum becomes
// 4096, while "PacketSize=20" (32) is ignored.
gdb_outcome query_supported(gdb_engine *gdb, std::string_view packet) {
  gdb_scan scan(packet);
  scan.take("qSupported");
  if (scan.take(':')) {
    std::string_view features = scan.rest();
    while (!features.empty()) {
      size_t end = features.find(';');
      gdb_scan feature(features.substr(0, end));
      uint64_t size = 0;
      if (feature.take("PacketSize=") && feature.hex_u64(&size) && feature.at_end() &&
          size >= min_packet_size && size < static_cast<uint64_t>(gdb->max_packet))
        gdb->max_packet = static_cast<int32_t>(size);
      if (end == std::string_view::npos) break;
      features.remove_prefix(end + 1);
    }
  }
  // The advertised size is payload_capacity, not the possibly lowered max_packet, printed in hex
  // as the protocol expects.
  gdb_replyf(gdb, "PacketSize=%x;qXfer:features:read+",
             static_cast<unsigned>(gdb->payload_capacity));
  // gdb_packet_set checks the same flag, so the mode is only advertised where it will be accepted.
  if (gdb->config.no_ack_allowed) gdb_reply_appendf(gdb, ";QStartNoAckMode+");
  return gdb_reply_ready;
}

// Answering "OK" tells the client that no symbol values are wanted.
gdb_outcome query_symbol(gdb_engine *gdb, std::string_view) {
  gdb_replyf(gdb, "OK");
  return gdb_reply_ready;
}

// "qXfer:features:read:target.xml:offset,length".
gdb_outcome query_features(gdb_engine *gdb, std::string_view packet) {
  gdb_scan scan(packet);
  scan.take("qXfer:features:read:");
  uint64_t offset = 0;
  uint64_t length = 0;
  // Any other annex, or a malformed offset or length, leaves the reply empty, which the client
  // reads as "not supported".
  if (!scan.take("target.xml:") || !scan.hex_u64(&offset) || !scan.take(',') ||
      !scan.hex_u64(&length) || !scan.at_end())
    return gdb_reply_ready;
  std::string_view xml(gdb->target_xml, gdb->target_xml_length);
  // One character of the packet goes to the 'm' or 'l' marker, so at most max_packet - 1 bytes of
  // XML fit.
  uint64_t room = static_cast<uint64_t>(gdb->max_packet) - 1;
  if (length > room) length = room;
  // An offset at or past the end yields an empty rest, so the reply is a bare "l".
  std::string_view rest = offset < xml.size() ? xml.substr(offset) : std::string_view();
  // "l" marks the final chunk. For example, with 100 bytes of XML, offset 40 and length 64, rest
  // is 60 bytes: 60 < 64, so the reply is "l" followed by 60 bytes. When rest exactly equals
  // length, the reply is "m", and the next request gets a bare "l".
  if (rest.size() < length) {
    gdb_replyf(gdb, "l");
    gdb_reply_append_bytes(gdb, rest.data(), rest.size());
  } else {
    gdb_replyf(gdb, "m");
    gdb_reply_append_bytes(gdb, rest.data(), static_cast<size_t>(length));
  }
  return gdb_reply_ready;
}

// One row of the query table, matched either against the whole packet or against its start.
struct query_entry {
  std::string_view name;
  bool exact;  // else a prefix of the packet
  gdb_packet_fn handler;
};

// qC before qCRC: the one is matched exactly, so the other is never taken for it.
constexpr query_entry queries[] = {
    {"qAttached", false, query_attached},
    {"qC", true, gdb_query_current_thread},
    {"qCRC:", false, gdb_query_crc},
    {"qRcmd,", false, query_monitor},
    {"qSupported", false, query_supported},
    {"qSymbol", false, query_symbol},
    {"qfThreadInfo", false, gdb_query_thread_list},
    {"qsThreadInfo", false, gdb_query_thread_list},
    {"qThreadExtraInfo,", false, gdb_query_thread_extra},
    {"qXfer:features:read:", false, query_features},
};

}  // namespace

gdb_outcome gdb_packet_query(gdb_engine *gdb, std::string_view packet) {
  for (const query_entry &q : queries) {
    // Entries are tried in table order and the first match wins. Prefix entries pass the whole
    // packet on, so their handlers skip the name themselves.
    bool match = q.exact ? packet == q.name : packet.substr(0, q.name.size()) == q.name;
    if (match) return q.handler(gdb, packet);
  }
  // An unknown query gets an empty reply, which the client reads as unsupported.
  return gdb_reply_ready;
}

gdb_outcome gdb_packet_set(gdb_engine *gdb, std::string_view packet) {
  // The packet must match exactly and the configuration must allow it. Any other Q packet, or this
  // one when it is not allowed, gets an empty reply.
  if (packet == "QStartNoAckMode" && gdb->config.no_ack_allowed) {
    gdb->no_ack = 1;
    gdb_replyf(gdb, "OK");
  }
  return gdb_reply_ready;
}
