/* V8 multiply and divide with %y: one line per case,
   "<op> <y> <a> <b> <rd> <y after> <icc>". */
#include "ziro_rt.h"

/* Each case gives %y, a and b. The multiplies overwrite %y with the high 32 bits of the product.
   The divides take y:a as a 64-bit dividend and b as the divisor. */
struct mcase {
    uint32_t y, a, b;
};

/* Worked case: 0xffffffff times 0xffffffff gives %y 0xfffffffe and rd 00000001 under umul, but %y
   0 and rd 1 under smul, because signed it is -1 times -1. */
static const struct mcase mul_cases[] = {
    {0, 3, 5}, {0, 0xffffffffu, 0xffffffffu}, {0, 0xfffffffeu, 3}, {0, 0x10000u, 0x10000u},
    {0, 0x80000000u, 0x80000000u}, {0, 0x7fffffffu, 0xffffffffu}, {0, 0, 0x12345678u},
};

/* Dividend y:a. For {1, 0, 1} the dividend is 2^32, so the quotient does not fit in 32 bits. */
static const struct mcase div_cases[] = {
    {0, 100, 7},
    {0, 0xffffffffu, 1},
    {1, 0, 1},                    /* unsigned quotient beyond 32 bits: saturates */
    {1, 0, 2},
    {0xffffffffu, 0xffffff9cu, 7},  /* -100 / 7 */
    {0x80000000u, 0, 0xffffffffu},  /* -2^63 / -1 */
    {0xffffffffu, 0x80000000u, 1},  /* exactly -2^31 */
    {0xfffffffeu, 0xffffffffu, 2},  /* -2^31 with a remainder */
    {0, 0x80000000u, 0xffffffffu},  /* 2^31 / -1 */
    {0xfffffffeu, 0, 1},            /* far below -2^31 */
    {0, 0x7fffffffu, 0xffffffffu},
    {0x12345678u, 0x9abcdef0u, 0x80000000u},
};

/* The three nops cover the delay V8 allows between wr %y and a read of %y taking effect. (psr >>
   20) & 0xf takes the icc bits N Z V C from PSR bits 23 to 20. */
#define OP(name)                                                              \
    static void do_##name(const struct mcase *c)                              \
    {                                                                         \
        uint32_t rd, y, psr;                                                  \
        __asm__ volatile("wr %4, %%y\n\tnop\n\tnop\n\tnop\n\t" #name          \
                         " %5, %6, %0\n\trd %%y, %1\n\trd %%psr, %2"          \
                         : "=r"(rd), "=r"(y), "=r"(psr), "+r"(c)              \
                         : "r"(c->y), "r"(c->a), "r"(c->b)                    \
                         : "cc");                                             \
        printf("%-6s %08x %08x %08x %08x %08x %x\n", #name, c->y, c->a, c->b, \
               rd, y, (psr >> 20) & 0xf);                                     \
    }
/* One print function per instruction, each named do_ plus the mnemonic, sharing the case table. */
OP(umul)
OP(smul)
OP(umulcc)
OP(smulcc)
OP(udiv)
OP(sdiv)
OP(udivcc)
OP(sdivcc)

int main(void)
{
    /* Known condition codes before the plain forms. */
    for (unsigned i = 0; i < sizeof mul_cases / sizeof mul_cases[0]; i++) {
        /* cmp %g0, %g0 leaves icc as Z alone, so it prints 4. The plain forms must leave icc
           untouched and print 4. The cc forms that follow set icc themselves, so they need no
           reset. */
        __asm__ volatile("cmp %%g0, %%g0" : : : "cc");
        do_umul(&mul_cases[i]);
        __asm__ volatile("cmp %%g0, %%g0" : : : "cc");
        do_smul(&mul_cases[i]);
        do_umulcc(&mul_cases[i]);
        do_smulcc(&mul_cases[i]);
    }
    /* Same order as the multiplies: reset icc before each plain form, then run the cc forms on
       whatever icc holds. */
    for (unsigned i = 0; i < sizeof div_cases / sizeof div_cases[0]; i++) {
        __asm__ volatile("cmp %%g0, %%g0" : : : "cc");
        do_udiv(&div_cases[i]);
        __asm__ volatile("cmp %%g0, %%g0" : : : "cc");
        do_sdiv(&div_cases[i]);
        do_udivcc(&div_cases[i]);
        do_sdivcc(&div_cases[i]);
    }
    return 0;
}
