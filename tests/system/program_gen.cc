#include "tests/system/program_gen.h"

#include <cstdio>
#include <random>
#include <utility>

#include "core/cpu.h"
#include "core/disasm.h"
#include "core/trap_names.h"
#include "system/cpu_memory.h"
#include "system/devices/timer.h"
#include "system/mmu.h"
#include "tests/core/sparc_asm.h"

namespace program_gen {

namespace {

using namespace sparc;

// Where a program keeps what is not code.
constexpr uint32_t STACK_TOP = 0x40208000u;  // processor n's stack ends n * STACK_SIZE below
constexpr uint32_t STACK_SIZE = 0x4000u;
constexpr uint32_t TABLES = 0x40300000u;   // the MMU's context, region, segment and page tables
constexpr uint32_t SCRATCH = 0x40310000u;  // the FP queue's store
constexpr uint32_t FP_DATA = 0x40310100u;  // the FP registers' and FSR's first values
constexpr uint32_t MCTRL = 0x80000000u;
constexpr uint32_t MP_STATUS = 0x80000210u;
constexpr uint32_t IRQ_MASK_CPU0 = 0x80000240u;
constexpr uint32_t TIMER0_CTRL = 0x80000318u;  // its reload register is the word before
constexpr int32_t TIMER_IRQ = 8;

// Registers the random code writes; the others hold the loop counters (%g5,
// %g6), the trap record (%g7), the stack and the return addresses.
constexpr uint32_t kPool[] = {g1, g2, g3, g4, o0, o1, o2, o3, o4, o5, l0, l1,
                              l2, l3, l4, l5, l6, l7, i0, i1, i2, i3, i4, i5};
// Even registers of pairs the random code may load.
constexpr uint32_t kPairs[] = {g2, o0, o2, o4, l0, l2, l4, l6, i0, i2, i4};

constexpr uint32_t kEdges[] = {
    0,          1,          2,          3,          4,          0xffffffff, 0xfffffffe, 0x7fffffff,
    0x80000000, 0x80000001, 0x7ffffffe, 0xffff,     0x8000,     0x7fff,     0xffff8000, 0xffff7fff,
    0x80,       0xff,       0x7f,       0xffffff80, 31,         32,         33,         0x55555555,
    0xaaaaaaaa, 0x40000000, 0xc0000000, 0x10000,    0xfffe0000, 0x8000ffff};
constexpr int32_t kImmEdges[] = {0,    1,     -1,    2,      -2,   3,     4,    31,
                                 32,   33,    0x7f,  0x80,   0xff, -0x80, 4095, -4096,
                                 4094, -4095, 0x7ff, -0x800, 1000, -1000};
// FP words: zeros, ones, infinities, NaNs, denormals and the largest numbers,
// single and double.
constexpr uint32_t kFloatEdges[] = {
    0x00000000, 0x80000000, 0x3f800000, 0xbf800000, 0x7f800000, 0xff800000, 0x7fc00000, 0x7f800001,
    0x00000001, 0x807fffff, 0x7f7fffff, 0x4b000000, 0xcf000000, 0x4f000000, 0x3ff00000, 0x7ff00000,
    0x7ff80000, 0x7ff00001, 0x000fffff, 0x7fefffff, 0xc1e00000, 0x41e00000, 0xffffffff};

// The integer operations of the arithmetic table the random code uses, the
// fast path's own ones more often.
constexpr uint32_t kAlu[] = {op::ADD,    op::ADD,    op::SUB,   op::SUB,   op::AND,    op::OR,
                             op::OR,     op::XOR,    op::ANDN,  op::SLL,   op::SRL,    op::SRA,
                             op::ADDCC,  op::SUBCC,  op::SUBCC, op::ANDCC, op::ORCC,   op::ORN,
                             op::XNOR,   op::ADDX,   op::SUBX,  op::XORCC, op::ANDNCC, op::ORNCC,
                             op::XNORCC, op::ADDXCC, op::SUBXCC};
// Those that leave the condition codes alone.
constexpr uint32_t kAluPlain[] = {op::ADD, op::SUB, op::AND, op::OR,  op::XOR, op::ANDN,
                                  op::ORN, op::SLL, op::SRL, op::SRA, op::XNOR};
constexpr uint32_t kMulDiv[] = {op::UMUL, op::SMUL, op::UMUL,   op::SMUL,   op::UMULCC, op::SMULCC,
                                op::UDIV, op::SDIV, op::UDIVCC, op::SDIVCC, op::MULSCC};
constexpr uint32_t kTagged[] = {op::TADDCC, op::TSUBCC, op::TADDCCTV, op::TSUBCCTV};

// FPop1 and FPop2 opf values with their operand widths (1 single, 2 double,
// 0 none); fsmuld and the quad add are not in the FPU.
struct fp_op {
  uint32_t op3, opf, rs1, rs2, rd;
};
constexpr uint32_t F1 = op::FPOP1, F2 = op::FPOP2;
constexpr fp_op kFpOps[] = {{F1, 0x01, 0, 1, 1}, {F1, 0x05, 0, 1, 1}, {F1, 0x09, 0, 1, 1},
                            {F1, 0x29, 0, 1, 1}, {F1, 0x2a, 0, 2, 2}, {F1, 0x41, 1, 1, 1},
                            {F1, 0x42, 2, 2, 2}, {F1, 0x45, 1, 1, 1}, {F1, 0x46, 2, 2, 2},
                            {F1, 0x49, 1, 1, 1}, {F1, 0x4a, 2, 2, 2}, {F1, 0x4d, 1, 1, 1},
                            {F1, 0x4e, 2, 2, 2}, {F1, 0x69, 1, 1, 2}, {F1, 0xc4, 0, 1, 1},
                            {F1, 0xc8, 0, 1, 2}, {F1, 0xc9, 0, 1, 2}, {F1, 0xc6, 0, 2, 1},
                            {F1, 0xd1, 0, 1, 1}, {F1, 0xd2, 0, 2, 1}, {F1, 0x43, 2, 2, 2}};
constexpr fp_op kFpCompares[] = {
    {F2, 0x51, 1, 1, 0}, {F2, 0x52, 2, 2, 0}, {F2, 0x55, 1, 1, 0}, {F2, 0x56, 2, 2, 0}};

constexpr uint32_t PROM_START = 0x00000000u, SRAM_START = 0x40000000u, SDRAM_START = 0x60000000u;

// Memory the random code reaches: a base that SETHI makes (an area's end, or
// a fixed address) and the offsets around it. Stores go only where they
// change nothing but data (or fail).
enum base_kind : uint8_t { FIXED, SRAM_END, SDRAM_END, PROM_END };
struct window {
  base_kind kind;
  uint32_t base;
  int32_t low, high;
  bool stores;
  bool mmu_only;
  bool sram;  // plain SRAM: its words may be marked
};
constexpr window kWindows[] = {
    {FIXED, 0x40100000u, 0, 4095, true, false, true},       // SRAM, one page
    {FIXED, 0x40102000u, -4096, 4095, true, false, true},   // SRAM, across a page boundary
    {SRAM_END, 0, -256, 255, true, false, false},           // the end of SRAM
    {FIXED, 0x60100000u, 0, 4095, true, false, false},      // SDRAM
    {FIXED, 0x60102000u, -4096, 4095, true, false, false},  // SDRAM across a page boundary
    {SDRAM_END, 0, -256, 255, true, false, false},          // the end of SDRAM, then its start
    {FIXED, 0x00100000u, 0, 4095, true, false, false},      // PROM: its stores fail
    {PROM_END, 0, -256, 255, false, false, false},          // the end of PROM, then its start
    {FIXED, 0x20000000u, 0, 255, false, false, false},      // the I/O area, not enabled
    {FIXED, 0x80000000u, 0, 0x3ff, false, false, false},    // the APB devices
    {FIXED, 0xa0000000u, 0, 255, false, false, false},      // nothing
    {FIXED, 0x10001000u, -4096, 4095, true, true, false},   // pages through the MMU
    {FIXED, 0x10003000u, -4096, 4095, true, true, false},
    {FIXED, 0x10005000u, -4096, 4095, true, true, false},
};

// A block's loop runs at most this often.
constexpr uint32_t kMaxPasses = 14;

// Data the host writes before the boot, and what the digest covers: at an
// address, or the last bytes before an area's end.
struct data_area {
  base_kind kind;
  uint32_t address, length;
};
constexpr data_area kDataAreas[] = {
    {FIXED, 0x40100000u, 0x3000}, {SRAM_END, 0, 0x100},         {FIXED, 0x60100000u, 0x3000},
    {SDRAM_END, 0, 0x100},        {FIXED, 0x00100000u, 0x1000}, {PROM_END, 0, 0x100},
};

// MCFG2 bits a program may flip: the RAM read wait states and width (the
// first six, which change what a load of SRAM takes), the write wait states,
// read-modify-write, the SDRAM timing and refresh; MCFG1's PROM wait states.
constexpr uint32_t kMcfg2Flips[] = {0x1,      0x2,      0x3,      0x10,     0x20,
                                    0x30,     0x4,      0x8,      0xc,      0x40,
                                    1u << 26, 1u << 30, 7u << 27, 1u << 31, 0x4000000fu};
constexpr uint32_t SRAM_READ_FLIPS = 6;
constexpr uint32_t kMcfg1Flips[] = {0x1, 0x3, 0xf, 0x10, 0x30, 0xf0, 0xff};

// Reset values of MCFG2: SRAM wait states and widths, SDRAM timings and
// sizes; SDRAM stays enabled (without it its addresses reach SRAM).
constexpr const char *kMcfg2Values[] = {"0x00005465", "0x00005456", "0x91c05420", "0xcd805420",
                                        "0x7c405403", "0xfdc05426", "0x09a0541f"};
constexpr const char *kMcfg1Values[] = {"0x00000333", "0x000000ff", "0x00000300"};

constexpr uint32_t kCodeBases[] = {SRAM_START, SRAM_START, PROM_START, SDRAM_START};

// Access permissions of a PTE.
constexpr uint32_t READ_ONLY = 0, RWX = 3;
constexpr uint32_t pte(uint32_t pa, uint32_t acc, bool cacheable) {
  return ((pa >> 12) << 8) | (cacheable ? MMU_PTE_CACHEABLE : 0u) | (acc << 2) | MMU_ET_PTE;
}
constexpr uint32_t ptd(uint32_t table) { return (table >> 4) | MMU_ET_PTD; }

// Machine words with labels: branches, calls and SETHI/OR pairs that name a
// label are filled in once every label is bound.
class code_buffer {
 public:
  explicit code_buffer(uint32_t base) : base_(base) {}
  uint32_t here() const { return base_ + 4 * static_cast<uint32_t>(words_.size()); }
  void emit(uint32_t w) { words_.push_back(w); }
  int label() {
    labels_.push_back(0);
    return static_cast<int>(labels_.size()) - 1;
  }
  void bind(int l) { labels_[static_cast<size_t>(l)] = here(); }
  void branch(uint32_t word, int l) { refer(word, l, DISP22); }
  void call(int l) { refer(sparc::call(0), l, DISP30); }
  // rd = the label's address.
  void set_label(uint32_t rd, int l) {
    refer(sethi(rd, 0), l, HI);
    refer(alui(op::OR, rd, rd, 0), l, LO);
  }
  void set(uint32_t rd, uint32_t v) {
    const int32_t s = static_cast<int32_t>(v);
    if (s >= -4096 && s <= 4095) return emit(alui(op::OR, rd, g0, s));
    emit(sethi(rd, v));
    if (v & 0x3ff) emit(alui(op::OR, rd, rd, static_cast<int32_t>(v & 0x3ff)));
  }
  std::vector<uint32_t> finish() {
    for (const fixup &f : fixups_) {
      uint32_t &w = words_[f.index];
      const uint32_t target = labels_[static_cast<size_t>(f.label)];
      const uint32_t from = base_ + 4 * static_cast<uint32_t>(f.index);
      const uint32_t disp = (target - from) >> 2;
      switch (f.kind) {
        case DISP22: w |= disp & 0x3fffff; break;
        case DISP30: w |= disp & 0x3fffffff; break;
        case HI: w |= target >> 10; break;
        case LO: w |= target & 0x3ff; break;
      }
    }
    return words_;
  }

