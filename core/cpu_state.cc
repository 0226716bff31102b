// The processor array, register-window maps and processor selection.
#include "core/cpu.h"

#include "core/cpu_config.h"
#include "core/fpu.h"
#include "core/machine.h"
#include "core/output.h"

namespace {

// Mask of the low n window bits; 32 needs its own case because shifting by 32 is undefined, e.g. n
// = 8 gives 0xff.
uint32_t window_mask(uint32_t n) { return n >= 32 ? 0xffffffffu : (1u << n) - 1; }

void build_maps(cpu_state *cpu) {
  // With register-file partitioning %asr20 may select any of the 32 windows.
  const uint32_t maps = core_config().rfpart ? MAX_NWINDOWS : cpu->nwindows;
  const uint32_t regs = cpu->nwin_regs;
  for (uint32_t j = 0; j < maps; ++j) {
    for (uint32_t k = 0; k < 8; ++k) cpu->wmaps[j][k] = &cpu->g[k];
    for (uint32_t k = 8; k < 32; ++k)
      cpu->wmaps[j][k] = &cpu->wfile[(16 * (cpu->part_offset + j) + k) % regs];
  }
}

}  // namespace

void cpu_set_nwindows(cpu_state *cpu, uint32_t n) {
  if (n < MIN_NWINDOWS) n = MIN_NWINDOWS;
  if (n > MAX_NWINDOWS) n = MAX_NWINDOWS;
  cpu->nwindows = n;
  cpu->nwin_regs = 16 * n;
  cpu->last_window = n - 1;
  cpu->part_offset = 0;
  cpu->win_mask_cfg = window_mask(n);
  cpu->win_mask_impl = cpu->win_mask_cfg;
  // wim_shadow keeps the bits of configured windows, wim only those implemented now.
  cpu->wim_shadow &= cpu->win_mask_cfg;
  cpu->wim = cpu->wim_shadow & cpu->win_mask_impl;
  build_maps(cpu);
  const uint32_t cwp = cpu->psr & PSR_CWP;
  // A CWP past the new last window falls back to window 0.
  set_cwp(cpu, cwp > cpu->last_window ? 0 : cwp);
}

void cpu_windows_rebuild(cpu_state *cpu) {
  if (cpu->nwindows < MIN_NWINDOWS) cpu_set_nwindows(cpu, 8);
  // Only windows 0 to last_window count as implemented: with 8 configured and last_window 3 the
  // mask is 0x0f.
  cpu->win_mask_impl = cpu->win_mask_cfg & window_mask(cpu->last_window + 1);
  cpu->wim = cpu->wim_shadow & cpu->win_mask_impl;
  cpu->wim_shadow &= cpu->win_mask_cfg;
  build_maps(cpu);
  set_cwp(cpu, cpu->psr & PSR_CWP);
}

void cpu_write_psr(cpu_state *cpu, uint32_t value) {
  // CWP is left out here and written by set_cwp together with its map.
  cpu->psr = (cpu->psr & PSR_KEPT) | (value & PSR_WRITABLE & ~PSR_CWP);
  if (!cpu->fpu_present) cpu->psr &= ~PSR_EF;
  set_cwp(cpu, value & PSR_CWP);
  cpu_set_current_asis(cpu);
}

void cpu_set_wim(cpu_state *cpu, uint32_t value) {
  // The shadow keeps configured bits that cpu_windows_rebuild can bring back into wim.
  cpu->wim = value & cpu->win_mask_impl;
  cpu->wim_shadow = value & cpu->win_mask_cfg;
}

void cpu_interlocks_clear(cpu_state *cpu) {
  // -1 is below every instruction count, so no instruction waits for a load or the condition
  // codes.
  cpu->load_ready = SCOREBOARD_CLEAR;
  cpu->load_regs = 0;
  cpu->cc_ready = SCOREBOARD_CLEAR;
  cpu->last_bus_load = 0;
}

int select_cpu(int n) {
  // An index out of range returns 1 and leaves the selection unchanged.
  if (n < 0 || n >= cpu_count()) return 1;
  core_machine &m = machine_core();
  m.selected_cpu = n;
  m.current_cpu = &m.cpu_array[n];
  return 0;
}

void watchpoint_hit_record(cpu_state *cpu, uint32_t address, const uint32_t *data, int size,
                           uint32_t id) {
  cpu->wp_hit = 1;
  cpu->stop_kind = STOP_KIND_WATCHPOINT;
  cpu->watch_address = address;
  cpu->watch_data[0] = data[0];
  cpu->watch_data[1] = size == SIZE_DOUBLE ? data[1] : 0;
  cpu->watch_size = static_cast<uint32_t>(size);
  cpu->hit_id = id;
}

uint32_t cpu_mask_of(int n) { return n >= 0 && n < MAX_NUM_CPUS ? 1u << n : 0; }

int cpu_mask_count(uint32_t mask) {
  int count = 0;
  // Bits above the configured processors are ignored: mask 0b1011 with two processors counts 2.
  for (int i = 0; i < cpu_count(); ++i)
    if (mask & (1u << i)) ++count;
  return count;
}

