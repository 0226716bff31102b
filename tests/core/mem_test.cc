// Loads, stores, alternate spaces and the atomic instructions.
#include "tests/core/core_test_util.h"

using namespace coretest;
using namespace sparc;

namespace {

// Takes the trap type from TBR bits 11..4.
uint32_t tt_of(const cpu_state &c) { return (c.tbr >> 4) & 0xff; }

}  // namespace

// The word 0x80010384 holds bytes 80 01 03 84 at offsets 0 to 3. For example, LDSB of offset 0
// sign-extends 0x80 to 0xffffff80, and LDUH of offset 2 gives 0x0384. The alternate-space rows
// address %o0 + %o2.
TEST(Mem, ByteAndHalfwordLoadsPickBigEndianLanes) {
  struct row {
    uint32_t op3;
    int32_t offset;
    uint32_t value;
    uint32_t asi = 0;  // an alternate-space form: its ASI, the offset in %o2
  } rows[] = {
      {op::LDUB, 0, 0x80},
      {op::LDUB, 3, 0x84},
      {op::LDSB, 0, 0xffffff80},
      {op::LDSB, 1, 0x01},
      {op::LDUH, 0, 0x8001},
      {op::LDUH, 2, 0x0384},
      {op::LDSH, 0, 0xffff8001},
      {op::LDSH, 2, 0x0384},
      {op::LD, 0, 0x80010384},
      {op::LDUHA, 0, 0x8001, ASI_SUPER_DATA},
      {op::LDSHA, 0, 0xffff8001, ASI_SUPER_DATA},
      {op::LDSHA, 0, 0xffff8001, ASI_USER_DATA},
      {op::LDSHA, 2, 0x0384, ASI_USER_DATA},
  };
  for (const row &r : rows) {
    // Each row reloads the machine and rewrites the word, because setup clears RAM.
    load({r.asi ? mema(r.op3, o1, o0, o2, r.asi) : memi(r.op3, o1, o0, r.offset)});
    flat::write_word(DATA, 0x80010384);
    R(o0) = DATA;
    R(o2) = static_cast<uint32_t>(r.offset);
    flat::run_steps(1);
    EXPECT_EQ(R(o1), r.value) << std::hex << r.op3 << " asi " << r.asi << " +" << r.offset;
  }
}

TEST(Mem, LdsbOfTheUpperHalfwordSignExtends) {
  load({memi(op::LDSH, o1, o0, 0)});
  // The upper halfword 0x8000 has its top bit set, so it sign-extends to 0xffff8000.
  flat::write_word(DATA, 0x80000000);
  R(o0) = DATA;
  flat::run_steps(1);
  EXPECT_EQ(R(o1), 0xffff8000u);
}

TEST(Mem, StoresWriteTheirLanes) {
  // STB at DATA+1 puts 0x44 in the second byte lane, giving 0x00440000. STH at DATA+6 fills the
  // low half of DATA+4, and STD stores the pair %o2 and %o3 at DATA+16 and DATA+20.
  load({memi(op::STB, o1, o0, 1), memi(op::STH, o1, o0, 6), memi(op::ST, o1, o0, 8),
        memi(op::STD, o2, o0, 16)});
  R(o0) = DATA;
  R(o1) = 0x11223344;
  R(o2) = 0xaaaa0000;
  R(o3) = 0x0000bbbb;
  flat::run_steps(4);
  EXPECT_EQ(flat::read_word(DATA), 0x00440000u);
  EXPECT_EQ(flat::read_word(DATA + 4), 0x00003344u);
  EXPECT_EQ(flat::read_word(DATA + 8), 0x11223344u);
  EXPECT_EQ(flat::read_word(DATA + 16), 0xaaaa0000u);
  EXPECT_EQ(flat::read_word(DATA + 20), 0x0000bbbbu);
}

TEST(Mem, LddWithAnOddRegisterLoadsThePair) {
  // rd is %o1, an odd register, yet the pair %o0 and %o1 receives the two words.
  load({memi(op::LDD, o1, o0, 0)});
  flat::write_words(DATA, {0x1111, 0x2222});
  R(o0) = DATA;
  flat::run_steps(1);
  EXPECT_EQ(R(o0), 0x1111u);
  EXPECT_EQ(R(o1), 0x2222u);
}

TEST(Mem, MisalignedAccessesTrap) {
  struct row {
    uint32_t op3;
    int32_t offset;
  } rows[] = {{op::LD, 2},  {op::LDUH, 1}, {op::LDD, 4}, {op::ST, 1},
              {op::STH, 3}, {op::STD, 4},  {op::SWAP, 2}};
  for (const row &r : rows) {
    load({memi(r.op3, o2, o0, r.offset)}, true);
    R(o0) = DATA;
    flat::run_steps(1);
    EXPECT_EQ(tt_of(cpu0()), 7u) << std::hex << r.op3;
  }
}

