// Register table of the AHB status register: each register's offset, name,
// description and fields, written once. The model decodes its window by it;
// the builder makes the listed descriptions from it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "regs/regs.h"

inline constexpr register_field merul_status_fields[] = {
    reg_bit(9, "ce", "Correctable error"),  reg_bit(8, "ne", "New error"),
    reg_bit(7, "hw", "HWRITE on error"),    reg_bits(6, 3, "hm", "HMASTER on error"),
    reg_bits(2, 0, "hs", "HSIZE on error"), reg_fields_end(),
};

inline constexpr register_template merul_status =
    reg_template(0x0, "status", "Status register", merul_status_fields);
inline constexpr register_template merul_failing =
    reg_template(0x4, "failing", "Failing address register");

// In listing order.
inline constexpr const register_template *merul_regs[] = {&merul_status, &merul_failing};

struct merul_regs_params {
  uint32_t base;
};

size_t regs_build_merul(const merul_regs_params &p, register_list *out);
