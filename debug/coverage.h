// Coverage writer: an lcov tracefile from the DWARF line and function
// information of an image and a caller's hit test for its addresses.
#pragma once
#include <cstdint>
#include <string>

// Bits of the hit test's answer for one address.
constexpr uint8_t COVERAGE_EXECUTED = 1u << 0;
constexpr uint8_t COVERAGE_BRANCH_TAKEN = 1u << 3;
constexpr uint8_t COVERAGE_BRANCH_NOT_TAKEN = 1u << 4;

using coverage_hit_fn = uint8_t (*)(void *user, uint64_t address);

// Writes the tracefile of image (null: none available) to output; 0, or 1
// after a message when the image, its debug information or the output
// cannot be used.
int coverage_write_lcov(const char *image, const char *output, coverage_hit_fn hit, void *user);

// printf-style formatting of a path, of any length.
std::string lcov_format_path(const char *format, ...) __attribute__((format(printf, 1, 2)));

// DWARF language code with which assemblers mark their units.
constexpr uint64_t COVERAGE_LANG_ASSEMBLER = 0x8001;
