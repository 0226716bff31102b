/*
 * Reads and writes processor registers for the debugger in two ways. By number: numbers below
 * REGNUM_F0 go through cur, those below REGNUM_Y are single FPU registers, and the rest are the
 * special registers of special_register_names, gated by core, MMU and cache configuration. By
 * name: reg_name_parse turns text into a reg_name that reg_name_read and reg_name_write resolve,
 * mapping access codes to the REG_ERR_ values whose messages reg_error_format gives. Alongside are
 * FPU bit conversions, the completion name list, an older setter that prints its results, and
 * registers_install, which hands the register listing read_register_by_number through
 * listing_reader.
 */
#include "debug/registers.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cache_state.h"
#include "core/cpu_config.h"
#include "core/fpu.h"
#include "core/machine.h"
#include "core/numutil.h"
#include "core/output.h"
#include "debug/window_table.h"
#include "system/cpu_memory.h"
#include "system/machine.h"
#include "system/mmu.h"
#include "system/register_listing.h"

namespace {

constexpr uint32_t CACHE_CONFIG_ICFG = 8;  // ASI 2 offsets
constexpr uint32_t CACHE_CONFIG_DCFG = 12;
// Register offsets passed to mmu_register_write for the context table pointer and the context.
constexpr uint32_t MMU_REG_CONTEXT_TABLE = 0x100;
constexpr uint32_t MMU_REG_CONTEXT = 0x200;
constexpr uint32_t NUM_WINDOW_REGISTERS = 32;
constexpr uint32_t NUM_FP_REGISTERS = 32;
constexpr uint32_t NUM_FP_DOUBLES = 16;

bool has_fpu() { return core_config().nofpu == 0; }
bool has_mmu() { return memory_config().mmu_present != 0; }
// A null cache counts as absent.
bool cache_exists(const cache_state *c) { return c && c->present; }

uint32_t cwp(const cpu_state *cpu) { return cpu->psr & PSR_CWP; }

// Whole decimal number of at most a few digits; -1 otherwise.
int64_t small_decimal(const char *text) {
  // Returns on the first digit that pushes the value past 32 bits, so "99999999999x" gives
  // 0xffffffff rather than -1; leading zeros are accepted, so "007" is 7.
  if (!text || !*text) return -1;
  int64_t n = 0;
  for (const char *p = text; *p; ++p) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
    n = n * 10 + (*p - '0');
    if (n > 0xffffffffLL) return 0xffffffffLL;  // large enough for any "not available"
  }
  return n;
}

// Whole double, no leading blank.
bool parse_double(const char *text, double *value) {
  // A leading blank is refused here because strtod would skip it, and the whole text must be
  // consumed, so "1.5x" fails.
  if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return false;
  char *end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0') return false;
  *value = v;
  return true;
}

int window_error(int check) {
  switch (check) {
    case REG_WINDOW_OK: return REG_ERR_NONE;
    case REG_WINDOW_NOT_AVAILABLE: return REG_ERR_WINDOW_NOT_AVAILABLE;
    case REG_WINDOW_INVALID_PARTITION: return REG_ERR_INVALID_PARTITION;
    case REG_WINDOW_OUTSIDE_PARTITION: return REG_ERR_OUTSIDE_PARTITION;
    default: return REG_ERR_UNKNOWN;
  }
}

// Maps register access codes to REG_ERR_ values; a refused PSR window pointer becomes the
// invalid-window-pointer message.
int access_error(int rc) {
  switch (rc) {
    case REG_ACCESS_OK: return REG_ERR_NONE;
    case REG_ACCESS_NOT_AVAILABLE: return REG_ERR_NO_SUCH_REGISTER;
    case REG_ACCESS_INVALID_WINDOW: return REG_ERR_INVALID_WINDOW_POINTER;
    default: return REG_ERR_UNKNOWN;
  }
}

