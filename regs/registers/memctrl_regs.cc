// Register descriptions of the memory controllers, built from their tables.
#include "regs/registers/memctrl_regs.h"

#include <initializer_list>

namespace {

// Plug&play identities of the variants whose registers lack some fields.
constexpr uint32_t kVendorVandrel = 4, kDeviceVorn2Mctrl = 0x00F;
constexpr uint32_t kVendorOther = 1, kDeviceSdrOnly = 0x054;

}  // namespace

// mcfg1 to mcfg3 are always added and are kept for field hiding, while mcfg4 to mcfg7 depend on
// their flags. Fields are hidden only after every add. The Vorn2 controller loses both bus-ready
// enables, page burst and every mcfg3 field except sdramreload. The SDR-only part loses mobile
// SDR. Without an I/O area, mcfg1 loses its I/O fields.
size_t regs_build_memctrl(const memctrl_regs_params &p, register_list *out) {
  regs_list_builder b;
  register_desc *mcfg1 = b.add(memctrl_mcfg1, nullptr, nullptr, p.base);
  register_desc *mcfg2 = b.add(memctrl_mcfg2, nullptr, nullptr, p.base);
  register_desc *mcfg3 = b.add(memctrl_mcfg3, nullptr, nullptr, p.base);
  if (p.mcfg4) b.add(memctrl_mcfg4, nullptr, nullptr, p.base);
  if (p.mcfg5) b.add(memctrl_mcfg5, nullptr, nullptr, p.base);
  if (p.mcfg6) b.add(memctrl_mcfg6, nullptr, nullptr, p.base);
  if (p.mcfg7) b.add(memctrl_mcfg7, nullptr, nullptr, p.base);

  if (p.vendor == kVendorVandrel && p.device == kDeviceVorn2Mctrl) {
    if (mcfg1) {
      regs_hide_field(mcfg1, "abrdy");
      regs_hide_field(mcfg1, "pbrdy");
      // The PROM bank-size field is dropped only for this variant; other variants list it whatever
      // p.prom_bank_size holds.
      if (!p.prom_bank_size) regs_hide_field(mcfg1, "prombanksz");
    }
    if (mcfg2) regs_hide_field(mcfg2, "sdpb");
    if (mcfg3)
      for (const char *f : {"tcb", "pe", "re", "rb", "wb", "me", "rse"}) regs_hide_field(mcfg3, f);
  }
  // Each hide is guarded on add's result, which may be null.
  if (p.vendor == kVendorOther && p.device == kDeviceSdrOnly && mcfg2) regs_hide_field(mcfg2, "ms");
  if (!p.io && mcfg1)
    for (const char *f : {"iobusw", "ibrdy", "iows"}) regs_hide_field(mcfg1, f);
  return b.finish(out);
}

// mcfg2 has nothing to hide, so its result is not kept.
size_t regs_build_memctrl3(const memctrl3_regs_params &p, register_list *out) {
  regs_list_builder b;
  register_desc *mcfg1 = b.add(memctrl3_mcfg1, nullptr, nullptr, p.base);
  b.add(memctrl3_mcfg2, nullptr, nullptr, p.base);
  register_desc *mcfg3 = b.add(memctrl3_mcfg3, nullptr, nullptr, p.base);
  if (p.kind == 2) {
    if (mcfg1)
      for (uint32_t shift : {14u, 12u, 11u, 8u, 0u}) regs_hide_field_at(mcfg1, shift);
    // Bit 8 of mcfg3 is the low bit of "pe", the PROM EDAC enable.
    if (mcfg3) regs_hide_field_at(mcfg3, 8);
  }
  return b.finish(out);
}
