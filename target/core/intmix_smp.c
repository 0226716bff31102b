/* The integer mix on every processor at once, for the simulator benchmark:
   processor 0 starts the others through the interrupt controller's
   multiprocessor status register, each runs the mix on data of its own, and
   processor 0 prints every processor's checksum once all are done. */
#include "intmix_kernels.h"

#define IRQCTRL_MP_STATUS 0x80000210u
#define MAX_CPUS 4
#define ROUNDS 10

static struct intmix_data data[MAX_CPUS];
static volatile uint32_t sums[MAX_CPUS];
static volatile unsigned done[MAX_CPUS];

void secondary_main(unsigned cpu)
{
    intmix_init(&data[cpu]);
    sums[cpu] = intmix_rounds(&data[cpu], ROUNDS);
    done[cpu] = 1;
}

int main(void)
{
    unsigned n = (unsigned)(reg_read(IRQCTRL_MP_STATUS) >> 28) + 1;
    if (n > MAX_CPUS)
        n = MAX_CPUS;
    reg_write(IRQCTRL_MP_STATUS, ((1u << n) - 1) & ~1u);
    secondary_main(0);
    for (unsigned i = 1; i < n; i++)
        while (!done[i]) {
        }
    for (unsigned i = 0; i < n; i++)
        printf("intmix cpu %u %08x\n", i, (unsigned)sums[i]);
    return 0;
}
