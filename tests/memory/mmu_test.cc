// SRMMU: walks at every level, TLB hits and replacement, permissions, faults
// with their status and address, referenced and modified bits, no-fault mode,
// the registers through ASI 0x19, the MMU set of the callbacks and the listings.
#include <gtest/gtest.h>

#include <tcl.h>

#include "core/machine.h"
#include "system/cpu_memory.h"
#include "system/machine.h"
#include "system/mmu.h"
#include "tests/core/sparc_asm.h"
#include "tests/memory/mem_system.h"

namespace {

constexpr uint32_t CTX_TABLE = 0x40100000;
constexpr uint32_t REGION_TABLE = 0x40101000;
constexpr uint32_t SEGMENT_TABLE = 0x40102000;   // under region 0x60
constexpr uint32_t SEGMENT_TABLE2 = 0x40102100;  // under region 0x70
constexpr uint32_t PAGE_TABLE = 0x40102200;      // under segment 0 of region 0x70
constexpr uint32_t PAGE = 0x40123000;

constexpr uint32_t ptd(uint32_t table) { return (table >> 4) | 1; }
constexpr uint32_t pte(uint32_t pa, uint32_t acc, bool cacheable = true) {
  return ((pa >> 12) << 8) | (cacheable ? 0x80 : 0) | (acc << 2) | 2;
}

cpu_state &cpu0() { return cpu_array()[0]; }

class MmuTest : public ::testing::Test {
 protected:
  void SetUp() override { build(memsys::options()); }

  void build(const memsys::options &o) {
    memsys::setup(o);
    mmu = cpu0().mmu;
    // Context 0: regions 0x40 (identity, RAM), 0x50 (-> RAM), 0x60 (segments),
    // 0x70 (pages), 0x80 (identity, I/O, not cacheable). Context 1 maps 4 GiB.
    memsys::write_word(CTX_TABLE, ptd(REGION_TABLE));
    memsys::write_word(CTX_TABLE + 4, pte(0, 3));
    memsys::write_word(REGION_TABLE + 4 * 0x40, pte(0x40000000, 3));
    memsys::write_word(REGION_TABLE + 4 * 0x50, pte(0x40000000, 3));
    memsys::write_word(REGION_TABLE + 4 * 0x60, ptd(SEGMENT_TABLE));
    memsys::write_word(REGION_TABLE + 4 * 0x70, ptd(SEGMENT_TABLE2));
    memsys::write_word(REGION_TABLE + 4 * 0x80, pte(0x80000000, 3, false));
    memsys::write_word(SEGMENT_TABLE + 4 * 1, pte(0x40040000, 3));
    memsys::write_word(SEGMENT_TABLE2, ptd(PAGE_TABLE));
    memsys::write_word(PAGE_TABLE + 4 * 5, pte(PAGE, 3));
    memsys::write_word(PAGE_TABLE + 4 * 6, pte(PAGE, 3));  // an alias of page 5
    memsys::write_word(PAGE_TABLE + 4 * 7, pte(PAGE, 5));
    memsys::write_word(PAGE_TABLE + 4 * 8, pte(PAGE, 0) | 0x3);  // reserved
    memsys::write_word(PAGE_TABLE + 4 * 9, ptd(PAGE_TABLE));     // PTD at page level
    mmu->context_table_pointer = CTX_TABLE >> 4;
  }

  void enable() {
    uint32_t v = 1;
    ASSERT_EQ(asi_store(&cpu0(), ASI_MMU_REGS, 0, &v, SIZE_WORD), 0);
  }

  int translate(uint32_t va, uint32_t flags, uint32_t *pa, uint32_t *cycles = nullptr) {
    uint32_t c = 0, cyc = 0;
    const int r = mmu_translate(mmu, va, pa, flags, &c, &cyc);
    if (cycles) *cycles = cyc;
    cacheable = c;
    return r;
  }

  uint32_t fsr() { return mmu_fault_status_read(mmu); }

