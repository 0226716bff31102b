// Host floating-point operations. This file is compiled with strict
// floating-point flags: each operation runs between an explicit load of the
// processor's control word and a read of the host flags, so neither the
// compiler nor the simulator's own host arithmetic may move across them.
#include <cfenv>
#include <cmath>

#include "core/fpu.h"
#include "core/fpu_host.h"
#include "core/machine.h"

namespace {

// Setting the top fraction bit makes a signalling NaN quiet and keeps its payload.
inline uint32_t quiet_s(uint32_t v) { return v | 0x00400000u; }
inline uint64_t quiet_d(uint64_t v) { return v | 0x0008000000000000ull; }

// The host control word: SSE MXCSR layout on every host (flags 0-5, masks
// 7-12, rounding 13-14, flush-to-zero 15).
constexpr uint32_t CW_FLAGS = 0x3f;
// All six host exception masks are set, so host operations never trap; results are judged only
// from the flags.
constexpr uint32_t CW_MASKS = 0x1f80;
constexpr uint32_t CW_RC_SHIFT = 13;
constexpr uint32_t CW_FZ = 0x8000;
constexpr uint32_t HOST_IE = 0x01, HOST_ZE = 0x04, HOST_OE = 0x08, HOST_UE = 0x10, HOST_PE = 0x20;

// Only five host flags are mapped; the host's denormal-operand flag (bit 1) is dropped.
uint32_t cexc_from_host(uint32_t flags) {
  uint32_t c = 0;
  if (flags & HOST_IE) c |= FP_NV;
  if (flags & HOST_OE) c |= FP_OF;
  if (flags & HOST_UE) c |= FP_UF;
  if (flags & HOST_ZE) c |= FP_DZ;
  if (flags & HOST_PE) c |= FP_NX;
  return c;
}

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))

inline uint32_t csr_get() {
  uint32_t v;
  __asm__ volatile("stmxcsr %0" : "=m"(v));
  return v;
}
inline void csr_set(uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }

// One operation's host environment: the processor's word with the flags
// clear on entry, the host's own word back on exit.
class host_scope {
 public:
  // Flags are cleared as the word is loaded, so flags() reports only the exceptions of this
  // operation.
  explicit host_scope(uint32_t control) : saved_(csr_get()) { csr_set(control & ~CW_FLAGS); }
  ~host_scope() { csr_set(saved_); }
  host_scope(const host_scope &) = delete;
  host_scope &operator=(const host_scope &) = delete;
  uint32_t flags() const { return csr_get() & CW_FLAGS; }

 private:
  uint32_t saved_;
};

float host_op(fp_arith op, float x, float y) {
  float z;
  switch (op) {
    // "0"(x) ties x to the output register because the two-operand SSE form overwrites its
    // destination. volatile keeps each instruction between the load of the control word and the
    // flag read.
    case fp_arith::add: __asm__ volatile("addss %2, %0" : "=x"(z) : "0"(x), "x"(y)); break;
    case fp_arith::sub: __asm__ volatile("subss %2, %0" : "=x"(z) : "0"(x), "x"(y)); break;
    case fp_arith::mul: __asm__ volatile("mulss %2, %0" : "=x"(z) : "0"(x), "x"(y)); break;
    case fp_arith::div: __asm__ volatile("divss %2, %0" : "=x"(z) : "0"(x), "x"(y)); break;
    // Square root uses only x; y is ignored.
    default: __asm__ volatile("sqrtss %1, %0" : "=x"(z) : "x"(x)); break;
  }
  return z;
}

double host_op(fp_arith op, double x, double y) {
  double z;
  switch (op) {
    case fp_arith::add: __asm__ volatile("addsd %2, %0" : "=x"(z) : "0"(x), "x"(y)); break;
    case fp_arith::sub: __asm__ volatile("subsd %2, %0" : "=x"(z) : "0"(x), "x"(y)); break;
    case fp_arith::mul: __asm__ volatile("mulsd %2, %0" : "=x"(z) : "0"(x), "x"(y)); break;
    case fp_arith::div: __asm__ volatile("divsd %2, %0" : "=x"(z) : "0"(x), "x"(y)); break;
    default: __asm__ volatile("sqrtsd %1, %0" : "=x"(z) : "x"(x)); break;
  }
  return z;
}

