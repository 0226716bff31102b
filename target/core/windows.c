/* Calls deep enough to overflow the register windows on the way down and
   underflow them on the way back, through the trap table's handlers. */
#include "ziro_rt.h"

static unsigned __attribute__((noinline)) depth_sum(unsigned n, unsigned a, unsigned b)
{
    if (n == 0)
        return a ^ b;
    /* Values live across the call stay in this window's locals. */
    unsigned l = n * 3 + a;
    unsigned m = b + n;
    unsigned r = depth_sum(n - 1, l, m);
    return r + l - m;
}

static unsigned __attribute__((noinline)) fib(unsigned n)
{
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

int main(void)
{
    unsigned total = 0;
    for (unsigned d = 1; d <= 64; d *= 2)
        total += depth_sum(d, d, 7);
    printf("windows %u\n", __nwindows);
    printf("depth %u\n", total);
    printf("fib %u\n", fib(20));
    return 0;
}
