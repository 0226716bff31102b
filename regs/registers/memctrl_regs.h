// Register tables of the memory controllers: each register's offset, name,
// description and fields, written once. The controller model decodes its
// registers by them; the builders make the listed descriptions from them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "regs/regs.h"

// Bits 31, 24, 18, 13 to 12 and 10 have no field. The builder can hide pbrdy, abrdy and prombanksz
// (Vorn2 variant) and iobusw, ibrdy and iows (no I/O area).
inline constexpr register_field memctrl_mcfg1_fields[] = {
    reg_bit(30, "pbrdy", "PROM area bus ready enable"),
    reg_bit(29, "abrdy", "Asynchronous bus ready enable"),
    reg_bits(28, 27, "iobusw", "I/O bus width"),
    reg_bit(26, "ibrdy", "I/O bus ready enable"),
    reg_bit(25, "bexcn", "Bus error enable"),
    reg_bits(23, 20, "iows", "I/O wait states"),
    reg_bit(19, "ioen", "I/O enable"),
    reg_bits(17, 14, "prombanksz", "PROM bank size"),
    reg_bit(11, "pwen", "PROM write enable"),
    reg_bits(9, 8, "promwidth", "PROM width"),
    reg_bits(7, 4, "promwws", "PROM write wait states"),
    reg_bits(3, 0, "promrws", "PROM read wait states"),
    reg_fields_end(),
};
// Bits 15 and 8 have no field. The builder can hide "sdpb" (Vorn2 variant) and "ms" (SDR-only
// part).
inline constexpr register_field memctrl_mcfg2_fields[] = {
    reg_bit(31, "sdramrf", "SDRAM refresh enable"),
    reg_bit(30, "sdramtrp", "SDRAM TRP parameter"),
    reg_bits(29, 27, "sdramtrfc", "SDRAM TRFC parameter"),
    reg_bit(26, "sdramtcas", "SDRAM TCAS parameter"),
    reg_bits(25, 23, "sdrambanksz", "SDRAM bank size"),
    reg_bits(22, 21, "sdramcolsz", "SDRAM column size"),
    reg_bits(20, 19, "sdramcmd", "SDRAM command"),
    reg_bit(18, "d64", "SDRAM 64-bit data bus"),
    reg_bit(17, "sdpb", "SDRAM page burst"),
    reg_bit(16, "ms", "Mobile SDR support"),
    reg_bit(14, "se", "SDRAM enable"),
    reg_bit(13, "si", "SRAM disable"),
    reg_bits(12, 9, "rambanksz", "RAM bank size"),
    reg_bit(7, "rbrdy", "RAM bus ready enable"),
    reg_bit(6, "rmw", "Read-modify-write enable"),
    reg_bits(5, 4, "ramwidth", "RAM width"),
    reg_bits(3, 2, "ramwws", "RAM write wait states"),
    reg_bits(1, 0, "ramrws", "RAM read wait states"),
    reg_fields_end(),
};
// sdramreload covers 15 bits (26 to 12), so it holds 0 to 32767. For the Vorn2 variant the builder
// hides every other field here.
inline constexpr register_field memctrl_mcfg3_fields[] = {
    reg_bit(28, "rse", "Reed-Solomon EDAC enable"),
    reg_bit(27, "me", "Memory EDAC available"),
    reg_bits(26, 12, "sdramreload", "SDRAM refresh counter reload value"),
    reg_bit(11, "wb", "EDAC diagnostic write bypass enable"),
    reg_bit(10, "rb", "EDAC diagnostic read bypass enable"),
    reg_bit(9, "re", "RAM EDAC enable"),
    reg_bit(8, "pe", "PROM EDAC enable"),
    reg_bits(7, 0, "tcb", "Test checkbits"),
    reg_fields_end(),
};
// The test checkbits are 16 bits wide here, against 8 in mcfg3.
inline constexpr register_field memctrl_mcfg4_fields[] = {
    reg_bit(16, "wb", "EDAC diagnostic write bypass enable"),
    reg_bits(15, 0, "tcb", "Test checkbits"),
    reg_fields_end(),
};
// Each lead-out field is 7 bits wide, holding 0 to 127; the bits between and around them have no
// field.
inline constexpr register_field memctrl_mcfg5_fields[] = {
    reg_bits(29, 23, "iohws", "IO lead out"),
    reg_bits(13, 7, "romhws", "ROM lead out"),
    reg_fields_end(),
};
inline constexpr register_field memctrl_mcfg6_fields[] = {
    reg_bits(13, 7, "ramhws", "RAM lead out"),
    reg_fields_end(),
};
// The word is split into two 16-bit halves: the running count above and its reload value below.
inline constexpr register_field memctrl_mcfg7_fields[] = {
    reg_bits(31, 16, "brdyncnt", "Bus ready count"),
    reg_bits(15, 0, "brdynrld", "Bus ready reload value"),
    reg_fields_end(),
};