float host_itos(int32_t i) {
  float z;
  // The conversion rounds by the loaded word. For example, 16777217 has no exact float and gives
  // inexact.
  __asm__ volatile("cvtsi2ssl %1, %0" : "=x"(z) : "r"(i));
  return z;
}

float host_dtos(double x) {
  float z;
  __asm__ volatile("cvtsd2ss %1, %0" : "=x"(z) : "x"(x));
  return z;
}

#else
// Other hosts: the same word drives the C floating-point environment.

class host_scope {
 public:
  explicit host_scope(uint32_t control) {
    std::fegetenv(&saved_);
    // The array is indexed by the host rounding field: 0 nearest, 1 down, 2 up, 3 toward zero. The
    // flush-to-zero bit is not applied here; flushed handles it.
    static constexpr int modes[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    std::fesetround(modes[(control >> CW_RC_SHIFT) & 3]);
    std::feclearexcept(FE_ALL_EXCEPT);
  }
  ~host_scope() { std::fesetenv(&saved_); }
  host_scope(const host_scope &) = delete;
  host_scope &operator=(const host_scope &) = delete;
  uint32_t flags() const {
    const int e = std::fetestexcept(FE_ALL_EXCEPT);
    return ((e & FE_INVALID) ? HOST_IE : 0) | ((e & FE_DIVBYZERO) ? HOST_ZE : 0) |
           ((e & FE_OVERFLOW) ? HOST_OE : 0) | ((e & FE_UNDERFLOW) ? HOST_UE : 0) |
           ((e & FE_INEXACT) ? HOST_PE : 0);
  }

 private:
  std::fenv_t saved_;
};

template <typename T>
T host_op(fp_arith op, T x, T y) {
  // volatile forces the operation to run at run time, inside the scope and before flags() is read.
  volatile T a = x, b = y, z;
  switch (op) {
    case fp_arith::add: z = a + b; break;
    case fp_arith::sub: z = a - b; break;
    case fp_arith::mul: z = a * b; break;
    case fp_arith::div: z = a / b; break;
    default: z = std::sqrt(a); break;
  }
  return z;
}
float host_itos(int32_t i) {
  volatile int32_t a = i;
  volatile float z = static_cast<float>(a);
  return z;
}
float host_dtos(double x) {
  volatile double a = x;
  volatile float z = static_cast<float>(a);
  return z;
}
#endif

// Flushes a tiny result to a zero of its sign when the control word asks for
// it; hosts whose operations already flush leave it unchanged.
template <typename T>
T flushed(uint32_t control, T z, uint32_t *flags) {
  // For example, a result of 1e-40f with FZ set becomes +0 and gains the underflow and inexact
  // flags.
  if ((control & CW_FZ) && std::fpclassify(z) == FP_SUBNORMAL) {
    *flags |= HOST_UE | HOST_PE;
    return std::signbit(z) ? -T(0) : T(0);
  }
  return z;
}

}  // namespace

uint32_t fpu_host_control_for(uint32_t rd, bool flush_to_zero) {
  // SPARC RD 0 nearest, 1 toward zero, 2 +inf, 3 -inf; host 0 nearest,
  // 1 -inf, 2 +inf, 3 toward zero.
  static constexpr uint32_t host_rc[4] = {0, 3, 2, 1};
  // For example, rd 1 (toward zero) maps to host 3, giving 3<<13 = 0x6000, plus the masks 0x1f80,
  // which is 0x7f80.
  return CW_MASKS | (host_rc[rd & 3] << CW_RC_SHIFT) | (flush_to_zero ? CW_FZ : 0);
}

uint32_t fpu_host_single(uint32_t control, fp_arith op, uint32_t a, uint32_t b, uint32_t *r) {
  if (op == fp_arith::sqrt) {
    // A NaN operand is returned quiet, with nv only when it was signalling.
    if (fp_is_nan_s(a)) {
      *r = quiet_s(a);
      return fp_is_snan_s(a) ? FP_NV : 0;
    }
    // Any negative nonzero operand, -inf included, gives the default NaN with nv.
    if ((a >> 31) && (a & 0x7fffffffu)) {
      *r = FP_DEFAULT_NAN_S;
      return FP_NV;
    }
    // The square root of -0 is -0 with no exception, returned without touching the host.
    if (a == 0x80000000u) {
      *r = a;
      return 0;
    }
  } else if (fp_is_nan_s(a) || fp_is_nan_s(b)) {
    *r = fp_is_nan_s(a) ? quiet_s(a) : quiet_s(b);
    return (fp_is_snan_s(a) || fp_is_snan_s(b)) ? FP_NV : 0;
  }
  uint32_t flags;
  float z;
  {
    host_scope scope(control);
    z = host_op(op, fp_as_float(a), fp_as_float(b));
    flags = scope.flags();
  }
  // Flushing happens after the scope has ended and adds its flags to the host ones.
  z = flushed(control, z, &flags);
  const uint32_t bits = fp_float_bits(z);
  *r = fp_is_nan_s(bits) ? FP_DEFAULT_NAN_S : bits;
  return cexc_from_host(flags);
}

