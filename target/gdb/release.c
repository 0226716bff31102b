/* A program for the client's interrupt: it spins until the client sets `released`,
   so that only an interrupt stops its run, and then ends. Built without
   optimisation, so that the loop's lines are where the source says. */
#include "ziro_rt.h"

volatile int released;
volatile unsigned long spins;

int main(void)
{
    printf("spinning\n");
    while (!released) {
        spins++;
    }
    printf("released\n");
    return 0;
}