// The register of a window register name: globals directly, the others in
// the window (the current one for -1) once it is available.
int window_register_slot(const cpu_state *cpu, const reg_name &name, uint32_t **slot) {
  // Indices 0-7 are globals, the same in every window, so the window is never checked for them:
  // "w99g3" reads g3.
  if (name.index < 8) {
    *slot = const_cast<uint32_t *>(&cpu->g[name.index]);
    return REG_ERR_NONE;
  }
  const uint32_t window = name.window < 0 ? cwp(cpu) : static_cast<uint32_t>(name.window);
  const int check = reg_window_check(cpu, window);
  if (check != REG_WINDOW_OK) return window_error(check);
  *slot = cpu->wmaps[window][name.index];
  return *slot ? REG_ERR_NONE : REG_ERR_WINDOW_NOT_AVAILABLE;
}

int read_special(cpu_state *cpu, uint32_t number, uint32_t *value) {
  // The MMU cases dereference mmu; read_register_by_number and write_register_by_number reach them
  // only after register_number_available has confirmed cpu->mmu.
  mmu_state *mmu = cpu->mmu;
  switch (number) {
    case REGNUM_Y: *value = cpu->y; return 0;
    case REGNUM_PSR: *value = cpu->psr; return 0;
    case REGNUM_WIM: *value = cpu->wim; return 0;
    // Reads mask low bits: TBR's low 4 and PC's and nPC's low 2, so a stored 0x1003 reads as
    // 0x1000.
    case REGNUM_TBR: *value = cpu->tbr & ~0xfu; return 0;
    case REGNUM_PC: *value = cpu->pc & ~3u; return 0;
    case REGNUM_NPC: *value = cpu->npc & ~3u; return 0;
    case REGNUM_FSR: *value = cpu->fsr; return 0;
    case REGNUM_ASR16: *value = cpu->asr16; return 0;
    case REGNUM_ASR17: *value = cpu->asr17; return 0;
    case REGNUM_ASR20: *value = asr20_read(cpu); return 0;
    case REGNUM_ASR22: *value = asr22_read(cpu); return 0;
    case REGNUM_ASR23: *value = asr23_read(); return 0;
    case REGNUM_MMUCTRL: *value = mmu_control_read(mmu); return 0;
    case REGNUM_MMUCTX: *value = mmu->context; return 0;
    case REGNUM_MMUCTXPTR: *value = mmu->context_table_pointer; return 0;
    case REGNUM_MMUFSR: *value = mmu_fault_status_read(mmu); return 0;
    case REGNUM_MMUFAR: *value = mmu_fault_address_read(mmu); return 0;
    case REGNUM_CCTRL: *value = cache_config_read(cpu, 0); return 0;
    case REGNUM_ICFG: *value = cache_config_read(cpu, CACHE_CONFIG_ICFG); return 0;
    case REGNUM_DCFG: *value = cache_config_read(cpu, CACHE_CONFIG_DCFG); return 0;
    default: return REG_ACCESS_NOT_AVAILABLE;
  }
}

int write_psr(cpu_state *cpu, uint32_t value) {
  // The new CWP field may not exceed the partition's last window; in that case nothing is written.
  if ((value & PSR_CWP) > cpu->last_window) return REG_ACCESS_INVALID_WINDOW;
  cpu_write_psr(cpu, value);
  return REG_ACCESS_OK;
}

