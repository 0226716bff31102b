// A processor's registers by number and by name: numbers 0 to 95 (the
// debugger's numbering for SPARC, with names for every number above 63), used
// by the debugger link, the thread views, the register commands and the
// register listings; the names of the `reg` commands with their aliases,
// window registers of any window, and FPU registers as floats and doubles.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/cpu.h"

enum register_number : uint32_t {
  REGNUM_G0 = 0,
  REGNUM_SP = 14,  // %o6
  REGNUM_O7 = 15,
  REGNUM_FP = 30,  // %i6
  REGNUM_F0 = 32,
  REGNUM_Y = 64,
  REGNUM_PSR = 65,
  REGNUM_WIM = 66,
  REGNUM_TBR = 67,
  REGNUM_PC = 68,
  REGNUM_NPC = 69,
  REGNUM_FSR = 70,
  REGNUM_CSR = 71,
  REGNUM_ASR16 = 72,
  REGNUM_ASR17 = 73,
  REGNUM_ASR18 = 74,
  REGNUM_ASR19 = 75,
  REGNUM_ASR20 = 76,
  REGNUM_ASR21 = 77,
  REGNUM_ASR22 = 78,
  REGNUM_ASR23 = 79,
  REGNUM_ASR24 = 80,
  REGNUM_ASR31 = 87,
  REGNUM_MMUCTRL = 88,
  REGNUM_MMUCTX = 89,
  REGNUM_MMUCTXPTR = 90,
  REGNUM_MMUFSR = 91,
  REGNUM_MMUFAR = 92,
  REGNUM_CCTRL = 93,
  REGNUM_ICFG = 94,
  REGNUM_DCFG = 95,
  REGNUM_COUNT = 96,
};

// Results of the numbered reads and writes.
enum register_access : int {
  REG_ACCESS_OK = 0,
  REG_ACCESS_NOT_AVAILABLE = 1,
  REG_ACCESS_INVALID_WINDOW = 2,  // a PSR whose CWP lies beyond the partition
};

// 0 ok, 1 not available (the value is then 0).
int read_register_by_number(cpu_state *cpu, uint32_t number, uint32_t *value);
// 0 ok, 1 not available, 2 invalid window pointer (PSR only).
int write_register_by_number(cpu_state *cpu, uint32_t number, uint32_t value);
// The debugger link's entry of the same write.
int gdb_register_write(cpu_state *cpu, uint32_t number, uint32_t value);
// The value, 0 when it is not available.
uint32_t register_value_by_number(cpu_state *cpu, uint32_t number);
// Whether the configuration has the register (64-95; lower numbers always).
bool register_number_available(const cpu_state *cpu, uint32_t number);

// The names of 64-95 in number order, ended by number -1; alias or null.
struct special_register_name {
  int32_t number;
  const char *name;
  const char *alias;
};
extern const special_register_name special_register_names[];
// 64-95 for a name or alias (exact, case-sensitive), else -1.
int special_register_number(const char *name);
// Window-relative index 0-31 of sp, fp, gN, oN, lN, iN (N 0-7) and rN (N 0-31); else -1.
int reg_window_index(const char *name);
// The special registers of this configuration with their aliases, one blank
// between them, in table order.
std::string register_names_available(const cpu_state *cpu);

// Whether window N can be shown or changed: 0, -3 not available (N not below
// NWINDOWS), -5 invalid partitioning, -4 outside the partition.
enum reg_window_status : int {
  REG_WINDOW_OK = 0,
  REG_WINDOW_NOT_AVAILABLE = -3,
  REG_WINDOW_OUTSIDE_PARTITION = -4,
  REG_WINDOW_INVALID_PARTITION = -5,
};
int reg_window_check(const cpu_state *cpu, uint32_t window);
// The 32 values of an available window: ins 0-7, locals 0-7, outs 0-7,
// globals 0-7. Returns reg_window_check's code; out is filled only on 0.
int reg_window_values(const cpu_state *cpu, uint32_t window, uint32_t out[32]);

// Names as the `reg` command takes them.
enum class reg_name_kind {
  window_register,  // g1, sp, r9 (current window) or w1i2 (window 1)
  whole_window,     // w3
  special,          // psr, mmuctp, ...
  single_fp,        // f0-f31
  double_fp,        // d0-d15
};
struct reg_name {
  reg_name_kind kind;
  int32_t window;  // -1: the current window
  uint32_t index;  // window register 0-31, special 64-95, fN 0-31, dN 0-15
};

// Errors of the named reads and writes; reg_error_format gives their texts
// with one %s for the name.
enum reg_error : int {
  REG_ERR_NONE = 0,
  REG_ERR_NO_SUCH_REGISTER,
  REG_ERR_INVALID_WINDOW_POINTER,
  REG_ERR_UNKNOWN,
  REG_ERR_WINDOW_NOT_AVAILABLE,
  REG_ERR_INVALID_PARTITION,
  REG_ERR_OUTSIDE_PARTITION,
  REG_ERR_CANNOT_SET,
};
const char *reg_error_format(int error);

// REG_ERR_NONE or REG_ERR_NO_SUCH_REGISTER (also FP names with "-nofpu").
int reg_name_parse(const cpu_state *cpu, const char *text, reg_name *out);
// Whether text is a value for the name: a whole unsigned integer (base prefix
// automatic; the empty text is 0); for fN also a float (its single-precision
// bits), for dN a 64-bit integer or a double. *bits takes the pattern to store.
bool reg_value_parse(const reg_name &name, const char *text, uint64_t *bits);
// The register's bits (dN: f(2N) high, f(2N+1) low). A whole window has no
// single value: its availability code only.
int reg_name_read(cpu_state *cpu, const reg_name &name, uint64_t *bits);
int reg_name_write(cpu_state *cpu, const reg_name &name, uint64_t bits);

// FPU registers as numbers.
float register_bits_float(uint32_t bits);
double register_bits_double(uint64_t bits);
uint32_t register_float_bits(float value);
uint64_t register_double_bits(double value);
// Denormalised: exponent field 0, fraction not 0.
bool float_bits_denormal(uint32_t bits);
bool double_bits_denormal(uint64_t bits);

// The register names that `reg -l` lists for completion, with its option:
// none, -w, -r, -wg or -wr.
enum class reg_list_option { plain, w, r, wg, wr };
std::vector<std::string> reg_completion_names(const cpu_state *cpu, reg_list_option option);

// The older `reg` word's setter: parses the value, sets the register named
// exactly and prints "%s = %d (0x%08x)\n", or why not.
void reg_set_by_name(cpu_state *cpu, const char *name, const char *value_text);

// Lets the register listings read processor registers by number.
void registers_install();
