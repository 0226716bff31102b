// The instruction loop's fast paths against its generic path: the SPARC
// programs of target/ on the default system, run once with every step and
// memory access on the generic path and once as the simulator normally runs,
// must print the same text, stop the same way at the same times, leave the
// same registers, memory, caches and events, and report the same statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "core/services.h"
#include "debug/breakpoints.h"
#include "libloader/loader/image_load.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "tests/common/test_image.h"
#include "tests/system/step_compare.h"

namespace {

using namespace step_compare;

struct scenario {
  const char *name;
  const char *image;
  int cpus;
  cache_kind caches;
  uint64_t chunk_cycles;  // timed runs of this many cycles; 0: runs without a limit
  uint64_t chunk_steps;   // or step runs of this many instructions
  int max_runs;           // runs before the comparison ends
  uint32_t trace_ring;    // instruction trace ring of every processor
  int trace_level;        // printed trace of the selected processor
  int breakpoints;        // function entries with breakpoints
  bool watchpoints;       // UART 0's data register and a data word
  bool debugger;          // runs as the debugger link runs them
  bool idle_loop;         // "-bopt"
  const char *mcfg2;      // memory timing, or null for the default
  uint32_t dcache_state;  // the control register's data-cache state before the runs, or 0
};

int quiet_loader(const char *, va_list) { return 0; }

uint32_t load_write(uint32_t address, const uint8_t *bytes, uint32_t length) {
  return debug_mem_write(address, bytes, length);
}
void load_flush() {
  for (int i = 0; i < cpu_count(); ++i) cpu_caches_flush(&cpu_array()[i]);
}
const image_load_host kHost = {load_write, load_flush, nullptr, nullptr, nullptr};

// Addresses of the named symbols that the image has, in the order given.
std::vector<uint32_t> symbols(std::initializer_list<const char *> names, uint8_t type) {
  std::vector<uint32_t> out;
  const loader_context *ctx = loader_current();
  if (!ctx) return out;
  const symbol_table &t = ctx->symbols;
  for (const char *want : names)
    for (int32_t k = 0; k < t.count; ++k)
      if (symbol_type(t.entries[k]) == type &&
          std::strcmp(symbol_table_name(t, t.entries[k]), want) == 0)
        out.push_back(static_cast<uint32_t>(t.entries[k].value));
  return out;
}

breakpoint_entry bp_table[MAX_NUM_CPUS][4];
breakpoint_entry wp_table[MAX_NUM_CPUS][2];

void set_stop_points(const scenario &s) {
  std::vector<uint32_t> bps =
      symbols({"uart_putc", "__window_overflow", "memcpy", "main"}, SYMBOL_TYPE_FUNC);
  bps.resize(std::min<size_t>(bps.size(), static_cast<size_t>(s.breakpoints)));
  std::vector<uint32_t> wps = {0x80000100u};
  for (uint32_t a : symbols({"__nwindows", "secondary_ran", "ticks"}, SYMBOL_TYPE_OBJECT))
    if (wps.size() < 2) wps.push_back(a);
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state &c = cpu_array()[i];
    uint32_t id = 1;
    c.breakpoints = bp_table[i];
    c.bp_capacity = 4;
    c.bp_count = 0;
    for (uint32_t a : bps) c.breakpoints[c.bp_count++] = {a, id++};
    c.watchpoints = wp_table[i];
    c.wp_capacity = 2;
    c.wp_count = 0;
    if (s.watchpoints)
      for (uint32_t a : wps) c.watchpoints[c.wp_count++] = {a, id++};
  }
}

// Stop points that appear in the middle of a run, set and removed through the
// debugger's tables: from an event between instructions or from processor 0's
// instruction hook.
enum late_kind { LATE_NONE, LATE_EVENT, LATE_HOOK };

uint64_t late_at = 0;       // cycles (event) or processor 0's instructions (hook)
uint64_t hook_steps = 0;    // instructions processor 0 has seen in the hook
uint32_t late_uart_id = 0;  // the watchpoint on UART 0's data register

void late_points_add() {
  const uint32_t all = (1u << cpu_count()) - 1;
  EXPECT_EQ(watchpoint_add(0x80000100u, all, 0, &late_uart_id), 0);
  for (uint32_t a : symbols({"ticks", "secondary_ran"}, SYMBOL_TYPE_OBJECT))
    EXPECT_EQ(watchpoint_add(a, all, 0, nullptr), 0);
  for (uint32_t a : symbols({"uart_putc", "memcpy"}, SYMBOL_TYPE_FUNC))
    EXPECT_EQ(breakpoint_add(a, all, 0, nullptr), 0);
}

