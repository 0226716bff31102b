// Multiprocessor interrupt controller: sources, lines, levels and its register window.
#include "system/devices/irqctrl.h"

#include <cstdio>
#include <cstring>

#include "core/cpu_config.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "core/output.h"
#include "system/amba_bus.h"
#include "system/apb.h"
#include "system/cache.h"
#include "system/cpu_memory.h"
#include "system/device_registry.h"
#include "system/machine.h"
#include "system/pnp.h"
#include "system/register_listing.h"

namespace {

// Plug-and-play vendor and device identity that nivra_init passes to apb_pnp_add.
constexpr uint32_t PNP_VENDOR = 0x01;
constexpr uint32_t PNP_DEVICE = 0x00D;

// Cache control register bits of the freeze on interrupt.
constexpr uint32_t CCR_IF = 1u << 4;
constexpr uint32_t CCR_DF = 1u << 5;

// The single debug flag, NIVRA_ACC; tracing() checks it before any register access is printed.
const debug_flag_desc kFlags[] = {
    {"NIVRA_ACC", "NIVRA_ACC           trace register accesses\n",
     "NIVRA_ACC             trace register accesses\n"},
};
// The command name pattern takes the controller index, as in "nivra0_dbg", and covers the one flag
// in kFlags.
const debug_command_desc kDebugCommand = {"nivra%u_dbg", kFlags, 1};
// Completion rules for the debug command, ending in a null entry.
const char *const kCompletionRules[] = {"c {} all list clean NIVRA_ACC", nullptr};

// The machine's interrupt module hooks: module_irq notifies them of line changes, and
// irq_acknowledge lets them take over an acknowledge.
irq_module_list &modules() { return the_machine().irq_modules; }

// Address bits 7-6 pick the group below 0x100: the first, or the per-processor
// masks, forces and extended acknowledges; bits 4-2 a register of the first
// group (0x20-0x3C mirror 0x00-0x1C) or the processor.
constexpr uint32_t GROUP_BITS = 0xC0;
constexpr uint32_t GROUP0_BITS = 0x1C;
// The first group's registers this model has.
constexpr const register_template *kGroup0[] = {&nivra_level,  &nivra_pending, &nivra_force,
                                                &nivra_clear,  &nivra_status,  &nivra_bcast,
                                                &nivra_errstat};

constexpr reg_bitfield STATUS_NCPU = reg_field_of(nivra_status_fields, "ncpu");
constexpr reg_bitfield STATUS_EIRQ = reg_field_of(nivra_status_fields, "eirq");
constexpr uint32_t STATUS_BA = reg_field_mask(nivra_status_fields, "ba");
// The addr field becomes the processor's pc on a boot-address write, and the as bit also starts a
// processor that has not started yet.
constexpr uint32_t BADDR_ADDR = reg_field_mask(nivra_baddr_fields, "addr");
constexpr uint32_t BADDR_AS = reg_field_mask(nivra_baddr_fields, "as");

// Clamps the processor count to the range 1..MAX_NUM_CPUS; a count of 0 still gives 1.
uint32_t ncpu() {
  return cpu_count() < 1
             ? 1u
             : static_cast<uint32_t>(cpu_count() > MAX_NUM_CPUS ? MAX_NUM_CPUS : cpu_count());
}

uint32_t pending_mask(const nivra_state *s) {
  // With an extended line configured, writes to mask, pending and clear keep the extended lines as
  // well as the normal ones.
  return s->ext_line ? NIVRA_EXT_LINES_MASK : NIVRA_LINES_MASK;
}

// Highest set bit of a non-zero word.
uint32_t highest_bit(uint32_t x) { return 31u - static_cast<uint32_t>(__builtin_clz(x)); }

bool tracing(const nivra_state *s) {
  // Traces are silenced during register listings, so listing the registers does not print one
  // message per read.
  return debug_flag_on(s->dbg, DBG_NIVRA_ACC) && !register_listing_active();
}

void trace(const nivra_state *s, const register_template *reg, bool write, uint32_t address,
           uint32_t value) {
  // A null template marks an offset this model does not implement, and nothing is traced for it.
  if (!reg || !tracing(s)) return;
  if (write)
    sim_printf("NIVRA%i: Writing %s register: [0x%08x]<-0x%08x\n", static_cast<int>(s->index),
               reg->trace, address, value);
  else
    sim_printf("NIVRA%i: Reading %s register: [0x%08x]->0x%08x\n", static_cast<int>(s->index),
               reg->trace, address, value);
}

// Line of a source; 0 (no effect) for sources and lines outside the ranges.
uint32_t source_line(const nivra_state *s, int source) {
  // Without a loaded map the source number itself is the line. With a map, sources at or beyond
  // map_count have no line.
  if (source < 0 || source >= IRQ_SOURCE_COUNT) return 0;
  uint32_t line = static_cast<uint32_t>(source);
  if (s->map_count) {
    if (static_cast<uint32_t>(source) >= s->map_count) return 0;
    line = s->map[source];
  }
  return line >= 1 && line <= 31 ? line : 0;
}

// Broadcast lines go to every processor's force register, the rest pend.
void deliver(nivra_state *s, uint32_t lines) {
  if (!lines) return;
  const uint32_t n = ncpu();
  uint32_t to_all = 0;
  if (n > 1) {
    to_all = lines & s->broadcast;
    if (to_all)
      for (uint32_t i = 0; i < n; ++i) s->force[i] |= to_all;
  }
  s->pending |= lines & ~to_all;
}

// Each hook that has an irq callback receives the source and the level: 1 or 0 from
// irq_set_holder, 2 from irq_pulse.
void module_irq(int source, int level) {
  for (int i = 0; i < modules().count; ++i)
    if (modules().hooks[i]->irq) modules().hooks[i]->irq(source, level);
}

uint32_t status_word(const nivra_state *s) {
  const uint32_t n = ncpu();
  // NCPU holds the processor count minus one, and BA is set when there is more than one processor.
  // In the low bits, bit i is set for each processor that has not started or is powered down; with
  // two processors and processor 1 unstarted, NCPU is 1 and bit 1 is set.
  uint32_t v = STATUS_NCPU.put(0, n - 1);
  if (n > 1) v |= STATUS_BA;
  v = STATUS_EIRQ.put(v, s->ext_line);
  for (uint32_t i = 0; i < n; ++i) {
    const cpu_state &c = cpu_array()[i];
    if (!c.started || c.powerdown) v |= 1u << i;
  }
  return v;
}

uint32_t errstat_word() {
  uint32_t v = 0;
  // Bit i is set for each processor that is in error mode.
  for (uint32_t i = 0; i < ncpu(); ++i)
    if (cpu_array()[i].in_error_mode) v |= 1u << i;
  return v;
}

// Starts processors that have not run and wakes those in power-down.
void status_write(uint32_t value) {
  // Only the bits that are set act; processors already running and awake are left alone.
  for (uint32_t i = 0; i < ncpu(); ++i) {
    if (!(value & (1u << i))) continue;
    cpu_state *c = &cpu_array()[i];
    if (!c->started) {
      cpu_start(c);
      // The run start time is recorded only when this write starts the processor.
      c->run_start_time = sim_now();
    } else if (c->powerdown) {
      powerdown_leave(c);
    }
  }
}

void freeze_caches(cpu_state *cpu) {
  uint32_t &ccr = cpu->ccr;
  // The instruction cache is frozen when CCR_IF is set and bits 1-0 both read 1. Bit 1 is cleared,
  // so the field becomes 1.
  if ((ccr & CCR_IF) && (ccr & 3u) == 3u) {
    ccr &= ~2u;
    if (cpu->icache) cpu->icache->frozen = 1;
    if (core_config().verbose > 1) sim_printf("icache frozen\n");
  }
  // Same rule for the data cache, using CCR_DF with bits 3-2; bit 3 is cleared.
  if ((ccr & CCR_DF) && ((ccr >> 2) & 3u) == 3u) {
    ccr &= ~8u;
    if (cpu->dcache) cpu->dcache->frozen = 1;
    if (core_config().verbose > 1) sim_printf("dcache frozen\n");
  }
}

uint32_t timestamp_sets(const nivra_state *s) {
  // The configured number of timestamp sets, capped at NIVRA_MAX_TIMESTAMPS.
  return s->timestamp_count < NIVRA_MAX_TIMESTAMPS ? s->timestamp_count : NIVRA_MAX_TIMESTAMPS;
}

uint32_t map_registers(const nivra_state *s) {
  // One map register covers four sources, rounded up and capped at IRQ_SOURCE_COUNT / 4; a
  // map_count of 5 gives 2 registers.
  const uint32_t n = (s->map_count + 3) / 4;
  return n < IRQ_SOURCE_COUNT / 4 ? n : IRQ_SOURCE_COUNT / 4;
}

// Assertion stamps of the sets that select one of the lines.
void stamp_assertions(nivra_state *s, uint32_t lines) {
  for (uint32_t i = 0; i < timestamp_sets(s); ++i) {
    nivra_timestamp &t = s->timestamps[i];
    // A select of 0 turns the set off. Otherwise the set watches the line whose number is held in
    // select.
    const uint32_t sel = t.control & NIVRA_TS_SELECT;
    if (!sel || !(lines & (1u << sel))) continue;
    // With KEEP set, the first stamp is kept until software clears ASSERT_STAMPED through the
    // control register.
    if ((t.control & NIVRA_TS_KEEP) && (t.control & NIVRA_TS_ASSERT_STAMPED)) continue;
    t.assert_time = static_cast<uint32_t>(upcounter_now());
    t.control |= NIVRA_TS_ASSERT_STAMPED;
  }
}

void stamp_acknowledge(nivra_state *s, int level) {
  for (uint32_t i = 0; i < timestamp_sets(s); ++i) {
    nivra_timestamp &t = s->timestamps[i];
    // The acknowledged level must equal the set's select exactly, and level 0 never stamps.
    if (static_cast<int>(t.control & NIVRA_TS_SELECT) != level || !level) continue;
    if ((t.control & NIVRA_TS_KEEP) && (t.control & NIVRA_TS_ACK_STAMPED)) continue;
    t.ack_time = static_cast<uint32_t>(upcounter_now());
    t.control |= NIVRA_TS_ACK_STAMPED;
  }
}

// Registers above the first 256 bytes: the time-stamp sets, the boot
// addresses and the interrupt map. Only a window larger than the default
// reaches them.
const register_template *dormant_access(nivra_state *s, uint32_t off, bool write, uint32_t value,
                                        uint32_t *out) {
  uint32_t v = 0;
  const register_template *reg = nullptr;
  // The set index comes from the stride. A set beyond timestamp_sets returns null without writing
  // *out, so nivra_read's value stays 0.
  if (off >= nivra_tscnt.address_offset && off < nivra_baddr.address_offset) {
    const uint32_t i = (off - nivra_tscnt.address_offset) / NIVRA_TIMESTAMP_STRIDE;
    if (i >= timestamp_sets(s)) return nullptr;
    nivra_timestamp &t = s->timestamps[i];
    // r is the register's offset inside a set, rebased to the first set's counter offset, so one
    // switch serves every set.
    const uint32_t r = nivra_tscnt.address_offset + off % NIVRA_TIMESTAMP_STRIDE;
    reg = regs_template_at(nivra_timestamp_regs, r);
    switch (r) {
      // The counter register reads the up-counter live; it stores nothing.
      case nivra_tscnt.address_offset: v = static_cast<uint32_t>(upcounter_now()); break;
      case nivra_tsctrl.address_offset:
        if (write) {
          // SELECT and KEEP are taken from the written value. Each stamped bit written as 1 is
          // cleared, and all other control bits are kept; writing ASSERT_STAMPED clears that bit.
          const uint32_t keep = t.control & ~(NIVRA_TS_SELECT | NIVRA_TS_KEEP);
          const uint32_t cleared = value & (NIVRA_TS_ACK_STAMPED | NIVRA_TS_ASSERT_STAMPED);
          t.control = (keep & ~cleared) | (value & (NIVRA_TS_SELECT | NIVRA_TS_KEEP));
        }
        v = t.control;
        break;
      case nivra_tsasrt.address_offset: v = t.assert_time; break;
      case nivra_tsack.address_offset: v = t.ack_time; break;
      default: break;
    }
  } else if (off >= nivra_baddr.address_offset && off < nivra_map.address_offset) {
    const uint32_t n = (off - nivra_baddr.address_offset) / NIVRA_CPU_STRIDE;
    // Boot addresses exist only when boot_addr is configured, and only for processors that exist.
    if (!s->boot_addr || n >= ncpu()) return nullptr;
    reg = &nivra_baddr;
    if (write) {
      cpu_state *c = &cpu_array()[n];
      s->boot_address[n] = value;
      // The processor's pc and npc are set straight away; later reads return the raw stored word,
      // including its flag bits.
      c->pc = value & BADDR_ADDR;
      c->npc = c->pc + 4;
      if ((value & BADDR_AS) && !c->started) {
        cpu_start(c);
        c->run_start_time = sim_now();
      }
    }
    v = s->boot_address[n];
  } else if (off >= nivra_map.address_offset) {
    const uint32_t k = (off - nivra_map.address_offset) / NIVRA_MAP_STRIDE;
    if (k >= map_registers(s)) return nullptr;
    reg = &nivra_map;
    // Sources 4k to 4k + 3 in bytes 3 down to 0.
    for (uint32_t j = 0; j < 4; ++j) {
      const uint32_t shift = 24 - 8 * j;
      if (write) s->map[4 * k + j] = (value >> shift) & 0x1F;
      v |= (s->map[4 * k + j] & 0x1F) << shift;
    }
  }
  *out = v;
  // The template is returned only so the caller can trace the access.
  return reg;
}

}  // namespace

