// SPARC a.out images.
#pragma once
#include <cstdint>

struct loader_context;

constexpr uint32_t AOUT_HEADER_SIZE = 32;
constexpr uint8_t AOUT_MACHINE_SPARC = 3;
// The magic values are octal literals: 0407 is 263 and 0410 is 264 in decimal.
constexpr uint16_t AOUT_OMAGIC = 0407;
constexpr uint16_t AOUT_NMAGIC = 0410;

int aout_load(loader_context *ctx);
