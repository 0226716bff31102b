// Register descriptions of the timer unit, built from its table.
#include "regs/registers/kestor_regs.h"

#include <cstdio>

// The unit's registers are listed first, then one group for each timer. Timer i's group sits at
// p.base + 0x10 * (i + 1), with names prefixed "tmr<i>::"; for example, timer 1's group is at base
// + 0x20. The latch registers appear only when p.latch is set.
size_t regs_build_kestor(const kestor_regs_params &p, register_list *out) {
  regs_list_builder b;
  for (const register_template *t : kestor_unit_regs) {
    if (t == &kestor_latch_cfg && !p.latch) continue;
    register_desc *reg = b.add(*t, nullptr, nullptr, p.base);
    // Only the configuration register has optional fields, and each absent feature hides its bit.
    if (t != &kestor_cfg || !reg) continue;
    if (!p.ext_events) regs_hide_field(reg, "ev");
    if (!p.enable_set) regs_hide_field(reg, "es");
    if (!p.ext_clock) regs_hide_field(reg, "ee");
    if (!p.latch) regs_hide_field(reg, "el");
  }
  for (uint32_t i = 0; i < p.ntimers; ++i) {
    char np[REG_NAME_SIZE];
    char dp[REG_DESC_SIZE];
    // snprintf cuts the prefix to fit the buffer, so a long index cannot overrun np or dp.
    std::snprintf(np, sizeof np, "tmr%u::", i);
    std::snprintf(dp, sizeof dp, "Timer %u ", i);
    for (const register_template *t : kestor_timer_regs)
      if (t != &kestor_latch || p.latch) b.add(*t, np, dp, p.base + kestor_timer_group(i));
  }
  return b.finish(out);
}
