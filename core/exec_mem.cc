// Loads, stores, their alternate-space forms and the atomic instructions.
#include <initializer_list>

#include "core/cpu_config.h"
#include "core/exec.h"
#include "core/machine.h"

namespace {

inline int load_word(cpu_state *cpu, uint32_t address, uint32_t *out) {
  // A status of 0 means success, and handlers pass any nonzero status back unchanged.
  return cpu->mem.load(cpu, LOAD_NORMAL, address, out, 0);
}
inline int asi_load(cpu_state *cpu, uint32_t asi, uint32_t address, uint32_t *out, int dword) {
  // Without an installed callback the access reports status 1 and loads nothing.
  if (!the_system_ops().asi_load) return 1;
  return the_system_ops().asi_load(cpu, asi, address, out, dword);
}
inline int asi_store(cpu_state *cpu, uint32_t asi, uint32_t address, const uint32_t *data,
                     int size) {
  if (!the_system_ops().asi_store) return 1;
  return the_system_ops().asi_store(cpu, asi, address, data, size);
}

inline uint32_t byte_of(uint32_t word, uint32_t address) {
  // Byte 0 is the most significant, so address 0x1001 selects bits 23..16.
  return (word >> ((3 - (address & 3)) * 8)) & 0xff;
}
inline uint32_t half_of(uint32_t word, uint32_t address) {
  // Address bit 1 picks the low half. Bit 0 is not looked at; callers check it.
  return (address & 2) ? (word & 0xffff) : (word >> 16);
}
// 0x80 becomes 0xffffff80.
inline uint32_t sext8(uint32_t v) { return static_cast<uint32_t>(static_cast<int8_t>(v)); }
inline uint32_t sext16(uint32_t v) { return static_cast<uint32_t>(static_cast<int16_t>(v)); }

// The register pair of a double-word access; an odd rd names its even partner.
inline uint32_t *pair_even(cpu_state *cpu, uint32_t rd) { return cpu->cur[rd & 0x1e]; }
// rd 5 gives registers 4 and 5, the same as rd 4.
inline uint32_t *pair_odd(cpu_state *cpu, uint32_t rd) { return cpu->cur[(rd & 0x1e) + 1]; }

// Alternate-space forms: supervisor only, register operands only.
inline bool asi_form_ok(cpu_state *cpu) {
  // Privilege is checked before the immediate bit, so user code sees the privileged trap even with
  // an immediate operand.
  if (!supervisor(cpu)) {
    raise_trap(cpu, TT_PRIVILEGED_INSTRUCTION);
    return false;
  }
  if (insn_i(cpu->insn)) {
    raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
    return false;
  }
  return true;
}

inline bool aligned(cpu_state *cpu, uint32_t address, uint32_t mask) {
  // Masks are 0 for bytes, 1 for halves, 3 for words and 7 for double words. On a misaligned
  // address the trap is raised and the handler returns 0 with rd untouched.
  if (address & mask) {
    raise_trap(cpu, TT_MEM_NOT_ALIGNED);
    return false;
  }
  return true;
}

int op_ld(cpu_state *cpu, uint32_t address, uint32_t, uint32_t, uint32_t *rdp) {
  if (!aligned(cpu, address, 3)) return 0;
  uint32_t w;
  const int s = load_word(cpu, address, &w);
  // rd is written only when the load succeeded.
  if (s == 0) *rdp = w;
  return s;
}

template <bool Signed>
int op_ldb(cpu_state *cpu, uint32_t address, uint32_t, uint32_t, uint32_t *rdp) {
  uint32_t w;
  // Bytes need no alignment: the containing word is read and the byte is picked by the address.
  const int s = load_word(cpu, address, &w);
  if (s == 0) *rdp = Signed ? sext8(byte_of(w, address)) : byte_of(w, address);
  return s;
}

template <bool Signed>
int op_ldh(cpu_state *cpu, uint32_t address, uint32_t, uint32_t, uint32_t *rdp) {
  if (!aligned(cpu, address, 1)) return 0;
  uint32_t w;
  const int s = load_word(cpu, address, &w);
  if (s == 0) *rdp = Signed ? sext16(half_of(w, address)) : half_of(w, address);
  return s;
}

int op_ldd(cpu_state *cpu, uint32_t address, uint32_t, uint32_t rd, uint32_t *) {
  if (!aligned(cpu, address, 7)) return 0;
  // Both words come from one double load, and the pair is written only if it succeeded.
  cpu->cycles = 2;
  uint32_t w[2];
  const int s = cpu->mem.load(cpu, LOAD_NORMAL, address, w, 1);
  if (s == 0) {
    *pair_even(cpu, rd) = w[0];
    *pair_odd(cpu, rd) = w[1];
  }
  return s;
}

template <int Size>
int op_st(cpu_state *cpu, uint32_t address, uint32_t asi, uint32_t, uint32_t *rdp) {
  // The store uses the asi passed in, and rdp points at the source register.
  if (!aligned(cpu, address, Size == SIZE_WORD ? 3 : Size == SIZE_HALF ? 1 : 0)) return 0;
  return cpu->mem.store(cpu, asi, address, rdp, Size);
}

int op_std(cpu_state *cpu, uint32_t address, uint32_t asi, uint32_t rd, uint32_t *) {
  if (!aligned(cpu, address, 7)) return 0;
  cpu->cycles = 3;
  // The pair is copied into w first so the store gets two adjacent words.
  const uint32_t w[2] = {*pair_even(cpu, rd), *pair_odd(cpu, rd)};
  return cpu->mem.store(cpu, asi, address, w, SIZE_DOUBLE);
}

// Loads with an explicit ASI. Kind: 0 word, 1 unsigned byte, 2 unsigned half,
// 3 signed byte, 4 signed half.
template <int Kind>
int op_lda(cpu_state *cpu, uint32_t address, uint32_t, uint32_t, uint32_t *rdp) {
  if (!asi_form_ok(cpu)) return 0;
  // Words use mask 3, halves (kinds 2 and 4) mask 1, and bytes none.
  const uint32_t mask = Kind == 0 ? 3 : (Kind == 2 || Kind == 4) ? 1 : 0;
  if (!aligned(cpu, address, mask)) return 0;
  uint32_t w;
  // The ASI comes from the instruction field, not from the asi argument.
  const int s = asi_load(cpu, insn_asi(cpu->insn), address, &w, 0);
  if (s != 0) return s;
  switch (Kind) {
    case 0: *rdp = w; break;
    case 1: *rdp = byte_of(w, address); break;
    case 2: *rdp = half_of(w, address); break;
    case 3: *rdp = sext8(byte_of(w, address)); break;
    default: *rdp = sext16(half_of(w, address)); break;
  }
  return 0;
}

int op_ldda(cpu_state *cpu, uint32_t address, uint32_t, uint32_t rd, uint32_t *) {
  if (!asi_form_ok(cpu)) return 0;
  if (!aligned(cpu, address, 7)) return 0;
  cpu->cycles = 2;
  uint32_t w[2];
  const int s = asi_load(cpu, insn_asi(cpu->insn), address, w, 1);
  if (s == 0) {
    *pair_even(cpu, rd) = w[0];
    *pair_odd(cpu, rd) = w[1];
  }
  return s;
}

template <int Size>
int op_sta(cpu_state *cpu, uint32_t address, uint32_t, uint32_t, uint32_t *rdp) {
  if (!asi_form_ok(cpu)) return 0;
  if (!aligned(cpu, address, Size == SIZE_WORD ? 3 : Size == SIZE_HALF ? 1 : 0)) return 0;
  return asi_store(cpu, insn_asi(cpu->insn), address, rdp, Size);
}

int op_stda(cpu_state *cpu, uint32_t address, uint32_t, uint32_t rd, uint32_t *) {
  if (!asi_form_ok(cpu)) return 0;
  if (!aligned(cpu, address, 7)) return 0;
  cpu->cycles = 3;
  const uint32_t w[2] = {*pair_even(cpu, rd), *pair_odd(cpu, rd)};
  return asi_store(cpu, insn_asi(cpu->insn), address, w, SIZE_DOUBLE);
}

// Atomic load-store unsigned byte: a locked read, then 0xff written.
template <bool Alt>
int op_ldstub(cpu_state *cpu, uint32_t address, uint32_t asi, uint32_t, uint32_t *rdp) {
  if (Alt) {
    if (!asi_form_ok(cpu)) return 0;
    asi = insn_asi(cpu->insn);
  }
  cpu->cycles = 3;
  uint32_t w;
  // The read always goes through asi_load with ASI_LOCKED, even in the plain form. A failed read
  // is tagged MEM_ATOMIC_READ_FAILED, which keeps it apart from a failed write. As a byte access
  // it needs no alignment check.
  int s = asi_load(cpu, asi | ASI_LOCKED, address, &w, 0);
  if (s != 0) return s | MEM_ATOMIC_READ_FAILED;
  const uint32_t old = byte_of(w, address);
  const uint32_t ff = 0xff;
  // The alternate form stores through the ASI callback, the plain form through the memory model.
  s = Alt ? asi_store(cpu, asi, address, &ff, SIZE_BYTE)
          : cpu->mem.store(cpu, asi, address, &ff, SIZE_BYTE);
  trace_mem(cpu, s ? TRACE_KIND_ADDR_RESULT_TRAP : TRACE_KIND_ADDR_RESULT2, address, old, ff);
  // rd gets the old byte only after the store succeeded; the trace is written either way.
  if (s == 0) *rdp = old;
  return s;
}

template <bool Alt>
int op_swap(cpu_state *cpu, uint32_t address, uint32_t asi, uint32_t, uint32_t *rdp) {
  if (Alt) {
    if (!asi_form_ok(cpu)) return 0;
    asi = insn_asi(cpu->insn);
  }
  if (!aligned(cpu, address, 3)) return 0;
  uint32_t old;
  int s = asi_load(cpu, asi | ASI_LOCKED, address, &old, 0);
  if (s != 0) return s | MEM_ATOMIC_READ_FAILED;
  // Cycles are set only once the locked read has succeeded.
  cpu->cycles = 3;
  // The register value is copied first because rd is then overwritten with the old word.
  const uint32_t v = *rdp;
  s = Alt ? asi_store(cpu, asi, address, &v, SIZE_WORD)
          : cpu->mem.store(cpu, asi, address, &v, SIZE_WORD);
  trace_mem(cpu, s ? TRACE_KIND_ADDR_RESULT_TRAP : TRACE_KIND_ADDR_RESULT2, address, old, v);
  if (s == 0) *rdp = old;
  return s;
}

int op_casa(cpu_state *cpu, uint32_t, uint32_t, uint32_t, uint32_t *rdp) {
  const uint32_t insn = cpu->insn;
  if (!core_config().cas) {
    raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
    return 0;
  }
  const uint32_t asi = insn_asi(insn);
  // User code may use only ASI_USER_DATA. The immediate-bit check applies only in supervisor mode.
  if (!supervisor(cpu)) {
    if (asi != ASI_USER_DATA) {
      raise_trap(cpu, TT_PRIVILEGED_INSTRUCTION);
      return 0;
    }
  } else if (insn_i(insn)) {
    raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
    return 0;
  }
  // The address is rs1 alone; the address argument is not used.
  const uint32_t address = *cpu->cur[insn_rs1(insn)];
  if (!aligned(cpu, address, 3)) return 0;
  uint32_t old;
  int s = asi_load(cpu, asi | ASI_LOCKED, address, &old, 0);
  if (s != 0) return s | MEM_ATOMIC_READ_FAILED;
  // Memory is compared with rs2. On a match rd's value is stored, and rd receives the old word if
  // the store succeeds.
  if (old == *cpu->cur[insn_rs2(insn)]) {
    cpu->cycles = 3;
    const uint32_t v = *rdp;
    s = asi_store(cpu, asi, address, &v, SIZE_WORD);
    trace_mem(cpu, s ? TRACE_KIND_ADDR_RESULT_TRAP : TRACE_KIND_ADDR_RESULT2, address, old, v);
    if (s == 0) *rdp = old;
    return s;
  }
  // On a mismatch nothing is stored and rd still receives the old word.
  trace_mem(cpu, TRACE_KIND_ADDR_RESULT, address, old, 0);
  *rdp = old;
  return 0;
}

int op_cp_mem(cpu_state *cpu, uint32_t, uint32_t, uint32_t, uint32_t *) {
  raise_trap(cpu, TT_CP_DISABLED);
  return 0;
}

}  // namespace

