// The FPU models on the flat test system: latencies and waits, the FP load
// interlock, the deferred-trap state machine, the FP queue, FSR access and
// the differences between the default, QVFPU and simple models.
#include "core/machine.h"
#include "tests/fpu/fpu_test_util.h"

using namespace fputest;
using namespace sparc;

namespace {

constexpr uint32_t S15 = 0x3fc00000u, S25 = 0x40200000u;  // 1.5f, 2.5f
// The same two values as doubles, used by the double-precision rows.
constexpr uint64_t D15 = 0x3ff8000000000000ull, D25 = 0x4004000000000000ull;

void set_s(uint32_t r, uint32_t v) { freg_set_single(&cpu0(), r, v); }
void set_d(uint32_t r, uint64_t v) { freg_set_double(&cpu0(), r, v); }
uint32_t get_s(uint32_t r) { return freg_single(&cpu0(), r); }
uint64_t get_d(uint32_t r) { return freg_double(&cpu0(), r); }
// ftt is FSR bits 16:14 and tt is TBR bits 11:4, the trap type of the last trap taken.
uint32_t ftt() { return (cpu0().fsr >> 14) & 7; }
uint32_t tt() { return (cpu0().tbr >> 4) & 0xff; }

// FSR with TEM set from cexc-style bits.
void tem(uint32_t bits) { fsr_write(&cpu0(), bits << 23); }

// One timing case. busy 0 marks an FPop with no FPU latency, as the compares have here, and charge
// then gives the extra cycles the compare costs itself.
struct latency_row {
  const char *name;
  uint32_t insn;
  bool zero;        // operands zero instead of 1.5 and 2.5
  uint32_t busy;    // FPU latency
  uint32_t charge;  // extra cycles of the compare itself
};

// An FPop, then an FMOVs that waits for the FPU: the second completes at
// latency + 1, or at 2 + charge without a latency.
void check_latencies(const fpu_model &model, const latency_row *rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const latency_row &r = rows[i];
    SCOPED_TRACE(r.name);
    SCOPED_TRACE(r.zero ? "zero operands" : "non-zero operands");
    // No row writes f30 or f31, so any wait by the FMOVS is for the busy FPU alone.
    load({r.insn, fpop1(opf::FMOVS, 30, 0, 31)}, model);
    // Doubles sit in f0:f1 and f2:f3, singles in f4 and f5, and the integer 7 in f6; zero rows
    // zero all of them. The "fmuls one zero" row reads f9, which this loop never sets.
    set_d(0, r.zero ? 0 : D15);
    set_d(2, r.zero ? 0 : D25);
    set_s(4, r.zero ? 0 : S15);
    set_s(5, r.zero ? 0 : S25);
    set_s(6, r.zero ? 0 : 7);  // integer operand of FiTOs/FiTOd
    flat::run_steps(2);
    EXPECT_EQ(cpu0().pending_trap, 0);
    // For fdivs with non-zero operands on the default model, busy 20 gives 21; for fcmps with zero
    // operands, busy 0 and charge 10 give 12.
    const uint32_t expect = r.busy ? r.busy + 1 : 2 + r.charge;
    EXPECT_EQ(cpu0().stop_time, expect);
  }
}

