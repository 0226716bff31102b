/*
 * Builds a one-bus test machine. Two word-array slaves (RAM and an uncached I/O block) and a UART
 * stub sit on bus 0 behind callbacks that count requests and add fixed cycles. Processors, system
 * operations and a restart are then set up on top. setup must run before anything else: it resets
 * the slaves and the globals opts and uart_text, which reset_devices and uart_write read later.
 * write_word and read_word touch slave storage directly, with no cycles or counters, while
 * load_elf goes through the system's debug write.
 */
#include "tests/memory/mem_system.h"

#include <cstdio>
#include <cstring>

#include "core/machine.h"
#include "core/run_loop.h"
#include "system/cpu_memory.h"
#include "system/device_registry.h"
#include "system/machine.h"
#include "system/mmu.h"
#include "tests/common/output_capture.h"

namespace memsys {
namespace {

slave ram_slave, io_slave;
std::string uart_text;
options opts;
device_record cpu_devices[MAX_NUM_CPUS];

// Counters and cycles are updated before the fail check, so a failing request is still counted and
// charged. The start is aligned down to a word: address 0x40000006 with count 2 reads the words at
// 0x40000004 and 0x40000008. Any word outside the slave reads as zero.
int slave_read(void *owner, bus_request *req, bus_area *) {
  auto *s = static_cast<slave *>(owner);
  ++s->reads;
  s->read_words += req->count;
  s->last_read_address = req->address;
  s->last_read_count = req->count;
  s->last_issue = req->issue_time;
  req->cycles += s->read_cycles;
  if (s->fail) return s->fail;
  for (uint32_t i = 0; i < req->count; ++i) {
    const uint32_t a = (req->address & ~3u) + 4 * i;
    req->data[i] = s->holds(a) ? s->word(a) : 0;
  }
  return 0;
}

// Sub-word writes merge into the stored word big-endian style. A byte at address offset 1 uses
// shift (3-1)*8 = 16, so it replaces bits 23..16. A half at offset 0 fills the upper 16 bits, and
// one at offset 2 fills the lower 16.
int slave_write(void *owner, bus_request *req, bus_area *) {
  auto *s = static_cast<slave *>(owner);
  ++s->writes;
  s->last_write_address = req->address;
  s->last_write_size = req->size;
  s->last_issue = req->issue_time;
  req->cycles += s->write_cycles;
  if (s->fail) return s->fail;
  uint32_t &w = s->word(req->address & ~3u);
  switch (req->size) {
    case BUS_SIZE_BYTE: {
      const uint32_t shift = (3 - (req->address & 3)) * 8;
      w = (w & ~(0xFFu << shift)) | ((req->data[0] & 0xFF) << shift);
      break;
    }
    case BUS_SIZE_HALF: {
      const uint32_t shift = (req->address & 2) ? 0 : 16;
      w = (w & ~(0xFFFFu << shift)) | ((req->data[0] & 0xFFFF) << shift);
      break;
    }
    case BUS_SIZE_DOUBLE:
      w = req->data[0];
      // The second word of a double goes to the 8-byte-aligned address plus 4.
      s->word((req->address & ~7u) + 4) = req->data[1];
      break;
    default: w = req->data[0]; break;
  }
  return 0;
}

bool slave_page(void *owner, uint32_t page_address, bus_page *out) {
  auto *s = static_cast<slave *>(owner);
  // A page is handed out only when both its first and last word lie inside the slave. Accesses
  // through the returned pointer then skip slave_read and slave_write and their counters.
  if (s->fail || !s->holds(page_address) || !s->holds(page_address + BUS_PAGE_SIZE - 4))
    return false;
  out->words = &s->word(page_address);
  out->writable = 1;
  for (uint32_t &c : out->read_cycles) c = s->read_cycles;
  for (uint32_t &c : out->write_cycles) c = s->write_cycles;
  return true;
}

uint32_t *slave_direct(void *owner, uint32_t address, uint32_t length) {
  auto *s = static_cast<slave *>(owner);
  // The holds check runs first, so the byte subtraction cannot wrap. The length is then compared
  // in bytes against what remains from address to the slave's end.
  if (!s->holds(address) || length > 4 * s->words.size() - (address - s->base)) return nullptr;
  return &s->word(address);
}

// UART 0: the transmitter is always empty; characters are collected.
int uart_read(void *, bus_request *req, bus_area *) {
  req->cycles += 1;
  for (uint32_t i = 0; i < req->count; ++i)
    req->data[i] = ((req->address + 4 * i) & 0xFF) == 0x04 ? 0x6 : 0;
  return 0;
}
int uart_write(void *, bus_request *req, bus_area *) {
  req->cycles += 1;
  // Only writes at offset 0 append a character, using the low byte of the first data word.
  if ((req->address & 0xFF) == 0) uart_text += static_cast<char>(req->data[0] & 0xFF);
  return 0;
}

// The second half of a restart as the system model makes it, without the
// devices the test system does not have and with its own choice of started
// processors and boot cache set-up.
void reset_devices() {
  for (uint32_t b = 0; b < amba_bus_count(); ++b) bus_reset_state(&amba_buses()[b]);
  cpus_reset();
  for (int i = 0; i < cpu_count(); ++i) {
    cpu_state *c = &cpu_array()[i];
    cpu_memory_reset(c);
    if (opts.boot_ccr) cpu_memory_boot_setup(c);
    // Processor 0 is never started here; the others start only when opts.start_all is set.
    if (i != 0 && opts.start_all) cpu_start(c);
  }
  upcounter_restart();
}

bus_area *add_slave(slave &s, uint32_t base, uint32_t size, uint32_t cacheable) {
  // Assigning a fresh slave clears the counters, fail and latencies left by an earlier setup.
  s = slave();
  s.base = base;
  s.words.assign(size / 4, 0);
  bus_area *area = nullptr;
  bus_add_area(&amba_buses()[0], nullptr, base, size, cacheable, &s, slave_direct, slave_read,
               slave_write, &area);
  return area;
}

// One piece of a loaded image, through the system's debug write.
bool image_write(uint32_t address, const uint8_t *bytes, uint32_t length) {
  if (!ram_slave.holds(address) || length > RAM_SIZE - (address - RAM_BASE)) return false;
  // A zero-length piece succeeds without a write. Otherwise success means the debug write took
  // every byte.
  return length == 0 || the_system_ops().debug_mem_write(address, bytes, length) == length;
}

}  // namespace

void setup(const options &o) {
  machine_create();
  test_common::capture_start();
  opts = o;
  uart_text.clear();
  core_config() = o.config;
  cpu_count() = o.cpus;
  cpu_reset_address() = o.entry;
  memory_config().mmu_present = o.mmu_present;
  icache_config() = o.icache;
  dcache_config() = o.dcache;

  bus_create_all();
  memory_bus_hooks_install();
  bus_area *ram_area = add_slave(ram_slave, RAM_BASE, RAM_SIZE, 1);
  // The page hook is installed only when ram_pages is set, so RAM accesses are counted by default.
  if (ram_area && o.ram_pages) ram_area->page = slave_page;
  ram_slave.read_cycles = o.ram_read;
  ram_slave.write_cycles = o.ram_write;
  // Cacheable is 0 here, and the I/O block reuses the RAM latencies.
  add_slave(io_slave, IO_BASE, IO_SIZE, 0);
  io_slave.read_cycles = o.ram_read;
  io_slave.write_cycles = o.ram_write;
  bus_add_area(&amba_buses()[0], nullptr, UART0_BASE, 0x100, 0, nullptr, nullptr, uart_read,
               uart_write, nullptr);

  system_ops ops{};
  // Pages follow the slaves' settings from one run to the next.
  ops.system_run_begin = bus_pages_changed;
  ops.system_reset_devices = reset_devices;
  ops.system_reset_processors = system_reset_processors;
  ops.system_stop_on_error_mode = system_stop_on_error_mode;
  memory_system_ops_fill(&ops);
  the_system_ops() = ops;

  cpu_events_create();
  // Every slot up to MAX_NUM_CPUS gets a device record and a window count, but only the first
  // o.cpus get a memory path.
  for (int i = 0; i < MAX_NUM_CPUS; ++i) {
    cpu_state *c = &cpu_array()[i];
    device_record &d = cpu_devices[i];
    d = device_record{};
    std::snprintf(d.name, sizeof d.name, "cpu%i", i);
    d.base = DEVICE_NO_ADDRESS;
    c->device = &d;
    cpu_set_nwindows(c, static_cast<uint32_t>(o.nwindows));
    if (i < o.cpus) cpu_memory_path_setup(c, 0);
  }
  sim_restart();
  // Only the RAM counters are zeroed, after the restart, so tests see only their own requests. The
  // I/O counters keep any accesses from the restart.
  ram_slave.reads = ram_slave.read_words = ram_slave.writes = 0;
}

slave &ram() { return ram_slave; }
slave &io() { return io_slave; }
const std::string &uart() { return uart_text; }
std::string &console() { return test_common::captured(); }

void write_word(uint32_t address, uint32_t value) {
  // Addresses outside both slaves are ignored here, and read_word returns 0 for them.
  if (ram_slave.holds(address))
    ram_slave.word(address) = value;
  else if (io_slave.holds(address))
    io_slave.word(address) = value;
}

uint32_t read_word(uint32_t address) {
  if (ram_slave.holds(address)) return ram_slave.word(address);
  if (io_slave.holds(address)) return io_slave.word(address);
  return 0;
}

void write_words(uint32_t address, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    write_word(address, w);
    address += 4;
  }
}

std::string load_elf(const std::string &path, uint32_t *entry) {
  return test_common::load_elf(path, image_write, entry);
}

}  // namespace memsys
