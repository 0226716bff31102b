/* UART 1 of the default system: loop-back through its FIFOs, a line to and
   from its terminal under flow control, then reception by interrupt. */
#include "ziro_rt.h"

#define U1 UART1_BASE
#define ST_DR 0x001u
#define ST_TS 0x002u
#define ST_TE 0x004u
#define CTRL_RI 0x004u
#define CTRL_FL 0x040u
#define CTRL_LB 0x080u
#define IRQ_MASK0 0x80000240u
#define UART1_LINE 3u

static volatile unsigned rx_irqs;
static volatile unsigned irq_len;
static volatile char irq_buf[16];

/* Each interrupt drains every waiting byte; one slot is kept for the terminator main writes, and
   bytes past it are read and dropped. */
static void on_uart(unsigned tt, struct trap_frame *frame)
{
    (void)tt;
    (void)frame;
    ++rx_irqs;
    while ((reg_read(U1 + UART_STATUS) & ST_DR) != 0) {
        char c = (char)reg_read(U1 + UART_DATA);
        if (irq_len < sizeof irq_buf - 1)
            irq_buf[irq_len++] = c;
    }
}

static void send(const char *s)
{
    while (*s != '\0')
        uart_putc_at(U1, *s++);
}

static void wait_sent(void)
{
    while ((reg_read(U1 + UART_STATUS) & (ST_TS | ST_TE)) != (ST_TS | ST_TE)) {
    }
}

static int receive(void)
{
    while ((reg_read(U1 + UART_STATUS) & ST_DR) == 0) {
    }
    return (int)(reg_read(U1 + UART_DATA) & 0xFFu);
}

int main(void)
{
    char line[16];
    unsigned i;

    reg_write(U1 + UART_SCALER, 3);
    /* With loop-back, sent bytes come back to this receiver, so the four bytes of "loop" are read
       again. */
    reg_write(U1 + UART_CTRL, UART_CTRL_RE | UART_CTRL_TE | CTRL_LB);
    send("loop");
    for (i = 0; i < 4; ++i)
        line[i] = (char)receive();
    line[4] = '\0';
    printf("loop-back \"%s\" status %08x\n", line, reg_read(U1 + UART_STATUS));

    reg_write(U1 + UART_CTRL, UART_CTRL_RE | UART_CTRL_TE | CTRL_FL);
    send("ping\n");
    /* Stops at a carriage return or after 15 bytes; the '\r' is overwritten by the terminator. */
    for (i = 0; i < sizeof line - 1; ++i) {
        line[i] = (char)receive();
        if (line[i] == '\r')
            break;
    }
    line[i] = '\0';
    printf("line \"%s\"\n", line);

    trap_set_handler(0x10 + UART1_LINE, on_uart);
    reg_write(IRQ_MASK0, 1u << UART1_LINE);
    /* Flow control and loop-back are off here; only receiver interrupts are added. */
    reg_write(U1 + UART_CTRL, UART_CTRL_RE | UART_CTRL_TE | CTRL_RI);
    send("go\n");
    while (irq_len < 3) {
    }
    irq_buf[irq_len] = '\0';
    printf("irq \"%s\" %s\n", (const char *)irq_buf, rx_irqs >= 1 ? "taken" : "missing");
    /* The transmitter must be idle before control is cleared, or "go\n" could be cut short. */
    wait_sent();
    reg_write(U1 + UART_CTRL, 0);
    return 0;
}
