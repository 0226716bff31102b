// APB bridges: mapping register windows and the adapter's cycles and data lanes.
#include "bus_fixture.h"
#include "core/machine.h"
#include "system/machine.h"

namespace bus_test {
namespace {

// A device with a few registers that records every handler call.
struct fake_device {
  uint32_t regs[64] = {};
  // With -1 no register index matches, because the computed index is never negative, so every
  // access succeeds.
  int fail_at = -1;  // register index whose access fails
  // Each write is logged before the failure check, so a refused write still appears here with its
  // full bus address.
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  int reads = 0;

  // Counts every call, including a failing one, and on failure returns 1 without touching *out.
  static int read(void *owner, uint32_t address, uint32_t *out) {
    auto *d = static_cast<fake_device *>(owner);
    d->reads++;
    // Only the low byte of the address picks the register, so a 256-byte window maps onto the 64
    // entries; for example 0x80000108 gives 0x08 >> 2 = 2.
    uint32_t i = (address & 0xFF) >> 2;
    if (static_cast<int>(i) == d->fail_at) return 1;
    *out = d->regs[i];
    return 0;
  }
  static int write(void *owner, uint32_t address, uint32_t value) {
    auto *d = static_cast<fake_device *>(owner);
    d->writes.push_back({address, value});
    uint32_t i = (address & 0xFF) >> 2;
    if (static_cast<int>(i) == d->fail_at) return 1;
    d->regs[i] = value;
    return 0;
  }
};

class BusApbTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    // Maps the fake device over 0x80000100-0x800001FF. If the mapping is refused, the ASSERT stops
    // every test of the fixture.
    ASSERT_EQ(apb_map_device(nullptr, &uart, 0x80000100, 0x100, &dev, fake_device::read,
                             fake_device::write),
              0);
  }
  // Issuing at the bus's busy_until means the request never waits, so the cycles checked below are
  // only the adapter's own.
  int write(uint32_t address, uint32_t size, uint32_t d0, uint32_t d1, bus_request *req) {
    data[0] = d0;
    data[1] = d1;
    req->address = address;
    req->data = data;
    req->size = size;
    req->issue_time = bus->busy_until;
    return bus_write(bus, req);
  }
  int read(uint32_t address, uint32_t count, bus_request *req) {
    req->address = address;
    req->data = data;
    req->count = count;
    req->issue_time = bus->busy_until;
    return bus_read(bus, req);
  }
  device_record uart = make_device("uart0");
  fake_device dev;
  // The buffer the helpers hand to the bus; eight words is enough for the largest read count used.
  uint32_t data[8] = {};
};

TEST_F(BusApbTest, WindowsMustLieInABridge) {
  EXPECT_EQ(bus_decode(bus, 0x80000104)->device, &uart);
  fake_device other;
  // 0x90000000 lies outside every configured bridge, so the mapping is refused with return value
  // 1.
  EXPECT_EQ(apb_map_device(nullptr, nullptr, 0x90000000, 0x100, &other, fake_device::read,
                           fake_device::write),
            1);
  EXPECT_EQ(take_output(), "Error: Address 0x90000000 does not match any APB controller\n");
  // 0x80000280 is not on a 256-byte boundary, so the window is refused even though it lies inside
  // the bridge.
  EXPECT_EQ(apb_map_device(nullptr, nullptr, 0x80000280, 0x100, &other, fake_device::read,
                           fake_device::write),
            1);
  EXPECT_EQ(take_output(),
            "ERROR: AMBA bus slave must fill whole address space blocks of 256 bytes\n");
  // With no bridges configured, even an address inside the old bridge range is refused.
  apb_bridges_set_count(0);
  EXPECT_EQ(module_apb_map(0x80000200, 0x100, &other, fake_device::read, fake_device::write), 1);
  EXPECT_EQ(take_output(), "Error: Address 0x80000200 does not match any APB controller\n");
  apb_bridges_set_count(2);
  // Bridge 1 at 0x80100000 is then found for addresses up to 0x801FFFFC, and a window there is
  // accepted.
  apb_bridge_configure(1, 0x80100000);
  EXPECT_EQ(apb_bridge_find(0x801FFFFC), &apb_bridges()[1]);
  EXPECT_EQ(module_apb_map(0x80100000, 0x100, &other, fake_device::read, fake_device::write), 0);
}

TEST_F(BusApbTest, SubWordWritesReachTheDeviceReplicated) {
  struct row {
    uint32_t size, value, seen;
  };
  // The device always sees a whole word: a byte is copied into all four lanes and a halfword into
  // both halves. The upper bits of 0xFFFFFF41 are dropped, so the result is 0x41414141.
  const row rows[] = {
      {BUS_SIZE_BYTE, 0x41, 0x41414141},
      {BUS_SIZE_BYTE, 0xFFFFFF41, 0x41414141},
      {BUS_SIZE_HALF, 0x1234, 0x12341234},
      {BUS_SIZE_WORD, 0xDEADBEEF, 0xDEADBEEF},
  };
  for (const row &r : rows) {
    dev.writes.clear();
    bus_request req;
    // The unaligned address 0x80000103 reaches the handler unchanged; only the value is widened.
    EXPECT_EQ(write(0x80000103, r.size, r.value, 0, &req), 0);
    ASSERT_EQ(dev.writes.size(), 1u);
    EXPECT_EQ(dev.writes[0].first, 0x80000103u);  // the full bus address
    EXPECT_EQ(dev.writes[0].second, r.seen);
    // A single-word write costs 4 cycles whatever its size.
    EXPECT_EQ(req.cycles, 4u);
  }
}