// Installed by nivra_init as the up-counter's timestamp_active hook. It answers 1 as long as any
// set has a non-zero select.
int nivra_timestamp_active() {
  const nivra_state *s = &nivra_main();
  for (uint32_t i = 0; i < timestamp_sets(s); ++i)
    if (s->timestamps[i].control & NIVRA_TS_SELECT) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Settings and the device record

void nivra_set_defaults() {
  nivra_state *s = &nivra_main();
  s->base = 0x80000200u;
  s->size = 0x100;
  // The default map sends each source below 32 to the line of the same number and every other
  // source to 0; nivra_reset copies it into map.
  for (uint32_t i = 0; i < IRQ_SOURCE_COUNT; ++i) s->default_map[i] = i < 32 ? i : 0;
  s->map_count = 0;
  s->ext_line = 0;
  s->multi_ctrl = 0;
  s->ctrl_count = 1;
  s->boot_addr = 0;
  s->ctrl_index_mask = 0;
  s->timestamp_count = 0;
  s->pnp_version = 0;
}

int nivra_set_ext_line(uint32_t line) {
  if (line < 1 || line > 15) {
    sim_printf("Extended interrupt number %u is not valid: it must lie between 1 and 15\n", line);
    return 1;
  }
  nivra_main().ext_line = line;
  return 0;
}

const char *nivra_flag_names() { return " NIVRA_ACC"; }

device_record *nivra_device_new(nivra_state *s, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "nivra%i", index);
  device_record *d = device_record_new(name);
  if (!d) return nullptr;
  d->owner = s;
  std::snprintf(d->description, sizeof d->description, "Multi-processor Interrupt Ctrl");
  // The debug prefix matches the start of the device's one flag name, NIVRA_ACC.
  std::snprintf(d->dbg_prefix, sizeof d->dbg_prefix, "NIVRA_");
  d->base = s->base;
  d->regs = &s->regs;
  d->init = nivra_init;
  d->set_defaults = nivra_set_defaults;
  d->reset = nivra_reset;
  d->debug_command = nivra_debug_command;
  d->flag_names = nivra_flag_names;
  s->index = static_cast<uint32_t>(index);
  s->device = d;
  return d;
}

