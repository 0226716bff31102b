// Timer units: prescaler phase as an epoch, counts computed on access,
// underflows as events, chaining and the latches of the QVTIMER kind.
#include "system/devices/timer.h"

#include <cstdio>

#include "core/event_queue.h"
#include "core/machine.h"
#include "core/output.h"
#include "system/apb.h"
#include "system/device_registry.h"
#include "system/devices/irqctrl.h"
#include "system/machine.h"
#include "system/pnp.h"
#include "system/register_listing.h"

namespace {

// These are the vendor and device ids that timer_unit_init gives to apb_pnp_add.
constexpr uint32_t PNP_VENDOR = 0x01;
constexpr uint32_t PNP_DEVICE_KESTOR = 0x011;
constexpr uint32_t PNP_DEVICE_QVTIMER = 0x038;

// These cfg fields are filled at reset with the unit's interrupt and its timer count.
constexpr reg_bitfield CFG_IRQ = reg_field_of(kestor_cfg_fields, "irq");
constexpr reg_bitfield CFG_TIMERS = reg_field_of(kestor_cfg_fields, "timers");

// The kind's names, texts and debug command.
struct kind_info {
  const char *lower;
  const char *upper;
  const char *description;
  const char *flag_prefix;
  uint32_t pnp_device;
  const char *subtimer_format;  // the timer part of the trace lines
  debug_command_desc command;
  const char *const *rules;
  debug_flag_bit flag;
};

const debug_flag_desc kKestorFlags[] = {
    {"KESTOR_ACC", "KESTOR_ACC         trace register accesses\n",
     "KESTOR_ACC         trace register accesses\n"},
};
const debug_flag_desc kQvtimerFlags[] = {
    {"QVTIMER_ACC", "QVTIMER_ACC         trace register accesses\n",
     "QVTIMER_ACC         trace register accesses\n"},
};
const char *const kKestorRules[] = {"c {} all list clean KESTOR_ACC", nullptr};
const char *const kQvtimerRules[] = {"c {} all list clean QVTIMER_ACC", nullptr};

// Entry 0 serves the Kestor kind and entry 1 the QVTIMER kind. kind_of picks entry 1 only for
// TIMER_KIND_QVTIMER.
const kind_info kKinds[2] = {
    {"kestor",
     "KESTOR",
     "Modular Timer Unit",
     "KESTOR_",
     PNP_DEVICE_KESTOR,
     "%s subtimer %i",
     {"kestor%u_dbg", kKestorFlags, 1},
     kKestorRules,
     DBG_KESTOR_ACC},
    {"qvtimer",
     "QVTIMER",
     "Timer Unit with Latches",
     "QVTIMER_",
     PNP_DEVICE_QVTIMER,
     "%s subtimer: %i",
     {"qvtimer%u_dbg", kQvtimerFlags, 1},
     kQvtimerRules,
     DBG_QVTIMER_ACC},
};

const kind_info &kind_of(const timer_unit *u) {
  return kKinds[u->kind == TIMER_KIND_QVTIMER ? 1 : 0];
}

// ---------------------------------------------------------------------------
// Time arithmetic. The prescaler ticks every R + 1 cycles at E + k(R + 1); the
// phase is taken with a floored modulo so that an epoch ahead of now (a scaler
// written above its reload) still gives a value within the period.

uint64_t period(const timer_unit *u) { return u->scaler_reload + 1; }

// For example, with reload 9 (period 10), epoch 105 and t 100: (100 − 105) % 10 is −5, which
// becomes phase 5. The scaler then reads 9 − 5 = 4, and the last tick was 95.
uint32_t phase_at(const timer_unit *u, uint32_t t) {
  const int64_t p = static_cast<int64_t>(period(u));
  int64_t m = (static_cast<int64_t>(t) - u->epoch) % p;
  if (m < 0) m += p;
  return static_cast<uint32_t>(m);
}

// This is the latest prescaler tick at or before t.
uint32_t last_tick(const timer_unit *u, uint32_t t) { return t - phase_at(u, t); }

uint32_t scaler_value(const timer_unit *u, uint32_t t) {
  return static_cast<uint32_t>(u->scaler_reload - phase_at(u, t));
}

// A chained timer does not count with time. The underflow of the timer before it decrements it.
bool running(const timer_record *t) {
  return (t->ctrl & TIMER_CTRL_EN) && !(t->ctrl & TIMER_CTRL_CH);
}

// Ticks are counted from start, which is always a tick time. For example, period 10, start 100 and
// now 135 give 3 ticks, so a stored count of 5 reads 2.
uint32_t count_at(const timer_record *t, uint32_t now) {
  if (!running(t)) return t->counter;
  const uint64_t ticks = static_cast<uint32_t>(now - t->start) / period(t->unit);
  return t->counter - static_cast<uint32_t>(ticks);
}

// Keeps a running timer's count exact across a change of the prescaler.
void fold(timer_record *t, uint32_t now) {
  // The count is fixed at now and start moves to the last tick, so counting goes on from there
  // under the new period. This must run before the scaler or its reload changes.
  if (!running(t)) return;
  t->counter = count_at(t, now);
  t->start = last_tick(t->unit, now);
}

void fold_all(timer_unit *u) {
  for (uint32_t i = 0; i < u->count; ++i) fold(&u->timers[i], sim_now());
}

// Each timer's underflow is scheduled again from the new phase and period.
void schedule_all(timer_unit *u) {
  for (uint32_t i = 0; i < u->count; ++i) timer_schedule_underflow(&u->timers[i]);
}

bool tracing(const timer_unit *u) {
  // Reads made by a register listing are not traced.
  return debug_flag_on(u->dbg, kind_of(u).flag) && !register_listing_active();
}

// "KESTOR0" or "KESTOR0 subtimer 1" / "QVTIMER0 subtimer: 1", then the
// register's trace name.
void trace(const timer_unit *u, int timer, const register_template *reg, bool write,
           uint32_t address, uint32_t value) {
  // Offsets without a register template are not traced.
  if (!reg || !tracing(u)) return;
  char who[160];
  if (timer < 0)
    std::snprintf(who, sizeof who, "%s", u->upper_name);
  else
    std::snprintf(who, sizeof who, kind_of(u).subtimer_format, u->upper_name, timer);
  if (write)
    sim_printf("%s: Writing %s register: [0x%08x]<-0x%08x\n", who, reg->trace, address, value);
  else
    sim_printf("%s: Reading %s register: [0x%08x]->0x%08x\n", who, reg->trace, address, value);
}

// Latches the counts when armed by a source already held by the controller.
void latch_check(timer_unit *u) {
  // Each source the controller holds is tried in turn. The first one that latches clears EL, so
  // the later sources do nothing.
  const uint32_t held = irq_pending_word();
  for (int source = 0; source < 32; ++source)
    if (held & (1u << source)) timer_unit_latch(u, source);
}

void ctrl_write(timer_record *t, uint32_t v) {
  const uint32_t now = sim_now();
  const bool was = running(t);
  const bool will = (v & TIMER_CTRL_EN) && !(v & TIMER_CTRL_CH);
  // A timer that stops keeps the count it has reached at now, and its pending underflow is
  // dropped.
  if (was && !will) {
    t->counter = count_at(t, now);
    event_remove_id(t->event_id);
  }
  // LD loads the reload value whether or not the timer runs.
  if (v & TIMER_CTRL_LD) t->counter = t->reload;
  constexpr uint32_t kStored = TIMER_CTRL_EN | TIMER_CTRL_RS | TIMER_CTRL_IE | TIMER_CTRL_CH;
  // In this mode IP is kept unless a 1 is written to it, which clears it. For example, IP set and
  // a write of 0 leaves it set. In the other mode IP takes the written bit.
  if (t->unit->ip_write_one_clears) {
    uint32_t ip = t->ctrl & TIMER_CTRL_IP;
    if (v & TIMER_CTRL_IP) ip = 0;
    t->ctrl = (v & kStored) | ip;
  } else {
    t->ctrl = v & (kStored | TIMER_CTRL_IP);
  }
  // The underflow is scheduled when the timer starts, or when it is reloaded while running. A
  // write that keeps a running timer running without LD keeps its pending event.
  if (will && (!was || (v & TIMER_CTRL_LD))) timer_schedule_underflow(t);
}

void unit_defaults(timer_unit *u) {
  // A unit starts with no address, 2 timers, a 16-bit prescaler and the Kestor kind.
  u->base = DEVICE_NO_ADDRESS;
  u->size = 0x100;
  u->count = 2;
  u->irq = 0;
  u->shared_irq = 0;
  u->scaler_bits = 16;
  u->ip_write_one_clears = 1;
  u->kind = TIMER_KIND_KESTOR;
  u->version = 0;
  u->has_latch_regs = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings

void timer_units_set_defaults() {
  // Every unit gets the defaults, but only unit 0 gets an address and interrupt 8, and only one
  // unit is counted.
  for (uint32_t i = 0; i < MAX_NUM_TIMERS; ++i) {
    unit_defaults(&timer_units()[i]);
    timer_units()[i].index = i;
  }
  timer_units()[0].base = 0x80000300u;
  timer_units()[0].irq = 8;
  timer_unit_count() = 1;
}

int timer_unit_set_count(timer_unit *unit, uint32_t count) {
  if (count < TIMER_MIN_COUNT || count > TIMER_MAX_COUNT) {
    sim_printf("Number of timers %u is not valid: it must lie between %u and %u\n", count,
               TIMER_MIN_COUNT, TIMER_MAX_COUNT);
    return 1;
  }
  unit->count = count;
  return 0;
}

int timer_unit_set_irq(timer_unit *unit, uint32_t irq) {
  if (irq < 1 || irq > 31) {
    sim_printf("Timer interrupt %u is not valid: it must lie between 1 and 31\n", irq);
    return 1;
  }
  unit->irq = irq;
  return 0;
}

int timer_units_set_count(uint32_t count) {
  // A count of 0 is accepted.
  if (count > MAX_NUM_TIMERS) return 1;
  timer_unit_count() = count;
  return 0;
}

void timer_units_ip_direct_write() {
  // This covers every unit, including units beyond the configured count.
  for (timer_unit &u : timer_units()) u.ip_write_one_clears = 0;
}

// ---------------------------------------------------------------------------
// Device record and hooks

const char *timer_unit_flag_names_kestor() { return " KESTOR_ACC"; }
const char *timer_unit_flag_names_qvtimer() { return " QVTIMER_ACC"; }

device_record *timer_unit_device_new(timer_unit *u) {
  const kind_info &k = kind_of(u);
  char name[160];
  std::snprintf(name, sizeof name, "%s%i", k.lower, static_cast<int>(u->index));
  device_record *d = device_record_new(name);
  // The unit is left without a device when creation fails.
  if (!d) return nullptr;
  d->owner = u;
  std::snprintf(d->description, sizeof d->description, "%s%i", k.description,
                static_cast<int>(u->index));
  std::snprintf(d->dbg_prefix, sizeof d->dbg_prefix, "%s", k.flag_prefix);
  d->base = u->base;
  d->regs = &u->regs;
  d->init = timer_unit_init;
  d->reset = timer_unit_reset;
  d->debug_command = timer_unit_debug_command;
  d->flag_names =
      u->kind == TIMER_KIND_QVTIMER ? timer_unit_flag_names_qvtimer : timer_unit_flag_names_kestor;
  // init maps u->device, so this must run before timer_unit_init.
  u->device = d;
  return d;
}

int timer_unit_init(void *owner) {
  auto *u = static_cast<timer_unit *>(owner);
  const kind_info &k = kind_of(u);
  std::snprintf(u->upper_name, sizeof u->upper_name, "%s%d", k.upper, static_cast<int>(u->index));
  std::snprintf(u->lower_name, sizeof u->lower_name, "%s%d", k.lower, static_cast<int>(u->index));
  // An out-of-range count or prescaler width falls back to a default instead of failing.
  if (u->count < TIMER_MIN_COUNT || u->count > TIMER_MAX_COUNT) u->count = TIMER_MIN_COUNT;
  if (u->scaler_bits < 1 || u->scaler_bits > 32) u->scaler_bits = 16;
  // For example, size 0x100 gives an offset mask of 0xFC. The 64-bit shift lets 32 prescaler bits
  // give 0xFFFFFFFF.
  u->addr_mask = (u->size - 1) & ~3u;
  u->scaler_mask = (uint64_t{1} << u->scaler_bits) - 1;

  // The interrupt controller tells the latching units of every interrupt.
  nivra_main().timer_latch = timer_units_latch;

  // A unit initialised again keeps its event types.
  if (!u->scaler_event_id)
    u->scaler_event_id = event_type_register_hidden(timer_unit_scaler_event, u);
  // A failed registration of the event type stops init.
  if (!u->scaler_event_id) return 1;
  u->scaler_listeners = nullptr;
  for (uint32_t i = 0; i < u->count; ++i) {
    timer_record *t = &u->timers[i];
    t->unit = u;
    t->index = i;
    // With a shared interrupt every timer uses the unit's interrupt. Otherwise they use
    // consecutive ones, so irq 8 with 2 timers gives 8 and 9.
    t->irq = u->shared_irq ? u->irq : u->irq + i;
    if (!t->event_id) t->event_id = event_type_register_hidden(timer_underflow_event, t);
    if (!t->event_id) return 1;
    t->listeners = nullptr;
  }

  if (int r = apb_map_device(nullptr, u->device, u->base, u->size, u, timer_unit_read,
                             timer_unit_write))
    return r;
  // A full plug&play table only hides the unit from software scanning for it.
  apb_pnp_add(PNP_VENDOR, k.pnp_device, u->version, u->irq, u->base, (0u - u->size) & 0xFFFFFu);

  // The register list is freed and built again on each init, so a changed base or count is
  // reflected.
  regs_list_free(u->regs);
  u->regs = nullptr;
  u->reg_params = kestor_regs_params{u->base, u->has_latch_regs, u->count, 0, 0, 0};
  // The builder hides ev, es and ee: the unit has none of them.
  regs_build_kestor(u->reg_params, &u->regs);
  // The dh field is hidden on each timer's control register.
  for (uint32_t i = 0; i < u->count; ++i) {
    const uint32_t ctrl = u->base + kestor_timer_group(i) + kestor_ctrl.address_offset;
    regs_hide_field(regs_find_by_address(u->regs, ctrl), "dh");
  }
  regs_set_all_callbacks(u->regs, read_word_be, u);

  char command[160];
  std::snprintf(command, sizeof command, "%s%d_dbg", k.lower, static_cast<int>(u->index));
  return debug_command_register(&u->dbg_cmd, command, k.command, timer_unit_debug_command, u,
                                k.rules);
}

void timer_unit_reset(void *owner, device_record *) {
  auto *u = static_cast<timer_unit *>(owner);
  const uint32_t now = sim_now();
  // The prescaler restarts from its full width at now. Each timer's reload register keeps its
  // value.
  u->scaler_reload = u->scaler_mask;
  u->epoch = now;
  u->cfg = CFG_TIMERS.put(CFG_IRQ.put(0, u->irq), u->count);
  // SI is set only when each timer has its own interrupt.
  if (!u->shared_irq) u->cfg |= TIMER_CFG_SI;
  u->latch_cfg = 0;
  for (uint32_t i = 0; i < u->count; ++i) {
    timer_record *t = &u->timers[i];
    t->ctrl = 0;
    t->counter = 0;
    t->latch = 0;
    t->start = last_tick(u, now);
    // Pending underflows are dropped, since the timers are now stopped.
    if (t->event_id) event_remove_id(t->event_id);
  }
}

int timer_unit_debug_command(void *owner, int argc, char **argv) {
  auto *u = static_cast<timer_unit *>(owner);
  return debug_command_run(kind_of(u).command, u->index, &u->dbg, argc, argv);
}

// ---------------------------------------------------------------------------
// Register window

int timer_unit_read(void *owner, uint32_t address, uint32_t *out) {
  auto *u = static_cast<timer_unit *>(owner);
  const uint32_t off = address & u->addr_mask;
  const uint32_t now = sim_now();
  uint32_t v = 0;
  // Unit registers lie below the first timer group. Timer i's group is at (i + 1) ×
  // KESTOR_GROUP_SIZE.
  if (off < kestor_timer_group(0)) {
    switch (off) {
      case kestor_scaler.address_offset: v = scaler_value(u, now); break;
      case kestor_scaler_reload.address_offset:
        v = static_cast<uint32_t>(u->scaler_reload & u->scaler_mask);
        break;
      case kestor_cfg.address_offset: v = u->cfg; break;
      case kestor_latch_cfg.address_offset: v = u->latch_cfg; break;
      default: break;
    }
    trace(u, -1, regs_template_at(kestor_unit_regs, off), false, address, v);
  } else {
    const uint32_t i = off / KESTOR_GROUP_SIZE - 1;
    const uint32_t reg = off % KESTOR_GROUP_SIZE;
    // Groups beyond the timer count read 0 and are not traced.
    if (i < u->count) {
      const timer_record *t = &u->timers[i];
      switch (reg) {
        case kestor_count.address_offset: v = count_at(t, now); break;
        case kestor_reload.address_offset: v = t->reload; break;
        case kestor_ctrl.address_offset: v = t->ctrl; break;
        case kestor_latch.address_offset: v = t->latch; break;
        default: break;
      }
      trace(u, static_cast<int>(i), regs_template_at(kestor_timer_regs, reg), false, address, v);
    }
  }
  *out = v;
  return 0;
}

int timer_unit_write(void *owner, uint32_t address, uint32_t value) {
  auto *u = static_cast<timer_unit *>(owner);
  const uint32_t off = address & u->addr_mask;
  const uint32_t now = sim_now();
  if (off < kestor_timer_group(0)) {
    trace(u, -1, regs_template_at(kestor_unit_regs, off), true, address, value);
    switch (off) {
      case kestor_scaler.address_offset: {
        // The epoch is chosen so that the scaler reads the written value at now. For example, with
        // R 9, value 3 and now 100, the epoch is 94, the phase is 6, and the scaler reads 3.
        fold_all(u);
        const int64_t r = static_cast<int64_t>(u->scaler_reload);
        u->epoch = static_cast<int64_t>(value & u->scaler_mask) + now - r;
        schedule_all(u);
        // The prescaler event is set again for the next tick only when removing it reports that
        // one was pending.
        if (event_remove_id(u->scaler_event_id))
          revent_prearg(u->scaler_event_id, u->scaler_reload - phase_at(u, now));
        break;
      }
      case kestor_scaler_reload.address_offset:
        fold_all(u);
        u->scaler_reload = value & u->scaler_mask;
        // The prescaler period restarts at now with the new reload.
        u->epoch = now;
        schedule_all(u);
        break;
      case kestor_cfg.address_offset:
        if (u->kind != TIMER_KIND_QVTIMER) break;
        // Only the QVTIMER kind takes cfg writes, and only the EL bit. An interrupt already held
        // can latch at once.
        u->cfg = (u->cfg & ~TIMER_CFG_EL) | (value & TIMER_CFG_EL);
        latch_check(u);
        break;
      case kestor_latch_cfg.address_offset:
        if (u->kind != TIMER_KIND_QVTIMER) break;
        u->latch_cfg = value;
        latch_check(u);
        break;
      default: break;
    }
    return 0;
  }
  const uint32_t i = off / KESTOR_GROUP_SIZE - 1;
  const uint32_t reg = off % KESTOR_GROUP_SIZE;
  // Writes to groups beyond the timer count are ignored.
  if (i >= u->count) return 0;
  timer_record *t = &u->timers[i];
  trace(u, static_cast<int>(i), regs_template_at(kestor_timer_regs, reg), true, address, value);
  switch (reg) {
    case kestor_count.address_offset:
      t->counter = value;
      // A running timer counts down from the new value starting at the next tick.
      timer_schedule_underflow(t);
      break;
    case kestor_reload.address_offset: t->reload = value; break;
    case kestor_ctrl.address_offset: ctrl_write(t, value); break;
    default: break;  // the latch is read-only
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Events

void timer_schedule_underflow(timer_record *t) {
  if (!t->event_id) return;
  event_remove_id(t->event_id);
  if (!running(t)) return;
  const timer_unit *u = t->unit;
  const uint32_t now = sim_now();
  // For example, with period 10, phase 3 and count 2, the next tick comes in 7 cycles and two more
  // periods follow, giving 27 cycles.
  const uint64_t p = period(u);
  // 64-bit: a long count lies beyond the queue's range and is refused there.
  const uint64_t delay =
      t->counter > (UINT64_MAX - p) / p ? UINT64_MAX : p * t->counter + (p - phase_at(u, now));
  // start is set to the last tick, which count_at counts from.
  t->start = last_tick(u, now);
  revent_prearg(t->event_id, delay);
}

void timer_underflow_event(void *arg) {
  auto *t = static_cast<timer_record *>(arg);
  timer_unit *u = t->unit;
  // The loop runs the cascade. A chained timer that is at 0 underflows as well and becomes t for
  // the next pass.
  for (;;) {
    // IP is set whether or not IE allows the pulse.
    if (t->ctrl & TIMER_CTRL_IE) device_irq_pulse(static_cast<int>(t->irq));
    t->ctrl |= TIMER_CTRL_IP;
    if (t->ctrl & TIMER_CTRL_RS) {
      t->counter = t->reload;
      timer_schedule_underflow(t);
    } else {
      // Without RS the timer stops and reads 0xFFFFFFFF.
      t->ctrl &= ~TIMER_CTRL_EN;
      t->counter = 0xFFFFFFFFu;
    }
    timer_event_list_walk(&t->listeners, u, static_cast<int>(t->index));
    // The next timer, when chained, counts this underflow.
    const uint32_t next = t->index + 1;
    if (next >= u->count) return;
    timer_record *c = &u->timers[next];
    if (!(c->ctrl & TIMER_CTRL_EN) || !(c->ctrl & TIMER_CTRL_CH)) return;
    // A nonzero chained count only decrements, which ends the cascade.
    if (c->counter != 0) {
      --c->counter;
      return;
    }
    c->counter = 0xFFFFFFFFu;
    t = c;
  }
}

void timer_unit_scaler_event(void *arg) {
  auto *u = static_cast<timer_unit *>(arg);
  timer_event_list_walk(&u->scaler_listeners, u, -1);
  // The prescaler event repeats once per period only while listeners remain.
  if (u->scaler_listeners)
    revent_prearg(u->scaler_event_id, (u->scaler_reload & u->scaler_mask) + 1);
}

// ---------------------------------------------------------------------------
// Latches

void timer_unit_latch(timer_unit *u, int source) {
  if (source < 0 || source >= 32) return;
  // Latching needs both EL and the source's bit in latch_cfg. Every timer's current count is
  // captured, then EL is cleared, so each enable latches once.
  if (!(u->cfg & TIMER_CFG_EL) || !(u->latch_cfg & (1u << source))) return;
  const uint32_t now = sim_now();
  for (uint32_t i = 0; i < u->count; ++i) u->timers[i].latch = count_at(&u->timers[i], now);
  u->cfg &= ~TIMER_CFG_EL;
}

void timer_units_latch(int source) {
  // The loop is bounded by both the configured count and the array size.
  for (uint32_t i = 0; i < timer_unit_count() && i < MAX_NUM_TIMERS; ++i)
    if (timer_units()[i].kind == TIMER_KIND_QVTIMER) timer_unit_latch(&timer_units()[i], source);
}

// ---------------------------------------------------------------------------
// Listeners

void timer_event_list_walk(timer_listener **list, timer_unit *unit, int timer) {
  // link points at the slot that holds the current listener.
  timer_listener **link = list;
  while (timer_listener *l = *link) {
    // Unlinked before the call, so that a listener may add itself again.
    if (l->one_shot) *link = l->next;
    if (l->callback) l->callback(l->user, unit, timer);
    if (!l->one_shot) link = &l->next;
  }
}

namespace {

// Only the first match is unlinked. A listener that is absent leaves the list unchanged.
void list_remove(timer_listener **list, timer_listener *listener) {
  for (timer_listener **link = list; *link; link = &(*link)->next) {
    if (*link == listener) {
      *link = listener->next;
      listener->next = nullptr;
      return;
    }
  }
}

bool valid_timer(const timer_unit *u, int timer) {
  return u && timer >= 0 && static_cast<uint32_t>(timer) < u->count;
}

}  // namespace

void timer_listener_add(timer_unit *unit, int timer, timer_listener *listener) {
  if (!valid_timer(unit, timer) || !listener) return;
  // The new listener goes to the head, so it is called first on the next underflow.
  listener->next = unit->timers[timer].listeners;
  unit->timers[timer].listeners = listener;
}

void timer_listener_remove(timer_unit *unit, int timer, timer_listener *listener) {
  if (!valid_timer(unit, timer) || !listener) return;
  list_remove(&unit->timers[timer].listeners, listener);
}

void timer_scaler_listener_add(timer_unit *unit, timer_listener *listener) {
  if (!unit || !listener) return;
  // Only the first listener starts the prescaler event, set for the next tick. For example, a
  // scaler reading 4 fires in 5 cycles.
  const bool idle = unit->scaler_listeners == nullptr;
  listener->next = unit->scaler_listeners;
  unit->scaler_listeners = listener;
  // The prescaler event runs only while someone listens: the next tick.
  if (idle && unit->scaler_event_id) {
    event_remove_id(unit->scaler_event_id);
    revent_prearg(unit->scaler_event_id, scaler_value(unit, sim_now()) + 1);
  }
}

void timer_scaler_listener_remove(timer_unit *unit, timer_listener *listener) {
  if (!unit || !listener) return;
  list_remove(&unit->scaler_listeners, listener);
  // Removing the last listener stops the prescaler event.
  if (!unit->scaler_listeners && unit->scaler_event_id) event_remove_id(unit->scaler_event_id);
}

uint32_t timer_value_read(timer_unit *unit, int timer) {
  // A bad unit or timer reads 0, the same as a count of 0.
  if (!valid_timer(unit, timer)) return 0;
  return count_at(&unit->timers[timer], sim_now());
}
