/* Processor 1 keeps a word in its data cache while processor 0 writes it:
   with its snooping off it goes on reading the old value; with snooping on,
   processor 0's write takes the line away and the next load sees the new
   value. The handshake reads bypass the cache (ASI 1). */
#include "ziro_rt.h"

#define CCR_DS (1u << 23)

static volatile unsigned step __attribute__((aligned(32)));
static volatile unsigned word __attribute__((aligned(32))) = 1;
static volatile unsigned seen[3] __attribute__((aligned(32)));

static unsigned uncached(volatile unsigned *p)
{
    unsigned v;
    __asm__ volatile("lda [%1] 1, %0" : "=r"(v) : "r"(p) : "memory");
    return v;
}

static uint32_t ccr_read(void)
{
    uint32_t v;
    __asm__ volatile("lda [%%g0] 2, %0" : "=r"(v) : : "memory");
    return v;
}

static void ccr_write(uint32_t v)
{
    __asm__ volatile("sta %0, [%%g0] 2" : : "r"(v) : "memory");
}

static void wait_step(unsigned n)
{
    while (uncached(&step) != n) {
    }
}

void secondary_main(unsigned cpu)
{
    (void)cpu;
    ccr_write(ccr_read() & ~CCR_DS);
    seen[0] = word;
    step = 1;
    wait_step(2);
    seen[1] = word;
    ccr_write(ccr_read() | CCR_DS);
    step = 3;
    wait_step(4);
    seen[2] = word;
    step = 5;
}

int main(void)
{
    reg_write(IRQCTRL_BASE + IRQCTRL_MPSTATUS, 2u);
    wait_step(1);
    word = 2;
    step = 2;
    wait_step(3);
    word = 3;
    step = 4;
    wait_step(5);
    printf("snooping off: %u then %u\n", uncached(&seen[0]), uncached(&seen[1]));
    printf("snooping on: %u\n", uncached(&seen[2]));
    return 0;
}
