// APB UART (Orbux core): registers, FIFOs, receiver and transmitter, timing,
// interrupts and the device hooks.
#include "system/devices/uart.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/cpu_config.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "core/output.h"
#include "regs/registers/orbux_regs.h"
#include "system/amba_bus.h"
#include "system/apb.h"
#include "system/device_registry.h"
#include "system/devices/irqctrl.h"
#include "system/devices/uart_backend.h"
#include "system/machine.h"
#include "system/pnp.h"
#include "system/register_listing.h"

namespace {

// Plug-and-play identification that orbux_init passes to apb_pnp_add together with the interrupt
// and the base address.
constexpr uint32_t PNP_VENDOR = 1;
constexpr uint32_t PNP_DEVICE = 0x00C;
constexpr uint32_t PNP_VERSION = 1;
// Control bits software changes; the FIFO interrupt enables only with FIFOs.
constexpr uint32_t CTRL_MASK_NO_FIFO = UART_CTRL_RE | UART_CTRL_TE | UART_CTRL_RI | UART_CTRL_TI |
                                       UART_CTRL_PS | UART_CTRL_PE | UART_CTRL_FL | UART_CTRL_LB;
// Chosen as ctrl_write_mask by orbux_init when the UART has a FIFO; version 3 and later also adds
// NS to either mask.
constexpr uint32_t CTRL_MASK_FIFO = CTRL_MASK_NO_FIFO | UART_CTRL_TF | UART_CTRL_RF;
// A change to any of these bits recomputes the bit timing, and tells the model of a new frame
// while the receiver or transmitter stays enabled.
constexpr uint32_t FRAME_BITS = UART_CTRL_NS | UART_CTRL_PE | UART_CTRL_PS;

// Each entry gives a flag name and two help texts; the count of 4 in DEBUG_COMMAND must match the
// number of entries here.
constexpr debug_flag_desc FLAG_DESCS[] = {
    {"ORBUX_ACC", "ORBUX_ACC         trace register accesses\n",
     "ORBUX_ACC         trace register accesses\n"},
    {"ORBUX_IRQ", "ORBUX_IRQ         trace interrupt generation\n",
     "ORBUX_IRQ         trace interrupt generation\n"},
    {"ORBUX_RX", "ORBUX_RX          trace reception\n", "ORBUX_RX          trace reception\n"},
    {"ORBUX_TX", "ORBUX_TX          trace transmission\n",
     "ORBUX_TX          trace transmission\n"},
};
constexpr debug_command_desc DEBUG_COMMAND{"uart%u_dbg", FLAG_DESCS, 4};
// The rule list ends with nullptr.
constexpr const char *COMPLETION_RULES[] = {
    "c {} all list clean ORBUX_ACC ORBUX_IRQ ORBUX_RX ORBUX_TX", nullptr};

bool dbg(const uart_state *u, debug_flag_bit b) { return debug_flag_on(u->dbg, b); }
bool verbose() { return core_config().verbose >= 1; }
bool fl_on(const uart_state *u) { return (u->ctrl & UART_CTRL_FL) != 0; }

// With depth 8 this is 4, so RH is set from 4 received bytes upward and TH while fewer than 4
// wait; with depth 1 it is 0, so RH is always set and TH never.
uint32_t half(const uart_state *u) { return u->fifo_depth / 2; }

void set_status(uart_state *u, uint32_t bit, bool on) {
  if (on)
    u->status |= bit;
  else
    u->status &= ~bit;
}

// The count is masked before it is shifted, so a count wider than the field cannot spill into
// neighbouring status bits.
void set_count(uart_state *u, uint32_t shift, uint32_t count) {
  u->status = (u->status & ~(UART_ST_CNT_MASK << shift)) | ((count & UART_ST_CNT_MASK) << shift);
}

// Link-model slots of the current model.
void model_event(uart_state *u, int code) {
  // Each model slot is optional; with no model or a null slot the call does nothing, and
  // model_status then reports 0, meaning the transmitter is not held.
  if (u->model && u->model->event) u->model->event(u->model_ctx, code);
}
void model_rx_avail(uart_state *u, int room, int recheck) {
  if (u->model && u->model->rx_avail) u->model->rx_avail(u->model_ctx, room, recheck);
}
void model_tx_avail(uart_state *u, int pending) {
  if (u->model && u->model->tx_avail) u->model->tx_avail(u->model_ctx, pending);
}
int model_status(uart_state *u) {
  return u->model && u->model->status ? u->model->status(u->model_ctx) : 0;
}

// Used for the RI and TI interrupts and framing errors: one pulse per event, with no level kept.
void edge_irq(uart_state *u, const char *reason) {
  if (dbg(u, DBG_ORBUX_IRQ))
    sim_printf("ORBUX%i: Generating edge irq %d due to %s\n", static_cast<int>(u->index),
               static_cast<int>(u->irq), reason);
  device_irq_pulse(static_cast<int>(u->irq));
}

// The level output: the OR of both halves holds the source through the holder bit.
void set_levels(uart_state *u, uint8_t rx, uint8_t tx) {
  const uint8_t old_rx = u->rx_level, old_tx = u->tx_level;
  // Nothing to do when neither half changes.
  if (old_rx == rx && old_tx == tx) return;
  const int old_level = (old_rx | old_tx) ? 1 : 0;
  const int level = (rx | tx) ? 1 : 0;
  u->rx_level = rx;
  u->tx_level = tx;
  if (dbg(u, DBG_ORBUX_IRQ))
    sim_printf("ORBUX%i: level irq %d level %d->%d (rx: %d->%d, tx: %d->%d)\n",
               static_cast<int>(u->index), static_cast<int>(u->irq), old_level, level, old_rx, rx,
               old_tx, tx);
  // The holder is told only when the OR changes; for example, rx going 1 to 0 while tx stays 1
  // keeps the level at 1 and makes no call.
  if (old_level != level)
    irq_set_holder(static_cast<int>(u->irq), static_cast<int>(u->holder), level);
}

// A size of 0 becomes 1 so the modulo in fifo_push and fifo_pop never divides by zero; wrapping
// uses size, not the length of the data array.
void fifo_clear(uart_fifo *f, uint32_t size) {
  std::memset(f->data, 0, sizeof f->data);
  f->rd = f->wr = f->count = 0;
  f->size = static_cast<uint8_t>(size ? size : 1);
}
// No room check here: callers test count against fifo_depth before pushing.
void fifo_push(uart_fifo *f, uint8_t b) {
  f->data[f->wr] = b;
  f->wr = static_cast<uint8_t>((f->wr + 1) % f->size);
  f->count++;
}
// No empty check here: orbux_data_read returns early on an empty FIFO, and tx_move_next runs only
// while TE is clear.
uint8_t fifo_pop(uart_fifo *f) {
  const uint8_t b = f->data[f->rd];
  f->rd = static_cast<uint8_t>((f->rd + 1) % f->size);
  f->count--;
  return b;
}

// Derives DR, RF, RH and the receive count from the FIFO count; RH is also forced on when the FIFO
// is full.
void rx_fifo_status(uart_state *u) {
  const uint32_t count = u->rx.count;
  set_count(u, UART_ST_RCNT_SHIFT, count);
  set_status(u, UART_ST_DR, count > 0);
  const bool full = count == u->fifo_depth;
  set_status(u, UART_ST_RF, full);
  set_status(u, UART_ST_RH, full || count >= half(u));
}

// Derives TE, TF, TH and the transmit count; in FIFO mode TE means the FIFO is empty, which
// tx_byte_waits relies on.
void tx_fifo_status(uart_state *u) {
  const uint32_t count = u->tx.count;
  set_count(u, UART_ST_TCNT_SHIFT, count);
  set_status(u, UART_ST_TE, count == 0);
  set_status(u, UART_ST_TF, count == u->fifo_depth);
  set_status(u, UART_ST_TH, count < half(u));
}

// A clear TE means a byte waits in the hold register or the FIFO, in both modes.
bool tx_byte_waits(const uart_state *u) { return (u->status & UART_ST_TE) == 0; }

// Moves the next waiting byte into the empty transmit shift register.
void tx_move_next(uart_state *u) {
  const uint32_t old = u->status;
  if (orbux_has_fifo(u)) {
    u->tx_shift = fifo_pop(&u->tx);
    tx_fifo_status(u);
  } else {
    u->tx_shift = u->tx_hold;
    u->status |= UART_ST_TE;
  }
  u->status &= ~UART_ST_TS;
  // TE flips only when the last waiting byte moved, e.g. the FIFO count went from 1 to 0 or the
  // hold register emptied, so TI fires once per emptying.
  if ((u->ctrl & UART_CTRL_TI) && ((old ^ u->status) & UART_ST_TE)) edge_irq(u, "tx");
  // Popping can only lower the count, so a TH change here is a fall below half, which raises the
  // transmit level.
  if ((u->ctrl & UART_CTRL_TF) && ((old ^ u->status) & UART_ST_TH)) set_levels(u, u->rx_level, 1);
}

// Bytes still to send, counting the shift register, and 0 whenever the shift register is empty: a
// loaded shift register with 3 FIFO bytes gives 4; without FIFO a loaded hold register gives 2.
int tx_pending(const uart_state *u) {
  if (u->status & UART_ST_TS) return 0;
  if (orbux_has_fifo(u)) return u->tx.count + 1;
  return (u->status & UART_ST_TE) ? 1 : 2;
}

// Reads the next byte without changing any state; with an empty FIFO it returns whatever stale
// byte sits at rd.
uint32_t data_peek(const uart_state *u) {
  return orbux_has_fifo(u) ? u->rx.data[u->rx.rd] : u->rx_hold;
}

// Without FIFO, the byte waiting in the shift register moves into the hold register and the model
// is told of 1 free place; otherwise DR clears and 2 places are free.
uint32_t orbux_data_read(uart_state *u) {
  if (!orbux_has_fifo(u)) {
    const uint32_t result = u->rx_hold;
    if (!u->rx_shift_empty) {
      u->rx_hold = u->rx_shift;
      u->rx_shift_empty = 1;
      model_rx_avail(u, 1, fl_on(u) ? 1 : 0);
    } else {
      u->status &= ~UART_ST_DR;
      model_rx_avail(u, 2, 0);
    }
    return result;
  }
  const uint32_t result = u->rx.data[u->rx.rd];
  // An empty FIFO gives the stale byte at rd and changes nothing, so neither status nor the model
  // is touched.
  if (u->rx.count == 0) return result;
  const uint32_t old = u->status;
  fifo_pop(&u->rx);
  // A read ends any flow reservation made by orbux_rx_write_start.
  bool released = u->flow_reserved != 0;
  // The byte waiting in the shift register refills the place just freed, so received order is
  // kept.
  if (!u->rx_shift_empty) {
    fifo_push(&u->rx, u->rx_shift);
    u->rx_shift_empty = 1;
    if (fl_on(u)) released = true;
  }
  if (released) u->flow_reserved = 0;
  rx_fifo_status(u);
  // Free FIFO places plus the now-empty shift register: depth 8 with 5 bytes left reports 4.
  model_rx_avail(u, static_cast<int>(u->fifo_depth - u->rx.count + 1), released ? 1 : 0);
  // A read never raises the count, so an RH change here is a fall below half, which lowers the
  // receive level.
  if ((u->ctrl & UART_CTRL_RE) && (u->ctrl & UART_CTRL_RF) && ((old ^ u->status) & UART_ST_RH))
    set_levels(u, 0, u->tx_level);
  return result;
}

void orbux_data_write(uart_state *u, uint32_t value) {
  const uint8_t v = static_cast<uint8_t>(value);
  // With flow control on, a nonzero model status holds the transmitter, so the byte must wait.
  const bool held = fl_on(u) && model_status(u) != 0;
  const uint32_t old = u->status;
  const bool te_on = (u->ctrl & UART_CTRL_TE) != 0;
  int pending;
  if (orbux_has_fifo(u)) {
    // A write to a full FIFO replaces the newest byte (depth 8 with wr 3 rewrites slot 2), leaves
    // the count alone and tells the model nothing.
    if (u->tx.count == u->fifo_depth) {
      u->tx.data[(u->tx.wr + u->tx.size - 1) % u->tx.size] = v;
      return;
    }
    // Straight into the shift register only past an empty FIFO, so that
    // bytes leave in the order they were written.
    if (!held && (u->status & UART_ST_TS) && te_on && u->tx.count == 0) {
      u->tx_shift = v;
      u->status &= ~UART_ST_TS;
      if (u->ctrl & UART_CTRL_TI) edge_irq(u, "tx");
      pending = 1;
    } else {
      fifo_push(&u->tx, v);
      tx_fifo_status(u);
      // Bytes in the FIFO plus one when the shift register is loaded.
      pending = u->tx.count + ((u->status & UART_ST_TS) ? 0 : 1);
    }
  } else if (held || !te_on) {
    u->tx_hold = v;
    u->status &= ~UART_ST_TE;
    pending = (u->status & UART_ST_TS) ? 1 : 2;
  } else if (u->status & UART_ST_TS) {
    u->tx_shift = v;
    u->status &= ~UART_ST_TS;
    if (u->ctrl & UART_CTRL_TI) edge_irq(u, "tx");
    pending = 1;
  } else {
    u->tx_hold = v;
    u->status &= ~UART_ST_TE;
    pending = 2;
  }
  // Pushing can only raise the count, so a TH change here is a rise to half or more, which lowers
  // the transmit level.
  if (te_on && (u->ctrl & UART_CTRL_TF) && ((old ^ u->status) & UART_ST_TH))
    set_levels(u, u->rx_level, 0);
  model_tx_avail(u, pending);
}

// Selects which of the two models created in orbux_init receives events, availability notices and
// status queries.
void switch_model(uart_state *u, bool loopback) {
  if (loopback) {
    u->model = u->loopback;
    u->model_ctx = u->loopback_ctx;
  } else {
    u->model = u->backend;
    u->model_ctx = u->backend_ctx;
  }
}

void orbux_ctrl_write(uart_state *u, uint32_t value) {
  const uint32_t before = u->ctrl;
  // Only bits in ctrl_write_mask follow the written value; the rest, such as FA set at reset, keep
  // their current value.
  const uint32_t changed = (value ^ before) & u->ctrl_write_mask;
  u->ctrl = before ^ changed;
  const uint32_t now = u->ctrl;

  if (changed & FRAME_BITS) orbux_update_baud(u);
  // When an enable changes, the level half is recomputed from the current RH or TH, so enabling
  // with a half-full FIFO raises the level at once.
  if (changed & (UART_CTRL_RE | UART_CTRL_RF)) {
    const bool on = (now & UART_CTRL_RE) && (now & UART_CTRL_RF);
    set_levels(u, on && (u->status & UART_ST_RH) ? 1 : 0, u->tx_level);
  }
  if (changed & (UART_CTRL_TE | UART_CTRL_TF)) {
    const bool on = (now & UART_CTRL_TE) && (now & UART_CTRL_TF);
    set_levels(u, u->rx_level, on && (u->status & UART_ST_TH) ? 1 : 0);
  }
  const uint32_t enables = UART_CTRL_RE | UART_CTRL_TE;
  // Frame and flow events reach the model only when at least one of RE and TE was enabled both
  // before and after the write.
  if ((before & enables) && (now & enables)) {
    if (changed & FRAME_BITS) {
      orbux_update_baud(u);
      model_event(u, UART_EV_FRAME);
    }
    if (changed & UART_CTRL_FL)
      model_event(u, (now & UART_CTRL_FL) ? UART_EV_FLOW_ON : UART_EV_FLOW_OFF);
  }
  // The loop-back event goes to the old model, the models switch, then it goes to the new one; the
  // early return means RE and TE changes in the same write send no RX or TX events.
  if (changed & UART_CTRL_LB) {
    const int code = (now & UART_CTRL_LB) ? UART_EV_LB_ON : UART_EV_LB_OFF;
    model_event(u, code);
    switch_model(u, (now & UART_CTRL_LB) != 0);
    model_event(u, code);
    return;
  }
  if (changed & UART_CTRL_RE) model_event(u, (now & UART_CTRL_RE) ? UART_EV_RX_ON : UART_EV_RX_OFF);
  if (changed & UART_CTRL_TE) {
    if (!(now & UART_CTRL_TE)) {
      model_event(u, UART_EV_TX_OFF);
    } else {
      model_event(u, UART_EV_TX_ON);
      // Enabling the transmitter loads a waiting byte into the shift register and, if anything is
      // pending, tells the model.
      const int pending = orbux_tx_load_shift(u);
      if (pending > 0) model_tx_avail(u, pending);
    }
  }
}

void scaler_write(uart_state *u, uint32_t value) {
  // Masked to the configured width: with 12 bits, writing 0x12345 stores 0x345; rewriting the same
  // value changes nothing and sends no event.
  const uint32_t v = value & u->scaler_mask;
  if (v == u->scaler) return;
  u->scaler = v;
  orbux_update_baud(u);
  model_event(u, UART_EV_SCALER);
}

void print_access(const uart_state *u, const register_template &reg, bool write, uint32_t address,
                  uint32_t value) {
  if (write)
    sim_printf("ORBUX%i: Writing %s register: [0x%08x]<-0x%08x\n", static_cast<int>(u->index),
               reg.trace, address, value);
  else
    sim_printf("ORBUX%i: Reading %s register: [0x%08x]->0x%08x\n", static_cast<int>(u->index),
               reg.trace, address, value);
}

void trace_access(const uart_state *u, const register_template &reg, bool write, uint32_t address,
                  uint32_t value) {
  // Silent while a register listing runs; the listing views print the access themselves when
  // ORBUX_ACC is on.
  if (register_listing_active() || !dbg(u, DBG_ORBUX_ACC)) return;
  print_access(u, reg, write, address, value);
}

// Register-listing views: no side effects, but the access is traced.
uint32_t data_view(void *user, uint32_t address) {
  auto *u = static_cast<uart_state *>(user);
  const uint32_t v = data_peek(u);
  if (dbg(u, DBG_ORBUX_ACC)) print_access(u, orbux_data, false, address, v);
  return v;
}
uint32_t status_view(void *user, uint32_t address) {
  auto *u = static_cast<uart_state *>(user);
  if (dbg(u, DBG_ORBUX_ACC)) print_access(u, orbux_status, false, address, u->status);
  return u->status;
}

// Only powers of two from 1 to 32.
bool valid_depth(uint32_t d) { return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32; }

// FA at reset shows software that a FIFO is present; a depth of 1 counts as no FIFO only if
// orbux_has_fifo says so.
uint32_t reset_ctrl(const uart_state *u) { return orbux_has_fifo(u) ? UART_CTRL_FA : 0; }
// An empty transmitter; an empty FIFO is also less than half full.
uint32_t reset_status(const uart_state *u) {
  return UART_ST_TS | UART_ST_TE | (orbux_has_fifo(u) ? UART_ST_TH : 0);
}

}  // namespace

