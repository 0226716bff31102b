/* Conversions between 64-bit integers and floating point, which the FPU of
   SPARC V8 only has for 32-bit integers. Each rounds once, as the hardware
   would; out-of-range values saturate. */
#include <stdint.h>

typedef unsigned long long u64;
typedef long long s64;

double __floatdidf(s64 a);
double __floatundidf(u64 a);
float __floatdisf(s64 a);
float __floatundisf(u64 a);
s64 __fixdfdi(double a);
u64 __fixunsdfdi(double a);
s64 __fixsfdi(float a);
u64 __fixunssfdi(float a);

#define TWO32 4294967296.0

/* Both halves convert exactly; the sum is the one rounding. */
double __floatundidf(u64 a)
{
    return (double)(uint32_t)(a >> 32) * TWO32 + (double)(uint32_t)a;
}

double __floatdidf(s64 a)
{
    return (double)(int32_t)((u64)a >> 32) * TWO32 + (double)(uint32_t)a;
}

/* To float: keep at most 53 bits with a sticky bit for the dropped ones,
   so that the double is exact and the one rounding is to float. */
float __floatundisf(u64 a)
{
    int shift = 0;
    while ((a >> 53) != 0) {
        a = (a >> 1) | (a & 1u);
        shift++;
    }
    double d = __floatundidf(a);
    while (shift-- > 0)
        d *= 2.0;
    return (float)d;
}

float __floatdisf(s64 a)
{
    if (a < 0)
        return -__floatundisf(0ull - (u64)a);
    return __floatundisf((u64)a);
}

u64 __fixunsdfdi(double a)
{
    if (!(a > 0.0)) /* negative, zero and NaN */
        return 0;
    if (a >= TWO32 * TWO32)
        return ~0ull;
    uint32_t h = (uint32_t)(a / TWO32);
    double rest = a - (double)h * TWO32;
    return ((u64)h << 32) | (uint32_t)rest;
}

s64 __fixdfdi(double a)
{
    if (a != a)
        return 0;
    if (a >= TWO32 * TWO32 / 2.0)
        return (s64)(~0ull >> 1);
    if (a <= -(TWO32 * TWO32 / 2.0))
        return (s64)(1ull << 63);
    if (a < 0.0)
        return (s64)(0ull - __fixunsdfdi(-a));
    return (s64)__fixunsdfdi(a);
}

u64 __fixunssfdi(float a)
{
    return __fixunsdfdi((double)a);
}

s64 __fixsfdi(float a)
{
    return __fixdfdi((double)a);
}
