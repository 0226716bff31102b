/* A program for forwarded output: numbered lines that each hold a NUL byte,
   without end. After each line the transmitter drains and `last_line` takes
   its number, so that a watchpoint on it stops the run with the line sent.
   `last_line` starts non-zero, in .data, so that the start-up code's clearing
   of .bss does not touch it. */
#include "ziro_rt.h"

volatile unsigned long last_line = ~0ul;

int main(void)
{
    for (unsigned long n = 0;; n++) {
        printf("nul %lu A", n);
        uart_putc(0);
        printf("B\n");
        uart_flush();
        last_line = n;
    }
    return 0;
}