 private:
  enum fixup_kind { DISP22, DISP30, HI, LO };
  struct fixup {
    size_t index;
    int label;
    fixup_kind kind;
  };
  void refer(uint32_t word, int l, fixup_kind kind) {
    fixups_.push_back({words_.size(), l, kind});
    emit(word);
  }
  uint32_t base_;
  std::vector<uint32_t> words_;
  std::vector<uint32_t> labels_;
  std::vector<fixup> fixups_;
};

class writer {
 public:
  writer(uint64_t seed, program &p) : rng_(seed), p_(p), c_(0) {}

  // The random program, or (with `body`) the body's loop on the program's
  // configuration.
  void write(const std::vector<uint32_t> *body = nullptr) {
    if (!body) choose_config();
    c_ = code_buffer(p_.config.code_base);
    trap_table();
    handlers();
    const int cpu1 = c_.label();
    p_.entry = c_.here();
    prologue(cpu1);
    functions_ = {c_.label(), c_.label(), c_.label(), c_.label()};
    if (body)
      fixed_loop(*body);
    else
      main_code(below(10) + 6);
    exit_program();
    c_.bind(cpu1);
    init_registers();
    main_code(below(4) + 2);
    halt_secondary();
    for (int f : functions_) function(f);
    p_.memory.insert(p_.memory.begin(), memory_block{p_.config.code_base, c_.finish()});
    data();
  }

