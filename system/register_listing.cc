// Register listings and register variables.
#include "system/register_listing.h"

#include <tcl.h>

#include <cstdio>
#include <string>

#include "core/cpu.h"
#include "core/cpu_config.h"
#include "core/machine.h"
#include "core/output.h"
#include "core/system_ops.h"
#include "lib/util/varmgr.h"
#include "regs/registers/cpu_regs.h"
#include "system/device_registry.h"
#include "system/machine.h"

namespace {

// Stays null until register_listing_set_cpu_reader installs a reader; until then cpu_read_register
// falls back to cpu_state_register.
cpu_register_reader_fn cpu_reader = nullptr;

uint32_t field_value(const register_field *f, uint32_t value) {
  // Widths of 32 or more return the whole word, which also avoids shifting by 32, undefined for a
  // 32-bit value.
  if (f->width >= 32) return value;
  // Shift 4 with width 3 on 0xF0 gives (0xF0 >> 4) & 7 = 7.
  return (value >> f->shift) & ((1u << f->width) - 1u);
}

// Only listed registers that also have a value callback can be read, printed or written by path.
bool has_value(const register_desc *reg) { return regs_is_listed(reg) && reg->value; }

// The register fields of cpu_state, for when no register reader is installed.
int cpu_state_register(cpu_state *cpu, uint32_t number, uint32_t *value) {
  const system_ops &ops = the_system_ops();
  switch (number) {
    case CPU_REGNUM_PSR: *value = cpu->psr; return 0;
    case CPU_REGNUM_FSR: *value = cpu->fsr; return 0;
    case CPU_REGNUM_ASR17: *value = cpu->asr17; return 0;
    case CPU_REGNUM_CCR: *value = cpu->ccr; return 0;
    case CPU_REGNUM_ASR20:
      // ASR20 exists only with rfpart configured and a read hook installed; otherwise it is
      // reported unavailable.
      if (!core_config().rfpart || !ops.asr20_read) return 1;
      *value = ops.asr20_read(cpu);
      return 0;
    case CPU_REGNUM_ASR22:
      if (!core_config().upcounter || !ops.asr22_read) return 1;
      *value = ops.asr22_read(cpu);
      return 0;
    case CPU_REGNUM_ASR23:
      if (!core_config().upcounter || !ops.asr23_read) return 1;
      *value = ops.asr23_read();
      return 0;
    default: return 1;
  }
}

}  // namespace

void regs_print_register(const register_desc *reg, const reg_print_options *o) {
  if (!reg || !reg->value) return;
  // The flag covers only this value callback and is cleared before any printing.
  register_listing_active() = 1;
  const uint32_t value = reg->value(reg->user, reg->address);
  register_listing_active() = 0;
  // A register with an empty description is still read, but nothing is printed.
  if (reg->desc[0] == '\0') return;

  // No-write registers print 14 blanks, the width of four spaces plus "0x%08x", so the columns
  // stay aligned.
  if (reg->no_write)
    sim_printf("              ");
  else
    sim_printf("    0x%08x", reg->address);
  if (o->decimal)
    sim_printf("  %-39s %10u\n", reg->desc, value);
  else
    sim_printf("  %-39s 0x%0*x\n", reg->desc, static_cast<int>((reg->width + 3) / 4), value);

  // A field list ends at an entry of width 0; an empty list prints nothing more.
  if (!o->show_fields || !reg->fields || reg->fields[0].width == 0) return;
  for (const register_field *f = reg->fields; f->width != 0; ++f) {
    // Fields without a name are skipped, here and in the Tcl list and the variables.
    if (f->name[0] == '\0') continue;
    // One-bit fields show their bit number; wider ones show high:low, so shift 4 with width 3
    // prints 6:4.
    if (f->width == 1)
      sim_printf("    %2d   ", static_cast<int>(f->shift));
    else
      sim_printf("    %2d:%-2d", static_cast<int>(f->shift + f->width - 1),
                 static_cast<int>(f->shift));
    if (o->decimal)
      sim_printf("  %-16s  %10u  %-39s\n", f->name, field_value(f, value), f->desc);
    else
      sim_printf("  %-16s  0x%-8x  %-39s\n", f->name, field_value(f, value), f->desc);
  }
  sim_printf("\n");
}