int write_special(cpu_state *cpu, uint32_t number, uint32_t value) {
  mmu_state *mmu = cpu->mmu;
  switch (number) {
    case REGNUM_Y: cpu->y = value; return 0;
    case REGNUM_PSR: return write_psr(cpu, value);
    case REGNUM_WIM: cpu_set_wim(cpu, value); return 0;
    case REGNUM_TBR: cpu->tbr = value & ~0xfu; return 0;
    case REGNUM_PC: cpu->pc = value & ~3u; return 0;
    case REGNUM_NPC: cpu->npc = value & ~3u; return 0;
    case REGNUM_FSR: fsr_write(cpu, value); return 0;
    case REGNUM_ASR16: asr16_write(cpu, value); return 0;
    case REGNUM_ASR17: asr17_write(cpu, value); return 0;
    case REGNUM_ASR20: asr20_write(cpu, value); return 0;
    case REGNUM_ASR22: asr22_write(cpu, value); return 0;
    // Success is still returned, so a write to ASR23 shows no error.
    case REGNUM_ASR23: return 0;  // the counter is read-only
    case REGNUM_MMUCTRL: mmu_control_write(mmu, value); return 0;
    case REGNUM_MMUCTX: mmu_register_write(mmu, MMU_REG_CONTEXT, value); return 0;
    case REGNUM_MMUCTXPTR: mmu_register_write(mmu, MMU_REG_CONTEXT_TABLE, value); return 0;
    case REGNUM_MMUFSR: mmu_fault_status_write(mmu, value); return 0;
    case REGNUM_MMUFAR: mmu_fault_address_write(mmu, value); return 0;
    case REGNUM_CCTRL: cache_control_write(cpu, 0, value); return 0;
    case REGNUM_ICFG: cache_control_write(cpu, CACHE_CONFIG_ICFG, value); return 0;
    case REGNUM_DCFG: cache_control_write(cpu, CACHE_CONFIG_DCFG, value); return 0;
    default: return REG_ACCESS_NOT_AVAILABLE;
  }
}

bool name_available(const cpu_state *cpu, const special_register_name &r) {
  // FSR reads are refused without an FPU although writes are accepted.
  return register_number_available(cpu, static_cast<uint32_t>(r.number)) &&
         (r.number != REGNUM_FSR || has_fpu());
}

int listing_reader(cpu_state *cpu, int number, uint32_t *value) {
  // Negative numbers are refused before the cast, which would turn them into huge unsigned
  // numbers.
  if (number < 0) return REG_ACCESS_NOT_AVAILABLE;
  return read_register_by_number(cpu, static_cast<uint32_t>(number), value);
}

}  // namespace

// ---------------------------------------------------------------------------
// By number

const special_register_name special_register_names[] = {
    {64, "y", nullptr},       {65, "psr", nullptr},    {66, "wim", nullptr},
    {67, "tbr", nullptr},     {68, "pc", nullptr},     {69, "npc", nullptr},
    {70, "fsr", nullptr},     {71, "csr", nullptr},    {72, "asr16", nullptr},
    {73, "asr17", nullptr},   {74, "asr18", nullptr},  {75, "asr19", nullptr},
    {76, "asr20", nullptr},   {77, "asr21", nullptr},  {78, "asr22", nullptr},
    {79, "asr23", nullptr},   {80, "asr24", nullptr},  {81, "asr25", nullptr},
    {82, "asr26", nullptr},   {83, "asr27", nullptr},  {84, "asr28", nullptr},
    {85, "asr29", nullptr},   {86, "asr30", nullptr},  {87, "asr31", nullptr},
    {88, "mmuctrl", nullptr}, {89, "mmuctx", nullptr}, {90, "mmuctxptr", "mmuctp"},
    {91, "mmufsr", nullptr},  {92, "mmufar", nullptr}, {93, "cctrl", "ccr"},
    {94, "icfg", nullptr},    {95, "dcfg", nullptr},   {-1, nullptr, nullptr},
};

bool register_number_available(const cpu_state *cpu, uint32_t number) {
  // Window and single FPU numbers pass here whether or not there is an FPU; only
  // write_register_by_number checks for one.
  if (number < REGNUM_Y) return true;
  switch (number) {
    case REGNUM_Y:
    case REGNUM_PSR:
    case REGNUM_WIM:
    case REGNUM_TBR:
    case REGNUM_PC:
    case REGNUM_NPC:
    case REGNUM_FSR:
    case REGNUM_ASR16:
    case REGNUM_ASR17: return true;
    // ASR20 needs rfpart, and ASR22 and ASR23 need upcounter; the MMU registers need both an MMU
    // in the memory configuration and one attached to this processor.
    case REGNUM_ASR20: return core_config().rfpart != 0;
    case REGNUM_ASR22:
    case REGNUM_ASR23: return core_config().upcounter != 0;
    case REGNUM_MMUCTRL:
    case REGNUM_MMUCTX:
    case REGNUM_MMUCTXPTR:
    case REGNUM_MMUFSR:
    case REGNUM_MMUFAR: return has_mmu() && cpu->mmu;
    // CCTRL exists when either cache does; ICFG and DCFG each need their own cache.
    case REGNUM_CCTRL: return cache_exists(cpu->icache) || cache_exists(cpu->dcache);
    case REGNUM_ICFG: return cache_exists(cpu->icache);
    case REGNUM_DCFG: return cache_exists(cpu->dcache);
    default: return false;  // csr, asr18, asr19, asr21, asr24-asr31 and beyond 95
  }
}