// Two UARTs are configured; the others have no address or interrupt, which orbux_config_check
// reports if the count is raised. A connected value of -1 selects the slow backend in orbux_init.
void orbux_set_defaults() {
  for (int i = 0; i < UART_MAX; ++i) {
    uart_config &c = uart_configs()[i];
    c.address = i == 0 ? 0x80000100u : i == 1 ? 0x80000900u : 0;
    c.irq = i == 0 ? 2 : i == 1 ? 3 : 0;
    c.fifo_depth = 8;
    c.scaler_bits = 12;
    c.version = 3;
    c.connected = -1;
    c.terminals = nullptr;
  }
  uart_count() = 2;
}

device_record *orbux_device_new(int index) {
  // Out-of-range indices give nullptr, as does a failed device_record_new.
  if (index < 0 || index >= UART_MAX) return nullptr;
  uart_state *u = &uart_states()[index];
  char name[32];
  std::snprintf(name, sizeof name, "uart%i", index);
  device_record *d = device_record_new(name);
  if (!d) return nullptr;
  u->index = static_cast<uint32_t>(index);
  d->owner = u;
  std::snprintf(d->description, sizeof d->description, "Generic APB UART %i", index);
  std::snprintf(d->dbg_prefix, sizeof d->dbg_prefix, "ORBUX_");
  // The base is copied from the configuration at creation time, so a later configuration change
  // does not move the record's base.
  d->base = uart_configs()[index].address;
  d->regs = &u->regs;
  d->init = orbux_init;
  d->post_init = orbux_post_init;
  d->pre_reset = orbux_pre_reset;
  d->reset = orbux_reset;
  d->debug_command = orbux_debug_command;
  d->flag_names = orbux_flag_names;
  u->device = d;
  return d;
}

