/* 64-bit division helpers the compiler calls. libgcc is not linked (its
   SPARC build holds V9 instructions), so they are written here with 32-bit
   operations only. */
#include <stdint.h>

typedef unsigned long long u64;
typedef long long s64;

u64 __udivmoddi4(u64 n, u64 d, u64 *rem);
u64 __udivdi3(u64 n, u64 d);
u64 __umoddi3(u64 n, u64 d);
s64 __divdi3(s64 n, s64 d);
s64 __moddi3(s64 n, s64 d);

/* Shift-and-subtract on word pairs. Division by zero gives all ones and
   leaves the dividend as remainder, as the hardware divider saturates. */
u64 __udivmoddi4(u64 n, u64 d, u64 *rem)
{
    uint32_t nh = (uint32_t)(n >> 32), nl = (uint32_t)n;
    uint32_t dh = (uint32_t)(d >> 32), dl = (uint32_t)d;
    if (dh == 0 && dl == 0) {
        if (rem != 0)
            *rem = n;
        return ~0ull;
    }
    if (dh == 0 && nh == 0) {
        if (rem != 0)
            *rem = nl % dl;
        return nl / dl;
    }
    uint32_t qh = 0, ql = 0, rh = 0, rl = 0;
    for (int i = 63; i >= 0; i--) {
        /* r = (r << 1) | bit i of n */
        rh = (rh << 1) | (rl >> 31);
        uint32_t bit = i >= 32 ? (nh >> (i - 32)) & 1u : (nl >> i) & 1u;
        rl = (rl << 1) | bit;
        if (rh > dh || (rh == dh && rl >= dl)) {
            uint32_t borrow = rl < dl ? 1u : 0u;
            rl -= dl;
            rh = rh - dh - borrow;
            if (i >= 32)
                qh |= 1u << (i - 32);
            else
                ql |= 1u << i;
        }
    }
    if (rem != 0)
        *rem = ((u64)rh << 32) | rl;
    return ((u64)qh << 32) | ql;
}

u64 __udivdi3(u64 n, u64 d)
{
    return __udivmoddi4(n, d, 0);
}

u64 __umoddi3(u64 n, u64 d)
{
    u64 r;
    __udivmoddi4(n, d, &r);
    return r;
}

s64 __divdi3(s64 n, s64 d)
{
    int negative = (n < 0) != (d < 0);
    u64 q = __udivmoddi4(n < 0 ? 0ull - (u64)n : (u64)n, d < 0 ? 0ull - (u64)d : (u64)d, 0);
    return negative ? (s64)(0ull - q) : (s64)q;
}

s64 __moddi3(s64 n, s64 d)
{
    u64 r;
    __udivmoddi4(n < 0 ? 0ull - (u64)n : (u64)n, d < 0 ? 0ull - (u64)d : (u64)d, &r);
    return n < 0 ? (s64)(0ull - r) : (s64)r;
}