int nivra_init(void *owner) {
  auto *s = static_cast<nivra_state *>(owner);
  // Holders handed out by irq_holder_alloc start at 1 again; holder 0 is used by irq_set_level.
  s->next_holder = 1;
  s->ctrl_count = 1;
  // With the default size 0x100 the mask is 0xFC: offsets are word-aligned and wrap inside the
  // window.
  s->reg_mask = (s->size - 1) & ~3u;
  if (int r = apb_map_device(nullptr, s->device, s->base, s->size, s, nivra_read, nivra_write))
    return r;
  if (int r = apb_pnp_add(PNP_VENDOR, PNP_DEVICE, s->pnp_version, 0, s->base,
                          (0u - s->size) & 0xFFFFFu))
    return r;
  char name[64];
  std::snprintf(name, sizeof name, "nivra%d_dbg", static_cast<int>(s->index));
  if (int r = debug_command_register(&s->dbg_cmd, name, kDebugCommand, nivra_debug_command, s,
                                     kCompletionRules))
    return r;
  regs_list_free(s->regs);
  s->regs = nullptr;
  // The register list is described using the current processor count, map register count,
  // timestamp set count and boot-address setting.
  s->reg_params = nivra_regs_params{
      s->base, ncpu(), 1, map_registers(s), s->pnp_version, timestamp_sets(s), s->boot_addr};
  regs_build_nivra(s->reg_params, &s->regs);
  regs_set_all_callbacks(s->regs, read_word_be, s);
  upcounter().timestamp_active = nivra_timestamp_active;
  return 0;
}

