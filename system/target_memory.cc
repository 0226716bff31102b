/*
 * Debug reads and writes of target memory by virtual address. Each access is cut at 4 KiB page
 * boundaries, and each piece goes through the processor's MMU translation, or is used as a
 * physical address when there is no processor, before the debug memory access. When flat windows
 * are not configured, word-aligned accesses that overlap the register-window save area go word by
 * word: the window code serves each word it claims and memory serves the rest. Both directions
 * stop at the first short piece and return the bytes done so far.
 */
#include "system/target_memory.h"

#include "core/window_order.h"
#include "system/cpu_memory.h"
#include "system/machine.h"
#include "system/mmu.h"

namespace {

constexpr uint32_t PAGE_BYTES = 4096;

uint32_t translate(cpu_state *cpu, uint32_t address) {
  // Without a processor the address is taken as physical.
  return cpu ? mmu_debug_translate(cpu, address) : address;
}

// A page at a time: consecutive virtual pages need not be consecutive in
// physical memory.
uint32_t read_translated(cpu_state *cpu, uint32_t address, uint8_t *out, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    const uint32_t a = address + done;
    // A piece never crosses a page: at a = 0x1FF0 it is 0x10 bytes, so the next piece is
    // translated separately.
    uint32_t piece = PAGE_BYTES - (a % PAGE_BYTES);
    if (piece > length - done) piece = length - done;
    const uint32_t n = debug_mem_read(translate(cpu, a), out + done, piece);
    done += n;
    // A short piece ends the access, and the bytes done so far are returned.
    if (n < piece) break;
  }
  return done;
}

constexpr uint32_t LOW_AREA_END = 0x20000000;

uint32_t write_translated(cpu_state *cpu, uint32_t address, const uint8_t *in, uint32_t length,
                          uint32_t low_offset) {
  uint32_t done = 0;
  while (done < length) {
    const uint32_t a = address + done;
    uint32_t piece = PAGE_BYTES - (a % PAGE_BYTES);
    if (piece > length - done) piece = length - done;
    uint32_t physical = translate(cpu, a);
    // The offset applies to translated addresses below 0x20000000 only, and only when it is
    // nonzero.
    if (low_offset != 0 && physical < LOW_AREA_END) physical += low_offset;
    const uint32_t n = debug_mem_write_landed(physical, in + done, piece);
    done += n;
    if (n < piece) break;
  }
  return done;
}

uint32_t get_be32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void put_be32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

uint32_t target_read_with_windows(cpu_state *cpu, uint32_t address, void *buffer, uint32_t length) {
  auto *out = static_cast<uint8_t *>(buffer);
  // No wrap past the top of the address space.
  if (uint64_t{address} + length > (uint64_t{1} << 32)) length = static_cast<uint32_t>(-address);
  // The word path needs a processor, windows that are not flat, word alignment of both address and
  // length and an overlap with the save area; anything else goes straight to memory.
  const bool windows = cpu && !vorn3_config().gdb_flat_windows && (address & 3) == 0 &&
                       (length & 3) == 0 && cpu_window_save_area_overlaps(cpu, address, length);
  if (!windows) return read_translated(cpu, address, out, length);
  for (uint32_t done = 0; done < length; done += 4) {
    uint32_t word = 0;
    // A result of 0 or more means the window code owns the word; the word is stored big-endian
    // like memory.
    if (cpu_window_save_area_word(cpu, address + done, &word) >= 0) {
      put_be32(out + done, word);
    } else if (read_translated(cpu, address + done, out + done, 4) < 4) {
      // Returns the whole words completed before the failing one.
      return done;
    }
  }
  return length;
}

int target_read_word(cpu_state *cpu, uint32_t address, uint32_t *value) {
  uint8_t b[4];
  // Any short read counts as failure, and *value is then left untouched.
  if (target_read_with_windows(cpu, address, b, 4) != 4) return 1;
  *value = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return 0;
}

uint32_t target_write_with_windows(cpu_state *cpu, uint32_t address, const void *bytes,
                                   uint32_t length, uint32_t low_offset) {
  const auto *in = static_cast<const uint8_t *>(bytes);
  if (uint64_t{address} + length > (uint64_t{1} << 32)) length = static_cast<uint32_t>(-address);
  const bool windows = cpu && !vorn3_config().gdb_flat_windows && (address & 3) == 0 &&
                       (length & 3) == 0 && cpu_window_save_area_overlaps(cpu, address, length);
  if (!windows) return write_translated(cpu, address, in, length, low_offset);
  for (uint32_t done = 0; done < length; done += 4) {
    // A word the window code takes is not written to memory; other words go through translation
    // and the low offset.
    if (cpu_window_save_area_store(cpu, address + done, get_be32(in + done)) >= 0) continue;
    if (write_translated(cpu, address + done, in + done, 4, low_offset) < 4) return done;
  }
  return length;
}
