// Register tables of the memory controllers.
#include "regs/registers/memctrl_regs.h"

#include <initializer_list>

namespace {

constexpr register_field mcfg1_fields[] = {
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
constexpr register_field mcfg2_fields[] = {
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
constexpr register_field mcfg3_fields[] = {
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
constexpr register_field mcfg4_fields[] = {
    reg_bit(16, "wb", "EDAC diagnostic write bypass enable"),
    reg_bits(15, 0, "tcb", "Test checkbits"),
    reg_fields_end(),
};
constexpr register_field mcfg5_fields[] = {
    reg_bits(29, 23, "iohws", "IO lead out"),
    reg_bits(13, 7, "romhws", "ROM lead out"),
    reg_fields_end(),
};
constexpr register_field mcfg6_fields[] = {
    reg_bits(13, 7, "ramhws", "RAM lead out"),
    reg_fields_end(),
};
constexpr register_field mcfg7_fields[] = {
    reg_bits(31, 16, "brdyncnt", "Bus ready count"),
    reg_bits(15, 0, "brdynrld", "Bus ready reload value"),
    reg_fields_end(),
};

constexpr register_template t_mcfg1 =
    reg_template(0x00, "mcfg1", "Memory config register 1", mcfg1_fields);
constexpr register_template t_mcfg2 =
    reg_template(0x04, "mcfg2", "Memory config register 2", mcfg2_fields);
constexpr register_template t_mcfg3 =
    reg_template(0x08, "mcfg3", "Memory config register 3", mcfg3_fields);
constexpr register_template t_mcfg4 =
    reg_template(0x0C, "mcfg4", "Memory config register 4", mcfg4_fields);
constexpr register_template t_mcfg5 =
    reg_template(0x10, "mcfg5", "Memory config register 5", mcfg5_fields);
constexpr register_template t_mcfg6 =
    reg_template(0x14, "mcfg6", "Memory config register 6", mcfg6_fields);
constexpr register_template t_mcfg7 =
    reg_template(0x18, "mcfg7", "Memory config register 7", mcfg7_fields);

constexpr register_field mcfg1_3_fields[] = {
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
constexpr register_field mcfg2_3_fields[] = {
    reg_bits(12, 9, "rambanksz", "RAM bank size"),
    reg_bit(6, "rmw", "Read-modify-write enable"),
    reg_bits(1, 0, "ramws", "RAM wait states"),
    reg_fields_end(),
};
constexpr register_field mcfg3_3_fields[] = {
    reg_bits(19, 12, "sec", "Single error counter"),
    reg_bit(11, "wb", "EDAC diagnostic write bypass enable"),
    reg_bit(10, "rb", "EDAC diagnostic read bypass enable"),
    reg_bit(9, "re", "RAM EDAC enable"),
    reg_bit(8, "pe", "PROM EDAC enable"),
    reg_bits(7, 0, "tcb", "Test checkbits"),
    reg_fields_end(),
};
constexpr register_template t3_mcfg1 =
    reg_template(0x00, "mcfg1", "Memory config register 1", mcfg1_3_fields);
constexpr register_template t3_mcfg2 =
    reg_template(0x04, "mcfg2", "Memory config register 2", mcfg2_3_fields);
constexpr register_template t3_mcfg3 =
    reg_template(0x08, "mcfg3", "Memory config register 3", mcfg3_3_fields);

// Plug&play identities of the variants whose registers lack some fields.
constexpr uint32_t kVendorVandrel = 4, kDeviceVorn2Mctrl = 0x00F;
constexpr uint32_t kVendorOther = 1, kDeviceSdrOnly = 0x054;

}  // namespace

size_t regs_build_memctrl(const memctrl_regs_params &p, register_list *out) {
  regs_list_builder b;
  register_desc *mcfg1 = b.add(t_mcfg1, nullptr, nullptr, p.base);
  register_desc *mcfg2 = b.add(t_mcfg2, nullptr, nullptr, p.base);
  register_desc *mcfg3 = b.add(t_mcfg3, nullptr, nullptr, p.base);
  if (p.mcfg4) b.add(t_mcfg4, nullptr, nullptr, p.base);
  if (p.mcfg5) b.add(t_mcfg5, nullptr, nullptr, p.base);
  if (p.mcfg6) b.add(t_mcfg6, nullptr, nullptr, p.base);
  if (p.mcfg7) b.add(t_mcfg7, nullptr, nullptr, p.base);

  if (p.vendor == kVendorVandrel && p.device == kDeviceVorn2Mctrl) {
    if (mcfg1) {
      regs_hide_field(mcfg1, "abrdy");
      regs_hide_field(mcfg1, "pbrdy");
      if (!p.prom_bank_size) regs_hide_field(mcfg1, "prombanksz");
    }
    if (mcfg2) regs_hide_field(mcfg2, "sdpb");
    if (mcfg3)
      for (const char *f : {"tcb", "pe", "re", "rb", "wb", "me", "rse"}) regs_hide_field(mcfg3, f);
  }
  if (p.vendor == kVendorOther && p.device == kDeviceSdrOnly && mcfg2) regs_hide_field(mcfg2, "ms");
  if (!p.io && mcfg1)
    for (const char *f : {"iobusw", "ibrdy", "iows"}) regs_hide_field(mcfg1, f);
  return b.finish(out);
}

size_t regs_build_memctrl3(const memctrl3_regs_params &p, register_list *out) {
  regs_list_builder b;
  register_desc *mcfg1 = b.add(t3_mcfg1, nullptr, nullptr, p.base);
  b.add(t3_mcfg2, nullptr, nullptr, p.base);
  register_desc *mcfg3 = b.add(t3_mcfg3, nullptr, nullptr, p.base);
  if (p.kind == 2) {
    if (mcfg1)
      for (uint32_t shift : {14u, 12u, 11u, 8u, 0u}) regs_hide_field_at(mcfg1, shift);
    if (mcfg3) regs_hide_field_at(mcfg3, 8);
  }
  return b.finish(out);
}
