/* What the inspection commands look at. main runs the scenario that
   `scenario` names and ends in a loop that never returns, so that a run of
   enough cycles always stops in the same state:
     1  caches on, a few data words read through the data cache
     2  caches off, the same reads
     3  page tables built here, the MMU on in context 1, a page mapped twice
     4  a hot loop: hot_sum does most of the work, called from work_loop,
        cold_step runs once every eighth round
   The test writes `scenario` with wmem before it runs the program. */
#include "ziro_rt.h"

volatile int scenario = 4;
volatile uint32_t words[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
volatile uint32_t total;

static uint32_t ctx_table[256] __attribute__((aligned(1024)));
static uint32_t region[256] __attribute__((aligned(1024)));
static uint32_t segment[64] __attribute__((aligned(256)));
static uint32_t pages[64] __attribute__((aligned(256)));
static volatile uint32_t frame[1024] __attribute__((aligned(4096)));

static void ccr_write(uint32_t v) { __asm__ volatile("sta %0, [%%g0] 2" : : "r"(v) : "memory"); }

static void mmu_write(uint32_t reg, uint32_t v)
{
    __asm__ volatile("sta %0, [%1] 0x19" : : "r"(v), "r"(reg) : "memory");
}

static uint32_t ptd(const void *table) { return ((uint32_t)table >> 4) | 1u; }
static uint32_t pte(uint32_t pa, uint32_t acc, uint32_t cacheable)
{
    return ((pa >> 12) << 8) | (cacheable ? 0x80u : 0) | (acc << 2) | 2u;
}

__attribute__((noinline)) static void spin(void) { __asm__ volatile("1: ba 1b\n\t nop"); }

static void read_words(void)
{
    uint32_t sum = 0;
    for (int i = 0; i < 8; ++i) sum += words[i];
    total = sum;
}

static void map_and_enable(void)
{
    /* Context 1: RAM and I/O as they are; 0x10000000 and 0x10001000 both
       map the frame, the second read-only. */
    region[0x40] = pte(0x40000000u, 3, 1);
    region[0x80] = pte(0x80000000u, 3, 0);
    region[0x10] = ptd(segment);
    segment[0] = ptd(pages);
    pages[0] = pte((uint32_t)frame, 3, 1);
    pages[1] = pte((uint32_t)frame, 5, 1);
    ctx_table[1] = ptd(region);
    mmu_write(0x100, (uint32_t)ctx_table >> 4);
    mmu_write(0x200, 1);
    mmu_write(0x000, 1);
    *(volatile uint32_t *)0x10000010u = 0xfeed;
    total = *(volatile uint32_t *)0x10001010u;
}

__attribute__((noinline)) uint32_t hot_sum(uint32_t n)
{
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t w = words[i & 7];
        s += w ^ i;
    }
    return s;
}

__attribute__((noinline)) void cold_step(void) { total ^= 0x5a5a; }

__attribute__((noinline)) void work_loop(void)
{
    for (uint32_t round = 0;; ++round) {
        total += hot_sum(200);
        if ((round & 7) == 0) cold_step();
    }
}

int main(void)
{
    switch (scenario) {
    case 1:
        ccr_write(0xf);
        read_words();
        break;
    case 2:
        ccr_write(0);
        read_words();
        break;
    case 3:
        map_and_enable();
        break;
    default:
        work_loop();
    }
    spin();
    return 0;
}