int read_register_by_number(cpu_state *cpu, uint32_t number, uint32_t *value) {
  *value = 0;
  if (number < REGNUM_F0) {
    if (!cpu->cur) return REG_ACCESS_NOT_AVAILABLE;
    *value = *cpu->cur[number];
    return REG_ACCESS_OK;
  }
  if (number < REGNUM_Y) {
    *value = freg_single(cpu, number - REGNUM_F0);
    return REG_ACCESS_OK;
  }
  if (number == REGNUM_FSR && !has_fpu()) return REG_ACCESS_NOT_AVAILABLE;
  if (!register_number_available(cpu, number)) return REG_ACCESS_NOT_AVAILABLE;
  const int rc = read_special(cpu, number, value);
  if (rc != REG_ACCESS_OK) *value = 0;
  return rc;
}

int write_register_by_number(cpu_state *cpu, uint32_t number, uint32_t value) {
  // Writes to g0 report success and change nothing.
  if (number == REGNUM_G0) return REG_ACCESS_OK;
  if (number < REGNUM_F0) {
    if (!cpu->cur) return REG_ACCESS_NOT_AVAILABLE;
    *cpu->cur[number] = value;
    return REG_ACCESS_OK;
  }
  if (number < REGNUM_Y) {
    if (!has_fpu()) return REG_ACCESS_NOT_AVAILABLE;
    freg_set_single(cpu, number - REGNUM_F0, value);
    return REG_ACCESS_OK;
  }
  if (!register_number_available(cpu, number)) return REG_ACCESS_NOT_AVAILABLE;
  return write_special(cpu, number, value);
}

int gdb_register_write(cpu_state *cpu, uint32_t number, uint32_t value) {
  return write_register_by_number(cpu, number, value);
}

// Failures give 0, which cannot be told apart from a register holding 0.
uint32_t register_value_by_number(cpu_state *cpu, uint32_t number) {
  uint32_t value = 0;
  return read_register_by_number(cpu, number, &value) == REG_ACCESS_OK ? value : 0;
}

// ---------------------------------------------------------------------------
// Names

int special_register_number(const char *name) {
  if (!name) return -1;
  // The walk stops at the entry numbered -1; names and aliases both match, so "ccr" gives 93.
  for (const special_register_name *r = special_register_names; r->number >= 0; ++r)
    if (std::strcmp(r->name, name) == 0 || (r->alias && std::strcmp(r->alias, name) == 0))
      return r->number;
  return -1;
}

int reg_window_index(const char *name) {
  if (!name || !*name) return -1;
  if (std::strcmp(name, "sp") == 0) return REGNUM_SP;
  if (std::strcmp(name, "fp") == 0) return REGNUM_FP;
  // After "r" comes a decimal 0-31: "r31" is 31, while "r32" and a bare "r" give -1.
  if (name[0] == 'r') {
    const int64_t n = small_decimal(name + 1);
    return n >= 0 && n < NUM_WINDOW_REGISTERS ? static_cast<int>(n) : -1;
  }
  // Otherwise exactly two characters, a bank letter and a digit 0-7: "o2" is 10, "l3" 19, "i7" 31;
  // a one-letter name fails because name[1] is the terminator.
  if (name[1] < '0' || name[1] > '7' || name[2] != '\0') return -1;
  const int n = name[1] - '0';
  switch (name[0]) {
    case 'g': return n;
    case 'o': return 8 + n;
    case 'l': return 16 + n;
    case 'i': return 24 + n;
    default: return -1;
  }
}

