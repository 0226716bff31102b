/*
 * Implements the sampling profiler. profile_enable clears every processor's counts and queues
 * profile_sample_event. That event walks each started processor's stack, counts each function once
 * per sample through count_frame, and queues itself again after the period; profile_disable ends
 * the chain by zeroing the period. The machine-wide sample serial grows after every sample; it is
 * both the divisor of profile_print's ratios and the per-sample mark that count_frame uses.
 * profile_print sums the selected processors' counts per function, adds a row for samples taken
 * before processors started, and prints the rows sorted by count, while profile_install makes a
 * simulation restart call profile_enable.
 */
#include "debug/profile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/interruptible.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/run_loop.h"
#include "debug/backtrace.h"
#include "debug/symbols.h"

namespace {

// Reaches count_frame through stack_walk's user pointer; list is the processor's function table
// and may be null, in which case nothing is counted.
struct sample_context {
  profile_list *list;
  uint64_t mark;  // the sample's serial + 1: 0 marks a function no sample has counted
};

// A function counts once per sample, however often it is on the stack.
bool count_frame(const stack_frame &f, void *user) {
  auto *s = static_cast<sample_context *>(user);
  profile_entry *e = s->list ? profile_find_by_address(s->list, f.pc) : nullptr;
  // An entry already stamped with this sample's mark was counted by another frame of the same
  // walk; the list total grows once per counted function, so it can exceed the number of samples.
  if (e && e->last_serial != s->mark) {
    ++e->samples;
    e->last_serial = s->mark;
    ++s->list->total;
  }
  return true;
}

// Removes queued sampler events until event_remove_id reports none, so enabling twice never leaves
// two samplers queued.
void remove_sampler_events() {
  while (event_remove_id(EVENT_ID_PROFILE)) {
  }
}

struct report_row {
  int32_t index;  // in the function tables; -1 for the not-started row
  uint64_t count;
};

}  // namespace

void profile_enable() {
  remove_sampler_events();
  // Counts start from zero on every processor, including the not-started tally that profile_print
  // compares with the serial.
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state *cpu = &cpu_array()[i];
    profile_clear(&cpu->profile);
    cpu->profile_not_started = 0;
  }
  // With no function table or a period of 0 nothing is queued, so the serial stays 0 and
  // profile_print reports no information.
  if (profiled_function_count() != 0 && profile_sample_period() != 0) {
    event_schedule_id(profile_sample_event, nullptr, PROFILE_FIRST_SAMPLE_DELAY, EVENT_ID_PROFILE);
    sim_printf("Profiling enabled with sample period %d\n",
               static_cast<int>(profile_sample_period()));
  }
  // The first sample, PROFILE_FIRST_SAMPLE_DELAY cycles later, therefore runs with serial 0 and
  // marks with 1.
  profile_sample_serial() = 0;
}

void profile_disable() {
  // Zeroing the period first makes any sampler event still queued return at once without queuing
  // itself again.
  profile_sample_period() = 0;
  remove_sampler_events();
}

void profile_sample_event(void *) {
  if (profile_sample_period() == 0) return;
  const stack_walk_rules rules{PROFILE_MAX_FRAMES, true, false, true};
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state *cpu = &cpu_array()[i];
    // A processor not yet started is tallied per sample; if it stays unstarted for every sample,
    // its tally equals the serial and a merged report leaves it out.
    if (!cpu->started) {
      ++cpu->profile_not_started;
      continue;
    }
    sample_context s{symbols_function_table(cpu), profile_sample_serial() + 1};
    stack_walk(cpu, rules, count_frame, &s);
  }
  // Requeued before the serial grows, so the serial counts finished samples and is 0 until the
  // first one completes.
  event_schedule_id(profile_sample_event, nullptr, profile_sample_period(), EVENT_ID_PROFILE);
  ++profile_sample_serial();
}

void profile_print(uint32_t mask, uint32_t max_rows) {
  const uint64_t serial = profile_sample_serial();
  if (serial == 0) {
    sim_printf("No profiling information available\n");
    return;
  }
  // Mask 0 selects each processor started for at least one sample: with serial 10, a processor
  // whose not-started tally is 10 is left out.
  const bool merged = mask == 0;
  if (merged) {
    for (int i = 0; i < cpu_count(); ++i)
      if (cpu_array()[i].profile_not_started != serial) mask |= cpu_mask_of(i);
  }
  std::vector<cpu_state *> cpus;
  for (int i = 0; i < cpu_count(); ++i)
    if (mask & cpu_mask_of(i)) cpus.push_back(&cpu_array()[i]);
  const uint64_t n = cpus.size();

  // Every processor's table is built from the same symbols, entry for entry.
  std::vector<report_row> rows;
  const profile_list *names = nullptr;
  if (!cpus.empty()) {
    names = symbols_function_table(cpus.front());
    const int32_t count = names ? names->count : 0;
    // Each row sums one table position across the selected processors; positions past a shorter
    // table add nothing, and functions with no samples get no row.
    for (int32_t k = 0; k < count; ++k) {
      uint64_t sum = 0;
      for (cpu_state *cpu : cpus)
        if (cpu->profile.entries && k < cpu->profile.count) sum += cpu->profile.entries[k].samples;
      if (sum != 0) rows.push_back({k, sum});
    }
  }
  uint64_t not_started = 0;
  for (cpu_state *cpu : cpus) not_started += cpu->profile_not_started;
  // Samples that selected processors spent unstarted form one extra row, shown as <not started>.
  if (not_started != 0) rows.push_back({-1, not_started});
  // The stable sort by descending count keeps equal counts in table order, with the not-started
  // row after functions it ties with.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const report_row &a, const report_row &b) { return a.count > b.count; });

  auto row_name = [names](const report_row &r) -> std::string {
    if (r.index < 0) return "<not started>";
    return profile_entry_name(names, &names->entries[r.index]);
  };
  // Width follows the longest name, at least 10: names of 13 or more give width name+5, at most
  // 50, so 20 characters give 25 for names and 23 for the heading; shorter ones keep 18 and 16.
  size_t w = 10;
  for (const report_row &r : rows)
    if (r.index >= 0) w = std::max(w, row_name(r).size());
  int name_width = 18, heading_width = 16;
  if (w >= 13) {
    name_width = static_cast<int>(std::min<size_t>(w + 5, 50));
    heading_width = name_width - 2;
  }

  if (merged && cpu_count() > 1)
    sim_printf("Merged profile for all started CPUs:\n");
  else if (n == 1)
    sim_printf("Profile for CPU %d:\n", cpus.front()->index);
  else
    sim_printf("Merged profile for selected CPUs:\n");
  sim_printf("\n");
  sim_printf("%-*s %s\n", heading_width, "function", "ratio(%)");
  sim_printf("%-*s %s\n", heading_width, "--------", "--------");
  // No processor in the report: no row, and nothing to divide by.
  if (n == 0) return;
  uint32_t shown = 0;
  work_poll poll;
  for (const report_row &r : rows) {
    // Skipped rows still count toward max_rows, and poll.stop() can end the listing early.
    if (shown++ >= max_rows || poll.stop()) break;
    // The ratio is the share of samples per selected processor: count 50 with serial 100 and 2
    // processors gives 25.00.
    const double ratio =
        static_cast<double>(r.count) / static_cast<double>(serial) / static_cast<double>(n) * 100.0;
    if (ratio == 0.0) continue;
    sim_printf("%-*s %6.2f\n", name_width, row_name(r).c_str(), ratio);
  }
}

void profile_install() { profile_restart_hook = profile_enable; }