void nivra_reset(void *owner, device_record *) {
  auto *s = static_cast<nivra_state *>(owner);
  s->level = 0;
  s->pending = 0;
  s->broadcast = 0;
  for (uint32_t i = 0; i < NIVRA_MAX_TIMESTAMPS; ++i)
    s->timestamps[i] = nivra_timestamp{NIVRA_TS_SETS.put(0, timestamp_sets(s)), 0, 0};
  for (int i = 0; i < MAX_NUM_CPUS; ++i) {
    s->mask[i] = 0;
    s->force[i] = 0;
    s->ext_ack[i] = 0;
  }
  std::memcpy(s->map, s->default_map, sizeof s->map);
  s->line_levels = 0;
}

int nivra_debug_command(void *owner, int argc, char **argv) {
  auto *s = static_cast<nivra_state *>(owner);
  // The command toggles the flags in s->dbg, which tracing() then reads.
  return debug_command_run(kDebugCommand, s->index, &s->dbg, argc, argv);
}

// ---------------------------------------------------------------------------
// Register window

int nivra_read(void *owner, uint32_t address, uint32_t *out) {
  auto *s = static_cast<nivra_state *>(owner);
  const uint32_t off = address & s->reg_mask;
  // The processor index comes from offset bits 4-2 and is used only by the per-processor groups;
  // cpu_ok guards every array access.
  const uint32_t n = (off & GROUP0_BITS) / NIVRA_CPU_STRIDE;
  const bool cpu_ok = n < ncpu();
  uint32_t v = 0;
  const register_template *reg = nullptr;
  // Offsets at or above the timestamp counter are served by dormant_access and never reach the
  // group decode.
  if (off >= nivra_tscnt.address_offset) {
    reg = dormant_access(s, off, false, 0, &v);
    trace(s, reg, false, address, v);
    *out = v;
    return 0;
  }
  switch (off & GROUP_BITS) {
    case nivra_cpumask.address_offset:
      reg = &nivra_cpumask;
      v = cpu_ok ? s->mask[n] : 0;
      break;
    case nivra_cpuforce.address_offset:
      reg = &nivra_cpuforce;
      v = cpu_ok ? s->force[n] : 0;
      break;
    case nivra_cpuack.address_offset:
      reg = &nivra_cpuack;
      v = cpu_ok ? s->ext_ack[n] : 0;
      break;
    default:
      reg = regs_template_at(kGroup0, off & GROUP0_BITS);
      switch (off & GROUP0_BITS) {
        case nivra_level.address_offset: v = s->level; break;
        case nivra_pending.address_offset: v = s->pending; break;
        case nivra_force.address_offset: v = s->force[0]; break;
        case nivra_clear.address_offset: v = 0; break;
        case nivra_status.address_offset: v = status_word(s); break;
        // The broadcast register reads 0 on a single-processor system.
        case nivra_bcast.address_offset: v = ncpu() > 1 ? s->broadcast : 0; break;
        case nivra_errstat.address_offset: v = errstat_word(); break;
        default: break;
      }
      break;
  }
  trace(s, reg, false, address, v);
  *out = v;
  return 0;
}

