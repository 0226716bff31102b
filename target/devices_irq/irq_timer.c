/* Timer 0 of the default timer unit interrupts processor 0 through the
   interrupt controller; the controller's status register then starts
   processor 1, which answers with a forced interrupt on processor 0. */
#include "ziro_rt.h"

#define IRQ_PENDING (IRQCTRL_BASE + 0x04u)
#define IRQ_STATUS (IRQCTRL_BASE + IRQCTRL_MPSTATUS)
#define IRQ_MASK(n) (IRQCTRL_BASE + 0x40u + 4u * (n))
#define IRQ_PFORCE(n) (IRQCTRL_BASE + 0x80u + 4u * (n))

#define TIMER_BASE 0x80000300u
#define TIMER_SCALER_RELOAD (TIMER_BASE + 0x04u)
#define TIMER_CFG (TIMER_BASE + 0x08u)
#define TIMER_COUNT(t) (TIMER_BASE + 0x10u + 16u * (t))
#define TIMER_RELOAD(t) (TIMER_BASE + 0x14u + 16u * (t))
#define TIMER_CTRL(t) (TIMER_BASE + 0x18u + 16u * (t))
#define CTRL_EN 0x01u
#define CTRL_RS 0x02u
#define CTRL_LD 0x04u
#define CTRL_IE 0x08u
#define CTRL_IP 0x10u

static volatile unsigned ticks;
static volatile unsigned ip_seen;
static volatile unsigned forced;
static volatile unsigned secondary_ran;

static void on_timer(unsigned tt, struct trap_frame *frame)
{
    (void)tt;
    (void)frame;
    ++ticks;
    /* The pending bit of the timer is cleared by writing one to it. */
    uint32_t ctrl = reg_read(TIMER_CTRL(0));
    ip_seen |= ctrl & CTRL_IP;
    reg_write(TIMER_CTRL(0), ctrl | CTRL_IP);
}

static void on_forced(unsigned tt, struct trap_frame *frame)
{
    (void)tt;
    (void)frame;
    ++forced;
}

void secondary_main(unsigned cpu)
{
    secondary_ran = cpu;
    /* Line 5 forced on processor 0 alone. */
    reg_write(IRQ_PFORCE(0), 1u << 5);
}

int main(void)
{
    printf("cfg %08x status %08x\n", reg_read(TIMER_CFG), reg_read(IRQ_STATUS));

    trap_set_handler(0x10 + 8, on_timer);
    trap_set_handler(0x10 + 5, on_forced);
    reg_write(IRQ_MASK(0), (1u << 8) | (1u << 5));

    /* A tick every 10 cycles, an underflow every 100 ticks. */
    reg_write(TIMER_SCALER_RELOAD, 9);
    reg_write(TIMER_RELOAD(0), 99);
    reg_write(TIMER_CTRL(0), CTRL_EN | CTRL_RS | CTRL_LD | CTRL_IE);
    while (ticks < 3) {
    }
    reg_write(TIMER_CTRL(0), 0);
    printf("ticks %u ip %x ctrl %02x pending %08x\n", ticks, ip_seen,
           reg_read(TIMER_CTRL(0)), reg_read(IRQ_PENDING));

    /* Processor 1 has not run: its status bit is set until we start it. */
    reg_write(IRQ_STATUS, 1u << 1);
    while (forced == 0) {
    }
    printf("cpu %u started, forced %u, status %08x pforce %08x\n", secondary_ran, forced,
           reg_read(IRQ_STATUS), reg_read(IRQ_PFORCE(0)));
    return 0;
}