TEST(FpuModel, DefaultLatencies) {
  const latency_row rows[] = {
      {"fmovs", fpop1(opf::FMOVS, 8, 0, 4), false, 4, 0},
      {"fnegs", fpop1(opf::FNEGS, 8, 0, 4), false, 4, 0},
      {"fabss", fpop1(opf::FABSS, 8, 0, 4), false, 4, 0},
      {"fadds", fpop1(opf::FADDS, 8, 4, 5), false, 6, 0},
      {"fadds", fpop1(opf::FADDS, 8, 4, 5), true, 8, 0},
      {"faddd", fpop1(opf::FADDD, 8, 0, 2), false, 6, 0},
      {"faddd", fpop1(opf::FADDD, 8, 0, 2), true, 8, 0},
      {"fsubs", fpop1(opf::FSUBS, 8, 4, 5), false, 8, 0},
      {"fsubs", fpop1(opf::FSUBS, 8, 4, 5), true, 12, 0},
      {"fsubd", fpop1(opf::FSUBD, 8, 0, 2), false, 8, 0},
      {"fsubd", fpop1(opf::FSUBD, 8, 0, 2), true, 12, 0},
      {"fmuls", fpop1(opf::FMULS, 8, 4, 5), false, 7, 0},
      {"fmuls", fpop1(opf::FMULS, 8, 4, 5), true, 9, 0},
      {"fmuls one zero", fpop1(opf::FMULS, 8, 4, 9), false, 9, 0},
      {"fmuld", fpop1(opf::FMULD, 8, 0, 2), false, 11, 0},
      {"fdivs", fpop1(opf::FDIVS, 8, 4, 5), false, 20, 0},
      {"fdivs", fpop1(opf::FDIVS, 8, 4, 5), true, 8, 0},
      {"fdivd", fpop1(opf::FDIVD, 8, 0, 2), false, 36, 0},
      {"fdivd", fpop1(opf::FDIVD, 8, 0, 2), true, 8, 0},
      {"fsqrts", fpop1(opf::FSQRTS, 8, 0, 4), false, 39, 0},
      {"fsqrts", fpop1(opf::FSQRTS, 8, 0, 4), true, 8, 0},
      {"fsqrtd", fpop1(opf::FSQRTD, 8, 0, 2), false, 67, 0},
      {"fsqrtd", fpop1(opf::FSQRTD, 8, 0, 2), true, 8, 0},
      {"fitos", fpop1(opf::FITOS, 8, 0, 6), false, 8, 0},
      {"fitos", fpop1(opf::FITOS, 8, 0, 6), true, 7, 0},
      {"fitod", fpop1(opf::FITOD, 8, 0, 6), false, 8, 0},
      {"fitod", fpop1(opf::FITOD, 8, 0, 6), true, 6, 0},
      {"fstod", fpop1(opf::FSTOD, 8, 0, 4), false, 4, 0},
      {"fstod", fpop1(opf::FSTOD, 8, 0, 4), true, 8, 0},
      {"fdtos", fpop1(opf::FDTOS, 8, 0, 2), false, 5, 0},
      {"fdtos", fpop1(opf::FDTOS, 8, 0, 2), true, 7, 0},
      {"fstoi", fpop1(opf::FSTOI, 8, 0, 4), false, 9, 0},
      {"fstoi", fpop1(opf::FSTOI, 8, 0, 4), true, 8, 0},
      {"fdtoi", fpop1(opf::FDTOI, 8, 0, 2), false, 10, 0},
      {"fdtoi", fpop1(opf::FDTOI, 8, 0, 2), true, 9, 0},
      {"fcmps", fpop2(opf::FCMPS, 4, 5), false, 0, 6},
      {"fcmps", fpop2(opf::FCMPS, 4, 5), true, 0, 10},
      {"fcmpd", fpop2(opf::FCMPD, 0, 2), false, 0, 6},
      {"fcmpes", fpop2(opf::FCMPES, 4, 5), true, 0, 10},
      {"fcmped", fpop2(opf::FCMPED, 0, 2), false, 0, 6},
  };
  check_latencies(fpu_model_default, rows, std::size(rows));
}

TEST(FpuModel, QvfpuLatencies) {
  // Most rows here cost 2 whatever the operands; divide and square root are the long ones, and
  // fdivs costs 18 even with zero operands, unlike the default model's 8.
  const latency_row rows[] = {
      {"fmovs", fpop1(opf::FMOVS, 8, 0, 4), false, 2, 0},
      {"fadds", fpop1(opf::FADDS, 8, 4, 5), true, 2, 0},
      {"faddd", fpop1(opf::FADDD, 8, 0, 2), false, 2, 0},
      {"fmuld", fpop1(opf::FMULD, 8, 0, 2), false, 2, 0},
      {"fsmuld", fpop1(opf::FSMULD, 8, 4, 5), false, 2, 0},
      {"fdivs", fpop1(opf::FDIVS, 8, 4, 5), false, 18, 0},
      {"fdivs", fpop1(opf::FDIVS, 8, 4, 5), true, 18, 0},
      {"fdivd", fpop1(opf::FDIVD, 8, 0, 2), false, 22, 0},
      {"fsqrts", fpop1(opf::FSQRTS, 8, 0, 4), false, 25, 0},
      {"fsqrtd", fpop1(opf::FSQRTD, 8, 0, 2), false, 27, 0},
      {"fitod", fpop1(opf::FITOD, 8, 0, 6), false, 2, 0},
      {"fdtoi", fpop1(opf::FDTOI, 8, 0, 2), false, 2, 0},
      {"fcmps", fpop2(opf::FCMPS, 4, 5), false, 0, 2},
      {"fcmped", fpop2(opf::FCMPED, 0, 2), true, 0, 2},
  };
  check_latencies(fpu_model_qvfpu, rows, std::size(rows));
}

