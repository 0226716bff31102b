// Two small register facilities: pad register descriptions, and dummy
// registers (named ranges that read back a masked stored value) behind one
// device that exists only when enabled.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "regs/regs.h"
#include "system/user_command.h"

struct device_record;

// Pad registers: n descriptions "pad_<i>::" whose reads yield 0 and whose
// writes are ignored. Answers the number built.
struct pad_register_handlers {
  int (*read)(void *owner, uint32_t address, uint32_t *out);
  int (*write)(void *owner, uint32_t address, uint32_t value);
};
extern const pad_register_handlers pad_handlers;
size_t pad_registers_build(register_list *out, uint32_t n);
void pad_register_name(char (&out)[32], uint32_t index);

// One dummy range.
struct dummy_range {
  uint32_t address;
  uint32_t size;
  uint32_t vendor;  // 0: no plug&play entry
  uint32_t device;
  uint32_t version;
  uint32_t irq;
  std::string name;
  uint32_t value;
  uint32_t initial;
  uint32_t mask;
  device_record *record;  // of the mapped window, "dummy: <name>"
};

struct dummy_regs_state {
  bool enabled = false;
  std::vector<std::unique_ptr<dummy_range>> ranges;  // by address
  device_record *device = nullptr;
  user_command print_command{};
};

// The system's block is the machine's dummy_regs_main().

// Enables the device with an empty list; 0, or 1 (with a message) when it is
// enabled already.
int dummy_regs_enable(dummy_regs_state *s);
// Adds a range (value := initial); null when the device is not enabled or the
// range is empty.
dummy_range *dummy_reg_add(dummy_regs_state *s, const char *name, uint32_t address, uint32_t size,
                           uint32_t initial, uint32_t mask);
void dummy_reg_set_pnp(dummy_range *range, uint32_t vendor, uint32_t device, uint32_t version,
                       uint32_t irq);
// The device record "dummy_regs" (base none), or null when not enabled.
device_record *dummy_regs_device_new(dummy_regs_state *s);

// Device hooks.
int dummy_regs_init(void *owner);
void dummy_regs_reset(void *owner, device_record *record);
void dummy_regs_exit(void *owner, device_record *record);

// APB handlers of one range (owner: the range).
int dummy_reg_read(void *owner, uint32_t address, uint32_t *out);
int dummy_reg_write(void *owner, uint32_t address, uint32_t value);

// "print_dummies".
int dummy_regs_print(void *user, int argc, char **argv);
