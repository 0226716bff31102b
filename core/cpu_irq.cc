// Interrupt levels, power-down and wake-up, and the processors' side of the time guards.
#include "core/cpu.h"
#include "core/machine.h"

void powerdown_enter(cpu_state *cpu, uint32_t state) {
  cpu->powerdown = state;
  // The start time lets powerdown_leave and cpus_idle_account add the idle span.
  cpu->powerdown_start = sim_now();
}

void powerdown_leave(cpu_state *cpu) {
  // A processor that is not powered down keeps its program counters.
  if (!cpu->powerdown) return;
  cpu->idle_cycles += sim_now() - cpu->powerdown_start;
  cpu->powerdown = POWERDOWN_NONE;
  // The counters move past the instruction that powered down, which the step event left in place.
  cpu->pc = cpu->npc;
  cpu->npc = cpu->next_npc;
  if (cpu->step_node) event_reschedule(cpu->step_node, 0);
  // With power-down cleared, this counts that instruction and the step countdown.
  cpu_step_account(cpu);
}

void cpus_idle_account() {
  const uint32_t now = sim_now();
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state &c = cpu_array()[i];
    if (!c.powerdown) continue;
    c.idle_cycles += now - c.powerdown_start;
    // Restarting the span at now keeps the later wake-up from counting these cycles twice.
    c.powerdown_start = now;
  }
}

void cpu_set_irl(cpu_state *cpu, uint32_t level) {
  cpu->pending_irl = level;
  if (!cpu->powerdown || !(cpu->psr & PSR_ET)) return;
  const uint32_t pil = (cpu->psr & PSR_PIL) >> PSR_PIL_SHIFT;
  // Wakes above PIL or at level 15: with PIL 4, level 5 wakes and level 4 does not.
  if (level > pil || level == 15) powerdown_leave(cpu);
}

void cpu_index_set_irl(int index, uint32_t level) {
  if (index >= 0 && index < cpu_count()) cpu_set_irl(&cpu_array()[index], level);
}

void cpu_index_power_down(int index) {
  if (index >= 0 && index < cpu_count()) powerdown_enter(&cpu_array()[index], POWERDOWN_SERVICES);
}

// Time guards of the event queue.
void halt_all_cpus() {
  for (int i = 0; i < cpu_count(); ++i) cpu_array()[i].pending_trap = PSEUDO_TRAP_HALT;
}

void cpus_time_overflow() {
  for (int i = 0; i < cpu_count(); ++i) cpu_set_irl(&cpu_array()[i], 16);
}
