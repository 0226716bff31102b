/* The compiler's helper calls (64-bit shifts, multiply, compare, division,
   bit counts, byte swaps, 64-bit <-> floating point), built at -Os so that
   the compiler calls them rather than inlining. */
#include "ziro_rt.h"

typedef unsigned long long u64;
typedef long long s64;

/* Values the compiler cannot fold. */
static volatile u64 vu = 0x0123456789abcdefull;
/* The same magnitude as vu, negative, so the signed paths see the opposite sign. */
static volatile s64 vs = -0x0123456789abcdefll;
/* Counts 31, 32 and 33 straddle the boundary between the two 32-bit halves. 0 and 63 are the ends
   of the range. */
static volatile int vshift[] = {0, 1, 31, 32, 33, 63};
static volatile uint32_t vbits[] = {0x1u, 0x80000000u, 0x00f00000u, 0xffffffffu};
/* 9007199254740993.0 is 2^53 + 1, which a double cannot hold. 1.8446744073709552e19 and -9.3e18
   lie beyond the u64 and s64 ranges. */
static volatile double vd[] = {0.0, 1.5, -2.75, 9007199254740993.0, 1.8446744073709552e19, -9.3e18};

int main(void)
{
    for (unsigned i = 0; i < sizeof vshift / sizeof vshift[0]; i++) {
        int s = vshift[i];
        printf("shift %2d: %016llx %016llx %016llx\n", s, vu << s, vu >> s, (u64)(vs >> s));
    }
    printf("mul %016llx %lld\n", vu * vu, vs * 3);
    /* vs is negative, so the first comparison is 1. As u64, vs is larger than vu, so the second is
       1. The third is 1. */
    printf("cmp %d %d %d\n", vs < (s64)vu, vu < (u64)vs, (s64)vu == (s64)vu);
    printf("div %llu %lld %llu %lld\n", vu / 1000, vs / 1000, vu % 1000, vs % 1000);
    for (unsigned i = 0; i < sizeof vbits / sizeof vbits[0]; i++) {
        uint32_t b = vbits[i];
        printf("bits %08x: clz %d ctz %d ffs %d pop %d parity %d bswap %08x\n", b, __builtin_clz(b),
               __builtin_ctz(b), __builtin_ffs((int)b), __builtin_popcount(b), __builtin_parity(b),
               __builtin_bswap32(b));
    }
    /* vu ends in hex f, so after the shift by 4 its lowest set bit is bit 4 and ctz gives 4. */
    printf("bits64: clz %d ctz %d pop %d bswap %016llx\n", __builtin_clzll(vu), __builtin_ctzll(vu << 4),
           __builtin_popcountll(vu), __builtin_bswap64(vu));
    printf("to double: %d %d %d\n", (double)vu == 81985529216486895.0, (double)vs == -81985529216486895.0,
           (double)(u64)~0ull == 18446744073709551616.0);
    /* The value is 0xfffffe·2^39 + 2^38 + 1. Only the trailing 1 puts it above the halfway point,
       so nearest rounding reaches 0xffffff·2^39 = 9223371487098961920 only if that low bit is
       counted. */
    printf("to float: %d %d\n", (float)vu == 81985529216486895.0f, (float)(s64)0x7fffff4000000001ll == 9223371487098961920.0f);
    for (unsigned i = 0; i < sizeof vd / sizeof vd[0]; i++) {
        double d = vd[i];
        printf("from double %u: %lld %llu\n", i, (s64)d, (u64)d);
    }
    return 0;
}
