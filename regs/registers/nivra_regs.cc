// Register descriptions of the multiprocessor interrupt controller, built from its table.
#include "regs/registers/nivra_regs.h"

#include <cstdio>
#include <cstring>

namespace {

// The path that REGS_ASSERT reports when a copied register has no room for its index.
constexpr const char *kSourcePath = "regs/registers/nivra_regs";

// Per-processor and per-set copies: the index after the name, " %2d" after the text.
register_desc *add_indexed(regs_list_builder &b, const register_template &t, const char *np,
                           const char *dp, uint32_t address, uint32_t index) {
  register_desc *reg = b.add(t, np, dp, address);
  if (!reg) return nullptr;
  // Leaves room for two index digits after the name, and for a space and two digits after the
  // text, before the terminating null.
  REGS_ASSERT((strlen(reg->name) + 2) < sizeof(reg->name), kSourcePath);
  REGS_ASSERT((strlen(reg->desc) + 3) < sizeof(reg->desc), kSourcePath);
  size_t n = std::strlen(reg->name);
  // For controller 1 and processor 3, "1::cpumask" becomes "1::cpumask3" and "Ctrl 01 mask
  // register" becomes "Ctrl 01 mask register  3", because "%2u" pads the index to two places.
  std::snprintf(reg->name + n, sizeof reg->name - n, "%u", index);
  n = std::strlen(reg->desc);
  std::snprintf(reg->desc + n, sizeof reg->desc - n, " %2u", index);
  return reg;
}

// Numbers the fields of a copied register: name + number, text + " " + number.
void number_fields(register_desc *reg, uint32_t first) {
  if (!reg) return;
  uint32_t k = first;
  // The list ends at the first field of width 0; k rises with every field, so bit 31 gets the
  // first number, and select2 numbered from 8 runs icsel8 to icsel15.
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
  // regs_field_by_name answers the shared empty field, of width 0, when the name is absent or
  // hidden, so this check leaves that field alone.
  if (f->width != 0) f->width = width;
}

}  // namespace

size_t regs_build_nivra(const nivra_regs_params &p, register_list *out) {
  regs_list_builder b;
  // A count of 0 is built as a single controller, without prefixes.
  const uint32_t nctrl = p.nctrl ? p.nctrl : 1;
  for (uint32_t i = 0; i < nctrl; ++i) {
    char np[REG_NAME_SIZE] = "";
    char dp[REG_DESC_SIZE] = "";
    // With several controllers, every name and text carries the controller number, so controller 2
    // yields "2::level" and "Ctrl 02 level register".
    if (nctrl > 1) {
      std::snprintf(np, sizeof np, "%u::", i);
      std::snprintf(dp, sizeof dp, "Ctrl %02u ", i);
    }
    const char *npx = nctrl > 1 ? np : nullptr;
    const char *dpx = nctrl > 1 ? dp : nullptr;
    // Each internal controller's registers repeat 0x1000 bytes past the previous controller's.
    const uint32_t base = p.base + NIVRA_CTRL_STRIDE * i;
    auto add = [&](const register_template &t) { return b.add(t, npx, dpx, base); };

    add(nivra_level);
    add(nivra_pending);
    if (p.ncpu == 1) add(nivra_force);
    add(nivra_clear);
    // Narrows the status field to one bit per processor; with four processors it covers bits 3..0.
    set_field_width(add(nivra_status), "status", p.ncpu);
    if (p.ncpu > 1) add(nivra_bcast);
    // The error-mode register exists only on the first controller, and only from version 4.
    if (i == 0 && p.version >= 4) set_field_width(add(nivra_errstat), "em", p.ncpu);
    if (nctrl > 1 && p.ncpu == 1) add(nivra_wdog);
    if (nctrl > 1) {
      add(nivra_actrl);
      // Both select registers copy the same field table; the start numbers make select1 cover
      // processors 0-7 and select2 processors 8-15.
      number_fields(add(nivra_select1), 0);
      number_fields(add(nivra_select2), 8);
    }
    auto per_cpu = [&](const register_template &t) {
      // Copies sit 4 bytes apart past the template offset, so cpumask of processor 2 lies at base
      // + 0x40 + 8.
      for (uint32_t n = 0; n < p.ncpu; ++n)
        add_indexed(b, t, npx, dpx, base + NIVRA_CPU_STRIDE * n, n);
    };
    per_cpu(nivra_cpumask);
    if (p.ncpu > 1) per_cpu(nivra_cpuforce);
    per_cpu(nivra_cpuack);
    // Each time-stamp set is four registers; set k moves all four by 16 bytes, so set 1 spans
    // 0x110 to 0x11C.
    for (uint32_t k = 0; k < p.ntimestamp; ++k)
      for (const register_template *t : nivra_timestamp_regs)
        add_indexed(b, *t, npx, dpx, base + NIVRA_TIMESTAMP_STRIDE * k, k);
    if (i == 0 && p.boot_addr) per_cpu(nivra_baddr);
    if (i == 0) {
      // At most NIVRA_MAP_MAX map registers, whatever nmap asks for.
      for (uint32_t m = 0; m < p.nmap && m < NIVRA_MAP_MAX; ++m) {
        register_desc *reg = b.add(nivra_map, npx, dpx, base + NIVRA_MAP_STRIDE * m);
        // A record that could not be allocated is not in the builder's list, so there is nothing
        // to rename.
        if (!reg) continue;
        size_t n = std::strlen(reg->name);
        std::snprintf(reg->name + n, sizeof reg->name - n, "%u", m);
        n = std::strlen(reg->desc);
        std::snprintf(reg->desc + n, sizeof reg->desc - n, " %u", m);
        // Map register m holds four lines, so its fields are numbered from 4*m; map 2 gives
        // irqmap8 to irqmap11.
        number_fields(reg, 4 * m);
      }
    }
  }
  // On allocation failure of the list array this answers 0, and the builder frees the copies.
  return b.finish(out);
}