std::string register_names_available(const cpu_state *cpu) {
  std::string names;
  // Names and aliases of the available special registers, in table order with one space between,
  // such as "mmuctxptr mmuctp"; reg_completion_names splits this string again.
  for (const special_register_name *r = special_register_names; r->number >= 0; ++r) {
    if (!name_available(cpu, *r)) continue;
    for (const char *n : {r->name, r->alias}) {
      if (!n) continue;
      if (!names.empty()) names += ' ';
      names += n;
    }
  }
  return names;
}

int reg_window_check(const cpu_state *cpu, uint32_t window) {
  // Checks run in this order: a window past the physical count, then a partition that does not fit
  // (8 windows with part_offset 4 and last_window 4 fail), then a window past the partition's
  // last.
  if (window >= cpu->nwindows) return REG_WINDOW_NOT_AVAILABLE;
  if (cpu->part_offset + cpu->last_window >= cpu->nwindows) return REG_WINDOW_INVALID_PARTITION;
  if (window > cpu->last_window) return REG_WINDOW_OUTSIDE_PARTITION;
  return REG_WINDOW_OK;
}

int reg_window_values(const cpu_state *cpu, uint32_t window, uint32_t out[32]) {
  const int check = reg_window_check(cpu, window);
  if (check != REG_WINDOW_OK) return check;
  uint32_t *const *map = cpu->wmaps[window];
  // map[8] is the first windowed register; a null one means the window has no registers mapped.
  if (!map[8]) return REG_WINDOW_NOT_AVAILABLE;
  uint32_t r[32];
  // Globals fill slots 0-7 and the window's registers fill 8-31 before window_registers_shown
  // fills out from them.
  for (uint32_t k = 0; k < 32; ++k) r[k] = k < 8 ? cpu->g[k] : *map[k];
  window_registers_shown(r, out);
  return REG_WINDOW_OK;
}

const char *reg_error_format(int error) {
  switch (error) {
    // Each format takes the register text through one %s; REG_ERR_NONE gives an empty format.
    case REG_ERR_NO_SUCH_REGISTER: return "No such register: %s";
    case REG_ERR_INVALID_WINDOW_POINTER: return "Cannot set invalid window pointer (%s)";
    case REG_ERR_WINDOW_NOT_AVAILABLE: return "Window not available (%s)";
    case REG_ERR_INVALID_PARTITION: return "Invalid register partitioning (%s)";
    case REG_ERR_OUTSIDE_PARTITION: return "Window outside of partition (%s)";
    case REG_ERR_CANNOT_SET: return "Cannot set %s";
    case REG_ERR_NONE: return "";
    default: return "Unknown error (%s)";
  }
}

int reg_name_parse(const cpu_state *cpu, const char *text, reg_name *out) {
  // Forms are tried in order: special names, window registers, f/d numbers, then w-prefixed names,
  // so "fsr" is special and "fp" a window register, never an FPU one.
  if (!text || !*text) return REG_ERR_NO_SUCH_REGISTER;
  const int special = special_register_number(text);
  if (special >= 0) {
    *out = reg_name{reg_name_kind::special, -1, static_cast<uint32_t>(special)};
    return REG_ERR_NONE;
  }
  const int index = reg_window_index(text);
  if (index >= 0) {
    *out = reg_name{reg_name_kind::window_register, -1, static_cast<uint32_t>(index)};
    return REG_ERR_NONE;
  }
  // f takes 0-31 and d takes 0-15, so "d16" and "f32" fail; without an FPU no f or d name exists.
  if (text[0] == 'f' || text[0] == 'd') {
    const bool single = text[0] == 'f';
    const int64_t n = small_decimal(text + 1);
    if (!has_fpu() || n < 0 || n >= (single ? NUM_FP_REGISTERS : NUM_FP_DOUBLES))
      return REG_ERR_NO_SUCH_REGISTER;
    *out = reg_name{single ? reg_name_kind::single_fp : reg_name_kind::double_fp, -1,
                    static_cast<uint32_t>(n)};
    return REG_ERR_NONE;
  }
  // A "w" with digits names a window, and the rest must be a window register name: "w3l2" is
  // window 3, index 18, "w3sp" is window 3's REGNUM_SP, and "w3" alone is the whole window.
  if (text[0] == 'w' && std::isdigit(static_cast<unsigned char>(text[1]))) {
    size_t digits = 1;
    while (std::isdigit(static_cast<unsigned char>(text[1 + digits]))) ++digits;
    const std::string number(text + 1, digits);
    // small_decimal caps long digit runs at 0xffffffff, which the next line lowers to
    // MAX_NWINDOWS.
    const int64_t window = small_decimal(number.c_str());
    // Windows beyond any processor's count are still names: "Window not available".
    const int32_t w = window > MAX_NWINDOWS ? MAX_NWINDOWS : static_cast<int32_t>(window);
    const char *rest = text + 1 + digits;
    if (*rest == '\0') {
      *out = reg_name{reg_name_kind::whole_window, w, 0};
      return REG_ERR_NONE;
    }
    const int r = reg_window_index(rest);
    if (r < 0) return REG_ERR_NO_SUCH_REGISTER;
    *out = reg_name{reg_name_kind::window_register, w, static_cast<uint32_t>(r)};
    return REG_ERR_NONE;
  }
  (void)cpu;
  return REG_ERR_NO_SUCH_REGISTER;
}

