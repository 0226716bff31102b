// Register tables of the AHB status register.
#include "regs/registers/merul_regs.h"

namespace {

constexpr register_field status_fields[] = {
    reg_bit(9, "ce", "Correctable error"),  reg_bit(8, "ne", "New error"),
    reg_bit(7, "hw", "HWRITE on error"),    reg_bits(6, 3, "hm", "HMASTER on error"),
    reg_bits(2, 0, "hs", "HSIZE on error"), reg_fields_end(),
};
constexpr register_template t_status =
    reg_template(0x0, "status", "Status register", status_fields);
constexpr register_template t_failing = reg_template(0x4, "failing", "Failing address register");

}  // namespace

size_t regs_build_merul(const merul_regs_params &p, register_list *out) {
  regs_list_builder b;
  b.add(t_status, nullptr, nullptr, p.base);
  b.add(t_failing, nullptr, nullptr, p.base);
  return b.finish(out);
}
