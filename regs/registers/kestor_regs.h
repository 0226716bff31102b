// Register table of the timer unit: each register's offset, name, trace name,
// description and fields, written once. The timer model decodes its window by
// it; the builder makes the listed descriptions from it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "regs/regs.h"

inline constexpr register_field kestor_cfg_fields[] = {
    reg_bit(13, "ev", "External Events"),
    reg_bit(12, "es", "Enable set"),
    reg_bit(11, "el", "Enable latching"),
    reg_bit(10, "ee", "Enable external clock source "),
    reg_bit(9, "df", "Disable timer freeze"),
    reg_bit(8, "si", "Separate interrupts"),
    reg_bits(7, 3, "irq", "APB Interrupt"),
    reg_bits(2, 0, "timers", "Number of implemented timers"),
    reg_fields_end(),
};
inline constexpr register_field kestor_ctrl_fields[] = {
    reg_bit(6, "dh", "Debug Halt"),
    reg_bit(5, "ch", "Chain"),
    reg_bit(4, "ip", "Interrupt Pending"),
    reg_bit(3, "ie", "Interrupt Enable"),
    reg_bit(2, "ld", "Load"),
    reg_bit(1, "rs", "Restart"),
    reg_bit(0, "en", "Enable"),
    reg_fields_end(),
};

// The unit's registers.
inline constexpr register_template kestor_scaler =
    reg_template(0x00, "scaler", "Scaler value register");
inline constexpr register_template kestor_scaler_reload =
    reg_template(0x04, "reload", "Scaler reload value register", nullptr, "SCALER RELOAD");
inline constexpr register_template kestor_cfg =
    reg_template(0x08, "cfg", "Configuration register", kestor_cfg_fields);
// Only with latch support.
inline constexpr register_template kestor_latch_cfg =
    reg_template(0x0C, "latch", "Latch configuration register");

// One timer's registers, at offsets within its group.
inline constexpr register_template kestor_count =
    reg_template(0x0, "count", "Value register", nullptr, "COUNTER");
inline constexpr register_template kestor_reload =
    reg_template(0x4, "reload", "Reload value register");
inline constexpr register_template kestor_ctrl =
    reg_template(0x8, "ctrl", "Control register", kestor_ctrl_fields);
// Only with latch support.
inline constexpr register_template kestor_latch = reg_template(0xC, "latch", "Latch register");

// In listing order.
inline constexpr const register_template *kestor_unit_regs[] = {
    &kestor_scaler, &kestor_scaler_reload, &kestor_cfg, &kestor_latch_cfg};
inline constexpr const register_template *kestor_timer_regs[] = {&kestor_count, &kestor_reload,
                                                                 &kestor_ctrl, &kestor_latch};

// Timer t's group follows the unit's registers, one group every 0x10 bytes.
constexpr uint32_t KESTOR_GROUP_SIZE = 0x10;
constexpr uint32_t kestor_timer_group(uint32_t timer) { return KESTOR_GROUP_SIZE * (timer + 1); }

struct kestor_regs_params {
  uint32_t base;
  uint32_t latch;  // latch registers supported
  uint32_t ntimers;
  uint32_t ext_events;  // external events
  uint32_t enable_set;
  uint32_t ext_clock;  // external clock source
};

size_t regs_build_kestor(const kestor_regs_params &p, register_list *out);
