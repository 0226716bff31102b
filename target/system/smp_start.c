/* Processor 0 starts processor 1 through the interrupt controller's
   multiprocessor status register; processor 1 runs secondary_main. */
#include "ziro_rt.h"

static volatile unsigned secondary_ran;
static volatile unsigned secondary_index;
static volatile uint32_t secondary_asr17;

void secondary_main(unsigned cpu)
{
    uint32_t asr17;
    __asm__ volatile("rd %%asr17, %0" : "=r"(asr17));
    secondary_asr17 = asr17;
    secondary_index = cpu;
    secondary_ran = 1;
}

int main(void)
{
    /* The top four bits hold the processor count minus one; bit 1 reports processor 1 halted. */
    uint32_t status = reg_read(IRQCTRL_BASE + IRQCTRL_MPSTATUS);
    printf("processors: %u\n", (unsigned)(status >> 28) + 1);
    printf("processor 1 halted before the start: %s\n", (status & 2u) ? "yes" : "no");

    /* The counter is volatile so the delay stays in and processor 1 gets time to show whether it
       runs unstarted. */
    for (volatile unsigned i = 0; i < 2000; i++) {
    }
    printf("processor 1 ran on its own: %s\n", secondary_ran ? "yes" : "no");

    /* Setting bit 1 starts processor 1. */
    reg_write(IRQCTRL_BASE + IRQCTRL_MPSTATUS, 2u);
    while (!secondary_ran) {
    }
    printf("processor 1 ran secondary_main(%u), %%asr17 index %u\n", secondary_index,
           (unsigned)(secondary_asr17 >> 28));
    return 0;
}
