// Shared set-up of the bus tests: fresh buses, captured output, fake slaves
// with fixed latencies and fake processor caches.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/cpu_config.h"
#include "core/machine.h"
#include "system/amba_bus.h"
#include "system/apb.h"
#include "system/device_registry.h"
#include "system/machine.h"
#include "tests/common/bus_setup.h"
#include "tests/common/output_capture.h"

namespace bus_test {

using test_common::captured;

// A memory-like slave: words in host order, fixed cycles per access.
struct fake_slave {
  // word() indexes the vector by (address - base) / 4, so callers must pass addresses inside the
  // slave's range.
  uint32_t base = 0;
  std::vector<uint32_t> words;
  uint32_t read_cycles = 0;
  uint32_t write_cycles = 0;
  // A nonzero value is returned by both read and write after their cycles are charged, and no data
  // is moved.
  int result = 0;           // returned by every access
  bool has_direct = false;  // offers host pointers
  int reads = 0;
  int writes = 0;
  uint32_t last_size = 0;
  uint32_t last_address = 0;

  fake_slave(uint32_t b, uint32_t bytes, uint32_t rc, uint32_t wc)
      : base(b), words(bytes / 4), read_cycles(rc), write_cycles(wc) {}

  // For example, with base 0x40000000, address 0x40000010 selects words[4].
  uint32_t &word(uint32_t address) { return words[(address - base) / 4]; }

  // read_cycles are added before the failure check, so a failing access still costs its cycles. A
  // successful read fills count words from consecutive addresses.
  static int read(void *owner, bus_request *req, bus_area *) {
    auto *s = static_cast<fake_slave *>(owner);
    s->reads++;
    s->last_address = req->address;
    req->cycles += s->read_cycles;
    if (s->result) return s->result;
    for (uint32_t i = 0; i < req->count; i++) req->data[i] = s->word(req->address + 4 * i);
    return 0;
  }

  static int write(void *owner, bus_request *req, bus_area *) {
    auto *s = static_cast<fake_slave *>(owner);
    s->writes++;
    s->last_size = req->size;
    s->last_address = req->address;
    req->cycles += s->write_cycles;
    if (s->result) return s->result;
    // The word that contains the target address; sub-word writes change only their own lanes of
    // it.
    uint32_t &w = s->word(req->address & ~3u);
    switch (req->size) {
      case BUS_SIZE_BYTE: {
        // Byte lanes run in target (big-endian) order, so offset 0 is bits 31..24. For example,
        // offset 1 gives shift 16, which is how 0xAB lands in 0x01AB0304.
        uint32_t shift = (3 - (req->address & 3)) * 8;
        w = (w & ~(0xFFu << shift)) | (req->data[0] & 0xFF) << shift;
        break;
      }
      case BUS_SIZE_HALF: {
        // Offset 0 of the halfword gives shift 16 (the upper half), and offset 2 gives shift 0.
        uint32_t shift = (2 - (req->address & 2)) * 8;
        w = (w & ~(0xFFFFu << shift)) | (req->data[0] & 0xFFFF) << shift;
        break;
      }
      // Both the aligned word and the one after it are written, from data[0] and data[1].
      case BUS_SIZE_DOUBLE:
        w = req->data[0];
        s->word((req->address & ~3u) + 4) = req->data[1];
        break;
      default: w = req->data[0]; break;
    }
    return 0;
  }

  // A host pointer is handed out only when has_direct is set and the whole range fits. For
  // example, with base 0x40000000 and 0x100 bytes, address 0x400000F0 with length 0x20 ends at
  // 0x40000110 and gets nullptr.
  static uint32_t *direct(void *owner, uint32_t address, uint32_t length) {
    auto *s = static_cast<fake_slave *>(owner);
    if (!s->has_direct) return nullptr;
    if (address < s->base || address + length > s->base + 4 * s->words.size()) return nullptr;
    return &s->word(address);
  }
};

// Processor caches as seen by the bus: every call is recorded.
struct fake_caches {
  struct call {
    std::string what;
    uintptr_t cpu;
    uint32_t address;
    bool operator==(const call &o) const {
      return what == o.what && cpu == o.cpu && address == o.address;
    }
  };
  // calls and the other statics persist across tests, which is why BusTest::SetUp resets them.
  static inline std::vector<call> calls;
  static inline uint32_t cpus = 2;
  static inline uint32_t mmu_on_mask = 0;
  static inline int cpu_ids[4] = {0, 1, 2, 3};

  // Hands out the address of cpu_ids[i] as an opaque processor pointer; index_of recovers i by
  // pointer difference.
  static cpu_state *cpu(uint32_t i) { return reinterpret_cast<cpu_state *>(&cpu_ids[i]); }
  static uintptr_t index_of(cpu_state *c) { return reinterpret_cast<int *>(c) - cpu_ids; }

  static void snoop(cpu_state *c, uint32_t a) { calls.push_back({"snoop", index_of(c), a}); }
  static uint32_t count() { return cpus; }
  static cpu_state *at(uint32_t i) { return cpu(i); }
  // Bit i of mmu_on_mask reports processor i as translating; mask 2 means only processor 1.
  static int mmu(cpu_state *c) { return (mmu_on_mask >> index_of(c)) & 1; }
  static void flush(cpu_state *c) { calls.push_back({"flush", index_of(c), 0}); }
  static void invalidate(cpu_state *c, uint32_t a) {
    calls.push_back({"invalidate", index_of(c), a});
  }

  // This is aggregate initialisation, so the functions must be listed in the field order of
  // bus_cache_ops.
  static inline const bus_cache_ops ops = {snoop, count, at, mmu, flush, invalidate};
};

// A device record that is not in the registry.
inline device_record make_device(const char *name) {
  // Because the record is zero-initialised and the copy is limited to size - 1, the name stays
  // terminated.
  device_record d{};
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.base = DEVICE_NO_ADDRESS;
  return d;
}

class BusTest : public ::testing::Test {
 protected:
  // The test's machine with its buses built, and fresh fake caches.
  void SetUp() override {
    // Capture starts before the buses are built, so any messages from bus creation land in the
    // first take_output.
    test_common::capture_start();
    fake_caches::calls.clear();
    fake_caches::cpus = 2;
    fake_caches::mmu_on_mask = 0;
    // Every test starts from freshly built buses, and the fixture's bus is the first one.
    ASSERT_EQ(bus_create_all(), 0);
    bus = &amba_buses()[0];
  }
  void TearDown() override { test_common::capture_stop(); }

  // Output printed since the last call.
  std::string take_output() { return test_common::take_output(); }

  // The size given may differ from the slave's storage size. A device of nullptr leaves the area
  // unnamed, and cacheable defaults to 0.
  int add(fake_slave &s, uint32_t size, device_record *dev = nullptr, uint32_t cacheable = 0,
          bus_area **out = nullptr) {
    return bus_add_area(bus, dev, s.base, size, cacheable, &s, fake_slave::direct, fake_slave::read,
                        fake_slave::write, out);
  }

  amba_bus *bus = nullptr;
};

}  // namespace bus_test