uint32_t fpu_host_double(uint32_t control, fp_arith op, uint64_t a, uint64_t b, uint64_t *r) {
  if (op == fp_arith::sqrt) {
    if (fp_is_nan_d(a)) {
      *r = quiet_d(a);
      return fp_is_snan_d(a) ? FP_NV : 0;
    }
    if ((a >> 63) && (a & 0x7fffffffffffffffull)) {
      *r = FP_DEFAULT_NAN_D;
      return FP_NV;
    }
    if (a == 0x8000000000000000ull) {
      *r = a;
      return 0;
    }
  } else if (fp_is_nan_d(a) || fp_is_nan_d(b)) {
    *r = fp_is_nan_d(a) ? quiet_d(a) : quiet_d(b);
    return (fp_is_snan_d(a) || fp_is_snan_d(b)) ? FP_NV : 0;
  }
  uint32_t flags;
  double z;
  {
    host_scope scope(control);
    z = host_op(op, fp_as_double(a), fp_as_double(b));
    flags = scope.flags();
  }
  z = flushed(control, z, &flags);
  const uint64_t bits = fp_double_bits(z);
  *r = fp_is_nan_d(bits) ? FP_DEFAULT_NAN_D : bits;
  return cexc_from_host(flags);
}

uint32_t fpu_host_smuld(uint32_t control, uint32_t a, uint32_t b, uint64_t *r) {
  uint64_t da, db;
  // Both operands are widened first, and any nv from a signalling NaN is kept. A NaN operand
  // returns its widened form, with a taking precedence.
  uint32_t c = fpu_host_stod(a, &da) | fpu_host_stod(b, &db);
  if (fp_is_nan_s(a) || fp_is_nan_s(b)) {
    *r = fp_is_nan_s(a) ? da : db;
    return c;
  }
  // Two single significands fit a double's: the product is exact.
  return c | fpu_host_double(control, fp_arith::mul, da, db, r);
}

uint32_t fpu_host_itos(uint32_t control, uint32_t a, uint32_t *r) {
  uint32_t flags;
  float z;
  {
    host_scope scope(control);
    z = host_itos(static_cast<int32_t>(a));
    flags = scope.flags();
  }
  *r = fp_float_bits(z);
  return cexc_from_host(flags);
}

uint32_t fpu_host_itod(uint32_t a, uint64_t *r) {
  *r = fp_double_bits(static_cast<double>(static_cast<int32_t>(a)));  // always exact
  return 0;
}

uint32_t fpu_host_stod(uint32_t a, uint64_t *r) {
  if (fp_is_nan_s(a)) {
    *r = (uint64_t{a >> 31} << 63) | 0x7ff8000000000000ull | (uint64_t{a & 0x003fffffu} << 29);
    return fp_is_snan_s(a) ? FP_NV : 0;
  }
  *r = fp_double_bits(static_cast<double>(fp_as_float(a)));  // always exact
  return 0;
}

uint32_t fpu_host_dtos(uint32_t control, uint64_t a, uint32_t *r) {
  if (fp_is_nan_d(a)) {
    *r = (static_cast<uint32_t>(a >> 63) << 31) | 0x7fc00000u |
         static_cast<uint32_t>((a >> 29) & 0x003fffffu);
    return fp_is_snan_d(a) ? FP_NV : 0;
  }
  uint32_t flags;
  float z;
  {
    host_scope scope(control);
    z = host_dtos(fp_as_double(a));
    flags = scope.flags();
  }
  z = flushed(control, z, &flags);
  *r = fp_float_bits(z);
  return cexc_from_host(flags);
}