TEST(FpuModel, BranchAfterDivideWaitsForTheFpu) {
  // The FP branch after the FDIVD completes at 36, the double-divide latency in the default table,
  // while an integer ADD in its place finishes at 2.
  load({fpop1(opf::FDIVD, 4, 0, 2), fbfcc(CN, 4)});
  set_d(0, D15);
  set_d(2, D25);
  flat::run_steps(2);
  EXPECT_EQ(cpu0().stop_time, 36u);
  // An unrelated integer instruction does not wait.
  load({fpop1(opf::FDIVD, 4, 0, 2), alu(op::ADD, o1, o1, o2)});
  set_d(0, D15);
  set_d(2, D25);
  flat::run_steps(2);
  EXPECT_EQ(cpu0().stop_time, 2u);
}

TEST(FpuModel, StoresAndLoadsWaitForTheFpu) {
  struct row {
    uint32_t insn;
    uint32_t time;  // FDIVs issued at 0 is done at 20
  } rows[] = {
      {memi(fop3::STF, 4, o0, 0), 20},
      {memi(fop3::STDF, 4, o0, 0), 21},  // cycles = 3 after the wait at two
      {memi(fop3::STFSR, 0, o0, 0), 20},
      {memi(fop3::LDF, 6, o0, 0), 20},
      {memi(fop3::LDDF, 6, o0, 0), 21},
      {memi(fop3::LDFSR, 0, o0, 0), 20},
  };
  // Every FP load and store waits out the divide, including those that only move the FSR; none
  // traps, because o0 holds the aligned DATA.
  for (const row &r : rows) {
    SCOPED_TRACE(std::hex);
    SCOPED_TRACE(r.insn);
    load({fpop1(opf::FDIVS, 4, 4, 5), r.insn});
    set_s(4, S15);
    set_s(5, S25);
    R(o0) = DATA;
    flat::run_steps(2);
    EXPECT_EQ(cpu0().pending_trap, 0);
    EXPECT_EQ(cpu0().stop_time, r.time);
  }
}

TEST(FpuModel, FpLoadInterlockFollowsRegisterPairs) {
  // Time after the load and the FPop; a load costs 1 (LDF) or 2 (LDDF), the
  // FPop 1, and a dependent FPop one more.
  struct row {
    const char *name;
    uint32_t load, fpop, time;
  } rows[] = {
      {"ldf f2, fadds reads f2", memi(fop3::LDF, 2, o0, 0), fpop1(opf::FADDS, 4, 2, 3), 3},
      {"ldf f2, fadds reads f2 as rs1", memi(fop3::LDF, 2, o0, 0), fpop1(opf::FADDS, 4, 5, 2), 3},
      {"ldf f2, fadds reads f5 f6", memi(fop3::LDF, 2, o0, 0), fpop1(opf::FADDS, 4, 5, 6), 2},
      {"ldf f3, fadds reads f2 only", memi(fop3::LDF, 3, o0, 0), fpop1(opf::FADDS, 4, 2, 5), 2},
      {"ldf f3, faddd reads f2:f3", memi(fop3::LDF, 3, o0, 0), fpop1(opf::FADDD, 4, 2, 6), 3},
      {"ldf f2, faddd reads f0:f1 f6:f7", memi(fop3::LDF, 2, o0, 0), fpop1(opf::FADDD, 4, 0, 6), 2},
      {"lddf f2, fadds reads f3", memi(fop3::LDDF, 2, o0, 0), fpop1(opf::FADDS, 4, 3, 5), 4},
      {"lddf f2, faddd reads f2:f3", memi(fop3::LDDF, 2, o0, 0), fpop1(opf::FADDD, 4, 2, 6), 4},
      {"lddf f2, fadds reads f5 f6", memi(fop3::LDDF, 2, o0, 0), fpop1(opf::FADDS, 4, 5, 6), 3},
      {"ldf f2, fstod reads f2", memi(fop3::LDF, 2, o0, 0), fpop1(opf::FSTOD, 4, 0, 2), 3},
      {"ldf f3, fdtoi reads f2:f3", memi(fop3::LDF, 3, o0, 0), fpop1(opf::FDTOI, 4, 0, 2), 3},
  };
  // Worked: LDF f2 followed by an FADDS that reads f2 costs 1 + 1 + 1 = 3, and one that reads only
  // f5 and f6 costs 1 + 1 = 2. A double operand covers both halves of its pair, so LDF into f3
  // stalls an FADDD of f2:f3, and LDDF into f2 stalls a read of f3.
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    load({r.load, r.fpop});
    R(o0) = DATA;
    flat::write_words(DATA, {S15, S25});
    flat::run_steps(2);
    EXPECT_EQ(cpu0().stop_time, r.time);
  }
  // One instruction later the value is there.
  load({memi(fop3::LDF, 2, o0, 0), NOP, fpop1(opf::FADDS, 4, 2, 3)});
  R(o0) = DATA;
  flat::run_steps(3);
  // The NOP absorbs the interlock cycle: load 1, NOP 1 and FADDS 1 give 3 with no stall.
  EXPECT_EQ(cpu0().stop_time, 3u);
}

