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

// One bit per UART index: fast back-ends that may hold output to flush, and
// those that want host input. The host poll event exists while either is set.
extern uint64_t output_pending;
extern uint64_t input_wanted;

void orbux_host_poll_event(void *arg);
// End of a run: buffered output of the fast back-ends reaches the terminals.
void orbux_flush_pending_output();
void orbux_host_masks_clear();
void orbux_host_poll_remove();
