// Attached terminals: the program's one terminal set joins the simulated
// character devices (the UARTs) to host endpoints while the simulation runs.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// Result codes of the terminal operations.
constexpr int ATERM_OK = 0;
constexpr int ATERM_ERROR = 1;    // bad index or failure
constexpr int ATERM_EAGAIN = 2;   // buffer full or device busy
constexpr int ATERM_RUNNING = 3;  // not allowed while a run is active

// Results of an endpoint's open besides 0 (ok) and failure.
constexpr int ATERM_OPEN_NO_INPUT_WARN = 4;  // ok, input disabled, with a warning
constexpr int ATERM_OPEN_NO_INPUT = 5;       // ok, input disabled silently

constexpr uint32_t ATERM_INPUT_SIZE = 1023;
constexpr int ATERM_NO_KEY = -1;  // "no character" for input and escape keys
constexpr int ATERM_CTRL_A = 1;

struct aterm_set;
struct aterm_term;

// Host side of a terminal (console, standard output, host serial port, debugger
// link); owned by its maker. Any operation may be null.
struct aterm_endpoint {
  void *user;
  const char *name;
  int (*open)(void *user);   // 0 ok, 4/5 ok without input, other: failure
  int (*close)(void *user);  // 0 ok
  // Fetches host input and feeds it with aterm_input_char / aterm_escape_key.
  int (*poll)(void *user, aterm_term *term, int room);
  int (*set_echo)(void *user, int on);  // 0 ok
  // Bytes written; n below 0: a NUL-terminated text.
  int (*write)(void *user, int n, const char *bytes);
};

// Device side of a terminal (a UART); owned by the device.
struct aterm_device {
  void *user;
  const char *name;
  const char *description;
  int (*get_char)(void *user, int *out);  // 0 when a character was produced
  int (*put_char)(void *user, int c);     // 0 taken, ATERM_EAGAIN busy, other: error
  int (*notify)(void *user, int attached, int input_disabled);  // 0 ok
};

// Log hook: (user, terminal name, data, length; -1 = NUL-terminated).
using aterm_log_fn = int (*)(void *user, const char *term_name, const char *data, int length);

struct aterm_params {
  aterm_log_fn log;
  void *log_user;
  uint32_t log_default;    // every new terminal's log flag
  uint32_t keep_attached;  // devices are not told of detaching
  // Every new terminal's conversion flags (non-zero = on).
  uint32_t del_to_bs;
  uint32_t bs_to_del;
  uint32_t cr_to_crlf;
  uint32_t local_echo;
};

struct aterm_term {
  aterm_set *set;
  aterm_endpoint *current;           // this run's host side, or null
  aterm_endpoint *default_endpoint;  // used when a run names none
  aterm_device *device;
  uint32_t del_to_bs;
  uint32_t bs_to_del;
  uint32_t cr_to_crlf;
  uint32_t local_echo;
  uint32_t active;  // attached for this run
  uint32_t input_disabled;
  uint32_t log;
  uint32_t input_count;
  uint8_t input[ATERM_INPUT_SIZE];  // host characters the device has not taken yet
  char name[16];                    // "term%d"
};

struct aterm_set {
  uint32_t running = 0;  // a terminal run is active
  std::mutex lock;
  // A stop was requested; set from the interrupt path, hence atomic.
  std::atomic<uint32_t> stop{0};
  aterm_params params{};
  uint32_t count = 0;
  std::vector<std::unique_ptr<aterm_term>> terms;
};

aterm_set *aterm_new(const aterm_params *params);
void aterm_free(aterm_set *set);
int aterm_count(const aterm_set *set);
int aterm_add_terminal(aterm_set *set, aterm_device *device, aterm_term **out);
aterm_term *aterm_terminal(aterm_set *set, int index);  // null for a bad index
int aterm_set_default_endpoint(aterm_set *set, int index, aterm_endpoint *endpoint);
int aterm_set_log_flag(aterm_set *set, int index, uint32_t value);

// A terminal run: endpoints[i] (or, when null, the terminal's default) becomes
// terminal i's current endpoint. Without an array the endpoints are kept.
int aterm_start(aterm_set *set, aterm_endpoint *const *endpoints = nullptr);
int aterm_stop(aterm_set *set);
void aterm_set_stop(aterm_set *set, uint32_t value);
// The interrupt callback of commands that run the simulation: the set's stop
// flag takes the interrupt level.
void terminal_stop_on_interrupt(void *set, int level);
void aterm_clear_stop(aterm_set *set);

// The program's one set, which the run loop's open and close act on.
void aterm_set_program_set(aterm_set *set);
aterm_set *aterm_program_set();

// The run loop opens the host endpoints of the attached terminals when a run
// starts and closes them when it ends.
void aterm_open_endpoints();
void aterm_close_endpoints();
void aterm_open_endpoints(aterm_set *set);
void aterm_close_endpoints(aterm_set *set);

// Per-run traffic (main thread, no lock).
int aterm_write(aterm_term *term, const uint8_t *bytes, int n);
int aterm_read(aterm_term *term, uint8_t *buffer, int max);
int aterm_output_text(aterm_term *term, int n, const char *text);
int aterm_input_char(aterm_term *term, int c);
int aterm_escape_key(aterm_term *term, int key);

// Kept with the set for library users; the program does not call them.
int aterm_apply_defaults(aterm_set *set);
int aterm_active_count(const aterm_set *set);
const char *aterm_device_name(aterm_set *set, int index);
const char *aterm_device_info(aterm_set *set, int index);
const char *aterm_endpoint_name(aterm_set *set, int index, aterm_endpoint *const *endpoints);
int aterm_remove_endpoint(aterm_set *set, int index, const aterm_endpoint *endpoint);
int aterm_endpoint_control(aterm_set *set, int index, int value);
int aterm_drain_device(aterm_term *term, int limit_ms);
int aterm_drain_all(aterm_set *set);
int aterm_poll(aterm_set *set);
