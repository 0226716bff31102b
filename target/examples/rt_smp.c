/* A second processor runs secondary_main on a stack of its own. */
#include "ziro_rt.h"

/* Also the ready flag. main waits while it is zero, so it is written last, and the cpu number must
   be nonzero for the wait to end. */
static volatile unsigned secondary_index;
static volatile uint32_t secondary_sp;
static volatile unsigned secondary_sum;

void secondary_main(unsigned cpu)
{
    unsigned sum = 0;
    for (unsigned i = 1; i <= 100; i++)
        sum += i;
    /* The secondary's own frame address, set before the flag so main reads a complete value. */
    secondary_sp = (uint32_t)__builtin_frame_address(0);
    secondary_sum = sum;
    secondary_index = cpu;
}

int main(void)
{
    while (secondary_index == 0) {
    }
    uint32_t own = (uint32_t)__builtin_frame_address(0);
    printf("cpu %u: sum %u, stack %u KiB below cpu 0's\n", secondary_index, secondary_sum,
           (unsigned)((own - secondary_sp + 1023) / 1024));
    return 0;
}
