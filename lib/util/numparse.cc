/*
 * Parses signed and unsigned 32- and 64-bit integers from text. The 32-bit forms use their own
 * scanner, which reads like strtoul but checks against the target's limit, while the 64-bit forms
 * call strtoull and strtoll. Each converter yields a value, an error code and an end position;
 * whole requires the entire text to be used, leading reports where parsing stopped, and strtoul32
 * and strtol32 report through errno.
 */
#include "lib/util/numparse.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // 99 is above every allowed base, so any other character ends the digit loop.
  return 99;
}

bool is_hex_prefix(const char *p) {
  // A hex digit must follow, so "0x" alone reads as 0 ending at the x.
  return p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isxdigit(static_cast<unsigned char>(p[2]));
}

struct scan {
  uint64_t magnitude = 0;
  bool negative = false;
  bool overflow = false;
  const char *end = nullptr;
  int error = 0;  // EINVAL: no digit or bad base
};

// Reads sign and digits like strtoul, flagging a magnitude above limit.
scan scan_number(const char *text, int base, uint64_t limit) {
  scan s;
  s.end = text;
  if (!text) {
    s.error = EINVAL;
    return s;
  }
  if (base != 0 && (base < 2 || base > 36)) {
    s.error = EINVAL;
    return s;
  }
  const char *p = text;
  while (isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') s.negative = *p++ == '-';
  if (base == 0) {
    if (is_hex_prefix(p)) {
      base = 16;
      p += 2;
    } else {
      // With no prefix, a leading 0 means octal; "0" itself is then octal zero.
      base = *p == '0' ? 8 : 10;
    }
  } else if (base == 16 && is_hex_prefix(p)) {
    p += 2;
  }
  const char *digits = p;
  // Digits keep being consumed after an overflow, so the end lies past the whole number.
  for (int d; (d = digit_value(*p)) < base; ++p) {
    auto ud = static_cast<uint64_t>(d);
    // Tests magnitude * base + d > limit without overflowing: for limit 4294967295 and base 10,
    // magnitude 429496729 takes d = 5 but not d = 6.
    if (s.overflow || s.magnitude > (limit - ud) / static_cast<uint64_t>(base))
      s.overflow = true;
    else
      s.magnitude = s.magnitude * static_cast<uint64_t>(base) + ud;
  }
  // With no digits the end stays at the start of the text, as with strtoul.
  if (p == digits) {
    s.error = EINVAL;
    return s;
  }
  s.end = p;
  return s;
}

struct u32_result {
  uint32_t value;
  int error;
  const char *end;
};

u32_result convert_u32(const char *text, int base) {
  scan s = scan_number(text, base, UINT32_MAX);
  if (s.error) return {0, s.error, s.end};
  if (s.overflow) return {UINT32_MAX, ERANGE, s.end};
  auto v = static_cast<uint32_t>(s.magnitude);
  // A minus sign wraps as in strtoul: "-1" gives 4294967295.
  return {s.negative ? 0u - v : v, 0, s.end};
}

struct s32_result {
  int32_t value;
  int error;
  const char *end;
};

s32_result convert_s32(const char *text, int base) {
  // Scan against the larger negative bound, then check the sign's own bound.
  scan s = scan_number(text, base, static_cast<uint64_t>(INT32_MAX) + 1);
  if (s.error) return {0, s.error, s.end};
  // Negatives may reach 2147483648 and positives only 2147483647, so "2147483648" gives INT32_MAX
  // with ERANGE.
  uint64_t bound = s.negative ? static_cast<uint64_t>(INT32_MAX) + 1 : INT32_MAX;
  if (s.overflow || s.magnitude > bound) return {s.negative ? INT32_MIN : INT32_MAX, ERANGE, s.end};
  int64_t v = static_cast<int64_t>(s.magnitude);
  // The 64-bit intermediate lets -2147483648 be formed without overflow.
  return {static_cast<int32_t>(s.negative ? -v : v), 0, s.end};
}

template <typename T>
struct wide_result {
  T value;
  int error;
  const char *end;
};

wide_result<uint64_t> convert_u64(const char *text, int base) {
  if (!text) return {0, EINVAL, text};
  char *end = nullptr;
  // errno is cleared so that an ERANGE seen afterwards comes from this call.
  errno = 0;
  unsigned long long v = strtoull(text, &end, base);
  int error = errno;
  if (end == text) return {0, EINVAL, text};
  // Errors other than ERANGE are dropped once a digit was read.
  return {static_cast<uint64_t>(v), error == ERANGE ? ERANGE : 0, end};
}

wide_result<int64_t> convert_s64(const char *text, int base) {
  if (!text) return {0, EINVAL, text};
  char *end = nullptr;
  errno = 0;
  long long v = strtoll(text, &end, base);
  int error = errno;
  if (end == text) return {0, EINVAL, text};
  return {static_cast<int64_t>(v), error == ERANGE ? ERANGE : 0, end};
}

template <typename R, typename T>
int whole(const R &r, T *value) {
  if (r.error) return r.error;
  // Trailing characters, spaces included, make the parse fail: "12 " gives EINVAL, while leading
  // spaces are skipped.
  if (*r.end != '\0') return EINVAL;
  *value = r.value;
  return 0;
}

template <typename R, typename T>
int leading(const R &r, const char *text, char **end, T *value) {
  // On EINVAL the end points back at the text and value stays untouched; on ERANGE value gets the
  // clamped limit.
  if (end) *end = const_cast<char *>(r.error == EINVAL ? text : r.end);
  if (r.error != EINVAL) *value = r.value;
  return r.error;
}
}  // namespace

