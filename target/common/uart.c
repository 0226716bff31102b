/* Polled output on the APB UART 0 of the default system. */
#include "ziro_rt.h"

/* Enough polls to drain a full FIFO at the slowest scaler; a UART that never
   drains must not hang the exit. */
#define UART_DRAIN_POLLS 10000000u

void __rt_init(void);

/* A PROM boot gets no boot set-up from the simulator: enable the transmitter
   and receiver ourselves. */
void __rt_init(void)
{
    reg_write(UART0_BASE + UART_CTRL, reg_read(UART0_BASE + UART_CTRL) | UART_CTRL_TE | UART_CTRL_RE);
}

void uart_putc_at(uint32_t base, int c)
{
    /* With FIFOs wait for room; a holding register alone must be empty. */
    uint32_t busy = (reg_read(base + UART_CTRL) & UART_CTRL_FA) != 0 ? UART_STATUS_TF : 0;
    for (;;) {
        uint32_t status = reg_read(base + UART_STATUS);
        if (busy != 0 ? (status & busy) == 0 : (status & UART_STATUS_TE) != 0)
            break;
    }
    reg_write(base + UART_DATA, (uint32_t)(unsigned char)c);
}

void uart_putc(int c)
{
    uart_putc_at(UART0_BASE, c);
}

void uart_puts(const char *s)
{
    while (*s != '\0')
        uart_putc(*s++);
}

void uart_flush(void)
{
    if ((reg_read(UART0_BASE + UART_CTRL) & UART_CTRL_TE) == 0)
        return;
    const uint32_t idle = UART_STATUS_TE | UART_STATUS_TS;
    for (uint32_t n = 0; n < UART_DRAIN_POLLS; n++) {
        if ((reg_read(UART0_BASE + UART_STATUS) & idle) == idle)
            return;
    }
}

int uart_getc(void)
{
    if ((reg_read(UART0_BASE + UART_STATUS) & UART_STATUS_DR) == 0)
        return -1;
    return (int)(reg_read(UART0_BASE + UART_DATA) & 0xffu);
}

int putchar(int c)
{
    uart_putc(c);
    return (unsigned char)c;
}

int puts(const char *s)
{
    uart_puts(s);
    uart_putc('\n');
    return 0;
}