int cpu_index_from_mask(uint32_t mask) {
  // -1 unless exactly one bit is set: 0b0100 gives 2, 0b0110 gives -1.
  if (mask == 0 || (mask & (mask - 1)) != 0) return -1;
  return __builtin_ctz(mask);
}

int cpu_set_insn_hook(int index, cpu_insn_hook hook) {
  if (index < 0 || index >= cpu_count()) return 1;
  cpu_array()[index].insn_hook = hook;
  // The hook decides whether the fast path may run, so the checks word is recomputed.
  cpu_needs_checks_update(&cpu_array()[index]);
  return 0;
}

void cpu_needs_checks_update(cpu_state *cpu) {
  uint32_t w = 0;
  if (cpu->bp_check && cpu->bp_count) w |= NEEDS_BREAKPOINTS;
  if (cpu->wp_count) w |= NEEDS_WATCHPOINTS;
  if (cpu->itrace.tracing) w |= NEEDS_TRACE;
  if (cpu->insn_hook) w |= NEEDS_HOOK;
  // A finished countdown keeps the checks so that the checked step records the stop.
  if (cpu->steps_left || cpu->step_done) w |= NEEDS_STEPS;
  if (generic_paths()) w |= NEEDS_GENERIC;
  cpu->needs_checks = w;
}

cpu_state *cpu_by_mask_bit(uint32_t flags) {
  if (flags & 1) return &cpu_array()[0];
  if (flags & 2) return &cpu_array()[1];
  return nullptr;
}

void cpu_reset_state(cpu_state *cpu) {
  cpu->pc = cpu_reset_address();
  cpu->npc = cpu_reset_address() + 4;
  cpu->powerdown = POWERDOWN_NONE;
  cpu->pending_trap = 0;
  cpu->insn_asi = ASI_SUPER_INSN;
  cpu->data_asi = ASI_SUPER_DATA;
  cpu->part_offset = 0;
  cpu->altwin_count = cpu->nwindows - 1;
  cpu->last_window = cpu->nwindows - 1;
  // Keeps the implementation and version byte, sets S and PS, and clears the rest, CWP and ET
  // included.
  cpu->psr = (cpu->psr & PSR_KEPT) | PSR_S | PSR_PS;
  // Rebuilt after last_window is reset, so every configured window counts as implemented.
  cpu_windows_rebuild(cpu);
  // Processor index in bits 31-28, MAC bit 9, V8 multiply/divide bit 8, window count minus one in
  // the low bits: processor 1 with 8 windows and V8 gives 0x10000107.
  cpu->asr17 = (static_cast<uint32_t>(cpu->index) << 28) | (core_config().mac ? 1u << 9 : 0) |
               (core_config().nov8 ? 0 : 1u << 8) | (cpu->nwindows - 1);
  cpu->tbr &= 0xFFFFF000u;
  cpu->pending_irl = 0;
  cpu->fpu_present = core_config().nofpu ? 0 : 1;
  cpu->error_mode_code = 0;
  cpu->in_error_mode = 0;
  cpu->g[0] = 0;
  cpu_interlocks_clear(cpu);
  cpu->window_order_count = 0;
  fpu_reset(cpu);
  cpu->started = 0;
}

void cpus_clear_for_restart() {
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state *c = &cpu_array()[i];
    c->psr = c->impl_ver << 24;
    c->tbr = 0;
    cpu_set_wim(c, 0);
  }
  select_cpu(0);
}

void cpus_reset() {
  // Every step event leaves the queue first, so cpu_start re-queues only processor 0's.
  event_remove_all_cb(cpu_step_event);
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state *c = &cpu_array()[i];
    cpu_reset_state(c);
    if (i == 0) cpu_start(c);
  }
}

void cpu_events_create() {
  for (int i = 0; i < cpu_count(); ++i)
    if (!cpu_array()[i].step_node) cpu_event_create(&cpu_array()[i]);
}

void cpu_start(cpu_state *cpu) {
  if (core_config().verbose > 0) sim_printf("Starting CPU %d\n", cpu->index);
  cpu->started = 1;
  if (cpu->step_node) event_reschedule(cpu->step_node, 0);
  if (cpu->master && the_system_ops().bus_attach_master)
    the_system_ops().bus_attach_master(cpu->master);
}

uint32_t cpu_start_address(cpu_state *cpu, int use_entry) {
  uint32_t a = cpu_reset_address();
  // A set entry override wins, then the image entry when asked for and known, then the reset
  // address.
  if (cpu->entry_override_set)
    a = cpu->entry_override;
  else if (use_entry && image_entry_known())
    a = image_entry_address();
  // The low two bits are cleared: 0x40000003 gives 0x40000000.
  return a & ~3u;
}

uint64_t cpu_step_account(cpu_state *cpu) {
  // A powered-down processor counts nothing and returns its non-zero power-down state.
  if (cpu->powerdown) return cpu->powerdown;
  ++cpu->insn_count;
  // Reaching zero marks the step count done; the remaining count is returned.
  if (cpu->steps_left && --cpu->steps_left == 0) cpu->step_done = 1;
  return cpu->steps_left;
}
