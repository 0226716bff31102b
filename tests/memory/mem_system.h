// A test system for the processor memory path: processors with their caches
// and SRMMU on bus 0, fake slaves with fixed latencies (RAM, an uncached I/O
// block, a UART 0 transmitter that collects characters) and the system
// operations of the memory path.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/cpu_config.h"
#include "system/amba_bus.h"
#include "system/cache.h"
#include "tests/common/test_image.h"

namespace memsys {

constexpr uint32_t RAM_BASE = 0x40000000u;
constexpr uint32_t RAM_SIZE = 8u << 20;
constexpr uint32_t IO_BASE = 0x20000000u;  // not cacheable
constexpr uint32_t IO_SIZE = 0x10000u;
constexpr uint32_t UART0_BASE = 0x80000100u;

// A memory-like slave: words in host order, fixed cycles per access.
struct slave {
  uint32_t base = 0;
  std::vector<uint32_t> words;
  uint32_t read_cycles = 0;  // per request
  uint32_t write_cycles = 0;
  int fail = 0;             // result of every access when non-zero
  uint32_t reads = 0;       // requests
  uint32_t read_words = 0;  // words asked for
  uint32_t writes = 0;
  uint32_t last_read_address = 0;
  uint32_t last_read_count = 0;
  uint32_t last_write_address = 0;
  uint32_t last_write_size = 0;
  uint32_t last_issue = 0;

  uint32_t &word(uint32_t address) { return words[(address - base) / 4]; }
  bool holds(uint32_t address) const { return address - base < 4 * words.size(); }
};

struct options {
  int cpus = 1;
  int nwindows = 8;
  bool start_all = false;
  bool boot_ccr = true;  // caches on as after the boot set-up
  uint32_t mmu_present = 1;
  uint32_t ram_read = 3;
  uint32_t ram_write = 2;
  // RAM is plain storage that the processors keep pages of: their accesses
  // there are not counted by the slave.
  bool ram_pages = false;
  cache_settings icache{};
  cache_settings dcache{};
  cpu_config config{};
  uint32_t entry = RAM_BASE;
};

// Builds the system and restarts the simulation; programs are loaded afterwards.
void setup(const options &o = options());
slave &ram();
slave &io();
const std::string &uart();
std::string &console();

void write_word(uint32_t address, uint32_t value);  // untimed, RAM or I/O
uint32_t read_word(uint32_t address);
void write_words(uint32_t address, std::initializer_list<uint32_t> words);

// Loads a 32-bit big-endian SPARC ELF image through the debug path; empty text on success.
std::string load_elf(const std::string &path, uint32_t *entry);

using test_common::run_cycles;
using test_common::run_steps;
using test_common::run_unbounded;
using test_common::set_pc;
using test_common::target_path;

}  // namespace memsys
