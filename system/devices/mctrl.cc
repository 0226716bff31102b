// Memory controller: PROM, SRAM, SDRAM and I/O areas, wait states from
// mcfg1-mcfg3 and the register window.
#include "system/devices/mctrl.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/cpu_config.h"
#include "core/event_queue.h"
#include "core/machine.h"
#include "core/output.h"
#include "system/apb.h"
#include "system/device_registry.h"
#include "system/pnp.h"
#include "system/register_listing.h"

// The register list built by init_registers is freed together with the controller state.
memctrl_state::~memctrl_state() { regs_list_free(regs); }

namespace {

constexpr uint32_t KIB = 1024;
// A RAM span larger than this becomes two bus areas, the first exactly this size. With the
// defaults (0x40000000 to 0x80000000, a span of 0x40000000), init_ram registers one area at
// 0x40000000 and one at 0x60000000, each 0x20000000 bytes.
constexpr uint32_t RAM_AREA_SPLIT = 0x20000000u;  // largest single RAM area
// SDRAM sits this far above ram_start while SRAM is also in use. With the defaults that is
// 0x60000000, the start of the second RAM area, which is why compute_timing can give the second
// area SDRAM callbacks and keep the first on SRAM.
constexpr uint32_t SDRAM_OFFSET = 0x20000000u;    // SDRAM beside enabled SRAM

// The writable masks are applied in store_register, so bits outside them read back as 0 after any
// bus or user write. mcfg2 uses the narrower NO_RAM mask when no RAM range is configured.
constexpr uint32_t MCFG1_WRITABLE = 0x19FFFFFFu;
constexpr uint32_t MCFG2_WRITABLE = 0xFFF87FFFu;
constexpr uint32_t MCFG2_WRITABLE_NO_RAM = 0x1E7Fu;
constexpr uint32_t MCFG3_WRITABLE = 0x07FFF000u;
constexpr uint32_t FT_MCFG1_WRITABLE = 0x0003CB0Fu;
constexpr uint32_t FT_MCFG2_WRITABLE = 0x00001E43u;

// Register fields, from the register table.
constexpr reg_bitfield PROMRWS = reg_field_of(memctrl_mcfg1_fields, "promrws");
constexpr reg_bitfield PROMWWS = reg_field_of(memctrl_mcfg1_fields, "promwws");
constexpr reg_bitfield PROMWIDTH = reg_field_of(memctrl_mcfg1_fields, "promwidth");
constexpr reg_bitfield RAMRWS = reg_field_of(memctrl_mcfg2_fields, "ramrws");
constexpr reg_bitfield RAMWWS = reg_field_of(memctrl_mcfg2_fields, "ramwws");
constexpr reg_bitfield RAMWIDTH = reg_field_of(memctrl_mcfg2_fields, "ramwidth");
constexpr reg_bitfield RAMBANKSZ = reg_field_of(memctrl_mcfg2_fields, "rambanksz");
// The simple FT SRAM controller keeps these at the same bits.
static_assert(reg_field_mask(memctrl3_mcfg1_fields, "promws") == PROMRWS.mask());
// These checks let compute_timing, memctrl_reset and memctrl_run_start use the main controller's
// field accessors on the FT variant's registers. If the register table ever moves one of these
// fields, the build fails.
static_assert(reg_field_mask(memctrl3_mcfg1_fields, "promwidth") == PROMWIDTH.mask());
static_assert(reg_field_mask(memctrl3_mcfg2_fields, "ramws") == RAMRWS.mask());
static_assert(reg_field_mask(memctrl3_mcfg2_fields, "rambanksz") == RAMBANKSZ.mask());
static_assert(reg_field_mask(memctrl3_mcfg2_fields, "rmw") == MCFG2_RMW);

// Plug-and-play vendor, device and version for one controller variant, plus the description that
// is copied into the device record.
struct identity {
  uint32_t vendor, device;
  int32_t version;
  const char *description;
};
constexpr identity MAIN_ID{4, 0x00F, 0, "Vorn2 Memory Controller"};
constexpr identity FT_SRAM_ID{1, 0x051, 3, "Simple FT SRAM Controller"};
constexpr identity EDAC_ID{1, 0x054, 1, "Memory controller with EDAC"};

// If both variant flags are set, the FT SRAM variant wins over the EDAC one.
const identity &identity_of(const memctrl_state *s) {
  if (s->ft_sram_variant) return FT_SRAM_ID;
  if (s->edac_variant) return EDAC_ID;
  return MAIN_ID;
}

bool verbose() { return core_config().verbose >= 1; }
bool ram_configured(const memctrl_state *s) { return s->ram_start != 0 || s->ram_end != 0; }
bool io_configured(const memctrl_state *s) { return s->io_start != 0 || s->io_end != 0; }
// A start of 0 with an end of 0 gives size 0. ram_configured and io_configured use that pair to
// mean the range is absent.
uint32_t span(uint32_t start, uint32_t end) { return end > start ? end - start : 0; }

// Maps a width code to log2 of the memory width in bytes. Codes 0, 1 and 2 give shifts 0, 1 and 2,
// and code 3 is treated like code 2.
uint32_t width_shift(uint32_t code) { return code == 3 ? 2 : code; }

// Smallest power of two not below v. 0 and 1 both give 1, and 300 gives 512.
uint64_t pow2_ceil(uint64_t v) {
  uint64_t p = 1;
  while (p < v) p <<= 1;
  return p;
}
// Floor of log2. 0 and 1 give 0, and 12 gives 3.
uint32_t log2_floor(uint64_t v) {
  uint32_t n = 0;
  while (v > 1) {
    v >>= 1;
    n++;
  }
  return n;
}
uint64_t clamp(uint64_t v, uint64_t lo, uint64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---------------------------------------------------------------------------
// Access costs

// n words read: one access per memory-width unit.
inline uint32_t read_cost(uint32_t n, uint32_t shift, uint32_t cycles) {
  // k is the number of memory-width units in n words, and each unit costs `cycles`. For example, 4
  // words on 16-bit memory (shift 1) give k = 16 >> 1 = 8; with 3 cycles that is 8*3 + 2 = 26. A
  // count of 0 still costs one unit.
  uint32_t k = (4 * n) >> shift;
  if (k == 0) k = 1;
  return k * cycles + 2;
}

// A double write costs 4 >> shift units per word, so on 32-bit memory it is 2w + 3. Otherwise k =
// (1 << size) >> shift. When k is 0, because the access is narrower than the memory, the cost is w
// + 2. For example, size 2 on 8-bit memory gives k = 4 and a cost of 4(w + 1) + 1.
inline uint32_t write_cost(uint32_t w, uint32_t shift, uint32_t size) {
  if (size == BUS_SIZE_DOUBLE) {
    const uint32_t b = 4u >> shift;
    return 2 * b * w + 2 * b + 1;
  }
  const uint32_t k = (1u << size) >> shift;
  return k ? k * (w + 1) + 1 : w + 2;
}

// A partial write of RAM reads the word first, unless the half word is the RAM's width.
inline uint32_t ram_write_cost(const memctrl_state *s, uint32_t size) {
  // ram_rmw_cycles is 0 while MCFG2_RMW is clear (see compute_timing), so the read-before-write
  // cost is added only when that bit is set.
  uint32_t c = write_cost(s->ram_write_cycles, s->ram_width_shift, size);
  if (size == BUS_SIZE_BYTE || (size == BUS_SIZE_HALF && s->ram_width_shift != 1))
    c += s->ram_rmw_cycles;
  return c;
}

// ---------------------------------------------------------------------------
// Addressing

// Byte offset of a RAM address in SRAM storage; false for an unpopulated bank.
// A programmed bank smaller than the held one wraps inside the programmed size.
inline bool sram_offset(const memctrl_state *s, uint32_t address, uint32_t *offset) {
  // The bank index is taken from the bits above the programmed bank size, modulo 4. For example,
  // with a bank shift of 18 (256 KiB) and a held bank of 128 KiB, address ram_start + 0x50010
  // falls in bank 1 at offset 0x20000 + (0x10010 masked by both sizes) = 0x30010.
  const uint32_t bank = ((address - s->ram_start) >> s->mcfg_bank_shift) & 3;
  // sram_banks is 1, 2 or 4, so with one bank, addresses decoding to banks 1-3 have no storage.
  // Reads of them return 0 and writes to them are dropped.
  if (bank >= s->config.sram_banks) return false;
  *offset =
      (bank * s->sram_bank_size + (address & (s->mcfg_bank_size - 1) & (s->sram_bank_size - 1))) &
      s->sram_mask;
  return true;
}

// Consecutive addresses stay consecutive in storage within one block of the
// SRAM bank size (never larger than the programmed bank).
inline bool sram_contiguous(const memctrl_state *s, uint32_t address, uint64_t length) {
  // A block size of 0 counts as not contiguous. For example, with a 0x20000 block, a 16-byte run
  // at block offset 0x1FFF8 crosses the end (0x1FFF8 + 16 > 0x20000), so callers fall back to
  // word-by-word access.
  const uint32_t block = s->sram_bank_size;
  return block != 0 && (address & (block - 1)) + length <= block;
}

inline uint32_t prom_offset(const memctrl_state *s, uint32_t address) {
  // Addresses past the PROM size wrap. With 512 KiB of PROM, address 0x00080010 lands on offset
  // 0x10. With no PROM, both masks are all ones.
  return address & s->prom_mask & (s->prom_size - 1);
}

void store_words(uint32_t *words, uint32_t offset, const bus_request *req) {
  // For a double access only the first word is stored here. Callers store data[1] at the next
  // word's own offset, which may wrap or fall into another bank.
  if (req->size == BUS_SIZE_DOUBLE) {
    words[offset / 4] = req->data[0];
  } else {
    memory_store_sized(&words[offset / 4], req->address, req->size, req->data[0]);
  }
}

// ---------------------------------------------------------------------------
// Area callbacks and SDRAM mapping

void use_ram_callbacks(memctrl_state *s, bus_area *a) {
  // With SRAM storage, the area gets direct access and pages. Without it, reads return zeros and
  // writes are only timed.
  a->owner = s;
  if (s->sram.words()) {
    a->direct = memctrl_ram_direct;
    a->read = memctrl_sram_read;
    a->write = memctrl_sram_write;
    a->page = memctrl_sram_page;
  } else {
    a->direct = nullptr;
    a->read = memctrl_ram_absent_read;
    a->write = memctrl_ram_absent_write;
    a->page = nullptr;
  }
}

// SDRAM pages are timed by its open rows and refresh.
void use_sdram_callbacks(memctrl_state *s, bus_area *a) {
  // The SDRAM handlers are owned by the SDRAM record, not by the controller state.
  a->owner = &s->sdram;
  a->direct = sdram_direct;
  a->read = sdram_read;
  a->write = sdram_write;
  a->page = sdram_page;
}

uint32_t sdram_reload_value() {
  // Worked example at 50 MHz: 7.8*50 - 0.5 = 389.5, truncated to 389, minus 1 gives 388.
  const double v = std::trunc(7.8 * sim_mhz() - 0.5) - 1.0;
  // A non-positive result gives 0; for example 0.1 MHz gives -1. The negated comparison also sends
  // NaN to 0.
  if (!(v > 0.0)) return 0;
  // fmin caps the value before the integer cast so that the cast cannot overflow. The result is
  // then cut to the 15-bit reload field.
  return static_cast<uint32_t>(static_cast<uint64_t>(std::fmin(v, 4294967295.0)) & 0x7FFF);
}

// Everything that follows from the registers; `report` prints with verbosity.
void compute_timing(memctrl_state *s, bool report) {
  const bool loud = report && verbose();
  // The processors' pages of RAM and PROM follow the new timing and mapping.
  bus_pages_changed();
  const uint32_t banks = s->config.sram_banks;
  // The bank shift is 13 plus the field, so field 0 means 8 KiB banks and field 5 means 256 KiB
  // banks. The decoded RAM size is the bank count times the bank size, clamped below if SRAM is
  // smaller.
  s->mcfg_bank_shift = 13 + RAMBANKSZ.get(s->mcfg2);
  s->mcfg_bank_size = 1u << s->mcfg_bank_shift;
  s->ram_decoded_size = banks * s->mcfg_bank_size;
  s->prom_decoded_size = s->prom_size;

  if (!s->ft_sram_variant) {
    sdram_decode(&s->sdram, s->mcfg2, s->mcfg3, loud);
    s->mcfg2 = SDRAM_CMD.put(s->mcfg2, 0);  // a command completes at once
  }

  // SDRAM is mapped only when it is enabled in mcfg2 and physically present. An SE bit written
  // without SDRAM therefore leaves the SRAM callbacks in place.
  const bool mapped = !s->ft_sram_variant && (s->mcfg2 & MCFG2_SE) && s->sdram.physical_size;
  s->sdram_mapped = mapped;
  bus_area *first = &s->ram_areas[0], *second = &s->ram_areas[1];
  // With SI set, SDRAM takes over both areas from ram_start. Without SI, SRAM keeps the first area
  // and SDRAM moves to ram_start + SDRAM_OFFSET.
  if (mapped && (s->mcfg2 & MCFG2_SI)) {
    use_sdram_callbacks(s, first);
    use_sdram_callbacks(s, second);
    s->sdram.start = s->ram_start;
  } else if (mapped) {
    use_ram_callbacks(s, first);
    use_sdram_callbacks(s, second);
    s->sdram.start = s->ram_start + SDRAM_OFFSET;
  } else {
    use_ram_callbacks(s, first);
    use_ram_callbacks(s, second);
  }

  // prom_cycle_shift is 1 for the EDAC variant, which doubles the wait states. For example, field
  // 3 becomes 6 and a read costs 8 cycles.
  const uint32_t promrws = PROMRWS.get(s->mcfg1) << s->prom_cycle_shift;
  s->prom_width_shift = width_shift(PROMWIDTH.get(s->mcfg1));
  // On the FT variant the RAM width comes from the option, not from a register field. Its PROM
  // costs cover a whole word of width units: an 8-bit PROM with field 3 gives p = 5, a read of 20
  // and a write of 24.
  if (s->ft_sram_variant) {
    const uint32_t ramws = RAMRWS.get(s->mcfg2) << s->ram_cycle_shift;
    s->ram_width_shift = width_shift(s->config.ram_width);
    s->ram_read_cycles = ramws + 2;
    s->ram_write_cycles = ramws + 3;
    s->ram_rmw_cycles = (s->mcfg2 & MCFG2_RMW) ? ramws + 1 : 0;
    const uint32_t p = promrws + 2;
    const uint32_t units = 4u >> s->prom_width_shift;
    s->prom_read_cycles = units * p;
    s->prom_write_cycles = units * (p + 1);
  } else {
    const uint32_t ramwidth = RAMWIDTH.get(s->mcfg2);
    s->ram_width_shift = width_shift(ramwidth);
    s->ram_read_cycles = (RAMRWS.get(s->mcfg2) << s->ram_cycle_shift) + 2;
    s->ram_write_cycles = (RAMWWS.get(s->mcfg2) << s->ram_cycle_shift) + 2;
    // On 8-bit RAM (width code 0) the read part of a read-modify-write is charged four times. For
    // example, ramrws 1 gives 3 read cycles and 12 RMW cycles.
    s->ram_rmw_cycles = (s->mcfg2 & MCFG2_RMW) ? s->ram_read_cycles * (ramwidth == 0 ? 4 : 1) : 0;
    s->prom_read_cycles = promrws + 2;
    s->prom_write_cycles = (PROMWWS.get(s->mcfg1) << s->prom_cycle_shift) + 2;
  }

  // The clamp applies only when SRAM is held; with no SRAM the decoded size is left as programmed.
  if (s->sram_size && s->ram_decoded_size > s->sram_size) {
    if (loud) sim_printf("WARNING: trying to use more SRAM than physically configured!\n");
    s->ram_decoded_size = s->sram_size;
  }
  // Example: 2 banks with a field of 4 (128 KiB each) decode to 256 KiB. If only 128 KiB of SRAM
  // is held, the size is clamped and each bank block becomes 64 KiB.
  s->sram_bank_size = s->ram_decoded_size / banks;
  if (loud) {
    sim_printf("RAM size: %d KiB, ROM size: %d KiB\n", static_cast<int>(s->ram_decoded_size / KIB),
               static_cast<int>(s->prom_decoded_size / KIB));
    sim_printf("Memory cycle timing = RAM read: %d, RAM write: %d, ROM read: %d, ROM write: %d\n",
               static_cast<int>(s->ram_read_cycles), static_cast<int>(s->ram_write_cycles),
               static_cast<int>(s->prom_read_cycles), static_cast<int>(s->prom_write_cycles));
  }
}

// The whole area is reset, callbacks included, so callers install their callbacks after calling
// this.
void fill_area(memctrl_state *s, bus_area *a, uint32_t start, uint32_t size, uint32_t cacheable) {
  *a = bus_area{};
  a->owner = s;
  a->start = start;
  a->size = size;
  a->cacheable = cacheable;
  a->device = s->device;
}

// SRAM, SDRAM and the RAM areas; 0 or the failing step's code.
int init_ram(memctrl_state *s) {
  memctrl_config &c = s->config;
  // With no SRAM, sram_kib and nosram are forced to 0 and 1. memctrl_reset then sets SI whenever
  // SDRAM exists, so SDRAM covers the RAM start.
  if (c.sram_kib == 0 || c.nosram) {
    s->sram_size = 0;
    s->sram_mask = 0;
    s->sram.release();
    c.sram_kib = 0;
    c.nosram = 1;
  } else {
    // Example: 300 KiB in 2 banks rounds up to 512 KiB, which lies within the 16 KiB to 512 MiB
    // range.
    c.sram_kib = memctrl_sram_kib_clamped(c.sram_kib, c.sram_banks);
    s->sram_size = c.sram_kib * KIB;
    s->sram_mask = s->sram_size - 1;
    // On an allocation failure the function returns 1 before any RAM area is registered.
    if (!s->sram.allocate(s->sram_size)) {
      sim_printf("Failed to allocate %u KiB SRAM memory\n", c.sram_kib);
      return 1;
    }
    sim_printf("Allocated %u KiB SRAM memory, in %d bank%s at 0x%08x\n", c.sram_kib,
               static_cast<int>(c.sram_banks), c.sram_banks == 1 ? "" : "s", s->ram_start);
  }

  sdram_record &d = s->sdram;
  d.bank_count = c.sdram_banks;
  // Only 1 or 2 SDRAM banks count for the size clamp; any other count clamps as one bank.
  // sdram_setup may still change bank_count, which is copied back into the option afterwards.
  const uint32_t banks = (d.bank_count == 1 || d.bank_count == 2) ? d.bank_count : 1;
  if (c.sdram_mib) {
    c.sdram_mib = memctrl_sdram_mib_clamped(c.sdram_mib, banks);
    d.physical_size = c.sdram_mib * SDRAM_MIB;
  } else {
    d.physical_size = 0;
  }
  // Without SRAM, SDRAM starts right at ram_start; otherwise it starts SDRAM_OFFSET above it.
  d.start = s->sram_size ? s->ram_start + SDRAM_OFFSET : s->ram_start;
  if (sdram_setup(&d)) return 1;
  c.sdram_banks = d.bank_count;
  sdram_decode(&d, s->mcfg2, s->mcfg3, verbose());

  const uint32_t size = span(s->ram_start, s->ram_end);
  // Only ram_area_count areas are registered. In the one-area case the second area is zeroed by
  // fill_area but never added to the bus here.
  s->ram_area_count = size > RAM_AREA_SPLIT ? 2 : 1;
  if (s->ram_area_count == 2) {
    fill_area(s, &s->ram_areas[0], s->ram_start, RAM_AREA_SPLIT, 1);
    fill_area(s, &s->ram_areas[1], s->ram_start + RAM_AREA_SPLIT, size - RAM_AREA_SPLIT, 1);
  } else {
    fill_area(s, &s->ram_areas[0], s->ram_start, size, 1);
    fill_area(s, &s->ram_areas[1], 0, 0, 1);
  }
  for (uint32_t i = 0; i < s->ram_area_count; i++) {
    use_ram_callbacks(s, &s->ram_areas[i]);
    // The first non-zero code from bus_add_area_record stops the loop and is returned.
    if (int r = bus_add_area_record(&s->ram_areas[i])) return r;
  }
  return 0;
}

int init_prom(memctrl_state *s) {
  memctrl_config &c = s->config;
  // Without PROM, the mask is all ones and this function registers no PROM area.
  if (c.prom_kib == 0) {
    s->prom_size = 0;
    s->prom_mask = 0xFFFFFFFFu;
    s->prom.release();
    return 0;
  }
  // Example: 10 KiB is raised to the 16 KiB minimum.
  c.prom_kib = memctrl_prom_kib_clamped(c.prom_kib);
  s->prom_size = c.prom_kib * KIB;
  s->prom_mask = s->prom_size - 1;
  if (!s->prom.allocate(s->prom_size)) {
    sim_printf("Failed to allocate %u KiB ROM memory\n", c.prom_kib);
    return 1;
  }
  sim_printf("Allocated %d KiB ROM memory at 0x%08x\n", static_cast<int>(c.prom_kib),
             s->prom_start);
  // The area covers the whole prom_start to prom_end span, which can be larger than the storage
  // (by default 0x20000000 bytes). prom_offset wraps accesses into the storage.
  fill_area(s, &s->prom_area, s->prom_start, span(s->prom_start, s->prom_end), 1);
  s->prom_area.direct = memctrl_rom_direct;
  s->prom_area.read = memctrl_rom_read;
  s->prom_area.write = memctrl_rom_write;
  s->prom_area.page = memctrl_rom_page;
  return bus_add_area_record(&s->prom_area);
}

// The list is rebuilt from scratch. If the builder produces no list, the callbacks and field
// hiding are skipped.
void init_registers(memctrl_state *s) {
  regs_list_free(s->regs);
  s->regs = nullptr;
  const bool ram = ram_configured(s), io = io_configured(s);
  s->reg_params =
      memctrl_regs_params{s->reg_base, 0, 0, 0, 0, s->pnp_vendor, s->pnp_device, 0, io ? 1u : 0u};
  if (s->ft_sram_variant)
    regs_build_memctrl3(memctrl3_regs_params{s->reg_base, 1}, &s->regs);
  else
    regs_build_memctrl(s->reg_params, &s->regs);
  if (!s->regs) return;

  // The variant's registers have the same names.
  regs_set_callback(s->regs, memctrl_mcfg1.name, read_word_be, s);
  // The mcfg2 callback is installed only when RAM is configured.
  if (ram) regs_set_callback(s->regs, memctrl_mcfg2.name, read_word_be, s);
  regs_set_callback(s->regs, memctrl_mcfg3.name, read_word_be, s);
  // The FT variant keeps all its fields visible; only the main controller's list gets fields
  // hidden.
  if (s->ft_sram_variant) return;

  register_desc *m1 = regs_find_by_name(s->regs, memctrl_mcfg1.name);
  register_desc *m2 = regs_find_by_name(s->regs, memctrl_mcfg2.name);
  register_desc *m3 = regs_find_by_name(s->regs, memctrl_mcfg3.name);
  for (const char *f : {"pbrdy", "abrdy", "ibrdy", "bexcn", "prombanksz"}) regs_hide_field(m1, f);
  regs_hide_field(m2, "sdpb");
  for (const char *f : {"rse", "me", "wb", "rb", "re", "pe", "tcb"}) regs_hide_field(m3, f);
  if (!ram) regs_hide_field(m3, "sdramreload");
  if (!io)
    for (const char *f : {"iobusw", "ibrdy", "iows"}) regs_hide_field(m1, f);
}

// The steps run in order: AHB plug-and-play entry, APB plug-and-play entry, then the register
// window. The first non-zero code stops the sequence and is returned.
int init_pnp_and_window(memctrl_state *s) {
  const uint32_t version = static_cast<uint32_t>(s->pnp_version);
  const uint32_t id = pnp_make_id(s->pnp_vendor, s->pnp_device, version, s->pnp_irq);
  const uint32_t bar_prom = pnp_ahb_membar(s->prom_start, span(s->prom_start, s->prom_end), 1, 1);
  const uint32_t bar_io = pnp_ahb_membar(s->io_start, span(s->io_start, s->io_end), 0, 0);
  const uint32_t bar_ram = pnp_ahb_membar(s->ram_start, span(s->ram_start, s->ram_end), 1, 1);
  if (int r = pnp_ahb_add(0, id, bar_prom, bar_io, bar_ram, 0)) return r;
  // The APB mask is the window size negated and cut to 20 bits. For example, 0x100 gives 0xFFF00.
  if (int r = apb_pnp_add(s->pnp_vendor, s->pnp_device, version, s->pnp_irq, s->reg_base,
                          (0u - s->reg_size) & 0xFFFFFu))
    return r;
  return apb_map_device(nullptr, s->device, s->reg_base, s->reg_size, s, memctrl_reg_read,
                        memctrl_reg_write);
}

uint32_t mcfg2_writable(const memctrl_state *s) {
  return ram_configured(s) ? MCFG2_WRITABLE : MCFG2_WRITABLE_NO_RAM;
}

// The register store shared by bus writes and user reset values; false for
// an offset without a register.
bool store_register(memctrl_state *s, uint32_t offset, uint32_t value) {
  if (s->ft_sram_variant) {
    switch (offset) {
      case memctrl3_mcfg1.address_offset: s->mcfg1 = value & FT_MCFG1_WRITABLE; return true;
      case memctrl3_mcfg2.address_offset: s->mcfg2 = value & FT_MCFG2_WRITABLE; return true;
      default: return false;
    }
  }
  switch (offset) {
    case memctrl_mcfg1.address_offset: s->mcfg1 = value & MCFG1_WRITABLE; return true;
    case memctrl_mcfg2.address_offset: s->mcfg2 = value & mcfg2_writable(s); return true;
    case memctrl_mcfg3.address_offset: s->mcfg3 = value & MCFG3_WRITABLE; return true;
    default: return false;
  }
}

// Log2 of the per-bank SRAM size in 8 KiB units, the inverse of the 13 + RAMBANKSZ shift. For
// example, 512 KiB in 2 banks gives 256 / 8 = 32, so code 5, which decodes back to 256 KiB. With
// no SRAM the code is 0.
uint32_t sram_bank_code(const memctrl_state *s) {
  const uint64_t q = (s->sram_size / s->config.sram_banks) / (8 * KIB);
  return q ? log2_floor(q) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

uint32_t memctrl_sram_kib_clamped(uint32_t kib, uint32_t banks) {
  // Rounds up to a power of two, then keeps at least 8 KiB per bank and at most 256 MiB for one
  // bank or 512 MiB otherwise. For example, 20 KiB in 4 banks rounds to 32, which is exactly the
  // 32 KiB minimum.
  const uint64_t max_kib = banks == 1 ? 256 * KIB : 512 * KIB;
  return static_cast<uint32_t>(clamp(pow2_ceil(kib), 8ull * banks, max_kib));
}

uint32_t memctrl_prom_kib_clamped(uint32_t kib) {
  return static_cast<uint32_t>(clamp(pow2_ceil(kib), 16, 512 * KIB));
}

uint32_t memctrl_sdram_mib_clamped(uint32_t mib, uint32_t banks) {
  // The limits are 4 MiB to 512 MiB per bank, after rounding up to a power of two.
  return static_cast<uint32_t>(clamp(pow2_ceil(mib), 4ull * banks, 512ull * banks));
}

void memctrl_set_defaults(memctrl_state *s) {
  s->prom_start = 0x00000000u;
  s->prom_end = 0x20000000u;
  s->io_start = 0x20000000u;
  s->io_end = 0x40000000u;
  s->ram_start = 0x40000000u;
  s->ram_end = 0x80000000u;
  s->reg_base = 0x80000000u;
  s->reg_size = 0x100;
  // -1 means memctrl_init takes the version from the variant's identity.
  s->pnp_version = -1;
  s->pnp_irq = 0;
  s->ram_cycle_shift = 0;
  s->prom_cycle_shift = 0;
}

device_record *memctrl_device_new(memctrl_state *s, int index) {
  char name[32];
  std::snprintf(name, sizeof name, "mctrl%i", index);
  device_record *d = device_record_new(name);
  if (!d) return nullptr;
  d->owner = s;
  // The description is taken from the variant flags at this point, so those flags must be set
  // before the record is created.
  std::snprintf(d->description, sizeof d->description, "%s", identity_of(s).description);
  d->base = s->reg_base;
  d->regs = &s->regs;
  d->init = memctrl_init;
  d->pre_reset = memctrl_pre_reset;
  d->reset = memctrl_reset;
  d->run_start = memctrl_run_start;
  // fill_area copies s->device into every area, so this record must exist before memctrl_init
  // runs.
  s->device = d;
  return d;
}

int memctrl_init(void *owner) {
  auto *s = static_cast<memctrl_state *>(owner);
  const identity &id = identity_of(s);
  s->pnp_vendor = id.vendor;
  s->pnp_device = id.device;
  if (s->pnp_version < 0) s->pnp_version = id.version;
  // Set here, before the first compute_timing, so the EDAC variant's PROM wait states are doubled
  // from the start.
  if (s->edac_variant) s->prom_cycle_shift = 1;
  // Register offsets are word-aligned within the window; for example, a size of 0x100 gives the
  // mask 0xFC.
  s->reg_mask = (s->reg_size - 1) & ~3u;
  uint32_t &banks = s->config.sram_banks;
  // Any bank count other than 1, 2 or 4 falls back to 1 before the SRAM size is clamped.
  if (banks != 1 && banks != 2 && banks != 4) banks = 1;

  if (ram_configured(s)) {
    if (int r = init_ram(s)) return r;
  } else {
    s->sram_size = 0;
    s->sram_mask = 0;
    s->sram.release();
  }
  if (io_configured(s)) {
    fill_area(s, &s->io_area, s->io_start, span(s->io_start, s->io_end), 0);
    s->io_area.direct = memctrl_io_direct;
    s->io_area.read = memctrl_io_read;
    s->io_area.write = memctrl_io_write;
    if (int r = bus_add_area_record(&s->io_area)) return r;
  }
  if (int r = init_prom(s)) return r;
  init_registers(s);
  if (int r = init_pnp_and_window(s)) return r;
  // Accesses before the first reset already find consistent bank sizes.
  compute_timing(s, false);
  return 0;
}

void memctrl_pre_reset(void *owner, device_record *) {
  auto *s = static_cast<memctrl_state *>(owner);
  // All three registers are zeroed.
  s->mcfg1 = s->mcfg2 = s->mcfg3 = 0;
}

void memctrl_reset(void *owner, device_record *) {
  auto *s = static_cast<memctrl_state *>(owner);
  const memctrl_config &c = s->config;
  if (s->ft_sram_variant) {
    s->mcfg3 = 0;
    // FT variant: mcfg1 is reset with the PROM width from the option, and mcfg3 is cleared.
    s->mcfg1 = PROMWIDTH.put(0xF, c.prom_width);
    s->mcfg2 = (s->mcfg2 & 0x1E00u) | 0x40u;
  } else {
    const bool ram = ram_configured(s);
    s->mcfg1 = PROMWIDTH.put((s->mcfg1 & 0x18000000u) | 0xFFu, c.prom_width);
    s->mcfg2 = ram ? (s->mcfg2 & 0x1EF0u) | 0x7C400000u : 0x60u;
    s->mcfg3 &= 0xE7FFFFFFu;
    // Unless strict resets are chosen, the bank size fields are filled in from the held memory,
    // without touching wait states or refresh.
    if (!c.strict_reset && ram) memctrl_bank_size_fields(s, 0);
    // With SDRAM present, SE is set. SI is set too when there is no SRAM, so SDRAM covers the RAM
    // start.
    if (s->sdram.physical_size) {
      s->mcfg2 |= MCFG2_SE;
      if (c.nosram) s->mcfg2 |= MCFG2_SI;
    }
  }
  sdram_state_clear(&s->sdram);
  // The SDRAM state is cleared before the timing is recomputed from the reset register values.
  memctrl_update_timing(s);
}

void memctrl_run_start(void *owner, device_record *) {
  auto *s = static_cast<memctrl_state *>(owner);
  if (s->ft_sram_variant) {
    s->mcfg2 = RAMBANKSZ.put(0, sram_bank_code(s)) | 0x40u;
    s->mcfg1 = PROMRWS.put(s->mcfg1, 3);
  } else {
    // The low byte of mcfg1 is set to preset wait states. The full bank-size pass also clears the
    // RAM waits and sets SDRAM refresh.
    s->mcfg1 = (s->mcfg1 & ~0xFFu) | 0x33u;
    if (ram_configured(s)) memctrl_bank_size_fields(s, 1);
  }
  static constexpr const register_template *user_regs[] = {&memctrl_mcfg1, &memctrl_mcfg2,
                                                           &memctrl_mcfg3};
  // User values are applied last, so they override the presets. They pass through the writable
  // masks in store_register, and the timing is recomputed once at the end.
  for (uint32_t n = 0; n < 3; n++)
    if (s->config.user_mcfg_set[n])
      memctrl_reg_set(s, user_regs[n]->address_offset, s->config.user_mcfg[n]);
  memctrl_update_timing(s);
}

// full == 0 updates only the size, width and SDRAM enable fields. full == 1 also clears the RAM
// wait states and sets or clears refresh and the reload value.
void memctrl_bank_size_fields(memctrl_state *s, int full) {
  const sdram_record &d = s->sdram;
  uint32_t m2 = RAMBANKSZ.put(s->mcfg2, sram_bank_code(s));
  const uint32_t sd_banks = d.bank_count ? d.bank_count : 1;
  // SDRAM bank code: log2 of the per-bank size in 4 MiB units. For example, 64 MiB in 2 banks
  // gives 32 / 4 = 8, so code 3.
  const uint64_t q = (d.physical_size / sd_banks) / (4ull * SDRAM_MIB);
  m2 = SDRAM_BANKSZ.put(m2, q ? log2_floor(q) : 0);
  if (full) m2 = RAMWWS.put(RAMRWS.put(m2, 0), 0);
  m2 = RAMWIDTH.put(m2, s->config.ram_width);
  if (!d.physical_size) {
    m2 &= ~(MCFG2_SE | MCFG2_SI);
    if (full) {
      m2 &= ~MCFG2_SDRAMRF;
      s->mcfg3 = SDRAM_RELOAD.put(s->mcfg3, 0);
    }
  } else {
    m2 |= MCFG2_SE;
    // SI is set when no SRAM storage is held or SRAM is disabled, so SDRAM takes the RAM start.
    if (!s->sram.words() || s->config.nosram)
      m2 |= MCFG2_SI;
    else
      m2 &= ~MCFG2_SI;
    if (full) {
      m2 |= MCFG2_SDRAMRF;
      s->mcfg3 = SDRAM_RELOAD.put(s->mcfg3, sdram_reload_value());
    }
  }
  s->mcfg2 = m2;
}

void memctrl_decode_mcfg2(memctrl_state *s) {
  sdram_decode(&s->sdram, s->mcfg2, s->mcfg3, verbose());
}

void memctrl_update_timing(memctrl_state *s) { compute_timing(s, true); }

uint32_t memctrl_ram_top(const memctrl_state *s, uint32_t address) {
  // An address outside RAM is treated as ram_start.
  if (address < s->ram_start || address >= s->ram_end) address = s->ram_start;
  // In SI mode sdram.start equals ram_start, so every RAM address reports the top of SDRAM.
  if (s->sdram_mapped && address >= s->sdram.start) return s->sdram.start + s->sdram.physical_size;
  return s->ram_start + s->sram_size;
}

// ---------------------------------------------------------------------------
// Registers

int memctrl_reg_read(void *owner, uint32_t address, uint32_t *out) {
  auto *s = static_cast<memctrl_state *>(owner);
  // Unknown offsets read as 0, and the handler always returns 0.
  switch (address & s->reg_mask) {
    case memctrl_mcfg1.address_offset: *out = s->mcfg1; break;
    case memctrl_mcfg2.address_offset: *out = s->mcfg2; break;
    case memctrl_mcfg3.address_offset: *out = s->mcfg3; break;
    default: *out = 0; break;
  }
  return 0;
}

int memctrl_reg_write(void *owner, uint32_t address, uint32_t value) {
  auto *s = static_cast<memctrl_state *>(owner);
  const uint32_t offset = address & s->reg_mask;
  store_register(s, offset, value);
  // The warning checks the written value. The SE bit may still be stored, but compute_timing maps
  // SDRAM only when physical SDRAM exists.
  if (offset == memctrl_mcfg2.address_offset && !s->ft_sram_variant && verbose()) {
    if ((value & MCFG2_SE) && !s->sdram.physical_size)
      sim_printf("Warning, refusing to enable SDRAM, no SDRAM available\n");
    sdram_settings_print(s);
  }
  // The timing is recomputed after every write, including writes to offsets that hold no register.
  memctrl_update_timing(s);
  return 0;
}

void memctrl_reg_set(memctrl_state *s, uint32_t offset, uint32_t value) {
  // Unlike memctrl_reg_write, this does not recompute the timing; memctrl_run_start does that
  // after its stores.
  store_register(s, offset, value);
}

void sdram_settings_print(const memctrl_state *s) {
  static constexpr const char *commands[] = {"NONE", "PRECHARGE", "AUTO-REFRESH",
                                             "LOAD-COMMAND-REGISTER"};
  const uint32_t m2 = s->mcfg2;
  const uint32_t banksz = SDRAM_BANKSZ.get(m2), colsz = SDRAM_COLSZ.get(m2);
  // The column size is 256 << colsz, except that bank code 7 with column code 3 gives 4096. For
  // example, colsz 2 gives 1024. The bank size is printed as 4 << banksz MiB.
  const uint32_t column = (banksz == 7 && colsz == 3) ? 4096 : 256u << colsz;
  sim_printf(
      "\nSDRAM settings: (SDRAM is %s)\n Refresh          = %s\n tRP              = %u system "
      "clocks\n tRFC             = %u system clocks\n CAS delay        = %u\n Bank size        "
      "= %u MiB (regval:0x%x)\n ColumnSize       = %u\n Command Executed = %s\n",
      (m2 & MCFG2_SE) ? "Enabled" : "Disabled", (m2 & MCFG2_SDRAMRF) ? "Enabled" : "Disabled",
      SDRAM_TRP.get(m2) + 2, SDRAM_TRFC.get(m2) + 3, SDRAM_TCAS.get(m2) + 2, 4u << banksz, banksz,
      column, commands[SDRAM_CMD.get(m2)]);
}

// ---------------------------------------------------------------------------
// Memory-error marks

namespace {

// The mark slot of a RAM or PROM word, or null outside both.
uint8_t *mark_slot(memctrl_state *s, uint32_t address, bool grow, uint32_t **count) {
  // RAM is checked before PROM. A RAM address counts only inside the held SRAM from ram_start and
  // in a populated bank. When null is returned, *count is left unset.
  uint32_t offset = 0;
  std::vector<uint8_t> *marks = nullptr;
  uint32_t words = 0;
  if (s->sram.words() && address >= s->ram_start &&
      uint64_t{address} < uint64_t{s->ram_start} + s->sram_size &&
      sram_offset(s, address, &offset)) {
    marks = &s->ram_marks;
    words = s->sram_size / 4;
    *count = &s->ram_mark_count;
  } else if (s->prom.words() && address >= s->prom_start &&
             uint64_t{address} < uint64_t{s->prom_start} + s->prom_size) {
    offset = prom_offset(s, address);
    marks = &s->prom_marks;
    words = s->prom_size / 4;
    *count = &s->prom_mark_count;
  } else {
    return nullptr;
  }
  // The mark vector is created, one byte per word, on the first set. Gets before that find no slot
  // and read as 0.
  if (marks->empty()) {
    if (!grow) return nullptr;
    marks->assign(words, 0);
  }
  return &(*marks)[offset / 4];
}

// A read that touches an uncorrectably marked word fails.
bool marked_uncorrectable(const std::vector<uint8_t> &marks, uint32_t offset, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t w = offset / 4 + i;
    // Words beyond the mark vector are ignored.
    if (w < marks.size() && marks[w] == MEMCTRL_MARK_UNCORRECTABLE) return true;
  }
  return false;
}

}  // namespace

int memctrl_mark_set(memctrl_state *s, uint32_t address, uint8_t mark) {
  uint32_t *count = nullptr;
  uint8_t *slot = mark_slot(s, address, true, &count);
  // An address outside both memories returns 1 and marks nothing.
  if (!slot) return 1;
  // The count tracks non-zero marks only. Page handlers refuse to hand out pages while it is
  // non-zero, so bus_pages_changed makes them be rebuilt.
  if (*slot == 0 && mark != 0) ++*count;
  if (*slot != 0 && mark == 0) --*count;
  *slot = mark;
  bus_pages_changed();
  return 0;
}

uint8_t memctrl_mark_get(const memctrl_state *s, uint32_t address) {
  uint32_t *count = nullptr;
  const uint8_t *slot = mark_slot(const_cast<memctrl_state *>(s), address, false, &count);
  return slot ? *slot : 0;
}

void memctrl_marks_clear(memctrl_state *s) {
  // The vectors are emptied, so mark_slot sizes them afresh on the next set.
  s->ram_marks.clear();
  s->prom_marks.clear();
  s->ram_mark_count = 0;
  s->prom_mark_count = 0;
  bus_pages_changed();
}

void memctrl_ram_marks_each(const memctrl_state *s,
                            void (*fn)(void *user, uint32_t address, uint8_t mark), void *user) {
  for (size_t i = 0; i < s->ram_marks.size(); i++)
    if (s->ram_marks[i]) fn(user, s->ram_start + static_cast<uint32_t>(4 * i), s->ram_marks[i]);
}

// ---------------------------------------------------------------------------
// PROM

uint32_t *memctrl_rom_direct(void *owner, uint32_t address, uint32_t length) {
  auto *s = static_cast<memctrl_state *>(owner);
  uint32_t *words = s->prom.words();
  // The result is null without PROM, below prom_start, past prom_start + prom_size, or when the
  // wrapped offset would run past the storage end.
  if (!words || address < s->prom_start) return nullptr;
  if (uint64_t{address} + length > uint64_t{s->prom_start} + s->prom_size) return nullptr;
  const uint32_t offset = prom_offset(s, address);
  if (offset + uint64_t{length} > s->prom_size) return nullptr;
  return words + offset / 4;
}

int memctrl_rom_read(void *owner, bus_request *req, bus_area *) {
  auto *s = static_cast<memctrl_state *>(owner);
  const uint32_t n = req->count;
  // The cost is charged even when the read then fails on a marked word.
  req->cycles += read_cost(n, s->prom_width_shift, s->prom_read_cycles);
  uint32_t *words = s->prom.words();
  const uint32_t offset = prom_offset(s, req->address & ~3u);
  if (!s->prom_marks.empty() && marked_uncorrectable(s->prom_marks, offset, n))
    return BUS_ACCESS_ERROR;
  if (offset + 4 * uint64_t{n} <= s->prom_size) {
    req->data = words + offset / 4;
  } else {
    // Reads that wrap are copied word by word. For example, with 16 KiB of PROM, 4 words at offset
    // 0x3FF8 come from 0x3FF8, 0x3FFC, 0x0 and 0x4.
    for (uint32_t i = 0; i < n; i++) req->data[i] = words[prom_offset(s, req->address + 4 * i) / 4];
  }
  return 0;
}

// Reads only: a write depends on the PROM write enable.
bool memctrl_rom_page(void *owner, uint32_t page_address, bus_page *out) {
  auto *s = static_cast<memctrl_state *>(owner);
  uint32_t *words = s->prom.words();
  // Any PROM mark disables pages, so marked reads go through memctrl_rom_read.
  if (!words || s->prom_mark_count) return false;
  const uint32_t offset = prom_offset(s, page_address);
  if (offset + uint64_t{BUS_PAGE_SIZE} > s->prom_size) return false;
  out->words = words + offset / 4;
  out->writable = 0;
  // Read costs are precomputed for runs of 1 to 8 words.
  for (uint32_t n = 1; n <= 8; n++)
    out->read_cycles[n] = read_cost(n, s->prom_width_shift, s->prom_read_cycles);
  return true;
}

int memctrl_rom_write(void *owner, bus_request *req, bus_area *) {
  auto *s = static_cast<memctrl_state *>(owner);
  // With PROM writes disabled, the write costs 3 cycles and fails.
  if (!(s->mcfg1 & MCFG1_PWEN)) {
    req->cycles += 3;
    return BUS_ACCESS_ERROR;
  }
  req->cycles += write_cost(s->prom_write_cycles, s->prom_width_shift, req->size);
  uint32_t *words = s->prom.words();
  const uint32_t first = req->address & ~3u;
  store_words(words, prom_offset(s, first), req);
  // The second word of a double write gets its own wrapped offset.
  if (req->size == BUS_SIZE_DOUBLE) words[prom_offset(s, first + 4) / 4] = req->data[1];
  return 0;
}

// ---------------------------------------------------------------------------
// RAM

uint32_t *memctrl_ram_direct(void *owner, uint32_t address, uint32_t length) {
  auto *s = static_cast<memctrl_state *>(owner);
  uint32_t *words = s->sram.words();
  if (!words || address < s->ram_start) return nullptr;
  if (uint64_t{address} + length > uint64_t{s->ram_start} + s->sram_size) return nullptr;
  // The same bank mapping as the processor's accesses, so a smaller programmed
  // bank never shows a loader memory the processor cannot see.
  uint32_t offset;
  // The result is null when the run crosses a bank block or hits an unpopulated bank.
  if (!sram_offset(s, address, &offset) || !sram_contiguous(s, address, length)) return nullptr;
  return words + offset / 4;
}

int memctrl_sram_read(void *owner, bus_request *req, bus_area *) {
  auto *s = static_cast<memctrl_state *>(owner);
  const uint32_t n = req->count;
  // As for PROM, the cost is charged before the mark check can fail the read.
  req->cycles += read_cost(n, s->ram_width_shift, s->ram_read_cycles);
  uint32_t *words = s->sram.words();
  const uint32_t address = req->address & ~3u;
  uint32_t offset;
  if (!s->ram_marks.empty() && sram_offset(s, address, &offset) &&
      marked_uncorrectable(s->ram_marks, offset, n))
    return BUS_ACCESS_ERROR;
  if (sram_offset(s, address, &offset) && sram_contiguous(s, address, 4 * uint64_t{n})) {
    req->data = words + offset / 4;
    return 0;
  }
  // Across a bank block or in an unpopulated bank: word by word into the request's buffer.
  for (uint32_t i = 0; i < n; i++)
    req->data[i] = sram_offset(s, address + 4 * i, &offset) ? words[offset / 4] : 0;
  return 0;
}

int memctrl_sram_write(void *owner, bus_request *req, bus_area *) {
  auto *s = static_cast<memctrl_state *>(owner);
  // The cost is charged even when the target bank is unpopulated and the store is dropped.
  req->cycles += ram_write_cost(s, req->size);
  uint32_t *words = s->sram.words();
  const uint32_t first = req->address & ~3u;
  uint32_t offset;
  if (sram_offset(s, first, &offset)) store_words(words, offset, req);
  // The second word of a double write is mapped separately, so it may land in another bank or be
  // dropped.
  if (req->size == BUS_SIZE_DOUBLE && sram_offset(s, first + 4, &offset))
    words[offset / 4] = req->data[1];
  return 0;
}

// A page inside one bank block, where consecutive addresses stay consecutive.
bool memctrl_sram_page(void *owner, uint32_t page_address, bus_page *out) {
  auto *s = static_cast<memctrl_state *>(owner);
  uint32_t *words = s->sram.words();
  uint32_t offset;
  // Marked words must fail their reads, so marked memory has no plain pages.
  if (!words || s->ram_mark_count || !sram_offset(s, page_address, &offset) ||
      !sram_contiguous(s, page_address, BUS_PAGE_SIZE))
    return false;
  out->words = words + offset / 4;
  out->writable = 1;
  for (uint32_t n = 1; n <= 8; n++)
    out->read_cycles[n] = read_cost(n, s->ram_width_shift, s->ram_read_cycles);
  // Write costs are precomputed for each of the four access sizes.
  for (uint32_t size = 0; size < 4; size++) out->write_cycles[size] = ram_write_cost(s, size);
  return true;
}

int memctrl_ram_absent_read(void *owner, bus_request *req, bus_area *) {
  auto *s = static_cast<memctrl_state *>(owner);
  req->cycles += read_cost(req->count, s->ram_width_shift, s->ram_read_cycles);
  // Without SRAM, reads are timed like SRAM and return zeros.
  for (uint32_t i = 0; i < req->count; i++) req->data[i] = 0;
  return 0;
}

int memctrl_ram_absent_write(void *owner, bus_request *req, bus_area *) {
  auto *s = static_cast<memctrl_state *>(owner);
  req->cycles += ram_write_cost(s, req->size);
  return 0;
}

// ---------------------------------------------------------------------------
// I/O

uint32_t *memctrl_io_direct(void *, uint32_t address, uint32_t length) {
  return userio_direct_fwd(nullptr, address, length);
}

int memctrl_io_read(void *owner, bus_request *req, bus_area *area) {
  auto *s = static_cast<memctrl_state *>(owner);
  // The FT variant always forwards. The main controller fails the access while I/O is disabled in
  // mcfg1.
  if (!s->ft_sram_variant && !(s->mcfg1 & MCFG1_IOEN)) return BUS_ACCESS_ERROR;
  return userio_read_fwd(nullptr, req, area);
}

int memctrl_io_write(void *owner, bus_request *req, bus_area *area) {
  auto *s = static_cast<memctrl_state *>(owner);
  if (!s->ft_sram_variant && !(s->mcfg1 & MCFG1_IOEN)) return BUS_ACCESS_ERROR;
  return userio_write_fwd(nullptr, req, area);
}

// ---------------------------------------------------------------------------
// Settings of the start-up options

int memctrl_set_sram_banks(memctrl_state *s, uint32_t banks) {
  // Any other bank count returns 1 and leaves the option unchanged.
  if (banks != 1 && banks != 2 && banks != 4) return 1;
  s->config.sram_banks = banks;
  return 0;
}

namespace {
// Accepts only 8, 16 or 32 bits and stores the codes 0, 1 or 2. Anything else returns 1 and leaves
// *code unchanged.
int width_code(uint32_t bits, uint32_t *code) {
  switch (bits) {
    case 8: *code = 0; return 0;
    case 16: *code = 1; return 0;
    case 32: *code = 2; return 0;
    default: return 1;
  }
}
}  // namespace

int memctrl_set_ram_width_bits(memctrl_state *s, uint32_t bits) {
  return width_code(bits, &s->config.ram_width);
}

int memctrl_set_prom_width_bits(memctrl_state *s, uint32_t bits) {
  return width_code(bits, &s->config.prom_width);
}

void memctrl_set_nosram(memctrl_state *s, bool on) { s->config.nosram = on ? 1 : 0; }
void memctrl_set_strict_reset(memctrl_state *s, bool on) { s->config.strict_reset = on ? 1 : 0; }

void memctrl_set_sizes(memctrl_state *s, uint32_t sram_kib, uint32_t prom_kib, uint32_t sdram_mib) {
  s->config.sram_kib = sram_kib;
  s->config.prom_kib = prom_kib;
  s->config.sdram_mib = sdram_mib;
}

int memctrl_set_user_mcfg(memctrl_state *s, int n, uint32_t value) {
  // n is 1-based, matching mcfg1 to mcfg3.
  if (n < 1 || n > 3) return 1;
  s->config.user_mcfg[n - 1] = value;
  s->config.user_mcfg_set[n - 1] = 1;
  return 0;
}

namespace {

// A choice word: the whole word must be one of the option's numbers.
int choice_word(const char *word, uint32_t *out) {
  if (!word) return 1;
  for (uint32_t v : {1u, 2u, 4u, 8u, 16u, 32u}) {
    char text[4];
    std::snprintf(text, sizeof text, "%u", v);
    if (std::strcmp(word, text) == 0) {
      *out = v;
      return 0;
    }
  }
  return 1;
}

int opt_banks(memctrl_state *s, const char *w) {
  uint32_t v;
  return choice_word(w, &v) ? 1 : memctrl_set_sram_banks(s, v);
}
int opt_romwidth(memctrl_state *s, const char *w) {
  uint32_t v;
  return choice_word(w, &v) ? 1 : memctrl_set_prom_width_bits(s, v);
}
int opt_ramwidth(memctrl_state *s, const char *w) {
  uint32_t v;
  return choice_word(w, &v) ? 1 : memctrl_set_ram_width_bits(s, v);
}
// The argument word is ignored; the flag options take no value.
int opt_nosram(memctrl_state *s, const char *) { return memctrl_set_nosram(s, true), 0; }
int opt_strict(memctrl_state *s, const char *) { return memctrl_set_strict_reset(s, true), 0; }
int opt_rom8(memctrl_state *s, const char *) { return memctrl_set_prom_width_bits(s, 8); }
int opt_rom16(memctrl_state *s, const char *) { return memctrl_set_prom_width_bits(s, 16); }
int opt_rom32(memctrl_state *s, const char *) { return memctrl_set_prom_width_bits(s, 32); }
int opt_ram8(memctrl_state *s, const char *) { return memctrl_set_ram_width_bits(s, 8); }
int opt_ram16(memctrl_state *s, const char *) { return memctrl_set_ram_width_bits(s, 16); }
int opt_ram32(memctrl_state *s, const char *) { return memctrl_set_ram_width_bits(s, 32); }

}  // namespace

const memctrl_option memctrl_options[MEMCTRL_OPTION_COUNT] = {
    {"-banks", "<1|2|4>", "", false, opt_banks},
    {"-nosram", "", "Disable SRAM on startup", false, opt_nosram},
    {"-rom8", "", "", true, opt_rom8},
    {"-rom16", "", "", true, opt_rom16},
    {"-rom32", "", "", true, opt_rom32},
    {"-ram8", "", "", true, opt_ram8},
    {"-ram16", "", "", true, opt_ram16},
    {"-ram32", "", "", true, opt_ram32},
    {"-romwidth", "<8|16|32>", "", false, opt_romwidth},
    {"-ramwidth", "<8|16|32>", "", false, opt_ramwidth},
    {"-strict_reset", "", "Do strict resets for memory controllers", false, opt_strict},
};

// Names must match exactly. Null or an unknown name gives null.
const memctrl_option *memctrl_option_find(const char *name) {
  if (!name) return nullptr;
  for (const memctrl_option &o : memctrl_options)
    if (std::strcmp(o.name, name) == 0) return &o;
  return nullptr;
}