int nivra_write(void *owner, uint32_t address, uint32_t value) {
  auto *s = static_cast<nivra_state *>(owner);
  const uint32_t off = address & s->reg_mask;
  const uint32_t n = (off & GROUP0_BITS) / NIVRA_CPU_STRIDE;
  const bool cpu_ok = n < ncpu();
  const register_template *reg = nullptr;
  if (off >= nivra_tscnt.address_offset) {
    uint32_t ignored = 0;
    trace(s, dormant_access(s, off, true, value, &ignored), true, address, value);
    upcounter_update();
    nivra_update_irl();
    return 0;
  }
  switch (off & GROUP_BITS) {
    case nivra_cpumask.address_offset:
      reg = &nivra_cpumask;
      if (cpu_ok) s->mask[n] = value & pending_mask(s);
      break;
    case nivra_cpuforce.address_offset:
      reg = &nivra_cpuforce;
      if (cpu_ok)
        s->force[n] =
            (s->force[n] | (value & NIVRA_LINES_MASK)) & ~((value >> 16) & NIVRA_LINES_MASK);
      break;
    case nivra_cpuack.address_offset: break;  // read-only
    default:
      reg = regs_template_at(kGroup0, off & GROUP0_BITS);
      switch (off & GROUP0_BITS) {
        case nivra_level.address_offset: s->level = value & NIVRA_LINES_MASK; break;
        case nivra_pending.address_offset: s->pending = value & pending_mask(s); break;
        case nivra_force.address_offset: s->force[0] = value & NIVRA_LINES_MASK; break;
        // Ones written to the clear register remove those bits from pending.
        case nivra_clear.address_offset: s->pending &= ~(value & pending_mask(s)); break;
        case nivra_status.address_offset: status_write(value); break;
        case nivra_bcast.address_offset:
          if (ncpu() > 1) s->broadcast = value & NIVRA_LINES_MASK;
          break;
        case nivra_errstat.address_offset:
          // Writing the error status changes nothing; the write is traced only when boot addresses
          // are configured.
          if (!s->boot_addr) reg = nullptr;
          break;
        default: break;
      }
      break;
  }
  trace(s, reg, true, address, value);
  // Every write, whatever it hit, brings the up-counter up to date and re-evaluates every
  // processor's level.
  upcounter_update();
  nivra_update_irl();
  return 0;
}

