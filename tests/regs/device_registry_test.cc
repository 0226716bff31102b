// Device registry: the two orders, the life-cycle walks, the device table,
// register listings across devices, register variables and debug-flag routing.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lib/util/varmgr.h"
#include "regs/registers/nivra_regs.h"
#include "regs/registers/orbux_regs.h"
#include "system/device_registry.h"
#include "system/machine.h"
#include "system/register_listing.h"
#include "system/user_command.h"
#include "test_support.h"

namespace {

using regs_test::fake_memory;
using regs_test::output_capture;

// The static log lets the captureless debug-command callback record each command name without any
// state being passed in.
std::vector<std::string> &calls() {
  static std::vector<std::string> c;
  return c;
}

// Each registered record owns one of these through its owner pointer. A fail_init of 0 means
// success, and a phase of -1 never matches a real post-init phase.
struct test_device {
  int fail_init = 0;
  int fail_post_init_phase = -1;
  register_list regs = nullptr;
  debug_flags flags{};
  // index fills the %u in the debug command's name format and orders the post-init log.
  unsigned index = 0;
};

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry is reset for each test and the shared call log is cleared.
    device_registry_init();
    calls().clear();
  }
  // The machine (its registry runs the exit hooks) goes before the test's devices.
  void TearDown() override {
    machine_destroy();
    // Register lists are freed only after machine_destroy, which may still run hooks that reach
    // them.
    for (auto &d : devices_) regs_list_free(d->regs);
  }
  // The unique_ptr keeps each test_device at a fixed address, so r->owner stays valid while the
  // vector grows. Registration is expected to return 0.
  device_record *add(const char *name, uint32_t base, uint32_t flags = 0,
                     const char *desc = "A device") {
    devices_.push_back(std::make_unique<test_device>());
    device_record *r = device_record_new(name);
    r->owner = devices_.back().get();
    r->base = base;
    r->flags = flags;
    std::snprintf(r->description, sizeof r->description, "%s", desc);
    EXPECT_EQ(device_register(r), 0);
    return r;
  }
  test_device *dev(device_record *r) { return static_cast<test_device *>(r->owner); }
  // Walks the registry in the given order and joins the names with single spaces.
  std::string order(int which) {
    std::string s;
    devices_for_each(
        which,
        [](device_record *r, void *user) {
          auto *out = static_cast<std::string *>(user);
          *out += std::string(out->empty() ? "" : " ") + r->name;
          return 0;
        },
        &s);
    return s;
  }
  std::vector<std::unique_ptr<test_device>> devices_;
};

TEST_F(Registry, RecordIsZeroedWithItsName) {
  device_record *r = device_record_new("uart3");
  EXPECT_STREQ(r->name, "uart3");
  EXPECT_EQ(r->base, 0u);
  EXPECT_EQ(r->regs, nullptr);
  // The size check pins the record's layout.
  EXPECT_EQ(sizeof(device_record), 480u);
  // An unregistered record is released here with std::free.
  std::free(r);
}

TEST_F(Registry, NameOrderComparesTrailingNumbers) {
  add("uart10", 0x80000300);
  add("uart2", 0x80000200);
  add("uart1", 0x80000100);
  add("cpu1", DEVICE_NO_ADDRESS);
  add("cpu0", DEVICE_NO_ADDRESS);
  add("mctrl0", 0x80000000);
  // Both orders give the same sequence. Addressless processors come first, and trailing numbers
  // compare as values, so uart2 comes before uart10.
  EXPECT_EQ(order(DEVICE_ORDER_NAME), "cpu0 cpu1 mctrl0 uart1 uart2 uart10");
  EXPECT_EQ(order(DEVICE_ORDER_ADDRESS), "cpu0 cpu1 mctrl0 uart1 uart2 uart10");
}