// Reports every configured UART's errors instead of stopping at the first, and returns 1 if any
// was found; every UART also gets the terminal set.
int orbux_config_check(aterm_set *terminals) {
  int result = 0;
  for (uint32_t i = 0; i < uart_count() && i < UART_MAX; ++i) {
    uart_config &c = uart_configs()[i];
    c.terminals = terminals;
    // A depth of 0 silently becomes 1, while any other invalid depth is reported and also forced
    // to 1.
    if (c.fifo_depth == 0) c.fifo_depth = 1;
    if (!valid_depth(c.fifo_depth)) {
      sim_printf("Error: UART %d FIFO size invalid\n", static_cast<int>(i));
      c.fifo_depth = 1;
      result = 1;
    }
    if (c.address == 0) {
      sim_printf("Error: UART %d lacks base address\n", static_cast<int>(i));
      result = 1;
    }
    if (c.irq == 0) {
      sim_printf("Error: UART %d lacks irq\n", static_cast<int>(i));
      result = 1;
    }
  }
  return result;
}

int orbux_init(void *owner) {
  auto *u = static_cast<uart_state *>(owner);
  const uart_config &c = uart_configs()[u->index];
  u->base = c.address;
  u->irq = c.irq;
  u->terminals = c.terminals;
  u->fifo_depth = valid_depth(c.fifo_depth) ? c.fifo_depth : 1;
  u->version = c.version;
  u->connected = c.connected;
  // Each init allocates a new holder for this UART's level output on its interrupt source.
  u->holder = static_cast<uint32_t>(irq_holder_alloc());
  // Widths above 32 are clamped, and 32 uses an all-ones mask because shifting 1u by 32 is
  // undefined; 12 bits gives 0xFFF.
  const uint32_t bits = c.scaler_bits > 32 ? 32 : c.scaler_bits;
  u->scaler_mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  u->ctrl_write_mask = orbux_has_fifo(u) ? CTRL_MASK_FIFO : CTRL_MASK_NO_FIFO;
  if (u->version >= 3) u->ctrl_write_mask |= UART_CTRL_NS;
  fifo_clear(&u->rx, u->fifo_depth);
  fifo_clear(&u->tx, u->fifo_depth);
  u->rx_shift_empty = 1;
  u->status = reset_status(u);
  u->ctrl = reset_ctrl(u);

  int paced;
  // Fast mode uses unpaced fast models; otherwise a connected value of -1 selects the slow backend
  // and any other value the dc backend.
  if (uart_fast_mode()) {
    u->backend = &uart_fast_backend_ops;
    u->loopback = &uart_fast_loopback_ops;
    paced = 0;
  } else {
    u->backend = u->connected == -1 ? &uart_slow_backend_ops : &uart_dc_backend_ops;
    u->loopback = &uart_loopback_ops;
    paced = 1;
  }
  // No model is active until orbux_system_reset chooses one; the model_ helpers do nothing
  // meanwhile.
  u->model = nullptr;
  u->model_ctx = nullptr;
  u->loopback_ctx = u->loopback->init(u, paced);
  // Init fails with 1 if either model context cannot be created.
  if (!u->loopback_ctx) return 1;
  u->backend_ctx = u->backend->init(u, paced);
  if (!u->backend_ctx) return 1;

  // Freeing any earlier list lets a repeated init rebuild it without keeping the old one.
  regs_list_free(u->regs);
  u->regs = nullptr;
  // The listing always describes the FIFO layout, whatever the depth.
  const orbux_regs_params params{u->base, 0, 0};
  regs_build_orbux(params, &u->regs);
  // Data and status go through the side-effect-free views; ctrl and scaler are read as plain
  // words.
  regs_set_callback(u->regs, orbux_data.name, data_view, u);
  regs_set_callback(u->regs, orbux_status.name, status_view, u);
  regs_set_callback(u->regs, orbux_ctrl.name, read_word_be, u);
  regs_set_callback(u->regs, orbux_scaler.name, read_word_be, u);
  register_desc *ctrl = regs_find_by_name(u->regs, orbux_ctrl.name);
  for (const char *f : {"db", "di", "bi", "si", "ns"}) regs_hide_field(ctrl, f);

  // The second argument is the window's address mask: a 0x100 window would give 0xFFF00.
  if (int r = apb_pnp_add(PNP_VENDOR, PNP_DEVICE, PNP_VERSION, u->irq, u->base,
                          (0u - UART_WINDOW_SIZE) & 0xFFFFFu))
    return r;
  // Maps the window on the innermost bus holding the base, so bus accesses reach orbux_read and
  // orbux_write with this state.
  if (int r = apb_map_device(bus_innermost(u->base), u->device, u->base, UART_WINDOW_SIZE, u,
                             orbux_read, orbux_write))
    return r;
  char name[32];
  std::snprintf(name, sizeof name, "uart%u_dbg", u->index);
  return debug_command_register(&u->dbg_cmd, name, DEBUG_COMMAND, orbux_debug_command, u,
                                COMPLETION_RULES);
}

