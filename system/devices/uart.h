// APB UART of the Orbux core: data, status, control and scaler registers,
// optional receive and transmit FIFOs, a two-stage receiver and transmitter,
// flow control, loop-back and edge and level interrupts. The line side is a
// link model (system/devices/uart_backend.h) chosen per UART.
#pragma once
#include <cstdint>
#include <string>

#include "lib/ui/aterm/aterm.h"
#include "regs/registers/orbux_regs.h"
#include "regs/regs.h"
#include "system/user_command.h"

struct device_record;

constexpr int UART_MAX = 16;
constexpr uint32_t UART_WINDOW_SIZE = 256;
constexpr uint32_t UART_FIFO_MAX = 32;

// Status and control bits, from the register table.
constexpr uint32_t UART_ST_DR = reg_field_mask(orbux_status_fields, "dr");
constexpr uint32_t UART_ST_TS = reg_field_mask(orbux_status_fields, "ts");
constexpr uint32_t UART_ST_TE = reg_field_mask(orbux_status_fields, "te");
constexpr uint32_t UART_ST_BR = reg_field_mask(orbux_status_fields, "br");
constexpr uint32_t UART_ST_OV = reg_field_mask(orbux_status_fields, "ov");
constexpr uint32_t UART_ST_PE = reg_field_mask(orbux_status_fields, "pe");
constexpr uint32_t UART_ST_FE = reg_field_mask(orbux_status_fields, "fe");
constexpr uint32_t UART_ST_TH = reg_field_mask(orbux_status_fields, "th");
constexpr uint32_t UART_ST_RH = reg_field_mask(orbux_status_fields, "rh");
constexpr uint32_t UART_ST_TF = reg_field_mask(orbux_status_fields, "tf");
constexpr uint32_t UART_ST_RF = reg_field_mask(orbux_status_fields, "rf");
constexpr reg_bitfield UART_ST_TCNT = reg_field_of(orbux_status_fields, "tcnt");
constexpr reg_bitfield UART_ST_RCNT = reg_field_of(orbux_status_fields, "rcnt");
constexpr uint32_t UART_ST_TCNT_SHIFT = UART_ST_TCNT.shift;
constexpr uint32_t UART_ST_RCNT_SHIFT = UART_ST_RCNT.shift;
constexpr uint32_t UART_ST_CNT_MASK = UART_ST_RCNT.get(UART_ST_RCNT.mask());
// Written by software.
constexpr uint32_t UART_ST_SOFTWARE = UART_ST_FE | UART_ST_PE | UART_ST_OV | UART_ST_BR;

constexpr uint32_t UART_CTRL_RE = reg_field_mask(orbux_ctrl_fields, "re");
constexpr uint32_t UART_CTRL_TE = reg_field_mask(orbux_ctrl_fields, "te");
constexpr uint32_t UART_CTRL_RI = reg_field_mask(orbux_ctrl_fields, "ri");
constexpr uint32_t UART_CTRL_TI = reg_field_mask(orbux_ctrl_fields, "ti");
constexpr uint32_t UART_CTRL_PS = reg_field_mask(orbux_ctrl_fields, "ps");
constexpr uint32_t UART_CTRL_PE = reg_field_mask(orbux_ctrl_fields, "pe");
constexpr uint32_t UART_CTRL_FL = reg_field_mask(orbux_ctrl_fields, "fl");
constexpr uint32_t UART_CTRL_LB = reg_field_mask(orbux_ctrl_fields, "lb");
constexpr uint32_t UART_CTRL_EC = reg_field_mask(orbux_ctrl_fields, "ec");
constexpr uint32_t UART_CTRL_TF = reg_field_mask(orbux_ctrl_fields, "tf");
constexpr uint32_t UART_CTRL_RF = reg_field_mask(orbux_ctrl_fields, "rf");
constexpr uint32_t UART_CTRL_NS = reg_field_mask(orbux_ctrl_fields, "ns");
constexpr uint32_t UART_CTRL_FA = reg_field_mask(orbux_ctrl_fields, "fa");

// Link-model event codes.
enum uart_event_code : int {
  UART_EV_RX_ON = 1,
  UART_EV_RX_OFF = 2,
  UART_EV_LB_ON = 3,
  UART_EV_LB_OFF = 4,
  UART_EV_TX_ON = 5,
  UART_EV_TX_OFF = 6,
  UART_EV_FLOW_ON = 7,
  UART_EV_FLOW_OFF = 8,
  UART_EV_FRAME = 9,
  UART_EV_SCALER = 10,
};

struct uart_state;

