/* The run-time printf, snprintf and the 64-bit division helpers. */
#include "ziro_rt.h"

int main(void)
{
    /* 4000000000u is above INT_MAX, so %u must not treat it as signed. %o of 8 is 10. */
    printf("[%d] [%i] [%u] [%x] [%X] [%o]\n", -42, 7, 4000000000u, 0xbeefu, 0xbeefu, 8u);
    printf("[%08x] [%8x] [%-8x] [%5d] [%-5d] [%05d]\n", 0x1234u, 0x1234u, 0x1234u, -12, -12, -12);
    /* Through a volatile pointer the compiler cannot see the null at compile time. */
    const char *volatile none = 0;
    printf("[%c] [%3c] [%s] [%6s] [%-6s] [%s]\n", 'a', 'b', "str", "ab", "ab", none);
    /* %*d takes the width 4 from the arguments before the value 9. */
    printf("[%p] [%%] [%*d] [%lu] [%ld]\n", (void *)0x40001000, 4, 9, 123456789ul, -5l);
    /* The minimum is written as -9223372036854775807 - 1 because 9223372036854775808 does not fit
       in long long. */
    printf("[%lld] [%llu] [%llx] [%lld]\n", -1234567890123ll, 18446744073709551615ull,
           0x123456789abcdefull, -9223372036854775807ll - 1);

    char buf[16];
    /* "truncated-text-12345" is 20 characters, more than buf's 16 bytes. */
    int n = snprintf(buf, sizeof buf, "%s-%d", "truncated-text", 12345);
    printf("snprintf: %d \"%s\"\n", n, buf);
    n = snprintf(buf, 0, "%d", 123);
    printf("snprintf size 0: %d\n", n);

    volatile unsigned long long a = 0xfedcba9876543210ull, b = 0x12345678ull;
    volatile long long c = -1000000000000ll, d = 7;
    printf("udiv %llu umod %llu\n", a / b, a % b);
    printf("div %lld mod %lld\n", c / d, c % d);
    /* Dividing by 2^32 leaves the high word, 0xfedcba98. */
    printf("div by big %llu\n", a / 0x100000000ull);
    return 0;
}