void regs_print_list(const register_list list, const reg_print_options *o) {
  if (!list) return;
  // The list ends at a null pointer, and registers without a value callback are skipped.
  for (size_t i = 0; list[i]; ++i)
    if (has_value(list[i])) regs_print_register(list[i], o);
}

void regs_print_one(const register_desc *reg, const reg_print_options *o) {
  if (regs_is_listed(reg)) regs_print_register(reg, o);
}

void register_info_list_append(Tcl_Interp *interp, Tcl_Obj *list, const char *device_name,
                               const register_desc *reg, const reg_print_options *o) {
  if (!list || !regs_is_listed(reg)) return;
  const std::string name = std::string(device_name) + "::" + reg->name;
  // With no option set, the entry is the bare name string rather than a sublist.
  if (!o->show_fields && !o->addresses && !o->descriptions) {
    Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(name.c_str(), -1));
    return;
  }
  Tcl_Obj *entry = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(interp, entry, Tcl_NewStringObj(name.c_str(), -1));
  if (o->addresses) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", reg->address);
    Tcl_ListObjAppendElement(interp, entry, Tcl_NewStringObj(text, -1));
  }
  if (o->descriptions) Tcl_ListObjAppendElement(interp, entry, Tcl_NewStringObj(reg->desc, -1));
  if (o->show_fields && reg->fields) {
    for (const register_field *f = reg->fields; f->width != 0; ++f) {
      if (f->name[0] == '\0') continue;
      const std::string field = name + "::" + f->name;
      Tcl_ListObjAppendElement(interp, entry, Tcl_NewStringObj(field.c_str(), -1));
      if (o->addresses) {
        // With addresses on, each field is followed by a {shift width} pair.
        Tcl_Obj *bits[2] = {Tcl_NewWideIntObj(f->shift), Tcl_NewWideIntObj(f->width)};
        Tcl_ListObjAppendElement(interp, entry, Tcl_NewListObj(2, bits));
      }
      if (o->descriptions) Tcl_ListObjAppendElement(interp, entry, Tcl_NewStringObj(f->desc, -1));
    }
  }
  Tcl_ListObjAppendElement(interp, list, entry);
}

