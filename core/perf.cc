/*
 * Measures the processors over the period since the last reset. perf_counters_reset marks the
 * period's start time and takes each processor's instruction count as a base. It also clears the
 * floating-point and idle counters and the host time used. perf_print then sums the chosen
 * processors' counts from those bases and prints the cycles, CPI, per-processor averages of MOPS,
 * MIPS and MFLOPS, cache hit rates, simulated time, utilisation and the simulator's own speed.
 * print_configuration lists the processor count, the FPU state, the register windows, the
 * frequency and the multiplier delay.
 */
#include "core/perf.h"

#include <cstdio>

#include "core/cache_state.h"
#include "core/cpu.h"
#include "core/cpu_config.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/run_loop.h"
#include "core/services.h"

void perf_counters_reset() {
  perf_start_time() = sim_now();
  cpus_idle_account();  // power-down time before now is not the new period's
  host_seconds_used() = 0.0;
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state *c = &cpu_array()[i];
    // The instruction count keeps running; perf_print subtracts this base rather than the count
    // being cleared.
    c->insn_base = c->insn_count;
    c->fpops = 0;
    c->idle_cycles = 0;
    // A reset also clears each processor's cache statistics through the system's hook, when it has
    // one.
    if (the_system_ops().cache_hit_rate_print) the_system_ops().cache_hit_rate_print(c, 1);
  }
}

namespace {

void print_number_line(const char *label, uint64_t value) {
  char number[32];
  std::snprintf(number, sizeof number, "%9llu", static_cast<unsigned long long>(value));
  sim_printf("%s%9s\n", label, number);
}

}  // namespace

void perf_print(uint32_t mask) {
  uint32_t selected = 0;
  // A mask of 0 selects every processor that has started.
  if (mask == 0) {
    for (int i = 0; i < cpu_count(); ++i)
      if (cpu_array()[i].started) selected |= 1u << i;
    if (cpu_count() > 1)
      sim_printf("Merged performance statistics for all started CPUs:\n");
    else
      sim_printf("Performance statistics for CPU %d:\n", 0);
  } else {
    // Bits for processors that do not exist are dropped: with 4 processors, mask 0x13 becomes 0x3.
    selected = mask & ((1u << cpu_count()) - 1);
    const int single = cpu_index_from_mask(selected);
    if (single >= 0)
      sim_printf("Performance statistics for CPU %d:\n", single);
    else
      sim_printf("Merged performance statistics for selected CPUs:\n");
  }

  const uint32_t n = static_cast<uint32_t>(cpu_mask_count(selected));
  // Unsigned subtraction gives the elapsed cycles even when the 32-bit clock has wrapped since the
  // reset.
  const uint32_t cycles = sim_now() - perf_start_time();
  uint64_t instructions = 0, idle = 0;
  for (int i = 0; i < cpu_count(); ++i) {
    if (!(selected & (1u << i))) continue;
    instructions += cpu_array()[i].insn_count - cpu_array()[i].insn_base;
    idle += cpu_array()[i].idle_cycles;
  }
  print_number_line(" Cycles       : ", cycles);
  print_number_line(" Instructions : ", instructions);

  if (cycles != 0 && instructions != 0 && n != 0) {
    const double mhz = sim_mhz();
    // Counts the active cycles of all selected processors per instruction: 2 processors, 1000
    // cycles, 200 idle cycles and 1600 instructions give (2000 - 200) / 1600 = 1.125.
    sim_printf(" Overall CPI  : %9.2f\n",
               (static_cast<double>(cycles) * n - static_cast<double>(idle)) /
                   static_cast<double>(instructions));
    double ops = 0, ints = 0, fops = 0;
    uint64_t ia = 0, ih = 0, da = 0, dh = 0;
    for (int i = 0; i < cpu_count(); ++i) {
      if (!(selected & (1u << i))) continue;
      const cpu_state &c = cpu_array()[i];
      const uint64_t own = c.insn_count - c.insn_base;
      const double active = static_cast<double>(cycles) - static_cast<double>(c.idle_cycles);
      // A processor idle for the whole period adds nothing rather than dividing by zero.
      if (active > 0) {
        // Each processor's rate is its instructions per active cycle times MHz: 500 instructions
        // in 1000 active cycles at 50 MHz give 25 MOPS. The sums are divided by n when printed.
        ops += static_cast<double>(own) * mhz / active;
        // fpops is capped at the processor's own instruction count, so the unsigned difference
        // cannot wrap.
        ints += static_cast<double>(own - (c.fpops < own ? c.fpops : own)) * mhz / active;
        fops += static_cast<double>(c.fpops) * mhz / active;
      }
      if (c.icache) {
        ia += c.icache->accesses;
        ih += c.icache->hits;
      }
      if (c.dcache) {
        da += c.dcache->accesses;
        dh += c.dcache->hits;
      }
    }
    sim_printf(" CPU performance (%.1f MHz)  : %6.2f MOPS (%.2f MIPS, %.2f MFLOPS)\n", mhz, ops / n,
               ints / n, fops / n);
    // The rates are printed only when both access totals reach n. The + 1 in each divisor keeps
    // the division defined.
    if ((ia < da ? ia : da) >= n) {
      const uint64_t iav = ia / n, ihv = ih / n, dav = da / n, dhv = dh / n;
      sim_printf(" Cache hit rate              : %6.1f %% (inst: %4.1f, data: %4.1f)\n",
                 static_cast<double>(ihv + dhv) / static_cast<double>(iav + dav + 1) * 100.0,
                 static_cast<double>(ihv) / static_cast<double>(iav + 1) * 100.0,
                 static_cast<double>(dhv) / static_cast<double>(dav + 1) * 100.0);
    }
    sim_printf(" Simulated time              : ");
    // cycles / MHz gives microseconds: 50,000,000 cycles at 50 MHz make 1000 ms, printed as 1.00
    // s.
    const double ms = cycles / 1000.0 / mhz;
    if (ms < 1000.0)
      sim_printf("%6.2f ms\n", ms);
    else
      sim_printf("%6.2f s\n", cycles / 1000000.0 / mhz);
    sim_printf(" Processor utilisation       : %6.2f %%\n",
               (1.0 - static_cast<double>(idle) / (static_cast<double>(cycles) * n)) * 100.0);
    const double host = host_seconds_used();
    sim_printf("\nPerformance of the simulator:\n");
    sim_printf(" Real-time performance       : %6.2f %%\n",
               100.0 / (host / (cycles / (mhz * 1000000.0))));
    sim_printf(" Simulator performance       : %6.2f MIPS\n",
               static_cast<double>(instructions) / (host > 0 ? host : 1.0) / 1000000.0);
    sim_printf(" Used time (sys + user)      : %6.2f s\n", host);
  }
  sim_printf("\n");
}

void print_configuration() {
  sim_printf("Number of CPUs: %d\n", cpu_count());
  if (core_config().nofpu) sim_printf("FPU disabled\n");
  // The register window count is printed only when it differs from 8.
  if (current_cpu() && current_cpu()->nwindows != 8)
    sim_printf("register windows: %d\n", static_cast<int>(current_cpu()->nwindows));
  sim_printf("system frequency: %.3f MHz\n", sim_mhz());
  // The multiplier delay appears only in verbose mode and only when nov8 is not set.
  if (core_config().verbose > 0 && !core_config().nov8)
    sim_printf("multiplier delay: %d cycles\n", core_config().mul_cycles);
}