// Taking the UART watchpoint away lets the processors run unchecked again
// when nothing else is left.
void late_uart_remove() { EXPECT_EQ(watchpoint_delete(late_uart_id), 0); }

void late_remove_event(void *) { late_uart_remove(); }
void late_add_event(void *) {
  late_points_add();
  EXPECT_NE(event_schedule(late_remove_event, nullptr, late_at), nullptr);
}

void late_hook(int, uint32_t) {
  ++hook_steps;
  if (hook_steps == late_at) late_points_add();
  if (hook_steps == 2 * late_at) late_uart_remove();
}

void late_points_start(late_kind kind, uint64_t at) {
  late_at = at;
  hook_steps = 0;
  late_uart_id = 0;
  if (kind == LATE_NONE) return;
  EXPECT_EQ(breakpoints_init(), 0);
  if (kind == LATE_EVENT) {
    EXPECT_NE(event_schedule(late_add_event, nullptr, at), nullptr);
  } else {
    EXPECT_EQ(cpu_set_insn_hook(0, late_hook), 0);
  }
}

// Everything one scenario shows, on the generic path or not.
std::string run_scenario(const scenario &s, bool generic, late_kind late = LATE_NONE,
                         uint64_t late_cycles = 0) {
  loader_set_print(quiet_loader);
  image_load_set_host(&kHost);
  system_setup setup;
  setup.cpus = s.cpus;
  setup.caches = s.caches;
  setup.mcfg2 = s.mcfg2;
  aterm_set *terminals = system_build(setup);
  EXPECT_NE(terminals, nullptr) << text();
  if (!terminals) return text();
  uint32_t entry = 0;
  EXPECT_EQ(image_load_file(test_common::target_path(s.image).c_str(), 0, &entry), 0) << s.image;
  system_boot(terminals, entry);
  for (int i = 0; i < cpu_count(); ++i)
    EXPECT_EQ(inst_trace_set_length(&cpu_array()[i], s.trace_ring), 0);
  set_stop_points(s);
  for (int i = 0; s.dcache_state && i < cpu_count(); ++i) {
    uint32_t ccr = 0;
    cpu_index_ccr_access(i, &ccr, 1);
    ccr = (ccr & ~CCR_DCS) | (s.dcache_state << 2);
    cpu_index_ccr_access(i, &ccr, 0);
  }
  late_points_start(late, late_cycles);
  ba_optimisation() = s.idle_loop ? 1 : 0;
  generic_paths() = generic ? 1 : 0;

  run_duration d{0, 0, 0};
  if (s.chunk_cycles) d = {2, TU_C, s.chunk_cycles};
  if (s.chunk_steps) d = {1, 0, s.chunk_steps};
  run_repeated(d, s.max_runs, s.trace_level, s.debugger);
  std::string out = system_end(
      terminals, {{0x40000000u, 0x10000u}, {0x40010000u, 0x10000u}, {0x407f0000u, 0x10000u}});
  loader_current_free();
  return out;
}

// Both paths' texts are the same; else where they first differ.
::testing::AssertionResult same_text(const std::string &generic, const std::string &fast) {
  const std::string difference = first_difference(generic, fast);
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference;
}

class StepPaths : public ::testing::TestWithParam<scenario> {};

TEST_P(StepPaths, FastPathsGiveTheGenericResults) {
  const scenario &s = GetParam();
  const std::string generic = run_scenario(s, true);
  const std::string fast = run_scenario(s, false);
  ASSERT_NE(generic.find("[run 0:"), std::string::npos) << generic;
  EXPECT_TRUE(same_text(generic, fast));
}

