// UART link models: the paced (slow) back-end, the immediate (fast) back-end
// with its host poll event, the wired-UART stub and the two loop-back models.
#include "system/devices/uart_backend.h"

#include <cstring>

#include "core/event_queue.h"
#include "core/machine.h"
#include "core/output.h"
#include "system/machine.h"

namespace {

// Every link-model context lives in per-UART arrays owned by the machine, indexed by the UART
// index, so each init below reuses the same slot for a given UART instead of allocating one.
uart_backend_contexts &ctxs() { return the_machine().uart_backends; }

// The UART index as a signed int, used only for the printf-style messages.
int idx(const uart_state *u) { return static_cast<int>(u->index); }
// True when the given control-register bit is set; reads the live register, not a copy kept by the
// model.
bool ctrl(const uart_state *u, uint32_t bit) { return (u->ctrl & bit) != 0; }
uint64_t now() { return sim_now(); }

// The paced models keep their own snapshot of the UART timing, so a scaler or frame change takes
// effect only when an event code calls this again.
void copy_timing(paced_state *p) { p->timing = p->u->timing; }

// Flow control on or off, which every model only records; true for those codes.
bool follow_flow(uint8_t *flow, int code) {
  // Any other code leaves the flow flag untouched and returns false, so the caller can fall
  // through.
  if (code != UART_EV_FLOW_ON && code != UART_EV_FLOW_OFF) return false;
  *flow = code == UART_EV_FLOW_ON ? 1 : 0;
  return true;
}

// The codes the paced models treat alike: the transmitter switched on, flow
// control, and a new frame format or scaler (the character time changes).
void paced_follow(paced_state *p, int code) {
  // Codes not listed here and not flow codes are ignored by the paced models.
  switch (code) {
    case UART_EV_TX_ON:
      p->tx_active = 1;
      copy_timing(p);
      break;
    case UART_EV_FRAME:
    case UART_EV_SCALER: copy_timing(p); break;
    default: follow_flow(&p->flow, code); break;
  }
}

// ---------------------------------------------------------------------------
// Slow back-end: one character per character time.

uint64_t rx_delay(const slow_ctx *c) {
  // While host input is known to be quiet, the receive event waits the longer poll period instead
  // of one character time, so an idle terminal is not polled every character. Once quiet_until has
  // passed, the delay is cycles_per_char again.
  return now() < c->p.u->quiet_until ? c->p.u->poll_period : c->p.timing.cycles_per_char;
}

// tx_busy is set before queueing and cleared if revent_prearg returns nonzero, so a failed queue
// leaves the model free for the next tx_avail to retry.
void slow_queue_tx(slow_ctx *c) {
  c->p.tx_busy = 1;
  if (revent_prearg(c->tx_event, c->p.timing.cycles_per_char) != 0) c->p.tx_busy = 0;
}

void slow_queue_rx(slow_ctx *c) {
  // At most one receive event is outstanding; nothing is queued while the receiver is off or
  // refuses input, and a later rx_avail with recheck set restarts it.
  if (c->p.rx_busy || !c->p.rx_active || orbux_rx_refuses(c->p.u)) return;
  c->p.rx_busy = 1;
  if (revent_prearg(c->rx_event, rx_delay(c)) != 0) c->p.rx_busy = 0;
}

// Takes the transmitted byte out of the UART and hands it to the terminal.
bool slow_send(slow_ctx *c) {
  uart_state *u = c->p.u;
  uint8_t b = 0;
  // The byte is always taken out of the UART, even when no terminal is attached, so the
  // transmitter keeps moving and a detached UART simply drops its output.
  const int got = orbux_tx_read(u, &b);
  // The model asked for one byte because tx_avail or tx_load_shift reported some pending; any
  // other count means the two sides disagree, and this character time is abandoned without
  // queueing another.
  if (got != 1) {
    sim_printf("SLOW UART%d: tx_read not matching tx_avail (got %d, expected 1)\n", idx(u), got);
    return false;
  }
  if (u->attached) aterm_write(u->term, &b, 1);
  return true;
}

void slow_tx_event(void *arg) {
  auto *c = static_cast<slow_ctx *>(arg);
  c->p.tx_busy = 0;
  if (!slow_send(c)) return;
  // After each character the next one is loaded and queued, giving one character per
  // cycles_per_char as long as the transmitter stays active and has data.
  if (c->p.tx_active && orbux_tx_load_shift(c->p.u) > 0) slow_queue_tx(c);
}

void slow_rx_event(void *arg) {
  auto *c = static_cast<slow_ctx *>(arg);
  uart_state *u = c->p.u;
  // Without host input the poll finds nothing either: it waits as after an empty read.
  if (c->in_pos >= c->in_fill && now() >= u->quiet_until) {
    const int n = u->host_input ? aterm_read(u->term, c->in, static_cast<int>(UART_IO_BUFFER)) : 0;
    if (n > 0) {
      u->quiet_until = 0;
      c->in_fill = static_cast<uint32_t>(n);
      c->in_pos = 0;
    } else {
      u->quiet_until = now() + UART_QUIET_CYCLES;
    }
  }
  // Only one byte reaches the receiver per event, which paces input at the character rate even
  // when the host delivered a whole buffer at once.
  if (c->in_pos < c->in_fill) {
    orbux_rx_write(u, &c->in[c->in_pos], 1);
    c->in_pos++;
  }
  // busy is cleared before requeueing, since slow_queue_rx returns early while it is still set.
  c->p.rx_busy = 0;
  slow_queue_rx(c);
}

// A queued character is sent at once when the transmitter is switched away.
void slow_tx_cut(slow_ctx *c) {
  // Nothing is in flight when no transmit event is queued.
  if (!c->p.tx_busy) return;
  event_remove_id(c->tx_event);
  c->p.tx_busy = 0;
  slow_send(c);
}

void slow_rx_stop(slow_ctx *c) {
  // A pending receive event is dropped; buffered host bytes stay in the context and resume when
  // the receiver is switched on again.
  event_remove_id(c->rx_event);
  c->p.rx_busy = 0;
}

void *slow_init(uart_state *u, int paced) {
  // The slow model expects paced mode; a mismatch is only reported, and initialisation goes on.
  if (paced != 1) sim_printf("UART slow backend model used in wrong config.\n");
  slow_ctx *c = &ctxs().slow[u->index];
  // Event type ids survive the reset of the context below, so a re-init reuses them instead of
  // registering new hidden event types each time.
  const uint16_t tx = c->tx_event, rx = c->rx_event;
  *c = slow_ctx{};
  c->p.u = u;
  copy_timing(&c->p);
  c->tx_event = tx ? tx : event_type_register_hidden(slow_tx_event, c);
  c->rx_event = rx ? rx : event_type_register_hidden(slow_rx_event, c);
  // A failed registration makes init return null.
  if (!c->tx_event || !c->rx_event) return nullptr;
  return c;
}

// A restart drops every queued event: the busy flags and the activity go with
// them, and the control register is back at its reset value.
void slow_reset(void *ctx) {
  auto *c = static_cast<slow_ctx *>(ctx);
  // Buffered host input is discarded as well.
  c->in_fill = c->in_pos = 0;
  c->p.tx_busy = c->p.rx_busy = 0;
  c->p.tx_active = c->p.rx_active = 0;
  c->p.flow = 0;
}

void slow_tx_avail(void *ctx, int pending) {
  auto *c = static_cast<slow_ctx *>(ctx);
  // A character already queued will load the next one when its event fires, so only an idle,
  // active transmitter starts here.
  if (pending <= 0 || c->p.tx_busy || !c->p.tx_active) return;
  if (orbux_tx_load_shift(c->p.u) > 0) slow_queue_tx(c);
}

void slow_rx_avail(void *ctx, int, int recheck) {
  // Only a recheck may restart reception; room alone does not, because slow_rx_event pushes one
  // byte per event anyway.
  if (recheck) slow_queue_rx(static_cast<slow_ctx *>(ctx));
}

void slow_event(void *ctx, int code) {
  auto *c = static_cast<slow_ctx *>(ctx);
  uart_state *u = c->p.u;
  switch (code) {
    case UART_EV_RX_ON:
      c->p.rx_active = 1;
      copy_timing(&c->p);
      slow_queue_rx(c);
      break;
    case UART_EV_RX_OFF:
      c->p.rx_active = 0;
      slow_rx_stop(c);
      break;
    // Loop-back takes over both directions: a queued character still goes to the terminal, and
    // reception stops.
    case UART_EV_LB_ON:
      c->p.tx_active = 0;
      c->p.rx_active = 0;
      slow_tx_cut(c);
      slow_rx_stop(c);
      break;
    // Leaving loop-back rebuilds flow and activity from the control register, then restarts
    // transmission and reception as if both had just been switched on.
    case UART_EV_LB_OFF:
      copy_timing(&c->p);
      c->p.flow = ctrl(u, UART_CTRL_FL);
      c->p.tx_active = ctrl(u, UART_CTRL_TE);
      if (c->p.tx_active && !c->p.tx_busy && orbux_tx_load_shift(u) > 0) slow_queue_tx(c);
      c->p.rx_active = ctrl(u, UART_CTRL_RE);
      slow_queue_rx(c);
      break;
    case UART_EV_TX_OFF:
      c->p.tx_active = 0;
      slow_tx_cut(c);
      break;
    default: paced_follow(&c->p, code); break;
  }
}

// Status slot for models without flow hold: the transmitter is never held.
int no_hold(void *) { return 0; }
void start_nothing(void *, int) {}

// ---------------------------------------------------------------------------
// Host poll event and the masks of the fast back-ends.

void host_poll_queue() {
  // The host poll runs under a fixed event id, so it can be found and removed as one entry.
  event_schedule_id(orbux_host_poll_event, nullptr, UART_HOST_POLL_CYCLES, UART_HOST_POLL_EVENT_ID);
}

void mask_set(uint64_t *mask, uint32_t index) {
  // The poll is queued only on the change from both masks empty to non-empty, so at most one poll
  // is scheduled by this path.
  const bool was_empty = (output_pending() | input_wanted()) == 0;
  *mask |= uint64_t{1} << index;
  if (was_empty) host_poll_queue();
}

void mask_clear(uint64_t *mask, uint32_t index) {
  // Mirrors mask_set: the poll is removed only when this clear empties both masks.
  const bool was_set = (output_pending() | input_wanted()) != 0;
  *mask &= ~(uint64_t{1} << index);
  if (was_set && (output_pending() | input_wanted()) == 0) orbux_host_poll_remove();
}

// ---------------------------------------------------------------------------
// Fast back-end: everything at once, the host touched at most every 3000 cycles.

void *fast_init(uart_state *u, int paced) {
  // The fast model expects immediate mode; a mismatch is only reported.
  if (paced != 0) sim_printf("UART fast backend model used in wrong config.\n");
  fast_ctx *c = &ctxs().fast[u->index];
  *c = fast_ctx{};
  c->u = u;
  return c;
}

void fast_reset(void *ctx) {
  auto *c = static_cast<fast_ctx *>(ctx);
  c->in_fill = c->in_pos = 0;
  c->out_fill = 0;
  c->active = 0;
  c->flow = 0;
  c->tx_waits = 0;
}

// Writes buffered output while the terminal takes it. A write that takes
// nothing (or fails) ends the loop; the rest waits for the next flush.
void fast_write_out(fast_ctx *c) {
  uart_state *u = c->u;
  // A detached UART keeps its buffered output here until it is attached or drained elsewhere.
  while (u->attached && c->out_fill > 0) {
    const int r = aterm_write(u->term, c->out, static_cast<int>(c->out_fill));
    if (r <= 0) break;
    // done is clamped to out_fill, so a return larger than the buffer never underflows it; the
    // unwritten tail is moved to the front.
    const uint32_t done =
        static_cast<uint32_t>(r) < c->out_fill ? static_cast<uint32_t>(r) : c->out_fill;
    std::memmove(c->out, c->out + done, c->out_fill - done);
    c->out_fill -= done;
  }
}

void fast_drain(fast_ctx *c) {
  uart_state *u = c->u;
  // tx_waits is recomputed by each drain; it stays set only when a full buffer could not be
  // written.
  c->tx_waits = 0;
  // Each round loads the shift register and copies all pending bytes into the free part of the
  // buffer. If the buffer did not fill, everything was taken and the loop ends; a full buffer is
  // written out and the loop repeats.
  for (;;) {
    orbux_tx_load_shift(u);
    const int got =
        orbux_tx_read_many(u, c->out + c->out_fill, static_cast<int>(UART_IO_BUFFER - c->out_fill));
    c->out_fill += static_cast<uint32_t>(got);
    if (c->out_fill < UART_IO_BUFFER) break;
    if (!u->attached) {
      // Nobody will ever read it: a detached UART must not stall its program.
      c->out_fill = 0;
      continue;
    }
    fast_write_out(c);
    // The terminal took nothing, so draining stops with the transmitter still holding data;
    // fast_flush resumes once room appears.
    if (c->out_fill == UART_IO_BUFFER) {
      c->tx_waits = 1;
      break;
    }
  }
}

// A program whose transmitter was left full waits for room that only a drain makes: the
// flush that makes room in the buffer drains it again.
void fast_flush(void *ctx) {
  auto *c = static_cast<fast_ctx *>(ctx);
  fast_write_out(c);
  // Only a blocked drain is resumed, and only while the transmitter is still enabled.
  if (c->tx_waits && c->out_fill < UART_IO_BUFFER) {
    c->tx_waits = 0;
    if (ctrl(c->u, UART_CTRL_TE)) fast_drain(c);
  }
}

// Every byte pending is moved at once, so transmission takes no simulated time in this model.
void fast_tx_avail(void *ctx, int pending) {
  auto *c = static_cast<fast_ctx *>(ctx);
  if (pending > 0 && ctrl(c->u, UART_CTRL_TE)) fast_drain(c);
}

bool fast_read_host(fast_ctx *c) {
  uart_state *u = c->u;
  // Unlike the slow model, host_input is not checked here; an empty read starts the same quiet
  // window.
  const int n = aterm_read(u->term, c->in, static_cast<int>(UART_IO_BUFFER));
  c->in_pos = 0;
  if (n > 0) {
    u->quiet_until = 0;
    c->in_fill = static_cast<uint32_t>(n);
    return true;
  }
  c->in_fill = 0;
  u->quiet_until = now() + UART_QUIET_CYCLES;
  return false;
}

void orbux_backend_fast_rx_fill(fast_ctx *c) {
  uart_state *u = c->u;
  if (!ctrl(u, UART_CTRL_RE)) return;
  // The loop feeds the receiver until it has no room, refuses, or the host has nothing. Example:
  // room 4 with 10 bytes buffered writes 4 and advances in_pos by what rx_write took; the next
  // round sees room 0 and returns, leaving 6 for later.
  for (;;) {
    const int room = orbux_rx_room(u);
    if (room <= 0 || orbux_rx_refuses(u)) return;
    if (c->in_pos < c->in_fill) {
      const uint32_t left = c->in_fill - c->in_pos;
      const int n = static_cast<uint32_t>(room) < left ? room : static_cast<int>(left);
      const int taken = orbux_rx_write(u, c->in + c->in_pos, n);
      if (taken <= 0) return;
      c->in_pos += static_cast<uint32_t>(taken);
      continue;
    }
    // Host reads are skipped while the quiet window is open, so repeated rx_avail calls do not hit
    // an idle terminal.
    if (now() < u->quiet_until || !fast_read_host(c)) return;
  }
}

void fast_poll(void *ctx) {
  auto *c = static_cast<fast_ctx *>(ctx);
  // Used for both poll and refresh, so a status read pulls host input in before the register is
  // read.
  if (ctrl(c->u, UART_CTRL_RE)) orbux_backend_fast_rx_fill(c);
}

// Here room alone is enough to refill; the recheck flag is not used.
void fast_rx_avail(void *ctx, int room, int) {
  if (room > 0) orbux_backend_fast_rx_fill(static_cast<fast_ctx *>(ctx));
}

void fast_event(void *ctx, int code) {
  auto *c = static_cast<fast_ctx *>(ctx);
  uart_state *u = c->u;
  switch (code) {
    case UART_EV_RX_ON:
      mask_set(&input_wanted(), u->index);
      orbux_backend_fast_rx_fill(c);
      break;
    case UART_EV_RX_OFF: mask_clear(&input_wanted(), u->index); break;
    // Entering loop-back stops host polling for this UART and pushes out whatever output is still
    // buffered.
    case UART_EV_LB_ON:
      mask_clear(&output_pending(), u->index);
      mask_clear(&input_wanted(), u->index);
      fast_write_out(c);
      break;
    // Leaving loop-back restores host polling from the control register and immediately drains
    // output and fills input.
    case UART_EV_LB_OFF:
      c->active = 1;
      c->flow = ctrl(u, UART_CTRL_FL);
      if (ctrl(u, UART_CTRL_TE)) {
        mask_set(&output_pending(), u->index);
        fast_drain(c);
      }
      if (ctrl(u, UART_CTRL_RE)) {
        mask_set(&input_wanted(), u->index);
        orbux_backend_fast_rx_fill(c);
      }
      break;
    case UART_EV_TX_ON:
      c->active = 1;
      mask_set(&output_pending(), u->index);
      break;
    // Output already buffered is still written once; further bytes stay in the UART.
    case UART_EV_TX_OFF:
      c->active = 0;
      mask_clear(&output_pending(), u->index);
      fast_write_out(c);
      break;
    default: follow_flow(&c->flow, code); break;
  }
}

// ---------------------------------------------------------------------------
// Dc back-end: a UART wired to another UART; it only reports its calls.

void *dc_init(uart_state *u, int paced) {
  // The dc model expects paced mode; every slot only logs its call.
  if (paced != 1) sim_printf("UART dc backend model used in wrong config.\n");
  sim_printf("DC UART%d: init - Implement TX towards UART %d\n", idx(u),
             static_cast<int>(u->connected));
  dc_ctx *c = &ctxs().dc[u->index];
  c->u = u;
  return c;
}
// Each dc message names the UART by index.
int dc_index(void *ctx) { return idx(static_cast<dc_ctx *>(ctx)->u); }
void dc_reset(void *ctx) { sim_printf("DC UART%d: reset\n", dc_index(ctx)); }
void dc_start(void *ctx, int) { sim_printf("DC UART%d: start\n", dc_index(ctx)); }
void dc_event(void *ctx, int code) { sim_printf("DC UART%d: event %d\n", dc_index(ctx), code); }
void dc_rx_avail(void *ctx, int room, int recheck) {
  sim_printf("DC UART%d: rx_avail(%d, %d)\n", dc_index(ctx), room, recheck);
}
void dc_tx_avail(void *ctx, int pending) {
  sim_printf("DC UART%d: tx_avail(%d)\n", dc_index(ctx), pending);
}

// ---------------------------------------------------------------------------
// Loop-back: the transmitter feeds the receiver, one character per character time.

int loop_status(void *ctx) { return orbux_rx_refuses(static_cast<loop_ctx *>(ctx)->p.u) ? 1 : 0; }

void loop_try_start(loop_ctx *c) {
  uart_state *u = c->p.u;
  // One character is in flight at a time, and only while the loop is active, the transmitter
  // enabled and the receiver accepting.
  if (c->p.tx_busy || !c->p.tx_active) return;
  if (!ctrl(u, UART_CTRL_TE) || orbux_rx_refuses(u)) return;
  if (orbux_tx_load_shift(u) <= 0) return;
  c->p.tx_busy = 1;
  // The receiver is told of the byte at the start of its character time; accepted records whether
  // it made room, and the byte is delivered at the end only if it did.
  c->accepted = orbux_rx_write_start(u, 1);
  // As with the slow model, a nonzero return means the event was not queued, so busy is cleared
  // again.
  if (revent_prearg(c->event, c->p.timing.cycles_per_char) != 0) c->p.tx_busy = 0;
}

void loop_event_fn(void *arg) {
  auto *c = static_cast<loop_ctx *>(arg);
  uart_state *u = c->p.u;
  // busy is cleared first so the loop_try_start at the end can queue the next character.
  c->p.tx_busy = 0;
  uint8_t b = 0;
  const int got = orbux_tx_read(u, &b);
  if (got != 1) {
    sim_printf("LB UART%d: tx_read not matching tx_avail (got %d, expected 1)\n", idx(u), got);
    return;
  }
  // A byte the receiver did not accept, or one arriving with the receiver disabled, is dropped.
  if (c->accepted > 0 && ctrl(u, UART_CTRL_RE)) orbux_rx_write(u, &b, 1);
  c->accepted = 0;
  loop_try_start(c);
}

// A character in flight is lost when the loop is opened or the transmitter stops.
void loop_abandon(loop_ctx *c) {
  uart_state *u = c->p.u;
  // Nothing is in flight without a queued event.
  if (!c->p.tx_busy) return;
  event_remove_id(c->event);
  c->p.tx_busy = 0;
  // A receiver that had announced the byte is told of a frame error and its shift, announcement
  // and flow reservation are released, so it does not wait for a byte that will never come.
  if (c->accepted > 0) {
    const bool refusing = orbux_rx_refuses(u);
    orbux_rx_frame_error(u);
    u->rx_shift_empty = 1;
    u->rx_announced = 0;
    u->flow_reserved = 0;
    c->accepted = 0;
    // If the receiver was refusing before, releasing it may let input move again, so the current
    // model is asked to recheck.
    if (refusing && u->model && u->model->rx_avail) u->model->rx_avail(u->model_ctx, 1, 1);
  }
}

void *loop_init(uart_state *u, int) {
  loop_ctx *c = &ctxs().loop[u->index];
  // The event id survives the reset of the context, as in slow_init; a failed registration makes
  // init return null.
  const uint16_t ev = c->event;
  *c = loop_ctx{};
  c->p.u = u;
  copy_timing(&c->p);
  c->event = ev ? ev : event_type_register_hidden(loop_event_fn, c);
  return c->event ? c : nullptr;
}

void loop_reset(void *ctx) {
  auto *c = static_cast<loop_ctx *>(ctx);
  // Everything queued is dropped by the restart, so activity, busy flags and any acceptance go
  // back to zero.
  c->p.tx_active = c->p.rx_active = c->p.flow = 0;
  c->p.tx_busy = c->p.rx_busy = 0;
  c->accepted = 0;
}

void loop_tx_avail(void *ctx, int pending) {
  if (pending > 0) loop_try_start(static_cast<loop_ctx *>(ctx));
}

void loop_rx_avail(void *ctx, int, int recheck) {
  auto *c = static_cast<loop_ctx *>(ctx);
  // A receiver that still refuses stays stalled; otherwise the transmitter gets another try.
  if (!recheck || orbux_rx_refuses(c->p.u)) return;
  orbux_tx_load_shift(c->p.u);
  loop_try_start(c);
}

void loop_event(void *ctx, int code) {
  auto *c = static_cast<loop_ctx *>(ctx);
  uart_state *u = c->p.u;
  switch (code) {
    // The loop starts from the current flow setting and timing and tries to move a character at
    // once.
    case UART_EV_LB_ON:
      c->p.tx_active = 1;
      c->p.flow = ctrl(u, UART_CTRL_FL);
      copy_timing(&c->p);
      loop_try_start(c);
      break;
    // Opening the loop or stopping the transmitter loses a character in flight instead of
    // delivering it.
    case UART_EV_LB_OFF:
    case UART_EV_TX_OFF:
      c->p.tx_active = 0;
      loop_abandon(c);
      break;
    // A transfer held back by flow control may start now.
    case UART_EV_FLOW_OFF:
      c->p.flow = 0;
      loop_try_start(c);
      break;
    default: paced_follow(&c->p, code); break;
  }
}

// ---------------------------------------------------------------------------
// Fast loop-back: every pending byte moves at once.

int fast_loop_status(void *ctx) {
  // Same flow hold rule as loop_status.
  return orbux_rx_refuses(static_cast<fast_loop_ctx *>(ctx)->u) ? 1 : 0;
}

void fast_loop_transfer(fast_loop_ctx *c) {
  uart_state *u = c->u;
  uint8_t buffer[UART_FIFO_MAX + 2];
  // At most two rounds: the first may be cut short by the receiver's announcement under flow
  // control, and the second moves what was loaded into the freed stages.
  for (int round = 0; round < 2; ++round) {
    if (!c->active || !ctrl(u, UART_CTRL_TE) || orbux_rx_refuses(u)) return;
    const int pending = orbux_tx_load_shift(u);
    if (pending <= 0) return;
    const bool flow = ctrl(u, UART_CTRL_FL);
    // The buffer holds 34 bytes; a larger pending count is capped to it.
    int n = pending > static_cast<int>(sizeof buffer) ? static_cast<int>(sizeof buffer) : pending;
    const int limit = n;
    // With flow control, rx_write_start may grant fewer bytes than pending, and only the granted
    // count is moved. Example: pending 5, granted 3 gives n 3, below limit 5, so a second round
    // runs; without flow n equals limit and one round ends it.
    if (flow) n = orbux_rx_write_start(u, n);
    if (n <= 0) return;
    // room is read only to be shown in the mismatch message below.
    const int room = orbux_rx_room(u);
    const int got = orbux_tx_read_many(u, buffer, n);
    // A short read is reported, but only the bytes actually read are written to the receiver.
    if (got != n)
      sim_printf("LB UART%d: tx_read not matching tx_avail (got %d, expected %d, avail %d)\n",
                 idx(u), got, n, pending);
    const int taken = orbux_rx_write(u, buffer, got);
    if (flow && taken != got)
      sim_printf("LB UART%d: rx_write not matching rx_room (got %d, expected %d, room %d)\n",
                 idx(u), taken, got, room);
    // A round that moved everything it asked for ends the transfer.
    if (n >= limit) return;
  }
}

void *fast_loop_init(uart_state *u, int) {
  fast_loop_ctx *c = &ctxs().fast_loop[u->index];
  *c = fast_loop_ctx{};
  c->u = u;
  return c;
}

// Reset only clears the flags; no events are queued in this model.
void fast_loop_reset(void *ctx) {
  auto *c = static_cast<fast_loop_ctx *>(ctx);
  c->active = 0;
  c->flow = 0;
}

// The pending count is not used; transfer checks the UART itself.
void fast_loop_tx_avail(void *ctx, int) { fast_loop_transfer(static_cast<fast_loop_ctx *>(ctx)); }

void fast_loop_rx_avail(void *ctx, int, int recheck) {
  auto *c = static_cast<fast_loop_ctx *>(ctx);
  if (!recheck || orbux_rx_refuses(c->u)) return;
  fast_loop_transfer(c);
}

// Codes not handled here update only the flow flag; RX on or off needs nothing because transfer
// checks the receiver on each call.
void fast_loop_event(void *ctx, int code) {
  auto *c = static_cast<fast_loop_ctx *>(ctx);
  switch (code) {
    case UART_EV_LB_ON:
      c->active = 1;
      c->flow = ctrl(c->u, UART_CTRL_FL);
      fast_loop_transfer(c);
      break;
    case UART_EV_TX_ON:
      c->active = 1;
      fast_loop_transfer(c);
      break;
    case UART_EV_TX_OFF: c->active = 0; break;
    default: follow_flow(&c->flow, code); break;
  }
}

}  // namespace