 private:
  // ----- choices
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }
  template <typename T, size_t N>
  T pick(const T (&table)[N]) {
    return table[below(N)];
  }
  uint32_t edge() { return chance(75) ? pick(kEdges) : static_cast<uint32_t>(rng_()); }
  int32_t imm13() {
    return chance(70) ? pick(kImmEdges) : static_cast<int32_t>(below(8192)) - 4096;
  }
  uint32_t pool() { return pick(kPool); }
  // A register to write: one of the pool that no unit around holds.
  uint32_t fresh() {
    uint32_t r = pool();
    while ((reserved_ >> r) & 1) r = pool();
    return r;
  }
  // A source register: mostly one the code writes.
  uint32_t source() { return chance(90) ? pool() : below(32); }
  // rd of an instruction whose result is kept; %g0 at times.
  uint32_t dest() { return chance(8) ? g0 : fresh(); }
  // The second operand: a register or an immediate.
  uint32_t alu_word(uint32_t op3, uint32_t rd) {
    const uint32_t rs1 = source();
    if (chance(50)) return alui(op3, rd, rs1, imm13());
    return alu(op3, rd, rs1, source());
  }
  void emit(uint32_t w) { c_.emit(w); }

  void choose_config() {
    machine_config &m = p_.config;
    m.cpus = chance(30) ? 2 : 1;
    m.caches = static_cast<step_compare::cache_kind>(below(step_compare::CACHE_KINDS));
    m.mmu = chance(25);
    m.nov8 = chance(25);
    m.nofpu = chance(10);
    m.qvfpu = !m.nofpu && chance(15);
    m.branch_predict = chance(25);
    m.idle_loop = chance(30);
    const uint32_t muls[] = {1, 2, 4, 4, 5, 35};
    m.mul_cycles = static_cast<int>(pick(muls));
    const uint32_t windows[] = {8, 8, 8, 4, 5, 16};
    m.nwindows = pick(windows);
    if (chance(30)) m.mcfg1 = pick(kMcfg1Values);
    if (chance(40)) m.mcfg2 = pick(kMcfg2Values);
    m.code_base = pick(kCodeBases);
    // Small memories start fast; the ends move with them.
    m.prom_kib = chance(80) ? 2048 : 8192;
    m.sdram_mib = chance(80) ? 4 : 32;
    // Runs of these lengths, or (0) of a random one.
    const uint64_t chunks[] = {0, 0, 997, 5000, 20011, 100000};
    m.chunk_cycles = pick(chunks);
    if (m.chunk_cycles == 0) m.chunk_cycles = 500 + below(60000);
    // The data cache off, or frozen, with the instruction cache on; the other
    // way round; no snooping.
    const uint32_t ccrs[] = {0,
                             0,
                             CCR_BOOT & ~CCR_DCS,
                             CCR_BOOT & ~CCR_DCS,
                             (CCR_BOOT & ~CCR_DCS) | CCR_DCS_ENABLE,
                             (CCR_BOOT & ~CCR_DCS) | CCR_DCS_ENABLE,
                             CCR_BOOT & ~CCR_ICS,
                             CCR_BOOT & ~CCR_DS};
    m.ccr = pick(ccrs);
    m.timer_ticks = chance(25) ? 3 + below(60) : 0;
    m.error_marks = chance(20);
    // Marks go on between runs: short ones.
    if (m.error_marks) m.chunk_cycles = 300 + below(5000);
    m.max_runs = static_cast<int>(4000000 / m.chunk_cycles) + 1;
  }

  // ----- the trap table and its handlers
  void trap_table() {
    ovf_ = c_.label();
    unf_ = c_.label();
    skip_ = c_.label();
    halt_ = c_.label();
    mmu_fault_ = c_.label();
    fp_exception_ = c_.label();
    timer_ = c_.label();
    for (int32_t tt = 0; tt <= TT_MAX; ++tt) {
      int to = skip_;
      if (tt == TT_WINDOW_OVERFLOW) to = ovf_;
      if (tt == TT_WINDOW_UNDERFLOW) to = unf_;
      if (tt == TT_FP_EXCEPTION) to = fp_exception_;
      if (tt == TT_DATA_ACCESS || tt == TT_DATA_ACCESS_MMU_MISS) to = mmu_fault_;
      // A fetch that failed, or an interrupt: nothing to skip.
      if (tt == TT_INSTRUCTION_ACCESS || tt == TT_INSTRUCTION_ACCESS_ERROR ||
          tt == TT_INSTRUCTION_ACCESS_MMU_MISS ||
          (tt > TT_INTERRUPT_LEVEL && tt < TT_INTERRUPT_LEVEL + 16))
        to = halt_;
      if (tt == TT_INTERRUPT_LEVEL + TIMER_IRQ) to = timer_;
      c_.branch(bicc(CA, 0), to);
      emit(alu(op::RDPSR, l0, 0, 0));
      emit(NOP);
      emit(NOP);
    }
  }

  uint32_t window_mask() const {
    return p_.config.nwindows >= 32 ? 0xffffffffu : (1u << p_.config.nwindows) - 1;
  }

