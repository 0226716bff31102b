/* Builds SRMMU page tables, enables the MMU and takes its faults: aliases,
   referenced and modified bits, data and instruction access exceptions with
   the fault status and address, no-fault mode, contexts and TLB flushes. */
#include "ziro_rt.h"

#define ASI_MMU_FLUSH 0x18
#define MMU_CTRL 0x000
#define MMU_CTXPTR 0x100
#define MMU_CTX 0x200
#define MMU_FSR 0x300
#define MMU_FAR 0x400

#define ET_PTD 1u
#define ET_PTE 2u
#define PTE_C 0x80u
#define PTE_M 0x40u
#define PTE_R 0x20u

static uint32_t ctx_table[256] __attribute__((aligned(1024)));
static uint32_t regions[2][256] __attribute__((aligned(1024)));
static uint32_t segments[64] __attribute__((aligned(256)));
static uint32_t pages[64] __attribute__((aligned(256)));
static volatile uint32_t frame_a[1024] __attribute__((aligned(4096)));
static volatile uint32_t frame_b[1024] __attribute__((aligned(4096)));

static uint32_t mmu_read(uint32_t reg)
{
    uint32_t v;
    __asm__ volatile("lda [%1] 0x19, %0" : "=r"(v) : "r"(reg) : "memory");
    return v;
}

static void mmu_write(uint32_t reg, uint32_t v)
{
    __asm__ volatile("sta %0, [%1] 0x19" : : "r"(v), "r"(reg) : "memory");
}

static void tlb_flush(void)
{
    __asm__ volatile("sta %%g0, [%0] 0x18" : : "r"(0x400) : "memory");
}

static uint32_t ptd(const void *table) { return ((uint32_t)table >> 4) | ET_PTD; }
static uint32_t pte(uint32_t pa, uint32_t acc, uint32_t cacheable)
{
    return ((pa >> 12) << 8) | (cacheable ? PTE_C : 0) | (acc << 2) | ET_PTE;
}

static volatile unsigned faults;
static volatile uint32_t last_fsr, last_far, last_tt;
static volatile int keep_status; /* leave the fault status unread */

/* Faults: note the status, skip the instruction. */
static void on_data_fault(unsigned tt, struct trap_frame *f)
{
    ++faults;
    last_tt = tt;
    if (!keep_status) {
        last_fsr = mmu_read(MMU_FSR);
        last_far = mmu_read(MMU_FAR);
    }
    f->pc = f->npc;
    f->npc += 4;
}

/* A fetch from an unmapped page: return to the caller of the jump. */
static void on_fetch_fault(unsigned tt, struct trap_frame *f)
{
    ++faults;
    last_tt = tt;
    last_fsr = mmu_read(MMU_FSR);
    last_far = mmu_read(MMU_FAR);
    f->pc = f->o[7] + 8;
    f->npc = f->pc + 4;
}

static uint32_t load(uint32_t va)
{
    return *(volatile uint32_t *)va;
}

static void store(uint32_t va, uint32_t v)
{
    *(volatile uint32_t *)va = v;
}

static void report(const char *what)
{
    printf("%s: faults %u tt %02x fsr %03x far %08x\n", what, faults, last_tt, last_fsr & 0x3ff,
           last_far);
    last_tt = last_fsr = last_far = 0;
}

int main(void)
{
    trap_set_handler(0x09, on_data_fault);
    trap_set_handler(0x01, on_fetch_fault);

    /* Context 0: RAM and I/O mapped as they are; region 0x10 holds pages:
       0x10000000 -> frame_a, 0x10001000 -> frame_a read-only,
       0x10002000 -> frame_b. Context 1: 0x10000000 -> frame_b. */
    for (int c = 0; c < 2; ++c) {
        regions[c][0x40] = pte(0x40000000u, 3, 1);
        regions[c][0x80] = pte(0x80000000u, 3, 0);
        ctx_table[c] = ptd(regions[c]);
    }
    regions[0][0x10] = ptd(segments);
    segments[0] = ptd(pages);
    pages[0] = pte((uint32_t)frame_a, 3, 1);
    pages[1] = pte((uint32_t)frame_a, 0, 1);
    pages[2] = pte((uint32_t)frame_b, 3, 1);
    static uint32_t segments1[64] __attribute__((aligned(256)));
    static uint32_t pages1[64] __attribute__((aligned(256)));
    regions[1][0x10] = ptd(segments1);
    segments1[0] = ptd(pages1);
    pages1[0] = pte((uint32_t)frame_b, 3, 1);

    mmu_write(MMU_CTXPTR, (uint32_t)ctx_table >> 4);
    mmu_write(MMU_CTX, 0);
    mmu_write(MMU_CTRL, 1);
    printf("mmu ctrl %08x ctx %u\n", mmu_read(MMU_CTRL), mmu_read(MMU_CTX));

    /* Through the page and its alias. */
    store(0x10000010u, 0xcafe0001u);
    printf("alias %08x frame %08x\n", load(0x10001010u), frame_a[4]);
    printf("pte0 %s%s pte1 %s%s\n", (pages[0] & PTE_R) ? "R" : "-", (pages[0] & PTE_M) ? "M" : "-",
           (pages[1] & PTE_R) ? "R" : "-", (pages[1] & PTE_M) ? "M" : "-");

    /* A store to the read-only alias: protection error, memory unchanged. */
    store(0x10001010u, 0xbad);
    report("protection");
    printf("frame %08x\n", frame_a[4]);

    /* Unmapped region and page. */
    (void)load(0x20000040u);
    report("region");
    (void)load(0x10005008u);
    report("page");

    /* Two data faults with the status unread: the second overwrites the first. */
    keep_status = 1;
    (void)load(0x20000000u);
    (void)load(0x30000000u);
    keep_status = 0;
    last_fsr = mmu_read(MMU_FSR);
    last_far = mmu_read(MMU_FAR);
    report("second");
    printf("status read again %03x\n", mmu_read(MMU_FSR) & 0x3ff);

    /* A fetch from an unmapped page. */
    ((void (*)(void))0x10008000u)();
    report("fetch");

    /* No-fault mode: the load succeeds without data, and the fault is recorded. */
    mmu_write(MMU_CTRL, 3);
    uint32_t v = 0x1234;
    __asm__ volatile("ld [%1], %0" : "+r"(v) : "r"(0x20000000u) : "memory");
    mmu_write(MMU_CTRL, 1);
    printf("nofault %08x faults %u fsr %03x\n", v, faults, mmu_read(MMU_FSR) & 0x3ff);

    /* Another context maps the same address elsewhere; TLB entries carry their context. */
    frame_b[0] = 0xb0b0b0b0u;
    printf("ctx0 %08x\n", load(0x10000000u));
    mmu_write(MMU_CTX, 1);
    __asm__ volatile("flush %0" : : "r"(0) : "memory");
    printf("ctx1 %08x\n", load(0x10000000u));
    mmu_write(MMU_CTX, 0);
    __asm__ volatile("flush %0" : : "r"(0) : "memory");

    /* A changed PTE takes effect only after the TLB flush. */
    frame_b[1] = 0xb1u;
    store(0x10000004u, 0xa1u);
    uint32_t first = load(0x10002000u);
    __asm__ volatile("" ::: "memory");
    pages[2] = pte((uint32_t)frame_a, 3, 1);
    __asm__ volatile("" ::: "memory");
    uint32_t before = load(0x10002004u);
    tlb_flush();
    uint32_t after = load(0x10002004u);
    printf("remap %08x %08x %08x\n", first, before, after);

    mmu_write(MMU_CTRL, 0);
    printf("done %u\n", faults);
    return 0;
}