// Slot order follows uart_model_ops: init, pre_reset, reset, start, event, rx_avail, status,
// tx_avail, flush, poll, refresh, unused.
const uart_model_ops uart_slow_backend_ops = {
    slow_init, nullptr,       slow_reset, start_nothing, slow_event, slow_rx_avail,
    no_hold,   slow_tx_avail, nullptr,    nullptr,       nullptr,    nullptr,
};

// The dc model never holds the transmitter and only logs its calls.
const uart_model_ops uart_dc_backend_ops = {
    dc_init, nullptr,     dc_reset, dc_start, dc_event, dc_rx_avail,
    no_hold, dc_tx_avail, nullptr,  nullptr,  nullptr,  nullptr,
};

// Only the fast back-end fills flush, poll and refresh; it uses fast_poll for both poll and
// refresh.
const uart_model_ops uart_fast_backend_ops = {
    fast_init, nullptr,       fast_reset, start_nothing, fast_event, fast_rx_avail,
    no_hold,   fast_tx_avail, fast_flush, fast_poll,     fast_poll,  nullptr,
};

// Loop-back models supply a real status slot, so flow control can hold the transmitter.
const uart_model_ops uart_loopback_ops = {
    loop_init,   nullptr,       loop_reset, start_nothing, loop_event, loop_rx_avail,
    loop_status, loop_tx_avail, nullptr,    nullptr,       nullptr,    nullptr,
};

