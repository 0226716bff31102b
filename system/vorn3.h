// The system model "vorn3": one to four Vorn3 processors with caches and
// SRMMU on AMBA bus 0 and its APB bridges, the interrupt controller, memory
// controller, UARTs, timer units and (with "-merulus") the AHB status
// register. It owns the system's life cycle: defaults before the options,
// device construction, post-initialisation, the two halves of a restart, the
// boot set-up of a directly started image and the hooks of every run. The
// rest of the program reaches it through the_system_ops().
#pragma once
#include <cstdarg>
#include <cstdint>

#include "core/cpu.h"
#include "core/system_ops.h"

struct aterm_set;
struct bus_master;

// Model limits, asserted when the devices are built.
constexpr int MAX_NUM_UARTS = 16;
constexpr uint32_t VORN3_GENERATION = 3;
constexpr uint32_t VORN3_IMPL_VER = 0xF3;

// Settings of the system that no other model keeps (the others live with
// their models: cpu_count(), memory_config(), icache_config(), dcache_config(),
// uart_count(), timer_unit_count(), apb_bridge_count()).
struct vorn3_settings {
  uint32_t nwindows = 8;            // "-nwin"
  uint32_t merulus_count = 0;       // "-merulus"
  uint32_t dummy_regs = 0;          // no option switches it on
  uint32_t bootstrap_address = 0;   // 0: no bootstrap register
  uint32_t bootstrap_size = 0x100;  // its APB window
  uint32_t bootstrap_config = 0;    // "-bootstrap"
  uint32_t bootstrap_reset = 0;
  uint32_t bootstrap_value = 0;
  int32_t uart_stdio_index = -1;  // "-u" / "-uout": the UART on the console, -1 none
  uint32_t uart_stdout_only = 0;  // "-uout"
  uint32_t gdb_flat_windows = 0;  // "-nwin 2": the debugger link's flat-window mode
};
// The system's settings are the machine's vorn3_config().

// The static table of the system operations; system_ops_install copies it,
// with the memory path's slots, into the_system_ops() and gives the bus its
// cache hooks.
extern const system_ops vorn3_system_ops;
void system_ops_install();

// Construction, in start-up order.
void cpu_set_defaults();
void system_set_defaults();
void system_build_devices();
int system_post_init(aterm_set *terminals);
int modules_bind_api();

// Restart halves (slots 5 and 4), and the system's part of each processor's
// reset (the FPU field of %asr17 and the memory path), after cpu_reset_state.
void system_reset_processors();
void system_reset_devices();
void cpu_reset(cpu_state *cpu);

// Run hooks, error mode and listings.
void system_run_begin();
void system_run_end(double host_seconds);
int system_stop_on_error_mode(uint32_t pc);
void system_print_info();
void system_unused_op();

// Boot set-up of a directly started image (slot 20).
void system_boot_setup();
void cpu_boot_reset(cpu_state *cpu);

// Timed word operations as a static master (slots 10-12).
int bus_read_words(int master, uint32_t address, uint32_t *buffer, int count);
int bus_write_words(int master, uint32_t address, const uint32_t *data, int count);
int bus_write_sized(int master, uint32_t address, const uint32_t *data, int size);
// The same for a given master record; nothing in the system calls them.
int bus_master_read_words(bus_master *master, uint32_t address, uint32_t *buffer, int count);
int bus_master_write_words(bus_master *master, uint32_t address, const uint32_t *data, int count);
int bus_master_write_sized(bus_master *master, uint32_t address, const uint32_t *data, int size);
// Up to one word of bytes (mode 2: read-merge-write of the word; mode 1 or one
// byte: byte writes; otherwise halfwords), and a whole buffer. 0 ok, 1 failed.
int bus_write_bytes_master(bus_master *master, uint32_t address, const uint8_t *bytes,
                           uint32_t length, int mode);
int bus_write_buffer_master(bus_master *master, uint32_t address, const uint8_t *bytes,
                            uint32_t length, int mode);

// The module interface. No module is loaded in this system; the record is
// what a loaded module's init would receive.
struct sim_services;
struct cpu_services;
struct bus_services;
using module_pnp_add_fn = int (*)(uint32_t bus, int master, uint32_t id, uint32_t user1,
                                  uint32_t user2, uint32_t user3, uint32_t bar0, uint32_t bar1,
                                  uint32_t bar2, uint32_t bar3);
using module_add_ahb_slave_fn =
    int (*)(uint32_t start, uint32_t size, uint32_t cacheable, void *owner,
            uint32_t *(*direct)(void *, uint32_t, uint32_t),
            int (*read)(void *, struct bus_request *, struct bus_area *),
            int (*write)(void *, struct bus_request *, struct bus_area *));
