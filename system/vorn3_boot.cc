// The boot set-up a directly started image gets, and the "info sys" listing.
#include <cstring>

#include "core/cpu_config.h"
#include "core/machine.h"
#include "core/output.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/device_registry.h"
#include "system/devices/dummy_regs.h"
#include "system/devices/mctrl.h"
#include "system/devices/timer.h"
#include "system/devices/uart.h"
#include "system/machine.h"
#include "system/vorn3.h"

namespace {

// The initial stack pointer sits this many bytes (0x180 = 384) below the initial frame pointer.
// For example, a top of 0x40800000 gives fp 0x40800000 and sp 0x407FFE80.
constexpr uint32_t FRAME_SAVE_AREA = 0x180;
// Indexes into cpu->cur, the current window's register pointers. In SPARC numbering, 14 is %o6
// (%sp) and 30 is %i6 (%fp).
constexpr int REG_SP = 14;
constexpr int REG_FP = 30;

}  // namespace

// Puts a processor into the state a loader would leave it in: supervisor mode with traps enabled
// and a clean register file, pc at the start address, and a stack at the top of RAM. The stack
// uses -stack instead when that option was given.
void cpu_boot_reset(cpu_state *cpu) {
  // Bits are ORed in, so CWP, PIL and any other PSR bits already set are kept. EF, which enables
  // the FPU, is added only when an FPU is present.
  cpu->psr |= cpu->fpu_present ? (PSR_EF | PSR_S | PSR_PS | PSR_ET) : (PSR_S | PSR_PS | PSR_ET);
  // Re-selects the current window from the CWP field of the PSR before the stack registers are
  // written through cpu->cur below.
  set_cwp(cpu, cpu->psr & PSR_CWP);
  // Only bit 1 is set, so window 1 is the single window marked invalid.
  cpu_set_wim(cpu, 2);
  std::memset(cpu->g, 0, sizeof cpu->g);
  std::memset(cpu->wfile, 0, sizeof cpu->wfile);
  cpu->window_order_count = 0;
  // npc follows pc by one instruction, as SPARC's pc/npc pair needs for the first fetch.
  cpu->pc = cpu_start_address(cpu, 1);
  cpu->npc = cpu->pc + 4;

  // stack_init is set for every processor by the -stack option. Zero means none was given, so
  // -stack 0 behaves like no option. The RAM top is then taken from the memory controller for the
  // address where execution will start; an entry override, when set, takes precedence over pc.
  uint32_t top = cpu->stack_init;
  if (top == 0) {
    const uint32_t where = cpu->entry_override_set ? cpu->entry_override : cpu->pc;
    top = memctrl_ram_top(&memctrl_main(), where);
  }
  *cpu->cur[REG_FP] = top;
  *cpu->cur[REG_SP] = top - FRAME_SAVE_AREA;
}

// Sets up timer 0, the first two UARTs and every processor for a directly started image.
// cpu_boot_reset runs before cpu_memory_boot_setup for each CPU.
void system_boot_setup() {
  if (timer_unit_count() > 0) {
    timer_unit *t = &timer_units()[0];
    // The scaler reload is mhz - 1, so the scaler divides the clock by mhz; at 50 MHz the reload
    // is 49 and the timer ticks once per microsecond.
    const uint32_t mhz = static_cast<uint32_t>(sim_mhz());
    const uint32_t timer0 = t->base + kestor_timer_group(0);
    timer_unit_write(t, t->base + kestor_scaler_reload.address_offset, mhz - 1);
    // The largest reload value gives the longest period before timer 0 wraps.
    timer_unit_write(t, timer0 + kestor_reload.address_offset, 0xFFFFFFFFu);
    timer_unit_write(t, timer0 + kestor_ctrl.address_offset,
                     TIMER_CTRL_EN | TIMER_CTRL_RS | TIMER_CTRL_LD);
  }
  // At most two UARTs get their receiver and transmitter enabled, even when more are configured.
  for (uint32_t i = 0; i < uart_count() && i < 2; ++i)
    orbux_write(&uart_states()[i], uart_configs()[i].address + orbux_ctrl.address_offset,
                UART_CTRL_RE | UART_CTRL_TE);
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state *c = &cpu_array()[i];
    cpu_boot_reset(c);
    cpu_memory_boot_setup(c);
  }
}

// Prints the device list, hints about related commands and the special registers of the current
// processor.
void system_print_info() {
  cpu_state *cpu = current_cpu();
  sim_printf("\n");
  sim_printf("Address      Description                            Core name\n");
  sim_printf("----------   --------------------                   -----\n");
  devices_print();
  sim_printf(
      "\nTo print core registers use the command 'info reg'\nfollowed by one or more core "
      "names.\n");
  sim_printf("\nAdditional info about some cores can be printed with 'coreX_status'.\n");
  // Matches the condition under which vorn3_options offers the -bootstrap option.
  if (vorn3_config().bootstrap_address != 0) {
    sim_printf("\n");
    sim_printf(
        "The value of the bootstrap register can be listed with the 'bootstrap_status' "
        "command.\n");
  }
  if (vorn3_config().dummy_regs) {
    sim_printf("\n");
    sim_printf("Some registers are implemented as dummies, they can be listed with\n");
    sim_printf("the command 'print_dummies'\n");
  }
  sim_printf("\n");
  sim_printf("Register     Register description              Value\n");
  sim_printf("--------     --------------------              -----\n");
  // A cache counts only when its object exists and is marked present. Its registers are then read
  // through the cache-control ASI at offsets 0 (cctrl), 8 (icfg) and 12 (dcfg), reusing one value
  // variable.
  const bool icache = cpu->icache && cpu->icache->present;
  const bool dcache = cpu->dcache && cpu->dcache->present;
  uint32_t value = 0;
  if (icache || dcache) {
    asi_load(cpu, ASI_CACHE_CONTROL, 0, &value, 0);
    sim_printf("cctrl        Cache control register            0x%08x\n", value);
  }
  if (icache) {
    asi_load(cpu, ASI_CACHE_CONTROL, 8, &value, 0);
    sim_printf("icfg         Icache config register            0x%08x\n", value);
  }
  if (dcache) {
    asi_load(cpu, ASI_CACHE_CONTROL, 12, &value, 0);
    sim_printf("dcfg         Dcache config register            0x%08x\n", value);
  }
  sim_printf("asr17        Processor config register         0x%08x\n", cpu->asr17);
  // asr18 is listed only when MAC is configured and nov8 is not set.
  if (core_config().mac && !core_config().nov8)
    sim_printf("asr18        MAC lsb register                  0x%08x\n", cpu->asr18);
  if (core_config().rfpart)
    sim_printf("asr20        Alternative window register       0x%08x\n", asr20_read(cpu));
  if (core_config().upcounter) {
    sim_printf("asr22        Up counter MSB                    0x%08x\n", asr22_read(cpu));
    // Only the low 32 bits of the up counter are shown here; asr22 gives the upper part.
    sim_printf("asr23        Up counter LSB                    0x%08x\n",
               static_cast<uint32_t>(upcounter_now()));
  }
  sim_printf("\nTo get or set indidual registers use the command 'reg' command.\n\n");
}
