// Shared helpers of the FPU tests: the flat test system with a chosen FPU
// model, FPU reset done, and instruction words for FP code.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "core/cpu.h"
#include "core/fpu.h"
#include "core/fpu_host.h"
#include "core/machine.h"
#include "tests/core/flat_system.h"
#include "tests/core/sparc_asm.h"

namespace fputest {

constexpr uint32_t CODE = flat::RAM_BASE;
constexpr uint32_t TRAPS = flat::RAM_BASE + 0x10000;
constexpr uint32_t DATA = flat::RAM_BASE + 0x20000;

inline cpu_state &cpu0() { return cpu_array()[0]; }
inline uint32_t &R(sparc::reg r) { return *cpu0().cur[r]; }

// A fresh system with the model selected, the FPU on (PSR.EF) and the words at CODE.
inline void load(std::initializer_list<uint32_t> words, const fpu_model &model = fpu_model_default,
                 bool traps_on = false) {
  flat::options o;
  o.fpu = &model;
  flat::setup(o);
  cpu0().psr |= PSR_EF;
  flat::write_words(CODE, words);
  if (traps_on) {
    cpu0().psr |= PSR_ET;
    cpu0().tbr = TRAPS;
  }
}

inline uint32_t bits(float f) { return fp_float_bits(f); }
inline uint64_t bits(double d) { return fp_double_bits(d); }

// FPop1 (op3 0x34) and FPop2 (op3 0x35) words.
constexpr uint32_t fpop1(uint32_t opf, uint32_t rd, uint32_t rs1, uint32_t rs2) {
  return 2u << 30 | rd << 25 | 0x34u << 19 | rs1 << 14 | opf << 5 | rs2;
}
constexpr uint32_t fpop2(uint32_t opf, uint32_t rs1, uint32_t rs2) {
  return 2u << 30 | 0x35u << 19 | rs1 << 14 | opf << 5 | rs2;
}
namespace opf {
constexpr uint32_t FMOVS = 0x01, FNEGS = 0x05, FABSS = 0x09, FSQRTS = 0x29, FSQRTD = 0x2a,
                   FADDS = 0x41, FADDD = 0x42, FSUBS = 0x45, FSUBD = 0x46, FMULS = 0x49,
                   FMULD = 0x4a, FDIVS = 0x4d, FDIVD = 0x4e, FSMULD = 0x69, FITOS = 0xc4,
                   FDTOS = 0xc6, FITOD = 0xc8, FSTOD = 0xc9, FSTOI = 0xd1, FDTOI = 0xd2,
                   FCMPS = 0x51, FCMPD = 0x52, FCMPES = 0x55, FCMPED = 0x56, FADDQ = 0x43;
}
// FP memory op3 values.
namespace fop3 {
constexpr uint32_t LDF = 0x20, LDFSR = 0x21, LDDF = 0x23, STF = 0x24, STFSR = 0x25, STDFQ = 0x26,
                   STDF = 0x27;
}

}  // namespace fputest