  // `to` = the WIM in `wim` turned by one window, down (the SAVE side) or
  // up.
  void wim_turned(uint32_t wim, uint32_t to, uint32_t scratch, bool down) {
    const int32_t far = static_cast<int32_t>(p_.config.nwindows - 1);
    emit(alui(down ? op::SRL : op::SLL, to, wim, 1));
    emit(alui(down ? op::SLL : op::SRL, scratch, wim, far));
    emit(alu(op::OR, to, to, scratch));
    c_.set(scratch, window_mask());
    emit(alu(op::AND, to, to, scratch));
  }
  void wim_write(uint32_t from) {
    emit(alu(op::WRWIM, 0, from, g0));
    emit(NOP);
    emit(NOP);
    emit(NOP);
  }

  // Back from a trap: to the trapped instruction again, or past it.
  void trap_return(bool past) {
    emit(alui(op::JMPL, g0, past ? l2 : l1, 0));
    emit(alui(op::RETT, 0, l2, past ? 4 : 0));
  }

  // The window's locals and ins to (STD) or from (LDD) its stack.
  void window_stack(uint32_t op3) {
    for (uint32_t r = 0; r < 8; ++r) emit(memi(op3, l0 + 2 * r, sp, static_cast<int32_t>(8 * r)));
  }

  void handlers() {
    // Overflow: the trap window is the invalid one; the window below it is
    // the oldest, written to its stack, and becomes the invalid one.
    c_.bind(ovf_);
    emit(alu(op::RDWIM, l3, 0, 0));
    emit(alu(op::OR, l7, g0, g1));
    wim_turned(l3, g1, l4, true);
    emit(alu(op::SAVE, g0, g0, g0));
    wim_write(g1);
    window_stack(op::STD);
    emit(alu(op::RESTORE, g0, g0, g0));
    emit(alu(op::OR, g1, g0, l7));
    trap_return(false);

    // Underflow: the window above the current one comes back from its stack.
    c_.bind(unf_);
    emit(alu(op::RDWIM, l3, 0, 0));
    wim_turned(l3, l5, l4, false);
    wim_write(l5);
    emit(alu(op::RESTORE, g0, g0, g0));
    emit(alu(op::RESTORE, g0, g0, g0));
    window_stack(op::LDD);
    emit(alu(op::SAVE, g0, g0, g0));
    emit(alu(op::SAVE, g0, g0, g0));
    trap_return(false);

    // The MMU's fault status and address join the record.
    c_.bind(mmu_fault_);
    emit(alui(op::OR, l4, g0, MMU_REG_FAULT_STATUS));
    emit(mema(op::LDA, l5, l4, g0, ASI_MMU_REGS));
    emit(alui(op::OR, l4, g0, MMU_REG_FAULT_ADDRESS));
    emit(mema(op::LDA, l6, l4, g0, ASI_MMU_REGS));
    emit(alu(op::XOR, g7, g7, l5));
    emit(alu(op::ADD, g7, g7, l6));
    c_.branch(bicc(CA, 0), skip_);
    emit(NOP);

    // An FP exception empties the queue into memory.
    c_.bind(fp_exception_);
    c_.set(l4, SCRATCH);
    emit(memi(op::STDFQ, 0, l4, 0));
    c_.branch(bicc(CA, 0), skip_);
    emit(NOP);

    // Any other trap: recorded (%g7 = %g7 * 33 ^ tt + pc), the instruction
    // skipped.
    c_.bind(skip_);
    record_trap();
    trap_return(true);

    // The timer's interrupt: its pending bit cleared, recorded, the
    // interrupted instruction run.
    c_.bind(timer_);
    c_.set(l4, TIMER0_CTRL);
    emit(memi(op::LD, l5, l4, 0));
    emit(alui(op::OR, l5, l5, static_cast<int32_t>(TIMER_CTRL_IP)));
    emit(memi(op::ST, l5, l4, 0));
    record_trap();
    trap_return(false);

    // A trap with traps disabled: error mode ends the run.
    c_.bind(halt_);
    emit(alui(op::OR, g1, g0, 2));
    emit(ticc(CA, g0, 0));
  }

  // %g7 = %g7 * 33 ^ tt + pc.
  void record_trap() {
    emit(alu(op::RDTBR, l3, 0, 0));
    emit(alui(op::AND, l3, l3, 0xff0));  // tt
    emit(alui(op::SLL, l4, g7, 5));
    emit(alu(op::ADD, g7, l4, g7));
    emit(alu(op::XOR, g7, g7, l3));
    emit(alu(op::ADD, g7, g7, l1));
  }

  // ----- start, end
  void prologue(int cpu1) {
    const machine_config &m = p_.config;
    c_.set(l0, PSR_S | PSR_PS | PSR_ET | PSR_EF);
    emit(alu(op::WRPSR, 0, l0, g0));
    emit(NOP);
    emit(NOP);
    emit(NOP);
    // Window 0 is the only one in use: window 1 is the invalid one.
    emit(alui(op::WRWIM, 0, g0, 2));
    c_.set(l0, m.code_base);
    emit(alu(op::WRTBR, 0, l0, g0));
    // The processor's index from %asr17.
    emit(alu(op::RDY, l0, 17, 0));
    emit(alui(op::SRL, l0, l0, 28));
    emit(alui(op::SLL, l1, l0, 14));
    c_.set(l2, STACK_TOP);
    emit(alu(op::SUB, fp, l2, l1));
    emit(alui(op::SUB, sp, fp, 96));
    c_.set(l2, FP_DATA);
    for (uint32_t k = 0; k < 16; ++k) emit(memi(op::LDDF, 2 * k, l2, static_cast<int32_t>(8 * k)));
    emit(memi(op::LDFSR, 0, l2, 128));
    if (m.ccr) {
      c_.set(l3, m.ccr);
      emit(mema(op::STA, l3, g0, g0, ASI_CACHE_CONTROL));
    }
    if (m.mmu) {
      emit(alui(op::OR, l3, g0, MMU_REG_CONTEXT_TABLE_POINTER));
      c_.set(l4, TABLES >> 4);
      emit(mema(op::STA, l4, l3, g0, ASI_MMU_REGS));
      emit(alui(op::OR, l3, g0, MMU_REG_CONTEXT));
      emit(mema(op::STA, g0, l3, g0, ASI_MMU_REGS));
      emit(alui(op::OR, l4, g0, 1));  // enabled
      emit(mema(op::STA, l4, g0, g0, ASI_MMU_REGS));
    }
    emit(alui(op::SUBCC, g0, l0, 0));
    c_.branch(bicc(CNE, 0), cpu1);
    emit(NOP);
    if (m.cpus == 2) {
      c_.set(l3, MP_STATUS);
      emit(alui(op::OR, l4, g0, 2));
      emit(memi(op::ST, l4, l3, 0));
    }
    if (m.timer_ticks) {
      // Timer 0 interrupts processor 0 every timer_ticks microseconds.
      c_.set(l3, TIMER0_CTRL);
      emit(alui(op::OR, l4, g0, static_cast<int32_t>(m.timer_ticks - 1)));
      emit(memi(op::ST, l4, l3, -4));
      emit(alui(
          op::OR, l4, g0,
          static_cast<int32_t>(TIMER_CTRL_EN | TIMER_CTRL_RS | TIMER_CTRL_LD | TIMER_CTRL_IE)));
      emit(memi(op::ST, l4, l3, 0));
      c_.set(l3, IRQ_MASK_CPU0);
      emit(alui(op::OR, l4, g0, 1 << TIMER_IRQ));
      emit(memi(op::ST, l4, l3, 0));
    }
    init_registers();
  }