TEST_F(Registry, CompareTable) {
  struct {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"uart2", "uart10", -1},   {"cpu0", "cpu1", -1},
      {"uart1", "uart1", 0},     {"uart10", "uarta", -1},  // no number on one side: bytes
      {"ab2", "abc10", -1},                                // different stems: bytes
      {"x99999999999", "x1", 1},
  };
  // Only the sign of the comparison is checked, so any negative or positive magnitude passes.
  for (const auto &c : cases) {
    device_record a{}, b{};
    std::snprintf(a.name, sizeof a.name, "%s", c.a);
    std::snprintf(b.name, sizeof b.name, "%s", c.b);
    const int r = device_compare_name(&a, &b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST_F(Registry, SameAddressSortsByNameAndInsertionIsStable) {
  device_record *b = add("dummy1", 0x80000500);
  device_record *a = add("dummy0", 0x80000500);
  device_record *c = add("dummy0", 0x80000500);
  (void)b;
  // At equal addresses the names decide the order, and the two dummy0 records keep their insertion
  // order.
  EXPECT_EQ(order(DEVICE_ORDER_ADDRESS), "dummy0 dummy0 dummy1");
  std::vector<device_record *> seen;
  devices_for_each(
      DEVICE_ORDER_ADDRESS,
      [](device_record *r, void *u) {
        static_cast<std::vector<device_record *> *>(u)->push_back(r);
        return 0;
      },
      &seen);
  EXPECT_EQ(seen[0], a);
  EXPECT_EQ(seen[1], c);
}

TEST_F(Registry, InitWalksEarlyDevicesFirstAndStopsAtAFailure) {
  device_record *low = add("low0", 0x80000000);
  device_record *early = add("early0", 0x90000000, DEVICE_FLAG_INIT_EARLY);
  device_record *bad = add("bad0", 0x80000100);
  device_record *last = add("last0", 0x80000200);
  std::vector<std::string> order_seen;
  // The init hook must be a captureless lambda, so it reaches the log and the record list through
  // statics. It finds a record's name by matching the owner pointer.
  static std::vector<std::string> *seen;
  seen = &order_seen;
  static std::vector<device_record *> recs;
  recs = {low, early, bad, last};
  for (device_record *r : recs) {
    r->init = [](void *owner) {
      for (device_record *x : recs)
        if (x->owner == owner) seen->push_back(x->name);
      return static_cast<test_device *>(owner)->fail_init;
    };
  }
  output_capture out;
  EXPECT_EQ(devices_init(), 0);
  // The early-init device goes first, then the rest in address order.
  EXPECT_EQ(order_seen, (std::vector<std::string>{"early0", "low0", "bad0", "last0"}));
  EXPECT_EQ(out.take(), "");

  order_seen.clear();
  dev(bad)->fail_init = 7;
  // The walk stops at bad0, returns its code 7 and prints one failure line. last0 is never
  // initialized.
  EXPECT_EQ(devices_init(), 7);
  EXPECT_EQ(order_seen, (std::vector<std::string>{"early0", "low0", "bad0"}));
  EXPECT_EQ(out.take(), "Failed to initialize device bad0\n");
}

TEST_F(Registry, PostInitPhasesAndOrders) {
  device_record *u10 = add("uart10", 0x80000100);
  device_record *u2 = add("uart2", 0x80000200);
  static std::string log;
  log.clear();
  for (device_record *r : {u10, u2}) {
    // The index values give the log readable entries, such as 10/0.
    dev(r)->index = r == u10 ? 10 : 2;
    r->post_init = [](void *owner, int phase) {
      auto *d = static_cast<test_device *>(owner);
      log += std::to_string(d->index) + "/" + std::to_string(phase) + " ";
      return d->fail_post_init_phase == phase ? 3 : 0;
    };
  }
  output_capture out;
  EXPECT_EQ(devices_post_init(0, DEVICE_ORDER_ADDRESS), 0);
  EXPECT_EQ(devices_post_init(1, DEVICE_ORDER_NAME), 0);
  // Address order puts uart10 at 0x100 before uart2 at 0x200. Name order reverses them for phase
  // 1.
  EXPECT_EQ(log, "10/0 2/0 2/1 10/1 ");
  dev(u10)->fail_post_init_phase = 2;
  // The failing phase returns the hook's 3 and prints the device's name.
  EXPECT_EQ(devices_post_init(2, DEVICE_ORDER_ADDRESS), 3);
  EXPECT_EQ(out.take(), "Failed to post-initialize device uart10\n");
}

TEST_F(Registry, ResetRunStartAndExitWalksInAddressOrder) {
  static std::string log;
  log.clear();
  device_record *cpu = add("cpu0", DEVICE_NO_ADDRESS);
  device_record *irq = add("nivra0", 0x80000200);
  // mctrl0 has no hooks and adds nothing to the log, although it sits between the others by
  // address.
  device_record *none = add("mctrl0", 0x80000000);
  (void)none;
  for (device_record *r : {cpu, irq}) {
    r->pre_reset = [](void *, device_record *rec) { log += std::string("pre:") + rec->name + " "; };
    r->reset = [](void *, device_record *rec) { log += std::string("reset:") + rec->name + " "; };
    r->run_start = [](void *, device_record *rec) { log += std::string("run:") + rec->name + " "; };
    r->exit = [](void *, device_record *rec) { log += std::string("exit:") + rec->name + " "; };
  }
  irq->set_defaults = [] { log += "defaults "; };
  devices_pre_reset();
  devices_reset();
  devices_run_start();
  devices_set_defaults();
  devices_exit();
  // Each walk finishes over all devices before the next begins. Addressless cpu0 comes before
  // nivra0 every time, and only nivra0 has a defaults hook.
  EXPECT_EQ(log,
            "pre:cpu0 pre:nivra0 reset:cpu0 reset:nivra0 run:cpu0 run:nivra0 defaults "
            "exit:cpu0 exit:nivra0 ");
}

TEST_F(Registry, DeviceTableSkipsProcessorsAndHiddenDevices) {
  add("cpu0", DEVICE_NO_ADDRESS, 0, "Vorn3 SPARC V8 Processor 0");
  add("uart0", 0x80000100, 0, "Vandrel serial UART");
  add("mctrl0", 0x80000000, 0, "Vorn2 Memory Controller");
  add("dummy0", 0x80000600, DEVICE_FLAG_HIDDEN, "Dummy registers");
  output_capture out;
  devices_print();
  // The table lists devices in address order. The addressless processor and the hidden device are
  // left out.
  EXPECT_EQ(out.take(),
            "0x80000000   Vorn2 Memory Controller                mctrl0\n"
            "0x80000100   Vandrel serial UART                    uart0\n");
}

// This fixture registers a UART and an interrupt controller with real register tables plus a
// processor with none. It seeds fake memory so that each UART register reads as its address's low
// byte and each controller register reads as 0x1000 plus that byte.
class RegistryListing : public Registry {
 protected:
  void SetUp() override {
    Registry::SetUp();
    uart = add("uart0", 0x80000100, 0, "Vandrel serial UART");
    regs_build_orbux({0x80000100, 1, 0}, &dev(uart)->regs);
    uart->regs = &dev(uart)->regs;
    irq = add("nivra0", 0x80000200, 0, "Multi-processor Interrupt Ctrl.");
    regs_build_nivra({0x80000200, 1, 1, 0, 3, 0, 0}, &dev(irq)->regs);
    irq->regs = &dev(irq)->regs;
    add("cpu0", DEVICE_NO_ADDRESS, 0, "Vorn3 SPARC V8 Processor 0");  // no registers
    for (device_record *r : {uart, irq})
      for (size_t i = 0; (*r->regs)[i]; ++i) (*r->regs)[i]->value = read_word_be;
    for (uint32_t a = 0x80000100; a < 0x80000110; a += 4) mem.set(a, a & 0xFF);
    for (uint32_t a = 0x80000200; a < 0x80000300; a += 4) mem.set(a, 0x1000 + (a & 0xFF));
    interp = Tcl_CreateInterp();
    list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    reg_print_options_init(&o, 0, 0, 0, 0);
  }
  void TearDown() override {
    Tcl_DecrRefCount(list);
    Tcl_DeleteInterp(interp);
    Registry::TearDown();
  }
  fake_memory mem;
  device_record *uart = nullptr;
  device_record *irq = nullptr;
  Tcl_Interp *interp = nullptr;
  Tcl_Obj *list = nullptr;
  reg_print_options o{};
};

TEST_F(RegistryListing, AllDevicesWithHeaders) {
  output_capture out;
  devices_registers_print_all(interp, list, &o);
  // Each device gets its description as a header and then its registers, and the list collects
  // device::register names in the same order.
  EXPECT_EQ(out.take(),
            "Vandrel serial UART\n"
            "    0x80000100  UART Data register                      0x00000000\n"
            "    0x80000104  UART Status register                    0x00000004\n"
            "    0x80000108  UART Control register                   0x00000008\n"
            "    0x8000010c  UART Scaler register                    0x0000000c\n"
            "Multi-processor Interrupt Ctrl.\n"
            "    0x80000200  level register                          0x00001000\n"
            "    0x80000204  pending register                        0x00001004\n"
            "    0x80000208  force register                          0x00001008\n"
            "    0x8000020c  clear register                          0x0000100c\n"
            "    0x80000210  status register                         0x00001010\n"
            "    0x80000240  mask register  0                        0x00001040\n"
            "    0x800002c0  extended ack. register  0               0x000010c0\n");
  EXPECT_STREQ(Tcl_GetString(list),
               "uart0::data uart0::status uart0::ctrl uart0::scaler nivra0::level "
               "nivra0::pending nivra0::force nivra0::clear nivra0::status nivra0::cpumask0 "
               "nivra0::cpuack0");
}

TEST_F(RegistryListing, ByNameByPathAndAtAddress) {
  output_capture out;
  device_registers_print(interp, list, "nivra0::level", &o);
  // The second call prints no header because the options remember the last device printed.
  device_registers_print(interp, list, "nivra0::status", &o);  // same device: one header
  EXPECT_EQ(out.take(),
            "Multi-processor Interrupt Ctrl.\n"
            "    0x80000200  level register                          0x00001000\n"
            "    0x80000210  status register                         0x00001010\n");
  device_registers_print(interp, list, "uart7", &o);
  device_registers_print(interp, list, "uart0::nosuch", &o);
  EXPECT_EQ(out.take(),
            "Device \"uart7\" not found!\n"
            "Device \"uart0::nosuch\" not found!\n");
  EXPECT_EQ(device_register_print_at(interp, list, 0x80000108, &o), 0);
  // The return of 1 means no register was found at that address, and nothing is printed.
  EXPECT_EQ(device_register_print_at(interp, list, 0x80000110, &o), 1);  // hidden fifo
  EXPECT_EQ(out.take(),
            "Vandrel serial UART\n"
            "    0x80000108  UART Control register                   0x00000008\n");
  EXPECT_STREQ(Tcl_GetString(list), "nivra0::level nivra0::status uart0::ctrl");
  EXPECT_STREQ(device_register_find_at(0x80000210)->name, "status");
  EXPECT_EQ(device_register_find_at(0x80000110), nullptr);
  // Clearing last_device makes the next listing print its header again.
  o.last_device = nullptr;
  device_registers_print(interp, list, "uart0", &o);
  EXPECT_EQ(out.take().substr(0, 20), "Vandrel serial UART\n");
}

TEST_F(RegistryListing, NamesListAndRedirectedCallbacks) {
  device_names_list(interp, list);
  // The name list is sorted by name and leaves out cpu0, which has no registers.
  EXPECT_STREQ(Tcl_GetString(list), "nivra0 uart0");
  auto own = [](void *, uint32_t) -> uint32_t { return 99; };
  for (device_record *r : {uart, irq})
    for (size_t i = 0; (*r->regs)[i]; ++i) (*r->regs)[i]->value = own;
  // The callbacks of registers in the 8 bytes from 0x80000104 go back to the memory reader. This
  // covers status and ctrl, while data, scaler and the controller's registers keep their own
  // callbacks.
  devices_redirect_register_callbacks(0x80000104, 8);
  EXPECT_EQ(regs_find_by_name(*uart->regs, "data")->value, +own);
  EXPECT_EQ(regs_find_by_name(*uart->regs, "status")->value, &read_word_be);
  EXPECT_EQ(regs_find_by_name(*uart->regs, "ctrl")->value, &read_word_be);
  EXPECT_EQ(regs_find_by_name(*uart->regs, "scaler")->value, +own);
  EXPECT_EQ(regs_find_by_name(*irq->regs, "level")->value, +own);
}

TEST_F(RegistryListing, RegisterVariablesReachTheRegisters) {
  varmgr *m = varmgr_new();
  varmgr_lower_case_names(m);
  device_registers_link(m);
  uint32_t v = 0;
  EXPECT_EQ(varmgr_get(m, varmgr_find(m, "nivra0::pending"), &v), 0);
  EXPECT_EQ(v, 0x1004u);
  EXPECT_EQ(varmgr_get(m, varmgr_find(m, "uart0::status::ts"), &v), 0);
  // The status word 0x04 reads as ts 0 and th 1.
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(varmgr_get(m, varmgr_find(m, "uart0::status::th"), &v), 0);
  EXPECT_EQ(v, 1u);
  v = 0xABCD;
  // Setting a register variable writes through to the register's address.
  EXPECT_EQ(varmgr_set(m, varmgr_find(m, "uart0::scaler"), &v), 0);
  EXPECT_EQ(mem.get(0x8000010c), 0xABCDu);
  v = 3;
  EXPECT_EQ(varmgr_set(m, varmgr_find(m, "nivra0::status::status"), &v), 0);  // width 1
  // The field is one bit wide, so of the value 3 only the low bit lands: 0x1010 becomes 0x1011.
  EXPECT_EQ(mem.get(0x80000210), 0x1011u);
  // A device without registers gets no variables.
  EXPECT_EQ(varmgr_find(m, "cpu0::psr"), nullptr);
  varmgr_free(&m);
}

// A debug command like the devices', over the shared family behaviour.
const debug_flag_desc kOrbuxFlags[] = {
    {"ORBUX_ACC", "ORBUX_ACC         trace register accesses\n", ""},
    {"ORBUX_IRQ", "ORBUX_IRQ         trace interrupt generation\n", ""},
};
// The name format, the flag table and its two entries.
const debug_command_desc kOrbuxCommand{"orbux%u_dbg", kOrbuxFlags, 2};

// Records the command's name, then runs the shared debug command against this device's flags.
int orbux_like_command(void *owner, int argc, char **argv) {
  auto *d = static_cast<test_device *>(owner);
  calls().push_back(argv[0]);
  return debug_command_run(kOrbuxCommand, d->index, &d->flags, argc, argv);
}

TEST_F(Registry, DebugFlagRoutingReachesEveryMatchingDevice) {
  device_record *u0 = add("uart0", 0x80000100);
  device_record *u1 = add("uart1", 0x80000900);
  device_record *irq = add("nivra0", 0x80000200);
  for (device_record *r : {u0, u1}) {
    std::snprintf(r->dbg_prefix, sizeof r->dbg_prefix, "ORBUX_");
    r->debug_command = orbux_like_command;
    r->flag_names = [] { return " ORBUX_ACC ORBUX_IRQ ORBUX_RX ORBUX_TX"; };
  }
  std::snprintf(irq->dbg_prefix, sizeof irq->dbg_prefix, "NIVRA_");
  irq->flag_names = [] { return " NIVRA_ACC"; };
  output_capture out;
  device_debug_flag("ORBUX_ACC");
  // Only the two devices with the ORBUX_ prefix receive the flag, in address order, and each
  // toggles and reports it.
  EXPECT_EQ(calls(), (std::vector<std::string>{"uart0_dbg", "uart1_dbg"}));
  EXPECT_TRUE(debug_flag_on(dev(u0)->flags, DBG_ORBUX_ACC));
  EXPECT_TRUE(debug_flag_on(dev(u1)->flags, DBG_ORBUX_ACC));
  EXPECT_EQ(out.take(), "Toggled dbg flag ORBUX_ACC to on\nToggled dbg flag ORBUX_ACC to on\n");

  // Known prefix, unknown flag: the table's message, then the routing's.
  calls().clear();
  device_debug_flag("ORBUX_NOPE");
  // The walk stops after the first matching device rejects the flag, so uart1 is never called.
  EXPECT_EQ(calls(), std::vector<std::string>{"uart0_dbg"});
  EXPECT_EQ(out.take(), "Unknown dbg flag ORBUX_NOPE\nUnknown dbg flag \"ORBUX_NOPE\"\n");
  device_debug_flag("FOO_ACC");
  // A flag whose prefix matches no device produces only the routing's message.
  EXPECT_EQ(out.take(), "Unknown dbg flag \"FOO_ACC\"\n");

  char *names = devices_debug_flag_names();
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(
      names,
      "  ORBUX_ACC ORBUX_IRQ ORBUX_RX ORBUX_TX  NIVRA_ACC  ORBUX_ACC ORBUX_IRQ ORBUX_RX ORBUX_TX");
  std::free(names);
}

// An empty registry yields no name string at all rather than an empty one.
TEST_F(Registry, FlagNamesOfAnEmptyRegistry) { EXPECT_EQ(devices_debug_flag_names(), nullptr); }

}  // namespace
