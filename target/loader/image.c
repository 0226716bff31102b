/* An image for the loader's tests: code with and without a register-window
   save, initialised data, read-only data and zeroed data. */
#include "ziro_rt.h"

int counter = 5;
static int table[64];
const char message[] = "loader image";

__attribute__((noinline)) int leaf_add(int a, int b)
{
    return a + b;
}

__attribute__((noinline)) int calls_out(int n)
{
    for (int i = 0; i < 64; i++)
        table[i] = leaf_add(i, n);
    printf("%s\n", message);
    return table[63];
}

int main(void)
{
    printf("sum %d\n", calls_out(counter));
    return 0;
}
