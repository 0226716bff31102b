/* Trap handlers in C: software traps with arguments and results, faults
   that the handler steps over, icc kept across traps, and the default
   handler's exit for a trap nobody handles. */
#include "ziro_rt.h"

static unsigned seen_tt[8];
static unsigned seen_count;

static void note(unsigned tt)
{
    if (seen_count < 8)
        seen_tt[seen_count++] = tt;
}

/* ta 0x20: o0 = o0 * o1 + o2, %g5 = 0x5a5a, and sets Z in the icc. */
static void service(unsigned tt, struct trap_frame *f)
{
    note(tt);
    f->o[0] = f->o[0] * f->o[1] + f->o[2];
    f->g[5] = 0x5a5a;
    f->psr |= 0x00400000u;
}

static void quiet(unsigned tt, struct trap_frame *f)
{
    (void)f;
    note(tt);
}

/* Faults: step over the instruction. */
static void skip(unsigned tt, struct trap_frame *f)
{
    note(tt);
    f->pc = f->npc;
    f->npc += 4;
}

int main(void)
{
    trap_set_handler(0xa0, service);
    trap_set_handler(0xa1, quiet);
    trap_set_handler(0x02, skip);
    trap_set_handler(0x07, skip);
    trap_set_handler(0x2a, skip);

    register unsigned o0 __asm__("o0") = 6;
    register unsigned o1 __asm__("o1") = 7;
    register unsigned o2 __asm__("o2") = 8;
    unsigned g5, zero;
    __asm__ volatile("mov 1, %%g5\n\t"
                     "subcc %%g0, 1, %%g0\n\t"
                     "ta 0x20\n\t"
                     "mov %%g5, %0\n\t"
                     "be 1f\n\t"
                     " mov 1, %1\n\t"
                     "mov 0, %1\n"
                     "1:"
                     : "=&r"(g5), "=&r"(zero), "+r"(o0)
                     : "r"(o1), "r"(o2)
                     : "g5", "cc", "memory");
    printf("service: %u g5=0x%x z=%u\n", o0, g5, zero);

    /* icc set before the trap is there after it. */
    unsigned negative;
    __asm__ volatile("subcc %%g0, 1, %%g0\n\t"
                     "ta 0x21\n\t"
                     "bneg 1f\n\t"
                     " mov 1, %0\n\t"
                     "mov 0, %0\n"
                     "1:"
                     : "=&r"(negative)
                     :
                     : "cc", "memory");
    printf("icc kept: %u\n", negative);

    __asm__ volatile(".word 0x00000000" ::: "memory"); /* unimp */
    static uint32_t words[2] = {1, 2};
    uint32_t odd;
    __asm__ volatile("ld [%1 + 2], %0" : "=r"(odd) : "r"(words) : "memory");
    volatile unsigned divisor = 0;
    volatile unsigned q = 100 / divisor;
    (void)q;
    printf("faults:");
    for (unsigned i = 0; i < seen_count; i++)
        printf(" 0x%02x", seen_tt[i]);
    printf("\n");

    /* Nobody handles tt 0xd5: the default handler exits with 0x1d5. */
    __asm__ volatile("ta 0x55" ::: "memory");
    printf("not reached\n");
    return 0;
}
