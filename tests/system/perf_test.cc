// Performance statistics and the start-up configuration lines.
#include <string>

#include "core/cpu.h"
#include "core/cpu_config.h"
#include "core/machine.h"
#include "core/perf.h"
#include "core/run_loop.h"
#include "core/services.h"
#include "system/cache.h"
#include "tests/system/system_fixture.h"

namespace {

using systest::SystemTest;
using systest::take_output;

TEST_F(SystemTest, RightAfterARestartOnlyZerosArePrinted) {
  build({{"-numcpus", "1"}});
  take_output();
  perf_print(0);
  EXPECT_EQ(take_output(),
            "Performance statistics for CPU 0:\n"
            " Cycles       :         0\n"
            " Instructions :         0\n"
            "\n");
}

// Simulated time, counters and host time set by hand: the report is exact.
void pretend(uint32_t now, double host) {
  the_event_queue().now = now;
  host_seconds_used() = host;
}

TEST_F(SystemTest, HalfTheTimeInPowerDownIsFiftyPercentUtilisation) {
  build({{"-numcpus", "1"}});
  cpu_state &c = cpu_array()[0];
  // Instructions count from insn_base, so 250000 are reported whatever the base holds.
  c.insn_count = c.insn_base + 250000;
  // Half of the 1000000 cycles idle leaves 500000 busy cycles: 500000 / 250000 instructions gives
  // the CPI of 2.00 and the utilisation of 50 %.
  c.idle_cycles = 500000;
  c.icache->accesses = 1000;
  c.icache->hits = 900;
  c.dcache->accesses = 100;
  c.dcache->hits = 50;
  // At 50 MHz, 1000000 cycles are 20 ms of simulated time. Against 0.5 s of host time that is 4 %
  // of real time, and 250000 instructions in 0.5 s are 0.50 MIPS.
  pretend(1000000, 0.5);
  take_output();
  perf_print(0);
  EXPECT_EQ(take_output(),
            "Performance statistics for CPU 0:\n"
            " Cycles       :   1000000\n"
            " Instructions :    250000\n"
            " Overall CPI  :      2.00\n"
            " CPU performance (50.0 MHz)  :  25.00 MOPS (25.00 MIPS, 0.00 MFLOPS)\n"
            " Cache hit rate              :   86.3 % (inst: 89.9, data: 49.5)\n"
            " Simulated time              :  20.00 ms\n"
            " Processor utilisation       :  50.00 %\n"
            "\n"
            "Performance of the simulator:\n"
            " Real-time performance       :   4.00 %\n"
            " Simulator performance       :   0.50 MIPS\n"
            " Used time (sys + user)      :   0.50 s\n"
            "\n");
}

TEST_F(SystemTest, TwoStartedProcessorsMergeAndCountTheCyclesTwice) {
  build();
  cpu_state &a = cpu_array()[0], &b = cpu_array()[1];
  b.started = 1;
  a.insn_count = a.insn_base + 1000;
  b.insn_count = b.insn_base + 1000;
  a.fpops = 100;
  // The merged report divides by both processors' cycles, 4000. That gives 2000 instructions a CPI
  // of 2.00 and 80 us at 50 MHz: 25.00 MOPS, of which the 100 FP operations are 1.25 MFLOPS.
  pretend(2000, 1.0);
  take_output();
  perf_print(0);
  const std::string out = take_output();
  EXPECT_EQ(out.rfind("Merged performance statistics for all started CPUs:\n"
                      " Cycles       :      2000\n"
                      " Instructions :      2000\n"
                      " Overall CPI  :      2.00\n"
                      " CPU performance (50.0 MHz)  :  25.00 MOPS (23.75 MIPS, 1.25 MFLOPS)\n",
                      0),
            0u)
      << out;
  // Drops the rest of the first report, so the next one is read alone.
  take_output();
  // The argument works as a mask: 2 selects CPU 1 alone, and 3 selects both, which gives the
  // merged report for selected CPUs.
  perf_print(2);
  EXPECT_EQ(take_output().rfind("Performance statistics for CPU 1:\n", 0), 0u);
  perf_print(3);
  EXPECT_EQ(take_output().rfind("Merged performance statistics for selected CPUs:\n", 0), 0u);
}

TEST_F(SystemTest, LongRunsShowSecondsOfSimulatedTime) {
  build({{"-numcpus", "1"}});
  cpu_array()[0].insn_count = cpu_array()[0].insn_base + 1;
  // 100000000 cycles at 50 MHz are 2 s, so the time is shown in seconds.
  pretend(100000000, 1.0);
  take_output();
  perf_print(1);
  EXPECT_NE(take_output().find(" Simulated time              :   2.00 s\n"), std::string::npos);
}

TEST_F(SystemTest, ResetStartsTheStatisticsNow) {
  build({{"-numcpus", "1"}});
  cpu_state &c = cpu_array()[0];
  c.insn_count = 77;
  c.fpops = 5;
  c.idle_cycles = 9;
  c.icache->hits = 3;
  the_event_queue().now = 1234;
  // A reset takes the current time as the new start and the current count as the base, and clears
  // every other counter and the host time.
  perf_counters_reset();
  EXPECT_EQ(perf_start_time(), 1234u);
  EXPECT_EQ(c.insn_base, 77u);
  EXPECT_EQ(c.fpops, 0u);
  EXPECT_EQ(c.idle_cycles, 0u);
  EXPECT_EQ(c.icache->hits, 0u);
  EXPECT_EQ(host_seconds_used(), 0.0);
}

TEST_F(SystemTest, ConfigurationLines) {
  build({{"-numcpus", "3"}, {"-nwin", "16"}}, [] {
    core_config().nofpu = 1;
    core_config().verbose = 1;
    // A negative system frequency is not kept; the printed line and sim_mhz() both expect 14 MHz.
    sim_configuration().system_mhz = -3;
  });
  const std::string out = take_output();
  EXPECT_EQ(out.rfind("Number of CPUs: 3\n"
                      "FPU disabled\n"
                      "register windows: 16\n"
                      "system frequency: 14.000 MHz\n"
                      "multiplier delay: 4 cycles\n",
                      0),
            0u)
      << out;
  EXPECT_EQ(sim_mhz(), 14.0);
  EXPECT_EQ(sim_configuration().second_mhz, 1.0);
}

}  // namespace
