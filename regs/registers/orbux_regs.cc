// Register tables of the UART.
#include "regs/registers/orbux_regs.h"

#include <initializer_list>

#include <cstring>

namespace {

constexpr register_field status_fields[] = {
    reg_bits(31, 26, "rcnt", "Rx FIFO count"),
    reg_bits(25, 20, "tcnt", "Tx FIFO count"),
    reg_bit(10, "rf", "Rx FIFO full"),
    reg_bit(9, "tf", "Tx FIFO full"),
    reg_bit(8, "rh", "Rx FIFO half-full"),
    reg_bit(7, "th", "Tx FIFO half-full"),
    reg_bit(6, "fe", "Framing error"),
    reg_bit(5, "pe", "Parity error"),
    reg_bit(4, "ov", "Overrun"),
    reg_bit(3, "br", "Break received"),
    reg_bit(2, "te", "Tx FIFO empty"),
    reg_bit(1, "ts", "Tx shift register empty"),
    reg_bit(0, "dr", "Data ready"),
    reg_fields_end(),
};
constexpr register_field ctrl_fields[] = {
    reg_bit(31, "fa", "FIFOs available"),
    reg_bit(15, "ns", "Number of stop bits"),
    reg_bit(14, "si", "Tx shift register interrupt enable"),
    reg_bit(13, "di", "Delayed interrupt enable"),
    reg_bit(12, "bi", "Break interrupt enable"),
    reg_bit(11, "db", "FIFO debug mode enable"),
    reg_bit(10, "rf", "Rx FIFO interrupt enable"),
    reg_bit(9, "tf", "Tx FIFO interrupt enable"),
    reg_bit(8, "ec", "External Clock"),
    reg_bit(7, "lb", "Loop back"),
    reg_bit(6, "fl", "Flow control"),
    reg_bit(5, "pe", "Parity enable"),
    reg_bit(4, "ps", "Parity select"),
    reg_bit(3, "ti", "Tx interrupt enable"),
    reg_bit(2, "ri", "Rx interrupt enable"),
    reg_bit(1, "te", "Tx enable"),
    reg_bit(0, "re", "Rx enable"),
    reg_fields_end(),
};

constexpr register_template t_data = reg_template(0x00, "data", "UART Data register");
constexpr register_template t_status =
    reg_template(0x04, "status", "UART Status register", status_fields);
constexpr register_template t_ctrl =
    reg_template(0x08, "ctrl", "UART Control register", ctrl_fields);
constexpr register_template t_scaler = reg_template(0x0C, "scaler", "UART Scaler register");
constexpr register_template t_fifo = reg_template(0x10, "fifo", "UART FIFO debug register");

// Core versions from which the optional control bits exist.
constexpr uint32_t kVersionDelayedIrq = 3975;
constexpr uint32_t kVersionShiftIrq = 4080;
constexpr uint32_t kVersionStopBits = 4157;

}  // namespace

size_t regs_build_orbux(const orbux_regs_params &p, register_list *out) {
  regs_list_builder b;
  b.add(t_data, nullptr, nullptr, p.base);
  register_desc *status = b.add(t_status, nullptr, nullptr, p.base);
  register_desc *ctrl = b.add(t_ctrl, nullptr, nullptr, p.base);
  b.add(t_scaler, nullptr, nullptr, p.base);
  register_desc *fifo = b.add(t_fifo, nullptr, nullptr, p.base);

  if (p.no_fifo) {
    if (status) {
      for (const char *f : {"rcnt", "tcnt", "rf", "tf", "rh", "th"}) regs_hide_field(status, f);
      register_field *te = regs_field_by_shift(status, 2);
      if (te->width != 0) {
        std::strcpy(te->name, "th");
        std::strcpy(te->desc, "Tx hold register empty");
      }
    }
    if (ctrl)
      for (const char *f : {"fa", "ns", "si", "di", "bi", "db", "rf", "tf"})
        regs_hide_field(ctrl, f);
    if (fifo) regs_header_clear(fifo);
  } else if (ctrl) {
    if (p.version < kVersionDelayedIrq) {
      regs_hide_field(ctrl, "di");
      regs_hide_field(ctrl, "bi");
    }
    if (p.version < kVersionShiftIrq) regs_hide_field(ctrl, "si");
    if (p.version <= kVersionStopBits) regs_hide_field(ctrl, "ns");
  }
  return b.finish(out);
}