bool reg_value_parse(const reg_name &name, const char *text, uint64_t *bits) {
  if (!text) return false;
  // A d register takes a strict 64-bit integer as raw bits, or else floating text stored as double
  // bits.
  if (name.kind == reg_name_kind::double_fp) {
    uint64_t v = 0;
    double d = 0;
    if (parse_u64_strict(text, &v) == 0) {
      *bits = v;
      return true;
    }
    if (!parse_double(text, &d)) return false;
    *bits = register_double_bits(d);
    return true;
  }
  // Other registers take a strict 32-bit integer first; only single FPU registers also accept
  // floating text, so for f3 "1" stores raw bits 1 while "1.0" stores the bits of 1.0f.
  uint32_t v = 0;
  if (parse_u32_strict(text, &v) == 0) {
    *bits = v;
    return true;
  }
  double d = 0;
  if (name.kind != reg_name_kind::single_fp || !parse_double(text, &d)) return false;
  *bits = register_float_bits(static_cast<float>(d));
  return true;
}

int reg_name_read(cpu_state *cpu, const reg_name &name, uint64_t *bits) {
  *bits = 0;
  switch (name.kind) {
    case reg_name_kind::window_register: {
      uint32_t *slot = nullptr;
      const int rc = window_register_slot(cpu, name, &slot);
      if (rc == REG_ERR_NONE) *bits = *slot;
      return rc;
    }
    case reg_name_kind::whole_window:
      return window_error(reg_window_check(cpu, static_cast<uint32_t>(name.window)));
    case reg_name_kind::special: {
      uint32_t v = 0;
      const int rc = read_register_by_number(cpu, name.index, &v);
      *bits = v;
      return access_error(rc);
    }
    // No FPU check is made here; reg_name_parse gives no f or d names without an FPU.
    case reg_name_kind::single_fp: *bits = freg_single(cpu, name.index); return REG_ERR_NONE;
    // d registers pair singles: d3 reads from single index 6.
    case reg_name_kind::double_fp: *bits = freg_double(cpu, 2 * name.index); return REG_ERR_NONE;
  }
  return REG_ERR_UNKNOWN;
}