TEST(FpuModel, LoadsAndStoresMoveRegisterPairsInOrder) {
  load({memi(fop3::LDDF, 3, o0, 0), memi(fop3::LDF, 7, o0, 8), memi(fop3::STDF, 2, o0, 16),
        memi(fop3::STF, 7, o0, 28)});
  // LDDF with rd 3 loads the pair f2:f3 from DATA; STF f7 stores the word that LDF loaded from
  // DATA+8, and STDF f2 writes the pair to DATA+16 and DATA+20.
  R(o0) = DATA;
  flat::write_words(DATA, {0x11111111u, 0x22222222u, 0x33333333u});
  flat::run_steps(4);
  EXPECT_EQ(get_s(2), 0x11111111u);  // an odd rd names its even partner
  EXPECT_EQ(get_s(3), 0x22222222u);
  EXPECT_EQ(get_d(2), 0x1111111122222222ull);
  EXPECT_EQ(get_s(7), 0x33333333u);
  EXPECT_EQ(flat::read_word(DATA + 16), 0x11111111u);
  EXPECT_EQ(flat::read_word(DATA + 20), 0x22222222u);
  EXPECT_EQ(flat::read_word(DATA + 28), 0x33333333u);
  // A pair is a host double with the even register as its high word.
  set_d(4, bits(2.5));
  EXPECT_EQ(cpu0().fd[2], 2.5);
}

TEST(FpuModel, TrappedExceptionIsDeferredToTheNextFpInstruction) {
  const uint32_t fadds = fpop1(opf::FADDS, 3, 1, 2);
  for (uint32_t next : {memi(fop3::STF, 3, o0, 0), fbfcc(CA, 4), memi(fop3::STDF, 2, o0, 0),
                        memi(fop3::STFSR, 0, o0, 0)}) {
    SCOPED_TRACE(std::hex);
    SCOPED_TRACE(next);
    load({fadds, next}, fpu_model_default, true);
    R(o0) = DATA;
    flat::write_word(DATA, 0xdeadbeefu);
    tem(FP_NV);
    cpu0().fsr |= 0x1u << 5;  // an earlier nx in aexc
    set_s(1, 0x7f800001u);    // signalling NaN
    set_s(2, S15);
    set_s(3, 0x01234567u);
    // Only the FADDS runs. With NV enabled in TEM it must not trap at once: pending_trap stays 0,
    // f3 keeps its value, and the nx already in aexc is not joined by nv.
    flat::run_steps(1);
    EXPECT_EQ(cpu0().pending_trap, 0);
    EXPECT_EQ(get_s(3), 0x01234567u) << "destination not written";
    EXPECT_EQ(cpu0().fpu_trap_state, uint32_t{FPU_DEFERRED});
    EXPECT_EQ(ftt(), uint32_t{FTT_IEEE});
    EXPECT_EQ(cpu0().fsr & FSR_CEXC, FP_NV);
    EXPECT_EQ((cpu0().fsr & FSR_AEXC) >> 5, FP_NX) << "aexc unchanged";
    EXPECT_TRUE(cpu0().fsr & FSR_QNE);
    EXPECT_EQ(cpu0().fq_address, CODE);
    EXPECT_EQ(cpu0().fq_insn, fadds);
    // Whatever kind the next FP instruction is, it takes tt 8 and moves the state from deferred to
    // exception without performing its own store.
    flat::run_steps(1);
    EXPECT_EQ(tt(), 8u);
    EXPECT_EQ(cpu0().fpu_trap_state, uint32_t{FPU_EXCEPTION});
    EXPECT_EQ(flat::read_word(DATA), 0xdeadbeefu) << "nothing stored";
  }
}

