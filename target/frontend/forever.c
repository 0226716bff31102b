/* Runs until it is stopped: one line on UART 0, then a count that never
   ends, so that a run of it is ended by Ctrl-C or a stop request. */
#include "ziro_rt.h"

volatile unsigned long count;

int main(void)
{
    printf("running until stopped\n");
    for (;;)
        count++;
    return 0;
}
