// Register table of the multiprocessor interrupt controller: each register's
// offset, name, trace name, description and fields, written once. The
// controller model decodes its window and names its traces by it; the builder
// makes the listed descriptions from it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "regs/regs.h"

// The status field is 16 bits in the table; the builder narrows it to one bit per processor.
inline constexpr register_field nivra_status_fields[] = {
    reg_bits(31, 28, "ncpu", "Number of CPUs - 1"),
    reg_bit(27, "ba", "Broadcast Available"),
    reg_bit(26, "er", "Extended boot registers available"),
    reg_bits(19, 16, "eirq", "Extended IRQ"),
    reg_bits(15, 0, "status", "Power-down status of CPU n"),
    reg_fields_end(),
};
// Like the status field, em is narrowed to the processor count by the builder.
inline constexpr register_field nivra_errstat_fields[] = {
    reg_bits(15, 0, "em", "Error mode status of CPU n"),
    reg_fields_end(),
};
// Per-processor copies are listed as cpuack0, cpuack1 and onward, each with this one field.
inline constexpr register_field nivra_cpuack_fields[] = {
    reg_bits(4, 0, "eid", "Extended interrupt ID"),
    reg_fields_end(),
};
// Listed only when there are several internal controllers.
inline constexpr register_field nivra_actrl_fields[] = {
    reg_bits(31, 28, "nctrl", "Number of internal controllers - 1"),
    reg_bit(1, "icf", "Inter-controller Force"),
    reg_bit(0, "l", "Lock"),
    reg_fields_end(),
};
// Names and texts of the controller-select and map fields carry their index;
// the builder numbers them.
inline constexpr register_field nivra_select_fields[] = {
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
// Part of each time-stamp set; every set copies this table.
inline constexpr register_field nivra_tsctrl_fields[] = {
    reg_bits(31, 27, "tstamp", "Number of timestamp reg. sets"),
    reg_bit(26, "s1", "Assertion Stamped"),
    reg_bit(25, "s2", "Acknowledge Stamped"),
    reg_bit(5, "ks", "Keep Stamp"),
    reg_bits(4, 0, "tsisel", "Timestamp Interrupt Select"),
    reg_fields_end(),
};
// Listed only with several controllers and a single processor.
inline constexpr register_field nivra_wdog_fields[] = {
    reg_bits(31, 27, "nwdog", "Number of watchdog inputs"),
    reg_bits(19, 16, "wdogirq", "Watchdog interrupt"),
    reg_bits(15, 0, "wdogmsk", "Watchdog Mask"),
    reg_fields_end(),
};
// addr spans bits 31..3, 29 bits; listed per processor on the first controller when boot_addr is
// set.
inline constexpr register_field nivra_baddr_fields[] = {
    reg_bits(31, 3, "addr", "Entry point for booting"),
    reg_bit(0, "as", "Start processor immediately"),
    reg_fields_end(),
};
inline constexpr register_field nivra_map_fields[] = {
    reg_bits(31, 24, "irqmap", "Interrupt map for line"),
    reg_bits(23, 16, "irqmap", "Interrupt map for line"),
    reg_bits(15, 8, "irqmap", "Interrupt map for line"),
    reg_bits(7, 0, "irqmap", "Interrupt map for line"),
    reg_fields_end(),
};
// No builder here lists nivra_boot, the one register that uses this table.
inline constexpr register_field nivra_boot_fields[] = {
    reg_bits(31, 16, "reset", "Processor reset mask"),
    reg_bits(15, 0, "boot", "Processor boot mask"),
    reg_fields_end(),
};

// The registers from level to select2 are listed once per controller, at the controller base plus
// these offsets.
inline constexpr register_template nivra_level =
    reg_template(0x00, "level", "level register", nullptr, "ILEVEL");
inline constexpr register_template nivra_pending =
    reg_template(0x04, "pending", "pending register", nullptr, "IPEND");
// Listed only when a single processor is served; otherwise the per-processor cpuforce copies take
// its role.
inline constexpr register_template nivra_force =
    reg_template(0x08, "force", "force register", nullptr, "IFORCE");
inline constexpr register_template nivra_clear =
    reg_template(0x0C, "clear", "clear register", nullptr, "ICLEAR");
inline constexpr register_template nivra_status =
    reg_template(0x10, "status", "status register", nivra_status_fields, "ISTATUS");
// Listed only when more than one processor is served.
inline constexpr register_template nivra_bcast =
    reg_template(0x14, "bcast", "broadcast register", nullptr, "IBRDCST");
inline constexpr register_template nivra_errstat =
    reg_template(0x18, "errstat", "error mode status register", nivra_errstat_fields, "IERRSTAT");
// Without its own trace name, traces call this register WDOG, the capitalized name.
inline constexpr register_template nivra_wdog =
    reg_template(0x1C, "wdog", "watchdog control register", nivra_wdog_fields);
inline constexpr register_template nivra_actrl =
    reg_template(0x20, "actrl", "ASMP control register", nivra_actrl_fields, "ASMPCTRL");
// select1 and select2 share the trace name ICSELR and the same field table.
inline constexpr register_template nivra_select1 =
    reg_template(0x24, "select1", "IRQCSEL 0-7 register", nivra_select_fields, "ICSELR");
inline constexpr register_template nivra_select2 =
    reg_template(0x28, "select2", "IRQCSEL 8-15 register", nivra_select_fields, "ICSELR");
// The offsets of cpumask, cpuforce and cpuack leave 0x40 bytes each, room for 16 copies 4 bytes
// apart.
inline constexpr register_template nivra_cpumask =
    reg_template(0x40, "cpumask", "mask register", nullptr, "IMASK");
inline constexpr register_template nivra_cpuforce =
    reg_template(0x80, "cpuforce", "force register", nullptr, "IPFORCE");
inline constexpr register_template nivra_cpuack =
    reg_template(0xC0, "cpuack", "extended ack. register", nivra_cpuack_fields, "IEXT");
// tscnt to tsack are one 16-byte set starting at 0x100; further sets follow by
// NIVRA_TIMESTAMP_STRIDE.
inline constexpr register_template nivra_tscnt =
    reg_template(0x100, "tscnt", "timestamp count register", nullptr, "ITIMECOUNTER");
inline constexpr register_template nivra_tsctrl =
    reg_template(0x104, "tsctrl", "timestamp ctrl register", nivra_tsctrl_fields, "ITIMECTRL");
inline constexpr register_template nivra_tsasrt =
    reg_template(0x108, "tsasrt", "timestamp assert register", nullptr, "IASSERTIME");
inline constexpr register_template nivra_tsack =
    reg_template(0x10C, "tsack", "timestamp ack. register", nullptr, "IACKTIME");
// Per-processor copies start here, listed only on the first controller.
inline constexpr register_template nivra_baddr =
    reg_template(0x200, "baddr", "boot addr. register", nivra_baddr_fields, "IBOOTADDR");
// Copies run from 0x300 to 0x33C for sixteen map registers.
inline constexpr register_template nivra_map =
    reg_template(0x300, "map", "interrupt map register", nivra_map_fields, "IRQMAP");
// One time-stamp set, in listing order.
inline constexpr const register_template *nivra_timestamp_regs[] = {&nivra_tscnt, &nivra_tsctrl,
                                                                    &nivra_tsasrt, &nivra_tsack};
// The boot-address variant's registers; no configuration of this system has them.
inline constexpr register_template nivra_rstaddr =
    reg_template(0x0, "rstaddr", "reset addr. register");
// Shares offset 0 with nivra_rstaddr, so a group lookup by offset would find whichever comes
// first.
inline constexpr register_template nivra_boot =
    reg_template(0x0, "boot", "boot register", nivra_boot_fields);

// Copies: one per processor (cpumask, cpuforce, cpuack, baddr), per time-stamp
// set (tscnt to tsack), per map register and per internal controller.
constexpr uint32_t NIVRA_CPU_STRIDE = 4;
// Equal to the size of one time-stamp set of four 4-byte registers.
constexpr uint32_t NIVRA_TIMESTAMP_STRIDE = 16;
constexpr uint32_t NIVRA_MAP_STRIDE = 4;
// Caps the map copies no matter how large nmap is.
constexpr uint32_t NIVRA_MAP_MAX = 16;
// Each controller's window; with nctrl 2, the second controller's level register sits at base +
// 0x1000.
constexpr uint32_t NIVRA_CTRL_STRIDE = 0x1000;

struct nivra_regs_params {
  // Start of the first controller's window; register addresses are this plus offsets and copy
  // strides.
  uint32_t base;
  // Also the width given to the status and em fields; 0 yields no per-processor copies.
  uint32_t ncpu;   // processors served
  // 0 is built as 1; above 1 the names gain "n::" prefixes and the ASMP registers appear.
  uint32_t nctrl;  // internal controllers
  uint32_t nmap;   // interrupt map registers (at most 16)
  // From 4 on, the error-mode status register is listed.
  uint32_t version;
  uint32_t ntimestamp;  // time-stamp register sets
  // Nonzero lists the per-processor boot-address registers.
  uint32_t boot_addr;   // boot-address registers present
};

// Answers the number of listed records; the caller owns *out and frees it with regs_list_free.
size_t regs_build_nivra(const nivra_regs_params &p, register_list *out);
