// Start-up options of the system model and the "-tarnelrc" chip preset.
#include <cstring>

#include "core/machine.h"
#include "core/output.h"
#include "lib/util/numparse.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/devices/irqctrl.h"
#include "system/devices/mctrl.h"
#include "system/devices/timer.h"
#include "system/devices/uart.h"
#include "system/machine.h"
#include "system/vorn3.h"

namespace {

// These lists end in nullptr, which vorn3_option_apply uses to stop its scan. An argument is
// accepted only when it matches an entry exactly.
const char *const kFifoDepths[] = {"1", "2", "4", "8", "16", "32", nullptr};
const char *const kReplacements[] = {"rnd", "lru", "lrr", nullptr};

// Any word other than lru or lrr maps to random. Only rnd reaches this point, since the choice
// list is checked first.
uint32_t replacement_code(const char *word) {
  if (std::strcmp(word, "lru") == 0) return CACHE_REPL_LRU;
  if (std::strcmp(word, "lrr") == 0) return CACHE_REPL_LRR;
  return CACHE_REPL_RANDOM;
}

// The parse result is ignored. Integer options are checked by vorn3_option_apply before this runs;
// for -uart_fs the word is one of the listed depths.
int64_t value_of(const char *word) {
  int64_t v = 0;
  parse_s64(word, &v);
  return v;
}

// An index outside the configured UARTs connects none.
void connect_uart(const char *word, uint32_t stdout_only) {
  // With no word the index defaults to 0, matching the help text. A negative index, or one of
  // uart_count or above, stores -1.
  const int64_t i = word ? value_of(word) : 0;
  vorn3_config().uart_stdout_only = stdout_only;
  vorn3_config().uart_stdio_index =
      (i < 0 || i >= static_cast<int64_t>(uart_count())) ? -1 : static_cast<int32_t>(i);
}

// The depth is stored for every UART slot up to UART_MAX, not only the configured ones.
int apply_uart_fs(const char *word) {
  const uint32_t depth = static_cast<uint32_t>(value_of(word));
  uart_configs()[0].fifo_depth = depth;
  for (int i = 1; i < UART_MAX; ++i) uart_configs()[i].fifo_depth = depth;
  return 0;
}

int apply_fast_uart(const char *) {
  uart_fast_mode() = 1;
  return 0;
}

int apply_u(const char *word) {
  connect_uart(word, 0);
  return 0;
}

int apply_uout(const char *word) {
  connect_uart(word, 1);
  return 0;
}

int apply_numcpus(const char *word) {
  // The count is already known to lie between 1 and MAX_NUM_CPUS.
  cpu_count() = static_cast<int>(value_of(word));
  return 0;
}

int apply_stack(const char *word) {
  const uint32_t top = static_cast<uint32_t>(value_of(word));
  // Applied to every entry of cpu_array, whatever the CPU count. cpu_boot_reset later reads this
  // value.
  for (cpu_state &c : cpu_array()) c.stack_init = top;
  return 0;
}

// Returns the memory controller's own result, so a value it refuses fails the option.
int apply_mcfg(int n, const char *word) {
  return memctrl_set_user_mcfg(&memctrl_main(), n, static_cast<uint32_t>(value_of(word)));
}
int apply_mcfg1(const char *word) { return apply_mcfg(1, word); }
int apply_mcfg2(const char *word) { return apply_mcfg(2, word); }
int apply_mcfg3(const char *word) { return apply_mcfg(3, word); }

int apply_drepl(const char *word) {
  dcache_config().replacement = replacement_code(word);
  return 0;
}

int apply_irepl(const char *word) {
  icache_config().replacement = replacement_code(word);
  return 0;
}

int apply_nwin(const char *word) {
  const uint32_t n = static_cast<uint32_t>(value_of(word));
  vorn3_config().nwindows = n;
  // Two windows or fewer turn on gdb_flat_windows. The count is applied to every processor at
  // once; vorn3_startup later fills in only processors that still have 0 windows.
  if (n <= 2) vorn3_config().gdb_flat_windows = 1;
  for (cpu_state &c : cpu_array()) cpu_set_nwindows(&c, n);
  return 0;
}

int apply_nrtimers(const char *word) {
  return timer_unit_set_count(&timer_units()[0], static_cast<uint32_t>(value_of(word)));
}

int apply_timerirqbase(const char *word) {
  return timer_unit_set_irq(&timer_units()[0], static_cast<uint32_t>(value_of(word)));
}

int apply_ext(const char *word) {
  return nivra_set_ext_line(static_cast<uint32_t>(value_of(word)));
}

int apply_bootstrap(const char *word) {
  // The reset copy keeps the same value, so the register can return to the configured value after
  // a reset.
  vorn3_config().bootstrap_config = static_cast<uint32_t>(value_of(word));
  vorn3_config().bootstrap_reset = vorn3_config().bootstrap_config;
  return 0;
}

// Used as min and max for options whose range is not limited: -INT64_MAX to INT64_MAX.
constexpr int64_t kNoLimit = INT64_MAX;

// Fields in order: name, phase, kind, argument text, short help, long help, min, max, choice list,
// apply function. Integer ranges are inclusive.
const vorn3_option kPhase0[] = {
    {"-uart_fs", 0, VORN3_OPT_CHOICE, "<depth>", "Set UART FIFO depth in characters",
     "Sets the FIFO depth of all UARTs in characters: 1, 2, 4, 8, 16 or 32. A depth of 1 means\n"
     "no FIFO: only a holding register and no FIFO-level interrupts. Without the option the\n"
     "depth is 8. In fast mode the transmitter never fills the FIFO.",
     0, 0, kFifoDepths, apply_uart_fs},
    {"-fast_uart", 0, VORN3_OPT_SWITCH, "", "Run UARTs at infinite speed.",
     "Runs the UARTs at infinite speed: characters are sent and received at once.", 0, 0, nullptr,
     apply_fast_uart},
    {"-u", 0, VORN3_OPT_OPTIONAL_INT, "[index]",
     "Set up which UART, if any, is connected to stdin/stdout.",
     "Connects a UART to stdin and stdout and sets the console to raw mode; UART 0 when no\n"
     "index is given, none for a negative index. At most one UART can be connected: -u and\n"
     "-uout exclude each other.",
     -kNoLimit, kNoLimit, nullptr, apply_u},
    {"-uout", 0, VORN3_OPT_OPTIONAL_INT, "[index]",
     "Set up an UART to be connected to stdout, with no input.",
     "Connects a UART to stdout only, without configuring the console; useful when stdin is\n"
     "closed or redirected. UART 0 when no index is given.",
     -kNoLimit, kNoLimit, nullptr, apply_uout},
    {"-numcpus", 0, VORN3_OPT_INT, "<value>", "Set number of CPUs.",
     "Sets the number of processors, 1 to 4.", 1, MAX_NUM_CPUS, nullptr, apply_numcpus},
    {"-stack", 0, VORN3_OPT_INT, "<addr>", "Set initial stack pointer.",
     "Sets the initial stack pointer of every processor.", 0, 0xFFFFFFFFll, nullptr, apply_stack},
    {"-mcfg1", 0, VORN3_OPT_INT, "<value>",
     "Set the reset value of memory configuration register 1",
     "Sets the reset value of memory configuration register 1.", 0, 0xFFFFFFFFll, nullptr,
     apply_mcfg1},
    {"-mcfg2", 0, VORN3_OPT_INT, "<value>",
     "Set the reset value of memory configuration register 2",
     "Sets the reset value of memory configuration register 2.", 0, 0xFFFFFFFFll, nullptr,
     apply_mcfg2},
    {"-mcfg3", 0, VORN3_OPT_INT, "<value>",
     "Set the reset value of memory configuration register 3",
     "Sets the reset value of memory configuration register 3.", 0, 0xFFFFFFFFll, nullptr,
     apply_mcfg3},
    {"-drepl", 0, VORN3_OPT_CHOICE, "<rnd|lru|lrr>",
     "Sets the replacement algorithm for the Vorn data cache.",
     "Sets the replacement algorithm of the data cache: rnd (default for Vorn2), lru (default\n"
     "for Vorn3/4) or lrr.",
     0, 0, kReplacements, apply_drepl},
    {"-irepl", 0, VORN3_OPT_CHOICE, "<rnd|lru|lrr>",
     "Sets the replacement algorithm for the Vorn instruction cache.",
     "Sets the replacement algorithm of the instruction cache: rnd (default for Vorn2), lru\n"
     "(default for Vorn3/4) or lrr.",
     0, 0, kReplacements, apply_irepl},
    {"-nwin", 0, VORN3_OPT_INT, "<number>",
     "Defines the number of register windows in the processor.",
     "Defines the number of register windows, 2 to 32; the default is 8.", MIN_NWINDOWS,
     MAX_NWINDOWS, nullptr, apply_nwin},
    {"-nrtimers", 0, VORN3_OPT_INT, "<number>",
     "Adds support for more than 2 timers (in one timer unit).",
     "Sets the number of timers of timer unit 0, 2 to 7.", 2, 7, nullptr, apply_nrtimers},
    {"-timerirqbase", 0, VORN3_OPT_INT, "<number>", "Set the IRQ number of the subtimer.",
     "Sets the interrupt of the first timer of timer unit 0.", -kNoLimit, kNoLimit, nullptr,
     apply_timerirqbase},
    {"-ext", 0, VORN3_OPT_INT, "<irqnr>",
     "Set up extended interrupts with given extended IRQ number.",
     "Sets up extended interrupts: the given line stands for the extended lines 16-31.", -kNoLimit,
     kNoLimit, nullptr, apply_ext},
};

// Offered only when a bootstrap register address is configured; see vorn3_options.
const vorn3_option kPhase1[] = {
    {"-bootstrap", 1, VORN3_OPT_INT, "<value>",
     "Sets the Tolvan bootstrap register to given value.",
     "Sets the value of the bootstrap register after reset.", 0, 0xFFFFFFFFll, nullptr,
     apply_bootstrap},
};

}  // namespace

