// Link models of the UART: the back-ends that carry characters to and from the
// UART's attached terminal (paced, immediate, or the wired-UART stub) and the
// loop-back models that feed the transmitter into the UART's own receiver.
#pragma once
#include <cstdint>

#include "system/devices/uart.h"

extern const uart_model_ops uart_slow_backend_ops;
extern const uart_model_ops uart_dc_backend_ops;
extern const uart_model_ops uart_fast_backend_ops;
extern const uart_model_ops uart_loopback_ops;
extern const uart_model_ops uart_fast_loopback_ops;

constexpr uint32_t UART_IO_BUFFER = 1024;
constexpr uint32_t UART_QUIET_CYCLES = 6000;  // no host input: wait before polling again
constexpr uint32_t UART_HOST_POLL_CYCLES = 3000;
constexpr uint16_t UART_HOST_POLL_EVENT_ID = 6;

// The link models' state: one context of each kind per UART (the event types
// registered for a context stay valid across re-initialisation, so they are
// registered once), and one bit per UART index for the fast back-ends that
// may hold output to flush and those that want host input; the host poll event
// exists while either is set.
// Fields shared by the paced models.
struct paced_state {
  uart_state *u;
  uart_timing timing;
  uint8_t tx_active;
  uint8_t rx_active;
  uint8_t flow;
  uint8_t tx_busy;  // a transmit or transfer event is queued
  uint8_t rx_busy;  // a receive event is queued
};

struct slow_ctx {
  paced_state p;
  uint8_t in[UART_IO_BUFFER];
  uint32_t in_fill;
  uint32_t in_pos;
  uint16_t tx_event;
  uint16_t rx_event;
};

struct fast_ctx {
  uart_state *u;
  uint8_t in[UART_IO_BUFFER];
  uint32_t in_fill;
  uint32_t in_pos;
  uint8_t out[UART_IO_BUFFER];
  uint32_t out_fill;
  uint8_t active;
  uint8_t flow;
  uint8_t tx_waits;  // the terminal took none of a full buffer: the transmitter was left
};

struct loop_ctx {
  paced_state p;
  uint16_t event;
  int accepted;  // count the receiver accepted for the character in flight
};

struct fast_loop_ctx {
  uart_state *u;
  uint8_t active;
  uint8_t flow;
};

struct dc_ctx {
  uart_state *u;
};

struct uart_backend_contexts {
  slow_ctx slow[UART_MAX];
  fast_ctx fast[UART_MAX];
  loop_ctx loop[UART_MAX];
  fast_loop_ctx fast_loop[UART_MAX];
  dc_ctx dc[UART_MAX];
  uint64_t output_pending;
  uint64_t input_wanted;
};

void orbux_host_poll_event(void *arg);
// End of a run: buffered output of the fast back-ends reaches the terminals.
void orbux_flush_pending_output();
void orbux_host_masks_clear();
void orbux_host_poll_remove();
