// Timer units ("kestor", and the latching "qvtimer" kind): a shared prescaler
// and 2 to 7 down-counting timers. Nothing counts cycle by cycle: register
// values are computed from the current time and only underflows are events.
#pragma once
#include <cstdint>

#include "regs/registers/kestor_regs.h"
#include "regs/regs.h"
#include "system/user_command.h"

struct device_record;

constexpr int MAX_NUM_TIMERS = 5;        // timer units
constexpr uint32_t TIMER_MAX_COUNT = 7;  // timers of one unit
constexpr uint32_t TIMER_MIN_COUNT = 2;

enum timer_kind : uint32_t { TIMER_KIND_KESTOR = 0, TIMER_KIND_QVTIMER = 1 };

// Control and configuration register bits, from the register table.
constexpr uint32_t TIMER_CTRL_EN = reg_field_mask(kestor_ctrl_fields, "en");
constexpr uint32_t TIMER_CTRL_RS = reg_field_mask(kestor_ctrl_fields, "rs");
constexpr uint32_t TIMER_CTRL_LD = reg_field_mask(kestor_ctrl_fields, "ld");
constexpr uint32_t TIMER_CTRL_IE = reg_field_mask(kestor_ctrl_fields, "ie");
constexpr uint32_t TIMER_CTRL_IP = reg_field_mask(kestor_ctrl_fields, "ip");
constexpr uint32_t TIMER_CTRL_CH = reg_field_mask(kestor_ctrl_fields, "ch");
constexpr uint32_t TIMER_CTRL_DH = reg_field_mask(kestor_ctrl_fields, "dh");
constexpr uint32_t TIMER_CFG_SI = reg_field_mask(kestor_cfg_fields, "si");
constexpr uint32_t TIMER_CFG_EL = reg_field_mask(kestor_cfg_fields, "el");

struct timer_unit;

// Told of an underflow (timer index) or a prescaler tick (index -1).
using timer_listener_fn = void (*)(void *user, timer_unit *unit, int timer);
struct timer_listener {
  timer_listener *next;
  timer_listener_fn callback;
  void *user;
  uint32_t one_shot;  // removed after its first call
};

struct timer_record {
  uint32_t counter;  // value at `start`
  uint32_t reload;
  uint32_t start;  // time of the prescaler tick from which `counter` counts
  uint32_t ctrl;
  uint32_t latch;
  uint32_t irq;
  uint16_t event_id;
  timer_unit *unit;
  uint32_t index;
  timer_listener *listeners;
};

struct timer_unit {
  device_record *device;
  int64_t epoch;  // a time at which the prescaler held its reload value
  uint64_t scaler_reload;
  uint64_t scaler_mask;
  uint32_t scaler_bits;
  uint32_t cfg;
  uint32_t latch_cfg;
  timer_record timers[8];
  uint32_t base;
  uint32_t size;
  uint32_t addr_mask;
  char upper_name[128];  // "KESTOR0"
  char lower_name[128];  // "kestor0"
  uint32_t index;
  uint32_t version;
  uint32_t kind;
  uint32_t count;
  uint32_t irq;         // first interrupt source
  uint32_t shared_irq;  // 0: timer i interrupts on irq + i
  uint32_t has_latch_regs;
  uint32_t ip_write_one_clears;
  uint16_t scaler_event_id;
  timer_listener *scaler_listeners;
  kestor_regs_params reg_params;
  register_list regs;
  debug_flags dbg;  // any = debug_on
  debug_command_registration dbg_cmd;
};

// The units are the machine's timer_units(), timer_unit_count() of them configured.

// The system's defaults: one unit at 0x80000300, 2 timers, first interrupt 8,
// separate interrupts; units 1-4 without base and interrupt; every unit with a
// 16-bit prescaler and write-one-to-clear interrupt-pending bits. Unit i gets
// index i; the system model renumbers the units of each kind when it builds them.
void timer_units_set_defaults();
// Settings of the start-up options; 0, or 1 (with a message) when refused.
int timer_unit_set_count(timer_unit *unit, uint32_t count);  // "-nrtimers" 2-7
int timer_unit_set_irq(timer_unit *unit, uint32_t irq);      // "-timerirqbase" 1-31
int timer_units_set_count(uint32_t count);                   // configured units, 0-5
// "-tarnelrc": every unit's interrupt-pending bits are written directly.
void timer_units_ip_direct_write();

// The record "kestor<index>" or "qvtimer<index>" (not yet registered).
device_record *timer_unit_device_new(timer_unit *unit);

// Device hooks.
int timer_unit_init(void *owner);
void timer_unit_reset(void *owner, device_record *record);
int timer_unit_debug_command(void *owner, int argc, char **argv);
const char *timer_unit_flag_names_kestor();
const char *timer_unit_flag_names_qvtimer();

// APB register window handlers (full bus address); both answer 0.
int timer_unit_read(void *owner, uint32_t address, uint32_t *out);
int timer_unit_write(void *owner, uint32_t address, uint32_t value);

// Interrupt hook: the controller tells every pulse and asserted source.
void timer_unit_latch(timer_unit *unit, int source);
// The same for every configured unit that latches (the controller's walk).
void timer_units_latch(int source);

// Queues (or removes) a timer's underflow from its counter and the prescaler.
void timer_schedule_underflow(timer_record *timer);
void timer_underflow_event(void *arg);
void timer_unit_scaler_event(void *arg);

// Listeners for other models; nothing in the system uses them.
void timer_listener_add(timer_unit *unit, int timer, timer_listener *listener);
void timer_listener_remove(timer_unit *unit, int timer, timer_listener *listener);
void timer_scaler_listener_add(timer_unit *unit, timer_listener *listener);
void timer_scaler_listener_remove(timer_unit *unit, timer_listener *listener);
uint32_t timer_value_read(timer_unit *unit, int timer);
// Calls every listener of a list; one-shot listeners leave it.
void timer_event_list_walk(timer_listener **list, timer_unit *unit, int timer);
