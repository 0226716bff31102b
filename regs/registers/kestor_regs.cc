// Register tables of the timer unit.
#include "regs/registers/kestor_regs.h"

#include <cstdio>

namespace {

constexpr register_field cfg_fields[] = {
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
constexpr register_field ctrl_fields[] = {
    reg_bit(6, "dh", "Debug Halt"),
    reg_bit(5, "ch", "Chain"),
    reg_bit(4, "ip", "Interrupt Pending"),
    reg_bit(3, "ie", "Interrupt Enable"),
    reg_bit(2, "ld", "Load"),
    reg_bit(1, "rs", "Restart"),
    reg_bit(0, "en", "Enable"),
    reg_fields_end(),
};

constexpr register_template t_scaler = reg_template(0x00, "scaler", "Scaler value register");
constexpr register_template t_reload = reg_template(0x04, "reload", "Scaler reload value register");
constexpr register_template t_cfg = reg_template(0x08, "cfg", "Configuration register", cfg_fields);
constexpr register_template t_latchcfg =
    reg_template(0x0C, "latch", "Latch configuration register");

// One timer's group, at 0x10 x (timer + 1).
constexpr register_template t_count = reg_template(0x0, "count", "Value register");
constexpr register_template t_treload = reg_template(0x4, "reload", "Reload value register");
constexpr register_template t_ctrl = reg_template(0x8, "ctrl", "Control register", ctrl_fields);
constexpr register_template t_latch = reg_template(0xC, "latch", "Latch register");

}  // namespace

size_t regs_build_kestor(const kestor_regs_params &p, register_list *out) {
  regs_list_builder b;
  b.add(t_scaler, nullptr, nullptr, p.base);
  b.add(t_reload, nullptr, nullptr, p.base);
  if (register_desc *cfg = b.add(t_cfg, nullptr, nullptr, p.base)) {
    if (!p.ext_events) regs_hide_field(cfg, "ev");
    if (!p.enable_set) regs_hide_field(cfg, "es");
    if (!p.ext_clock) regs_hide_field(cfg, "ee");
    if (!p.latch) regs_hide_field(cfg, "el");
  }
  if (p.latch) b.add(t_latchcfg, nullptr, nullptr, p.base);
  for (uint32_t t = 0; t < p.ntimers; ++t) {
    char np[REG_NAME_SIZE];
    char dp[REG_DESC_SIZE];
    std::snprintf(np, sizeof np, "tmr%u::", t);
    std::snprintf(dp, sizeof dp, "Timer %u ", t);
    const uint32_t group = p.base + 0x10 * (t + 1);
    b.add(t_count, np, dp, group);
    b.add(t_treload, np, dp, group);
    b.add(t_ctrl, np, dp, group);
    if (p.latch) b.add(t_latch, np, dp, group);
  }
  return b.finish(out);
}
