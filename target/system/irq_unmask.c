/* An interrupt the program makes due itself is taken right after the
   instruction that does it: a WRPSR that lowers PIL below a forced, waiting
   line, and a store to the force register while PIL lets the line through.
   The sequences run several times, so that all but the first run from the
   instruction cache. */
#include "ziro_rt.h"

#define IRQCTRL_BASE 0x80000200u
#define IRQ_FORCE 0x08u
#define IRQ_MASK_CPU0 0x40u

#define LINE 10u
#define ROUNDS 4u

static volatile unsigned taken;
static volatile unsigned taken_pc;

static void line_handler(unsigned tt, struct trap_frame *frame)
{
    (void)tt;
    taken_pc = frame->pc;
    ++taken;
}

/* Lowers PIL to 0 with one WRPSR; the address after it. */
static unsigned unmask_by_wrpsr(void)
{
    unsigned after, psr;
    __asm__ volatile("rd %%psr, %1\n\t"
                     "andn %1, 0xf00, %1\n\t"
                     "set 1f, %0\n\t"
                     "wr %1, %%psr\n"
                     "1:\tnop\n\tnop\n\tnop\n"
                     : "=&r"(after), "=&r"(psr)
                     :
                     : "memory");
    return after;
}

/* Forces the line with one store; the address after it. */
static unsigned force_by_store(void)
{
    unsigned after;
    __asm__ volatile("set 1f, %0\n\t"
                     "st %1, [%2]\n"
                     "1:\tnop\n\tnop\n\tnop\n"
                     : "=&r"(after)
                     : "r"(1u << LINE), "r"(IRQCTRL_BASE + IRQ_FORCE)
                     : "memory");
    return after;
}

int main(void)
{
    unsigned wrong = 0;
    trap_set_handler(0x10u + LINE, line_handler);
    reg_write(IRQCTRL_BASE + IRQ_MASK_CPU0, 1u << LINE);
    for (unsigned round = 0; round < ROUNDS; round++) {
        set_pil(15);
        reg_write(IRQCTRL_BASE + IRQ_FORCE, 1u << LINE);
        const unsigned before = taken;
        const unsigned after_wr = unmask_by_wrpsr();
        if (taken != before + 1 || taken_pc != after_wr) {
            printf("round %u: wrpsr: taken %u at %x, wanted at %x\n", round, taken - before,
                   taken_pc, after_wr);
            wrong++;
        }
        const unsigned after_st = force_by_store();
        if (taken != before + 2 || taken_pc != after_st) {
            printf("round %u: store: taken %u at %x, wanted at %x\n", round, taken - before - 1,
                   taken_pc, after_st);
            wrong++;
        }
    }
    printf("interrupts taken right after the instruction that let them in: %s\n",
           wrong ? "no" : "yes");
    return wrong ? 1 : 0;
}
