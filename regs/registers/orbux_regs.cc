// Register descriptions of the UART, built from its table.
#include "regs/registers/orbux_regs.h"

#include <initializer_list>

#include <cstring>

namespace {

// Core versions from which the optional control bits exist.
constexpr uint32_t kVersionDelayedIrq = 3975;
// Versions are compared as plain numbers; 0, unknown, falls below every threshold and so hides all
// optional bits.
constexpr uint32_t kVersionShiftIrq = 4080;
constexpr uint32_t kVersionStopBits = 4157;

// Without FIFOs the status register describes a holding register.
void status_without_fifo(register_desc *status) {
  // A holding-register UART has no FIFO counts or FIFO flags, so these fields vanish from the
  // status copy.
  for (const char *f : {"rcnt", "tcnt", "rf", "tf", "rh", "th"}) regs_hide_field(status, f);
  // The old th at bit 7 is already hidden, its name emptied, so the renamed bit 2 is the only
  // field found by "th".
  register_field *te = regs_field_by_shift(status, 2);
  if (te->width != 0) {
    std::strcpy(te->name, "th");
    std::strcpy(te->desc, "Tx hold register empty");
  }
}

void ctrl_fields_present(register_desc *ctrl, const orbux_regs_params &p) {
  // Without FIFOs the FIFO flag and all optional control bits are hidden, whatever the version.
  if (p.no_fifo) {
    for (const char *f : {"fa", "ns", "si", "di", "bi", "db", "rf", "tf"}) regs_hide_field(ctrl, f);
    return;
  }
  if (p.version < kVersionDelayedIrq) {
    regs_hide_field(ctrl, "di");
    regs_hide_field(ctrl, "bi");
  }
  if (p.version < kVersionShiftIrq) regs_hide_field(ctrl, "si");
  // Uses <= where the other checks use <: the stop-bit field stays hidden at version 4157 itself.
  if (p.version <= kVersionStopBits) regs_hide_field(ctrl, "ns");
}

}  // namespace

size_t regs_build_orbux(const orbux_regs_params &p, register_list *out) {
  regs_list_builder b;
  for (const register_template *t : orbux_regs) {
    register_desc *reg = b.add(*t, nullptr, nullptr, p.base);
    if (!reg) continue;
    if (t == &orbux_status && p.no_fifo) status_without_fifo(reg);
    if (t == &orbux_ctrl) ctrl_fields_present(reg, p);
    // The FIFO debug register stays in the list with width 0, so lookups by name still find it but
    // listings skip it.
    if (t == &orbux_fifo && p.no_fifo) regs_header_clear(reg);
  }
  return b.finish(out);
}