  void init_registers() {
    for (uint32_t r : kPool) c_.set(r, edge());
    emit(alu(op::OR, g7, g0, g0));
  }

  // Traps off, then a trap: the exit convention (%g1 = 1).
  void exit_program() {
    emit(alu(op::RDPSR, l0, 0, 0));
    emit(alui(op::ANDN, l0, l0, static_cast<int32_t>(PSR_ET)));
    emit(alu(op::WRPSR, 0, l0, g0));
    emit(NOP);
    emit(NOP);
    emit(NOP);
    emit(alui(op::OR, g1, g0, 1));
    emit(ticc(CA, g0, 0));
  }

  void fixed_loop(const std::vector<uint32_t> &body) {
    emit(alui(op::OR, g5, g0, 4));
    const int top = c_.label();
    c_.bind(top);
    for (uint32_t w : body) emit(w);
    emit(alui(op::SUBCC, g5, g5, 1));
    c_.branch(bicc(CNE, 0), top);
    emit(NOP);
  }

  // The second processor sleeps once done: in power-down, or in a branch to
  // itself (which "-bopt" powers down).
  void halt_secondary() {
    const int l = c_.label();
    c_.bind(l);
    if (!p_.config.idle_loop) emit(alu(op::WRY, 19, g0, g0));
    c_.branch(bicc(CA, 0), l);
    emit(NOP);
  }

  // ----- code
  // Blocks, each a loop run a few times: its later passes take the
  // predecoded words.
  void main_code(uint32_t blocks) {
    for (uint32_t b = 0; b < blocks; ++b) {
      emit(alui(op::OR, g5, g0, static_cast<int32_t>(1 + below(kMaxPasses))));
      const int top = c_.label();
      c_.bind(top);
      body(8 + below(32), true);
      emit(alui(op::SUBCC, g5, g5, 1));
      c_.branch(bicc(CNE, 0, chance(20)), top);
      emit(chance(50) ? NOP : plain_alu());
    }
  }

  void function(int label) {
    c_.bind(label);
    const bool leaf = chance(40);
    if (!leaf) emit(alui(op::SAVE, sp, sp, -96));
    body(3 + below(15), false);
    if (leaf) {
      emit(alui(op::JMPL, g0, o7, 8));
      emit(chance(50) ? NOP : plain_alu());
    } else {
      emit(alui(op::JMPL, g0, i7, 8));
      emit(restore_word());
    }
  }

  uint32_t plain_alu() { return alu_word(pick(kAluPlain), dest()); }
  uint32_t restore_word() {
    if (chance(40)) return alu(op::RESTORE, g0, g0, g0);
    return alui(op::RESTORE, dest(), source(), imm13());
  }

  // Units of code; with `calls` they may call the functions.
  void body(uint32_t units, bool calls) {
    for (uint32_t u = 0; u < units; ++u) unit(calls, false);
  }

  // One unit; a simple one changes neither the window nor the flow.
  void unit(bool calls, bool simple) {
    const uint32_t k = below(100);
    if (k < 19) return alu_unit();
    if (k < 25) return set_unit();
    if (k < 45) return memory_unit();
    if (k < 51) return muldiv_unit();
    if (k < 54) return tagged_unit();
    if (k < 57) return special_unit();
    if (k < 62) return fp_unit(simple);
    if (k < 66) return mcfg_unit();
    if (k < 68) return odd_unit();
    if (simple) return alu_unit();
    if (k < 80) return branch_unit();
    if (k < 87) return window_unit(calls);
    if (k < 90) return inner_loop_unit();
    if (k < 97 && calls) return call_unit();
    return ticc_unit();
  }

  void alu_unit() { emit(alu_word(pick(kAlu), dest())); }
  void set_unit() { c_.set(fresh(), edge()); }

  void muldiv_unit() {
    if (chance(30)) emit(alui(op::WRY, 0, source(), imm13()));
    const uint32_t op3 = pick(kMulDiv);
    const uint32_t rd = dest();
    // Divides (op3 x1110 and x1111) by zero now and then.
    if ((op3 & 0x0e) == 0x0e && chance(15)) return emit(alu(op3, rd, source(), g0));
    emit(alu_word(op3, rd));
    if (chance(30)) emit(alu(op::RDY, fresh(), 0, 0));
  }

  void tagged_unit() { emit(alu_word(pick(kTagged), dest())); }

  // State registers read back, the Y register written.
  void special_unit() {
    const uint32_t r = fresh();
    switch (below(6)) {
      case 0: return emit(alu(op::RDPSR, r, 0, 0));
      case 1: return emit(alu(op::RDWIM, r, 0, 0));
      case 2: return emit(alu(op::RDTBR, r, 0, 0));
      case 3: return emit(alu(op::RDY, r, 17, 0));
      case 4: return emit(alu(op::RDY, r, 0, 0));
      default: return emit(alu(op::WRY, 0, source(), source()));
    }
  }

