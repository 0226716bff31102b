/* An interrupt handler at level 5: it runs with PIL 5 and the interrupted
   loop sees its flag. The test raises the level from outside. */
#include "ziro_rt.h"

static volatile unsigned taken;
static volatile unsigned pil_inside;

static void level5(unsigned tt, struct trap_frame *f)
{
    (void)f;
    taken = tt;
    pil_inside = (psr_read() >> 8) & 0xf;
}

int main(void)
{
    trap_set_handler(0x15, level5);
    printf("waiting\n");
    while (taken == 0) {
    }
    printf("interrupt tt=0x%x pil inside=%u pil after=%u\n", taken, pil_inside, (psr_read() >> 8) & 0xf);
    return 0;
}
