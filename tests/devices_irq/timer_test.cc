// Timer units: reset values, counts computed from time, underflow timing,
// restart and one-shot, chaining, interrupt-pending writes, prescaler
// changes, latches, settings, traces and listeners.
#include <string>
#include <vector>

#include "core/machine.h"
#include "irq_fixture.h"
#include "system/apb.h"
#include "system/machine.h"
#include "system/register_listing.h"

namespace irq_test {
namespace {

// The four unit-wide registers sit at 0x00–0x0C. Timer t then has a 16-byte block starting at 0x10
// + 16·t, holding its count, reload, control and latch registers. For example, CTRL(1) is 0x28,
// which is 0x80000328 in the traces.
constexpr uint32_t SCALER = 0x00, SCALER_RELOAD = 0x04, CFG = 0x08, LATCH_CFG = 0x0C;
constexpr uint32_t COUNT(uint32_t t) { return 0x10 + 16 * t; }
constexpr uint32_t RELOAD(uint32_t t) { return 0x14 + 16 * t; }
constexpr uint32_t CTRL(uint32_t t) { return 0x18 + 16 * t; }
constexpr uint32_t LATCH(uint32_t t) { return 0x1C + 16 * t; }

// Pulses per source, as the controller tells the I/O modules.
std::vector<int> pulses(64);
// Only calls with level 2 are counted. Sources outside 0–63 are ignored, which keeps the index
// inside the vector.
void count_pulse(int source, int level) {
  if (level == 2 && source >= 0 && source < 64) ++pulses[source];
}
const irq_module_hooks kPulseCounter = {count_pulse, nullptr};

class TimerTest : public IrqTest {
 protected:
  // pulses is global and outlives each test, so it is zeroed on every boot before the counting
  // hook is added.
  void boot(uint32_t kind = TIMER_KIND_KESTOR) {
    timer_boot(kind);
    pulses.assign(64, 0);
    ASSERT_EQ(irq_module_hooks_add(&kPulseCounter), 0);
  }
  timer_unit *unit() { return &timer_units()[0]; }
  uint16_t event_id(int t) { return unit()->timers[t].event_id; }
  // Advances the simulation to cycle t and then reads the given timer's count.
  uint32_t count_at(uint32_t t, int timer = 0) {
    run_until(t);
    return timer_read(COUNT(timer));
  }
};

TEST_F(TimerTest, ResetValuesOfTheDefaultUnit) {
  boot();
  EXPECT_EQ(timer_read(CFG), 0x142u);
  EXPECT_EQ(timer_read(SCALER_RELOAD), 0xFFFFu);
  EXPECT_EQ(timer_read(SCALER), 0xFFFFu);
  EXPECT_EQ(timer_read(LATCH_CFG), 0u);
  for (uint32_t t = 0; t < 2; ++t) {
    EXPECT_EQ(timer_read(COUNT(t)), 0u);
    EXPECT_EQ(timer_read(CTRL(t)), 0u);
  }
  // With separate interrupts, each timer takes the unit's irq plus its own index: 8 + 1 = 9.
  EXPECT_EQ(unit()->timers[1].irq, 9u);
}

// Scaler reload 49 gives one tick every 50 cycles. Control 7 sets en, rs and ld, with ld loading
// 0xFFFFFFFF. By cycle 1000 there have been 20 ticks, and the 21st tick lands exactly at cycle
// 1050.
TEST_F(TimerTest, BootSetUpCountsDownWithoutQueueingAnUnderflow) {
  boot();
  timer_write(SCALER_RELOAD, 49);
  timer_write(RELOAD(0), 0xFFFFFFFF);
  timer_write(CTRL(0), 7);
  // The underflow lies some 2^38 cycles ahead: beyond the queue's range.
  EXPECT_EQ(queued_at(event_id(0)), -1);
  EXPECT_EQ(run_until(1000), 0);
  EXPECT_EQ(timer_read(COUNT(0)), 0xFFFFFFFFu - 20);
  EXPECT_EQ(count_at(1049), 0xFFFFFFFFu - 20);
  EXPECT_EQ(count_at(1050), 0xFFFFFFFFu - 21);
  EXPECT_EQ(pulses[8], 0);
}

// A reload of 0 means one tick per cycle, so 12345 cycles take 12345 off the count. The 2^32-cycle
// underflow is still too far away to queue.
TEST_F(TimerTest, PrescalerOfOneCycleAndFullCountIsRefusedToo) {
  boot();
  timer_write(SCALER_RELOAD, 0);
  timer_write(RELOAD(0), 0xFFFFFFFF);
  timer_write(CTRL(0), 7);
  EXPECT_EQ(queued_at(event_id(0)), -1);
  EXPECT_EQ(count_at(12345), 0xFFFFFFFFu - 12345);
}

// Scaler reload 4 gives a tick every 5 cycles. Control 0xB sets en, rs and ie. Counting from 9
// through 0 and then underflowing takes 10 ticks, which is 50 cycles. At the underflow the count
// reloads to 9, source 8 pulses once, and ip (0x10) is set. Ten underflows later, at cycle 500,
// the next one is queued for cycle 550.
TEST_F(TimerTest, RestartingTimerPulsesEveryTenTicks) {
  boot();
  timer_write(SCALER_RELOAD, 4);
  timer_write(COUNT(0), 9);
  timer_write(RELOAD(0), 9);
  timer_write(CTRL(0), 0xB);
  EXPECT_EQ(queued_at(event_id(0)), 50);
  EXPECT_EQ(count_at(4), 9u);
  EXPECT_EQ(count_at(5), 8u);
  EXPECT_EQ(count_at(49), 0u);
  EXPECT_EQ(pulses[8], 0);
  EXPECT_EQ(count_at(50), 9u);
  EXPECT_EQ(pulses[8], 1);
  EXPECT_EQ(timer_read(CTRL(0)), 0x1Bu);
  run_until(500);
  EXPECT_EQ(pulses[8], 10);
  EXPECT_EQ(queued_at(event_id(0)), 550);
}

// Control 0x9 sets en and ie without rs. After the underflow at cycle 50, en clears (leaving ie |
// ip = 0x18), the count wraps to 0xFFFFFFFF, nothing is queued and no further pulse comes.
TEST_F(TimerTest, OneShotTimerStopsAfterItsUnderflow) {
  boot();
  timer_write(SCALER_RELOAD, 4);
  timer_write(COUNT(0), 9);
  timer_write(CTRL(0), 0x9);
  run_until(50);
  EXPECT_EQ(pulses[8], 1);
  EXPECT_EQ(timer_read(CTRL(0)), 0x18u);
  EXPECT_EQ(timer_read(COUNT(0)), 0xFFFFFFFFu);
  EXPECT_EQ(queued_at(event_id(0)), -1);
  run_until(1000);
  EXPECT_EQ(pulses[8], 1);
}

// Timer 0 ticks every cycle and underflows at cycles 5, 10 and 15. Timer 1, with control 0x29 (en,
// ie, ch), drops by one per underflow: 2→1 at 5, 1→0 at 10, then it underflows at 15. Lacking rs,
// it stops with ch | ip | ie = 0x38.
TEST_F(TimerTest, ChainedTimerCountsUnderflowsOfThePreviousOne) {
  boot();
  timer_write(SCALER_RELOAD, 0);
  timer_write(RELOAD(0), 4);
  timer_write(CTRL(0), 7);
  timer_write(COUNT(1), 2);
  timer_write(CTRL(1), 0x29);  // en, ie, ch
  EXPECT_EQ(queued_at(event_id(1)), -1) << "a chained timer is never scheduled itself";
  EXPECT_EQ(count_at(5, 1), 1u);
  EXPECT_EQ(count_at(14, 1), 0u);
  EXPECT_EQ(pulses[9], 0);
  run_until(15);
  EXPECT_EQ(pulses[9], 1);
  EXPECT_EQ(pulses[8], 0) << "timer 0 has no interrupt enabled";
  EXPECT_EQ(timer_read(CTRL(1)), 0x38u);
  EXPECT_EQ(timer_read(COUNT(1)), 0xFFFFFFFFu);
  run_until(100);
  EXPECT_EQ(pulses[9], 1);
}

// Holds a case label, whether writing ip clears it, the control value written, and the control
// value expected to read back.
struct ip_case {
  const char *what;
  bool write_one_clears;
  uint32_t value;
  uint32_t ctrl_after;
};

// Reload 1 makes timer 0 underflow every 2 cycles, so at cycle 2 the control reads ip | rs | en =
// 0x13. In write-one-to-clear mode, a written ip bit of 1 clears ip and a 0 keeps it. In direct
// mode, the written bit becomes ip. In every case en stays set and the underflow at cycle 4
// remains queued.
TEST_F(TimerTest, InterruptPendingWrites) {
  const ip_case cases[] = {
      {"write-one-to-clear, ip written", true, 0x11, 0x01},
      {"write-one-to-clear, ip not written", true, 0x01, 0x11},
      {"direct, ip not written", false, 0x01, 0x01},
      {"direct, ip written", false, 0x11, 0x11},
  };
  for (const ip_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilds the fixture for each case. The direct-write mode has to be chosen after SetUp and
    // before boot.
    TearDown();
    SetUp();
    if (!c.write_one_clears) timer_units_ip_direct_write();
    boot();
    timer_write(SCALER_RELOAD, 0);
    timer_write(RELOAD(0), 1);
    timer_write(CTRL(0), 7);
    run_until(2);
    ASSERT_EQ(timer_read(CTRL(0)), 0x13u);
    timer_write(CTRL(0), c.value);
    EXPECT_EQ(timer_read(CTRL(0)), c.ctrl_after);
    EXPECT_EQ(queued_at(event_id(0)), 4) << "keeps running";
  }
}

// Ten cycles per tick, and 1001 ticks from 1000 down through underflow, give 10010. At cycle 55
// there have been 5 ticks (995). The new scaler reload keeps the count and starts a fresh 5-cycle
// phase at 55, so the next tick falls at 60. The remaining 995 ticks down to 0, plus one more to
// underflow, end at 55 + 5·995 + 5.
TEST_F(TimerTest, ScalerReloadWriteKeepsTheCountAndRestartsThePhase) {
  boot();
  timer_write(SCALER_RELOAD, 9);
  timer_write(RELOAD(0), 1000);
  timer_write(CTRL(0), 7);
  EXPECT_EQ(queued_at(event_id(0)), 10010);
  EXPECT_EQ(count_at(55), 995u);
  timer_write(SCALER_RELOAD, 4);
  EXPECT_EQ(timer_read(COUNT(0)), 995u);
  EXPECT_EQ(count_at(59), 995u);
  EXPECT_EQ(count_at(60), 994u);
  EXPECT_EQ(queued_at(event_id(0)), 55 + 5 * 995 + 5);
}

// The scaler counts down once per cycle, so 3 reaches 0 at cycle 3 and reloads to 9 at cycle 4.
TEST_F(TimerTest, ScalerWriteSetsThePrescalerValue) {
  boot();
  timer_write(SCALER_RELOAD, 9);
  timer_write(SCALER, 3);
  EXPECT_EQ(timer_read(SCALER), 3u);
  run_until(3);
  EXPECT_EQ(timer_read(SCALER), 0u);
  run_until(4);
  EXPECT_EQ(timer_read(SCALER), 9u);
  timer_write(SCALER, 100);  // above the reload: stays within the period
  EXPECT_LE(timer_read(SCALER), 9u);
}

// With one tick every 10 cycles, the first tick at cycle 10 takes 3 to 2. After the scaler is set
// to 0, the ticks fall at 13, 23 and 33, and the underflow comes two ticks after cycle 13.
TEST_F(TimerTest, ScalerWriteMovesTheNextTickOfARunningTimer) {
  boot();
  timer_write(SCALER_RELOAD, 9);
  timer_write(COUNT(0), 3);
  timer_write(CTRL(0), 1);
  run_until(12);
  EXPECT_EQ(timer_read(COUNT(0)), 2u);
  timer_write(SCALER, 0);  // the next tick comes one cycle later
  EXPECT_EQ(timer_read(COUNT(0)), 2u);
  EXPECT_EQ(count_at(13), 1u);
  EXPECT_EQ(queued_at(event_id(0)), 13 + 10 * 2);
}

// Resuming starts a new 10-cycle phase at cycle 1000. It takes 995 ticks to reach 0 and one more
// to underflow.
TEST_F(TimerTest, StoppingATimerFreezesItsCount) {
  boot();
  timer_write(SCALER_RELOAD, 9);
  timer_write(RELOAD(0), 1000);
  timer_write(CTRL(0), 7);
  run_until(55);
  timer_write(CTRL(0), 0);
  EXPECT_EQ(queued_at(event_id(0)), -1);
  EXPECT_EQ(count_at(1000), 995u);
  timer_write(CTRL(0), 1);  // resumes from the last tick
  EXPECT_EQ(queued_at(event_id(0)), 1000 + 10 * 995 + 10);
}

// Offset 0x40 is processor 0's mask register, so only processor 0 sees source 8. Processor 1's
// mask stays 0. After the acknowledge, the underflow at cycle 100 raises level 8 again.
TEST_F(TimerTest, UnderflowReachesTheProcessorThroughTheController) {
  boot();
  irq_write(0x40, 1u << 8);
  timer_write(SCALER_RELOAD, 4);
  timer_write(COUNT(0), 9);
  timer_write(RELOAD(0), 9);
  timer_write(CTRL(0), 0xB);
  run_until(49);
  EXPECT_EQ(irl(0), 0u);
  run_until(50);
  EXPECT_EQ(irl(0), 8u);
  EXPECT_EQ(irl(1), 0u);
  irq_acknowledge(&cpu_array()[0], 8);
  EXPECT_EQ(irl(0), 0u);
  run_until(100);
  EXPECT_EQ(irl(0), 8u);
}

// A two-timer unit has no timer 2: writes to it are dropped and its registers, like any offset
// past the implemented timers, read 0.
TEST_F(TimerTest, RegistersOfAbsentTimersReadZero) {
  boot();
  timer_write(COUNT(2), 5);
  timer_write(CTRL(2), 7);
  EXPECT_EQ(timer_read(COUNT(2)), 0u);
  EXPECT_EQ(timer_read(CTRL(2)), 0u);
  EXPECT_EQ(timer_read(0xF0), 0u);
}

TEST_F(TimerTest, KestorIgnoresLatchWrites) {
  boot();
  timer_write(CFG, TIMER_CFG_EL | 0xFF);
  timer_write(LATCH_CFG, 0xFF);
  EXPECT_EQ(timer_read(CFG), 0x142u);
  EXPECT_EQ(timer_read(LATCH_CFG), 0u);
  timer_write(LATCH(0), 5);
  EXPECT_EQ(timer_read(LATCH(0)), 0u);
}

TEST_F(TimerTest, QvtimerLatchesOncePerArming) {
  boot(TIMER_KIND_QVTIMER);
  timer_write(SCALER_RELOAD, 0);
  timer_write(RELOAD(0), 100);
  timer_write(CTRL(0), 7);
  timer_write(LATCH_CFG, 1u << 5);
  timer_write(CFG, TIMER_CFG_EL);
  EXPECT_EQ(timer_read(CFG), 0x142u | TIMER_CFG_EL);
  run_until(10);
  irq_pulse(6);
  EXPECT_EQ(timer_read(LATCH(0)), 0u) << "source 6 does not latch";
  irq_pulse(5);
  EXPECT_EQ(timer_read(LATCH(0)), 90u);
  EXPECT_EQ(timer_read(CFG), 0x142u);
  run_until(20);
  irq_pulse(5);
  EXPECT_EQ(timer_read(LATCH(0)), 90u);
  timer_write(CFG, TIMER_CFG_EL);
  irq_set_level(5, 1);  // an asserted level source latches too
  EXPECT_EQ(timer_read(LATCH(0)), 80u);
  run_until(30);
  timer_write(CFG, TIMER_CFG_EL);  // armed while line 5 is held
  EXPECT_EQ(timer_read(LATCH(0)), 70u);
  EXPECT_EQ(timer_read(CFG), 0x142u);
}

// Out-of-range values return 1 and leave the count at 2 and the irq at 8. Settings given before
// boot take effect when the unit boots: irq 10 << 3 = 0x50, plus si 0x100, plus 7 timers = 0x157.
// The last timer then gets 10 + 6 = 16.
TEST_F(TimerTest, SettingsAreValidated) {
  timer_unit *u = &timer_units()[0];
  EXPECT_EQ(timer_unit_set_count(u, 1), 1);
  EXPECT_EQ(timer_unit_set_count(u, 8), 1);
  EXPECT_EQ(take_output(),
            "Number of timers 1 is not valid: it must lie between 2 and 7\n"
            "Number of timers 8 is not valid: it must lie between 2 and 7\n");
  EXPECT_EQ(timer_unit_set_irq(u, 0), 1);
  EXPECT_EQ(timer_unit_set_irq(u, 32), 1);
  EXPECT_EQ(take_output(),
            "Timer interrupt 0 is not valid: it must lie between 1 and 31\n"
            "Timer interrupt 32 is not valid: it must lie between 1 and 31\n");
  EXPECT_EQ(u->count, 2u);
  EXPECT_EQ(u->irq, 8u);
  EXPECT_EQ(timer_units_set_count(6), 1);
  EXPECT_EQ(timer_unit_set_count(u, 7), 0);
  EXPECT_EQ(timer_unit_set_irq(u, 10), 0);
  boot();
  EXPECT_EQ(timer_read(CFG), 0x157u);
  EXPECT_EQ(u->timers[6].irq, 16u);
  timer_write(RELOAD(6), 0x1234);
  EXPECT_EQ(timer_read(RELOAD(6)), 0x1234u);
}

// Booting adds two plug-and-play entries, and the timer's entry is the later one. The timer's
// command comes second in the user command list. Called with only its name, the debug command
// prints its usage.
TEST_F(TimerTest, DeviceRecordPlugAndPlayAndDebugCommand) {
  const uint32_t before = apb_bridges()[0].pnp_count;
  boot();
  device_record *d = records[1];
  EXPECT_STREQ(d->name, "kestor0");
  EXPECT_STREQ(d->description, "Modular Timer Unit0");
  EXPECT_STREQ(d->dbg_prefix, "KESTOR_");
  EXPECT_EQ(d->base, TIMER_BASE);
  EXPECT_STREQ(d->flag_names(), " KESTOR_ACC");
  ASSERT_EQ(apb_bridges()[0].pnp_count, before + 2);
  const pnp_entry &e = apb_bridges()[0].pnp[before + 1];
  EXPECT_EQ(e.vendor, 1u);
  EXPECT_EQ(e.device, 0x011u);
  EXPECT_EQ(e.interrupt, 8u);
  EXPECT_EQ(e.bar[0].address, 0x003u);
  EXPECT_EQ(user_commands_first()->next->name, "kestor0_dbg");
  EXPECT_STREQ(user_commands_first()->next->completion_rules[0], "c {} all list clean KESTOR_ACC");
  char name[] = "kestor0_dbg";
  char *argv[] = {name};
  EXPECT_EQ(timer_unit_debug_command(unit(), 1, argv), 0);
  EXPECT_EQ(take_output(),
            "Usage: kestor0_dbg <flag>\n"
            "Possible flags:\n"
            "KESTOR_ACC         trace register accesses\n"
            "clean               clear all flags\n"
            "all                 set all flags\n"
            "list                list status of all flags\n");
}

TEST_F(TimerTest, QvtimerRecord) {
  boot(TIMER_KIND_QVTIMER);
  EXPECT_STREQ(records[1]->name, "qvtimer0");
  EXPECT_STREQ(records[1]->description, "Timer Unit with Latches0");
  EXPECT_STREQ(records[1]->flag_names(), " QVTIMER_ACC");
  EXPECT_EQ(user_commands_first()->next->name, "qvtimer0_dbg");
}

// Builds a writable argv of "<lower_name>_dbg" and the flag. The strings live until the call
// returns.
int toggle(timer_unit *u, const char *flag) {
  std::string a = std::string(u->lower_name) + "_dbg", b = flag;
  char *argv[] = {a.data(), b.data()};
  return timer_unit_debug_command(u, 2, argv);
}

// Unit-wide registers are traced under "KESTOR0:" and per-timer registers under "KESTOR0 subtimer
// N:", each line giving the address and value. While register_listing_active is 1, reads are not
// traced. It is set back to 0 afterwards so later accesses are traced again.
TEST_F(TimerTest, RegisterAccessTraces) {
  boot();
  ASSERT_EQ(toggle(unit(), "KESTOR_ACC"), 0);
  EXPECT_EQ(take_output(), "Toggled dbg flag KESTOR_ACC to on\n");
  timer_write(SCALER_RELOAD, 49);
  timer_read(SCALER);
  timer_read(CFG);
  timer_write(LATCH_CFG, 0);
  timer_write(RELOAD(0), 5);
  timer_read(COUNT(0));
  timer_write(CTRL(1), 0);
  timer_read(LATCH(1));
  EXPECT_EQ(take_output(),
            "KESTOR0: Writing SCALER RELOAD register: [0x80000304]<-0x00000031\n"
            "KESTOR0: Reading SCALER register: [0x80000300]->0x00000031\n"
            "KESTOR0: Reading CFG register: [0x80000308]->0x00000142\n"
            "KESTOR0: Writing LATCH register: [0x8000030c]<-0x00000000\n"
            "KESTOR0 subtimer 0: Writing RELOAD register: [0x80000314]<-0x00000005\n"
            "KESTOR0 subtimer 0: Reading COUNTER register: [0x80000310]->0x00000000\n"
            "KESTOR0 subtimer 1: Writing CTRL register: [0x80000328]<-0x00000000\n"
            "KESTOR0 subtimer 1: Reading LATCH register: [0x8000032c]->0x00000000\n");
  register_listing_active() = 1;
  timer_read(CFG);
  register_listing_active() = 0;
  EXPECT_EQ(take_output(), "");
}

TEST_F(TimerTest, QvtimerTraceNamesTheSubtimerWithAColon) {
  boot(TIMER_KIND_QVTIMER);
  ASSERT_EQ(toggle(unit(), "QVTIMER_ACC"), 0);
  take_output();
  timer_read(CTRL(1));
  timer_write(COUNT(0), 3);
  EXPECT_EQ(take_output(),
            "QVTIMER0 subtimer: 1: Reading CTRL register: [0x80000328]->0x00000000\n"
            "QVTIMER0 subtimer: 0: Writing COUNTER register: [0x80000310]<-0x00000003\n");
}

struct listener_log {
  std::vector<std::pair<uint32_t, int>> calls;
};
// The user pointer must be a listener_log. Each call records the simulated time and the timer
// index, which is -1 for prescaler ticks.
void log_call(void *user, timer_unit *, int timer) {
  static_cast<listener_log *>(user)->calls.push_back({sim_now(), timer});
}

// With one tick per cycle and reload 1, timer 0 underflows at cycles 2, 4 and 6. The listener
// whose last field is 1 hears only the first underflow. At cycle 6 the count has just reloaded to
// 1, and the absent timer 5 reads 0. Scaler reload 4, written at cycle 6, puts prescaler ticks at
// 11, 16, 21 and 26. Once its last listener is removed, the prescaler event is no longer queued.
TEST_F(TimerTest, ListenersHearUnderflowsAndPrescalerTicks) {
  boot();
  listener_log every, once, ticks;
  timer_listener l_every{nullptr, log_call, &every, 0};
  timer_listener l_once{nullptr, log_call, &once, 1};
  timer_listener l_ticks{nullptr, log_call, &ticks, 0};
  timer_listener_add(unit(), 0, &l_every);
  timer_listener_add(unit(), 0, &l_once);
  timer_write(SCALER_RELOAD, 0);
  timer_write(RELOAD(0), 1);
  timer_write(CTRL(0), 7);
  run_until(6);
  EXPECT_EQ(every.calls, (std::vector<std::pair<uint32_t, int>>{{2, 0}, {4, 0}, {6, 0}}));
  EXPECT_EQ(once.calls, (std::vector<std::pair<uint32_t, int>>{{2, 0}}));
  EXPECT_EQ(timer_value_read(unit(), 0), 1u);
  EXPECT_EQ(timer_value_read(unit(), 5), 0u);
  timer_listener_remove(unit(), 0, &l_every);
  timer_write(SCALER_RELOAD, 4);
  timer_scaler_listener_add(unit(), &l_ticks);
  run_until(26);
  EXPECT_EQ(ticks.calls,
            (std::vector<std::pair<uint32_t, int>>{{11, -1}, {16, -1}, {21, -1}, {26, -1}}));
  timer_scaler_listener_remove(unit(), &l_ticks);
  EXPECT_EQ(queued_at(unit()->scaler_event_id), -1);
  EXPECT_EQ(every.calls.size(), 3u);
}

}  // namespace
}  // namespace irq_test