TEST(FpuModel, ExceptionModeTurnsFpopsAndLoadsIntoSequenceErrors) {
  // An FPop in exception mode does nothing and leaves a deferred sequence error.
  load({fpop1(opf::FADDS, 3, 1, 2), fbfcc(CA, 4)}, fpu_model_default, true);
  cpu0().fpu_trap_state = FPU_EXCEPTION;
  set_s(1, S15);
  set_s(2, S25);
  flat::run_steps(1);
  // f3 is still 0, so the FPop wrote nothing.
  EXPECT_EQ(get_s(3), 0u);
  EXPECT_EQ(ftt(), uint32_t{FTT_SEQUENCE});
  EXPECT_EQ(cpu0().fpu_trap_state, uint32_t{FPU_DEFERRED});
  flat::run_steps(1);
  EXPECT_EQ(tt(), 8u);
  EXPECT_EQ(cpu0().fpu_trap_state, uint32_t{FPU_EXCEPTION});

  // A load in exception mode proceeds, with the same sequence error.
  load({memi(fop3::LDF, 5, o0, 0)}, fpu_model_default, true);
  cpu0().fpu_trap_state = FPU_EXCEPTION;
  R(o0) = DATA;
  flat::write_word(DATA, S25);
  flat::run_steps(1);
  EXPECT_EQ(cpu0().pending_trap, 0);
  EXPECT_EQ(get_s(5), S25);
  EXPECT_EQ(ftt(), uint32_t{FTT_SEQUENCE});
  EXPECT_EQ(cpu0().fpu_trap_state, uint32_t{FPU_DEFERRED});

  // A load with an exception pending takes the trap and loads nothing.
  load({memi(fop3::LDF, 5, o0, 0)}, fpu_model_default, true);
  cpu0().fpu_trap_state = FPU_DEFERRED;
  R(o0) = DATA;
  flat::write_word(DATA, S25);
  flat::run_steps(1);
  EXPECT_EQ(tt(), 8u);
  EXPECT_EQ(get_s(5), 0u);
}

TEST(FpuModel, StdfqEmptiesTheQueue) {
  const uint32_t stdfq = memi(fop3::STDFQ, 0, o0, 0);
  load({stdfq}, fpu_model_default, true);
  cpu0().fpu_trap_state = FPU_EXCEPTION;
  cpu0().fsr |= FSR_QNE;
  cpu0().fq_address = 0x40001234u;
  cpu0().fq_insn = 0x89a00822u;
  R(o0) = DATA;
  // In exception mode STDFQ stores the queue's address and instruction as a doubleword, clears
  // QNE, returns the FPU to idle and finishes at 3.
  flat::run_steps(1);
  EXPECT_EQ(cpu0().pending_trap, 0);
  EXPECT_EQ(flat::read_word(DATA), 0x40001234u);
  EXPECT_EQ(flat::read_word(DATA + 4), 0x89a00822u);
  EXPECT_FALSE(cpu0().fsr & FSR_QNE);
  EXPECT_EQ(cpu0().fpu_trap_state, uint32_t{FPU_IDLE});
  EXPECT_EQ(cpu0().stop_time, 3u);

  // An empty queue: nothing stored, a deferred sequence error.
  load({stdfq, memi(fop3::STF, 0, o0, 8)}, fpu_model_default, true);
  R(o0) = DATA;
  // Memory is filled first, so an unchanged pair proves nothing was stored.
  flat::write_words(DATA, {0xaaaaaaaau, 0xbbbbbbbbu});
  flat::run_steps(1);
  EXPECT_EQ(cpu0().pending_trap, 0);
  EXPECT_EQ(flat::read_word(DATA), 0xaaaaaaaau);
  EXPECT_EQ(flat::read_word(DATA + 4), 0xbbbbbbbbu);
  EXPECT_EQ(ftt(), uint32_t{FTT_SEQUENCE});
  EXPECT_EQ(cpu0().fpu_trap_state, uint32_t{FPU_DEFERRED});
  flat::run_steps(1);
  EXPECT_EQ(tt(), 8u);

  // A pending exception: the trap, and no store.
  load({stdfq}, fpu_model_default, true);
  cpu0().fpu_trap_state = FPU_DEFERRED;
  cpu0().fsr |= FSR_QNE;
  R(o0) = DATA;
  flat::run_steps(1);
  EXPECT_EQ(tt(), 8u);
  EXPECT_EQ(flat::read_word(DATA), 0u);
  // QNE stays set because the trap is taken before the queue is read.
  EXPECT_TRUE(cpu0().fsr & FSR_QNE);

  // User mode: privileged, before anything else.
  load({stdfq}, fpu_model_default, true);
  cpu0().psr &= ~PSR_S;
  cpu0().psr &= ~PSR_EF;
  // DATA + 4 is misaligned for a doubleword, and EF is clear, so tt 3 rather than 4 or 7 shows
  // privilege is checked before both.
  R(o0) = DATA + 4;
  flat::run_steps(1);
  EXPECT_EQ(tt(), 3u);
}

