/* A CPU-bound integer mix for the simulator benchmark: CRC-32, a sieve,
   a small matrix multiply and recursive calls, repeated; prints a checksum. */
#include "intmix_kernels.h"

#define ROUNDS 40

static struct intmix_data data;

int main(void)
{
    intmix_init(&data);
    printf("intmix %08x\n", intmix_rounds(&data, ROUNDS));
    return 0;
}
