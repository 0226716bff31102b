// Register tables of the processor.
#include "regs/registers/cpu_regs.h"

#include <initializer_list>

#include <utility>

namespace {

// Each field table lists its fields from the high bit down and ends with reg_fields_end(), the
// entry that marks its end; bits not listed here (19 to 16) have no field.
constexpr register_field psr_fields[] = {
    reg_bits(31, 28, "impl", "Implementation"),
    reg_bits(27, 24, "ver", "Version"),
    reg_bits(23, 20, "icc", "Integer condition codes"),
    reg_bit(15, "aw", "Alternative window select"),
    reg_bit(14, "paw", "Prev. alternative window select"),
    reg_bit(13, "ec", "Enable coprocessor"),
    reg_bit(12, "ef", "Enable FPU"),
    reg_bits(11, 8, "pil", "Processor interrupt level"),
    reg_bit(7, "s", "Supervisor mode"),
    reg_bit(6, "ps", "Previous supervisor"),
    reg_bit(5, "et", "Enable traps"),
    reg_bits(4, 0, "cwp", "Current window pointer"),
    reg_fields_end(),
};
// Bits 29 to 28 and bit 12 have no field.
constexpr register_field fsr_fields[] = {
    reg_bits(31, 30, "rd", "Rounding direction"),
    reg_bits(27, 23, "tem", "Trap enable mask"),
    reg_bit(22, "ns", "Nonstandard FP"),
    reg_bits(21, 20, "res", "Reserved"),
    reg_bits(19, 17, "ver", "Version"),
    reg_bits(16, 14, "ftt", "Floating-point trap type"),
    reg_bit(13, "qne", "Deferred-trap queue not empty"),
    reg_bits(11, 10, "fcc", "Condition codes"),
    reg_bits(9, 5, "aexc", "Accrued exceptions"),
    reg_bits(4, 0, "cexc", "Current exceptions"),
    reg_fields_end(),
};
// When p.tag_hidden is set, the builder hides "tag" in the built register.
constexpr register_field asr17_fields[] = {
    reg_bits(31, 28, "index", "Processor index"),
    reg_bit(27, "dbp", "Disable branch prediction"),
    reg_bit(26, "tag", "Tagged arithmetic available"),
    reg_bit(25, "dbpm", "Disable predicted instruction fetch"),
    reg_bits(24, 23, "kaptixv", "Vorn-Kaptix support available"),
    reg_bit(22, "kaptixd", "Vorn-Kaptix support disabled"),
    reg_bit(21, "kaptixii", "Vorn-Kaptix instructions illegal"),
    reg_bit(17, "cs", "Clock switching enabled"),
    reg_bits(16, 15, "cf", "CPU clock frequency"),
    reg_bit(14, "dwt", "Disable write error trap"),
    reg_bit(13, "svt", "Single-vector trapping enable"),
    reg_bit(12, "ld", "Load delay"),
    reg_bits(11, 10, "fpu", "FPU option"),
    reg_bit(9, "m", "MAC instruction available"),
    reg_bit(8, "v8", "MUL/DIV instructions available"),
    reg_bits(7, 5, "nwp", "Implemented watchpoints"),
    reg_bits(4, 0, "nwin", "Implemented register windows - 1"),
    reg_fields_end(),
};
// Only listed when p.pcr2 is set and the generation is above 2.
constexpr register_field pcr2_fields[] = {
    reg_bits(31, 30, "dtagconf", "Data cache tag configuration"),
    reg_bit(29, "ften", "FT configuration"),
    reg_bit(28, "itcme", "Instruction TCM enabled"),
    reg_bit(27, "dtcme", "Data TCM enabled"),
    reg_bit(26, "stripe", "Striped bus"),
    reg_bit(10, "stbpv", "Static branch prediction mode"),
    reg_bit(8, "fstbp", "Disable dynamic branch prediction"),
    reg_bit(7, "fbp", "Freeze branch predictor state"),
    reg_bit(6, "fbtb", "Freeze BTBcontents"),
    reg_bit(5, "dlar", "Disable late arithmetic"),
    reg_bit(4, "dlwi", "Disable late icc update"),
    reg_bit(3, "dbtb", "Disable branch target buffer"),
    reg_bit(2, "singis", "Force single issue"),
    reg_bit(1, "dlalu", "Disable late ALU"),
    reg_bit(0, "fpsp", "FPU operations speculatively"),
    reg_fields_end(),
};
// The builder hides one of "ste" and "rft" by generation, so a listed ccr never shows both.
constexpr register_field ccr_fields[] = {
    reg_bit(30, "ste", "Snoop Tag Flag"),
    reg_bit(29, "rft", "Register file test select"),
    reg_bit(28, "ps", "Parity Select"),
    reg_bits(27, 24, "tb", "Test Bits"),
    reg_bit(23, "ds", "Data cache snoop enable"),
    reg_bit(22, "fd", "Flush data cache"),
    reg_bit(21, "fi", "Flush Instruction cache"),
    reg_bits(20, 19, "ft", "FT scheme"),
    reg_bit(17, "st", "Separate snoop tags"),
    reg_bit(16, "ib", "Instruction burst fetch"),
    reg_bit(15, "ip", "Instruction cache flush pending"),
    reg_bit(14, "dp", "Data cache flush pending"),
    reg_bits(13, 12, "ite", "Instruction Tag Errors"),
    reg_bits(11, 10, "ide", "Instruction Data Errors"),
    reg_bits(9, 8, "dte", "Data Tag Errors"),
    reg_bits(7, 6, "dde", "Data Data Errors"),
    reg_bit(5, "df", "Data Cache Freeze on Interrupt"),
    reg_bit(4, "if", "Inst. Cache Freeze on Interrupt"),
    reg_bits(3, 2, "dcs", "Data Cache state"),
    reg_bits(1, 0, "ics", "Instruction Cache state"),
    reg_fields_end(),
};
// icfg and dcfg share this table, so the two listed registers differ only in their names and
// descriptions.
constexpr register_field cfg_fields[] = {
    reg_bit(31, "cl", "Cache locking       "),
    reg_bits(30, 28, "repl", "Cache replacement policy"),
    reg_bit(27, "sn", "Cache snooping"),
    reg_bits(26, 24, "ways", "Cache associativity"),
    reg_bits(23, 20, "wsize", "Way size"),
    reg_bit(19, "lr", "Local ram"),
    reg_bits(18, 16, "lsize", "Line size"),
    reg_bits(15, 12, "lrsize", "Local ram size"),
    reg_bits(11, 4, "lrstart", "Local ram start address"),
    reg_bit(3, "m", "MMU present"),
    reg_bit(2, "so", "Supervisor only access"),
    reg_fields_end(),
};
// Bits 31 to 26 and 15 to 8 have no field.
constexpr register_field asr20_fields[] = {
    reg_bits(25, 21, "stwin", "Starting window"),
    reg_bits(20, 16, "cwpmax", "Max value of CWP"),
    reg_bits(7, 5, "wcwp", "Write CWP"),
    reg_bits(4, 0, "awp", "Alternative Window Pointer"),
    reg_fields_end(),
};

// Processor registers: no bus address, not writable by name, attribute word 1 set.
template <size_t N, size_t D>
constexpr register_template cpu_template(const char (&name)[N], const char (&desc)[D],
                                         const register_field *fields = nullptr) {
  // Offset 0 is passed because these registers have no bus address. The builder also passes base
  // 0.
  register_template t = reg_template(0, name, desc, fields);
  t.no_write = 1;
  t.attr[1] = 1;
  return t;
}

// All templates are built at compile time from string literals, so the names and descriptions need
// no storage at run time.
constexpr register_template t_psr = cpu_template("psr", "Processor status register", psr_fields);
constexpr register_template t_fsr =
    cpu_template("fsr", "Floating-Point State Register", fsr_fields);
constexpr register_template t_asr17 =
    cpu_template("asr17", "Vorn configuration register", asr17_fields);
constexpr register_template t_pcr2 =
    cpu_template("pcr2", "Vorn5 configuration register 2", pcr2_fields);
constexpr register_template t_ccr = cpu_template("ccr", "Cache control register", ccr_fields);
constexpr register_template t_icfg =
    cpu_template("icfg", "Inst. cache config register", cfg_fields);
constexpr register_template t_dcfg = cpu_template("dcfg", "Data cache config register", cfg_fields);
constexpr register_template t_asr20 =
    cpu_template("asr20", "Alternative window register", asr20_fields);
// No field table is passed, so fields takes its default of nullptr and the register is listed as a
// whole word.
constexpr register_template t_asr22 = cpu_template("asr22", "Up counter MSB");
constexpr register_template t_asr23 = cpu_template("asr23", "Up counter LSB");

}  // namespace

