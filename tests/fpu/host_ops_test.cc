// Host operations: IEEE results, flags as cexc bits, rounding directions,
// flush-to-zero and the edge cases decided by explicit checks.
#include <gtest/gtest.h>

#include <cfenv>

#include "core/fpu.h"
#include "core/fpu_host.h"
#include "tests/fpu/fpu_test_util.h"

using fputest::bits;

namespace {

// Round to nearest with no flush-to-zero. The first argument is the rounding direction as FSR.RD,
// and the cases below show 0 nearest, 1 toward zero, 2 toward +inf and 3 toward -inf.
const uint32_t NEAREST = fpu_host_control_for(0, false);

// One single-precision case: rd is the direction passed to fpu_host_control_for, result the
// expected bit pattern and cexc the expected exception bits.
struct single_case {
  fp_arith op;
  uint32_t rd;
  float a, b;
  uint32_t result;
  uint32_t cexc;
};

TEST(FpuHost, SingleOperations) {
  const float inf = __builtin_inff();
  // 1 + 2^-24 is exactly half an ulp of 1.0 (the ulp is 2^-23), so nearest ties to the even
  // 0x3f800000 while toward +inf gives 0x3f800001; both are inexact. 2^100 squared overflows to
  // +inf, or to the largest finite 0x7f7fffff toward zero, and 2^-200 underflows to +0.
  const single_case cases[] = {
      {fp_arith::add, 0, 1.0f, 2.0f, 0x40400000u, 0},
      {fp_arith::add, 0, 1.0f, 0x1p-24f, 0x3f800000u, FP_NX},  // tie to even
      {fp_arith::add, 2, 1.0f, 0x1p-24f, 0x3f800001u, FP_NX},  // toward +inf
      {fp_arith::sub, 0, inf, inf, FP_DEFAULT_NAN_S, FP_NV},
      {fp_arith::mul, 0, 0.0f, -inf, FP_DEFAULT_NAN_S, FP_NV},
      {fp_arith::mul, 0, 0x1p100f, 0x1p100f, 0x7f800000u, FP_OF | FP_NX},
      {fp_arith::mul, 1, 0x1p100f, 0x1p100f, 0x7f7fffffu, FP_OF | FP_NX},  // toward zero
      {fp_arith::mul, 0, 0x1p-100f, 0x1p-100f, 0x00000000u, FP_UF | FP_NX},
      {fp_arith::div, 0, 1.0f, 0.0f, 0x7f800000u, FP_DZ},
      {fp_arith::div, 0, -1.0f, 0.0f, 0xff800000u, FP_DZ},
      {fp_arith::div, 0, 0.0f, 0.0f, FP_DEFAULT_NAN_S, FP_NV},
      {fp_arith::div, 1, 1.0f, 3.0f, 0x3eaaaaaau, FP_NX},
      {fp_arith::div, 3, -1.0f, 3.0f, 0xbeaaaaabu, FP_NX},
      {fp_arith::sqrt, 0, -0.0f, 0, 0x80000000u, 0},
      {fp_arith::sqrt, 0, -1.0f, 0, FP_DEFAULT_NAN_S, FP_NV},
      {fp_arith::sqrt, 0, -inf, 0, FP_DEFAULT_NAN_S, FP_NV},
      {fp_arith::sqrt, 0, 4.0f, 0, 0x40000000u, 0},
      {fp_arith::sqrt, 0, 2.0f, 0, 0x3fb504f3u, FP_NX},
  };
  for (const single_case &c : cases) {
    uint32_t r = 0;
    const uint32_t cexc =
        fpu_host_single(fpu_host_control_for(c.rd, false), c.op, bits(c.a), bits(c.b), &r);
    EXPECT_EQ(r, c.result) << int(c.op) << " " << c.a << " " << c.b << " rd " << c.rd;
    EXPECT_EQ(cexc, c.cexc) << int(c.op) << " " << c.a << " " << c.b << " rd " << c.rd;
  }
}

// A quiet NaN operand passes through with no flag. A signalling one is quietened by setting the
// top fraction bit (0x7f800001 becomes 0x7fc00001) and raises NV. With two NaNs the first
// operand's is returned even when only the second signals. Invalid operations with no NaN input,
// such as 0/-0 and sqrt(-2), give the default NaN, while sqrt(-0) is -0 with no flag.
TEST(FpuHost, NanOperandsPassQuietAndSignallingOnesRaiseInvalid) {
  uint32_t r;
  EXPECT_EQ(fpu_host_single(NEAREST, fp_arith::add, 0x7fc00001u, bits(1.0f), &r), 0u);
  EXPECT_EQ(r, 0x7fc00001u);
  EXPECT_EQ(fpu_host_single(NEAREST, fp_arith::add, bits(1.0f), 0x7f800001u, &r), FP_NV);
  EXPECT_EQ(r, 0x7fc00001u);
  // Both NaN: the first operand's.
  EXPECT_EQ(fpu_host_single(NEAREST, fp_arith::mul, 0xffc00002u, 0x7f800001u, &r), FP_NV);
  EXPECT_EQ(r, 0xffc00002u);
  uint64_t d;
  EXPECT_EQ(fpu_host_double(NEAREST, fp_arith::sqrt, 0x7ff0000000000001ull, 0, &d), FP_NV);
  EXPECT_EQ(d, 0x7ff8000000000001ull);
  EXPECT_EQ(fpu_host_double(NEAREST, fp_arith::div, bits(0.0), bits(-0.0), &d), FP_NV);
  EXPECT_EQ(d, FP_DEFAULT_NAN_D);
  EXPECT_EQ(fpu_host_double(NEAREST, fp_arith::sqrt, bits(-2.0), 0, &d), FP_NV);
  EXPECT_EQ(d, FP_DEFAULT_NAN_D);
  EXPECT_EQ(fpu_host_double(NEAREST, fp_arith::sqrt, bits(-0.0), 0, &d), 0u);
  EXPECT_EQ(d, 0x8000000000000000ull);
}

// No control word is passed, so conversion to integer truncates toward zero. Values out of range
// saturate by sign to 0x7fffffff or 0x80000000 with NV, while an exact -2^31 converts cleanly and
// -2^31 - 0.5 only loses its fraction (NX).
TEST(FpuHost, IntegerConversionsTruncateAndSaturateByTheOperandSign) {
  struct row {
    double in;
    uint32_t out, cexc;
  } rows[] = {
      {3.7, 3, FP_NX},
      {-3.7, 0xfffffffdu, FP_NX},
      {-1e10, 0x80000000u, FP_NV},
      {2147483647.0, 0x7fffffffu, 0},
      {2147483648.0, 0x7fffffffu, FP_NV},
      {-2147483648.0, 0x80000000u, 0},
      {-2147483648.5, 0x80000000u, FP_NX},
      {-2147483649.0, 0x80000000u, FP_NV},
      {-0.0, 0, 0},
      {__builtin_inf(), 0x7fffffffu, FP_NV},
      {-__builtin_inf(), 0x80000000u, FP_NV},
  };
  for (const row &r : rows) {
    uint32_t out;
    EXPECT_EQ(fpu_host_dtoi(bits(r.in), &out), r.cexc) << r.in;
    EXPECT_EQ(out, r.out) << r.in;
  }
  uint32_t out;
  // NaNs saturate by their sign bit: the negative quiet NaN 0xfff8... gives 0x80000000 and the
  // positive 0x7fc00000 gives 0x7fffffff, both with NV.
  EXPECT_EQ(fpu_host_dtoi(0xfff8000000000000ull, &out), FP_NV);
  EXPECT_EQ(out, 0x80000000u);
  EXPECT_EQ(fpu_host_stoi(0x7fc00000u, &out), FP_NV);
  EXPECT_EQ(out, 0x7fffffffu);
  EXPECT_EQ(fpu_host_stoi(bits(-2147483648.0f), &out), 0u);
  EXPECT_EQ(out, 0x80000000u);
}

TEST(FpuHost, FloatConversionsRoundByTheDirection) {
  uint32_t s;
  // 2^24 + 1 lies halfway between two singles.
  EXPECT_EQ(fpu_host_itos(fpu_host_control_for(0, false), 16777217u, &s), FP_NX);
  EXPECT_EQ(s, 0x4b800000u);
  EXPECT_EQ(fpu_host_itos(fpu_host_control_for(2, false), 16777217u, &s), FP_NX);
  EXPECT_EQ(s, 0x4b800001u);
  // 1e300 is beyond the single range and becomes +inf with OF|NX; 1e-300 becomes +0 with UF|NX.
  EXPECT_EQ(fpu_host_dtos(NEAREST, bits(1e300), &s), FP_OF | FP_NX);
  EXPECT_EQ(s, 0x7f800000u);
  EXPECT_EQ(fpu_host_dtos(NEAREST, bits(1e-300), &s), FP_UF | FP_NX);
  EXPECT_EQ(s, 0u);
  // Toward zero, 0.1 truncates to 0x3dcccccc, one below the single nearest to it.
  EXPECT_EQ(fpu_host_dtos(fpu_host_control_for(1, false), bits(0.1), &s), FP_NX);
  EXPECT_EQ(s, 0x3dccccccu);
  // A signalling double NaN narrows to 0x7fc00000 with NV, because its low payload bit does not
  // survive narrowing.
  EXPECT_EQ(fpu_host_dtos(NEAREST, 0x7ff0000000000001ull, &s), FP_NV);
  EXPECT_EQ(s, 0x7fc00000u);
  uint64_t d;
  // Widening is exact: the smallest single denormal, 2^-149, becomes a normal double, and a
  // signalling single NaN keeps its sign and its payload (shifted up 29 bits), gains the quiet bit
  // and raises NV.
  EXPECT_EQ(fpu_host_stod(0x00000001u, &d), 0u);
  EXPECT_EQ(d, 0x36a0000000000000ull);
  EXPECT_EQ(fpu_host_stod(0xff800001u, &d), FP_NV);
  EXPECT_EQ(d, 0xfff8000020000000ull);
  EXPECT_EQ(fpu_host_itod(0x80000000u, &d), 0u);
  EXPECT_EQ(d, bits(-2147483648.0));
  // 16777215 is 2^24 - 1, so its square needs 48 significant bits and fits a double exactly, with
  // no flag.
  EXPECT_EQ(fpu_host_smuld(NEAREST, bits(16777215.0f), bits(16777215.0f), &d), 0u);
  EXPECT_EQ(d, bits(16777215.0 * 16777215.0));
}

TEST(FpuHost, ComparesOrderZerosAlikeAndNaNsUnordered) {
  // fcc is 0 equal, 1 less, 2 greater and 3 unordered, and +0 equals -0. cexc is for the plain
  // compare and cexce for the exception-raising one: a quiet NaN raises NV only in the latter, a
  // signalling NaN in both.
  struct row {
    uint32_t a, b;
    uint32_t fcc, cexc, cexce;
  } rows[] = {
      {0x00000000u, 0x80000000u, 0, 0, 0},        {bits(1.0f), bits(2.0f), 1, 0, 0},
      {0x7f800000u, bits(2.0f), 2, 0, 0},         {0x7fc00000u, bits(2.0f), 3, 0, FP_NV},
      {bits(2.0f), 0x7f800001u, 3, FP_NV, FP_NV},
  };
  for (const row &r : rows) {
    uint32_t fcc;
    EXPECT_EQ(fpu_host_cmps(r.a, r.b, false, &fcc), r.cexc);
    EXPECT_EQ(fcc, r.fcc);
    EXPECT_EQ(fpu_host_cmps(r.a, r.b, true, &fcc), r.cexce);
  }
}

TEST(FpuHost, FlushToZeroGivesASignedZero) {
  // With flush-to-zero, -2^-130 (a single denormal) becomes -0 with UF|NX; without it the same
  // product is an exact denormal and raises nothing.
  const uint32_t ftz = fpu_host_control_for(0, true);
  uint32_t r;
  EXPECT_EQ(fpu_host_single(ftz, fp_arith::mul, bits(-0x1p-100f), bits(0x1p-30f), &r),
            FP_UF | FP_NX);
  EXPECT_EQ(r, 0x80000000u);
  EXPECT_EQ(fpu_host_single(NEAREST, fp_arith::mul, bits(-0x1p-100f), bits(0x1p-30f), &r), 0u);
  EXPECT_EQ(r, bits(-0x1p-130f));
}

TEST(FpuHost, HostEnvironmentIsLeftAsItWas) {
  std::feclearexcept(FE_ALL_EXCEPT);
  const int round = std::fegetround();
  uint32_t r;
  // A divide by zero toward zero with flush on would raise host flags and change the host rounding
  // mode if either leaked. Afterwards the rounding mode must be unchanged, no host exception may
  // be set and fpu_host_exceptions must read 0.
  fpu_host_single(fpu_host_control_for(1, true), fp_arith::div, bits(1.0f), 0, &r);
  EXPECT_EQ(std::fegetround(), round);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
  EXPECT_EQ(fpu_host_exceptions(), 0u);
}

}  // namespace