// Same slot order as the other tables, one slot pair per line.
const uart_model_ops uart_fast_loopback_ops = {
    fast_loop_init,   nullptr,
    fast_loop_reset,  start_nothing,
    fast_loop_event,  fast_loop_rx_avail,
    fast_loop_status, fast_loop_tx_avail,
    nullptr,          nullptr,
    nullptr,          nullptr,
};

void orbux_host_poll_event(void *) {
  // Buffered output is flushed for every UART first, so a drain resumed by a flush runs before
  // input is polled.
  for (uint32_t i = 0; i < UART_MAX; ++i) {
    uart_state &u = uart_states()[i];
    if ((output_pending() >> i) & 1)
      if (u.model && u.model->flush) u.model->flush(u.model_ctx);
  }
  for (uint32_t i = 0; i < UART_MAX; ++i) {
    uart_state &u = uart_states()[i];
    if ((input_wanted() >> i) & 1)
      if (u.model && u.model->poll) u.model->poll(u.model_ctx);
  }
  // The poll repeats while any UART still has a mask bit set; when both masks are empty it is not
  // queued again.
  if (output_pending() | input_wanted()) host_poll_queue();
}

// Flushes output without polling input and without queueing another poll.
void orbux_flush_pending_output() {
  for (uint32_t i = 0; i < UART_MAX; ++i) {
    uart_state &u = uart_states()[i];
    if ((output_pending() >> i) & 1)
      if (u.model && u.model->flush) u.model->flush(u.model_ctx);
  }
}

// Only the masks are cleared; a queued poll event stays until orbux_host_poll_remove.
void orbux_host_masks_clear() {
  output_pending() = 0;
  input_wanted() = 0;
}

void orbux_host_poll_remove() {
  // Removal repeats until event_remove_id returns zero, so every queued poll with this id is
  // dropped.
  while (event_remove_id(UART_HOST_POLL_EVENT_ID) != 0) {
  }
}
