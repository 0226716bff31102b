/*
 * Builds a default system from a system_setup, boots an image with UART 0 routed into the captured
 * text, runs it in chunks and then prints the whole machine state into that text, so that two runs
 * can be compared line by line. Callers go in a fixed order: system_build, then any loading into
 * memory, system_boot, run_repeated and system_end. text() is the one string shared by all of
 * them. uart_end remembers where the last UART output ended, so that consecutive UART writes share
 * one pair of braces.
 */
#include "tests/system/step_compare.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/cpu.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/perf.h"
#include "core/run_loop.h"
#include "lib/ui/aterm/aterm.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/machine.h"
#include "system/mmu.h"
#include "system/vorn3.h"
#include "tests/common/output_capture.h"

namespace step_compare {

namespace {

// UART 0's output joins the simulator's printing in one text, in braces.
size_t uart_end = std::string::npos;
// When nothing else has been printed since the last UART write, the text still ends at uart_end,
// so the new bytes go in before its closing brace. For example, "ab" then "c" gives "{abc}", not
// "{ab}{c}". uart_end starts at npos, so the first write always opens a brace. A negative n means
// a NUL-terminated string.
int uart_write(void *, int n, const char *bytes) {
  const size_t length = n < 0 ? std::strlen(bytes) : static_cast<size_t>(n);
  if (uart_end == text().size())
    text().insert(text().size() - 1, bytes, length);
  else
    text().append("{").append(bytes, length).append("}");
  uart_end = text().size();
  return static_cast<int>(length);
}
int uart_open(void *) { return ATERM_OPEN_NO_INPUT; }
aterm_endpoint uart_endpoint = {nullptr, "test", uart_open, nullptr, nullptr, nullptr, uart_write};

// Only the fields that a case names are changed, so CACHES_DEFAULT and the untouched fields keep
// the machine's defaults. A way size of 0 turns both caches off.
void configure_caches(cache_kind kind) {
  cache_settings &i = icache_config(), &d = dcache_config();
  switch (kind) {
    case CACHES_NONE: i.way_kib = d.way_kib = 0; break;
    case CACHES_2WAY_LRU:
      i.ways = d.ways = 2;
      i.way_kib = d.way_kib = 8;
      i.line_bytes = d.line_bytes = 32;
      break;
    case CACHES_4WAY_RANDOM:
      i.ways = d.ways = 4;
      i.way_kib = d.way_kib = 1;
      i.replacement = d.replacement = CACHE_REPL_RANDOM;
      break;
    case CACHES_3WAY_LRR:
      i.ways = d.ways = 3;
      i.way_kib = d.way_kib = 1;
      i.replacement = d.replacement = CACHE_REPL_LRR;
      break;
    case CACHES_DIRECT_LONG_LINES:
      i.line_bytes = d.line_bytes = 32;
      d.replacement = CACHE_REPL_RANDOM;
      break;
    default: break;
  }
}

// False when the option is unknown or refuses the value.
bool apply_option(const char *name, const char *value) {
  const vorn3_option *opt = vorn3_option_find(name);
  return opt && vorn3_option_apply(*opt, value) == 0;
}

// Each word is written as " %08x"; 9 characters plus the NUL fit in buf.
std::string hex_words(const uint32_t *words, int n) {
  std::string out;
  char buf[16];
  for (int k = 0; k < n; ++k) {
    std::snprintf(buf, sizeof buf, " %08x", words[k]);
    out += buf;
  }
  return out;
}

void print_cpu(const cpu_state &c, int i) {
  sim_printf(
      "cpu %d: pc %08x npc %08x psr %08x wim %08x tbr %08x y %08x trap %d pd %u irl %u\n"
      "  insns %" PRIu64 " idle %" PRIu64 " fpops %" PRIu64
      " stopped %u reason %d at %u kind %u hit %u\n"
      "  asr17 %08x asr18 %08x fsr %08x fpu %u/%08x/%08x ccr %08x\n",
      i, c.pc, c.npc, c.psr, c.wim, c.tbr, c.y, c.pending_trap, c.powerdown, c.pending_irl,
      c.insn_count, c.idle_cycles, c.fpops, c.stopped, c.stop_reason, c.stop_time, c.stop_kind,
      c.hit_id, c.asr17, c.asr18, c.fsr, c.fpu_trap_state, c.fq_address, c.fq_insn, c.ccr);
  uint32_t regs[32];
  // Reads the 32 registers the processor currently sees through its cur pointers; the windows
  // below are 16 words each of wfile.
  for (int r = 0; r < 32; ++r) regs[r] = *c.cur[r];
  sim_printf("  regs%s\n", hex_words(regs, 32).c_str());
  for (uint32_t w = 0; w < c.nwindows; ++w)
    sim_printf("  window %u%s\n", w, hex_words(&c.wfile[16 * w], 16).c_str());
  sim_printf("  fregs%s\n", hex_words(c.fregs, 32).c_str());
  if (const mmu_state *m = c.mmu)
    sim_printf("  mmu %u ctx %u ptr %08x fault %u/%u/%08x\n", m->enable, m->context,
               m->context_table_pointer, m->fault_valid, m->fault_type, m->fault_address);
  for (const cache_state *k : {c.icache, c.dcache})
    if (k && k->present) sim_printf("  %s hits %u accesses %u\n", k->name, k->hits, k->accesses);
}

// The statistics without the simulator's own speed, which is the host's.
void print_statistics() {
  // Every mask from 0 to 2^cpu_count - 1 is printed, for example 0 to 3 for two processors.
  for (uint32_t mask = 0; mask <= static_cast<uint32_t>((1 << cpu_count()) - 1); ++mask) {
    const size_t from = text().size();
    perf_print(mask);
    // The simulator-speed section depends on the host and differs between runs, so the text is cut
    // just after the newline before it.
    const size_t cut = text().find("\nPerformance of the simulator:", from);
    if (cut != std::string::npos) text().resize(cut + 1);
  }
  for (int i = 0; i < cpu_count(); ++i) cache_hit_rate_print(&cpu_array()[i], 0);
}

}  // namespace

const char *cache_kind_name(cache_kind kind) {
  static const char *const names[CACHE_KINDS] = {"none",      "default",   "2-way LRU",
                                                 "4-way rnd", "3-way LRR", "long lines"};
  // Kinds at or past CACHE_KINDS give "?".
  return kind < CACHE_KINDS ? names[kind] : "?";
}

std::string &text() { return test_common::captured(); }

aterm_set *system_build(const system_setup &s) {
  // Capture starts first so that messages from machine creation, option refusal and start-up land
  // in the text the caller sees. The processor count and caches are set before the options, and
  // the caller's configure runs after them, just before vorn3_startup.
  test_common::capture_start();
  machine_create();
  cpu_count() = s.cpus;
  configure_caches(s.caches);
  if ((s.mcfg1 && !apply_option("-mcfg1", s.mcfg1)) ||
      (s.mcfg2 && !apply_option("-mcfg2", s.mcfg2))) {
    text() += "memory configuration refused\n";
    return nullptr;
  }
  if (s.configure) s.configure();
  aterm_params params{};
  aterm_set *terminals = aterm_new(&params);
  vorn3_startup_params p;
  p.terminals = terminals;
  p.qvfpu = s.qvfpu;
  p.print_configuration = false;
  if (vorn3_startup(p) != 0) {
    machine_destroy();
    aterm_free(terminals);
    return nullptr;
  }
  return terminals;
}

void system_boot(aterm_set *terminals, uint32_t entry) {
  image_entry_known() = 1;
  image_entry_address() = entry;
  aterm_set_default_endpoint(terminals, 0, &uart_endpoint);
  const std::vector<aterm_endpoint *> defaults(static_cast<size_t>(aterm_count(terminals)),
                                               nullptr);
  aterm_start(terminals, defaults.data());
  run_start_hooks();
  // Cleared after the start hooks, so that only what the runs print is compared, not the boot
  // messages.
  text().clear();
}

void run_repeated(const run_duration &d, int max_runs, int trace_level, bool debugger,
                  void (*between)(int run)) {
  for (int run = 0; run < max_runs; ++run) {
    if (run && between) between(run);
    // The debugger flag holds only during the run itself, so between sees a machine that is not in
    // a debugger run.
    debugger_run_active() = debugger ? 1 : 0;
    run_and_report(nullptr, d, trace_level, debugger ? 1 : 0);
    debugger_run_active() = 0;
    sim_printf("[run %d: stop %d cpu %d]\n", run, last_stop_reason(), last_stop_cpu());
    // Other stops, such as breakpoints or the chunk's end, go on to the next run.
    if (last_stop_reason() == STOP_EXIT || last_stop_reason() == STOP_ERROR) break;
  }
}

std::string system_end(aterm_set *terminals, const std::vector<region> &memory) {
  aterm_stop(terminals);
  for (int i = 0; i < cpu_count(); ++i) print_cpu(cpu_array()[i], i);
  sim_printf("now %u events:", sim_now());
  for (const event_node *n = event_queue_first(); n; n = n->next) {
    // Each event shows its id, its time and the processor whose step event it is, or -1.
    int owner = -1;
    for (int i = 0; i < cpu_count(); ++i)
      if (n == cpu_array()[i].step_node) owner = i;
    sim_printf(" %u/%u/%d", n->id, n->time, owner);
  }
  sim_printf("\n");
  std::vector<uint8_t> bytes;
  for (const region &r : memory) {
    bytes.assign(r.length, 0);
    const uint32_t got = debug_mem_read(r.address, bytes.data(), r.length);
    uint32_t sum = 0;
    // The digest covers only the bytes read: sum = sum * 31 + byte, modulo 2^32. For example,
    // bytes 1 and 2 give 1 * 31 + 2 = 33.
    for (uint32_t k = 0; k < got; ++k) sum = sum * 31 + bytes[k];
    sim_printf("memory %08x+%x: %u bytes, digest %08x\n", r.address, r.length, got, sum);
  }
  print_statistics();

  // The text is copied before the capture stops. generic_paths is reset so that the next build
  // starts on the normal paths.
  std::string out = text();
  generic_paths() = 0;
  machine_destroy();
  aterm_free(terminals);
  test_common::capture_stop();
  return out;
}

std::string first_difference(const std::string &generic, const std::string &fast) {
  if (generic == fast) return "";
  size_t at = 0, line_start = 0;
  int line = 1;
  // Walks the common prefix and counts newlines, so line is 1-based and line_start is where the
  // differing line begins.
  while (at < generic.size() && at < fast.size() && generic[at] == fast[at]) {
    if (generic[at] == '\n') {
      line_start = at + 1;
      ++line;
    }
    ++at;
  }
  // A few lines of context before the differing one.
  size_t from = line_start;
  // Backs up at most 4 lines; from - 2 steps over the newline that ends the previous line.
  for (int k = 0; k < 4 && from > 0; ++k) {
    const size_t before = from >= 2 ? generic.rfind('\n', from - 2) : std::string::npos;
    from = before == std::string::npos ? 0 : before + 1;
  }
  // The same offsets serve both texts because their prefixes up to line_start are equal. Each part
  // runs from the context start through the end of that text's differing line.
  auto rest_of = [&](const std::string &s) {
    const size_t end = s.find('\n', line_start);
    return s.substr(from, end == std::string::npos ? std::string::npos : end - from + 1);
  };
  return "differs in line " + std::to_string(line) + "\n--- generic:\n" + rest_of(generic) +
         "--- fast:\n" + rest_of(fast);
}

}  // namespace step_compare