// ---------------------------------------------------------------------------
// Levels

void nivra_update_irl() {
  nivra_state *s = &nivra_main();
  // Every line still asserted is delivered again, so a level source keeps pending after software
  // clears it.
  deliver(s, s->line_levels);
  const uint32_t e = s->ext_line;
  for (uint32_t i = 0; i < ncpu(); ++i) {
    cpu_state *cpu = &cpu_array()[i];
    uint32_t x = (s->pending | s->force[i]) & s->mask[i];
    // When any extended line is pending, forced and unmasked, the extended line's own level is
    // raised.
    if (e >= 1 && e <= 15 && (x & NIVRA_EXT_LINES_HIGH)) x |= 1u << e;
    x &= NIVRA_LINES_MASK;
    const uint32_t previous = cpu->pending_irl;
    cpu_set_irl(cpu, 0);
    uint32_t irl = 0;
    if (x & s->level)
      irl = highest_bit(x & s->level);
    else if (x)
      irl = highest_bit(x);
    // Only rising levels are printed.
    if (core_config().verbose > 1 && irl > previous)
      sim_printf("CPU %d irl: %d\n", static_cast<int>(i), static_cast<int>(irl));
    cpu_set_irl(cpu, irl);
  }
}

// ---------------------------------------------------------------------------
// Interrupt sources

void irq_set_level(int source, int level) { irq_set_holder(source, 0, level); }

