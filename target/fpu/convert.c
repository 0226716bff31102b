/* FiTOs, FiTOd, FsTOi, FdTOi, FsTOd and FdTOs at their edges, rounding to
   nearest with every trap masked. Per conversion one line: operand, result
   and cexc. */
#include "fpu_util.h"

/* The operand goes through volatile memory into %f0 (with ldd, the pair %f0/%f1) and the result
   leaves %f2 the same way. Both are raw bit patterns, so no C conversion touches them. */
#define CONV(name, insn, in_t, out_t, ld, st)                                 \
    static out_t name(in_t a)                                                 \
    {                                                                         \
        volatile in_t in = a;                                                 \
        volatile out_t out;                                                   \
        __asm__ volatile(ld " [%1], %%f0\n\t" insn "\n\t" st " %%f2, %0"      \
                         : "=m"(out) : "r"(&in) : "f0", "f1", "f2", "f3", "memory"); \
        return out;                                                           \
    }

/* The single and double forms use uint32_t and uint64_t as bit containers. fdtoi and fdtos load a
   register pair. */
CONV(fitos, "fitos %%f0, %%f2", uint32_t, uint32_t, "ld", "st")
CONV(fitod, "fitod %%f0, %%f2", uint32_t, uint64_t, "ld", "std")
CONV(fstoi, "fstoi %%f0, %%f2", uint32_t, uint32_t, "ld", "st")
CONV(fdtoi, "fdtoi %%f0, %%f2", uint64_t, uint32_t, "ldd", "st")
CONV(fstod, "fstod %%f0, %%f2", uint32_t, uint64_t, "ld", "std")
CONV(fdtos, "fdtos %%f0, %%f2", uint64_t, uint32_t, "ldd", "st")

union dbits {
    double d;
    uint64_t u;
};
union sbits {
    float f;
    uint32_t u;
};

/* 0x01000001 is 2^24 + 1, needing 25 significant bits, and 0xfeffffff is its negation. fitos must
   round them and set inexact, while fitod holds them exactly. */
static const uint32_t ints[] = {0, 1, 0xffffffffu, 0x7fffffffu, 0x80000000u, 0x01000001u,
                                0xfeffffffu};
/* Signed zeros, fractions that truncate toward zero, 2^31 just out of int range, -2^31 exactly in
   range, and 2147483520 (2^31 - 128, the largest float below 2^31). Then the infinities, quiet
   NaNs, the signaling NaN 0x7f800001 and the smallest denormal. */
static const union sbits sv[] = {
    {.u = 0x00000000u}, {.u = 0x80000000u}, {3.7f}, {-3.7f}, {0.5f}, {-0.99f},
    {2147483648.0f}, {-2147483648.0f}, {2147483520.0f}, {.u = 0x7f800000u},
    {.u = 0xff800000u}, {.u = 0x7fc00000u}, {.u = 0xffc00000u}, {.u = 0x7f800001u},
    {.u = 0x00000001u}, {1.5f}, {.u = 0x7fc00001u},
};
/* 2147483648.0 and -2147483649.0 lie just outside int range, while -2147483648.5 truncates to
   -2^31. 1e300 overflows and 1e-300 underflows single precision, 0.1 is inexact, and
   0x7ff0000000000001 is a signaling NaN. */
static const union dbits dv[] = {
    {3.7}, {-1e10}, {2147483647.0}, {2147483648.0}, {-2147483648.5}, {-2147483649.0},
    {.u = 0x7ff8000000000000ull}, {.u = 0xfff8000000000000ull}, {.u = 0x8000000000000000ull},
    {1.0}, {1e300}, {1e-300}, {0.1}, {.u = 0x7ff8000000000001ull},
    {.u = 0x7ff0000000000001ull}, {-2147483647.75},
};

#define N(a) (sizeof(a) / sizeof((a)[0]))

int main(void)
{
    fsr_mode(0, 0);
    for (unsigned i = 0; i < N(ints); i++) {
        uint32_t r = fitos(ints[i]);
        /* cexc is read right after each conversion because every FPop replaces it. */
        printf("fitos %08x %08x %02x\n", ints[i], r, FSR_CEXC(fsr_get()));
    }
    for (unsigned i = 0; i < N(ints); i++) {
        uint64_t r = fitod(ints[i]);
        printf("fitod %08x %08x%08x %02x\n", ints[i], HI(r), LO(r), FSR_CEXC(fsr_get()));
    }
    for (unsigned i = 0; i < N(sv); i++) {
        uint32_t r = fstoi(sv[i].u);
        printf("fstoi %08x %08x %02x\n", sv[i].u, r, FSR_CEXC(fsr_get()));
    }
    for (unsigned i = 0; i < N(sv); i++) {
        uint64_t r = fstod(sv[i].u);
        printf("fstod %08x %08x%08x %02x\n", sv[i].u, HI(r), LO(r), FSR_CEXC(fsr_get()));
    }
    for (unsigned i = 0; i < N(dv); i++) {
        uint32_t r = fdtoi(dv[i].u);
        printf("fdtoi %08x%08x %08x %02x\n", HI(dv[i].u), LO(dv[i].u), r, FSR_CEXC(fsr_get()));
    }
    for (unsigned i = 0; i < N(dv); i++) {
        uint32_t r = fdtos(dv[i].u);
        printf("fdtos %08x%08x %08x %02x\n", HI(dv[i].u), LO(dv[i].u), r, FSR_CEXC(fsr_get()));
    }
    /* aexc gathers the flags of every conversion above, while cexc holds only the last. */
    printf("aexc %02x\n", FSR_AEXC(fsr_get()));
    return 0;
}