int orbux_post_init(void *owner, int phase) {
  auto *u = static_cast<uart_state *>(owner);
  // Only phase 1 does work; other phases succeed at once.
  if (phase != 1) return 0;
  int result = 0;
  try {
    // std::to_string or the assignment may throw; the name is then cleared and init fails after
    // the terminal record is filled.
    u->name = "uart" + std::to_string(u->index);
  } catch (...) {
    sim_printf("Failed to name uart%d\n", static_cast<int>(u->index));
    u->name.clear();
    result = 1;
  }
  u->term_device = aterm_device{};
  u->term_device.user = u;
  // The fallback name keeps term_device.name non-null when naming failed.
  u->term_device.name = u->name.empty() ? "uartX" : u->name.c_str();
  u->term_device.notify = orbux_terminal_notify;
  if (result) return result;
  if (aterm_add_terminal(u->terminals, &u->term_device, &u->term) != 0) {
    sim_printf("Failed to register uart%d\n", static_cast<int>(u->index));
    u->term = nullptr;
    return 1;
  }
  return 0;
}

void orbux_pre_reset(void *owner, device_record *) {
  auto *u = static_cast<uart_state *>(owner);
  // Clears the scaler before orbux_reset recomputes the timing, so the first rate after a reset
  // comes from scaler 0.
  orbux_host_masks_clear();
  u->scaler = 0;
  if (u->loopback && u->loopback->pre_reset) u->loopback->pre_reset(u->loopback_ctx);
  if (u->backend && u->backend->pre_reset) u->backend->pre_reset(u->backend_ctx);
  u->quiet_until = 0;
}

