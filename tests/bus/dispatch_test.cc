// Timed dispatch, access errors, snooping, masters and debug buffer access.
#include "bus_fixture.h"
#include "core/machine.h"
#include "system/bus_trace.h"
#include "system/machine.h"

namespace bus_test {
namespace {

class BusDispatchTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    ASSERT_EQ(add(ram, 0x1000, nullptr, 1), 0);
  }
  // 4 KB at 0x40000000, cacheable, costing 5 cycles per read and 3 per write.
  fake_slave ram{0x40000000, 0x1000, 5, 3};
};

TEST_F(BusDispatchTest, WaitsWhileTheBusIsBusy) {
  bus->busy_until = 100;
  uint32_t data[2] = {};
  bus_request req;
  req.address = 0x40000010;
  req.data = data;
  req.count = 1;
  req.issue_time = 90;
  ram.word(0x40000010) = 0xCAFEF00D;
  // The bus is busy until 100 and the request issues at 90, so wait = 10, cycles = 10 + 5 = 15,
  // and the bus stays busy until 100 + 5 = 105.
  EXPECT_EQ(bus_read(bus, &req), 0);
  EXPECT_EQ(req.wait, 10u);
  EXPECT_EQ(req.cycles, 15u);
  EXPECT_EQ(bus->busy_until, 105u);
  EXPECT_EQ(data[0], 0xCAFEF00Du);
}

TEST_F(BusDispatchTest, IdleBusStartsAtIssueOrOneCycleLaterWithFlag) {
  struct row {
    uint32_t busy, issue, flags, want_issue, want_wait, want_busy;
  };
  // BUS_FLAG_ISSUE_CYCLE moves the issue time one cycle later only when the bus is free at issue:
  // 50 becomes 51, and the bus is busy until 51 + 5 = 56. A bus busy until 60 gives no extra
  // cycle, but a wait of 10 and busy until 65.
  const row rows[] = {
      {0, 50, 0, 50, 0, 55},
      {0, 50, BUS_FLAG_ISSUE_CYCLE, 51, 0, 56},
      {50, 50, BUS_FLAG_ISSUE_CYCLE, 51, 0, 56},   // not busy at its own issue time
      {60, 50, BUS_FLAG_ISSUE_CYCLE, 50, 10, 65},  // busy: no extra cycle
  };
  for (const row &r : rows) {
    bus->busy_until = r.busy;
    uint32_t word = 0;
    bus_request req;
    req.address = 0x40000000;
    req.data = &word;
    req.count = 1;
    req.issue_time = r.issue;
    req.flags = r.flags;
    EXPECT_EQ(bus_read(bus, &req), 0);
    EXPECT_EQ(req.issue_time, r.want_issue);
    EXPECT_EQ(req.wait, r.want_wait);
    EXPECT_EQ(bus->busy_until, r.want_busy);
    EXPECT_EQ(req.cycles, 5 + r.want_wait);
  }
}

TEST_F(BusDispatchTest, WritesChargeTheSlaveAndWait) {
  bus->busy_until = 20;
  uint32_t data[2] = {0x11223344, 0x55667788};
  bus_request req;
  req.address = 0x40000008;
  req.data = data;
  req.size = BUS_SIZE_DOUBLE;
  req.issue_time = 18;
  // Issued at 18 on a bus busy until 20: wait 2 + 3 write cycles = 5, and the bus is busy until 20
  // + 3 = 23. Both doubleword halves are stored.
  EXPECT_EQ(bus_write(bus, &req), 0);
  EXPECT_EQ(req.cycles, 5u);
  EXPECT_EQ(bus->busy_until, 23u);
  EXPECT_EQ(ram.word(0x40000008), 0x11223344u);
  EXPECT_EQ(ram.word(0x4000000C), 0x55667788u);
}

struct ahb_report_log {
  static inline std::vector<std::vector<uint32_t>> reports;
  static void report(void *state, uint32_t address, uint32_t master, uint32_t size,
                     uint32_t is_write, uint32_t correctable) {
    // Each report keeps the state value it was given together with the five arguments, so the test
    // can check all of them.
    reports.push_back(
        {*static_cast<uint32_t *>(state), address, master, size, is_write, correctable});
  }
};

