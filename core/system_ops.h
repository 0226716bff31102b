// The meeting points of the processor core and the system model: each processor's
// memory callbacks and the one table of system operations.
#pragma once
#include <cstdint>

struct cpu_state;
struct aterm_set;
struct bus_master;
struct trace_buffer;

// Store size codes.
constexpr int SIZE_BYTE = 0;
constexpr int SIZE_HALF = 1;
constexpr int SIZE_WORD = 2;
constexpr int SIZE_DOUBLE = 3;

// Load access flags.
constexpr uint32_t LOAD_LOOKUP = 1u << 0;    // look the address up in the data cache
constexpr uint32_t LOAD_UPDATE = 1u << 1;    // a present line takes the words
constexpr uint32_t LOAD_ALLOCATE = 1u << 2;  // a miss may allocate a line
constexpr uint32_t LOAD_NORMAL = LOAD_LOOKUP | LOAD_UPDATE | LOAD_ALLOCATE;

// ORed into the ASI of asi_load for the read half of an atomic instruction.
constexpr uint32_t ASI_LOCKED = 0x100;

// Memory results: 0 ok, non-zero failed. The core adds this bit when the read
// half of an atomic failed.
constexpr int MEM_ATOMIC_READ_FAILED = 0x10000;

// Results are 0 ok, 1 failed; the callbacks add their wait cycles to the
// processor's stall (or extra) field. Words are host-order values of the
// big-endian memory; a load of one word returns the whole aligned word.
using cpu_fetch_fn = int (*)(cpu_state *cpu, uint32_t address, uint32_t *out);
using cpu_load_fn = int (*)(cpu_state *cpu, uint32_t flags, uint32_t address, uint32_t *out,
                            int doubleword);
using cpu_store_fn = int (*)(cpu_state *cpu, uint32_t asi, uint32_t address, const uint32_t *data,
                             int size);

struct cpu_memory_callbacks {
  cpu_fetch_fn fetch;
  cpu_load_fn load;
  cpu_store_fn store;
  cpu_load_fn phys_load;
  cpu_store_fn phys_store;
};

// The system model's operations. Any slot may be null; callers then do
// without (the core treats a missing asi_load/asi_store as a failed access and
// a missing system_stop_on_error_mode as "stop").
struct system_ops {
  int (*system_post_init)(aterm_set *terminals);
  void (*system_unused_op)();
  void (*system_run_begin)();
  void (*system_run_end)(double host_seconds);
  void (*system_reset_devices)();
  void (*system_reset_processors)();
  int (*system_stop_on_error_mode)(uint32_t pc);
  void (*system_print_info)();
  int (*asi_load)(cpu_state *cpu, uint32_t asi, uint32_t address, uint32_t *out, int doubleword);
  int (*asi_store)(cpu_state *cpu, uint32_t asi, uint32_t address, const uint32_t *data, int size);
  int (*bus_read_words)(int master, uint32_t address, uint32_t *buffer, int count);
  int (*bus_write_words)(int master, uint32_t address, const uint32_t *data, int count);
  int (*bus_write_sized)(int master, uint32_t address, const uint32_t *data, int size);
  uint32_t (*debug_mem_read)(uint32_t address, void *buffer, uint32_t length);
  uint32_t (*debug_mem_write)(uint32_t address, const void *buffer, uint32_t length);
  void (*cache_hit_rate_print)(cpu_state *cpu, int reset);
  void (*irq_pulse)(int source);
  void (*irq_acknowledge)(cpu_state *cpu, int level);
  void (*reserved_18)();
  void (*reserved_19)();
  void (*system_boot_setup)();
  void (*irq_set_level)(int source, int level);

  // Processor registers and caches that the system model implements.
  void (*asr16_write)(cpu_state *cpu, uint32_t value);
  void (*asr17_write)(cpu_state *cpu, uint32_t value);
  uint32_t (*asr20_read)(cpu_state *cpu);
  void (*asr20_write)(cpu_state *cpu, uint32_t value);
  uint32_t (*asr22_read)(cpu_state *cpu);
  void (*asr22_write)(cpu_state *cpu, uint32_t value);
  uint32_t (*asr23_read)();
  void (*cpu_caches_flush)(cpu_state *cpu);
  // Physical address of a virtual one for debug access (identity without an MMU).
  uint32_t (*mmu_debug_translate)(cpu_state *cpu, uint32_t address);

  // The bus and the device registry as the core's start, restart and trace
  // listings reach them.
  void (*bus_attach_master)(bus_master *master);   // a started processor joins its bus
  trace_buffer *(*cpu_bus_trace)(cpu_state *cpu);  // the trace ring of its bus, or null
  void (*devices_pre_reset)();
  void (*devices_reset)();
  void (*devices_run_start)();
};

// The one table is the machine's (core/machine.h: the_system_ops()); the system
// model fills it at start-up.