uint32_t read_word_be(void *, uint32_t address) {
  unsigned char b[4] = {0, 0, 0, 0};
  // A missing hook or a short read gives 0, which looks the same as a stored zero.
  if (!the_system_ops().debug_mem_read || the_system_ops().debug_mem_read(address, b, 4) != 4)
    return 0;
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

uint32_t regs_read_by_path(void *owner, const register_list list, const char *path) {
  register_desc *reg;
  register_field *field;
  regs_resolve_path(list, path, &reg, &field);
  if (!has_value(reg)) return 0;
  // A field that was named but does not exist reads as nothing rather than the register.
  if (field && field->width == 0) return 0;
  // The read passes the caller's owner, whereas the listing passes reg->user.
  const uint32_t value = reg->value(owner, reg->address);
  if (field && field->width < 32) return field_value(field, value);
  return value;
}

int regs_write_by_path(void *owner, uint32_t value, const register_list list, const char *path) {
  register_desc *reg;
  register_field *field;
  regs_resolve_path(list, path, &reg, &field);
  if (!has_value(reg)) return 1;
  if (field && field->width == 0) return 1;
  // A field write is read-modify-write. Shift 4, width 3, value 5 on current 0xFF gives mask 0x70
  // and a result of 0x50 | 0x8F = 0xDF.
  if (field) {
    const uint32_t current = reg->value(owner, reg->address);
    uint32_t mask;
    if (field->width >= 32)
      mask = 0xFFFFFFFFu;
    else if (field->width == 1)
      mask = 1u << field->shift;
    else
      mask = ((1u << field->width) - 1u) << field->shift;
    const uint32_t shifted = field->width >= 32 ? value : value << field->shift;
    value = (shifted & mask) | (current & ~mask);
  }
  // For no-write registers the check comes after the field merge, so a field write still reads the
  // register before it fails.
  if (reg->no_write) return 1;
  // The bytes go out big-endian, the same order read_word_be uses to read them.
  const unsigned char b[4] = {
      static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
      static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  if (!the_system_ops().debug_mem_write) return 1;
  // The debug write answers the bytes written; all four is success.
  return the_system_ops().debug_mem_write(reg->address, b, 4) == 4 ? 0 : 1;
}

void regs_link_variables(varmgr *manager, void *owner, const char *name, const register_list list,
                         const var_accessors &handlers) {
  if (!list) return;
  // Each listed register gets one VAR_UINT32 variable, and each of its named fields one more, all
  // with the same handlers and owner.
  for (size_t i = 0; list[i]; ++i) {
    const register_desc *reg = list[i];
    if (!regs_is_listed(reg)) continue;
    const std::string path = std::string(name) + "::" + reg->name;
    varmgr_add(manager, path.c_str(), VAR_UINT32, 1, handlers, owner);
    if (!reg->fields) continue;
    for (const register_field *f = reg->fields; f->width != 0; ++f) {
      if (f->name[0] == '\0') continue;
      const std::string field = path + "::" + f->name;
      varmgr_add(manager, field.c_str(), VAR_UINT32, 1, handlers, owner);
    }
  }
}

void register_listing_set_cpu_reader(cpu_register_reader_fn fn) { cpu_reader = fn; }

uint32_t cpu_read_register(void *user, uint32_t number) {
  auto *cpu = static_cast<cpu_state *>(user);
  uint32_t value = 0;
  // An installed reader takes precedence over the fields of cpu_state.
  const int rc = cpu_reader ? cpu_reader(cpu, static_cast<int>(number), &value)
                            : cpu_state_register(cpu, number, &value);
  // An unavailable register reads as 0. ICFG and DCFG have no case in cpu_state_register, so
  // without a reader they read 0.
  return rc == 0 ? value : 0;
}

void cpu_register_names(cpu_state *cpu) {
  // The list's shape comes from the processor generation, the core's rfpart and upcounter options
  // and which caches exist.
  cpu_regs_params p{};
  p.generation = cpu->generation;
  p.rfpart = core_config().rfpart ? 1 : 0;
  p.upcounter = core_config().upcounter ? 1 : 0;
  p.cache_ctrl = (cpu->icache || cpu->dcache) ? 1 : 0;
  p.icfg = cpu->icache ? 1 : 0;
  p.dcfg = cpu->dcache ? 1 : 0;
  // A rebuilt list replaces the old one.
  regs_list_free(cpu->reglist);
  // Cleared after freeing, so the builder starts from an empty list and never sees the freed one.
  cpu->reglist = nullptr;
  regs_build_cpu(p, &cpu->reglist);

  static constexpr struct {
    const char *name;
    uint32_t number;
  } kNumbers[] = {
      {"psr", CPU_REGNUM_PSR},     {"fsr", CPU_REGNUM_FSR},     {"asr17", CPU_REGNUM_ASR17},
      {"asr20", CPU_REGNUM_ASR20}, {"asr22", CPU_REGNUM_ASR22}, {"asr23", CPU_REGNUM_ASR23},
      {"ccr", CPU_REGNUM_CCR},     {"icfg", CPU_REGNUM_ICFG},   {"dcfg", CPU_REGNUM_DCFG},
  };
  // Each of these registers present in the built list gets cpu_read_register with the processor as
  // user and its debugger number as address, so value(user, address) becomes a read by number.
  // Names left out of the list, such as asr20 without rfpart, are skipped.
  for (const auto &n : kNumbers) {
    register_desc *reg = regs_find_by_name(cpu->reglist, n.name);
    if (!regs_is_listed(reg)) continue;
    reg->value = cpu_read_register;
    reg->user = cpu;
    reg->address = n.number;
  }
}

void cpus_init_shared_pointer() {
  // Every configured processor points at the same machine-wide word.
  for (int i = 0; i < cpu_count(); ++i) cpu_array()[i].shared_check_flag = &shared_check_flag();
}