void orbux_reset(void *owner, device_record *) {
  auto *u = static_cast<uart_state *>(owner);
  orbux_host_poll_remove();
  fifo_clear(&u->rx, u->fifo_depth);
  fifo_clear(&u->tx, u->fifo_depth);
  u->rx_hold = u->rx_shift = u->tx_hold = u->tx_shift = 0;
  u->rx_shift_empty = 1;
  u->rx_announced = 0;
  u->flow_reserved = 0;
  u->status = reset_status(u);
  u->ctrl = reset_ctrl(u);
  // set_levels skips the holder call when both halves are already 0, so the next line forces the
  // holder low regardless.
  set_levels(u, 0, 0);
  irq_set_holder(static_cast<int>(u->irq), static_cast<int>(u->holder), 0);
  // Timing is recomputed from the cleared scaler and the reset control value.
  orbux_update_baud(u);
  if (u->loopback && u->loopback->reset) u->loopback->reset(u->loopback_ctx);
  if (u->backend && u->backend->reset) u->backend->reset(u->backend_ctx);
}

void orbux_system_reset(int index) {
  if (index < 0 || index >= UART_MAX) return;
  uart_state *u = &uart_states()[index];
  orbux_update_baud(u);
  if (uart_fast_mode() && verbose()) sim_printf("Infinite UART %d baudrate\n", index);
  // The device reset follows and clears ctrl: the model follows the reset
  // value, not a loop-back bit left from before the restart.
  const bool loopback = (reset_ctrl(u) & UART_CTRL_LB) != 0;
  switch_model(u, loopback);
  // The model starts with the loop-back state from the reset value.
  if (u->model && u->model->start) u->model->start(u->model_ctx, loopback ? 1 : 0);
}