TEST(Mem, FailedAccessesBecomeDataTraps) {
  struct row {
    uint32_t insn;
    bool fail_load, fail_store;
    uint32_t tt;
  } rows[] = {
      {memi(op::LD, o1, o0, 0), true, false, 9},
      {memi(op::ST, o1, o0, 0), false, true, 0x2b},
      {memi(op::LDSTUB, o1, o0, 0), true, false, 9},     // read half failed
      {memi(op::LDSTUB, o1, o0, 0), false, true, 0x2b},  // write half failed
      {memi(op::SWAP, o1, o0, 0), true, false, 9},       // read half failed
      {memi(op::SWAP, o1, o0, 0), false, true, 0x2b},
      {mema(op::SWAPA, o1, o0, g0, ASI_SUPER_DATA), true, false, 9},
      {mema(op::CASA, o1, o0, g0, ASI_SUPER_DATA), true, false, 9},     // read half failed
      {mema(op::CASA, o1, o0, g0, ASI_SUPER_DATA), false, true, 0x2b},  // word equals %g0
  };
  for (const row &r : rows) {
    // The destination must keep 0x99 whether the read or the write half fails, so a failed atomic
    // commits nothing.
    load({r.insn}, true);
    R(o0) = DATA;
    R(o1) = 0x99;
    // The CASA write-half row relies on this word being 0, which equals %g0, so the compare
    // succeeds and a store is attempted.
    flat::write_word(DATA, 0);
    if (r.fail_load) flat::fail_loads(DATA, DATA + 4);
    if (r.fail_store) flat::fail_stores(DATA, DATA + 4);
    flat::run_steps(1);
    EXPECT_EQ(tt_of(cpu0()), r.tt) << std::hex << r.insn;
    // Window 0's map is read because the trap has changed the current window.
    EXPECT_EQ(*cpu0().wmaps[0][o1], 0x99u) << "destination unchanged";
  }
}

TEST(Mem, WriteErrorTrapCanBeDisabled) {
  load({memi(op::ST, o1, o0, 0), NOP}, true);
  // With DWT set in asr17, the failing store completes without a trap and the pc moves on.
  cpu0().asr17 |= ASR17_DWT;
  R(o0) = DATA;
  flat::fail_stores(DATA, DATA + 4);
  flat::run_steps(1);
  EXPECT_EQ(cpu0().pc, CODE + 4);
  EXPECT_EQ(cpu0().tbr, TRAPS);
}

TEST(Mem, LdstubReadsTheByteAndSetsIt) {
  // The byte at offset 2 of 0x11223344 is 0x33. LDSTUB returns it, stores 0xff in its place, and
  // its access is recorded as supervisor data with the locked bit.
  load({memi(op::LDSTUB, o1, o0, 2)});
  flat::write_word(DATA, 0x11223344);
  R(o0) = DATA;
  flat::run_steps(1);
  EXPECT_EQ(R(o1), 0x33u);
  EXPECT_EQ(flat::read_word(DATA), 0x1122ff44u);
  EXPECT_EQ(flat::seen().last_locked_asi, ASI_SUPER_DATA | ASI_LOCKED);
}

TEST(Mem, SwapExchanges) {
  load({memi(op::SWAP, o1, o0, 4)});
  flat::write_word(DATA + 4, 0xcafe);
  R(o0) = DATA;
  R(o1) = 0xbeef;
  flat::run_steps(1);
  EXPECT_EQ(R(o1), 0xcafeu);
  EXPECT_EQ(flat::read_word(DATA + 4), 0xbeefu);
}

TEST(Mem, CasaComparesAndSwaps) {
  // casa [%o0] 10, %o2, %o3 in user mode
  load({mema(op::CASA, o3, o0, o2, ASI_USER_DATA), mema(op::CASA, o4, o0, o2, ASI_USER_DATA)});
  cpu0().psr &= ~PSR_S;
  flat::write_word(DATA, 5);
  R(o0) = DATA;
  R(o1) = 0x1000;  // not part of the address
  R(o2) = 5;
  R(o3) = 9;
  R(o4) = 11;
  flat::run_steps(1);
  EXPECT_EQ(R(o3), 5u);
  EXPECT_EQ(flat::read_word(DATA), 9u);
  flat::run_steps(1);  // compare fails now: old word loaded, nothing written
  EXPECT_EQ(R(o4), 9u);
  EXPECT_EQ(flat::read_word(DATA), 9u);
}

TEST(Mem, CasaPrivilegeAndOptionRules) {
  struct row {
    bool user;
    uint32_t asi;
    bool imm;
    bool nocas;
    uint32_t tt;
  } rows[] = {{true, ASI_SUPER_DATA, false, false, 3},
              {false, ASI_SUPER_DATA, true, false, 2},
              {false, ASI_SUPER_DATA, false, true, 2}};
  for (const row &r : rows) {
    flat::options o;
    o.config.cas = r.nocas ? 0 : 1;
    load({mema(op::CASA, o3, o0, o2, r.asi) | (r.imm ? 1u << 13 : 0)}, true, o);
    if (r.user) cpu0().psr &= ~PSR_S;
    R(o0) = DATA;
    flat::run_steps(1);
    EXPECT_EQ(tt_of(cpu0()), r.tt);
  }
}

TEST(Mem, AlternateSpaceFormsArePrivilegedAndRegisterOnly) {
  // In user mode a register-form LDA traps as privileged.
  load({mema(op::LDA, o1, o0, g0, 0x1c)}, true);
  cpu0().psr &= ~PSR_S;
  R(o0) = DATA;
  flat::run_steps(1);
  EXPECT_EQ(tt_of(cpu0()), 3u);

  // In supervisor mode the immediate form of LDA is illegal.
  load({memi(op::LDA, o1, o0, 0)}, true);
  flat::run_steps(1);
  EXPECT_EQ(tt_of(cpu0()), 2u);

  // STA and LDA with ASI 0x1c round-trip through the same RAM, and the store's ASI reaches the
  // test system.
  load({mema(op::STA, o1, o0, g0, 0x1c), mema(op::LDA, o2, o0, g0, 0x1c)});
  R(o0) = DATA;
  R(o1) = 0x4242;
  flat::run_steps(2);
  EXPECT_EQ(R(o2), 0x4242u);
  EXPECT_EQ(flat::seen().last_store_asi, 0x1cu);
}
