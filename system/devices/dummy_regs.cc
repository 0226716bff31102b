// Pad register descriptions and the dummy-register device.
#include "system/devices/dummy_regs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/cpu_config.h"
#include "core/machine.h"
#include "core/output.h"
#include "system/apb.h"
#include "system/device_registry.h"
#include "system/machine.h"
#include "system/pnp.h"
#include "system/register_listing.h"

// ---------------------------------------------------------------------------
// Pad registers

namespace {

// Empty name at offset 0: pad_registers_build writes each register's "pad_<i>::" name after adding
// it.
constexpr register_template t_pad = reg_template(0x0, "", "Pad register");

// A pad register always reads as 0 and reports success; its writes are accepted and dropped.
int pad_read(void *, uint32_t, uint32_t *out) {
  *out = 0;
  return 0;
}
int pad_write(void *, uint32_t, uint32_t) { return 0; }

}  // namespace

// A single handler table that every pad register reaches through its user pointer.
const pad_register_handlers pad_handlers = {pad_read, pad_write};

void pad_register_name(char (&out)[32], uint32_t index) {
  // Same form as the names pad_registers_build writes; index 3 gives "pad_3::".
  std::snprintf(out, sizeof out, "pad_%u::", index);
}

size_t pad_registers_build(register_list *out, uint32_t n) {
  regs_list_builder b;
  // When b.add yields null, that entry gets no name or callbacks here; the count that is returned
  // comes from b.finish.
  for (uint32_t i = 0; i < n; ++i) {
    // The framework keeps an empty template name empty, so the name is set here.
    if (register_desc *reg = b.add(t_pad, nullptr, nullptr, 0)) {
      std::snprintf(reg->name, sizeof reg->name, "pad_%u::", i);
      reg->value = read_word_be;
      // Every pad register's user pointer refers to the shared pad_handlers, and read_word_be
      // serves as its value callback.
      reg->user = const_cast<pad_register_handlers *>(&pad_handlers);
    }
  }
  return b.finish(out);
}

// ---------------------------------------------------------------------------
// Dummy registers

namespace {

const char *range_name(const dummy_range *r) {
  // Fallback label for the verbose access messages when a range was added with no name.
  return r->name.empty() ? "Unnamed" : r->name.c_str();
}

bool at_first_word(const dummy_range *r, uint32_t address) {
  // Only the first word of each size-byte block counts, assuming size is a power of two. With
  // address 0x1000 and size 0x10, offset 0x1002 passes, 0x1004 fails, and 0x1010 wraps around and
  // passes again.
  return ((address - r->address) & (r->size - 1) & ~3u) == 0;
}

}  // namespace

int dummy_regs_enable(dummy_regs_state *s) {
  // Enabling a second time leaves the existing ranges untouched and returns 1 after printing a
  // message.
  if (s->enabled) {
    sim_printf("Internal error: dummy registers enabled twice (!use_dummy_regs in dummy_reg)\n");
    return 1;
  }
  s->ranges.clear();
  s->enabled = true;
  return 0;
}

dummy_range *dummy_reg_add(dummy_regs_state *s, const char *name, uint32_t address, uint32_t size,
                           uint32_t initial, uint32_t mask) {
  // Ranges can be added only after dummy_regs_enable, and a zero size is rejected.
  if (!s->enabled || size == 0) return nullptr;
  auto r = std::make_unique<dummy_range>();
  r->address = address;
  r->size = size;
  r->name = name ? name : "";
  r->initial = initial;
  // value starts at initial, and dummy_regs_reset sets it back to initial.
  r->value = initial;
  r->mask = mask;
  dummy_range *raw = r.get();
  // upper_bound keeps the list sorted by address. A range whose address equals an existing one is
  // placed after it.
  auto pos = std::upper_bound(
      s->ranges.begin(), s->ranges.end(), address,
      [](uint32_t a, const std::unique_ptr<dummy_range> &e) { return a < e->address; });
  s->ranges.insert(pos, std::move(r));
  return raw;
}