// name, image, cpus, caches, cycles, steps, runs, ring, level, bps, wps, debugger, bopt, mcfg2
const scenario kScenarios[] = {
    {"IntegerMix", "core_intmix", 1, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false, false, false, nullptr,
     0},
    {"IntegerMixNoCachesInTimedRuns", "core_intmix", 2, CACHES_NONE, 200000, 0, 6, 0, 0, 0, false,
     false, false, nullptr, 0},
    {"HelpersTwoWayLru", "rt_helpers", 1, CACHES_2WAY_LRU, 0, 0, 1, 0, 0, 0, false, false, false,
     nullptr, 0},
    {"HelpersFromPromWaitStates", "rt_helpers_prom", 2, CACHES_4WAY_RANDOM, 0, 0, 1, 0, 0, 0, false,
     false, false, "0x00001465", 0},
    {"PrintfThreeWayLrr", "rt_printf", 1, CACHES_3WAY_LRR, 0, 0, 1, 0, 0, 0, false, false, false,
     nullptr, 0},
    {"PrintfHalfWordRam", "rt_printf", 2, CACHES_NONE, 0, 0, 1, 0, 0, 0, false, false, false,
     "0x00001456", 0},
    {"FourProcessorsStart", "sys_smp_start", 4, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false, false,
     false, nullptr, 0},
    {"FourProcessorsStartNoCaches", "sys_smp_start", 4, CACHES_NONE, 3000, 0, 40, 0, 0, 0, false,
     false, false, nullptr, 0},
    {"TwoProcessorsTwoWay", "sys_smp_start", 2, CACHES_2WAY_LRU, 0, 0, 1, 0, 0, 0, false, false,
     false, nullptr, 0},
    {"TimerInterrupts", "sys_timer_irq", 1, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false, false, false,
     nullptr, 0},
    {"TimerInterruptsIdleLoop", "sys_timer_irq", 2, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false, false,
     true, nullptr, 0},
    {"DeviceInterrupts", "devices_irq_timer", 3, CACHES_2WAY_LRU, 50000, 0, 20, 0, 0, 0, false,
     false, false, nullptr, 0},
    {"InterruptUnmaskedByTheProgram", "sys_irq_unmask", 1, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false,
     false, false, nullptr, 0},
    {"InterruptRuntime", "rt_irq", 1, CACHES_DEFAULT, 100000, 0, 10, 0, 0, 0, false, false, true,
     nullptr, 0},
    {"SmpRuntime", "rt_smp", 4, CACHES_DEFAULT, 100000, 0, 10, 0, 0, 0, false, false, false,
     nullptr, 0},
    {"InterruptsBetweenProcessors", "sys_smp_ipi", 4, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false,
     false, false, nullptr, 0},
    {"InterruptsBetweenProcessorsNoCachesTimed", "sys_smp_ipi", 4, CACHES_NONE, 9000, 0, 80, 0, 0,
     0, false, false, false, nullptr, 0},
    {"SnoopingSwitchedByAProcessor", "sys_smp_snoop", 2, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false,
     false, false, nullptr, 0},
    {"SnoopingSwitchedFourWaysTimed", "sys_smp_snoop", 2, CACHES_4WAY_RANDOM, 500, 0, 200, 0, 0, 0,
     false, false, false, nullptr, 0},
    {"IntegerMixFourProcessorsTimed", "core_intmix_smp", 4, CACHES_DEFAULT, 150000, 0, 4, 0, 0, 0,
     false, false, false, nullptr, 0},
    {"MmuOn", "memory_mmu", 1, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false, false, false, nullptr, 0},
    {"MmuOnTwoWay", "memory_mmu", 2, CACHES_2WAY_LRU, 0, 0, 1, 0, 0, 0, false, false, false,
     nullptr, 0},
    {"CacheProgram", "memory_caches", 1, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false, false, false,
     nullptr, 0},
    {"CacheProgramFourWay", "memory_caches", 1, CACHES_4WAY_RANDOM, 0, 0, 1, 0, 0, 0, false, false,
     false, nullptr, 0},
    {"DataBeyondTheCacheInSdram", "memory_bigdata", 1, CACHES_DEFAULT, 300000, 0, 4, 0, 0, 0, false,
     false, false, nullptr, 0},
    {"SdramShortRowTiming", "memory_bigdata", 2, CACHES_2WAY_LRU, 200000, 0, 3, 0, 0, 0, false,
     false, false, "0x91c05420", 0},
    {"SdramRowMisses", "memory_bigdata", 1, CACHES_4WAY_RANDOM, 200000, 0, 3, 0, 0, 0, false, false,
     false, "0xcd805420", 0},
    {"DataBeyondTheCacheLongLines", "memory_bigdata", 1, CACHES_DIRECT_LONG_LINES, 300000, 0, 4, 0,
     0, 0, false, false, false, nullptr, 0},
    {"DataCacheFrozen", "memory_bigdata", 1, CACHES_DEFAULT, 300000, 0, 4, 0, 0, 0, false, false,
     false, nullptr, 1},
    {"Atomics", "core_atomics", 2, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false, false, false, nullptr,
     0},
    {"DoubleWords", "core_doubles", 1, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false, false, false,
     nullptr, 0},
    {"DoubleWordsTwoProcessorsTwoWay", "core_doubles", 2, CACHES_2WAY_LRU, 0, 0, 1, 0, 0, 0, false,
     false, false, nullptr, 0},
    {"MulDiv", "core_muldiv", 1, CACHES_NONE, 0, 0, 1, 0, 0, 0, false, false, false, nullptr, 0},
    {"Windows", "core_windows", 1, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false, false, false, nullptr,
     0},
    {"Tagged", "core_tagged", 1, CACHES_2WAY_LRU, 0, 0, 1, 0, 0, 0, false, false, false, nullptr,
     0},
    {"Branches", "core_bicc", 1, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false, false, false, nullptr, 0},
    {"SameBranchWordsSixteenKiBApart", "core_twins", 1, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false,
     false, false, nullptr, 0},
    {"Fpu", "fpu_fbfcc", 1, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false, false, false, nullptr, 0},
    {"FpuSqrtDiv", "fpu_sqrtdiv", 2, CACHES_NONE, 0, 0, 1, 0, 0, 0, false, false, false, nullptr,
     0},
    {"Traps", "rt_traps", 1, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false, false, false, nullptr, 0},
    {"PnpScan", "sys_pnp_scan", 2, CACHES_DEFAULT, 0, 0, 1, 0, 0, 0, false, false, false, nullptr,
     0},
    {"TraceRing", "rt_windows", 2, CACHES_DEFAULT, 0, 0, 1, 64, 0, 0, false, false, false, nullptr,
     0},
    {"TracePrinted", "hello", 2, CACHES_DEFAULT, 3000, 0, 2, 0, 2, 0, false, false, false, nullptr,
     0},
    {"StepRuns", "sys_smp_start", 4, CACHES_DEFAULT, 0, 997, 40, 0, 0, 0, false, false, false,
     nullptr, 0},
    {"Breakpoints", "rt_windows", 1, CACHES_DEFAULT, 0, 0, 200, 0, 0, 4, false, false, false,
     nullptr, 0},
    {"BreakpointsFourProcessors", "sys_smp_start", 4, CACHES_NONE, 0, 0, 200, 0, 0, 3, false, false,
     false, nullptr, 0},
    {"Watchpoints", "hello", 1, CACHES_DEFAULT, 0, 0, 200, 0, 0, 0, true, false, false, nullptr, 0},
    {"WatchpointsInDebuggerRuns", "sys_smp_start", 2, CACHES_DEFAULT, 0, 0, 200, 0, 0, 1, true,
     true, false, nullptr, 0},
};

