// What times an SDRAM's accesses: its open rows, the running write and
// refresh, and the costs derived from its timing fields. Inline, so that the
// processors' page paths time SDRAM pages without a call; the SDRAM model
// (system/devices/sdram.h) keeps the fields up to date.
#pragma once
#include <algorithm>
#include <cstdint>

struct sdram_timing {
  uint32_t start = 0;  // bus address of SDRAM byte 0
  // A write's bank and row: the offset bit of the second bank (0 with one
  // bank) and log2 of the row size.
  uint32_t bank_mask = 0;
  uint32_t row_shift = 9;
  uint64_t busy_until = 0;          // end of the last write
  uint64_t refresh_busy_until = 0;  // end of the running refresh; 0 = none
  int32_t open_row[2] = {-1, -1};
  uint32_t last_bank = 0;
  uint32_t read_latency = 0;
  // A write's costs from the timing fields, found once: whether every write
  // costs the same (then write_flat_cycles plus 1 or 2), a write into a
  // closed row, into the other bank, the idle time that hides part of a
  // write (less 1 or 2) and the least a write costs after one; they start as
  // for all-zero fields.
  uint32_t write_flat = 1;
  uint32_t write_flat_cycles = 5;
  uint32_t write_row_cycles = 6;
  uint32_t write_bank_cycles = 7;
  uint64_t write_hidden = 2;
  int64_t write_floor = 4;
};

// The cycles of a read of `count` words and of a write of a size code at
// time `now`, with their effect on the open rows and the refresh.
inline uint32_t sdram_read_cycles(sdram_timing *r, uint32_t count, uint64_t now) {
  uint32_t cycles = count + r->read_latency + 1;
  if (now < r->refresh_busy_until) {
    cycles += static_cast<uint32_t>(r->refresh_busy_until - now);
    r->refresh_busy_until = 0;
  }
  return cycles;
}

inline uint32_t sdram_write_cycles(sdram_timing *r, uint32_t address, uint32_t size, uint64_t now) {
  const uint32_t offset = address - r->start;
  // Both sizes are powers of two; there are 1 or 2 banks.
  const uint32_t bank = (offset & r->bank_mask) != 0;
  const int32_t row = static_cast<int32_t>(offset >> r->row_shift);
  const uint32_t d = size < 3 ? 1 : 2;

  int64_t e;
  if (r->write_flat) {
    e = r->write_flat_cycles + d;
  } else if (r->open_row[bank] != row) {
    e = r->write_row_cycles;
  } else if (bank != r->last_bank) {
    e = r->write_bank_cycles;
  } else {
    e = size < 3 ? 3 : 4;
  }
  r->open_row[bank] = row;
  r->last_bank = bank;

  // Idle time beyond the hidden part cuts the cost down to the floor. The
  // hidden part is never negative (write_hidden >= 2), and times stay far
  // below 2^63: the cut is exact in signed arithmetic and a long idle period
  // cannot wrap a small cost into a huge one.
  const uint64_t hidden_until = r->busy_until + (r->write_hidden - d);
  if (now > hidden_until)
    e = std::max(e - static_cast<int64_t>(now - hidden_until), r->write_floor);
  if (now < r->refresh_busy_until) {
    e += static_cast<int64_t>(r->refresh_busy_until - now);
    r->refresh_busy_until = 0;
  }
  r->busy_until = now + static_cast<uint64_t>(e);
  return static_cast<uint32_t>(e);
}