void dummy_reg_set_pnp(dummy_range *range, uint32_t vendor, uint32_t device, uint32_t version,
                       uint32_t irq) {
  // Ignoring a null range lets callers pass dummy_reg_add's result straight through, even when
  // that add failed.
  if (!range) return;
  range->vendor = vendor;
  range->device = device;
  range->version = version;
  range->irq = irq;
}

device_record *dummy_regs_device_new(dummy_regs_state *s) {
  if (!s->enabled) return nullptr;
  device_record *d = device_record_new("dummy_regs");
  if (!d) return nullptr;
  d->owner = s;
  std::snprintf(d->description, sizeof d->description, "Dummy registers");
  // The "dummy_regs" record has no window of its own; dummy_regs_init maps each range under a
  // separate per-range record.
  d->base = DEVICE_NO_ADDRESS;
  d->init = dummy_regs_init;
  d->reset = dummy_regs_reset;
  d->exit = dummy_regs_exit;
  s->device = d;
  return d;
}

int dummy_regs_init(void *owner) {
  auto *s = static_cast<dummy_regs_state *>(owner);
  for (auto &r : s->ranges) {
    // The per-range record is created only once, so a repeated init maps the window again under
    // the same record.
    if (!r->record) {
      char name[160];
      std::snprintf(name, sizeof name, "dummy: %s", r->name.c_str());
      r->record = device_record_new(name);
      // A failure stops the walk and returns 1; ranges earlier in the list stay mapped.
      if (!r->record) return 1;
      r->record->base = r->address;
    }
    if (int rc = apb_map_device(nullptr, r->record, r->address, r->size, r.get(), dummy_reg_read,
                                dummy_reg_write))
      return rc;
    // A plug-and-play entry is added only when a vendor was set through dummy_reg_set_pnp; its
    // size mask is formed as in the other devices.
    if (r->vendor)
      apb_pnp_add(r->vendor, r->device, r->version, r->irq, r->address, (0u - r->size) & 0xFFFFFu);
  }
  // The "print_dummies" command is registered only after every range has been mapped.
  s->print_command = user_command{
      s,       dummy_regs_print, nullptr, "print_dummies", "Prints a list of all dummy registers",
      nullptr, nullptr};
  return user_command_register(&s->print_command, nullptr, USER_COMMAND_GROUP_DEVICE);
}

void dummy_regs_reset(void *owner, device_record *) {
  auto *s = static_cast<dummy_regs_state *>(owner);
  for (auto &r : s->ranges) r->value = r->initial;
}

void dummy_regs_exit(void *owner, device_record *) {
  auto *s = static_cast<dummy_regs_state *>(owner);
  // The per-range records are freed here; clearing the vector then deletes the ranges themselves.
  for (auto &r : s->ranges) std::free(r->record);
  s->ranges.clear();
}

int dummy_reg_read(void *owner, uint32_t address, uint32_t *out) {
  const auto *r = static_cast<const dummy_range *>(owner);
  // Read messages are suppressed while a register listing is running, which itself reads
  // registers; write messages have no such check.
  if (core_config().verbose > 0 && !register_listing_active())
    sim_printf("%s: dummy read at: 0x%08x\n", range_name(r), address);
  *out = at_first_word(r, address) ? (r->value & r->mask) : 0;
  return 0;
}

int dummy_reg_write(void *owner, uint32_t address, uint32_t value) {
  auto *r = static_cast<dummy_range *>(owner);
  if (core_config().verbose > 0)
    sim_printf("%s: dummy write of 0x%08x at: 0x%08x\n", range_name(r), value, address);
  if (at_first_word(r, address)) r->value = value & r->mask;
  return 0;
}

int dummy_regs_print(void *user, int, char **) {
  const auto *s = static_cast<const dummy_regs_state *>(user);
  sim_printf("\n");
  sim_printf("Address range           Register description\n");
  sim_printf("-------------           --------------------\n");
  for (const auto &r : s->ranges)
    sim_printf("0x%08x-0x%08x   Dummy: %s\n", r->address, r->address + r->size - 1,
               r->name.c_str());
  return 0;
}
