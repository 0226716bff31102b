// The processor memory path: the physical and the MMU set of each processor's
// memory callbacks, alternate-space loads and stores, the cache control and
// configuration registers, and the ancillary state registers of the system.
#pragma once
#include <cstdint>

#include "core/cpu.h"
#include "core/system_ops.h"
#include "system/amba_bus.h"

// Start-up settings of the memory path (the machine's memory_config()); the
// option parser writes them.
struct memory_settings {
  uint32_t mmu_present = 1;   // "-mmu" / "-nommu"
  uint32_t asi1allocate = 1;  // "-asi1allocate": ASI loads without bit 3 may allocate
};

// Cache control register.
constexpr uint32_t CCR_ICS_ENABLE = 1u << 0;
constexpr uint32_t CCR_ICS = 3u << 0;
constexpr uint32_t CCR_DCS_ENABLE = 1u << 2;
constexpr uint32_t CCR_DCS = 3u << 2;
constexpr uint32_t CCR_IB = 1u << 16;   // instruction burst fetch
constexpr uint32_t CCR_MMU = 1u << 17;  // set at reset with an MMU
constexpr uint32_t CCR_FI = 1u << 21;   // flush instruction cache
constexpr uint32_t CCR_FD = 1u << 22;   // flush data cache
constexpr uint32_t CCR_DS = 1u << 23;   // data cache snooping
constexpr uint32_t CCR_BOOT = 0x81000Fu;

// ASIs of the system registers.
constexpr uint32_t ASI_CACHE_CONTROL = 0x02;
constexpr uint32_t ASI_FLUSH_ICACHE = 0x10;
constexpr uint32_t ASI_FLUSH_DCACHE = 0x11;
constexpr uint32_t ASI_FLUSH_BOTH = 0x13;
constexpr uint32_t ASI_MMU_FLUSH_PROBE = 0x18;
constexpr uint32_t ASI_MMU_REGS = 0x19;
constexpr uint32_t ASI_MMU_BYPASS = 0x1C;

// The two callback sets; the MMU enable bit chooses between them.
extern const cpu_memory_callbacks physical_memory_callbacks;
extern const cpu_memory_callbacks mmu_memory_callbacks;
void cpu_memory_install(cpu_state *cpu);

int icache_fetch(cpu_state *cpu, uint32_t address, uint32_t *out);
int dcache_read(cpu_state *cpu, uint32_t flags, uint32_t address, uint32_t *out, int doubleword);
int dcache_write(cpu_state *cpu, uint32_t asi, uint32_t address, const uint32_t *data, int size);

int asi_load(cpu_state *cpu, uint32_t asi, uint32_t address, uint32_t *out, int doubleword);
int asi_store(cpu_state *cpu, uint32_t asi, uint32_t address, const uint32_t *data, int size);

uint32_t ccr_writable_mask(const cpu_state *cpu);
uint32_t cache_config_read(cpu_state *cpu, uint32_t address);
void cache_control_write(cpu_state *cpu, uint32_t address, uint32_t value);

void asr16_write(cpu_state *cpu, uint32_t value);
void asr17_write(cpu_state *cpu, uint32_t value);
uint32_t asr20_read(cpu_state *cpu);
void asr20_write(cpu_state *cpu, uint32_t value);
uint32_t asr22_read(cpu_state *cpu);
void asr22_write(cpu_state *cpu, uint32_t value);
uint32_t asr23_read();

// The shared up-counter behind %asr22 and %asr23 (the machine's upcounter()).
// It runs while a processor votes for it (%asr22 bit 31 clear) or the
// interrupt controller's hook says a time-stamp set is enabled.
struct upcounter_state {
  uint32_t running = 0;
  uint64_t accumulated = 0;
  uint64_t start = 0;
  int (*timestamp_active)() = nullptr;  // the interrupt controller's hook
  uint32_t upper_mask = 0;              // upper-counter mask of %asr22 (0: bits 30-0 read 0)
};
uint64_t upcounter_now();
void upcounter_update();
void upcounter_reset();  // stopped at 0, then updated
// A restart's: every processor's vote off (%asr22 bit 31 set), the counter reset.
void upcounter_restart();

// Untimed debug access to bus 0.
uint32_t debug_mem_read(uint32_t address, void *buffer, uint32_t length);
uint32_t debug_mem_write(uint32_t address, const void *buffer, uint32_t length);
// An image's bytes into memory, as the loaders write them: only where a memory
// has storage for each byte at that very address (never an unpopulated bank
// that wraps onto another, nor past the end of a memory); answers the bytes
// written, stopping before the first without storage.
uint32_t image_mem_write(uint32_t address, const void *buffer, uint32_t length);
// A debugger's write: memory takes the bytes as image_mem_write does, and a device
// (an area without storage of its own) what its registers accept. Answers the bytes
// written, stopping before the first that would be lost.
uint32_t debug_mem_write_landed(uint32_t address, const void *buffer, uint32_t length);

// Wiring for the system model: caches, MMU, callbacks and bus master of one
// processor (post-init; prints the cache geometry for processor 0 when asked),
// its state after a restart, and the boot set-up of a directly started image.
int cpu_memory_path_setup(cpu_state *cpu, int print);
void cpu_memory_reset(cpu_state *cpu);
void cpu_memory_boot_setup(cpu_state *cpu);
// Fills the memory slots of the system operations and the bus's cache hooks.
void memory_system_ops_fill(system_ops *ops);
void memory_bus_hooks_install();

// Shared by the physical and the MMU paths.
namespace memory_path {
// Watchpoint test of a store; true when the store must not be performed.
bool store_watched_slow(cpu_state *cpu, uint32_t address, const uint32_t *data, int size);
inline bool store_watched(cpu_state *cpu, uint32_t address, const uint32_t *data, int size) {
  if (__builtin_expect(cpu->wp_count == 0, 1)) return false;
  return store_watched_slow(cpu, address, data, size);
}
// Two loads from the bus in consecutive instructions: the second waits a cycle.
void back_to_back(cpu_state *cpu);
// The processor's page of plain storage holding `address`, or null.
const memory_page *page_of(cpu_state *cpu, uint32_t address);
// Whether the words at `address` may be cached (the area's setting).
bool cacheable(cpu_state *cpu, uint32_t address);
// Timed read of count words as the processor's master; the words are at
// *words on success. Charges the cycles; 0 ok, 1 failed.
int timed_read(cpu_state *cpu, uint32_t address, uint32_t count, uint32_t *buffer,
               uint32_t **words);
// Timed write; charges the waiting cycles only. 0 ok, 1 failed.
int timed_write(cpu_state *cpu, uint32_t address, const uint32_t *data, int size);
}  // namespace memory_path