namespace {

// Truncation toward zero; NaN and values outside the 32-bit range give the
// largest integer of the operand's sign.
uint32_t to_int(double d, bool nan, bool negative, uint32_t *r) {
  // Values in (-2147483649, -2147483648] still truncate to 0x80000000. For example, -2147483648.5
  // gives 0x80000000 with nx, while 2147483648.0 gives 0x7fffffff with nv.
  if (nan || d >= 2147483648.0 || d <= -2147483649.0) {
    *r = negative ? 0x80000000u : 0x7fffffffu;
    return FP_NV;
  }
  const int32_t i = static_cast<int32_t>(d);
  *r = static_cast<uint32_t>(i);
  // nx is set when a fraction was dropped. For example, 2.5 gives 2 with nx.
  return static_cast<double>(i) != d ? FP_NX : 0;
}

uint32_t compare(double a, double b, bool unordered, bool signalling, bool signal_quiet,
                 uint32_t *fcc) {
  if (unordered) {
    *fcc = 3;
    return (signalling || signal_quiet) ? FP_NV : 0;
  }
  *fcc = a == b ? 0 : a < b ? 1 : 2;
  return 0;
}

}  // namespace

uint32_t fpu_host_stoi(uint32_t a, uint32_t *r) {
  const bool nan = fp_is_nan_s(a);
  // A single widens exactly to double, so one range check serves both conversions. The sign comes
  // from the raw bit, so a NaN with its sign bit set gives 0x80000000.
  return to_int(nan ? 0.0 : static_cast<double>(fp_as_float(a)), nan, (a >> 31) != 0, r);
}

uint32_t fpu_host_dtoi(uint64_t a, uint32_t *r) {
  const bool nan = fp_is_nan_d(a);
  return to_int(nan ? 0.0 : fp_as_double(a), nan, (a >> 63) != 0, r);
}

uint32_t fpu_host_cmps(uint32_t a, uint32_t b, bool signal_quiet, uint32_t *fcc) {
  const bool unordered = fp_is_nan_s(a) || fp_is_nan_s(b);
  // NaN operands are passed as 0.0, so the host never compares a NaN.
  return compare(unordered ? 0.0 : fp_as_float(a), unordered ? 0.0 : fp_as_float(b), unordered,
                 fp_is_snan_s(a) || fp_is_snan_s(b), signal_quiet, fcc);
}

uint32_t fpu_host_cmpd(uint64_t a, uint64_t b, bool signal_quiet, uint32_t *fcc) {
  const bool unordered = fp_is_nan_d(a) || fp_is_nan_d(b);
  return compare(unordered ? 0.0 : fp_as_double(a), unordered ? 0.0 : fp_as_double(b), unordered,
                 fp_is_snan_d(a) || fp_is_snan_d(b), signal_quiet, fcc);
}

// The processor's word is kept, not left in the host: every operation loads
// it for itself and restores the host's own state afterwards.
void fpu_host_env_from_fsr(cpu_state *cpu) {
  // fpu_host_control_for keeps only the two low bits of the shifted FSR, so the fields above RD do
  // not matter.
  cpu->fpu_host_control =
      fpu_host_control_for(cpu->fsr >> FSR_RD_SHIFT, fpu_active()->flush_to_zero != 0);
}

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
// The processor's word is loaded with its flags cleared.
void fpu_host_env_restore(const cpu_state *cpu) { csr_set(cpu->fpu_host_control & ~CW_FLAGS); }
uint32_t fpu_host_exceptions() { return cexc_from_host(csr_get() & CW_FLAGS); }
void fpu_host_clear_exceptions() { csr_set(csr_get() & ~CW_FLAGS); }
uint32_t fpu_host_control_word() { return csr_get(); }
#else
// On other hosts nothing is loaded; each host_scope sets the rounding mode for its own operation.
void fpu_host_env_restore(const cpu_state *) {}
uint32_t fpu_host_exceptions() {
  const int e = std::fetestexcept(FE_ALL_EXCEPT);
  return ((e & FE_INVALID) ? FP_NV : 0) | ((e & FE_OVERFLOW) ? FP_OF : 0) |
         ((e & FE_UNDERFLOW) ? FP_UF : 0) | ((e & FE_DIVBYZERO) ? FP_DZ : 0) |
         ((e & FE_INEXACT) ? FP_NX : 0);
}
void fpu_host_clear_exceptions() { std::feclearexcept(FE_ALL_EXCEPT); }
// Other hosts have no control word to report, so 0 is returned.
uint32_t fpu_host_control_word() { return 0; }
#endif