// A link model: the 12 slots the core calls; any slot may be null.
struct uart_model_ops {
  void *(*init)(uart_state *u, int paced);
  void (*pre_reset)(void *ctx);
  void (*reset)(void *ctx);
  void (*start)(void *ctx, int loopback);
  void (*event)(void *ctx, int code);
  void (*rx_avail)(void *ctx, int room, int recheck);
  int (*status)(void *ctx);  // 1: the transmitter must hold (flow control)
  void (*tx_avail)(void *ctx, int pending);
  void (*flush)(void *ctx);    // fast back-end: buffered output to the terminal
  void (*poll)(void *ctx);     // fast back-end: host input
  void (*refresh)(void *ctx);  // fast back-end: before a status read
  void (*unused)(void *ctx);
};

struct uart_config {
  uint32_t address;
  uint32_t irq;
  uint32_t fifo_depth;  // 1 (no FIFOs), 2, 4, 8, 16 or 32
  uint32_t scaler_bits;
  uint32_t version;   // 3 makes ctrl ns writable
  int32_t connected;  // UART this one is wired to, -1 none
  aterm_set *terminals;
};

struct uart_fifo {
  uint8_t data[UART_FIFO_MAX];
  uint8_t rd;
  uint8_t wr;
  uint8_t count;
  uint8_t size;
};

// The timing group, copied as a whole into the paced link models.
struct uart_timing {
  uint32_t symbol_bits;
  uint32_t baud;
  uint32_t cycles_per_bit;
  uint32_t cycles_per_char;
};

struct uart_state {
  device_record *device;
  uint32_t index;
  std::string name;  // "uart%d", made at post-init
  uint32_t irq;
  uint32_t base;
  uint32_t fifo_depth;
  uint32_t version;
  uint32_t ctrl_write_mask;
  uint32_t scaler_mask;
  int32_t connected;

  uint32_t status;
  uint32_t ctrl;
  uint32_t scaler;

  uart_fifo rx;
  uart_fifo tx;

  uint32_t rx_announced;  // count announced by orbux_rx_write_start, 0 none
  uint8_t flow_reserved;
  uint8_t rx_shift_empty;
  uint8_t rx_shift;
  uint8_t rx_hold;
  uint8_t tx_shift;
  uint8_t tx_hold;

  uint8_t tx_level;
  uint8_t rx_level;
  uint32_t holder;

  uart_timing timing;
  uint64_t poll_period;
  uint64_t quiet_until;  // host input is not polled again before this time

  const uart_model_ops *model;
  void *model_ctx;
  const uart_model_ops *backend;
  void *backend_ctx;
  const uart_model_ops *loopback;
  void *loopback_ctx;

  aterm_set *terminals;
  aterm_term *term;
  aterm_device term_device;
  uint32_t attached;
  uint32_t host_input;  // attached and input enabled

  debug_flags dbg;  // any = debug_on
  register_list regs;
  debug_command_registration dbg_cmd;
};

// The UARTs are the machine's: uart_configs(), uart_states(), uart_count() of
// them configured (2 by default) and uart_fast_mode() ("-fast_uart").

// Device hooks and life cycle.
void orbux_set_defaults();
device_record *orbux_device_new(int index);
int orbux_config_check(aterm_set *terminals);
int orbux_init(void *owner);
int orbux_post_init(void *owner, int phase);
void orbux_pre_reset(void *owner, device_record *record);
void orbux_reset(void *owner, device_record *record);
void orbux_system_reset(int index);
void orbux_exit();
int orbux_debug_command(void *owner, int argc, char **argv);
const char *orbux_flag_names();
int orbux_terminal_notify(void *user, int attached, int input_disabled);

// APB register window handlers (full bus address); both answer 0.
int orbux_read(void *owner, uint32_t address, uint32_t *out);
int orbux_write(void *owner, uint32_t address, uint32_t value);

void orbux_update_baud(uart_state *u);

// Core entry points for the link models.
int orbux_tx_load_shift(uart_state *u);
int orbux_tx_read(uart_state *u, uint8_t *out);
int orbux_tx_read_many(uart_state *u, uint8_t *buffer, int n);
int orbux_rx_write_start(uart_state *u, int n);
int orbux_rx_write(uart_state *u, const uint8_t *bytes, int n);
int orbux_rx_room(const uart_state *u);
// The receiver refuses input: re and fl set and the shift register full or a
// flow reservation open.
bool orbux_rx_refuses(const uart_state *u);
// The transmitter must hold: fl set and the current model says so.
bool orbux_tx_held(uart_state *u);
// The loop-back model abandoned a character in flight.
void orbux_rx_frame_error(uart_state *u);
inline bool orbux_has_fifo(const uart_state *u) { return u->fifo_depth > 1; }
