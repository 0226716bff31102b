/* A program for the debugger sessions of the simulator: a call chain three
   frames deep below main (save and restore in every function), a global the
   client watches and a loop that "next" steps over. Built without
   optimisation, so that every line and variable is where the source says. */
#include "ziro_rt.h"

volatile int counter;
int results[4];

__attribute__((noinline)) int leaf_sum(int a, int b)
{
    return a + b;
}

__attribute__((noinline)) int inner(int x)
{
    int y = leaf_sum(x, 3);
    counter = counter + y;
    return y * 2;
}

__attribute__((noinline)) int middle(int x)
{
    int r = inner(x + 1);
    return r + 1;
}

__attribute__((noinline)) int outer(int x)
{
    int r = middle(x + 1);
    return r + 1;
}

int main(void)
{
    for (int i = 0; i < 4; i++)
        results[i] = outer(i);
    printf("counter %d results %d %d %d %d\n", counter, results[0], results[1], results[2],
           results[3]);
    return 0;
}
