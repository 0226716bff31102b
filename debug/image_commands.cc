/*
 * Connects the image loader to the simulated system and offers loads and hexadecimal memory access
 * to the commands and the debugger link. image_load_connect hands the loader a table of callbacks
 * for memory writes, cache flushes and symbols, so it must run before the first load. A successful
 * load records the entry point as the start address, then runs thread detection on the name of the
 * image just loaded.
 */
#include "debug/image_commands.h"

#include <cstring>
#include <vector>

#include "core/machine.h"
#include "core/output.h"
#include "debug/os_threads.h"
#include "debug/symbols.h"
#include "libloader/loader/image_load.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/machine.h"

namespace {

// An image's bytes go only where a memory stores each byte at its address:
// never into device registers, an unpopulated bank or past a memory's end.
uint32_t load_bus_write(uint32_t address, const uint8_t *bytes, uint32_t length) {
  return image_mem_write(address, bytes, length);
}

void load_caches_flush() {
  // Each processor's caches are flushed, so none still holds contents from before the load.
  for (int i = 0; i < cpu_count(); ++i) cpu_caches_flush(&cpu_array()[i]);
}

// The image's symbols replace the last one's.
const image_load_host kHost = {load_bus_write, load_caches_flush, symbols_clear, symbols_loaded};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void image_load_connect() {
  loader_set_print(sim_vprintf);
  image_load_set_host(&kHost);
}

int image_load_and_set_entry(const char *path) {
  uint32_t entry = 0;
  const int rc = image_load_file(path, 0, &entry);
  // On failure the earlier start address and its known flag stay as they were.
  if (rc != 0) return rc;
  entry_point_set(entry);
  os_threads_detect(image_last_name());
  return 0;
}

void entry_point_set(uint32_t address) {
  image_entry_address() = address;
  image_entry_known() = 1;
}

int memory_read_hex(uint32_t address, char *text, uint32_t count) {
  std::vector<uint8_t> bytes(count);
  auto read = the_system_ops().debug_mem_read;
  // A missing read hook or a short read gives failure with an empty text.
  if (!read || read(address, bytes.data(), count) < count) {
    text[0] = '\0';
    return 1;
  }
  static const char kDigits[] = "0123456789abcdef";
  for (uint32_t i = 0; i < count; ++i) {
    // Each byte gives two digits, high nibble first: 0x3a becomes "3a".
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0xf];
  }
  // The caller's buffer must hold 2 * count + 1 characters for this terminator.
  text[2 * count] = '\0';
  return 0;
}

int memory_write_hex(uint32_t address, const char *text, uint32_t count) {
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) {
    const int hi = hex_digit(text[2 * i]);
    // The low digit is read only when the high one is valid, so a text ending early stops at its
    // terminator and goes no further.
    const int lo = hi < 0 ? -1 : hex_digit(text[2 * i + 1]);
    // All digits are checked before the write below, so bad text leaves memory untouched.
    if (hi < 0 || lo < 0) return 1;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  auto write = the_system_ops().debug_mem_write;
  return !write || write(address, bytes.data(), count) < count ? 1 : 0;
}
