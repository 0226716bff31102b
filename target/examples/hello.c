/* The bundled example: greets on UART 0, does a little arithmetic (the
   recursion goes deeper than the register windows) and exits with 0. */
#include "ziro_rt.h"

static unsigned fib(unsigned n)
{
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

static unsigned count_primes(unsigned limit)
{
    static unsigned char composite[1000];
    unsigned count = 0;
    for (unsigned i = 2; i < limit; i++) {
        if (composite[i])
            continue;
        count++;
        for (unsigned j = i * i; j < limit; j += i)
            composite[j] = 1;
    }
    return count;
}

int main(void)
{
    printf("Hello from SPARC\n");
    printf("fib(20) = %u\n", fib(20));
    printf("primes below 1000: %u\n", count_primes(1000));
    unsigned long long sum = 0;
    for (unsigned i = 1; i <= 100000; i++)
        sum += (unsigned long long)i * i;
    printf("sum of squares 1..100000 = %llu\n", sum);
    printf("register windows: %u\n", __nwindows);
    return 0;
}