int reg_name_write(cpu_state *cpu, const reg_name &name, uint64_t bits) {
  // 32-bit registers take the low word of bits.
  const uint32_t low = static_cast<uint32_t>(bits);
  switch (name.kind) {
    case reg_name_kind::window_register: {
      // g0, in any window, is refused with CANNOT_SET here, while write_register_by_number accepts
      // and ignores it.
      if (name.index == REGNUM_G0) return REG_ERR_CANNOT_SET;
      uint32_t *slot = nullptr;
      const int rc = window_register_slot(cpu, name, &slot);
      if (rc == REG_ERR_NONE) *slot = low;
      return rc;
    }
    case reg_name_kind::whole_window: return REG_ERR_CANNOT_SET;
    case reg_name_kind::special:
      return access_error(write_register_by_number(cpu, name.index, low));
    case reg_name_kind::single_fp:
      return access_error(write_register_by_number(cpu, REGNUM_F0 + name.index, low));
    case reg_name_kind::double_fp: {
      // The high word goes to the even single and the low word to the odd one, so d1 =
      // 0x3ff0000000000000 writes 0x3ff00000 to f2 and 0 to f3; if the first write fails, the
      // second is not tried.
      const int rc = write_register_by_number(cpu, REGNUM_F0 + 2 * name.index,
                                              static_cast<uint32_t>(bits >> 32));
      if (rc != REG_ACCESS_OK) return access_error(rc);
      return access_error(write_register_by_number(cpu, REGNUM_F0 + 2 * name.index + 1, low));
    }
  }
  return REG_ERR_UNKNOWN;
}

// ---------------------------------------------------------------------------
// FPU registers as numbers

