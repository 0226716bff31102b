/* The four FSR rounding directions on divisions, an integer conversion, an
   addition that ties and a narrowing conversion. */
#include "fpu_util.h"

FPOP_S(fdivs, "fdivs %%f0, %%f1, %%f2")
FPOP_D(fdivd, "fdivd %%f0, %%f2, %%f4")
FPOP_S(fadds, "fadds %%f0, %%f1, %%f2")
FPOP_S(fitos, "fitos %%f1, %%f2")
FPOP_D(fdtos_d, "fdtos %%f2, %%f4")

static const char *const names[4] = {"nearest", "zero", "+inf", "-inf"};

int main(void)
{
    for (uint32_t rd = 0; rd < 4; rd++) {
        fsr_mode(rd, 0);
        uint32_t s1 = fdivs(0x3f800000u, 0x40400000u);
        uint32_t s2 = fdivs(0xbf800000u, 0x40400000u);
        uint64_t d1 = fdivd(0x3ff0000000000000ull, 0x4008000000000000ull);
        uint64_t d2 = fdivd(0xbff0000000000000ull, 0x4008000000000000ull);
        uint32_t i1 = fitos(0, 0x01000001u);
        uint32_t i2 = fitos(0, 0xfeffffffu);
        uint32_t t = fadds(0x3f800000u, 0x33800000u);
        /* fdtos of 0.1: the narrowed value sits in the high word of %f4. */
        uint32_t n = HI(fdtos_d(0, 0x3fb999999999999aull));
        printf("%s: %08x %08x %08x%08x %08x%08x %08x %08x %08x %08x aexc %02x\n", names[rd],
               s1, s2, HI(d1), LO(d1), HI(d2), LO(d2), i1, i2, t, n, FSR_AEXC(fsr_get()));
    }
    return 0;
}