TEST_F(BusApbTest, DoublewordWrites) {
  bus_request req;
  // A doubleword becomes two handler calls, at the address and at address + 4, costing 4 + 3 = 7
  // cycles.
  EXPECT_EQ(write(0x80000108, BUS_SIZE_DOUBLE, 1, 2, &req), 0);
  EXPECT_EQ(req.cycles, 7u);
  EXPECT_EQ(dev.writes,
            (std::vector<std::pair<uint32_t, uint32_t>>{{0x80000108, 1}, {0x8000010C, 2}}));
  dev.writes.clear();
  // Register 2 is the one at 0x80000108, so the first half already fails. The second half is never
  // sent, and only the first 4 cycles are charged.
  dev.fail_at = 2;
  EXPECT_EQ(write(0x80000108, BUS_SIZE_DOUBLE, 1, 2, &req), 1);
  EXPECT_EQ(req.cycles, 4u);
  EXPECT_EQ(dev.writes.size(), 1u);
}

TEST_F(BusApbTest, ReadCycles) {
  for (uint32_t i = 0; i < 8; i++) dev.regs[i] = 0x100 + i;
  struct row {
    uint32_t count, cycles;
  };
  // The cost is 2 + 2 × count: one word takes 4 cycles, and eight words take 18.
  for (row r : {row{1, 4}, row{2, 6}, row{4, 10}, row{8, 18}}) {
    bus_request req;
    EXPECT_EQ(read(0x80000100, r.count, &req), 0);
    EXPECT_EQ(req.cycles, r.cycles);
    for (uint32_t i = 0; i < r.count; i++) EXPECT_EQ(data[i], 0x100 + i);
  }
  // A failure at the first register ends the burst after one handler call and 4 cycles, even
  // though two words were asked for.
  dev.fail_at = 0;
  dev.reads = 0;
  bus_request req;
  EXPECT_EQ(read(0x80000100, 2, &req), 1);
  EXPECT_EQ(req.cycles, 4u);
  EXPECT_EQ(dev.reads, 1);
}

TEST_F(BusApbTest, VeryVerboseListsEveryAccess) {
  // At this level every access prints an LREG line. Writes show their size code (0 for a byte, 3
  // for a doubleword) and both doubleword values. A failing read prints "error" followed by the
  // memory exception message.
  core_config().verbose = 1000;
  dev.regs[0] = 0x55;
  bus_request req;
  read(0x80000100, 1, &req);
  write(0x80000100, BUS_SIZE_BYTE, 0x41, 0, &req);
  write(0x80000108, BUS_SIZE_DOUBLE, 0xA, 0xB, &req);
  dev.fail_at = 1;
  read(0x80000104, 1, &req);
  EXPECT_EQ(take_output(),
            "LREG read: a: 80000100, d: 00000055\n"
            "LREG write: a: 80000100, d: 00000041 sz: 0\n"
            "LREG write: a: 80000108, d: 0000000a 0000000b sz: 3\n"
            "LREG read: a: 80000104, error\n"
            "Memory exception for read from 0x80000104\n");
  // At verbosity 1 a successful access prints nothing.
  core_config().verbose = 1;
  read(0x80000100, 1, &req);
  EXPECT_EQ(take_output(), "");
}

// Per-word handlers of a word area; the user record says which word fails.
struct word_user {
  // With -1, no word index matches, so every read succeeds.
  int fail_index = -1;
  // Each write adds three values: the address, the word and the index.
  std::vector<uint32_t> log;  // address, word, index of every write

  // Each word's value is its own address plus its index, so the test can check which address and
  // index the handler received. Each word adds one cycle.
  static int read(void *user, uint32_t address, uint32_t *word, uint32_t index, uint32_t *cycles) {
    *word = address + index;
    *cycles += 1;
    return static_cast<word_user *>(user)->fail_index == static_cast<int>(index) ? 1 : 0;
  }
  static int write(void *user, uint32_t address, uint32_t word, uint32_t index, uint32_t *cycles) {
    auto &log = static_cast<word_user *>(user)->log;
    log.insert(log.end(), {address, word, index});
    *cycles += 1;
    return 0;
  }
};

TEST_F(BusApbTest, WordAreasCallTheirHandlerPerWord) {
  word_user user;
  ASSERT_EQ(bus_add_word_area_bus0(0x60000000, 0x100, &user, word_user::read, word_user::write), 0);
  bus_request req;
  // The handler is called once per word, with that word's address: index 2 gets 0x60000018, so
  // data[2] becomes 0x60000018 + 2.
  EXPECT_EQ(read(0x60000010, 3, &req), 0);
  EXPECT_EQ(data[0], 0x60000010u);
  EXPECT_EQ(data[2], 0x60000018u + 2);
  EXPECT_EQ(req.cycles, 3u);
  // The half write reaches the handler at the aligned address 0x60000020 with the value replicated
  // to 0xBEEFBEEF. The doubleword becomes two calls, with indexes 0 and 1.
  write(0x60000022, BUS_SIZE_HALF, 0xBEEF, 0, &req);
  write(0x60000028, BUS_SIZE_DOUBLE, 7, 8, &req);
  EXPECT_EQ(user.log,
            (std::vector<uint32_t>{0x60000020, 0xBEEFBEEF, 0, 0x60000028, 7, 0, 0x6000002C, 8, 1}));
  // The failure at index 1 ends the read after two handler calls, so only 2 cycles are charged.
  user.fail_index = 1;
  EXPECT_EQ(read(0x60000010, 3, &req), 1);
  EXPECT_EQ(req.cycles, 2u);
}

}  // namespace
}  // namespace bus_test