  // Words that trap (unimplemented, coprocessor, a state register that is
  // not there) and FLUSH.
  void odd_unit() {
    switch (below(4)) {
      case 0: return emit(below(0x400000));
      case 1: return emit(alu(op::CPOP1, fresh(), source(), source()));
      case 2: return emit(alu(op::WRY, 24 + below(8), source(), source()));
      default: return emit(alui(op::FLUSH, 0, source(), imm13()));
    }
  }

  const window &pick_window() {
    for (;;) {
      const window &w = kWindows[below(sizeof kWindows / sizeof kWindows[0])];
      if (!w.mmu_only || p_.config.mmu) return w;
    }
  }
  uint32_t base_of(base_kind kind, uint32_t fixed) const {
    const machine_config &m = p_.config;
    switch (kind) {
      case SRAM_END: return SRAM_START + m.sram_kib * 1024;
      case SDRAM_END: return SDRAM_START + m.sdram_mib * 1024 * 1024;
      case PROM_END: return PROM_START + m.prom_kib * 1024;
      default: return fixed;
    }
  }
  // Stores past the end of SDRAM land at its start.
  bool stores_into(const window &w) const {
    return w.stores && !(w.kind == SDRAM_END && p_.config.code_base == SDRAM_START);
  }

  // An offset in the window for an access of `size` bytes: aligned, at
  // times not, and near the page boundaries.
  int32_t offset(const window &w, uint32_t size) {
    int32_t off = w.low + static_cast<int32_t>(below(static_cast<uint32_t>(w.high - w.low + 1)));
    if (chance(15)) off = static_cast<int32_t>(0x1000 - 16 + below(32)) + (w.low < 0 ? -0x1000 : 0);
    if (off < w.low || off > w.high) off = w.low;
    if (!chance(8)) off &= ~static_cast<int32_t>(size - 1);
    return off;
  }

  // Loads and stores around one base: the same page again and again, the use
  // of a loaded register right after its load.
  void memory_unit(const window *forced = nullptr) {
    const window &w = forced ? *forced : pick_window();
    last_window_ = &w;
    const uint32_t base = fresh();
    c_.set(base, base_of(w.kind, w.base));
    const uint32_t n = 1 + below(4);
    for (uint32_t k = 0; k < n; ++k) {
      access(w, base, forced != nullptr);
      if (chance(20)) emit(plain_alu_keeping(base));
    }
  }

  // Writes inside a memory unit leave its base alone.
  uint32_t dest_except(uint32_t keep) {
    uint32_t rd = dest();
    while (rd == keep) rd = dest();
    return rd;
  }
  uint32_t pair_except(uint32_t keep) {
    // %g0's pair writes %g1 alone.
    if (keep != g1 && !((reserved_ >> g1) & 1) && chance(5)) return g0;
    uint32_t rd = pick(kPairs);
    while (rd == keep || rd + 1 == keep || ((reserved_ >> rd) & 3)) rd = pick(kPairs);
    return rd;
  }
  uint32_t plain_alu_keeping(uint32_t keep) { return alu_word(pick(kAluPlain), dest_except(keep)); }

  struct access_kind {
    uint32_t op3, size;
    bool store, pair, alternate;
    bool writes;  // rd: a load's, an atomic's
  };
  void access(const window &w, uint32_t base, bool loads_only) {
    // The loads first, those the fast path does itself before the others.
    static constexpr access_kind kinds[] = {
        {op::LD, 4, false, false, false, true},    {op::LD, 4, false, false, false, true},
        {op::LDUB, 1, false, false, false, true},  {op::LDUH, 2, false, false, false, true},
        {op::LDSB, 1, false, false, false, true},  {op::LDSH, 2, false, false, false, true},
        {op::LDSH, 2, false, false, false, true},  {op::LDD, 8, false, true, false, true},
        {op::LDD, 8, false, true, false, true},    {op::ST, 4, true, false, false, false},
        {op::ST, 4, true, false, false, false},    {op::STB, 1, true, false, false, false},
        {op::STH, 2, true, false, false, false},   {op::STD, 8, true, true, false, false},
        {op::LDSTUB, 1, true, false, false, true}, {op::SWAP, 4, true, false, false, true},
        {op::LDA, 4, false, false, true, true},    {op::STA, 4, true, false, true, false},
        {op::LDDA, 8, false, true, true, true},    {op::STDA, 8, true, true, true, false},
        {op::LDSHA, 2, false, false, true, true},  {op::CASA, 4, true, false, true, true},
    };
    access_kind a = pick(kinds);
    if (a.store && !stores_into(w)) a = kinds[below(9)];
    // Loads around a timing change: those the fast path does itself.
    if (loads_only) a = kinds[below(7)];
    const int32_t off = offset(w, a.size);
    uint32_t rd;
    if (a.writes) {
      rd = a.pair ? pair_except(base) : dest_except(base);
    } else {
      rd = a.pair ? 2 * below(16) : source();
    }
    const uint32_t asi = chance(50) ? ASI_SUPER_DATA : chance(50) ? ASI_USER_DATA : ASI_MMU_BYPASS;
    if (a.op3 == op::CASA) {
      // The address is rs1 alone.
      const uint32_t at = dest_except(base);
      emit(alui(op::ADD, at, base, off));
      emit(mema(op::CASA, dest_except(base), at, source(), asi));
      return;
    }
    const uint32_t index = dest_except(base);
    const uint32_t walk = 3 + below(4);
    const int32_t span = static_cast<int32_t>(kMaxPasses << walk);
    if (chance(loads_only ? 70 : 25) && index != g0 && w.high - w.low > 2 * span) {
      // An address that moves on with the loop's passes (%g5): a line the
      // data cache has not seen in each pass.
      emit(alui(op::SLL, index, g5, static_cast<int32_t>(walk)));
      emit(alui(op::ADD, index, index, off + span > w.high ? off - span : off));
    } else if (a.alternate || chance(20)) {
      c_.set(index, static_cast<uint32_t>(off));
    } else {
      emit(memi(a.op3, rd, base, off));
      if (!a.store && w.sram && (off & 3) == 0 && p_.mark_words.size() < 8 && chance(30))
        p_.mark_words.push_back(base_of(w.kind, w.base) + static_cast<uint32_t>(off));
      return loaded(a, rd, base);
    }
    emit(a.alternate ? mema(a.op3, rd, base, index, asi) : mem(a.op3, rd, base, index));
    loaded(a, rd, base);
  }

