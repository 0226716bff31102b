/*
 * Gives the build date and a build id. The id is an FNV-1a hash, computed at compile time, of the
 * version text, the build date and the build time, shown as 16 lowercase hex digits.
 */
#include "core/version.h"

#include <cstdint>

namespace {

// FNV-1a over the version and the build's date and time.
constexpr uint64_t fnv1a(const char *text, uint64_t hash = 0xcbf29ce484222325ull) {
  return *text ? fnv1a(text + 1, (hash ^ static_cast<unsigned char>(*text)) * 0x100000001b3ull)
               : hash;
}

struct hex_text {
  char digits[17];
};
constexpr hex_text to_hex(uint64_t value) {
  hex_text t{};
  // Fills the digits from the right, one nibble each; the 17th stays zero as the terminator.
  for (int i = 15; i >= 0; --i, value >>= 4) t.digits[i] = "0123456789abcdef"[value & 0xf];
  return t;
}

constexpr hex_text kBuildId = to_hex(fnv1a(__TIME__, fnv1a(__DATE__, fnv1a(ZIRO_VERSION_TEXT))));

}  // namespace

const char *ziro_build_date() { return __DATE__; }

const char *ziro_build_id() { return kBuildId.digits; }
