/* Double-word loads and stores: in SRAM from the data cache, in SDRAM
   beyond it, through the %g0 pair, and misaligned ones that trap and are
   stepped over. */
#include "ziro_rt.h"

#define SDRAM_DATA 0x60100000u
#define ROUNDS 3u
#define WORDS 64u
#define STRIDE 64u /* double words apart in SDRAM: every one on a line of its own */

static uint64_t sram_data[WORDS] __attribute__((aligned(8)));
static unsigned faults;

static void skip(unsigned tt, struct trap_frame *frame)
{
    (void)tt;
    faults++;
    frame->pc = frame->npc;
    frame->npc += 4;
}

static inline uint64_t ldd(const volatile void *p)
{
    uint64_t v;
    __asm__ volatile("ldd [%1], %0" : "=r"(v) : "r"(p) : "memory");
    return v;
}

static inline void std_at(volatile void *p, uint64_t v)
{
    __asm__ volatile("std %0, [%1]" : : "r"(v), "r"(p) : "memory");
}

int main(void)
{
    volatile uint64_t *sdram = (volatile uint64_t *)SDRAM_DATA;
    uint32_t sum = 0;
    trap_set_handler(0x07, skip);
    for (unsigned round = 0; round < ROUNDS; round++) {
        for (unsigned i = 0; i < WORDS; i++) {
            std_at(&sram_data[i], ((uint64_t)(i + round) << 32) | (i * 3u + round));
            std_at(&sdram[i * STRIDE], ldd(&sram_data[i]) ^ 0x5555aaaa0000ffffull);
        }
        for (unsigned i = 0; i < WORDS; i++) {
            const uint64_t a = ldd(&sram_data[i]), b = ldd(&sdram[i * STRIDE]);
            sum = sum * 31u + (uint32_t)a + (uint32_t)(a >> 32) + (uint32_t)b + (uint32_t)(b >> 32);
        }
        /* The %g0 pair: a load keeps %g0 at zero, a store writes zero and %g1. */
        uint32_t g1;
        __asm__ volatile("ldd [%1], %%g0\n\t"
                         "mov %%g1, %0\n\t"
                         "std %%g0, [%2]"
                         : "=r"(g1)
                         : "r"(&sram_data[round]), "r"(&sram_data[WORDS - 1 - round])
                         : "g1", "memory");
        sum = sum * 31u + g1 + (uint32_t)ldd(&sram_data[WORDS - 1 - round]);
        /* Misaligned: the trap, and the access stepped over. */
        (void)ldd((const volatile char *)&sram_data[round] + 4);
        std_at((volatile char *)&sdram[round] + 4, 0);
    }
    printf("doubles: sum %08x, %u misaligned\n", (unsigned)sum, faults);
    return faults == 2 * ROUNDS ? 0 : 1;
}
