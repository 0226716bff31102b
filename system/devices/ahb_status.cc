// AHB status register: the first failing bus access and its interrupt.
#include "system/devices/ahb_status.h"

#include <algorithm>
#include <cstdio>

#include "system/amba_bus.h"
#include "system/apb.h"
#include "system/device_registry.h"
#include "system/devices/irqctrl.h"
#include "system/machine.h"
#include "system/pnp.h"
#include "system/register_listing.h"

namespace {

// Plug-and-play vendor and device identity that merul_init passes to apb_pnp_add for this register
// window.
constexpr uint32_t PNP_VENDOR = 0x01;
constexpr uint32_t PNP_DEVICE = 0x052;
// Software writes can change only the NE and CE bits; merul_write keeps every other status bit as
// it was captured.
constexpr uint32_t STATUS_WRITABLE = MERUL_NE | MERUL_CE;

// Offset bit 2 selects the register; every other offset aliases one of the two.
bool is_failing(uint32_t address) {
  // True only when every bit of the failing register's offset is also set in the address, so each
  // offset in the window reads either the status word or the failing address.
  return (address & merul_failing.address_offset) == merul_failing.address_offset;
}

}  // namespace

void merul_set_defaults(merul_state *s) {
  s->base = 0x80000F00u;
  s->size = 0x100;
  s->irq = 1;
  s->version = 0;
  // The watched bus falls back to the first AMBA bus; merul_init repeats this fallback in case the
  // pointer was cleared after the defaults ran.
  s->bus = &amba_buses()[0];
}

device_record *merul_device_new(merul_state *s, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "merulus%i", index);
  device_record *d = device_record_new(name);
  if (!d) return nullptr;
  d->owner = s;
  std::snprintf(d->description, sizeof d->description, "AHB status register %i", index);
  d->base = s->base;
  d->regs = &s->regs;
  d->init = merul_init;
  d->reset = merul_reset;
  // The index and record are stored here because merul_init maps the APB window under s->device.
  s->index = static_cast<uint32_t>(index);
  s->device = d;
  return d;
}

int merul_init(void *owner) {
  auto *s = static_cast<merul_state *>(owner);
  // The previous register list is released before a new one is built, so a repeated init starts
  // from an empty list.
  regs_list_free(s->regs);
  s->regs = nullptr;
  s->reg_params = merul_regs_params{s->base};
  regs_build_merul(s->reg_params, &s->regs);
  regs_set_all_callbacks(s->regs, read_word_be, s);
  if (!s->bus) s->bus = &amba_buses()[0];
  // Installs merul_record_error, with this state, as the bus's error report; from then on failing
  // accesses on s->bus reach this device.
  bus_set_ahb_status(s->bus, s, merul_record_error);
  if (int r = apb_map_device(nullptr, s->device, s->base, s->size, s, merul_read, merul_write))
    return r;
  // The size mask is (0 - size) limited to 20 bits: for the default size 0x100 it is 0xFFF00.
  return apb_pnp_add(PNP_VENDOR, PNP_DEVICE, s->version, s->irq, s->base,
                     (0u - s->size) & 0xFFFFFu);
}

// Only the status word is cleared. The failing address keeps its old value, and with NE now 0 the
// next bus error is captured again.
void merul_reset(void *owner, device_record *) { static_cast<merul_state *>(owner)->status = 0; }

int merul_read(void *owner, uint32_t address, uint32_t *out) {
  const auto *s = static_cast<const merul_state *>(owner);
  *out = is_failing(address) ? s->failing : s->status;
  return 0;
}

int merul_write(void *owner, uint32_t address, uint32_t value) {
  auto *s = static_cast<merul_state *>(owner);
  if (is_failing(address)) return 0;  // the failing address is read-only
  // The interrupt fires only when a write turns NE from 0 to 1; writing NE while it is already set
  // raises nothing.
  const bool was_new = (s->status & MERUL_NE) != 0;
  s->status = (s->status & ~STATUS_WRITABLE) | (value & STATUS_WRITABLE);
  if (!was_new && (s->status & MERUL_NE)) device_irq_pulse(static_cast<int>(s->irq));
  return 0;
}

void merul_record_error(void *state, uint32_t address, uint32_t master, uint32_t size_code,
                        uint32_t is_write, uint32_t correctable) {
  auto *s = static_cast<merul_state *>(state);
  // While NE is set every later error is dropped, so the first failing access stays visible until
  // software clears NE.
  if (!s || (s->status & MERUL_NE)) return;  // the first error stays captured
  s->failing = address;
  // The status word is rebuilt from zero: NE set, HM holding the master and HS holding the size
  // code capped at 2 (3 becomes 2). Any earlier HW or CE bit is dropped unless this access sets it
  // again.
  s->status = MERUL_HS.put(MERUL_HM.put(MERUL_NE, master), std::min(size_code, 2u));
  if (is_write) s->status |= MERUL_HW;
  if (correctable) s->status |= MERUL_CE;
  device_irq_pulse(static_cast<int>(s->irq));
}
