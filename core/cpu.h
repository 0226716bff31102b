// One simulated SPARC V8 processor of the Vorn3 kind, and the static array of them.
#pragma once
#include <cstdint>

#include "core/event_queue.h"
#include "core/inst_trace.h"
#include "core/profile_list.h"
#include "core/system_ops.h"
#include "core/trap_names.h"

constexpr int MAX_NUM_CPUS = 4;
constexpr int MAX_NWINDOWS = 32;
constexpr int MIN_NWINDOWS = 2;

// PSR fields.
constexpr uint32_t PSR_CWP = 0x1fu;
constexpr uint32_t PSR_ET = 1u << 5;
constexpr uint32_t PSR_PS = 1u << 6;
constexpr uint32_t PSR_S = 1u << 7;
constexpr uint32_t PSR_PIL_SHIFT = 8;
constexpr uint32_t PSR_PIL = 0xfu << PSR_PIL_SHIFT;
constexpr uint32_t PSR_EF = 1u << 12;
constexpr uint32_t PSR_EC = 1u << 13;
constexpr uint32_t PSR_C = 1u << 20;
constexpr uint32_t PSR_V = 1u << 21;
constexpr uint32_t PSR_Z = 1u << 22;
constexpr uint32_t PSR_N = 1u << 23;
constexpr uint32_t PSR_ICC = PSR_N | PSR_Z | PSR_V | PSR_C;
// A write of the whole PSR changes these bits and keeps the implementation
// and version byte.
constexpr uint32_t PSR_WRITABLE = 0x00f03fffu;
constexpr uint32_t PSR_KEPT = 0xff000000u;

// %asr17 bits that software may change.
constexpr uint32_t ASR17_SVT = 1u << 13;  // single-vector trapping
constexpr uint32_t ASR17_DWT = 1u << 14;  // disable write error trap

// Current address space identifiers.
constexpr uint32_t ASI_USER_INSN = 8;
constexpr uint32_t ASI_SUPER_INSN = 9;
constexpr uint32_t ASI_USER_DATA = 10;
constexpr uint32_t ASI_SUPER_DATA = 11;

// Stop codes, in debugger signal numbering.
enum stop_code : int {
  STOP_INTERRUPT = 2,
  STOP_ILLEGAL = 4,
  STOP_BREAKPOINT = 5,
  STOP_ALIGNMENT = 10,
  STOP_ERROR = 11,
  STOP_EXIT = 15,
  STOP_NONE = 19,
};

// Stop kinds that the stop report tells apart.
enum stop_kind_code : uint32_t {
  STOP_KIND_BREAKPOINT = 0,
  STOP_KIND_WATCHPOINT = 1,
  STOP_KIND_STEPOVER = 2,
  STOP_KIND_FINISH = 3,
};

// Power-down states.
enum powerdown_state : uint32_t {
  POWERDOWN_NONE = 0,
  POWERDOWN_ASR19 = 1,
  POWERDOWN_IDLE_LOOP = 2,
  POWERDOWN_SERVICES = 3,
};

// Why a processor's instructions need the step event's checks; while the word
// is 0 they take the fast path. cpu_needs_checks_update recomputes it from the
// settings it names: at every run start and in every setter of one of them.
enum needs_checks_bit : uint32_t {
  NEEDS_BREAKPOINTS = 1u << 0,  // breakpoints are scanned this run
  NEEDS_WATCHPOINTS = 1u << 1,  // stores are watched
  NEEDS_TRACE = 1u << 2,        // instruction trace entries are filled
  NEEDS_HOOK = 1u << 3,         // the per-instruction hook is installed
  NEEDS_STEPS = 1u << 4,        // instructions are counted down
  NEEDS_GENERIC = 1u << 5,      // the machine runs everything on the generic path
};

struct breakpoint_entry {
  uint32_t address;
  uint32_t id;
};

struct bus_master;
struct mmu_state;
struct cache_state;
struct memory_page;
struct memory_page_table;
struct device_record;
struct register_desc;

using cpu_insn_hook = void (*)(int cpu_index, uint32_t pc);

// A "never" mark for the load scoreboard and the condition-code ready count.
constexpr int64_t SCOREBOARD_CLEAR = -1;

// Not the address of a page (pages start on a page boundary).
constexpr uint32_t CPU_NO_DIRECT_PAGE = 1;

struct cpu_state {
  bus_master *master;  // owned by the bus model

