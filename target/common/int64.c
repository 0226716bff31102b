/* 64-bit shift, multiply and compare helpers that the compiler calls at
   some optimisation levels; written on word pairs so that they never call
   themselves. */
#include <stdint.h>

typedef unsigned long long u64;
typedef long long s64;

u64 __ashldi3(u64 a, int b);
u64 __lshrdi3(u64 a, int b);
s64 __ashrdi3(s64 a, int b);
u64 __muldi3(u64 a, u64 b);
s64 __negdi2(s64 a);
int __cmpdi2(s64 a, s64 b);
int __ucmpdi2(u64 a, u64 b);

static inline uint32_t hi(u64 v) { return (uint32_t)(v >> 32); }
static inline uint32_t lo(u64 v) { return (uint32_t)v; }
static inline u64 join(uint32_t h, uint32_t l) { return ((u64)h << 32) | l; }

u64 __ashldi3(u64 a, int b)
{
    /* Counts wrap to the count mod 64, so a count of 65 shifts by 1. Zero returns early because
       the general case would shift a word by 32 - 0 = 32, which C leaves undefined for a 32-bit
       value. */
    b &= 63;
    if (b == 0)
        return a;
    /* From 32 on the low word moves into the high word and the low word is zero; for b = 40 the
       result's high word is lo(a) << 8. */
    if (b >= 32)
        return join(lo(a) << (b - 32), 0);
    return join((hi(a) << b) | (lo(a) >> (32 - b)), lo(a) << b);
}

u64 __lshrdi3(u64 a, int b)
{
    b &= 63;
    if (b == 0)
        return a;
    if (b >= 32)
        return join(0, hi(a) >> (b - 32));
    return join(hi(a) >> b, (lo(a) >> b) | (hi(a) << (32 - b)));
}

s64 __ashrdi3(s64 a, int b)
{
    b &= 63;
    int32_t h = (int32_t)hi((u64)a);
    if (b == 0)
        return a;
    if (b >= 32)
        return (s64)join((uint32_t)(h >> 31), (uint32_t)(h >> (b - 32)));
    /* Below 32, the bits shifted out of the high word fill the top of the low word. */
    return (s64)join((uint32_t)(h >> b), (lo((u64)a) >> b) | ((uint32_t)h << (32 - b)));
}

u64 __muldi3(u64 a, u64 b)
{
    /* The 32x32->64 product is the hardware's umul. */
    u64 low = (u64)lo(a) * lo(b);
    /* Only the low 32 bits of the two cross products count: hi(a) * hi(b) and the upper halves of
       the cross products land at bit 64 or above, so this sum may wrap. */
    uint32_t cross = lo(a) * hi(b) + hi(a) * lo(b);
    return join(hi(low) + cross, lo(low));
}

s64 __negdi2(s64 a)
{
    uint32_t l = lo((u64)a), h = hi((u64)a);
    /* Two's complement per word: ~l + 1 carries into the high word only when l is 0, because ~0 +
       1 wraps to 0. */
    return (s64)join(~h + (l == 0 ? 1u : 0u), ~l + 1u);
}

int __cmpdi2(s64 a, s64 b)
{
    int32_t ah = (int32_t)hi((u64)a), bh = (int32_t)hi((u64)b);
    /* Returns 0 for less, 1 for equal and 2 for greater. Only the high words compare signed; the
       low words compare unsigned. */
    if (ah != bh)
        return ah < bh ? 0 : 2;
    if (lo((u64)a) != lo((u64)b))
        return lo((u64)a) < lo((u64)b) ? 0 : 2;
    return 1;
}

int __ucmpdi2(u64 a, u64 b)
{
    /* As __cmpdi2, but the high words also compare unsigned. */
    if (hi(a) != hi(b))
        return hi(a) < hi(b) ? 0 : 2;
    if (lo(a) != lo(b))
        return lo(a) < lo(b) ? 0 : 2;
    return 1;
}