void orbux_exit() {
  for (uart_state &u : uart_states()) {
    u.name.clear();
    u.name.shrink_to_fit();
    regs_list_free(u.regs);
    u.regs = nullptr;
  }
}

int orbux_debug_command(void *owner, int argc, char **argv) {
  auto *u = static_cast<uart_state *>(owner);
  return debug_command_run(DEBUG_COMMAND, u->index, &u->dbg, argc, argv);
}

// The leading space is part of the returned list.
const char *orbux_flag_names() { return " ORBUX_ACC ORBUX_IRQ ORBUX_RX ORBUX_TX"; }

int orbux_terminal_notify(void *user, int attached, int input_disabled) {
  auto *u = static_cast<uart_state *>(user);
  u->attached = attached ? 1 : 0;
  // Host input is taken only while a terminal is attached and its input is not disabled.
  u->host_input = attached && !input_disabled ? 1 : 0;
  return 0;
}

int orbux_read(void *owner, uint32_t address, uint32_t *out) {
  auto *u = static_cast<uart_state *>(owner);
  uint32_t v = 0;
  // Only the low 8 address bits select the register; unknown offsets read 0 and ignore writes.
  switch (address & 0xFF) {
    case orbux_data.address_offset:
      // A listing or debug read must not take the received byte.
      v = register_listing_active() ? data_peek(u) : orbux_data_read(u);
      trace_access(u, orbux_data, false, address, v);
      break;
    case orbux_status.address_offset:
      // The model refreshes the status before it is read; a listing read skips this to avoid side
      // effects.
      if (!register_listing_active() && u->model && u->model->refresh)
        u->model->refresh(u->model_ctx);
      v = u->status;
      trace_access(u, orbux_status, false, address, v);
      break;
    case orbux_ctrl.address_offset:
      v = u->ctrl;
      trace_access(u, orbux_ctrl, false, address, v);
      break;
    case orbux_scaler.address_offset:
      v = u->scaler;
      trace_access(u, orbux_scaler, false, address, v);
      break;
    default: break;
  }
  *out = v;
  return 0;
}

