// Register tables of the multiprocessor interrupt controller.
#include "regs/registers/nivra_regs.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *kSourcePath = "regs/registers/nivra_regs";

constexpr register_field status_fields[] = {
    reg_bits(31, 28, "ncpu", "Number of CPUs - 1"),
    reg_bit(27, "ba", "Broadcast Available"),
    reg_bit(26, "er", "Extended boot registers available"),
    reg_bits(19, 16, "eirq", "Extended IRQ"),
    reg_bits(15, 0, "status", "Power-down status of CPU n"),
    reg_fields_end(),
};
constexpr register_field errstat_fields[] = {
    reg_bits(15, 0, "em", "Error mode status of CPU n"),
    reg_fields_end(),
};
constexpr register_field cpuack_fields[] = {
    reg_bits(4, 0, "eid", "Extended interrupt ID"),
    reg_fields_end(),
};
constexpr register_field actrl_fields[] = {
    reg_bits(31, 28, "nctrl", "Number of internal controllers - 1"),
    reg_bit(1, "icf", "Inter-controller Force"),
    reg_bit(0, "l", "Lock"),
    reg_fields_end(),
};
// Names and texts of the controller-select and map fields carry their index;
// the builder numbers them.
constexpr register_field select_fields[] = {
    reg_bits(31, 28, "icsel", "controller select for cpu"),
    reg_bits(27, 24, "icsel", "controller select for cpu"),
    reg_bits(23, 20, "icsel", "controller select for cpu"),
    reg_bits(19, 16, "icsel", "controller select for cpu"),
    reg_bits(15, 12, "icsel", "controller select for cpu"),
    reg_bits(11, 8, "icsel", "controller select for cpu"),
    reg_bits(7, 4, "icsel", "controller select for cpu"),
    reg_bits(3, 0, "icsel", "controller select for cpu"),
    reg_fields_end(),
};
constexpr register_field tsctrl_fields[] = {
    reg_bits(31, 27, "tstamp", "Number of timestamp reg. sets"),
    reg_bit(26, "s1", "Assertion Stamped"),
    reg_bit(25, "s2", "Acknowledge Stamped"),
    reg_bit(5, "ks", "Keep Stamp"),
    reg_bits(4, 0, "tsisel", "Timestamp Interrupt Select"),
    reg_fields_end(),
};
constexpr register_field wdog_fields[] = {
    reg_bits(31, 27, "nwdog", "Number of watchdog inputs"),
    reg_bits(19, 16, "wdogirq", "Watchdog interrupt"),
    reg_bits(15, 0, "wdogmsk", "Watchdog Mask"),
    reg_fields_end(),
};
constexpr register_field baddr_fields[] = {
    reg_bits(31, 3, "addr", "Entry point for booting"),
    reg_bit(0, "as", "Start processor immediately"),
    reg_fields_end(),
};
constexpr register_field map_fields[] = {
    reg_bits(31, 24, "irqmap", "Interrupt map for line"),
    reg_bits(23, 16, "irqmap", "Interrupt map for line"),
    reg_bits(15, 8, "irqmap", "Interrupt map for line"),
    reg_bits(7, 0, "irqmap", "Interrupt map for line"),
    reg_fields_end(),
};
constexpr register_field boot_fields[] = {
    reg_bits(31, 16, "reset", "Processor reset mask"),
    reg_bits(15, 0, "boot", "Processor boot mask"),
    reg_fields_end(),
};

constexpr register_template t_level = reg_template(0x00, "level", "level register");
constexpr register_template t_pending = reg_template(0x04, "pending", "pending register");
constexpr register_template t_force = reg_template(0x08, "force", "force register");
constexpr register_template t_clear = reg_template(0x0C, "clear", "clear register");
constexpr register_template t_status =
    reg_template(0x10, "status", "status register", status_fields);
constexpr register_template t_bcast = reg_template(0x14, "bcast", "broadcast register");
constexpr register_template t_errstat =
    reg_template(0x18, "errstat", "error mode status register", errstat_fields);
constexpr register_template t_wdog =
    reg_template(0x1C, "wdog", "watchdog control register", wdog_fields);
constexpr register_template t_actrl =
    reg_template(0x20, "actrl", "ASMP control register", actrl_fields);
constexpr register_template t_select1 =
    reg_template(0x24, "select1", "IRQCSEL 0-7 register", select_fields);
constexpr register_template t_select2 =
    reg_template(0x28, "select2", "IRQCSEL 8-15 register", select_fields);
constexpr register_template t_cpumask = reg_template(0x40, "cpumask", "mask register");
constexpr register_template t_cpuforce = reg_template(0x80, "cpuforce", "force register");
constexpr register_template t_cpuack =
    reg_template(0xC0, "cpuack", "extended ack. register", cpuack_fields);
constexpr register_template t_tscnt = reg_template(0x100, "tscnt", "timestamp count register");
constexpr register_template t_tsctrl =
    reg_template(0x104, "tsctrl", "timestamp ctrl register", tsctrl_fields);
constexpr register_template t_tsasrt = reg_template(0x108, "tsasrt", "timestamp assert register");
constexpr register_template t_tsack = reg_template(0x10C, "tsack", "timestamp ack. register");
constexpr register_template t_baddr =
    reg_template(0x200, "baddr", "boot addr. register", baddr_fields);
