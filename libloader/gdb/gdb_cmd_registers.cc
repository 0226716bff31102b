// Register packets: g and G for all registers, p and P for one.
#include "libloader/gdb/gdb_hex.h"
#include "libloader/gdb/gdb_protocol.h"

namespace {

// Fixed error replies of the register packets.
enum : int {
  err_g_thread = 5,
  err_g_write = 6,
  err_g_read = 7,
  err_p_thread = 17,
  err_p_number = 18,
  err_p_syntax = 19,
  err_p_write = 20,
  err_p_read = 21
};

// One value of exactly `digits` hex digits, most significant first.
bool parse_field(std::string_view text, uint64_t *value) {
  // Empty text yields 0 and true. Longer text would shift high digits out of 64 bits, so every
  // caller first bounds the length to at most 2 * reg_width digits.
  uint64_t v = 0;
  for (char c : text) {
    int d = gdb_hex_value(static_cast<unsigned char>(c));
    if (d < 0) return false;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  *value = v;
  return true;
}

}  // namespace

// gdb_engine_new sets reg_count to gdb_sparc_registers, so the fixed array always holds every
// register that is read.
gdb_outcome gdb_packet_read_registers(gdb_engine *gdb, std::string_view) {
  int32_t thread = 0;
  // gdb_packet_thread is false only for thread -1, which cannot name one thread's registers.
  if (!gdb_packet_thread(gdb, &thread)) return gdb_refuse(gdb, err_g_thread);
  uint64_t values[gdb_sparc_registers] = {};
  if (gdb->ops.read_registers(gdb->ops.user, thread, 0, values, gdb->reg_count) != gdb_ok)
    return gdb_refuse(gdb, err_g_read);
  for (int n = 0; n < gdb->reg_count; ++n) gdb_reply_append_register(gdb, values[n]);
  return gdb_reply_ready;
}

gdb_outcome gdb_packet_write_registers(gdb_engine *gdb, std::string_view packet) {
  int32_t thread = 0;
  if (!gdb_packet_thread(gdb, &thread)) return gdb_refuse(gdb, err_g_thread);
  std::string_view data = packet.substr(1);
  // With 4-byte registers that is 8 digits per register, so with 72 registers the block must be
  // exactly 576 hex characters.
  size_t digits = 2 * static_cast<size_t>(gdb->reg_width);
  // Every register or none: a short or long block is not what it claims to be.
  if (data.size() != digits * static_cast<size_t>(gdb->reg_count))
    return gdb_refuse(gdb, err_g_write);
  uint64_t values[gdb_sparc_registers] = {};
  for (int n = 0; n < gdb->reg_count; ++n) {
    // Fields are fixed-width slices at n * digits. One bad digit refuses the whole write before
    // the target is called.
    if (!parse_field(data.substr(n * digits, digits), &values[n]))
      return gdb_refuse(gdb, err_g_write);
    // Each value passes through gdb_register_order before the target sees it, as in the
    // single-register write.
    values[n] = gdb_register_order(gdb, values[n]);
  }
  if (gdb->ops.write_registers(gdb->ops.user, thread, 0, values, gdb->reg_count) != gdb_ok)
    return gdb_refuse(gdb, err_g_write);
  gdb_replyf(gdb, "OK");
  return gdb_reply_ready;
}

gdb_outcome gdb_packet_read_register(gdb_engine *gdb, std::string_view packet) {
  int32_t thread = 0;
  if (!gdb_packet_thread(gdb, &thread)) return gdb_refuse(gdb, err_p_thread);
  gdb_scan scan(packet);
  scan.skip(1);
  uint64_t number = 0;
  // p is bounded by reg_limit rather than reg_count. Any text after the number is refused.
  if (!scan.hex_u64(&number) || !scan.at_end() || number >= static_cast<uint64_t>(gdb->reg_limit))
    return gdb_refuse(gdb, err_p_number);
  uint64_t value = 0;
  // Reads the one register at index number into a single-element buffer.
  if (gdb->ops.read_registers(gdb->ops.user, thread, static_cast<int>(number), &value, 1) != gdb_ok)
    return gdb_refuse(gdb, err_p_read);
  gdb_reply_append_register(gdb, value);
  return gdb_reply_ready;
}

gdb_outcome gdb_packet_write_register(gdb_engine *gdb, std::string_view packet) {
  int32_t thread = 0;
  if (!gdb_packet_thread(gdb, &thread)) return gdb_refuse(gdb, err_p_thread);
  gdb_scan scan(packet);
  scan.skip(1);
  uint64_t number = 0;
  // There is no end check here, because '=' and the value still follow the number.
  if (!scan.hex_u64(&number) || number >= static_cast<uint64_t>(gdb->reg_limit))
    return gdb_refuse(gdb, err_p_number);
  if (!scan.take('=')) return gdb_refuse(gdb, err_p_syntax);
  std::string_view field = scan.rest();
  uint64_t value = 0;
  // Shorter fields are accepted. With 4-byte registers, "P10=ff" writes 0xff, while nine or more
  // digits, or no digits at all, are refused.
  if (field.empty() || field.size() > 2 * static_cast<size_t>(gdb->reg_width) ||
      !parse_field(field, &value))
    return gdb_refuse(gdb, err_p_syntax);
  value = gdb_register_order(gdb, value);
  if (gdb->ops.write_registers(gdb->ops.user, thread, static_cast<int>(number), &value, 1) !=
      gdb_ok)
    return gdb_refuse(gdb, err_p_write);
  gdb_replyf(gdb, "OK");
  return gdb_reply_ready;
}