  // The next instruction reads the loaded register at times (the odd one of
  // a pair mostly).
  void loaded(const access_kind &a, uint32_t rd, uint32_t base) {
    if (!a.writes || rd == g0 || !chance(a.pair ? 70 : 50)) return;
    const uint32_t r = a.pair && chance(70) ? rd + 1 : rd;
    const uint32_t op3 = pick(kAlu);
    const uint32_t to = dest_except(base);
    switch (below(3)) {
      case 0: return emit(alu(op3, to, r, source()));
      case 1: return emit(alu(op3, to, source(), r));
      default: return emit(alui(op3, to, r, imm13()));
    }
  }

  // The memory timing changed between loads of the same pages; the
  // register is read before the first of them.
  void mcfg_unit() {
    const uint32_t base = fresh();
    reserved_ |= 1u << base;
    const uint32_t value = fresh();
    reserved_ |= 1u << value;
    c_.set(base, MCTRL);
    const bool ram = chance(75);
    const int32_t reg = ram ? 4 : 0;
    emit(memi(op::LD, value, base, reg));
    const window *w = chance(50)     ? &kWindows[below(2)]
                      : last_window_ ? last_window_
                                     : &pick_window();
    if (chance(85)) memory_unit(w);
    const uint32_t flip = !ram         ? pick(kMcfg1Flips)
                          : chance(60) ? kMcfg2Flips[below(SRAM_READ_FLIPS)]
                                       : pick(kMcfg2Flips);
    if (flip < 4096) {
      emit(alui(op::XOR, value, value, static_cast<int32_t>(flip)));
    } else {
      const uint32_t mask = fresh();
      c_.set(mask, flip);
      emit(alu(op::XOR, value, value, mask));
    }
    emit(memi(op::ST, value, base, reg));
    reserved_ = 0;
    if (chance(85)) memory_unit(w);
  }

  // A compare (or another instruction that sets the codes) and a forward
  // branch over a few simple units; operands of different signs and the
  // overflow conditions often.
  void branch_unit() {
    uint32_t a = source(), b = source();
    if (chance(50)) {
      a = fresh();
      b = fresh();
      const uint32_t va = edge();
      uint32_t vb = edge();
      if (chance(50) && ((va ^ vb) >> 31) == 0) vb ^= 0x80000000u;
      c_.set(a, va);
      c_.set(b, vb);
    }
    switch (below(8)) {
      case 0: emit(alu(op::SUBCC, dest(), a, b)); break;
      case 1: emit(alu(op::ADDCC, dest(), a, b)); break;
      case 2: emit(alu(op::ANDCC, chance(50) ? g0 : dest(), a, b)); break;
      case 3: emit(alu(op::ORCC, chance(50) ? g0 : dest(), a, b)); break;
      case 4: emit(alui(op::SUBCC, g0, a, imm13())); break;
      default: emit(alu(op::SUBCC, g0, a, b)); break;
    }
    if (chance(25)) emit(plain_alu());
    const int over = c_.label();
    const uint32_t cond = chance(25) ? (chance(50) ? CVS : CVC) : below(16);
    c_.branch(bicc(cond, 0, chance(30)), over);
    emit(chance(40) ? NOP : plain_alu());
    const uint32_t n = chance(10) ? 0 : 1 + below(3);
    for (uint32_t k = 0; k < n; ++k) unit(false, true);
    c_.bind(over);
  }

  // SAVEs, code windows deeper, RESTOREs: past the window file's ends at
  // times.
  void window_unit(bool calls) {
    const uint32_t levels = chance(30) ? 3 + below(8) : 1;
    if (depth_ + levels > 14) return alu_unit();
    for (uint32_t k = 0; k < levels; ++k) {
      emit(alui(op::SAVE, sp, sp, -static_cast<int32_t>(96 + 8 * below(4))));
      ++depth_;
      if (chance(50)) unit(calls, false);
    }
    const uint32_t n = 1 + below(4);
    for (uint32_t k = 0; k < n; ++k) unit(calls, false);
    for (uint32_t k = 0; k < levels; ++k) {
      --depth_;
      emit(restore_word());
      if (chance(40)) unit(calls, false);
    }
  }

  // A small loop of its own on %g6.
  void inner_loop_unit() {
    if (in_inner_) return alu_unit();
    in_inner_ = true;
    emit(alui(op::OR, g6, g0, static_cast<int32_t>(2 + below(4))));
    const int top = c_.label();
    c_.bind(top);
    const uint32_t n = 1 + below(5);
    for (uint32_t k = 0; k < n; ++k) unit(false, true);
    emit(alui(op::SUBCC, g6, g6, 1));
    c_.branch(bicc(CNE, 0), top);
    emit(chance(50) ? NOP : plain_alu());
    in_inner_ = false;
  }

  // CALL, or JMPL through a register to an address that may be off the word.
  void call_unit() {
    const int f = functions_[below(static_cast<uint32_t>(functions_.size()))];
    if (chance(60)) {
      c_.call(f);
    } else {
      const uint32_t r = fresh();
      c_.set_label(r, f);
      const int32_t offs[] = {0, 0, 0, 2, 1, 3};
      emit(alui(op::JMPL, o7, r, pick(offs)));
    }
    emit(chance(50) ? NOP : plain_alu());
  }

  void ticc_unit() {
    if (chance(70)) return emit(ticc(below(16), g0, static_cast<int32_t>(below(128))));
    emit(ticc_r(below(16), source(), source()));
  }

  // An FP register of the width (a double's is even); 0 for no operand.
  uint32_t freg(uint32_t width) { return width == 2 ? 2 * below(16) : width ? below(32) : 0; }