// Each source keeps one bit per holder, and the line changes only when the whole word turns from
// zero to non-zero or back. With holders 0 and 2 asserting, releasing holder 0 changes nothing.
void irq_set_holder(int source, int holder, int level) {
  nivra_state *s = &nivra_main();
  if (source < 0 || source >= IRQ_SOURCE_COUNT || holder < 0 || holder >= IRQ_HOLDER_COUNT) return;
  uint32_t &word = s->irq_sources[source];
  const bool was = word != 0;
  if (level)
    word |= 1u << holder;
  else
    word &= ~(1u << holder);
  const bool now = word != 0;
  if (now == was) return;
  const uint32_t line = source_line(s, source);
  if (!line) return;
  const uint32_t bit = 1u << line;
  if (now) {
    // The line was already high through another source mapped to it, so only the levels are
    // re-evaluated: no stamp, no latch, no module notice.
    if (s->line_levels & bit) {
      nivra_update_irl();
      return;
    }
    s->line_levels |= bit;
    stamp_assertions(s, bit);
    // On each new assertion the timer latch hook is called with the source number.
    if (s->timer_latch) s->timer_latch(source);
  } else {
    if (!(s->line_levels & bit)) {
      nivra_update_irl();
      return;
    }
    s->line_levels &= ~bit;
  }
  module_irq(source, now ? 1 : 0);
  nivra_update_irl();
}

int irq_holder_alloc() {
  nivra_state *s = &nivra_main();
  // Holders are handed out from 1 upwards. Once IRQ_HOLDER_COUNT is reached the result is 0.
  if (s->next_holder < 1) s->next_holder = 1;
  if (s->next_holder >= IRQ_HOLDER_COUNT) return 0;
  return static_cast<int>(s->next_holder++);
}

// A pulse leaves line_levels untouched: the line is delivered once to pending or force, and
// modules are told level 2.
void irq_pulse(int source) {
  nivra_state *s = &nivra_main();
  const uint32_t line = source_line(s, source);
  if (!line) return;
  if (s->timer_latch) s->timer_latch(source);
  module_irq(source, 2);
  stamp_assertions(s, 1u << line);
  deliver(s, 1u << line);
  nivra_update_irl();
}

void device_irq_pulse(int source) { irq_pulse(source); }

void irq_acknowledge(cpu_state *cpu, int level) {
  nivra_state *s = &nivra_main();
  if (!cpu) return;
  // Caches are frozen first. A module hook that answers non-zero takes over the acknowledge: no
  // stamp, no clearing and no level update.
  freeze_caches(cpu);
  for (int i = 0; i < modules().count; ++i)
    if (modules().hooks[i]->acknowledge && modules().hooks[i]->acknowledge(cpu->index, level))
      return;
  stamp_acknowledge(s, level);
  if (core_config().verbose > 1) sim_printf("interrupt %d acknowledged\n", level);
  const int n = cpu->index;
  // Only the 15 interrupt levels exist; the forced wake-up (16) has no line.
  if (level >= 1 && level <= 15 && n >= 0 && n < MAX_NUM_CPUS) {
    const uint32_t bit = 1u << level;
    const bool extended = static_cast<uint32_t>(level) == s->ext_line;
    // A forced bit is cleared in preference to the pending bit.
    if (s->force[n] & bit) {
      s->force[n] &= ~bit;
      if (extended) s->ext_ack[n] = 0;
    } else {
      s->pending &= ~bit;
      if (extended) {
        s->ext_ack[n] = 0;
        const uint32_t k = s->pending & s->mask[n] & NIVRA_EXT_LINES_HIGH;
        if (k) {
          const uint32_t line = highest_bit(k);
          s->pending &= ~(1u << line);
          s->ext_ack[n] = line;
        }
      }
    }
  }
  nivra_update_irl();
}

// Returns the lines currently asserted by sources, not the pending register.
uint32_t irq_pending_word() { return nivra_main().line_levels; }

int irq_module_hooks_add(const irq_module_hooks *hooks) {
  // A null hook set, or a full table, is refused with 1.
  if (!hooks || modules().count >= IRQ_MODULE_HOOKS_MAX) return 1;
  modules().hooks[modules().count++] = hooks;
  return 0;
}

// Only the count is reset; the stored pointers are overwritten by later adds.
void irq_module_hooks_clear() { modules().count = 0; }