  // FPU: register n is word n ^ 1, so an even/odd pair is a host double.
  union {
    uint32_t fregs[32];
    float fs[32];
    int32_t fi[32];
    double fd[16];
  };
  uint32_t fsr;
  uint32_t fpu_host_control;
  uint32_t fpu_trap_state;  // 0 none, 1 deferred exception pending, 2 exception mode
  uint32_t fq_address;
  uint32_t fq_insn;
  uint32_t fpu_free_time;
  uint32_t fpu_present;
  uint32_t fpu_last_load_reg;
  uint32_t fpu_last_load_ready;
  uint32_t fpu_last_load_width;  // registers of the last FP load: 0 none, 1 or 2

  // Integer unit.
  uint32_t psr;
  uint32_t tbr;
  uint32_t wim;
  uint32_t g[8];
  uint32_t wfile[16 * MAX_NWINDOWS];
  uint32_t y;
  uint32_t pc;
  uint32_t npc;
  uint32_t insn;
  uint32_t cycles;

  uint32_t asr16;
  uint32_t asr17;
  uint32_t asr18;
  uint32_t asr22_disable;

  // Register r of window j is *wmaps[j][r]; cur is the map of PSR.CWP.
  uint32_t *wmaps[MAX_NWINDOWS][32];
  uint32_t **cur;

  uint32_t next_npc;

  int32_t window_order[64];
  int32_t window_order_count;

  int32_t pending_trap;
  int32_t error_mode_code;   // 0, 11 or 15
  uint32_t error_tt_before;  // TBR.tt before the trap that caused error mode
  uint32_t in_error_mode;    // the last stop was an error-mode entry
  uint32_t stall;
  uint32_t extra;

  int32_t index;
  uint32_t generation;
  uint32_t impl_ver;
  uint32_t started;

  mmu_state *mmu;
  cache_state *icache;
  cache_state *dcache;

  inst_trace_ring itrace;

  uint64_t insn_count;
  uint64_t insn_base;  // instructions at the last statistics reset
  uint64_t fpops;
  uint64_t idle_cycles;
  uint64_t last_bus_load;  // instruction count of the last bus load plus two; 0 none

  // Load scoreboard: a load marks its destination register (of a pair the odd
  // one) usable from the instruction after the next. Only the instruction
  // right after a load can wait for it, so the last load says it all.
  int64_t load_ready;  // count at which the last load's register is usable
  uint32_t load_regs;  // bit r: register r is the last load's destination
  int64_t cc_ready;    // count up to which a conditional branch waits

  uint32_t insn_asi;
  uint32_t data_asi;

  // Window configuration.
  uint32_t nwindows;
  uint32_t nwin_regs;  // 16 * nwindows
  uint32_t win_mask_cfg;
  uint32_t part_offset;
  uint32_t last_window;
  uint32_t win_mask_impl;
  uint32_t wim_shadow;
  uint32_t altwin_count;  // %asr20 window count field

  uint32_t stack_init;
  uint32_t entry_override;
  uint32_t entry_override_set;

  // Run control.
  uint32_t needs_checks;  // needs_checks_bit values
  int32_t trace_level;
  uint32_t bp_check;  // breakpoints scanned this run (their count, 0 off)
  uint32_t bp_count;
  uint32_t bp_capacity;
  uint32_t hit_id;
  uint32_t other_stop_counts[2];
  uint32_t stop_kind;
  breakpoint_entry *breakpoints;
  uint32_t run_start_time;
  uint32_t wp_count;
  uint32_t wp_capacity;
  uint32_t wp_hit;
  breakpoint_entry *watchpoints;
  uint32_t watch_address;
  uint32_t watch_data[2];  // the watched store's data, kept for the stop report
  uint32_t watch_size;

  uint32_t powerdown;
  uint32_t powerdown_start;
  uint32_t pending_irl;  // 0-15, 16 = forced wake before a halt
  uint32_t ccr;

  uint32_t stop_time;
  uint32_t stopped;
  int32_t stop_reason;
  uint64_t steps_left;
  uint32_t step_done;
  event_node *step_node;
  uint32_t break_on_trap;

  const uint32_t *shared_check_flag;
  cpu_memory_callbacks mem;
  // The data cache whose hits ordinary loads may take without the load
  // callback, which starts with the same lookup; null: every load calls it.
  cache_state *dcache_inline;
  // The pages of plain storage that ordinary stores may write without the
  // store callback (the physical path's), valid while an entry's generation is
  // *page_generation; null: every store calls it.
  memory_page_table *store_pages;
  const uint32_t *page_generation;
  // The entries of store_pages the last direct load and store took (a page
  // of plain storage, writable for the store), valid while their page and
  // generation match. A page of CPU_NO_DIRECT_PAGE matches no address: the
  // start, and whenever the table's entries change, which may refill them
  // with another page.
  const memory_page *last_load = nullptr;
  const memory_page *last_store = nullptr;
  uint32_t last_load_page = CPU_NO_DIRECT_PAGE, last_load_generation = 0;
  uint32_t last_store_page = CPU_NO_DIRECT_PAGE, last_store_generation = 0;
  profile_list profile;          // function table of the loaded image
  uint64_t profile_not_started;  // profiler samples taken while not started
  register_desc **reglist;
  device_record *device;
  cpu_insn_hook insn_hook;
};