TEST(FpuModel, FsrWritesKeepVersionTrapTypeAndQueueFlag) {
  for (const fpu_model *m : {&fpu_model_default, &fpu_model_qvfpu, &fpu_model_simple}) {
    load({memi(fop3::LDFSR, 0, o0, 0), memi(fop3::STFSR, 0, o0, 4)}, *m);
    // A fresh load leaves only the model's version field, at bit 17.
    EXPECT_EQ(cpu0().fsr, m->fsr_version << 17);
    cpu0().fsr |= FSR_QNE | (FTT_IEEE << 14);
    R(o0) = DATA;
    flat::write_word(DATA, 0xffffffffu);
    flat::run_steps(1);
    // The two masks differ only in bit 22 (0x00400000), which is writable only when ns_writable;
    // version, ftt and QNE keep the values set before the LDFSR.
    const uint32_t writable = m->ns_writable ? 0xcfc00fffu : 0xcf800fffu;
    const uint32_t kept = (m->fsr_version << 17) | FSR_QNE | (FTT_IEEE << 14);
    EXPECT_EQ(cpu0().fsr, writable | kept);
    // STFSR stores ftt, then clears it.
    flat::run_steps(1);
    EXPECT_EQ(flat::read_word(DATA + 4), writable | kept);
    EXPECT_EQ(ftt(), 0u);
  }
}

TEST(FpuModel, StfsrThatFailsKeepsTheTrapType) {
  load({memi(fop3::STFSR, 0, o0, 0)}, fpu_model_default, true);
  cpu0().fsr |= FTT_IEEE << 14;
  R(o0) = DATA;
  // The write to DATA fails and the trap taken is 0x2b; ftt is cleared only after a store that
  // succeeds.
  flat::fail_stores(DATA, DATA + 4);
  flat::run_steps(1);
  EXPECT_EQ(tt(), 0x2bu);
  EXPECT_EQ(ftt(), uint32_t{FTT_IEEE}) << "a retried STFSR still sees it";
}

TEST(FpuModel, StoresProceedInExceptionMode) {
  // In exception mode STF and STFSR both complete without trapping, STFSR stores the IEEE ftt, and
  // the state stays exception.
  load({memi(fop3::STF, 1, o0, 0), memi(fop3::STFSR, 0, o0, 4)}, fpu_model_default, true);
  cpu0().fpu_trap_state = FPU_EXCEPTION;
  cpu0().fsr |= FTT_IEEE << 14;
  set_s(1, S15);
  R(o0) = DATA;
  flat::run_steps(2);
  EXPECT_EQ(cpu0().pending_trap, 0);
  EXPECT_EQ(flat::read_word(DATA), S15);
  EXPECT_EQ((flat::read_word(DATA + 4) >> 14) & 7, uint32_t{FTT_IEEE});
  EXPECT_EQ(cpu0().fpu_trap_state, uint32_t{FPU_EXCEPTION});
}

TEST(FpuModel, RoundingDirectionComesFromTheFsr) {
  // 1/3 rounded by FSR.RD: nearest and toward +inf round up to 0x3eaaaaab, toward zero and toward
  // -inf truncate to 0x3eaaaaaa.
  const uint32_t expect[4] = {0x3eaaaaabu, 0x3eaaaaaau, 0x3eaaaaabu, 0x3eaaaaaau};
  for (uint32_t rd = 0; rd < 4; ++rd) {
    load({fpop1(opf::FDIVS, 3, 1, 2)});
    fsr_write(&cpu0(), rd << 30);
    set_s(1, bits(1.0f));
    set_s(2, bits(3.0f));
    flat::run_steps(1);
    EXPECT_EQ(get_s(3), expect[rd]) << rd;
    // The low ten bits hold cexc in 4:0 and aexc in 9:5; NX is in both because no trap is enabled.
    EXPECT_EQ(cpu0().fsr & 0x3ffu, FP_NX | (FP_NX << 5));
  }
}

