/*
 * Parses a whole text into an integer, with every converter sharing one check for range, missing
 * digits and trailing characters. It also holds small helpers: power-of-two rounding built on
 * ceil_log2, bit masks, host wall time in seconds, and the message for an unsupported reset.
 */
#include "core/numutil.h"

#include <cerrno>
#include <cstdlib>

#include "core/output.h"
#include "lib/util/numparse.h"
#include "platform/host_clock.h"

namespace {
// Whole text, or the empty text as 0.
template <typename T, typename Convert>
int strict(const char *text, T *value, Convert convert) {
  if (!text) return 1;
  if (*text == '\0') {
    *value = 0;
    return 0;
  }
  char *end = nullptr;
  // Cleared first, so an ERANGE seen below comes from this conversion only; on any failure *value
  // keeps what it held.
  errno = 0;
  T v = convert(text, &end);
  // end == text means no digits were read; *end != '\0' means characters follow the number, as in
  // "12ab".
  if (errno == ERANGE || end == text || *end != '\0') return 1;
  *value = v;
  return 0;
}
}  // namespace

int parse_u32_strict(const char *text, uint32_t *value) {
  return strict(text, value, [](const char *t, char **e) { return strtoul32(t, e, 0); });
}

int parse_u64_strict(const char *text, uint64_t *value) {
  return strict(text, value,
                [](const char *t, char **e) { return static_cast<uint64_t>(strtoull(t, e, 0)); });
}

int parse_i64_strict(const char *text, int64_t *value) {
  return strict(text, value,
                [](const char *t, char **e) { return static_cast<int64_t>(strtoll(t, e, 0)); });
}

int parse_u32_msg(const char *text, uint32_t *value) {
  if (parse_u32_strict(text, value) == 0) return 0;
  sim_printf("Could not parse %s as an integer\n", text ? text : "");
  return 1;
}

int ceil_log2(uint64_t value) {
  if (value <= 1) return 0;
  // For 5: clz(4) is 61, so 64 - 61 = 3 and 2^3 = 8 >= 5; subtracting 1 keeps an exact power such
  // as 8 at 3.
  return 64 - __builtin_clzll(value - 1);
}

uint32_t round_pow2_clamp(uint32_t minimum, uint32_t maximum, uint32_t value) {
  if (minimum == 0 && value == 0) return 0;
  constexpr int top = 31;  // largest power of two a 32-bit result holds
  int lmin = ceil_log2(minimum);
  int lval = ceil_log2(value);
  int lmax = ceil_log2(maximum);
  if (lmax > top) lmax = top;
  if (lmin > lval) return uint32_t{1} << (lmin > top ? top : lmin);
  // Minimum 16, maximum 1000 and value 100 give exponents 4, 7 and 10, so the result is 128; value
  // 5000 (exponent 13) gives 1 << 10 = 1024.
  if (lmax >= lval) return uint32_t{1} << lval;
  if (maximum == 0) return 0;
  return uint32_t{1} << lmax;
}

int is_pow2(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

uint64_t low_bits_mask(unsigned n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

double host_seconds() {
  host_wall_time now = host_wall_clock();
  // 12 s and 345 ms make 12345 before the division, so the result is 12.345 s.
  return static_cast<double>(now.seconds * 1000 + now.milliseconds) / 1000.0;
}

int sys_reset_unsupported() { return sim_printf("sys_reset is currently not supported\n"); }
