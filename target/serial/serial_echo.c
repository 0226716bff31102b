/* UART 1 takes what the host sends up to and including a full stop and
   sends it back in capitals; then the count goes to UART 0 and the program
   exits. Flow control holds the host's bytes while the receiver is full.
   With PROMPT it first sends "ready> " on UART 1, once it takes input. */
#include "ziro_rt.h"

#define U1 UART1_BASE
#define CTRL_FL 0x040u

static int receive(void)
{
    while ((reg_read(U1 + UART_STATUS) & UART_STATUS_DR) == 0) {
    }
    return (int)(reg_read(U1 + UART_DATA) & 0xffu);
}

static void wait_sent(void)
{
    const uint32_t idle = UART_STATUS_TE | UART_STATUS_TS;
    while ((reg_read(U1 + UART_STATUS) & idle) != idle) {
    }
}

int main(void)
{
    char line[64];
    unsigned count = 0;
    unsigned i;
    int c;

    reg_write(U1 + UART_CTRL, UART_CTRL_RE | UART_CTRL_TE | CTRL_FL);
#ifdef PROMPT
    for (i = 0; i < 7; ++i)
        uart_putc_at(U1, "ready> "[i]);
#endif
    do {
        c = receive();
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        line[count++] = (char)c;
    } while (c != '.' && count < sizeof line);
    for (i = 0; i < count; ++i)
        uart_putc_at(U1, line[i]);
    wait_sent();
    printf("echoed %u\n", count);
    return 0;
}