uint32_t strtoul32(const char *text, char **end, int base) {
  u32_result r = convert_u32(text, base);
  if (end) *end = const_cast<char *>(r.end);
  // errno is set only on failure and never cleared, as with the standard functions.
  if (r.error) errno = r.error;
  return r.value;
}

int32_t strtol32(const char *text, char **end, int base) {
  s32_result r = convert_s32(text, base);
  if (end) *end = const_cast<char *>(r.end);
  if (r.error) errno = r.error;
  return r.value;
}

int parse_u32(const char *text, uint32_t *value) { return whole(convert_u32(text, 0), value); }
int parse_s32(const char *text, int32_t *value) { return whole(convert_s32(text, 0), value); }
int parse_u64(const char *text, uint64_t *value) { return whole(convert_u64(text, 0), value); }
int parse_s64(const char *text, int64_t *value) { return whole(convert_s64(text, 0), value); }
int parse_u32_dec(const char *text, uint32_t *value) { return whole(convert_u32(text, 10), value); }
int parse_s32_dec(const char *text, int32_t *value) { return whole(convert_s32(text, 10), value); }
int parse_u64_dec(const char *text, uint64_t *value) { return whole(convert_u64(text, 10), value); }
int parse_s64_dec(const char *text, int64_t *value) { return whole(convert_s64(text, 10), value); }
int parse_u32_hex(const char *text, uint32_t *value) { return whole(convert_u32(text, 16), value); }
int parse_s32_hex(const char *text, int32_t *value) { return whole(convert_s32(text, 16), value); }
int parse_u64_hex(const char *text, uint64_t *value) { return whole(convert_u64(text, 16), value); }
int parse_s64_hex(const char *text, int64_t *value) { return whole(convert_s64(text, 16), value); }

int parse_u32_end(const char *text, char **end, int base, uint32_t *value) {
  return leading(convert_u32(text, base), text, end, value);
}
int parse_s32_end(const char *text, char **end, int base, int32_t *value) {
  return leading(convert_s32(text, base), text, end, value);
}
int parse_u64_end(const char *text, char **end, int base, uint64_t *value) {
  return leading(convert_u64(text, base), text, end, value);
}
int parse_s64_end(const char *text, char **end, int base, int64_t *value) {
  return leading(convert_s64(text, base), text, end, value);
}