TEST(FpuModel, UnimplementedOperations) {
  // On the default model FsMULd, FADDq, an undefined opf and FADDS encoded as FPop2 each leave an
  // unimplemented ftt deferred, with the word in the queue and f4:f5 unwritten.
  for (uint32_t insn : {fpop1(opf::FSMULD, 4, 1, 2), fpop1(opf::FADDQ, 4, 0, 8),
                        fpop1(0x1ff, 4, 0, 8), fpop2(opf::FADDS, 1, 2)}) {
    SCOPED_TRACE(std::hex);
    SCOPED_TRACE(insn);
    load({insn});
    flat::run_steps(1);
    EXPECT_EQ(cpu0().pending_trap, 0);
    EXPECT_EQ(ftt(), uint32_t{FTT_UNIMPLEMENTED});
    EXPECT_EQ(cpu0().fpu_trap_state, uint32_t{FPU_DEFERRED});
    EXPECT_EQ(cpu0().fq_insn, insn);
    EXPECT_EQ(get_d(4), 0u);
    // The QVFPU ignores what it does not implement.
    load({insn}, fpu_model_qvfpu);
    const uint32_t fsr = cpu0().fsr;
    flat::run_steps(1);
    EXPECT_EQ(cpu0().fsr, fsr);
    EXPECT_EQ(cpu0().fpu_trap_state, uint32_t{FPU_IDLE});
  }
  // FsMULd exists on the QVFPU.
  load({fpop1(opf::FSMULD, 4, 1, 2)}, fpu_model_qvfpu);
  set_s(1, S15);
  set_s(2, S25);
  flat::run_steps(1);
  EXPECT_EQ(get_d(4), bits(3.75));
}

