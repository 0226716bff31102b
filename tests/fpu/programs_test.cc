// SPARC programs built from target/fpu, run on the flat test system: FBfcc
// over ordered and unordered pairs, conversions, square roots, division by
// zero with traps masked and enabled, and the rounding directions.
#include <cstdio>
#include <string>
#include <utility>

#include "core/machine.h"
#include "core/run_loop.h"
#include "tests/common/text_format.h"
#include "tests/fpu/fpu_test_util.h"

using namespace fputest;

namespace {

// Builds a fresh flat system whose FPU follows model, loads the named target program and starts
// CPU 0 at its ELF entry. A pass needs an exit stop, the console's normal-exit line and nothing
// else there, and 0 in o0. The UART text returned is what the program printed, and it is what
// every test here compares.
std::string run_program(const std::string &name, const fpu_model &model = fpu_model_default) {
  flat::options o;
  o.fpu = &model;
  flat::setup(o);
  uint32_t entry = 0;
  // An empty string from load_elf means the load worked; any other text is the error, reported
  // with the program's name.
  EXPECT_EQ(flat::load_elf(flat::target_path(name), &entry), "") << name;
  flat::set_pc(0, entry);
  // The cycle bound makes a program that never exits still return, so the stop-reason check below
  // fails instead of the test hanging.
  flat::run_cycles(100000000);
  EXPECT_EQ(last_stop_reason(), STOP_EXIT) << name << ": " << flat::seen().console;
  EXPECT_EQ(flat::seen().console, "\nProgram exited normally on CPU 0.\n");
  // The exit code is read from o0 of the current window at the stop.
  EXPECT_EQ(*cpu0().cur[sparc::o0], 0u) << "exit code";
  return flat::seen().uart;
}

using test_common::fmt;

// The V8 FBfcc conditions by fcc (0 equal, 1 less, 2 greater, 3 unordered).
bool fholds(uint32_t cond, uint32_t fcc) {
  // For fcc 0 to 3 exactly one flag is set. The cases follow the V8 table: 0 never, 8 always, 15
  // ordered. For example, cond 11 (GE) with fcc 1 (less) is false.
  const bool e = fcc == 0, l = fcc == 1, g = fcc == 2, u = fcc == 3;
  switch (cond) {
    case 0: return false;
    case 1: return l || g || u;  // NE
    case 2: return l || g;       // LG
    case 3: return u || l;       // UL
    case 4: return l;
    case 5: return u || g;  // UG
    case 6: return g;
    case 7: return u;
    case 8: return true;
    case 9: return e;
    case 10: return u || e;       // UE
    case 11: return g || e;       // GE
    case 12: return u || g || e;  // UGE
    case 13: return l || e;       // LE
    case 14: return u || l || e;  // ULE
    default: return !u;           // O
  }
}

// Computes the line the program should print for one compared pair. Unordered takes fcc 3;
// otherwise the doubles are compared. For +0 against -0, av == bv, so fcc is 0 and the mask is
// ff00, because conditions 8 to 15 hold. For an unordered pair the mask is 55aa: conditions 1, 3,
// 5, 7, 10, 12 and 14 hold, and so does 8.
std::string fbfcc_line(bool a_nan, bool b_nan, bool a_snan, bool b_snan, double av, double bv) {
  const bool unordered = a_nan || b_nan;
  // NaN operands are passed in as 0, so this comparison never sees a NaN; the NaN flags alone
  // choose fcc 3.
  const uint32_t fcc = unordered ? 3 : av == bv ? 0 : av < bv ? 1 : 2;
  uint32_t mask = 0;
  std::string annulled;
  for (uint32_t cond = 0; cond < 16; ++cond) {
    const bool t = fholds(cond, fcc);
    mask |= (t ? 1u : 0u) << cond;
    // The character for each condition is '1' for branch-always, '3' for any other taken branch,
    // and '0' for an untaken one, the never-branch included.
    annulled += cond == 8 ? '1' : t ? '3' : '0';
  }
  // The plain compare flags invalid only for a signalling NaN operand, but the exception-raising
  // compare flags it for any unordered pair.
  const uint32_t cexc = (a_snan || b_snan) ? FP_NV : 0;
  const uint32_t cexce = unordered ? FP_NV : 0;
  return fmt("%04x %s %u %02x %02x\n", mask, annulled.c_str(), fcc, cexc, cexce);
}

// Eight values in each precision, each paired with every value, give 64 single and 64 double
// lines. The program must print them in this nested order.
TEST(FpuPrograms, EveryFbfccConditionOverOrderedAndUnorderedPairs) {
  const uint32_t singles[] = {0x00000000u, 0x80000000u, 0x3f800000u, 0xbf800000u,
                              0x7f800000u, 0xff800000u, 0x7fc00000u, 0x7f800001u};
  const uint64_t doubles[] = {0x0000000000000000ull, 0x8000000000000000ull, 0x3ff0000000000000ull,
                              0xbff0000000000000ull, 0x7ff0000000000000ull, 0xfff0000000000000ull,
                              0x7ff8000000000000ull, 0x7ff0000000000001ull};
  // Widening a float to double is exact, so comparing the widened values gives the same fcc as
  // comparing in single precision.
  auto fval = [](uint32_t v) {
    float f;
    std::memcpy(&f, &v, sizeof f);
    return static_cast<double>(f);
  };
  auto dval = [](uint64_t v) {
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
  };
  std::string expected;
  // The NaN flags are tested on the raw bits, so no NaN value is ever built and compared.
  for (uint32_t a : singles)
    for (uint32_t b : singles)
      expected += fmt("s %08x %08x ", a, b) +
                  fbfcc_line(fp_is_nan_s(a), fp_is_nan_s(b), fp_is_snan_s(a), fp_is_snan_s(b),
                             fp_is_nan_s(a) ? 0 : fval(a), fp_is_nan_s(b) ? 0 : fval(b));
  for (uint64_t a : doubles)
    for (uint64_t b : doubles)
      expected += fmt("d %016llx %016llx ", static_cast<unsigned long long>(a),
                      static_cast<unsigned long long>(b)) +
                  fbfcc_line(fp_is_nan_d(a), fp_is_nan_d(b), fp_is_snan_d(a), fp_is_snan_d(b),
                             fp_is_nan_d(a) ? 0 : dval(a), fp_is_nan_d(b) ? 0 : dval(b));
  // The whole expected text is compared at once, so one wrong bit anywhere fails the test.
  EXPECT_EQ(run_program("fpu_fbfcc"), expected);
}

}  // namespace

