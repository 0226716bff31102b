// Register listings, Tcl lists of registers and the typed variables that reach
// device registers by name; the processor's own register descriptions.
#pragma once
#include <cstdint>

#include "regs/regs.h"

struct reg_print_options;
struct varmgr;
struct var_accessors;
struct cpu_state;
struct Tcl_Interp;
struct Tcl_Obj;

// The machine's register_listing_active() is 1 while a listing reads a register:
// device read handlers then stay silent and free of side effects (no FIFO pops,
// no access traces). Its shared_check_flag() is the word every configured
// processor points at; nothing sets it.

void regs_print_register(const register_desc *reg, const reg_print_options *o);
void regs_print_list(const register_list list, const reg_print_options *o);
void regs_print_one(const register_desc *reg, const reg_print_options *o);
// Appends "device::register" (or its description sublist) to a Tcl list.
void register_info_list_append(Tcl_Interp *interp, Tcl_Obj *list, const char *device_name,
                               const register_desc *reg, const reg_print_options *o);

// The default value callback of device registers: the word at the address over
// the system's debug read, big-endian; 0 when it cannot be read.
uint32_t read_word_be(void *owner, uint32_t address);

// Paths "device::register" or "device::register::field".
uint32_t regs_read_by_path(void *owner, const register_list list, const char *path);
int regs_write_by_path(void *owner, uint32_t value, const register_list list, const char *path);

// Adds "name::register" and "name::register::field" variables for one device.
void regs_link_variables(varmgr *manager, void *owner, const char *name, const register_list list,
                         const var_accessors &handlers);

// Processor registers in the debugger's numbering.
enum : uint32_t {
  CPU_REGNUM_PSR = 65,
  CPU_REGNUM_FSR = 70,
  CPU_REGNUM_ASR17 = 73,
  CPU_REGNUM_ASR20 = 76,
  CPU_REGNUM_ASR22 = 78,
  CPU_REGNUM_ASR23 = 79,
  CPU_REGNUM_CCR = 93,
  CPU_REGNUM_ICFG = 94,
  CPU_REGNUM_DCFG = 95,
};

// Reads a processor register by number: 0 ok, 1 not available. The register
// commands install theirs; until then the fields of cpu_state that hold the
// registers directly are read.
using cpu_register_reader_fn = int (*)(cpu_state *cpu, int number, uint32_t *value);
void register_listing_set_cpu_reader(cpu_register_reader_fn fn);

void cpu_register_names(cpu_state *cpu);
uint32_t cpu_read_register(void *cpu, uint32_t number);
void cpus_init_shared_pointer();