  mmu_state *mmu = nullptr;
  uint32_t cacheable = 0;
};

TEST_F(MmuTest, WalksEveryLevel) {
  struct row {
    uint32_t context, va, pa, level, cacheable, reads;
  };
  const row rows[] = {
      {1, 0x40000010, 0x40000010, 3, 1, 1}, {0, 0x40001234, 0x40001234, 2, 1, 2},
      {0, 0x50001234, 0x40001234, 2, 1, 2}, {0, 0x60041234, 0x40041234, 1, 1, 3},
      {0, 0x70005678, 0x40123678, 0, 1, 4}, {0, 0x80000104, 0x80000104, 2, 0, 2},
  };
  for (const row &r : rows) {
    mmu->context = r.context;
    const uint32_t before = memsys::ram().reads;
    uint32_t pa = 0, cycles = 0;
    ASSERT_EQ(translate(r.va, MMU_ACCESS_SUPER, &pa, &cycles), 0) << std::hex << r.va;
    EXPECT_EQ(pa, r.pa) << std::hex << r.va;
    EXPECT_EQ(cacheable, r.cacheable) << std::hex << r.va;
    EXPECT_EQ(memsys::ram().reads - before, r.reads) << std::hex << r.va;
    EXPECT_EQ(mmu->dtlb[mmu->dtlb_next].level, r.level);
    // The walk reads one after another, then writes the referenced bit back.
    EXPECT_EQ(cycles, 3 * r.reads + 2) << std::hex << r.va;
    // A second translation hits the TLB: no bus access, no cycles.
    ASSERT_EQ(translate(r.va + 4, MMU_ACCESS_SUPER, &pa, &cycles), 0);
    EXPECT_EQ(pa, r.pa + 4);
    EXPECT_EQ(cycles, 0u);
    EXPECT_EQ(memsys::ram().reads - before, r.reads);
    amba_buses()[0].busy_until = 0;
  }
  // A PTE in the context table maps all 4 GiB.
  mmu->context = 1;
  uint32_t pa = 0;
  ASSERT_EQ(translate(0xFFFFF004, MMU_ACCESS_SUPER, &pa), 0);
  EXPECT_EQ(pa, 0xFFFFF004u);
}

TEST_F(MmuTest, ReferencedAndModifiedBitsAreWrittenBack) {
  uint32_t pa;
  const uint32_t at = PAGE_TABLE + 4 * 5;
  ASSERT_EQ(translate(0x70005000, MMU_ACCESS_SUPER, &pa), 0);
  EXPECT_EQ(memsys::read_word(at), pte(PAGE, 3) | MMU_PTE_REFERENCED);
  ASSERT_EQ(translate(0x70005000, MMU_ACCESS_SUPER | MMU_ACCESS_WRITE, &pa), 0);
  EXPECT_EQ(memsys::read_word(at), pte(PAGE, 3) | MMU_PTE_REFERENCED | MMU_PTE_MODIFIED);
  EXPECT_EQ(mmu->dtlb[1].pte, memsys::read_word(at));
  // Debug translations leave memory and the TLBs alone.
  memsys::write_word(PAGE_TABLE + 4 * 6, pte(PAGE, 3));
  const uint32_t next = mmu->dtlb_next;
  ASSERT_EQ(translate(0x70006000, MMU_ACCESS_SUPER | MMU_ACCESS_WRITE | MMU_ACCESS_DEBUG, &pa), 0);
  EXPECT_EQ(memsys::read_word(PAGE_TABLE + 4 * 6), pte(PAGE, 3));
  EXPECT_EQ(mmu->dtlb_next, next);
}

TEST_F(MmuTest, TlbAllocationIsRoundRobinFromEntryOne) {
  for (uint32_t k = 0; k < 17; ++k) {
    memsys::write_word(PAGE_TABLE + 4 * (16 + k), pte(PAGE, 3));
    uint32_t pa;
    ASSERT_EQ(translate(0x70000000 + ((16 + k) << 12), 0, &pa), 0);
  }
  EXPECT_EQ(mmu->dtlb_next, 1u);
  EXPECT_EQ(mmu->dtlb[1].tag, 0x70000000u + (32u << 12));
  EXPECT_EQ(mmu->dtlb[0].tag, 0x70000000u + (31u << 12));
  EXPECT_EQ(mmu->itlb_next, 0u);
  // Fetches use the instruction TLB.
  uint32_t pa;
  ASSERT_EQ(translate(0x40000000, MMU_ACCESS_FETCH | MMU_ACCESS_SUPER, &pa), 0);
  EXPECT_EQ(mmu->itlb_next, 1u);
  // Entries carry their context: another context walks again.
  mmu->context = 1;
  const uint32_t before = memsys::ram().reads;
  ASSERT_EQ(translate(0x40000000, MMU_ACCESS_FETCH | MMU_ACCESS_SUPER, &pa), 0);
  EXPECT_EQ(memsys::ram().reads, before + 1);
}

TEST_F(MmuTest, TlbDisabledWalksEveryTime) {
  mmu->tlb_disable = 1;
  uint32_t pa;
  for (int k = 0; k < 2; ++k) ASSERT_EQ(translate(0x40000000, 0, &pa), 0);
  EXPECT_EQ(memsys::ram().reads, 4u);
  EXPECT_EQ(mmu->dtlb_next, 0u);
}

TEST_F(MmuTest, Permissions) {
  constexpr uint32_t R = 0, W = MMU_ACCESS_WRITE, X = MMU_ACCESS_FETCH, S = MMU_ACCESS_SUPER;
  // Fault type by ACC for: user read, write, execute; supervisor read, write, execute.
  const uint32_t want[8][6] = {
      {0, 2, 2, 0, 2, 2}, {0, 0, 2, 0, 0, 2}, {0, 2, 0, 0, 2, 0}, {0, 0, 0, 0, 0, 0},
      {2, 2, 0, 2, 2, 0}, {0, 2, 2, 0, 0, 2}, {3, 3, 3, 0, 2, 0}, {3, 3, 3, 0, 0, 0},
  };
  const uint32_t access[6] = {R, W, X, S | R, S | W, S | X};
  for (uint32_t acc = 0; acc < 8; ++acc) {
    memsys::write_word(PAGE_TABLE + 4 * 10, pte(PAGE, acc));
    for (int k = 0; k < 6; ++k) {
      mmu->fault_valid = 0;
      mmu->fault_type = 0;
      uint32_t pa;
      const int r = translate(0x7000A000, access[k], &pa);
      EXPECT_EQ(r != 0, want[acc][k] != 0) << acc << " " << k;
      EXPECT_EQ(mmu->fault_type, want[acc][k]) << acc << " " << k;
    }
    mmu_tlb_flush(mmu);
  }
}

// A PSR write that leaves supervisor mode makes the next load a user access: the current
// ASIs follow S, and a page only the supervisor may read faults as a privilege violation.
TEST_F(MmuTest, UserLoadAfterAPsrWriteFaultsOnASupervisorPage) {
  using namespace sparc;
  constexpr uint32_t CODE = memsys::RAM_BASE + 0x1000;
  memsys::write_word(PAGE_TABLE + 4 * 10, pte(PAGE, 7));  // 0x7000A000: supervisor only
  memsys::write_words(CODE, {
                                alu(op::WRPSR, 0, g1, g0),  // wr %g1, %psr: user mode
                                memi(op::LD, g3, g2, 0),    // ld [%g2], %g3
                                NOP,
                            });
  enable();
  cpu_state &c = cpu0();
  memsys::set_pc(0, CODE);
  c.g[1] = c.psr & ~(PSR_S | PSR_PS | PSR_ET);
  c.g[2] = 0x7000A000;
  c.g[3] = 0x55;
  memsys::run_steps(1);
  EXPECT_EQ(c.insn_asi, ASI_USER_INSN);
  EXPECT_EQ(c.data_asi, ASI_USER_DATA);
  memsys::run_steps(1);
  EXPECT_EQ((c.tbr >> 4) & 0xff, static_cast<uint32_t>(TT_DATA_ACCESS));  // traps off: error mode
  EXPECT_EQ(fsr(), (3u << 8) | (3u << 2) | 2);  // level 3, user data load, privilege violation
  EXPECT_EQ(c.g[3], 0x55u);
}

TEST_F(MmuTest, FaultsRecordTypeLevelAndAddress) {
  struct row {
    uint32_t va, flags, fsr, far;
  };
  const row rows[] = {
      // invalid region entry: level 1
      {0x90001234, MMU_ACCESS_SUPER, (1u << 8) | (1u << 5) | (1u << 2) | 2, 0x90001000},
      // invalid page entry, user write: level 3
      {0x70004008, MMU_ACCESS_WRITE, (3u << 8) | (1u << 7) | (1u << 2) | 2, 0x70004000},
      // reserved entry: translation error
      {0x70008000, 0, (3u << 8) | (4u << 2) | 2, 0x70008000},
      // PTD at the page level: translation error
      {0x70009000, MMU_ACCESS_FETCH, (3u << 8) | (1u << 6) | (4u << 2) | 2, 0x70009000},
      // invalid segment entry
      {0x60080000, 0, (2u << 8) | (1u << 2) | 2, 0x60080000},
      // protection: a user write to ACC 5
      {0x70007000, MMU_ACCESS_WRITE, (3u << 8) | (1u << 7) | (2u << 2) | 2, 0x70007000},
  };
  for (const row &r : rows) {
    mmu_fault_status_write(mmu, 0);
    uint32_t pa;
    EXPECT_EQ(translate(r.va, r.flags, &pa), 1);
    EXPECT_EQ(fsr(), r.fsr) << std::hex << r.va;
    EXPECT_EQ(mmu_fault_address_read(mmu), r.far) << std::hex << r.va;
  }
  // A bus error during the walk is a translation error at that level.
  mmu->context_table_pointer = 0x10000000 >> 4;
  mmu_fault_status_write(mmu, 0);
  uint32_t pa;
  EXPECT_EQ(translate(0x40000000, 0, &pa), 1);
  EXPECT_EQ(fsr(), (4u << 2) | 2);
}

TEST_F(MmuTest, OverwriteAndPriorityRules) {
  uint32_t pa;
  const uint32_t bad = 0x90000000;
  auto ow = [&] { return fsr() & 1; };
  // Data over data: OW.
  translate(bad, 0, &pa);
  EXPECT_EQ(ow(), 0u);
  translate(bad + 0x1000, 0, &pa);
  EXPECT_EQ(ow(), 1u);
  EXPECT_EQ(mmu_fault_address_read(mmu), bad + 0x1000);
  // An instruction fault does not replace a data fault.
  translate(bad + 0x2000, MMU_ACCESS_FETCH, &pa);
  EXPECT_EQ(mmu_fault_address_read(mmu), bad + 0x1000);
  EXPECT_EQ(fsr() & (1u << 6), 0u);
  // Reading the register through ASI 0x19 clears FAV and OW: the second read shows them clear.
  uint32_t v = 0;
  ASSERT_EQ(asi_load(&cpu0(), ASI_MMU_REGS, 0x300, &v, 0), 0);
  EXPECT_EQ(v & 3, 3u);
  ASSERT_EQ(asi_load(&cpu0(), ASI_MMU_REGS, 0x300, &v, 0), 0);
  EXPECT_EQ(v & 3, 0u);
  // Instruction over instruction: OW; data over instruction: OW cleared.
  translate(bad, MMU_ACCESS_FETCH, &pa);
  translate(bad + 0x3000, MMU_ACCESS_FETCH, &pa);
  EXPECT_EQ(ow(), 1u);
  translate(bad + 0x4000, 0, &pa);
  EXPECT_EQ(ow(), 0u);
  EXPECT_EQ(mmu_fault_address_read(mmu), bad + 0x4000);
  // A translation error clears OW.
  translate(bad, 0, &pa);
  EXPECT_EQ(ow(), 1u);
  translate(0x70008000, 0, &pa);
  EXPECT_EQ(ow(), 0u);
  // Debug accesses record nothing.
  mmu_fault_status_write(mmu, 0);
  translate(bad, MMU_ACCESS_DEBUG, &pa);
  EXPECT_EQ(fsr(), 0u);
}

TEST_F(MmuTest, Registers) {
  cpu_state &c = cpu0();
  auto rd = [&](uint32_t a) {
    uint32_t v = 0;
    EXPECT_EQ(asi_load(&c, ASI_MMU_REGS, a, &v, 0), 0);
    return v;
  };
  auto wr = [&](uint32_t a, uint32_t v) {
    EXPECT_EQ(asi_store(&c, ASI_MMU_REGS, a, &v, SIZE_WORD), 0);
  };
  wr(0x100, 0x12345677);
  EXPECT_EQ(rd(0x100), 0x12345674u);
  wr(0x200, 0x1FF);
  EXPECT_EQ(rd(0x200), 0xFFu);
  wr(0x000, 0x8083);
  EXPECT_EQ(rd(0x000), 0x01904000u | 0x8083);
  EXPECT_EQ(c.mem.load, mmu_load);
  EXPECT_EQ(c.mem.fetch, mmu_fetch);
  EXPECT_EQ(c.mem.phys_load, dcache_read);
  wr(0x000, 0);
  EXPECT_EQ(c.mem.load, dcache_read);
  wr(0x300, 0xFFFF);  // ignored
  EXPECT_EQ(rd(0x300), 0u);
  mmu->fault_address = 0x12345678;
  EXPECT_EQ(rd(0x400), 0x12345000u);
  EXPECT_EQ(rd(0x500), 0u);
  // The register command's writers.
  mmu_fault_status_write(mmu, 0x3FF);
  EXPECT_EQ(mmu_fault_status_read(mmu), 0x3FFu);
  EXPECT_EQ(mmu_fault_status_read(mmu), 0x3FFu);  // no clearing
  mmu_fault_address_write(mmu, 0xABCDEFFF);
  EXPECT_EQ(mmu->fault_address, 0xABCDE000u);
  // "-tlbdispos 31" moves TD.
  mmu_td_position() = 31;
  wr(0x000, 0x80000000u);
  EXPECT_EQ(mmu->tlb_disable, 1u);
  EXPECT_EQ(rd(0x000), 0x81904000u);
}

TEST_F(MmuTest, LoadsAndStoresThroughTheMmu) {
  enable();
  cpu_state &c = cpu0();
  memsys::write_word(PAGE + 0x10, 0xFEEDBEEF);
  c.stall = 0;
  c.insn_count = 10;
  uint32_t w = 0;
  ASSERT_EQ(c.mem.load(&c, LOAD_NORMAL, 0x70005010, &w, 0), 0);
  EXPECT_EQ(w, 0xFEEDBEEFu);
  // 2 for the miss, four table reads and the write-back, then the read.
  EXPECT_EQ(c.stall, 2u + 4 * 3 + 2 + 3);
  // A hit does not touch the MMU, even with the page gone.
  memsys::write_word(PAGE_TABLE + 4 * 5, 0);
  mmu_tlb_flush(c.mmu);
  c.stall = 0;
  c.insn_count += 3;
  w = 0;
  ASSERT_EQ(c.mem.load(&c, LOAD_NORMAL, 0x70005010, &w, 0), 0);
  EXPECT_EQ(w, 0xFEEDBEEFu);
  EXPECT_EQ(c.stall, 0u);
  // A miss there faults now.
  c.insn_count += 3;
  EXPECT_EQ(c.mem.load(&c, LOAD_NORMAL, 0x70005020, &w, 0), 1);
  EXPECT_EQ(fsr() & 0x1F, (1u << 2) | 2);
  // A store fault is an MMU fault (bit 16), not a store error.
  const uint32_t v = 5;
  c.stall = 0;
  amba_buses()[0].busy_until = 0;
  EXPECT_EQ(c.mem.store(&c, ASI_SUPER_DATA, 0x70005020, &v, SIZE_WORD), 0x10001);
  EXPECT_EQ(c.stall, 2u + 4 * 3 + 1);
  // Stores write through at the physical address.
  c.stall = 0;
  ASSERT_EQ(c.mem.store(&c, ASI_SUPER_DATA, 0x50000200, &v, SIZE_WORD), 0);
  EXPECT_EQ(memsys::read_word(0x40000200), 5u);
}

TEST_F(MmuTest, NoFaultModeReturnsSuccessWithoutData) {
  cpu_state &c = cpu0();
  uint32_t v = 3;  // E and NF
  ASSERT_EQ(asi_store(&c, ASI_MMU_REGS, 0, &v, SIZE_WORD), 0);
  uint32_t w[2] = {0x77, 0x88};
  EXPECT_EQ(c.mem.load(&c, LOAD_NORMAL, 0x90000000, w, 1), 0);
  EXPECT_EQ(w[0], 0u);  // zeros, never the caller's stale buffer
  EXPECT_EQ(w[1], 0u);
  EXPECT_EQ(memsys::ram().writes, 0u);
  EXPECT_EQ(c.mem.store(&c, ASI_SUPER_DATA, 0x90000000, &v, SIZE_WORD), 0);
  EXPECT_EQ(c.mem.fetch(&c, 0x90000000, w), 0);
  EXPECT_EQ(fsr() & 2, 2u);  // still recorded
}

TEST_F(MmuTest, FetchesTranslateAndFillWithTheVirtualTag) {
  enable();
  cpu_state &c = cpu0();
  memsys::write_words(PAGE, {0x01000000, 0x02000000, 0x03000000, 0x04000000});
  c.stall = 0;
  uint32_t insn = 0;
  ASSERT_EQ(c.mem.fetch(&c, 0x70005004, &insn), 0);
  EXPECT_EQ(insn, 0x02000000u);
  EXPECT_EQ(c.stall, 2u + 4 * 3 + 2 + 3);
  EXPECT_EQ(memsys::ram().last_read_count, 3u);  // burst to the end of the line
  EXPECT_TRUE(icache_hit(c.icache, 0x7000500C, &insn));
  EXPECT_EQ(insn, 0x04000000u);
  EXPECT_EQ(c.mmu->itlb_next, 1u);
  // An execute-protected page faults with the instruction bit.
  memsys::write_word(PAGE_TABLE + 4 * 12, pte(PAGE, 1));
  EXPECT_EQ(c.mem.fetch(&c, 0x7000C000, &insn), 1);
  EXPECT_EQ(fsr() & 0x5C, (1u << 6) | (2u << 2));
}

TEST_F(MmuTest, StoresInvalidateAliasesOfTheSamePhysicalLine) {
  memsys::options o;
  o.dcache.ways = 2;
  build(o);
  enable();
  cpu_state &c = cpu0();
  memsys::write_word(PAGE, 1);
  uint32_t w = 0;
  const uint32_t a = 0x70005000, b = 0x70006000;  // one physical page
  ASSERT_EQ(c.mem.load(&c, LOAD_NORMAL, a, &w, 0), 0);
  ASSERT_EQ(c.mem.load(&c, LOAD_NORMAL, b, &w, 0), 0);
  EXPECT_EQ(cache_find_line(c.dcache, a), 0);
  EXPECT_EQ(cache_find_line(c.dcache, b), 1);
  const uint32_t v = 2;
  ASSERT_EQ(c.mem.store(&c, ASI_SUPER_DATA, a, &v, SIZE_WORD), 0);
  EXPECT_EQ(cache_find_line(c.dcache, a), 0);
  EXPECT_EQ(cache_find_line(c.dcache, b), -1);
  ASSERT_EQ(c.mem.load(&c, LOAD_NORMAL, b, &w, 0), 0);
  EXPECT_EQ(w, 2u);
  // A bypass store with snooping on drops every way holding the physical line.
  const uint32_t reads = memsys::ram().reads;
  ASSERT_EQ(c.mem.load(&c, LOAD_NORMAL, a, &w, 0), 0);
  EXPECT_EQ(memsys::ram().reads, reads);
  const uint32_t x = 3;
  ASSERT_EQ(asi_store(&c, ASI_MMU_BYPASS, PAGE, &x, SIZE_WORD), 0);
  EXPECT_EQ(cache_find_line(c.dcache, a), -1);
  EXPECT_EQ(cache_find_line(c.dcache, b), -1);
  ASSERT_EQ(c.mem.load(&c, LOAD_NORMAL, a, &w, 0), 0);
  EXPECT_EQ(w, 3u);
}

TEST_F(MmuTest, DebugTranslationAndVirtualReads) {
  cpu_state &c = cpu0();
  EXPECT_EQ(mmu_debug_translate(&c, 0x70005010), 0x70005010u);  // MMU off
  enable();
  EXPECT_EQ(mmu_debug_translate(&c, 0x70005010), 0x40123010u);
  EXPECT_EQ(mmu_debug_translate(&c, 0x90000010), 0x90000010u);  // no mapping
  EXPECT_EQ(c.mmu->dtlb_next, 0u);
  EXPECT_EQ(fsr(), 0u);
  EXPECT_EQ(memsys::read_word(PAGE_TABLE + 4 * 5), pte(PAGE, 3));
  memsys::write_word(PAGE + 0x20, 0x11223344);
  uint8_t bytes[4] = {};
  EXPECT_EQ(debug_read_virtual(CTX_TABLE >> 4, 0, 0x70005021, bytes, 3), 3u);
  EXPECT_EQ(bytes[0], 0x22);
  EXPECT_EQ(bytes[2], 0x44);
  EXPECT_EQ(debug_read_virtual(CTX_TABLE >> 4, 0, 0x90000000, bytes, 4), 0u);
  EXPECT_EQ(debug_read_virtual(0, -1, PAGE + 0x20, bytes, 4), 4u);
  EXPECT_EQ(bytes[0], 0x11);
}

TEST_F(MmuTest, ListingsOfTlbWalkAndTables) {
  uint32_t pa;
  ASSERT_EQ(translate(0x70005000, MMU_ACCESS_SUPER, &pa), 0);
  memsys::console().clear();
  mmu_tlb_print(mmu, 0);
  const std::string tlb = memsys::console();
  const std::string head =
      "DTLB:\n"
      " 0: invalid\n"
      " 1: ctx: 0x00, addr: 0x70005000, mask: 0xfffff000, pte: 0x040123ae\n"
      " 2: invalid\n";
  EXPECT_EQ(tlb.substr(0, head.size()), head);
  EXPECT_EQ(tlb.substr(tlb.size() - 13), "15: invalid\n\n");
  memsys::console().clear();
  mmu_walk_print(mmu, 0x70005123);
  EXPECT_EQ(memsys::console(),
            "\nDTLB hit, PTE: 0x040123ae\nITLB miss\n\nTablewalk:\n"
            "  Context     0 0x40100000 PTD: 0x04010101\n"
            "  Region    112 0x401011c0 PTD: 0x04010211\n"
            "  Segment     0 0x40102100 PTD: 0x04010221\n"
            "  Page        5 0x40102214 PTE: 0x040123ae\n"
            "\n0x70005123 => 0x40123123 [crwxrwx]\n\n");
  memsys::console().clear();
  mmu_walk_print(mmu, 0x90000000);
  EXPECT_EQ(memsys::console(),
            "\nDTLB miss\nITLB miss\n\nTablewalk:\n"
            "  Context     0 0x40100000 PTD: 0x04010101\n"
            "  Region    144 0x40101240 INV: 0x00000000\n"
            "\n0x90000000 => Invalid\n\n");
  // With the TLB disabled, and a walk that meets a bus error or a PTD at the page level.
  mmu->tlb_disable = 1;
  memsys::console().clear();
  mmu_walk_print(mmu, 0x70009000);
  EXPECT_EQ(memsys::console(),
            "\nTLB disabled\n\nTablewalk:\n"
            "  Context     0 0x40100000 PTD: 0x04010101\n"
            "  Region    112 0x401011c0 PTD: 0x04010211\n"
            "  Segment     0 0x40102100 PTD: 0x04010221\n"
            "  Page        9 0x40102224 PTD: 0x04010221\n"
            "\n0x70009000 => Invalid\n\n");
  mmu->tlb_disable = 0;
  mmu->context_table_pointer = 0x10000100 >> 4;
  memsys::console().clear();
  mmu_walk_print(mmu, 0x40000000);
  EXPECT_EQ(memsys::console(),
            "\nDTLB miss\nITLB miss\n\nTablewalk:\n"
            "mmu: warning Context table at 0x10000100 not aligned properly\n"
            "  Context     0 0x10000100 Error\n"
            "\n0x40000000 => error\n\n");
  mmu->context_table_pointer = CTX_TABLE >> 4;
  memsys::console().clear();
  Tcl_FindExecutable(nullptr);
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(list);
  mmu_table_print(mmu, 0, 0, list);
  EXPECT_EQ(memsys::console(),
            "MMU table for CPU 0, ctx 0\n"
            " 0x40000000-0x40ffffff -> 0x40000000-0x40ffffff  crwxrwx [4096 pages]\n"
            " 0x50000000-0x50ffffff -> 0x40000000-0x40ffffff  crwxrwx [4096 pages]\n"
            " 0x60040000-0x6007ffff -> 0x40040000-0x4007ffff  crwxrwx [64 pages]\n"
            " 0x70005000-0x70005fff -> 0x40123000-0x40123fff  crwxrwx [1 page]\n"
            " 0x70006000-0x70006fff -> 0x40123000-0x40123fff  crwxrwx [1 page]\n"
            " 0x70007000-0x70007fff -> 0x40123000-0x40123fff  crw-r-- [1 page]\n"
            " 0x80000000-0x80ffffff -> 0x80000000-0x80ffffff  -rwxrwx [4096 pages]\n");
  int n = 0;
  Tcl_ListObjLength(nullptr, list, &n);
  EXPECT_EQ(n, 7);
  Tcl_Obj *row = nullptr;
  Tcl_ListObjIndex(nullptr, list, 2, &row);
  EXPECT_STREQ(Tcl_GetString(row), "0x60040000 0x6007ffff 0x40040000 0x4007ffff crwxrwx 64");
  // Contiguous pages with equal rights merge; verbose lists each on its own.
  memsys::write_word(PAGE_TABLE + 4 * 6, pte(PAGE + 0x1000, 3));
  memsys::write_word(PAGE_TABLE + 4 * 7, pte(PAGE + 0x2000, 3));
  memsys::console().clear();
  mmu_table_print(mmu, 0, 0, nullptr);
  EXPECT_NE(memsys::console().find(
                " 0x70005000-0x70007fff -> 0x40123000-0x40125fff  crwxrwx [3 pages]\n"),
            std::string::npos);
  memsys::console().clear();
  mmu_table_print(mmu, 0, 1, nullptr);
  EXPECT_NE(
      memsys::console().find(" 0x70006000-0x70006fff -> 0x40124000-0x40124fff  crwxrwx [1 page]\n"),
      std::string::npos);
  // A context whose entry is a PTE maps everything.
  memsys::console().clear();
  mmu_table_print(mmu, 1, 0, nullptr);
  EXPECT_EQ(memsys::console(),
            "MMU table for CPU 0, ctx 1\n"
            " 0x00000000-0xffffffff -> 0x00000000-0xffffffff  crwxrwx [1048576 pages]\n");
  Tcl_DecrRefCount(list);
}

TEST_F(MmuTest, WalkTraceAtDebugLevels) {
  mmu->debug_level = 3;
  memsys::console().clear();
  uint32_t pa;
  ASSERT_EQ(translate(0x70005010, MMU_ACCESS_SUPER | MMU_ACCESS_WRITE, &pa), 0);
  EXPECT_EQ(memsys::console(),
            "Tablewalk: 0x(70)(0)(5), superuser data write\n"
            "  Context     0 0x40100000 PTD: 0x04010101\n"
            "  Region    112 0x401011c0 PTD: 0x04010211\n"
            "  Segment     0 0x40102100 PTD: 0x04010221\n"
            "  Page        5 0x40102214 PTE: 0x0401238e\n"
            "DTLB entry 1 allocated\n"
            "*PTE write back: 40102214 : 040123ee\r\n"
            "= 40123010(pte:40123ee)\n");
  memsys::console().clear();
  ASSERT_EQ(translate(0x90000000, MMU_ACCESS_FETCH, &pa), 1);
  EXPECT_EQ(memsys::console(),
            "Tablewalk: 0x(90)(0)(0), user instruction read\n"
            "  Context     0 0x40100000 PTD: 0x04010101\n"
            "  Region    144 0x40101240 INV: 0x00000000\n"
            "*!Page fault\n"
            "Fault from tablewalk: 90000000, icache,write:n,su:n \n");
  // At level 1 only the fault lines; page faults stay quiet below level 3.
  mmu->debug_level = 1;
  memsys::console().clear();
  translate(0x90000000, 0, &pa);
  translate(0x70007000, MMU_ACCESS_WRITE, &pa);
  EXPECT_EQ(memsys::console(),
            "Fault from tablewalk: 90000000, dcache,write:n,su:n \n"
            "*!Protection violation\n"
            "Fault from tablewalk: 70007000, dcache,write:y,su:n \n");
}

TEST_F(MmuTest, DebugWritesKeepTheCachesCoherent) {
  cpu_state &c = cpu0();
  uint32_t w;
  memsys::write_word(0x40000100, 1);
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000100, &w, 0), 0);
  const uint8_t bytes[4] = {0, 0, 0, 2};
  // A small write invalidates the line when the MMU is off ...
  ASSERT_EQ(debug_mem_write(0x40000100, bytes, 4), 4u);
  EXPECT_LT(cache_find_line(c.dcache, 0x40000100), 0);
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000100, &w, 0), 0);
  EXPECT_EQ(w, 2u);
  uint8_t back[4] = {};
  ASSERT_EQ(debug_mem_read(0x40000100, back, 4), 4u);
  EXPECT_EQ(back[3], 2);
  // ... and flushes the caches whole with the MMU on.
  ASSERT_EQ(dcache_read(&c, LOAD_NORMAL, 0x40000200, &w, 0), 0);
  enable();
  ASSERT_EQ(debug_mem_write(0x40000100, bytes, 2), 2u);
  EXPECT_LT(cache_find_line(c.dcache, 0x40000200), 0);
}

}  // namespace