  // FP operations, a compare with FBfcc, FP loads and stores.
  void fp_unit(bool simple) {
    const uint32_t k = below(10);
    if (k < 5) {
      const fp_op &o = chance(85) ? pick(kFpOps) : pick(kFpCompares);
      return emit(fpop(o.op3, o.opf, freg(o.rd), freg(o.rs1), freg(o.rs2)));
    }
    if (k < 7 && !simple) {
      const fp_op &o = pick(kFpCompares);
      emit(fpop(o.op3, o.opf, 0, freg(o.rs1), freg(o.rs2)));
      // FBfcc never right after the compare.
      emit(plain_alu());
      const int over = c_.label();
      c_.branch(fbfcc(below(16), 0, chance(30)), over);
      emit(chance(40) ? NOP : plain_alu());
      const uint32_t n = below(3);
      for (uint32_t j = 0; j < n; ++j) unit(false, true);
      c_.bind(over);
      return;
    }
    const window &w = pick_window();
    const uint32_t base = fresh();
    c_.set(base, base_of(w.kind, w.base));
    static constexpr uint32_t ops[] = {op::LDF, op::LDDF, op::LDF,   op::LDDF,
                                       op::STF, op::STDF, op::STFSR, op::LDFSR};
    uint32_t op3 = pick(ops);
    if (!stores_into(w) && (op3 & 4)) op3 = op::LDF;
    const uint32_t size = (op3 == op::LDDF || op3 == op::STDF) ? 8 : 4;
    const uint32_t rd = (op3 == op::STFSR || op3 == op::LDFSR) ? 0 : freg(size / 4);
    emit(memi(op3, rd, base, offset(w, size)));
  }

  // ----- memory contents
  void data() {
    std::vector<uint32_t> words;
    for (const data_area &a : kDataAreas) {
      const uint32_t address = a.kind == FIXED ? a.address : base_of(a.kind, 0) - a.length;
      words.resize(a.length / 4);
      for (uint32_t &w : words) w = edge();
      p_.memory.push_back({address, words});
      p_.digest.push_back({address, a.length});
    }
    // The 32 FP registers, then the FSR.
    words.resize(33);
    for (uint32_t &w : words) w = pick(kFloatEdges);
    // The FSR: a rounding direction, IEEE traps at times.
    words[32] = (below(4) << 30) | (chance(30) ? below(32) << 23 : 0);
    p_.memory.push_back({FP_DATA, words});
    p_.digest.push_back({SCRATCH, 0x200});
    if (p_.config.code_base != SDRAM_START) p_.digest.push_back({SDRAM_START, 0x100});
    p_.digest.push_back({STACK_TOP - 2 * STACK_SIZE, 2 * STACK_SIZE});
    if (p_.config.mmu) page_tables();
  }

  // Context 0: the memories and devices mapped as they are, region 0x10 in
  // pages over data (one read-only, one not cacheable, one missing).
  void page_tables() {
    std::vector<uint32_t> t(0x1000 / 4, 0);
    const uint32_t regions = 0x400, segments = 0x800, pages = 0x900;
    t[0] = ptd(TABLES + regions);
    uint32_t *region = &t[regions / 4];
    region[0x00] = pte(0x00000000u, RWX, true);
    region[0x20] = pte(0x20000000u, RWX, false);
    region[0x40] = pte(0x40000000u, RWX, true);
    region[0x60] = pte(0x60000000u, RWX, true);
    region[0x61] = pte(0x61000000u, RWX, true);
    region[0x80] = pte(0x80000000u, RWX, false);
    region[0x10] = ptd(TABLES + segments);
    t[segments / 4] = ptd(TABLES + pages);
    uint32_t *page = &t[pages / 4];
    page[0] = pte(0x40100000u, RWX, true);
    page[1] = pte(0x40100000u, READ_ONLY, true);
    page[2] = pte(0x60100000u, RWX, true);
    page[4] = pte(0x00100000u, RWX, true);
    page[5] = pte(0x40101000u, RWX, false);
    p_.memory.push_back({TABLES, t});
    p_.digest.push_back({TABLES, 0x1000});
  }

  std::mt19937_64 rng_;
  program &p_;
  code_buffer c_;
  int ovf_ = 0, unf_ = 0, skip_ = 0, halt_ = 0, mmu_fault_ = 0, fp_exception_ = 0, timer_ = 0;
  std::vector<int> functions_;
  uint32_t depth_ = 0;
  bool in_inner_ = false;
  const window *last_window_ = nullptr;
  uint32_t reserved_ = 0;  // registers a unit around this one still needs
};

}  // namespace

program generate(uint64_t seed) {
  program p;
  writer(seed, p).write();
  return p;
}

program with_body(const machine_config &c, const std::vector<uint32_t> &body) {
  program p;
  p.config = c;
  writer(0, p).write(&body);
  return p;
}

std::string describe(const machine_config &c) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d cpu%s, caches %s, -mul %d, -nwin %u", c.cpus,
                c.cpus > 1 ? "s" : "", step_compare::cache_kind_name(c.caches), c.mul_cycles,
                c.nwindows);
  std::string out = buf;
  for (const auto &[on, name] : {std::pair<bool, const char *>{c.mmu, "MMU on"},
                                 {c.nov8, "-nov8"},
                                 {c.nofpu, "-nofpu"},
                                 {c.qvfpu, "QVFPU"},
                                 {c.branch_predict, "-bp"},
                                 {c.idle_loop, "-bopt"}})
    if (on) out = out + ", " + name;
  if (!c.mcfg1.empty()) out += ", -mcfg1 " + c.mcfg1;
  if (!c.mcfg2.empty()) out += ", -mcfg2 " + c.mcfg2;
  std::snprintf(buf, sizeof buf, ", PROM %u KiB, SDRAM %u MiB, code at 0x%08x, CCR 0x%08x",
                c.prom_kib, c.sdram_mib, c.code_base, c.ccr ? c.ccr : CCR_BOOT);
  out += buf;
  if (c.timer_ticks) out += ", timer interrupts every " + std::to_string(c.timer_ticks) + " us";
  out += ", runs of " + std::to_string(c.chunk_cycles) + " cycles";
  if (c.error_marks) out += ", error marks between runs";
  return out;
}

std::string listing(const program &p) {
  std::string out;
  const memory_block &code = p.memory.front();
  char text[DISASM_TEXT_MAX];
  char head[32];
  for (size_t k = 0; k < code.words.size(); ++k) {
    const uint32_t address = code.address + 4 * static_cast<uint32_t>(k);
    disassemble_instruction(text, sizeof text, address, code.words[k], 0);
    std::snprintf(head, sizeof head, "%08x  %08x  ", address, code.words[k]);
    out += head;
    out += text;
    out += address == p.entry ? "    <- entry\n" : "\n";
  }
  return out;
}

}  // namespace program_gen