// The offsets step by 4 from 0x00 to 0x18, one word per register. The builders pass p.base with
// each template.
inline constexpr register_template memctrl_mcfg1 =
    reg_template(0x00, "mcfg1", "Memory config register 1", memctrl_mcfg1_fields);
inline constexpr register_template memctrl_mcfg2 =
    reg_template(0x04, "mcfg2", "Memory config register 2", memctrl_mcfg2_fields);
inline constexpr register_template memctrl_mcfg3 =
    reg_template(0x08, "mcfg3", "Memory config register 3", memctrl_mcfg3_fields);
// Present by the builder's flags.
inline constexpr register_template memctrl_mcfg4 =
    reg_template(0x0C, "mcfg4", "Memory config register 4", memctrl_mcfg4_fields);
inline constexpr register_template memctrl_mcfg5 =
    reg_template(0x10, "mcfg5", "Memory config register 5", memctrl_mcfg5_fields);
inline constexpr register_template memctrl_mcfg6 =
    reg_template(0x14, "mcfg6", "Memory config register 6", memctrl_mcfg6_fields);
inline constexpr register_template memctrl_mcfg7 =
    reg_template(0x18, "mcfg7", "Memory config register 7", memctrl_mcfg7_fields);

// The three-register controller variant.
inline constexpr register_field memctrl3_mcfg1_fields[] = {
    reg_bit(26, "ibrdy", "I/O bus ready enable"),
    reg_bit(25, "bexcn", "Bus error enable"),
    reg_bits(23, 20, "iows", "I/O wait states"),
    reg_bits(17, 14, "prombanksz", "PROM bank size"),
    reg_bits(13, 12, "ebsz", "EDAC bank size"),
    reg_bit(11, "pwen", "PROM write enable"),
    reg_bits(9, 8, "promwidth", "PROM width"),
    reg_bits(3, 0, "promws", "PROM wait states"),
    reg_fields_end(),
};
inline constexpr register_field memctrl3_mcfg2_fields[] = {
    reg_bits(12, 9, "rambanksz", "RAM bank size"),
    reg_bit(6, "rmw", "Read-modify-write enable"),
    reg_bits(1, 0, "ramws", "RAM wait states"),
    reg_fields_end(),
};
inline constexpr register_field memctrl3_mcfg3_fields[] = {
    reg_bits(19, 12, "sec", "Single error counter"),
    reg_bit(11, "wb", "EDAC diagnostic write bypass enable"),
    reg_bit(10, "rb", "EDAC diagnostic read bypass enable"),
    reg_bit(9, "re", "RAM EDAC enable"),
    reg_bit(8, "pe", "PROM EDAC enable"),
    reg_bits(7, 0, "tcb", "Test checkbits"),
    reg_fields_end(),
};
// These use the same offsets and names as mcfg1 to mcfg3 of the larger controller, but different
// fields; for example, this mcfg3 has "sec" at 19 to 12 where the other has sdramreload at 26 to
// 12.
inline constexpr register_template memctrl3_mcfg1 =
    reg_template(0x00, "mcfg1", "Memory config register 1", memctrl3_mcfg1_fields);
inline constexpr register_template memctrl3_mcfg2 =
    reg_template(0x04, "mcfg2", "Memory config register 2", memctrl3_mcfg2_fields);
inline constexpr register_template memctrl3_mcfg3 =
    reg_template(0x08, "mcfg3", "Memory config register 3", memctrl3_mcfg3_fields);

// The builder tests every flag only for zero against nonzero. vendor and device are matched as a
// pair, so a match on one alone hides nothing.
struct memctrl_regs_params {
  uint32_t base;
  uint32_t mcfg4, mcfg5, mcfg6, mcfg7;  // registers present
  uint32_t vendor, device;              // plug&play identity of the variant
  // This is read only when vendor and device name the Vorn2 controller.
  uint32_t prom_bank_size;              // PROM bank-size field present
  // Zero hides iobusw, ibrdy and iows in mcfg1, whatever the vendor.
  uint32_t io;                          // I/O area present
};

size_t regs_build_memctrl(const memctrl_regs_params &p, register_list *out);

// The three-register controller variant.
struct memctrl3_regs_params {
  uint32_t base;
  // Only the value 2 is tested; any other value lists every field of the three tables.
  uint32_t kind;  // 2: the variant without PROM bank size, EDAC bank size and PROM EDAC
};

size_t regs_build_memctrl3(const memctrl3_regs_params &p, register_list *out);