// Phase 0 always returns the full table. Phase 1 returns one entry only when a bootstrap address
// is set. Any other case sets *n to 0 and returns nullptr.
const vorn3_option *vorn3_options(int phase, int *n) {
  if (phase == 0) {
    *n = static_cast<int>(sizeof kPhase0 / sizeof kPhase0[0]);
    return kPhase0;
  }
  if (phase == 1 && vorn3_config().bootstrap_address != 0) {
    *n = 1;
    return kPhase1;
  }
  *n = 0;
  return nullptr;
}

// Searches phase 0 and then phase 1 and returns the first exact name match. -bootstrap is not
// found when no bootstrap address is set.
const vorn3_option *vorn3_option_find(const char *name) {
  for (int phase = 0; phase < 2; ++phase) {
    int n = 0;
    const vorn3_option *table = vorn3_options(phase, &n);
    for (int i = 0; i < n; ++i)
      if (std::strcmp(table[i].name, name) == 0) return &table[i];
  }
  return nullptr;
}

int vorn3_option_apply(const vorn3_option &o, const char *word) {
  switch (o.kind) {
    case VORN3_OPT_SWITCH: return o.apply(nullptr);
    case VORN3_OPT_CHOICE:
      // A missing word skips the scan and goes straight to the error message.
      for (const char *const *c = o.choices; word && *c; ++c)
        if (std::strcmp(*c, word) == 0) return o.apply(word);
      sim_printf("Option %s: '%s' is not one of its values\n", o.name, word ? word : "");
      return 1;
    case VORN3_OPT_OPTIONAL_INT:
      // Without a word the option applies its default. With a word it takes the same number and
      // range checks as a plain integer.
      if (!word) return o.apply(nullptr);
      [[fallthrough]];
    default: {
      int64_t v = 0;
      if (!word || parse_s64(word, &v) != 0) {
        sim_printf("Option %s: '%s' is not a number\n", o.name, word ? word : "");
        return 1;
      }
      // The range is inclusive: -nrtimers 7 passes, 8 is rejected.
      if (v < o.min || v > o.max) {
        sim_printf("Option %s: %s is out of range\n", o.name, word);
        return 1;
      }
      return o.apply(word);
    }
  }
}

// Presets a chip configuration. It turns off the MMU and CAS and gives both caches 2 ways of 8 KiB
// with 32-byte lines and LRU replacement. UARTs 0 and 1 get depth 1, which the help text describes
// as no FIFO.
void option_preset_tarnelrc() {
  memory_config().mmu_present = 0;
  core_config().cas = 0;
  for (cache_settings *c : {&icache_config(), &dcache_config()}) {
    c->ways = 2;
    c->replacement = CACHE_REPL_LRU;
    c->way_kib = 8;
    c->line_bytes = 32;
  }
  timer_units_ip_direct_write();
  uart_configs()[0].fifo_depth = 1;
  uart_configs()[1].fifo_depth = 1;
}
