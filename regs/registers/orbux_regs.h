// Register table of the UART: each register's offset, name, description and
// fields, written once. The UART model decodes its window and names its traces
// by it; the builder makes the listed descriptions from it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "regs/regs.h"

inline constexpr register_field orbux_status_fields[] = {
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
inline constexpr register_field orbux_ctrl_fields[] = {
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

inline constexpr register_template orbux_data = reg_template(0x00, "data", "UART Data register");
inline constexpr register_template orbux_status =
    reg_template(0x04, "status", "UART Status register", orbux_status_fields);
inline constexpr register_template orbux_ctrl =
    reg_template(0x08, "ctrl", "UART Control register", orbux_ctrl_fields);
inline constexpr register_template orbux_scaler =
    reg_template(0x0C, "scaler", "UART Scaler register");
// Only with FIFOs.
inline constexpr register_template orbux_fifo =
    reg_template(0x10, "fifo", "UART FIFO debug register");

// In listing order.
inline constexpr const register_template *orbux_regs[] = {&orbux_data, &orbux_status, &orbux_ctrl,
                                                          &orbux_scaler, &orbux_fifo};

struct orbux_regs_params {
  uint32_t base;
  uint32_t no_fifo;  // a holding register instead of FIFOs
  uint32_t version;  // core version number; 0 when not known
};

size_t regs_build_orbux(const orbux_regs_params &p, register_list *out);