INSTANTIATE_TEST_SUITE_P(Programs, StepPaths, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<scenario> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Breakpoints and watchpoints set while a run goes on are seen at once by
// every processor, and their removal too.
struct late_scenario {
  scenario base;
  late_kind kind;
  uint64_t at;  // cycles (event) or processor 0's instructions (hook)
};

class LateStopPoints : public ::testing::TestWithParam<late_scenario> {};

TEST_P(LateStopPoints, StopWhereTheGenericPathStops) {
  const late_scenario &l = GetParam();
  const std::string generic = run_scenario(l.base, true, l.kind, l.at);
  const std::string fast = run_scenario(l.base, false, l.kind, l.at);
  // The points added on the way stopped some run.
  ASSERT_NE(generic.find(": stop 5 cpu"), std::string::npos) << generic;
  EXPECT_TRUE(same_text(generic, fast));
}

const late_scenario kLateScenarios[] = {
    {{"PrintfFromEvent", "rt_printf", 1, CACHES_DEFAULT, 0, 0, 200, 0, 0, 0, false, false, false,
      nullptr, 0},
     LATE_EVENT,
     20000},
    {{"SmpFromEventNoCaches", "sys_smp_start", 4, CACHES_NONE, 0, 0, 200, 0, 0, 0, false, false,
      false, nullptr, 0},
     LATE_EVENT,
     3000},
    {{"PrintfFromEventInDebuggerRuns", "rt_printf", 1, CACHES_DEFAULT, 0, 0, 200, 0, 0, 0, false,
      true, false, nullptr, 0},
     LATE_EVENT,
     20000},
    {{"SmpFromEventInDebuggerRuns", "sys_smp_start", 2, CACHES_2WAY_LRU, 0, 0, 200, 0, 0, 0, false,
      true, false, nullptr, 0},
     LATE_EVENT,
     2500},
    {{"SmpFromHook", "sys_smp_start", 2, CACHES_DEFAULT, 0, 0, 200, 0, 0, 0, false, false, false,
      nullptr, 0},
     LATE_HOOK,
     2000},
    {{"HelloFromHookInTimedRuns", "hello", 2, CACHES_2WAY_LRU, 5000, 0, 200, 0, 0, 0, false, true,
      false, nullptr, 0},
     LATE_HOOK,
     1500},
};

INSTANTIATE_TEST_SUITE_P(Programs, LateStopPoints, ::testing::ValuesIn(kLateScenarios),
                         [](const ::testing::TestParamInfo<late_scenario> &info) {
                           return std::string(info.param.base.name);
                         });

}  // namespace