TEST_F(BusDispatchTest, UnmappedReadFailsAndIsReported) {
  uint32_t state = 7;
  ahb_report_log::reports.clear();
  bus_set_ahb_status(bus, &state, ahb_report_log::report);
  core_config().verbose = 1;
  bus_master m{3, 0, bus, nullptr, nullptr};
  uint32_t data[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  bus_request req;
  req.address = 0x90000000;
  req.data = data;
  req.count = 2;
  req.master = &m;
  EXPECT_EQ(bus_read(bus, &req), 1);
  EXPECT_EQ(take_output(), "Memory exception for read from 0x90000000\n");
  ASSERT_EQ(ahb_report_log::reports.size(), 1u);
  // The report carries the caller's state (7), the failing address and master id 3, and marks the
  // access as a read.
  EXPECT_EQ(ahb_report_log::reports[0], (std::vector<uint32_t>{7, 0x90000000, 3, 2, 0, 0}));

  bus_request w;
  w.address = 0x90000001;
  w.data = data;
  w.size = BUS_SIZE_BYTE;
  EXPECT_EQ(bus_write(bus, &w), 1);
  EXPECT_EQ(take_output(), "Memory exception for write to 0x90000001\n");
  ASSERT_EQ(ahb_report_log::reports.size(), 2u);
  // A request without a master is reported as master 15, and is_write is 1.
  EXPECT_EQ(ahb_report_log::reports[1], (std::vector<uint32_t>{7, 0x90000001, 15, 0, 1, 0}));
}

TEST_F(BusDispatchTest, QuietWithoutVerbosityAndSilentWithNomexc) {
  uint32_t data[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  bus_request req;
  req.address = 0x90000000;
  req.data = data;
  req.count = 2;
  // Without verbosity the failure is still returned as 1, but nothing is printed.
  EXPECT_EQ(bus_read(bus, &req), 1);
  EXPECT_EQ(take_output(), "");

  // Turning mexc off makes failed accesses succeed. Reads get their whole buffer zero-filled, and
  // writes are silently dropped.
  bus_set_mexc(false);
  core_config().verbose = 1;
  EXPECT_EQ(bus_read(bus, &req), 0);
  EXPECT_EQ(data[0], 0u);
  EXPECT_EQ(data[1], 0u);
  req.size = BUS_SIZE_WORD;
  EXPECT_EQ(bus_write(bus, &req), 0);
  EXPECT_EQ(take_output(), "");
}

// A slave that hands out its own storage and then fails: the zero-fill of
// "-nomexc" goes to the master's buffer, never into the slave's memory.
TEST_F(BusDispatchTest, NomexcZeroFillNeverWritesSlaveStorage) {
  // The storage is static so the capture-free lambda can refer to it and still convert to a plain
  // function pointer.
  static uint32_t storage[2];
  storage[0] = 0x11111111;
  storage[1] = 0x22222222;
  auto redirect_then_fail = [](void *, bus_request *req, bus_area *) {
    req->data = storage;
    return 1;
  };
  fake_slave dev{0xA0000000, 0x100, 1, 1};
  ASSERT_EQ(bus_add_area(bus, nullptr, dev.base, 0x100, 0, &dev, nullptr, redirect_then_fail,
                         fake_slave::write, nullptr),
            0);
  bus_set_mexc(false);
  uint32_t data[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  bus_request req;
  req.address = 0xA0000000;
  req.data = data;
  req.count = 2;
  EXPECT_EQ(bus_read(bus, &req), 0);
  // The bus restores the request's data pointer to the caller's buffer before zero-filling it.
  EXPECT_EQ(req.data, data);
  EXPECT_EQ(data[0], 0u);
  EXPECT_EQ(data[1], 0u);
  EXPECT_EQ(storage[0], 0x11111111u);
  EXPECT_EQ(storage[1], 0x22222222u);
}

TEST_F(BusDispatchTest, SlaveErrorCodesPassThrough) {
  ram.result = 2;
  uint32_t word = 0;
  bus_request req;
  req.address = 0x40000000;
  req.data = &word;
  req.count = 1;
  // A slave's own nonzero code is returned unchanged, and its 5 cycles are still charged.
  EXPECT_EQ(bus_read(bus, &req), 2);
  EXPECT_EQ(req.cycles, 5u);
}

TEST_F(BusDispatchTest, WritesSnoopTheOtherProcessorsEvenWhenTheyFail) {
  bus_set_cache_ops(&fake_caches::ops);
  bus_master m0{0, 0, bus, nullptr, fake_caches::cpu(0)};
  bus_master m1{1, 0, bus, nullptr, fake_caches::cpu(1)};
  bus_attach_master(&m0);
  bus_attach_master(&m1);
  bus_attach_master(&m1);  // a processor started again is attached once
  // Attaching the same master twice counts it once, so two processors take part in snooping.
  EXPECT_EQ(bus->snoop_count, 2u);

  uint32_t word = 5;
  bus_request req;
  req.address = 0x40000020;
  req.data = &word;
  req.size = BUS_SIZE_WORD;
  req.master = &m0;
  EXPECT_EQ(bus_write(bus, &req), 0);
  ram.result = 1;
  req.address = 0x40000024;
  EXPECT_EQ(bus_write(bus, &req), 1);
  using c = fake_caches::call;
  // A write from m0 snoops only processor 1, never its own master, and even the failing write is
  // snooped.
  EXPECT_EQ(fake_caches::calls,
            (std::vector<c>{{"snoop", 1, 0x40000020}, {"snoop", 1, 0x40000024}}));

  fake_caches::calls.clear();
  // With no master, every attached processor is snooped, and the call returns how many were
  // snooped.
  EXPECT_EQ(bus_snoop_write(bus, nullptr, 0x40000100), 2u);
  EXPECT_EQ(fake_caches::calls,
            (std::vector<c>{{"snoop", 0, 0x40000100}, {"snoop", 1, 0x40000100}}));

  // Reads never snoop; a reset forgets the attached masters and the busy time.
  fake_caches::calls.clear();
  bus_request r;
  r.address = 0x40000000;
  r.data = &word;
  r.count = 1;
  r.master = &m1;
  bus_read(bus, &r);
  EXPECT_TRUE(fake_caches::calls.empty());
  bus_reset_state(bus);
  EXPECT_EQ(bus->snoop_count, 0u);
  EXPECT_EQ(bus->busy_until, 0u);
}

TEST_F(BusDispatchTest, UntimedAccessLeavesTheBusAlone) {
  // A four-entry trace is set up so the test can check that untimed accesses add no trace entries.
  bus_trace_setup(bus, 4);
  bus->busy_until = 77;
  ram.word(0x40000040) = 0x01020304;
  uint32_t value = 0;
  EXPECT_EQ(bus_read_word_untimed(bus, &value, 0x40000040), 0);
  EXPECT_EQ(value, 0x01020304u);
  // The byte at offset 1 lands in bits 23..16, giving 0x01AB0304.
  EXPECT_EQ(bus_write_word_untimed(bus, 0xAB, 0x40000041, BUS_SIZE_BYTE), 0);
  EXPECT_EQ(ram.word(0x40000040), 0x01AB0304u);
  EXPECT_EQ(bus->busy_until, 77u);
  EXPECT_EQ(bus->trace.write_index, 0u);
  // Untimed access reports unmapped space as 1.
  EXPECT_EQ(bus_read_word_untimed(bus, &value, 0x90000000), 1);
  bus_trace_setup(bus, 0);
}

TEST_F(BusDispatchTest, MasterRegistration) {
  device_record cpu = make_device("cpu0");
  bus_master ok{0, 99, bus, &cpu, nullptr};
  EXPECT_EQ(bus_master_register(&ok), 0);
  // The first registered master gets global index 0, and no master exists yet at index 1.
  EXPECT_EQ(ok.global_index, 0u);
  EXPECT_EQ(bus_master_by_index(0), &ok);
  EXPECT_EQ(bus_master_by_index(1), nullptr);

  struct row {
    bus_master m;
    const char *text;
  };
  // Each row lacks one requirement: a device, a bus, or a master id below 16. The second message
  // line includes only the details that are present.
  row rows[] = {
      {{3, 0, bus, nullptr, nullptr},
       "Error registering master: missing device\n"
       "Failed to register master with masterid 3 on bus 0\n"},
      {{2, 0, nullptr, &cpu, nullptr},
       "Error registering master: missing bus\n"
       "Failed to register master for cpu0 with masterid 2\n"},
      {{16, 0, bus, &cpu, nullptr},
       "Error registering master: masterid out of range\n"
       "Failed to register master for cpu0 with masterid 16 on bus 0\n"},
  };
  for (row &r : rows) {
    EXPECT_EQ(bus_master_register(&r.m), 1);
    EXPECT_EQ(take_output(), r.text);
  }
  EXPECT_EQ(bus_master_register(nullptr), 1);
  EXPECT_EQ(take_output(), "Error registering some master: missing master\n");
}

TEST_F(BusDispatchTest, TheHundredAndThirteenthMasterIsRefused) {
  device_record dev = make_device("m");
  // 112 registrations succeed, and the 113th is refused with its own message.
  std::vector<bus_master> many(113, bus_master{1, 0, bus, &dev, nullptr});
  for (int i = 0; i < 112; i++) ASSERT_EQ(bus_master_register(&many[i]), 0);
  EXPECT_EQ(bus_master_count(), 112u);
  EXPECT_EQ(bus_master_register(&many[112]), 1);
  EXPECT_EQ(take_output(), "Error registering master: maximum number of master reached\n");
}

TEST_F(BusDispatchTest, StaticMastersServeMasterNumbers) {
  EXPECT_EQ(bus_master_static(4)->master_id, 4u);
  // Master numbers above the valid range are served by the master with id 15. Static masters sit
  // on bus 0 and have no owner.
  EXPECT_EQ(bus_master_static(40)->master_id, 15u);
  EXPECT_EQ(bus_master_static(0)->bus, &amba_buses()[0]);
  EXPECT_EQ(bus_master_static(0)->owner, nullptr);
}

// ---------------------------------------------------------------------------
// Byte buffers

class BusBufferTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    ASSERT_EQ(add(a, 0x100), 0);
    ASSERT_EQ(add(b, 0x100), 0);
  }
  // Two adjacent slaves, so a buffer can cross from a into b at 0x40000100.
  fake_slave a{0x40000000, 0x100, 1, 1}, b{0x40000100, 0x100, 1, 1};
  const uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
};

TEST_F(BusBufferTest, DirectPointersTakeBytesInTargetOrder) {
  a.has_direct = true;
  // The five bytes start at offset 1, so word 0 becomes 00 11 22 33 and word 1 becomes 44 55 00
  // 00. The slave's write callback is never used.
  EXPECT_EQ(bus_write_buffer(bus, bytes, 0x40000001, 5, BUS_BUF_DIRECT), 5u);
  EXPECT_EQ(a.word(0x40000000), 0x00112233u);
  EXPECT_EQ(a.word(0x40000004), 0x44550000u);
  EXPECT_EQ(a.writes, 0);
  uint8_t back[5] = {};
  EXPECT_EQ(bus_read_buffer(bus, back, 0x40000001, 5, BUS_BUF_DIRECT), 5u);
  EXPECT_EQ(std::memcmp(back, bytes, 5), 0);
  EXPECT_EQ(a.reads, 0);
}

TEST_F(BusBufferTest, PieceSizesFollowTheFirstAddress) {
  struct row {
    uint32_t address, length;
    std::vector<uint32_t> sizes;
  };
  // The first address's alignment limits the piece sizes. From 0x40000010 (word-aligned), 7 bytes
  // go as 4 + 2 + 1. From 0x40000012, 5 bytes go as 2 + 2 + 1. From 0x40000021, every piece is a
  // byte.
  const row rows[] = {
      {0x40000010, 7, {BUS_SIZE_WORD, BUS_SIZE_HALF, BUS_SIZE_BYTE}},
      {0x40000012, 5, {BUS_SIZE_HALF, BUS_SIZE_HALF, BUS_SIZE_BYTE}},
      {0x40000021, 4, {BUS_SIZE_BYTE, BUS_SIZE_BYTE, BUS_SIZE_BYTE, BUS_SIZE_BYTE}},
  };
  for (const row &r : rows) {
    std::vector<uint32_t> sizes;
    a.writes = 0;
    // Record each piece's size through a wrapper area.
    struct spy {
      static int write(void *owner, bus_request *req, bus_area *area) {
        auto *self = static_cast<std::pair<fake_slave *, std::vector<uint32_t> *> *>(owner);
        self->second->push_back(req->size);
        // Buffer transfers run with no master.
        EXPECT_EQ(req->master, nullptr);
        return fake_slave::write(self->first, req, area);
      }
    };
    std::pair<fake_slave *, std::vector<uint32_t> *> ctx{&a, &sizes};
    // The decoded area's owner and write callback are swapped for the spy, then restored before
    // the read-back, so reading uses the real slave.
    bus_area *area = bus_decode(bus, 0x40000000);
    void *old_owner = area->owner;
    bus_access_fn old_write = area->write;
    area->owner = &ctx;
    area->write = spy::write;
    EXPECT_EQ(bus_write_buffer(bus, bytes, r.address, r.length, 0), r.length);
    area->owner = old_owner;
    area->write = old_write;
    EXPECT_EQ(sizes, r.sizes) << std::hex << r.address;
    uint8_t back[8] = {};
    EXPECT_EQ(bus_read_buffer(bus, back, r.address, r.length, 0), r.length);
    EXPECT_EQ(std::memcmp(back, bytes, r.length), 0) << std::hex << r.address;
  }
}

TEST_F(BusBufferTest, AFailingPieceEndsTheTransfer) {
  b.result = 1;
  std::vector<uint8_t> big(0x108, 0x5A);
  // b fails, so the write stops after a's 0x100 bytes, and a's last word still holds the data.
  EXPECT_EQ(bus_write_buffer(bus, big.data(), 0x40000000, 0x108, 0), 0x100u);
  EXPECT_EQ(a.word(0x400000FC), 0x5A5A5A5Au);
  std::vector<uint8_t> back(0x108);
  // Reading from 0x400000FE gets a's last 2 bytes and stops at b. A read starting in unmapped
  // space at 0x3FFFFFFE returns 0.
  EXPECT_EQ(bus_read_buffer(bus, back.data(), 0x400000FE, 0x10, 0), 2u);
  EXPECT_EQ(bus_read_buffer(bus, back.data(), 0x3FFFFFFE, 4, 0), 0u);
}

TEST_F(BusBufferTest, DirectOnlyStopsAtTheFirstPartWithoutPointer) {
  a.has_direct = true;
  std::vector<uint8_t> big(0x110, 1);
  // The range crosses from a, which offers a pointer, into b, which offers none. Only a's 0x10
  // bytes go through, and b's callbacks are never called.
  EXPECT_EQ(
      bus_write_buffer(bus, big.data(), 0x400000F0, 0x20, BUS_BUF_DIRECT | BUS_BUF_DIRECT_ONLY),
      0x10u);
  EXPECT_EQ(b.writes, 0);
  EXPECT_EQ(bus_read_buffer(bus, big.data(), 0x40000100, 4, BUS_BUF_DIRECT | BUS_BUF_DIRECT_ONLY),
            0u);
  EXPECT_EQ(b.reads, 0);
}

TEST_F(BusBufferTest, InvalidationAfterDebugWrites) {
  bus_set_cache_ops(&fake_caches::ops);
  fake_caches::mmu_on_mask = 2;  // processor 1 translates addresses
  using c = fake_caches::call;
  // Processor 1 translates addresses, so it is flushed whole. Processor 0 gets the single word
  // 0x40000004 invalidated, because the two bytes at 0x40000006 lie inside it.
  EXPECT_EQ(bus_write_buffer(bus, bytes, 0x40000006, 2, BUS_BUF_INVALIDATE), 2u);
  EXPECT_EQ(fake_caches::calls, (std::vector<c>{{"invalidate", 0, 0x40000004}, {"flush", 1, 0}}));
  fake_caches::calls.clear();
  // Two bytes from 0x40000003 span two words, and processor 0 is then flushed too.
  EXPECT_EQ(bus_write_buffer(bus, bytes, 0x40000003, 2, BUS_BUF_INVALIDATE), 2u);
  EXPECT_EQ(fake_caches::calls, (std::vector<c>{{"flush", 0, 0}, {"flush", 1, 0}}));
  // Also after a transfer that stopped.
  fake_caches::calls.clear();
  // A transfer that moved nothing still invalidates at its start address.
  EXPECT_EQ(bus_write_buffer(bus, bytes, 0x90000000, 4, BUS_BUF_INVALIDATE), 0u);
  EXPECT_EQ(fake_caches::calls, (std::vector<c>{{"invalidate", 0, 0x90000000}, {"flush", 1, 0}}));
  fake_caches::calls.clear();
  // Without BUS_BUF_INVALIDATE no cache calls are made.
  bus_write_buffer(bus, bytes, 0x40000000, 4, 0);
  EXPECT_TRUE(fake_caches::calls.empty());
}

TEST_F(BusBufferTest, TheEndOfTheAddressSpaceEndsABuffer) {
  fake_slave top(0xFFFFFF00, 0x100, 1, 1);
  ASSERT_EQ(add(top, 0x100), 0);
  // The buffer stops at the end of the 32-bit address space after 4 of its 8 bytes.
  EXPECT_EQ(bus_write_buffer(bus, bytes, 0xFFFFFFFC, 8, 0), 4u);
  uint8_t back[8] = {};
  EXPECT_EQ(bus_read_buffer(bus, back, 0xFFFFFFFC, 8, 0), 4u);
  EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
}

// Unmapped space forwards to the user I/O module; none is installed.
TEST_F(BusTest, UnmappedSpaceWithAndWithoutUserModule) {
  uint32_t word = 9;
  bus_request req;
  req.data = &word;
  req.count = 1;
  // With no module installed, the plain handlers fail and the direct pointer is null. The
  // forwarding variants succeed, and the read variant zero-fills the word.
  EXPECT_EQ(userio_read(nullptr, &req, nullptr), 1);
  EXPECT_EQ(userio_write(nullptr, &req, nullptr), 1);
  EXPECT_EQ(userio_direct(nullptr, 0, 4), nullptr);
  EXPECT_EQ(userio_read_fwd(nullptr, &req, nullptr), 0);
  EXPECT_EQ(word, 0u);
  EXPECT_EQ(userio_write_fwd(nullptr, &req, nullptr), 0);

  struct module {
    static int read_word(uint32_t address, uint32_t *w, uint32_t *cycles) {
      *w = address;
      *cycles = 2;
      // The module's read fails from the third word on, so a four-word read stops there. words[0]
      // and words[1] hold their addresses, and all three calls charge 2 cycles each, giving 6.
      return address >= 0x90000008 ? 1 : 0;
    }
  };
  static const userio_module m = {nullptr, module::read_word, nullptr};
  bus_set_userio_module(&m);
  uint32_t words[4] = {};
  bus_request r;
  r.address = 0x90000000;
  r.data = words;
  r.count = 4;
  EXPECT_EQ(bus_read(bus, &r), 1);
  EXPECT_EQ(words[0], 0x90000000u);
  EXPECT_EQ(words[1], 0x90000004u);
  EXPECT_EQ(r.cycles, 6u);
  r.size = BUS_SIZE_WORD;
  EXPECT_EQ(bus_write(bus, &r), 1);  // the module has no write entry
  bus_set_userio_module(nullptr);
}

}  // namespace
}  // namespace bus_test
