/* Timer 0 of the first timer unit interrupts through the interrupt controller:
   the program unmasks its line, lets the timer run in restart mode and counts
   the interrupts taken at the timer's level. */
#include "ziro_rt.h"

#define IRQ_LEVEL 0x00u
#define IRQ_PENDING 0x04u
#define IRQ_MASK_CPU0 0x40u

#define TIMER_BASE 0x80000300u
#define TIMER_SCALER_RELOAD 0x04u
#define TIMER_CONFIG 0x08u
#define TIMER0_COUNTER 0x10u
#define TIMER0_RELOAD 0x14u
#define TIMER0_CTRL 0x18u
#define TIMER_EN 0x01u
#define TIMER_RS 0x02u
#define TIMER_LD 0x04u
#define TIMER_IE 0x08u
#define TIMER_IP 0x10u

#define WANTED 5u

static volatile unsigned ticks;
static volatile unsigned level_seen;
static volatile unsigned pil_seen;

static void timer_handler(unsigned tt, struct trap_frame *frame)
{
    (void)frame;
    level_seen = tt - 0x10u;
    pil_seen = (psr_read() >> 8) & 0xfu;
    /* Interrupt-pending bits are cleared by writing one. */
    reg_write(TIMER_BASE + TIMER0_CTRL, reg_read(TIMER_BASE + TIMER0_CTRL) | TIMER_IP);
    if (++ticks == WANTED)
        reg_write(TIMER_BASE + TIMER0_CTRL, TIMER_IP);
}

int main(void)
{
    unsigned config = reg_read(TIMER_BASE + TIMER_CONFIG);
    unsigned irq = (config >> 3) & 0x1fu;
    printf("timer unit: %u timers, first interrupt %u, prescaler reload %u\n", config & 7u, irq,
           reg_read(TIMER_BASE + TIMER_SCALER_RELOAD));

    trap_set_handler(0x10u + irq, timer_handler);
    reg_write(IRQCTRL_BASE + IRQ_MASK_CPU0, 1u << irq);

    /* One underflow every 100 prescaler ticks. */
    reg_write(TIMER_BASE + TIMER0_RELOAD, 99);
    reg_write(TIMER_BASE + TIMER0_CTRL, TIMER_EN | TIMER_RS | TIMER_LD | TIMER_IE);
    unsigned first = reg_read(TIMER_BASE + TIMER0_COUNTER);
    unsigned later = first;
    for (unsigned i = 0; i < 1000 && later == first; i++)
        later = reg_read(TIMER_BASE + TIMER0_COUNTER);
    printf("timer 0 counts down: %s\n", later < first || later == 99 ? "yes" : "no");

    while (ticks < WANTED) {
    }
    printf("interrupts taken: %u at level %u (pil inside %u)\n", ticks, level_seen, pil_seen);
    printf("timer 0 stopped: %s\n", (reg_read(TIMER_BASE + TIMER0_CTRL) & TIMER_EN) ? "no" : "yes");
    printf("line %u pending after: %s\n", irq,
           (reg_read(IRQCTRL_BASE + IRQ_PENDING) & (1u << irq)) ? "yes" : "no");
    return ticks == WANTED ? 0 : 1;
}