int orbux_write(void *owner, uint32_t address, uint32_t value) {
  auto *u = static_cast<uart_state *>(owner);
  switch (address & 0xFF) {
    case orbux_data.address_offset:
      trace_access(u, orbux_data, true, address, value);
      orbux_data_write(u, value);
      break;
    case orbux_status.address_offset:
      trace_access(u, orbux_status, true, address, value);
      // Only the software-writable status bits take the written value; the others keep their
      // state.
      u->status = (u->status & ~UART_ST_SOFTWARE) | (value & UART_ST_SOFTWARE);
      break;
    case orbux_ctrl.address_offset:
      trace_access(u, orbux_ctrl, true, address, value);
      orbux_ctrl_write(u, value);
      break;
    case orbux_scaler.address_offset:
      trace_access(u, orbux_scaler, true, address, value);
      scaler_write(u, value);
      break;
    default: break;
  }
  return 0;
}

void orbux_update_baud(uart_state *u) {
  uart_timing &t = u->timing;
  // Eight cycles per bit per scaler step: scaler 26 gives 216 cycles per bit, and with no parity
  // or NS a 10-bit symbol of 2160 cycles; at 50 MHz that is 231481 baud.
  t.cycles_per_bit = 8 * (u->scaler + 1);
  t.symbol_bits = 10 + ((u->ctrl & UART_CTRL_PE) ? 1 : 0) + ((u->ctrl & UART_CTRL_NS) ? 1 : 0);
  t.cycles_per_char = t.cycles_per_bit * t.symbol_bits;
  const double hz = sim_mhz() * 1e6;
  const double baud = t.cycles_per_bit ? hz / t.cycles_per_bit : 0.0;
  // A rate that is zero or does not fit in 32 bits is stored as 0.
  t.baud = baud > 0.0 && baud < 4294967295.0 ? static_cast<uint32_t>(baud) : 0;
  // Polling never runs faster than UART_QUIET_CYCLES, even at very high rates.
  u->poll_period = t.cycles_per_char > UART_QUIET_CYCLES ? t.cycles_per_char : UART_QUIET_CYCLES;
  if (verbose())
    sim_printf("UART %d baudrate: %d (symbolrate: %d)\n", static_cast<int>(u->index),
               static_cast<int>(t.baud), static_cast<int>(t.baud / t.symbol_bits));
}

bool orbux_tx_held(uart_state *u) { return fl_on(u) && model_status(u) != 0; }

// Loads the shift register only when it is empty, the transmitter is enabled and not held, and a
// byte waits; then reports the pending count.
int orbux_tx_load_shift(uart_state *u) {
  if ((u->status & UART_ST_TS) && (u->ctrl & UART_CTRL_TE) && !orbux_tx_held(u) && tx_byte_waits(u))
    tx_move_next(u);
  return tx_pending(u);
}

int orbux_tx_read(uart_state *u, uint8_t *out) {
  // Returns 0 with nothing taken when the shift register is empty.
  if (u->status & UART_ST_TS) return 0;
  const uint8_t b = u->tx_shift;
  *out = b;
  if (dbg(u, DBG_ORBUX_TX)) {
    if (std::isprint(b))
      sim_printf("ORBUX%i: transmitting 0x%02x ('%c')\n", static_cast<int>(u->index), b, b);
    else
      sim_printf("ORBUX%i: transmitting 0x%02x\n", static_cast<int>(u->index), b);
  }
  // TS is set in both branches; the next byte moves in only when the transmitter is not held and a
  // byte waits.
  if (orbux_tx_held(u) || !tx_byte_waits(u))
    u->status |= UART_ST_TS;
  else {
    u->status |= UART_ST_TS;
    tx_move_next(u);
  }
  return 1;
}

int orbux_tx_read_many(uart_state *u, uint8_t *buffer, int n) {
  int got = 0;
  while (got < n && orbux_tx_read(u, &buffer[got]) == 1) ++got;
  return got;
}

