/* Interrupts at level 5: the handler runs with PIL 5, and a stream of them
   arriving anywhere (deep in recursion, inside window traps' neighbours)
   changes no result. The test raises the level from outside. */
#include "ziro_rt.h"

static volatile unsigned taken;
static volatile unsigned pil_inside;
static volatile unsigned irq_count;
static volatile unsigned handler_wrong;

static __attribute__((noinline)) unsigned deep(unsigned n, unsigned acc)
{
    unsigned local = n * 3u + acc;
    if (n == 0)
        return acc;
    unsigned r = deep(n - 1, acc + n);
    return r + local - (n * 3u + acc);
}

static void level5(unsigned tt, struct trap_frame *f)
{
    (void)f;
    taken = tt;
    pil_inside = (psr_read() >> 8) & 0xf;
    irq_count++;
    if (deep(20, 0) != 210)
        handler_wrong++;
}

int main(void)
{
    trap_set_handler(0x15, level5);
    printf("waiting\n");
    while (taken == 0) {
    }
    printf("interrupt tt=0x%x pil inside=%u pil after=%u\n", taken, pil_inside, (psr_read() >> 8) & 0xf);

    unsigned right = 0;
    for (unsigned i = 0; i < 100; i++)
        right += deep(200, i) == 20100 + i;
    printf("storm: %u of 100 right, handler %s, interrupts %s\n", right, handler_wrong ? "wrong" : "right",
           irq_count > 50 ? "many" : "few");
    return 0;
}
