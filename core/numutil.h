// Number, bit and clock helpers shared across the simulator.
#pragma once
#include <cstdint>

// Whole-text unsigned 32-bit parse with an automatic base ("0x" hex, "0" octal, else
// decimal); a leading minus negates modulo 2^32. The empty text gives 0. 0 ok, 1 error.
int parse_u32_strict(const char *text, uint32_t *value);
int parse_u64_strict(const char *text, uint64_t *value);
int parse_i64_strict(const char *text, int64_t *value);
// As parse_u32_strict, and tells the user when the text is no number.
int parse_u32_msg(const char *text, uint32_t *value);

// 0 up to 1, else the smallest n with 2^n >= value.
int ceil_log2(uint64_t value);
// value rounded up to a power of two and kept between minimum and maximum (both rounded
// up the same way, at most 2^31); 0 when minimum and value are both 0.
uint32_t round_pow2_clamp(uint32_t minimum, uint32_t maximum, uint32_t value);
int is_pow2(uint64_t value);
uint64_t low_bits_mask(unsigned n);

// Host wall-clock time in seconds, millisecond resolution.
double host_seconds();

// The services-table entry for a system reset, which the simulator does not offer.
int sys_reset_unsupported();