// Makes the direct loads and stores look their pages up in the table again.
inline void cpu_forget_direct_pages(cpu_state *cpu) {
  cpu->last_load_page = CPU_NO_DIRECT_PAGE;
  cpu->last_store_page = CPU_NO_DIRECT_PAGE;
}

// The processors themselves are the machine's (core/machine.h: cpu_array(),
// cpu_count(), current_cpu()).
int select_cpu(int n);
uint32_t cpu_mask_of(int n);
int cpu_mask_count(uint32_t mask);
int cpu_index_from_mask(uint32_t mask);
int cpu_set_insn_hook(int index, cpu_insn_hook hook);
// A store that hits watchpoint id: the hit with the store's address, size and data (one
// word, two for a double word), copied because the store's own buffer does not outlive it.
void watchpoint_hit_record(cpu_state *cpu, uint32_t address, const uint32_t *data, int size,
                           uint32_t id);
// Recomputes the processor's needs_checks word from its breakpoints scanned
// this run, watchpoints, trace, hook and step count, and the machine's generic
// path switch.
void cpu_needs_checks_update(cpu_state *cpu);
cpu_state *cpu_by_mask_bit(uint32_t flags);
void cpu_start(cpu_state *cpu);
// The processor's own part of a system reset: PC at the reset address, supervisor
// mode, windows rebuilt, %asr17 (without the FPU field, which the system model
// adds), FPU reset, no error mode, no interlocks; not started.
void cpu_reset_state(cpu_state *cpu);
uint32_t cpu_start_address(cpu_state *cpu, int use_entry);
// The processors' parts of the two halves of a restart. First: every
// configured processor's PSR holds only its implementation and version byte,
// TBR and WIM are 0, and processor 0 is selected for commands. Second: every
// step event leaves the queue, every configured processor is reset
// (cpu_reset_state) and processor 0 starts; the others wait to be started.
void cpus_clear_for_restart();
void cpus_reset();
// A processor's step event, made for every configured processor that has none.
void cpu_events_create();

// Register windows.
void cpu_set_nwindows(cpu_state *cpu, uint32_t n);
void cpu_windows_rebuild(cpu_state *cpu);
void cpu_set_wim(cpu_state *cpu, uint32_t value);
// PSR.CWP and the current window map change together, only here.
inline void set_cwp(cpu_state *cpu, uint32_t cwp) {
  cpu->psr = (cpu->psr & ~PSR_CWP) | cwp;
  cpu->cur = cpu->wmaps[cwp];
}
// A write of the whole PSR whose CWP the caller found implemented: the
// writable bits, EF only with an FPU, and the window map and the current
// ASIs follow.
void cpu_write_psr(cpu_state *cpu, uint32_t value);
inline void cpu_set_current_asis(cpu_state *cpu) {
  const bool s = (cpu->psr & PSR_S) != 0;
  cpu->insn_asi = s ? ASI_SUPER_INSN : ASI_USER_INSN;
  cpu->data_asi = s ? ASI_SUPER_DATA : ASI_USER_DATA;
}
// A load from the bus by instruction n, whose waits so far are `stall`: 1
// when the instruction before loaded from the bus too and nothing else made
// it wait (two bus loads back to back), else 0.
inline uint32_t bus_load_wait(cpu_state *cpu, uint64_t n, uint32_t stall) {
  // n + 1 is never 0, the count of none.
  const uint32_t wait = cpu->last_bus_load == n + 1 && stall == 0;
  cpu->last_bus_load = n + 2;
  return wait;
}
// Clears the load scoreboard and the condition-code wait (processor reset).
void cpu_interlocks_clear(cpu_state *cpu);

// Step event, power-down and interrupt levels.
void init_decode_tables();
event_node *cpu_event_create(cpu_state *cpu);
void cpu_step_event(void *arg);
uint64_t cpu_step_account(cpu_state *cpu);
void powerdown_enter(cpu_state *cpu, uint32_t state);
void powerdown_leave(cpu_state *cpu);
// Counts the idle cycles of every processor still powered down up to now (the
// end of a run, a statistics reset); its wake-up counts only the rest.
void cpus_idle_account();
void cpu_set_irl(cpu_state *cpu, uint32_t level);
void cpu_index_set_irl(int index, uint32_t level);
void cpu_index_power_down(int index);