int mem_illegal(cpu_state *cpu, uint32_t, uint32_t, uint32_t, uint32_t *) {
  raise_trap(cpu, TT_ILLEGAL_INSTRUCTION);
  return 0;
}

void register_mem_handlers(decode_tables &t) {
  // Slots are indexed by op3, and those not set here keep their earlier handler.
  mem_handler *m = t.mem;
  m[0x00] = op_ld;
  m[0x01] = op_ldb<false>;
  m[0x02] = op_ldh<false>;
  m[0x03] = op_ldd;
  m[0x04] = op_st<SIZE_WORD>;
  m[0x05] = op_st<SIZE_BYTE>;
  m[0x06] = op_st<SIZE_HALF>;
  m[0x07] = op_std;
  m[0x09] = op_ldb<true>;
  m[0x0a] = op_ldh<true>;
  m[0x0d] = op_ldstub<false>;
  m[0x0f] = op_swap<false>;
  m[0x10] = op_lda<0>;
  m[0x11] = op_lda<1>;
  m[0x12] = op_lda<2>;
  m[0x13] = op_ldda;
  m[0x14] = op_sta<SIZE_WORD>;
  m[0x15] = op_sta<SIZE_BYTE>;
  m[0x16] = op_sta<SIZE_HALF>;
  m[0x17] = op_stda;
  m[0x19] = op_lda<3>;
  m[0x1a] = op_lda<4>;
  m[0x1d] = op_ldstub<true>;
  m[0x1f] = op_swap<true>;
  // These seven op3 numbers all raise TT_CP_DISABLED.
  for (uint32_t op3 : {0x30u, 0x31u, 0x33u, 0x34u, 0x35u, 0x36u, 0x37u}) m[op3] = op_cp_mem;
  m[0x3c] = op_casa;
}
