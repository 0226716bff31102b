// Hexadecimal fields of packets, read with bounds and overflow checks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Value of one hex digit of either case, or -1.
constexpr int gdb_hex_value(int c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}

constexpr char gdb_hex_digit(unsigned v) { return "0123456789abcdef"[v & 0xf]; }

// Reads a packet's fields left to right; nothing reads past its end.
class gdb_scan {
 public:
  explicit gdb_scan(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  size_t remaining() const { return text_.size() - pos_; }
  std::string_view rest() const { return text_.substr(pos_); }
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(text_[pos_]); }
  void skip(size_t n) { pos_ = n < remaining() ? pos_ + n : text_.size(); }

  // Consumes c when it comes next.
  bool take(char c);
  // Consumes a literal prefix when it comes next.
  bool take(std::string_view word);
  // One or more hex digits whose value fits 64 bits.
  bool hex_u64(uint64_t *value);
  // "-1" or a hex id of at most 32 bits.
  bool thread_id(int32_t *id);

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Decodes exactly 2 * length digits; false on a bad digit.
bool gdb_hex_decode(std::string_view hex, uint8_t *out, size_t length);
