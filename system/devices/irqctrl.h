// Multiprocessor interrupt controller "nivra": turns interrupt sources into
// pending lines, applies each processor's mask, force, broadcast and priority
// level, hands every processor its interrupt level and starts or wakes
// processors through its status register.
#pragma once
#include <cstdint>

#include "core/cpu.h"
#include "regs/registers/nivra_regs.h"
#include "regs/regs.h"
#include "system/user_command.h"

struct device_record;

constexpr int IRQ_SOURCE_COUNT = 64;
constexpr int IRQ_HOLDER_COUNT = 32;
constexpr uint32_t NIVRA_MAX_TIMESTAMPS = 4;

// Value masks of the registers.
constexpr uint32_t NIVRA_LINES_MASK = 0xFFFEu;          // lines 15-1
constexpr uint32_t NIVRA_EXT_LINES_MASK = 0xFFFFFFFEu;  // lines 31-1
constexpr uint32_t NIVRA_EXT_LINES_HIGH = 0xFFFF0000u;  // lines 31-16

struct nivra_timestamp {
  uint32_t control;
  uint32_t assert_time;
  uint32_t ack_time;
};

struct nivra_state {
  device_record *device;
  uint32_t level;  // lines of the high priority class
  uint32_t mask[MAX_NUM_CPUS];
  uint32_t pending;
  uint32_t force[MAX_NUM_CPUS];  // force[0] is also the one-processor force register
  uint32_t clear;                // reads back 0
  uint32_t line_levels;          // lines held asserted by level-type sources
  uint32_t broadcast;
  uint32_t mp_control;
  uint32_t ctrl_select;
  uint32_t ext_ack[MAX_NUM_CPUS];  // extended line last acknowledged, 0 none
  uint32_t map_count;              // 0: source n is line n
  uint32_t map[IRQ_SOURCE_COUNT];
  uint32_t default_map[IRQ_SOURCE_COUNT];
  uint32_t select_valid_mask;
  uint32_t pnp_version;
  uint32_t index;
  uint32_t base;
  uint32_t size;
  uint32_t reg_mask;
  uint32_t ext_line;  // 1-15 stands for all extended lines; 0 none ("-ext")
  uint32_t multi_ctrl;
  uint32_t ctrl_count;
  uint32_t boot_addr;
  uint32_t ctrl_index_mask;
  debug_flags dbg;  // any = "debug enabled"
  debug_command_registration dbg_cmd;
  nivra_regs_params reg_params;
  register_list regs;
  nivra_timestamp timestamps[NIVRA_MAX_TIMESTAMPS];
  uint32_t timestamp_count;
  uint32_t irq_sources[IRQ_SOURCE_COUNT];  // one holder bit per driver, wired OR
  uint32_t next_holder;
  uint32_t boot_address[MAX_NUM_CPUS];  // last value written to the boot-address registers
  // The timer units with latch support, told of every interrupt pulsed or
  // asserted (timer_unit_init installs their walk).
  void (*timer_latch)(int source);
};

// Time-stamp control word fields, from the register table: the line whose
// assertion and acknowledge are stamped, keep the first stamp until software
// clears it, and the two stamped flags.
constexpr reg_bitfield NIVRA_TS_SETS = reg_field_of(nivra_tsctrl_fields, "tstamp");
constexpr uint32_t NIVRA_TS_SELECT = reg_field_mask(nivra_tsctrl_fields, "tsisel");
constexpr uint32_t NIVRA_TS_KEEP = reg_field_mask(nivra_tsctrl_fields, "ks");
constexpr uint32_t NIVRA_TS_ACK_STAMPED = reg_field_mask(nivra_tsctrl_fields, "s2");
constexpr uint32_t NIVRA_TS_ASSERT_STAMPED = reg_field_mask(nivra_tsctrl_fields, "s1");

// The system's one controller is the machine's nivra_main(); the
// interrupt-source interface acts on it.

// Defaults before the options (also the record's defaults hook).
void nivra_set_defaults();
// "-ext": the line (1-15) that stands for the extended lines 16-31. Any other
// value is refused with a message and leaves the setting unchanged: 0 or 1.
int nivra_set_ext_line(uint32_t line);
// The record "nivra<index>" with the controller's hooks (not yet registered).
device_record *nivra_device_new(nivra_state *s, int index);

// Device hooks.
int nivra_init(void *owner);
void nivra_reset(void *owner, device_record *record);
int nivra_debug_command(void *owner, int argc, char **argv);
const char *nivra_flag_names();

// APB register window handlers (full bus address); both answer 0.
int nivra_read(void *owner, uint32_t address, uint32_t *out);
int nivra_write(void *owner, uint32_t address, uint32_t value);

// Recomputes every processor's interrupt level and hands it to the core.
void nivra_update_irl();
// True while a configured time-stamp set selects a line (the up-counter then runs).
int nivra_timestamp_active();

// Interrupt-source interface. Sources are 0-63, holders 0-31; others are ignored.
void irq_set_level(int source, int level);  // holder bit 0
void irq_set_holder(int source, int holder, int level);
int irq_holder_alloc();                           // 1-31, then 0
void irq_pulse(int source);                       // edge-type interrupt
void device_irq_pulse(int source);                // the same, for device models
void irq_acknowledge(cpu_state *cpu, int level);  // the processor took the trap
uint32_t irq_pending_word();                      // the line-levels word

// Hooks of I/O modules: told of every source change (level 1 or 0, 2 for a
// pulse) and offered every acknowledge (non-zero: the module took it).
struct irq_module_hooks {
  void (*irq)(int source, int level);
  int (*acknowledge)(int cpu, int level);
};
constexpr int IRQ_MODULE_HOOKS_MAX = 8;
// The hooks of loaded modules (the machine's irq_modules).
struct irq_module_list {
  const irq_module_hooks *hooks[IRQ_MODULE_HOOKS_MAX];
  int count;
};
int irq_module_hooks_add(const irq_module_hooks *hooks);  // 0, or 1 when full
void irq_module_hooks_clear();
