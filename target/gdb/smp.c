/* A two-processor program for the debugger sessions: processor 0 starts
   processor 1, which calls secondary_work five times while processor 0
   waits for it. */
#include "ziro_rt.h"

volatile unsigned secondary_count;
volatile unsigned primary_spins;

__attribute__((noinline)) void secondary_work(unsigned cpu)
{
    secondary_count += cpu;
}

void secondary_main(unsigned cpu)
{
    for (int i = 0; i < 5; i++)
        secondary_work(cpu);
}

int main(void)
{
    reg_write(IRQCTRL_BASE + IRQCTRL_MPSTATUS, 2u);
    while (secondary_count < 5)
        primary_spins++;
    printf("secondary %u\n", secondary_count);
    return 0;
}