// The empty shift register counts as one place, plus the free FIFO places or an empty hold
// register: depth 8 holding 6 bytes with an empty shift register gives 3.
int orbux_rx_room(const uart_state *u) {
  int room = u->rx_shift_empty ? 1 : 0;
  if (orbux_has_fifo(u))
    room += static_cast<int>(u->fifo_depth - u->rx.count);
  else
    room += (u->status & UART_ST_DR) ? 0 : 1;
  return room;
}

// With receiver and flow control on, new bytes are refused while the shift register is full or a
// single place is reserved.
bool orbux_rx_refuses(const uart_state *u) {
  return (u->ctrl & UART_CTRL_RE) && (u->ctrl & UART_CTRL_FL) &&
         (!u->rx_shift_empty || u->flow_reserved);
}

int orbux_rx_write_start(uart_state *u, int n) {
  if (u->rx_announced)
    sim_printf("UART%d: orbux_rx_write_start(%d) already started with %d!\n",
               static_cast<int>(u->index), n, static_cast<int>(u->rx_announced));
  // A disabled receiver or a non-positive count announces nothing.
  if (!(u->ctrl & UART_CTRL_RE) || n <= 0) return 0;
  if (!fl_on(u)) {
    u->rx_announced = static_cast<uint32_t>(n);
    return n;
  }
  const int room = orbux_rx_room(u);
  // Flow control keeps one place back: room 5 and 10 bytes offered announces 4.
  if (room > 1) {
    const int a = n < room - 1 ? n : room - 1;
    u->rx_announced = static_cast<uint32_t>(a);
    return a;
  }
  // With exactly one place, that byte is accepted into a reservation and the model is told there
  // is no more room, with a recheck.
  if (room == 0) return 0;
  u->rx_announced = 1;
  u->flow_reserved = 1;
  model_rx_avail(u, 0, 1);
  return 1;
}

int orbux_rx_write(uart_state *u, const uint8_t *bytes, int n) {
  const int index = static_cast<int>(u->index);
  if (n < 0) n = 0;
  if (dbg(u, DBG_ORBUX_RX)) {
    for (int i = 0; i < n; ++i) {
      if (std::isprint(bytes[i]))
        sim_printf("ORBUX%i: receiving 0x%02x ('%c')\n", index, bytes[i], bytes[i]);
      else
        sim_printf("ORBUX%i: receiving 0x%02x\n", index, bytes[i]);
    }
  }
  if (u->rx_announced && u->rx_announced != static_cast<uint32_t>(n))
    sim_printf("UART%d: orbux_rx_write(%d) expected %d\n", index, n,
               static_cast<int>(u->rx_announced));

  const uint32_t old = u->status;
  int taken = 0;
  bool flow_hit = false;
  // Bytes fill the FIFO or the empty hold register; after that the shift register takes one more
  // byte and the loop stops.
  while (taken < n) {
    const uint8_t b = bytes[taken];
    if (orbux_has_fifo(u) && u->rx.count < u->fifo_depth) {
      fifo_push(&u->rx, b);
    } else if (!orbux_has_fifo(u) && !(u->status & UART_ST_DR)) {
      u->rx_hold = b;
      u->status |= UART_ST_DR;
    } else if (u->rx_shift_empty) {
      u->rx_shift = b;
      u->rx_shift_empty = 0;
      ++taken;
      // With flow control, filling the shift register ends the burst without an overrun.
      if (fl_on(u)) flow_hit = true;
      break;
    } else {
      break;
    }
    ++taken;
  }
  // The remaining bytes are lost: OV is set, the last offered byte stays in the shift register and
  // all are counted as taken; without FIFO, DR set and 3 bytes offered, the first fills the shift
  // register and 2 are lost.
  if (!flow_hit && taken < n) {
    const int lost = n - taken;
    u->status |= UART_ST_OV;
    u->rx_shift = bytes[n - 1];
    u->rx_shift_empty = 0;
    if (dbg(u, DBG_ORBUX_RX)) {
      if (lost == 1)
        sim_printf("ORBUX%i: Overrun\n", index);
      else
        sim_printf("ORBUX%i: Overrun for %d bytes\n", index, lost);
    }
    taken = n;
  }
  if (orbux_has_fifo(u)) rx_fifo_status(u);
  if (u->ctrl & UART_CTRL_RE) {
    // RI fires on every write while DR or OV is set, even if those bits were already set.
    if ((u->ctrl & UART_CTRL_RI) && (u->status & (UART_ST_DR | UART_ST_OV))) edge_irq(u, "rx");
    // Receiving only raises the count, so an RH change here is a rise, which raises the receive
    // level.
    if ((u->ctrl & UART_CTRL_RF) && ((old ^ u->status) & UART_ST_RH)) set_levels(u, 1, u->tx_level);
  }
  if (flow_hit && !u->flow_reserved) model_rx_avail(u, 0, 1);
  // Each write ends both the announcement and any reservation, whatever the counts.
  u->rx_announced = 0;
  u->flow_reserved = 0;
  return taken;
}

void orbux_rx_frame_error(uart_state *u) {
  // FE is set and RI pulses regardless of whether the receiver is enabled.
  u->status |= UART_ST_FE;
  if (u->ctrl & UART_CTRL_RI) edge_irq(u, "framing error");
}
