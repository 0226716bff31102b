// Floating-point operations on the host in the precision of the instruction.
// Each takes the processor's host control word (rounding, flush-to-zero),
// runs with the host flags cleared before and read after, puts the host's own
// state back, and returns the SPARC cexc bits. NaN operands, invalid results
// and integer conversions are decided by explicit checks.
#pragma once
#include <cstdint>
#include <cstring>

enum class fp_arith : uint8_t { add, sub, mul, div, sqrt };

// Default quiet NaNs of an invalid operation.
constexpr uint32_t FP_DEFAULT_NAN_S = 0x7fff0000u;
constexpr uint64_t FP_DEFAULT_NAN_D = 0x7fffe00000000000ull;

// The host control word for FSR.RD (0 nearest, 1 toward zero, 2 toward +inf,
// 3 toward -inf), all host exceptions masked, flags clear.
uint32_t fpu_host_control_for(uint32_t rd, bool flush_to_zero);

uint32_t fpu_host_single(uint32_t control, fp_arith op, uint32_t a, uint32_t b, uint32_t *r);
uint32_t fpu_host_double(uint32_t control, fp_arith op, uint64_t a, uint64_t b, uint64_t *r);
uint32_t fpu_host_smuld(uint32_t control, uint32_t a, uint32_t b, uint64_t *r);
uint32_t fpu_host_itos(uint32_t control, uint32_t a, uint32_t *r);
uint32_t fpu_host_itod(uint32_t a, uint64_t *r);
uint32_t fpu_host_stod(uint32_t a, uint64_t *r);
uint32_t fpu_host_dtos(uint32_t control, uint64_t a, uint32_t *r);
// Truncating conversions to a 32-bit integer.
uint32_t fpu_host_stoi(uint32_t a, uint32_t *r);
uint32_t fpu_host_dtoi(uint64_t a, uint32_t *r);
// fcc: 0 equal, 1 a < b, 2 a > b, 3 unordered; nv for a signalling NaN, or
// for any NaN when signal_quiet (FCMPE).
uint32_t fpu_host_cmps(uint32_t a, uint32_t b, bool signal_quiet, uint32_t *fcc);
uint32_t fpu_host_cmpd(uint64_t a, uint64_t b, bool signal_quiet, uint32_t *fcc);

// The host value of a register's bits, and back.
inline float fp_as_float(uint32_t v) {
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}
inline uint32_t fp_float_bits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  return v;
}
inline double fp_as_double(uint64_t v) {
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}
inline uint64_t fp_double_bits(double d) {
  uint64_t v;
  std::memcpy(&v, &d, sizeof v);
  return v;
}

// Operand classes.
inline bool fp_is_nan_s(uint32_t v) { return (v & 0x7fffffffu) > 0x7f800000u; }
inline bool fp_is_snan_s(uint32_t v) { return fp_is_nan_s(v) && !(v & 0x00400000u); }
inline bool fp_is_denormal_s(uint32_t v) { return (v & 0x7f800000u) == 0 && (v & 0x007fffffu); }
inline bool fp_is_nan_d(uint64_t v) { return (v & 0x7fffffffffffffffull) > 0x7ff0000000000000ull; }
inline bool fp_is_snan_d(uint64_t v) { return fp_is_nan_d(v) && !(v & 0x0008000000000000ull); }
inline bool fp_is_denormal_d(uint64_t v) {
  return (v & 0x7ff0000000000000ull) == 0 && (v & 0x000fffffffffffffull);
}