TEST(FpuModel, QvfpuClassifiesOperands) {
  const uint32_t fadds = fpop1(opf::FADDS, 3, 1, 2);
  // A denormal without NS: unfinished, deferred.
  load({fadds}, fpu_model_qvfpu);
  set_s(1, 0x00000001u);
  set_s(2, S15);
  flat::run_steps(1);
  EXPECT_EQ(ftt(), uint32_t{FTT_UNFINISHED});
  EXPECT_EQ(cpu0().fpu_trap_state, uint32_t{FPU_DEFERRED});
  EXPECT_EQ(get_s(3), 0u);
  // With NS: a zero of its sign, and inexact.
  load({fadds}, fpu_model_qvfpu);
  fsr_write(&cpu0(), FSR_NS);
  set_s(1, 0x80000001u);
  set_s(2, S15);
  flat::run_steps(1);
  EXPECT_EQ(get_s(3), S15);
  EXPECT_EQ(cpu0().fsr & FSR_CEXC, FP_NX);
  EXPECT_EQ(cpu0().fpu_trap_state, uint32_t{FPU_IDLE});
  // The default model computes with the denormal and never sets NS.
  load({fadds});
  fsr_write(&cpu0(), FSR_NS);
  EXPECT_FALSE(cpu0().fsr & FSR_NS);
  set_s(1, 0x00000001u);
  set_s(2, 0x00000001u);
  flat::run_steps(1);
  EXPECT_EQ(get_s(3), 0x00000002u);
  EXPECT_EQ(cpu0().fsr & FSR_CEXC, 0u);

  // The qvfpu columns are QVFPU results and the standard ones default-model results. The QVFPU
  // returns the default NaN for a signalling input, and it flushes the tiny sum 2^-126 - (2^-126 +
  // 2^-149) = -2^-149 to -0 with UF|NX, where the default model gives the exact denormal
  // 0x80000001 with no flag.
  struct row {
    const char *name;
    uint32_t a, b;
    uint32_t qvfpu, qvfpu_cexc, standard, standard_cexc;
  } rows[] = {
      {"signalling NaN", 0x7f800001u, S15, FP_DEFAULT_NAN_S, FP_NV, 0x7fc00001u, FP_NV},
      {"quiet NaN", S15, 0x7fc12345u, 0x7fc12345u, 0, 0x7fc12345u, 0},
      {"tiny result", 0x00800000u, 0x80800001u, 0x80000000u, FP_UF | FP_NX, 0x80000001u, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    load({fadds}, fpu_model_qvfpu);
    set_s(1, r.a);
    set_s(2, r.b);
    flat::run_steps(1);
    EXPECT_EQ(get_s(3), r.qvfpu);
    EXPECT_EQ(cpu0().fsr & FSR_CEXC, r.qvfpu_cexc);
    load({fadds});
    set_s(1, r.a);
    set_s(2, r.b);
    flat::run_steps(1);
    EXPECT_EQ(get_s(3), r.standard);
    EXPECT_EQ(cpu0().fsr & FSR_CEXC, r.standard_cexc);
  }
}

TEST(FpuModel, SimpleModelTrapsAtOnce) {
  load({fpop1(opf::FADDS, 3, 1, 2)}, fpu_model_simple, true);
  tem(FP_NV);
  set_s(1, 0x7f800001u);
  set_s(2, S15);
  // The simple model traps on the FADDS itself with tt 8 and leaves f3 untouched.
  flat::run_steps(1);
  EXPECT_EQ(tt(), 8u);
  EXPECT_EQ(ftt(), uint32_t{FTT_IEEE});
  EXPECT_EQ(cpu0().fsr & FSR_CEXC, FP_NV);
  EXPECT_EQ(get_s(3), 0u);

  load({memi(fop3::STDFQ, 0, o0, 0)}, fpu_model_simple, true);
  R(o0) = DATA;
  flat::write_word(DATA, 0x55555555u);
  // STDFQ on the simple model traps at once with a sequence error and leaves the word at DATA as
  // it was.
  flat::run_steps(1);
  EXPECT_EQ(tt(), 8u);
  EXPECT_EQ(ftt(), uint32_t{FTT_SEQUENCE});
  EXPECT_EQ(flat::read_word(DATA), 0x55555555u);

  // No timing: a divide is done at once.
  load({fpop1(opf::FDIVD, 4, 0, 2), fbfcc(CN, 4)}, fpu_model_simple);
  set_d(0, D15);
  set_d(2, D25);
  flat::run_steps(2);
  EXPECT_EQ(cpu0().stop_time, 2u);
}

TEST(FpuModel, EveryFpInstructionNeedsTheFpuEnabled) {
  const uint32_t insns[] = {
      memi(fop3::LDF, 1, o0, 0),   memi(fop3::LDDF, 2, o0, 0),
      memi(fop3::LDFSR, 0, o0, 0), memi(fop3::STF, 1, o0, 0),
      memi(fop3::STDF, 2, o0, 0),  memi(fop3::STFSR, 0, o0, 0),
      memi(fop3::STDFQ, 0, o0, 0), fpop1(opf::FADDS, 3, 1, 2),
      fpop2(opf::FCMPS, 1, 2),     fbfcc(CA, 4),
  };
  for (uint32_t insn : insns) {
    SCOPED_TRACE(std::hex);
    SCOPED_TRACE(insn);
    for (bool ef_clear : {false, true}) {
      load({insn}, fpu_model_default, true);
      R(o0) = DATA + 1;  // misaligned: fp disabled comes first
      // Each pass turns the FP unit off a different way: PSR.EF clear, or the FPU marked absent
      // with EF still set. Both must give tt 4.
      if (ef_clear) {
        cpu0().psr &= ~PSR_EF;
      } else {
        cpu0().fpu_present = 0;
      }
      flat::run_steps(1);
      EXPECT_EQ(tt(), 4u);
    }
  }
  // With the FPU on, misalignment gives tt 7: LDDF and STDFQ at DATA+4 are off an 8-byte boundary,
  // and STF at DATA+2 is off a 4-byte one.
  for (uint32_t insn :
       {memi(fop3::LDDF, 2, o0, 4), memi(fop3::STF, 1, o0, 2), memi(fop3::STDFQ, 0, o0, 4)}) {
    load({insn}, fpu_model_default, true);
    R(o0) = DATA;
    flat::run_steps(1);
    EXPECT_EQ(tt(), 7u) << std::hex << insn;
  }
}

TEST(FpuModel, ResetAndModelParameters) {
  load({NOP}, fpu_model_qvfpu);
  // The model picks the FSR version and fpu_type: QVFPU 2 and 1, default 3 and 3, simple 0 and 2.
  // fpu_asr17_bits shows the active model's type at bits 11:10.
  EXPECT_EQ(cpu0().fsr, 2u << 17);
  EXPECT_EQ(fpu_active()->fpu_type, 1u);
  EXPECT_EQ(fpu_asr17_bits(), 0x400u);
  load({NOP});
  EXPECT_EQ(cpu0().fsr, 3u << 17);
  EXPECT_EQ(fpu_active()->fpu_type, 3u);
  EXPECT_EQ(fpu_asr17_bits(), 0xc00u);
  EXPECT_EQ(fpu_model_simple.fpu_type, 2u);
  EXPECT_EQ(fpu_model_simple.fsr_version, 0u);
  cpu0().fpu_trap_state = FPU_EXCEPTION;
  cpu0().fsr = 0xffffffffu;
  // Whatever fsr held, fpu_reset leaves only the version field and returns the state machine to
  // idle.
  fpu_reset(&cpu0());
  EXPECT_EQ(cpu0().fsr, 3u << 17);
  EXPECT_EQ(cpu0().fpu_trap_state, uint32_t{FPU_IDLE});
  // FPops are counted.
  load({fpop1(opf::FMOVS, 1, 0, 2), fpop1(opf::FNEGS, 1, 0, 2), fpop1(opf::FABSS, 3, 0, 1)});
  set_s(2, 0x3f800000u);
  flat::run_steps(3);
  EXPECT_EQ(cpu0().fpops, 3u);
  EXPECT_EQ(get_s(1), 0xbf800000u);
  EXPECT_EQ(get_s(3), 0x3f800000u);
}

}  // namespace
