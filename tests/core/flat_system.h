// A flat test system behind the processor's memory callbacks and the system
// operations: RAM, a UART 0 transmitter that collects characters, and a
// system_ops table of its own. Tests and benchmarks run the core on it.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/cpu.h"
#include "core/cpu_config.h"
#include "core/fpu.h"
#include "tests/common/test_image.h"

namespace flat {

constexpr uint32_t RAM_BASE = 0x40000000u;
constexpr uint32_t RAM_SIZE = 8u << 20;
constexpr uint32_t UART0_BASE = 0x80000100u;

struct options {
  int cpus = 1;
  int nwindows = 8;
  bool start_all = false;     // start every processor, not only processor 0
  uint32_t entry = RAM_BASE;  // reset address
  cpu_config config{};
  const fpu_model *fpu = nullptr;  // the FPU model selected; null: the machine's default
  uint32_t fetch_wait = 0;         // stall cycles of every fetch
  uint32_t load_wait = 0;
  uint32_t store_wait = 0;
};

// What the test system saw.
struct record {
  std::string uart;     // characters written to UART 0
  std::string console;  // everything printed through the output routes
  int irq_acks = 0;
  int last_ack_level = 0;
  int flushes = 0;
  uint32_t last_locked_asi = 0;
  uint32_t last_store_asi = 0;
};

// Resets the core and the memory, fills the system operations and restarts
// the simulation; the program is loaded afterwards.
void setup(const options &o = options());
record &seen();

// Addresses in [lo, hi) fail their loads or stores (0 = none).
void fail_loads(uint32_t lo, uint32_t hi);
void fail_stores(uint32_t lo, uint32_t hi);

void write_word(uint32_t address, uint32_t value);
uint32_t read_word(uint32_t address);
// Instruction words from address on.
void write_words(uint32_t address, std::initializer_list<uint32_t> words);

// Loads a 32-bit big-endian SPARC ELF image; empty text on success, else why not.
std::string load_elf(const std::string &path, uint32_t *entry);

using test_common::run_cycles;
using test_common::run_steps;
using test_common::run_unbounded;
using test_common::set_pc;
using test_common::target_path;

}  // namespace flat