float register_bits_float(uint32_t bits) {
  // These conversions copy bits unchanged, with no numeric conversion: bits 0x3f800000 give 1.0f.
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

double register_bits_double(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

uint32_t register_float_bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

uint64_t register_double_bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool float_bits_denormal(uint32_t bits) {
  // Denormal means an exponent field of 0 with a nonzero fraction, so zero itself is not denormal.
  return (bits & 0x7f800000u) == 0 && (bits & 0x007fffffu) != 0;
}

bool double_bits_denormal(uint64_t bits) {
  return (bits & 0x7ff0000000000000ull) == 0 && (bits & 0x000fffffffffffffull) != 0;
}

// ---------------------------------------------------------------------------
// Completion names

std::vector<std::string> reg_completion_names(const cpu_state *cpu, reg_list_option option) {
  // sp and fp come first, then r0-r31 for the r and wr options, then g, i, l and o 0-7,
  // interleaved by number.
  std::vector<std::string> names{"sp", "fp"};
  char text[32];
  auto add = [&names, &text](const char *format, auto... args) {
    std::snprintf(text, sizeof text, format, args...);
    names.emplace_back(text);
  };
  const bool with_r = option == reg_list_option::r || option == reg_list_option::wr;
  if (with_r)
    for (int i = 0; i < 32; ++i) add("r%d", i);
  for (int i = 0; i < 8; ++i) {
    add("g%d", i);
    add("i%d", i);
    add("l%d", i);
    add("o%d", i);
  }
  // Only windows that reg_window_check accepts and that lie below MAX_NWINDOWS are listed. plain
  // and r add just "w<k>"; the others add w<k>sp and w<k>fp, then either w<k>r0-31 for wr or
  // w<k>i/l/o 0-7, with w<k>g as well for wg.
  for (uint32_t k = 0; k < cpu->nwindows && k < MAX_NWINDOWS; ++k) {
    if (reg_window_check(cpu, k) != REG_WINDOW_OK) continue;
    add("w%d", static_cast<int>(k));
    if (option == reg_list_option::plain || option == reg_list_option::r) continue;
    add("w%dsp", static_cast<int>(k));
    add("w%dfp", static_cast<int>(k));
    if (option == reg_list_option::wr) {
      for (int i = 0; i < 32; ++i) add("w%dr%d", static_cast<int>(k), i);
    } else {
      for (int i = 0; i < 8; ++i) {
        if (option == reg_list_option::wg) add("w%dg%d", static_cast<int>(k), i);
        add("w%di%d", static_cast<int>(k), i);
        add("w%dl%d", static_cast<int>(k), i);
        add("w%do%d", static_cast<int>(k), i);
      }
    }
  }
  // f0-f31 and d0-d15 are listed only with an FPU, matching reg_name_parse.
  if (has_fpu()) {
    for (int i = 0; i < 32; ++i) add("f%d", i);
    for (int i = 0; i < 16; ++i) add("d%d", i);
  }
  const std::string specials = register_names_available(cpu);
  size_t start = 0;
  // Splits the space-separated special names; an empty string adds nothing.
  while (start < specials.size()) {
    size_t end = specials.find(' ', start);
    if (end == std::string::npos) end = specials.size();
    names.emplace_back(specials.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// ---------------------------------------------------------------------------
// The older word's setter

void reg_set_by_name(cpu_state *cpu, const char *name, const char *value_text) {
  uint32_t value = 0;
  // The value must be a strict 32-bit integer; unlike reg_value_parse, no floating text is
  // accepted.
  if (!value_text || !*value_text || parse_u32_strict(value_text, &value) != 0) {
    sim_printf("syntax error: cannot parse %s as an integer\n", value_text ? value_text : "");
    return;
  }
  auto show = [name](uint32_t v) {
    sim_printf("%s = %d (0x%08x)\n", name, static_cast<int32_t>(v), v);
  };
  // Writes through write_special and prints what reads back, so masking shows: setting pc to
  // 0x1003 prints 0x1000.
  auto set_number = [cpu, &show](uint32_t number, uint32_t v) {
    write_special(cpu, number, v);
    uint32_t now = 0;
    read_special(cpu, number, &now);
    show(now);
  };

  if (std::strcmp(name, "psr") == 0) {
    // Same window-pointer limit as write_psr, but with its own message.
    if ((value & PSR_CWP) > cpu->last_window) {
      sim_printf("cannot set window pointer > %d\n", static_cast<int>(cpu->last_window));
      return;
    }
    set_number(REGNUM_PSR, value);
    return;
  }
  static constexpr struct {
    const char *name;
    uint32_t number;
  } kPlain[] = {{"tbr", REGNUM_TBR},
                {"wim", REGNUM_WIM},
                {"y", REGNUM_Y},
                {"pc", REGNUM_PC},
                {"npc", REGNUM_NPC}};
  for (const auto &r : kPlain) {
    if (std::strcmp(name, r.name) == 0) {
      set_number(r.number, value);
      return;
    }
  }
  // FSR is written without an FPU check.
  if (std::strcmp(name, "fsr") == 0) {
    fsr_write(cpu, value);
    show(cpu->fsr);
    return;
  }
  if (std::strcmp(name, "g0") == 0) {
    sim_printf("cannot set g0\n");
    return;
  }
  // Names starting with "r" are not taken here, and index 0, sp and fp are excluded, leaving g1-g7
  // and the o, l and i registers, written through cur.
  const int index = name[0] != 'r' ? reg_window_index(name) : -1;
  if (index > 0 && index < 32 && std::strcmp(name, "sp") != 0 && std::strcmp(name, "fp") != 0) {
    *cpu->cur[index] = value;
    show(*cpu->cur[index]);
    return;
  }
  // An f followed by one or two characters that form a decimal 0-31.
  if (name[0] == 'f' && name[1] != '\0' && (name[2] == '\0' || name[3] == '\0')) {
    const int64_t n = small_decimal(name + 1);
    if (n >= 0 && n < NUM_FP_REGISTERS) {
      freg_set_single(cpu, static_cast<uint32_t>(n), value);
      show(freg_single(cpu, static_cast<uint32_t>(n)));
      return;
    }
  }
  // asr20 needs rfpart, and asr22 and asr23 need upcounter; without these settings the names fall
  // through to "no such register".
  if (std::strcmp(name, "asr20") == 0 && core_config().rfpart) {
    asr20_write(cpu, value);
    show(asr20_read(cpu));
    return;
  }
  if (std::strcmp(name, "asr22") == 0 && core_config().upcounter) {
    asr22_write(cpu, value);
    show(asr22_read(cpu));
    return;
  }
  if (std::strcmp(name, "asr23") == 0 && core_config().upcounter) {
    sim_printf("cannot set register %s\n", name);
    return;
  }
  // Any other name ends here, including the MMU and cache registers.
  sim_printf("no such register: %s\n", name);
}

void registers_install() { register_listing_set_cpu_reader(listing_reader); }
