// Register descriptions of the AHB status register, built from its table.
#include "regs/registers/merul_regs.h"

size_t regs_build_merul(const merul_regs_params &p, register_list *out) {
  regs_list_builder b;
  for (const register_template *t : merul_regs) b.add(*t, nullptr, nullptr, p.base);
  return b.finish(out);
}
