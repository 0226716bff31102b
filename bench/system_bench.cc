// Simulated MIPS of the integer mix on the default system (two processors,
// caches on, timer unit and UARTs present, started as a directly run image),
// and the cost of the idle devices' events (timer unit running from the boot
// set-up, SDRAM refresh, idle UARTs): the same runs with every device event
// taken off the queue after the boot set-up. Medians of interleaved runs, in
// processor time of the simulating thread.
//   bench_system_mips [image.elf] [repeats] [processors]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "core/cpu.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/run_loop.h"
#include "lib/ui/aterm/aterm.h"
#include "libloader/loader/image_load.h"
#include "system/amba_bus.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/devices/mctrl.h"
#include "system/devices/timer.h"
#include "system/machine.h"
#include "system/vorn3.h"

namespace {

// Processor time of this thread, to the nanosecond (getrusage counts in
// scheduler ticks, too coarse for a run of some milliseconds): a loaded host
// does not count against it.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int quiet_print(const char *, va_list) { return 0; }

bool quiet_active() { return true; }
void quiet_write(const char *, size_t) {}
const shell_output_hooks kQuiet = {quiet_active, quiet_write};

uint32_t load_write(uint32_t address, const uint8_t *bytes, uint32_t length) {
  return image_mem_write(address, bytes, length);
}
void load_flush() {
  for (int i = 0; i < cpu_count(); ++i) cpu_caches_flush(&cpu_array()[i]);
}
const image_load_host kHost = {load_write, load_flush, nullptr, nullptr, nullptr};

// Every queued event but the processors' steps and the time guards.
void remove_device_events() {
  std::vector<event_node *> nodes;
  for (const event_node *n = event_queue_first(); n; n = n->next)
    if (n->callback != cpu_step_event && n->id != EVENT_ID_TIME_GUARD &&
        n->id != EVENT_ID_TIME_OVERFLOW)
      nodes.push_back(const_cast<event_node *>(n));
  for (event_node *n : nodes) event_remove_node(n, nullptr);
}

struct run_result {
  bool ok;
  double mips;
  uint64_t instructions;
};

// One run on a freshly built system; without device events when `quiet`.
run_result run_once(const std::string &image, bool quiet, int processors) {
  machine_create();
  if (processors > 0) cpu_count() = processors;
  aterm_params params{};
  aterm_set *terminals = aterm_new(&params);
  vorn3_startup_params p;
  p.terminals = terminals;
  p.print_configuration = false;
  run_result r{false, 0, 0};
  uint32_t entry = 0;
  const int built = vorn3_startup(p);
  const int loaded = built == 0 ? image_load_file(image.c_str(), 0, &entry) : -1;
  if (built != 0 || loaded != 0)
    std::fprintf(stderr, "system build %d, image load %d\n", built, loaded);
  if (built == 0 && loaded == 0) {
    image_entry_known() = 1;
    image_entry_address() = entry;
    run_start_hooks();
    if (quiet) remove_device_events();
    const run_duration forever{0, 0, 0};
    const double t0 = cpu_seconds();
    run_and_report(nullptr, forever, 0, 0);
    const double s = cpu_seconds() - t0;
    uint64_t n = 0;
    for (int i = 0; i < cpu_count(); ++i) n += cpu_array()[i].insn_count;
    r = {last_stop_reason() == STOP_EXIT && s > 0, s > 0 ? n / s / 1e6 : 0, n};
    if (!r.ok)
      std::fprintf(stderr, "stop %d after %llu instructions\n", last_stop_reason(),
                   static_cast<unsigned long long>(n));
  }
  loader_current_free();
  machine_destroy();
  aterm_free(terminals);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char **argv) {
  bench_args args;
  if (!bench_parse(argc, argv, 7, MAX_NUM_CPUS, &args)) return 2;
  const std::string &image = args.image;
  const int repeats = args.repeats;
  const int processors = args.processors;
  output_set_shell_hooks(&kQuiet);
  loader_set_print(quiet_print);
  image_load_set_host(&kHost);

  std::vector<double> with_devices, quiet;
  uint64_t instructions = 0;
  for (int r = 0; r < repeats; ++r) {
    const run_result a = run_once(image, false, processors);
    const run_result b = run_once(image, true, processors);
    if (!a.ok || !b.ok) {
      std::fprintf(stderr, "%s did not run to a normal exit on the default system\n",
                   image.c_str());
      return 1;
    }
    with_devices.push_back(a.mips);
    quiet.push_back(b.mips);
    instructions = a.instructions;
  }
  const double m_dev = median(with_devices), m_quiet = median(quiet);
  std::printf("%s on the default system: %llu instructions per run, %d runs each\n", image.c_str(),
              static_cast<unsigned long long>(instructions), repeats);
  std::printf("  default system           : median %.1f MIPS\n", m_dev);
  std::printf("  no device events         : median %.1f MIPS\n", m_quiet);
  std::printf("  idle device events cost  : %.1f %%\n",
              m_quiet > 0 ? (1.0 - m_dev / m_quiet) * 100.0 : 0.0);
  return 0;
}