// Registers are added in a fixed order, and the list follows it. Example: generation 5 with pcr2,
// cache_ctrl, icfg, dcfg and upcounter set gives psr, fsr, asr17, pcr2, ccr, icfg, dcfg, asr20,
// asr22, asr23, which is ten registers. Generation 2 with nothing else set gives only psr and fsr.
// The function returns what b.finish reports.
size_t regs_build_cpu(const cpu_regs_params &p, register_list *out) {
  regs_list_builder b;
  // add's result is tested before any field is hidden, because these checks show that it can be
  // null. Without alternative windows, both window-select bits of the PSR are hidden.
  if (register_desc *psr = b.add(t_psr, nullptr, nullptr, 0); psr && !p.alt_windows) {
    regs_hide_field(psr, "aw");
    regs_hide_field(psr, "paw");
  }
  b.add(t_fsr, nullptr, nullptr, 0);
  // Generations 1 and 2 skip asr17, pcr2 and the whole cache group, even when their flags are set.
  if (p.generation > 2) {
    register_desc *asr17 = b.add(t_asr17, nullptr, nullptr, 0);
    if (asr17 && p.tag_hidden) regs_hide_field(asr17, "tag");
    if (p.pcr2) b.add(t_pcr2, nullptr, nullptr, 0);
    if (p.cache_ctrl) {
      if (register_desc *ccr = b.add(t_ccr, nullptr, nullptr, 0)) {
        // These two tests hide exactly one field: generation 5 keeps "ste" and hides "rft", and
        // every other generation does the reverse.
        if (p.generation != 5) regs_hide_field(ccr, "ste");
        if (p.generation == 5) regs_hide_field(ccr, "rft");
      }
      // One body serves both caches: each pair holds the presence flag and the template, so icfg
      // is always tried before dcfg.
      for (auto [present, tpl] : {std::pair{p.icfg, &t_icfg}, std::pair{p.dcfg, &t_dcfg}}) {
        if (!present) continue;
        register_desc *cfg = b.add(*tpl, nullptr, nullptr, 0);
        // In generation 5 the local-RAM size and start fields of the shared table are hidden for
        // whichever cache register is listed.
        if (cfg && p.generation == 5) {
          regs_hide_field(cfg, "lrsize");
          regs_hide_field(cfg, "lrstart");
        }
      }
    }
  }
  // The alternative-window register is standard from Vorn5 and an option before.
  if (p.generation > 4 || p.rfpart) b.add(t_asr20, nullptr, nullptr, 0);
  // The counter's two halves are always listed together, the MSB before the LSB.
  if (p.upcounter) {
    b.add(t_asr22, nullptr, nullptr, 0);
    b.add(t_asr23, nullptr, nullptr, 0);
  }
  return b.finish(out);
}