constexpr register_template t_map =
    reg_template(0x300, "map", "interrupt map register", map_fields);
// The boot-address variant's registers; no configuration of this system has them.
[[maybe_unused]] constexpr register_template t_rstaddr =
    reg_template(0x0, "rstaddr", "reset addr. register");
[[maybe_unused]] constexpr register_template t_boot =
    reg_template(0x0, "boot", "boot register", boot_fields);

constexpr uint32_t kMaxMapRegisters = 16;

// Per-processor and per-set copies: the index after the name, " %2d" after the text.
register_desc *add_indexed(regs_list_builder &b, const register_template &t, const char *np,
                           const char *dp, uint32_t address, uint32_t index) {
  register_desc *reg = b.add(t, np, dp, address);
  if (!reg) return nullptr;
  REGS_ASSERT((strlen(reg->name) + 2) < sizeof(reg->name), kSourcePath);
  REGS_ASSERT((strlen(reg->desc) + 3) < sizeof(reg->desc), kSourcePath);
  size_t n = std::strlen(reg->name);
  std::snprintf(reg->name + n, sizeof reg->name - n, "%u", index);
  n = std::strlen(reg->desc);
  std::snprintf(reg->desc + n, sizeof reg->desc - n, " %2u", index);
  return reg;
}

// Numbers the fields of a copied register: name + number, text + " " + number.
void number_fields(register_desc *reg, uint32_t first) {
  if (!reg) return;
  uint32_t k = first;
  for (register_field *f = reg->fields; f->width != 0; ++f, ++k) {
    size_t n = std::strlen(f->name);
    std::snprintf(f->name + n, sizeof f->name - n, "%u", k);
    n = std::strlen(f->desc);
    std::snprintf(f->desc + n, sizeof f->desc - n, " %u", k);
  }
}

void set_field_width(register_desc *reg, const char *field, uint32_t width) {
  if (!reg) return;
  register_field *f = regs_field_by_name(reg, field);
  if (f->width != 0) f->width = width;
}

}  // namespace

size_t regs_build_nivra(const nivra_regs_params &p, register_list *out) {
  regs_list_builder b;
  const uint32_t nctrl = p.nctrl ? p.nctrl : 1;
  for (uint32_t i = 0; i < nctrl; ++i) {
    char np[REG_NAME_SIZE] = "";
    char dp[REG_DESC_SIZE] = "";
    if (nctrl > 1) {
      std::snprintf(np, sizeof np, "%u::", i);
      std::snprintf(dp, sizeof dp, "Ctrl %02u ", i);
    }
    const char *npx = nctrl > 1 ? np : nullptr;
    const char *dpx = nctrl > 1 ? dp : nullptr;
    const uint32_t base = p.base + 0x1000 * i;
    auto add = [&](const register_template &t) { return b.add(t, npx, dpx, base); };

    add(t_level);
    add(t_pending);
    if (p.ncpu == 1) add(t_force);
    add(t_clear);
    set_field_width(add(t_status), "status", p.ncpu);
    if (p.ncpu > 1) add(t_bcast);
    if (i == 0 && p.version >= 4) set_field_width(add(t_errstat), "em", p.ncpu);
    if (nctrl > 1 && p.ncpu == 1) add(t_wdog);
    if (nctrl > 1) {
      add(t_actrl);
      number_fields(add(t_select1), 0);
      number_fields(add(t_select2), 8);
    }
    for (uint32_t n = 0; n < p.ncpu; ++n) add_indexed(b, t_cpumask, npx, dpx, base + 4 * n, n);
    if (p.ncpu > 1)
      for (uint32_t n = 0; n < p.ncpu; ++n) add_indexed(b, t_cpuforce, npx, dpx, base + 4 * n, n);
    for (uint32_t n = 0; n < p.ncpu; ++n) add_indexed(b, t_cpuack, npx, dpx, base + 4 * n, n);
    for (uint32_t k = 0; k < p.ntimestamp; ++k) {
      add_indexed(b, t_tscnt, npx, dpx, base + 16 * k, k);
      add_indexed(b, t_tsctrl, npx, dpx, base + 16 * k, k);
      add_indexed(b, t_tsasrt, npx, dpx, base + 16 * k, k);
      add_indexed(b, t_tsack, npx, dpx, base + 16 * k, k);
    }
    if (i == 0 && p.boot_addr)
      for (uint32_t n = 0; n < p.ncpu; ++n) add_indexed(b, t_baddr, npx, dpx, base + 4 * n, n);
    if (i == 0) {
      for (uint32_t m = 0; m < p.nmap && m < kMaxMapRegisters; ++m) {
        register_desc *reg = b.add(t_map, npx, dpx, base + 4 * m);
        if (!reg) continue;
        size_t n = std::strlen(reg->name);
        std::snprintf(reg->name + n, sizeof reg->name - n, "%u", m);
        n = std::strlen(reg->desc);
        std::snprintf(reg->desc + n, sizeof reg->desc - n, " %u", m);
        number_fields(reg, 4 * m);
      }
    }
  }
  return b.finish(out);
}
