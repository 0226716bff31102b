/* Prints numbered lines on UART 0 until it is stopped, so that a run of it
   ends only when its output cannot be written or the user stops it. */
#include "ziro_rt.h"

int main(void)
{
    unsigned long n = 0;
    for (;;)
        printf("chatter %lu\n", n++);
    return 0;
}
