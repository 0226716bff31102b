/*
 * Provides a RAM-backed test machine for the core: 8 MiB held as big-endian words, a UART 0 window
 * that returns fixed status and collects written characters, and optional address ranges whose
 * loads or stores fail. setup installs fetch, load and store as every processor's memory callbacks
 * and fills a system_ops table, then clears RAM, the record and the fail ranges before restarting
 * the simulation, so programs must be written after setup. Every access adds the options' wait
 * cycles to cpu->stall, and rec gathers what tests inspect afterwards.
 */
#include "tests/core/flat_system.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/machine.h"
#include "core/output.h"
#include "core/run_loop.h"
#include "system/machine.h"

namespace flat {
namespace {

std::vector<uint32_t> ram(RAM_SIZE / 4);
record rec;
options opts;
// Half-open failure ranges; setup sets all four to zero, which makes both ranges empty.
uint32_t load_fail_lo, load_fail_hi, store_fail_lo, store_fail_hi;

// Compares the offset from RAM_BASE against RAM_SIZE, so the test needs no RAM_BASE + RAM_SIZE
// sum.
bool in_ram(uint32_t address) { return address >= RAM_BASE && address - RAM_BASE < RAM_SIZE; }
// Callers must check in_ram first; the shift drops the low two bits, so any byte address maps to
// its containing word.
uint32_t &word_at(uint32_t address) { return ram[(address - RAM_BASE) >> 2]; }

// UART 0: the transmitter is always empty; characters are collected.
int uart_read(uint32_t address, uint32_t *out) {
  switch (address & 0xf) {
    // Offset 4 always reads 0x6 and every other offset reads 0; UART reads never fail.
    case 0x4: *out = 0x6; return 0;
    default: *out = 0; return 0;
  }
}

// The address is aligned down to a word. A doubleword reads two consecutive words, each checked on
// its own, so a failure on the second word returns 1 after out[0] is already filled.
int read_words(cpu_state *, uint32_t address, uint32_t *out, int count) {
  address &= ~3u;
  for (int i = 0; i < count; ++i, address += 4) {
    if (address >= load_fail_lo && address < load_fail_hi) return 1;
    if (in_ram(address)) {
      out[i] = word_at(address);
    } else if ((address & ~0xfu) == UART0_BASE) {
      uart_read(address, &out[i]);
    } else {
      return 1;
    }
  }
  return 0;
}

// Fails for the store range and for anything outside RAM. Of UART 0, only offset 0 collects a
// character, its low byte; other UART offsets accept the store and ignore it.
int write_data(cpu_state *, uint32_t address, const uint32_t *data, int size) {
  if (address >= store_fail_lo && address < store_fail_hi) return 1;
  if ((address & ~0xfu) == UART0_BASE) {
    if ((address & 0xf) == 0) rec.uart += static_cast<char>(data[0] & 0xff);
    return 0;
  }
  if (!in_ram(address)) return 1;
  uint32_t &w = word_at(address & ~3u);
  switch (size) {
    case SIZE_BYTE: {
      // Lanes are big-endian: byte offset 0 occupies bits 31..24, so an address ending in 1 gives
      // shift (3 - 1) * 8 = 16.
      const uint32_t shift = (3 - (address & 3)) * 8;
      w = (w & ~(0xffu << shift)) | ((data[0] & 0xff) << shift);
      break;
    }
    case SIZE_HALF: {
      // The halfword at offset 0 is the upper one (shift 16), the one at offset 2 the lower one.
      const uint32_t shift = (address & 2) ? 0 : 16;
      w = (w & ~(0xffffu << shift)) | ((data[0] & 0xffff) << shift);
      break;
    }
    case SIZE_WORD: w = data[0]; break;
    // The remaining size is the doubleword: data[0] goes to the addressed word and data[1] to the
    // second word of the 8-byte pair.
    default:
      if (!in_ram(address + 4)) return 1;
      w = data[0];
      word_at((address & ~7u) + 4) = data[1];
      break;
  }
  return 0;
}

int fetch(cpu_state *cpu, uint32_t address, uint32_t *out) {
  // The wait cycles are charged before the range check, so even a failing fetch stalls.
  cpu->stall += opts.fetch_wait;
  if (!in_ram(address)) return 1;
  *out = word_at(address);
  return 0;
}

int load(cpu_state *cpu, uint32_t, uint32_t address, uint32_t *out, int doubleword) {
  cpu->stall += opts.load_wait;
  return read_words(cpu, address, out, doubleword ? 2 : 1);
}

int store(cpu_state *cpu, uint32_t asi, uint32_t address, const uint32_t *data, int size) {
  cpu->stall += opts.store_wait;
  rec.last_store_asi = asi;
  // Watchpoints outside debugger runs: the store is not performed.
  for (uint32_t i = 0; i < cpu->wp_count; ++i) {
    const uint32_t mask = size == SIZE_DOUBLE ? ~7u : ~3u;
    if (((address ^ cpu->watchpoints[i].address) & mask) != 0) continue;
    // If the run began at this very time and no debugger run is active, the loop ends and the
    // store goes ahead without a hit.
    if (sim_now() == cpu->run_start_time && !debugger_run_active()) break;
    watchpoint_hit_record(cpu, address, data, size, cpu->watchpoints[i].id);
    // A hit outside a debugger run suppresses the store and fails it; inside one, the hit is
    // recorded and the loop goes on.
    if (!debugger_run_active()) return 1;
  }
  return write_data(cpu, address, data, size);
}

int asi_load(cpu_state *cpu, uint32_t asi, uint32_t address, uint32_t *out, int doubleword) {
  // Only ASIs with the locked bit are recorded; the access is then served as an ordinary load from
  // the same RAM, whatever the ASI.
  if (asi & ASI_LOCKED) rec.last_locked_asi = asi;
  return load(cpu, LOAD_NORMAL, address, out, doubleword);
}

int asi_store(cpu_state *cpu, uint32_t asi, uint32_t address, const uint32_t *data, int size) {
  return store(cpu, asi, address, data, size);
}

int stop_on_error_mode(uint32_t) { return 1; }

void irq_acknowledge(cpu_state *cpu, int level) {
  ++rec.irq_acks;
  rec.last_ack_level = level;
  // Acknowledging drops the processor's interrupt level to 0, so it does not see the same request
  // again.
  cpu_set_irl(cpu, 0);
}

void caches_flush(cpu_state *) { ++rec.flushes; }

uint32_t debug_read(uint32_t address, void *buffer, uint32_t length) {
  auto *out = static_cast<unsigned char *>(buffer);
  uint32_t n = 0;
  for (; n < length; ++n) {
    const uint32_t a = address + n;
    if (!in_ram(a)) break;
    // Stops at the first byte outside RAM and returns how many bytes were copied.
    out[n] = static_cast<unsigned char>(word_at(a & ~3u) >> ((3 - (a & 3)) * 8));
  }
  return n;
}

// The processors' halves of a restart; the test system has no other devices.
void reset_devices() {
  cpus_reset();
  // Only with start_all are processors 1 and up started explicitly.
  if (opts.start_all)
    for (int i = 1; i < cpu_count(); ++i) cpu_start(&cpu_array()[i]);
}

struct output_capture {
  static bool active() { return true; }
  static void write(const char *text, size_t length) { rec.console.append(text, length); }
};
const shell_output_hooks capture_hooks = {output_capture::active, output_capture::write};

system_ops make_ops() {
  system_ops ops{};
  ops.system_reset_devices = reset_devices;
  ops.system_reset_processors = cpus_clear_for_restart;
  ops.system_stop_on_error_mode = stop_on_error_mode;
  ops.asi_load = asi_load;
  ops.asi_store = asi_store;
  ops.irq_acknowledge = irq_acknowledge;
  ops.cpu_caches_flush = caches_flush;
  ops.debug_mem_read = debug_read;
  return ops;
}

// One piece of a loaded image, bytes into the big-endian words of RAM.
bool image_write(uint32_t address, const uint8_t *bytes, uint32_t length) {
  // The length is compared with the space left after address, so address + length is never formed
  // and cannot wrap.
  if (!in_ram(address) || length > RAM_SIZE - (address - RAM_BASE)) return false;
  for (uint32_t k = 0; k < length; ++k) {
    const uint32_t a = address + k;
    const uint32_t shift = (3 - (a & 3)) * 8;
    uint32_t &w = word_at(a & ~3u);
    w = (w & ~(0xffu << shift)) | (uint32_t{bytes[k]} << shift);
  }
  return true;
}

}  // namespace

void setup(const options &o) {
  machine_create();
  output_set_shell_hooks(&capture_hooks);
  opts = o;
  rec = record();
  load_fail_lo = load_fail_hi = store_fail_lo = store_fail_hi = 0;
  std::fill(ram.begin(), ram.end(), 0);

  // The configuration, processor count, reset address and system_ops are set before
  // cpu_events_create and sim_restart, which come after them.
  core_config() = o.config;
  cpu_count() = o.cpus;
  cpu_reset_address() = o.entry;
  the_system_ops() = make_ops();
  if (o.fpu) fpu_select_model(*o.fpu);
  cpu_events_create();
  for (cpu_state &c : cpu_array()) {
    // The same load and store functions fill both pairs of data-access slots.
    c.mem = cpu_memory_callbacks{fetch, load, store, load, store};
    cpu_set_nwindows(&c, static_cast<uint32_t>(o.nwindows));
  }
  sim_restart();
}

record &seen() { return rec; }

void fail_loads(uint32_t lo, uint32_t hi) {
  load_fail_lo = lo;
  load_fail_hi = hi;
}
void fail_stores(uint32_t lo, uint32_t hi) {
  store_fail_lo = lo;
  store_fail_hi = hi;
}

void write_word(uint32_t address, uint32_t value) {
  // Writes outside RAM are dropped, and read_word returns 0 there.
  if (in_ram(address)) word_at(address) = value;
}
uint32_t read_word(uint32_t address) { return in_ram(address) ? word_at(address) : 0; }

void write_words(uint32_t address, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    write_word(address, w);
    address += 4;
  }
}

std::string load_elf(const std::string &path, uint32_t *entry) {
  return test_common::load_elf(path, image_write, entry);
}

}  // namespace flat
