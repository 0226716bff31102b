/* A division by zero that no handler takes: the run-time's default handler
   names the trap and the dividing instruction on UART 0, then ends the
   program with exit code 0x100 | 0x2a. */
#include "ziro_rt.h"

int main(void)
{
    volatile unsigned divisor = 0;
    printf("dividing by zero\n");
    printf("not reached: %u\n", 100 / divisor);
    return 0;
}