using module_make_id_fn = uint32_t (*)(uint32_t vendor, uint32_t device, uint32_t version,
                                       uint32_t interrupt);

struct module_api {
  // The module's own entries.
  int (*init)(module_api *api, module_pnp_add_fn pnp_add, module_add_ahb_slave_fn add_slave,
              module_make_id_fn make_id);
  void (*irq)(int source, int level);
  int (*acknowledge)(int cpu, int level);
  // Filled by the system.
  sim_services *sim;
  void (*snoop_address)(uint32_t address);
  bus_services *bus;
  void (*free_string)(char *text);
  cpu_services *cpu;
  int (*printf)(const char *format, ...);
  int (*vprintf)(const char *format, va_list ap);
  void (*report_ahb_error)(uint32_t address, uint32_t master, uint32_t size, uint32_t write);
  int (*apb_map)(uint32_t address, uint32_t size, void *owner,
                 int (*read)(void *, uint32_t, uint32_t *),
                 int (*write)(void *, uint32_t, uint32_t));
  module_add_ahb_slave_fn add_ahb_slave;
  int (*apb_pnp_add)(uint32_t vendor, uint32_t device, uint32_t version, uint32_t interrupt,
                     uint32_t address, uint32_t mask);
  module_make_id_fn make_id;
  uint32_t (*ahb_membar)(uint32_t start, uint32_t size, uint32_t cacheable, uint32_t prefetchable);
  uint32_t (*ahb_iobar)(uint32_t start, uint32_t size, uint32_t cacheable, uint32_t prefetchable);
  int (*pnp_ahb_add_module)(int master, uint32_t id, uint32_t bar0, uint32_t bar1, uint32_t bar2,
                            uint32_t bar3);
  module_pnp_add_fn pnp_add_entry;
};

constexpr int MODULE_LIST_MAX = 16;
// The loaded user modules are the machine's module_list; start-up empties the
// list, nothing fills it.
void module_list_clear();
void module_api_fill(module_api *api);
void module_snoop_address(uint32_t address);
void module_report_ahb_error(uint32_t address, uint32_t master, uint32_t size, uint32_t write);
void module_free_string(char *text);

// The bootstrap register (absent unless its address is set).
int bootstrap_reg_read(void *owner, uint32_t address, uint32_t *out);
int bootstrap_reg_write(void *owner, uint32_t address, uint32_t value);
int bootstrap_status_print(void *user, int argc, char **argv);

// The system part of start-up, steps that need no console: defaults already
// set and options applied, it selects the reset address, creates the event
// queue, decode tables and step events, builds the devices, post-initialises
// in its four phases, maps the AHB plug&play areas, selects the FPU model and
// restarts. 0, or the failing step's result after its message.
struct vorn3_startup_params {
  aterm_set *terminals = nullptr;
  bool qvfpu = false;
  bool print_configuration = true;
};
int vorn3_startup(const vorn3_startup_params &params);
// Undoes vorn3_startup as the program's exit does: the devices' exit hooks,
// the host serial ports closed, the devices' commands and records freed, and
// the program's terminal set let go.
// machine_destroy calls it; calling it again does nothing more.
void vorn3_shutdown();

// Start-up options of the system model, as data for the option parser: each
// applies its word (null for a switch, or for an optional value left out) and
// answers 0, or 1 with a message when the word is refused.
enum vorn3_option_kind : uint32_t {
  VORN3_OPT_SWITCH = 0,
  VORN3_OPT_INT = 1,           // integer within min..max
  VORN3_OPT_OPTIONAL_INT = 2,  // integer, default when absent
  VORN3_OPT_CHOICE = 3,        // one of the words of `choices`
};
struct vorn3_option {
  const char *name;
  int phase;
  uint32_t kind;
  const char *syntax;  // "<value>", "[index]", "" for a switch
  const char *short_help;
  const char *long_help;
  int64_t min;
  int64_t max;
  const char *const *choices;  // null-terminated, for VORN3_OPT_CHOICE
  int (*apply)(const char *word);
};
// The options of a phase in registration order (phase 1 holds "-bootstrap"
// only when the system has a bootstrap register); count in *n.
const vorn3_option *vorn3_options(int phase, int *n);
const vorn3_option *vorn3_option_find(const char *name);
// Parses and applies one option's word: 0, or 1 after a message.
int vorn3_option_apply(const vorn3_option &option, const char *word);
// The "-tarnelrc" chip preset (phase 5); consumes no word.
void option_preset_tarnelrc();