namespace {

// Operand, result and cexc of each conversion, rounding to nearest.
TEST(FpuPrograms, ConversionsAtTheirEdges) {
  // Each line gives the conversion, its operand and result in hex, and the cexc of that
  // instruction. The closing aexc is the OR of every cexc above: 01, 10, 09 and 05 give 1d.
  const char *const expected =
      "fitos 00000000 00000000 00\n"
      "fitos 00000001 3f800000 00\n"
      "fitos ffffffff bf800000 00\n"
      "fitos 7fffffff 4f000000 01\n"
      "fitos 80000000 cf000000 00\n"
      "fitos 01000001 4b800000 01\n"
      "fitos feffffff cb800000 01\n"
      "fitod 00000000 0000000000000000 00\n"
      "fitod 00000001 3ff0000000000000 00\n"
      "fitod ffffffff bff0000000000000 00\n"
      "fitod 7fffffff 41dfffffffc00000 00\n"
      "fitod 80000000 c1e0000000000000 00\n"
      "fitod 01000001 4170000010000000 00\n"
      "fitod feffffff c170000010000000 00\n"
      "fstoi 00000000 00000000 00\n"
      "fstoi 80000000 00000000 00\n"
      "fstoi 406ccccd 00000003 01\n"
      "fstoi c06ccccd fffffffd 01\n"
      "fstoi 3f000000 00000000 01\n"
      "fstoi bf7d70a4 00000000 01\n"
      "fstoi 4f000000 7fffffff 10\n"
      "fstoi cf000000 80000000 00\n"
      "fstoi 4effffff 7fffff80 00\n"
      "fstoi 7f800000 7fffffff 10\n"
      "fstoi ff800000 80000000 10\n"
      "fstoi 7fc00000 7fffffff 10\n"
      "fstoi ffc00000 80000000 10\n"
      "fstoi 7f800001 7fffffff 10\n"
      "fstoi 00000001 00000000 01\n"
      "fstoi 3fc00000 00000001 01\n"
      "fstoi 7fc00001 7fffffff 10\n"
      "fstod 00000000 0000000000000000 00\n"
      "fstod 80000000 8000000000000000 00\n"
      "fstod 406ccccd 400d9999a0000000 00\n"
      "fstod c06ccccd c00d9999a0000000 00\n"
      "fstod 3f000000 3fe0000000000000 00\n"
      "fstod bf7d70a4 bfefae1480000000 00\n"
      "fstod 4f000000 41e0000000000000 00\n"
      "fstod cf000000 c1e0000000000000 00\n"
      "fstod 4effffff 41dfffffe0000000 00\n"
      "fstod 7f800000 7ff0000000000000 00\n"
      "fstod ff800000 fff0000000000000 00\n"
      "fstod 7fc00000 7ff8000000000000 00\n"
      "fstod ffc00000 fff8000000000000 00\n"
      "fstod 7f800001 7ff8000020000000 10\n"
      "fstod 00000001 36a0000000000000 00\n"
      "fstod 3fc00000 3ff8000000000000 00\n"
      "fstod 7fc00001 7ff8000020000000 00\n"
      "fdtoi 400d99999999999a 00000003 01\n"
      "fdtoi c202a05f20000000 80000000 10\n"
      "fdtoi 41dfffffffc00000 7fffffff 00\n"
      "fdtoi 41e0000000000000 7fffffff 10\n"
      "fdtoi c1e0000000100000 80000000 01\n"
      "fdtoi c1e0000000200000 80000000 10\n"
      "fdtoi 7ff8000000000000 7fffffff 10\n"
      "fdtoi fff8000000000000 80000000 10\n"
      "fdtoi 8000000000000000 00000000 00\n"
      "fdtoi 3ff0000000000000 00000001 00\n"
      "fdtoi 7e37e43c8800759c 7fffffff 10\n"
      "fdtoi 01a56e1fc2f8f359 00000000 01\n"
      "fdtoi 3fb999999999999a 00000000 01\n"
      "fdtoi 7ff8000000000001 7fffffff 10\n"
      "fdtoi 7ff0000000000001 7fffffff 10\n"
      "fdtoi c1dffffffff00000 80000001 01\n"
      "fdtos 400d99999999999a 406ccccd 01\n"
      "fdtos c202a05f20000000 d01502f9 00\n"
      "fdtos 41dfffffffc00000 4f000000 01\n"
      "fdtos 41e0000000000000 4f000000 00\n"
      "fdtos c1e0000000100000 cf000000 01\n"
      "fdtos c1e0000000200000 cf000000 01\n"
      "fdtos 7ff8000000000000 7fc00000 00\n"
      "fdtos fff8000000000000 ffc00000 00\n"
      "fdtos 8000000000000000 80000000 00\n"
      "fdtos 3ff0000000000000 3f800000 00\n"
      "fdtos 7e37e43c8800759c 7f800000 09\n"
      "fdtos 01a56e1fc2f8f359 00000000 05\n"
      "fdtos 3fb999999999999a 3dcccccd 01\n"
      "fdtos 7ff8000000000001 7fc00000 00\n"
      "fdtos 7ff0000000000001 7fc00000 10\n"
      "fdtos c1dffffffff00000 cf000000 01\n"
      "aexc 1d\n";
  // The program runs with the default FPU model.
  EXPECT_EQ(run_program("fpu_convert"), expected);
}

// Square roots of -0 and of negatives, divisions by zero and invalid
// operations masked; then division by zero and an invalid square root with
// their traps enabled: tt 8 at the next FP instruction, ftt 1 (IEEE), the
// cexc of the FPop, aexc untouched, the FPop in the queue until STDFQ.
TEST(FpuPrograms, SquareRootsAndDivisionByZeroMaskedAndTrapped) {
  // The masked part's aexc 13 is the OR of the cexc values 10, 01 and 02 printed before it. The
  // trapped lines' aexc 00 shows those traps did not accumulate.
  const char *const expected =
      "fsqrts 80000000 80000000 00\n"
      "fsqrts bf800000 7fff0000 10\n"
      "fsqrts 40800000 40000000 00\n"
      "fsqrts 40000000 3fb504f3 01\n"
      "fsqrts 7f800000 7f800000 00\n"
      "fsqrts ff800000 7fff0000 10\n"
      "fsqrts 7fc00000 7fc00000 00\n"
      "fsqrts 7f800001 7fc00001 10\n"
      "fsqrts 00000000 00000000 00\n"
      "fsqrtd 8000000000000000 8000000000000000 00\n"
      "fsqrtd bff0000000000000 7fffe00000000000 10\n"
      "fsqrtd 4000000000000000 3ff6a09e667f3bcd 01\n"
      "fsqrtd 7ff0000000000000 7ff0000000000000 00\n"
      "fsqrtd 7ff0000000000001 7ff8000000000001 10\n"
      "fdivs 3f800000 00000000 7f800000 02\n"
      "fdivs bf800000 00000000 ff800000 02\n"
      "fdivs 3f800000 80000000 ff800000 02\n"
      "fdivs 00000000 00000000 7fff0000 10\n"
      "fdivs 7f800000 7f800000 7fff0000 10\n"
      "fdivs 40400000 3f800000 40400000 00\n"
      "fdivd 3ff0000000000000 0000000000000000 7ff0000000000000 02\n"
      "fdivd 0000000000000000 8000000000000000 7fffe00000000000 10\n"
      "fdivd bff0000000000000 8000000000000000 7ff0000000000000 02\n"
      "inf-inf 7fff0000 10\n"
      "0*-inf 7fff0000 10\n"
      "aexc 13\n"
      "fdivs 1/0: result 12345678 traps 1 tt 08 at next, ftt 1 qne 1 cexc 02 aexc 00, queue site "
      "insn, then ftt 0 qne 0\n"
      "0/0 with dz trap: 7fff0000 traps 1 cexc 10\n"
      "fsqrts -1: result 0badf00d traps 2 tt 08 at next, ftt 1 qne 1 cexc 10 aexc 00, queue site "
      "insn, then ftt 0 qne 0\n";
  // The expected text is also the base for the QVFPU test below, which edits two of its lines.
  EXPECT_EQ(run_program("fpu_sqrtdiv"), expected);
}

// 1/3 and -1/3 in both precisions, FiTOs of 2^24 + 1 and its negative,
// 1 + 2^-24 (a tie) and FdTOs of 0.1 in each rounding direction.
TEST(FpuPrograms, RoundingDirections) {
  // There is one line per rounding direction, with the same eight results in the same order. For
  // example, +1/3 in single precision is 3eaaaaab under nearest and +inf but 3eaaaaaa under zero
  // and -inf. Every line ends with aexc 01 because each run flags inexact and nothing else.
  const char *const expected =
      "nearest: 3eaaaaab beaaaaab 3fd5555555555555 bfd5555555555555 4b800000 cb800000 3f800000 "
      "3dcccccd aexc 01\n"
      "zero: 3eaaaaaa beaaaaaa 3fd5555555555555 bfd5555555555555 4b800000 cb800000 3f800000 "
      "3dcccccc aexc 01\n"
      "+inf: 3eaaaaab beaaaaaa 3fd5555555555556 bfd5555555555555 4b800001 cb800000 3f800001 "
      "3dcccccd aexc 01\n"
      "-inf: 3eaaaaaa beaaaaab 3fd5555555555555 bfd5555555555556 4b800000 cb800001 3f800000 "
      "3dcccccc aexc 01\n";
  // The program runs with the default FPU model.
  EXPECT_EQ(run_program("fpu_rounding"), expected);
}

// The QVFPU gives the default quiet NaN for a signalling NaN operand where
// the default FPU quiets the operand; everything else, the traps included,
// is the same.
TEST(FpuPrograms, QvfpuSquareRootsAndTraps) {
  // The expected text starts from the default model's output, which the square-root test checks
  // against literal text. Only the two signalling-NaN square-root results are then swapped.
  std::string expected = run_program("fpu_sqrtdiv");
  for (auto [from, to] :
       {std::pair<std::string, std::string>{"7f800001 7fc00001", "7f800001 7fff0000"},
        {"7ff0000000000001 7ff8000000000001", "7ff0000000000001 7fffe00000000000"}}) {
    // find replaces only the first match. Each from-string appears once in that output, and
    // ASSERT_NE ends the test if one is missing.
    const size_t at = expected.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at, from.size(), to);
  }
  // Everything else must match byte for byte, including the trap lines and both aexc values.
  EXPECT_EQ(run_program("fpu_sqrtdiv", fpu_model_qvfpu), expected);
}

// The QVFPU computes the same IEEE results for normal operands.
TEST(FpuPrograms, QvfpuAgreesOnNormalOperands) {
  // The whole output is compared, aexc lines included, so the two models must also agree on the
  // flags.
  EXPECT_EQ(run_program("fpu_rounding", fpu_model_qvfpu), run_program("fpu_rounding"));
}

}  // namespace
