/*
 * Reads packet fields through gdb_scan, whose position moves on only when a take succeeds, and
 * turns pairs of hex digits into bytes.
 */
#include "libloader/gdb/gdb_hex.h"

bool gdb_scan::take(char c) {
  if (at_end() || text_[pos_] != c) return false;
  ++pos_;
  return true;
}

bool gdb_scan::take(std::string_view word) {
  if (text_.substr(pos_, word.size()) != word) return false;
  pos_ += word.size();
  return true;
}

bool gdb_scan::hex_u64(uint64_t *value) {
  uint64_t v = 0;
  size_t start = pos_;
  for (; !at_end(); ++pos_) {
    int d = gdb_hex_value(static_cast<unsigned char>(text_[pos_]));
    if (d < 0) break;
    if (v >> 60) return false;  // one more digit would overflow
    v = v << 4 | static_cast<uint64_t>(d);
  }
  if (pos_ == start) return false;
  *value = v;
  return true;
}

bool gdb_scan::thread_id(int32_t *id) {
  // Tried before hex_u64, which would stop at the '-' and fail.
  if (take("-1")) {
    *id = -1;
    return true;
  }
  uint64_t v = 0;
  if (!hex_u64(&v) || v > UINT32_MAX) return false;
  *id = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

bool gdb_hex_decode(std::string_view hex, uint8_t *out, size_t length) {
  // A hex text of 5 digits holds 2 whole bytes; digits past 2 * length are ignored.
  if (hex.size() / 2 < length) return false;
  for (size_t i = 0; i < length; ++i) {
    int hi = gdb_hex_value(static_cast<unsigned char>(hex[2 * i]));
    int lo = gdb_hex_value(static_cast<unsigned char>(hex[2 * i + 1]));
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}
