// Z and z: insert and remove breakpoints and watchpoints.
#include "libloader/gdb/gdb_hex.h"
#include "libloader/gdb/gdb_protocol.h"

namespace {

// Error numbers sent through gdb_refuse when this packet is refused.
enum : int { err_type = 43, err_address = 44, err_no_room = 45, err_refused = 46 };

}  // namespace

// "Z type,addr,kind" with an optional ";conditions" that is not acted on.
gdb_outcome gdb_packet_breakpoint(gdb_engine *gdb, std::string_view packet) {
  gdb_scan scan(packet);
  scan.skip(1);
  // The type is one digit: "Z1,..." gives 1, and a two-digit type fails at the comma check.
  int type = scan.peek() - '0';
  if (type < 0 || type > 9) return gdb_refuse(gdb, err_type);
  scan.skip(1);
  if (!scan.take(',')) return gdb_refuse(gdb, err_type);
  uint64_t address = 0;
  uint64_t kind = 0;
  if (!scan.hex_u64(&address) || !scan.take(',')) return gdb_refuse(gdb, err_address);
  // kind is capped at INT32_MAX because it is passed on as an int.
  if (!scan.hex_u64(&kind) || kind > INT32_MAX || !(scan.at_end() || scan.peek() == ';'))
    return gdb_refuse(gdb, err_address);
  // The same handler serves both letters; lower-case z removes.
  int remove = packet[0] == 'z';
  int rc = gdb->ops.breakpoint(gdb->ops.user, address, type, remove, static_cast<int>(kind));
  if (rc == gdb_no_room) return gdb_refuse(gdb, err_no_room);
  if (rc == gdb_failed) return gdb_refuse(gdb, err_refused);
  // gdb_not_supported leaves the reply empty, which GDB reads as an unsupported packet.
  if (rc != gdb_not_supported) gdb_replyf(gdb, "OK");
  return gdb_reply_ready;
}
