/* C side of the trap path: the handler table and its default. */
#include "ziro_rt.h"

trap_handler_fn trap_handlers[256];
volatile unsigned trap_unhandled_tt;

void __trap_dispatch(struct trap_frame *frame);

void trap_set_handler(unsigned tt, trap_handler_fn fn)
{
    if (tt < 256)
        trap_handlers[tt] = fn;
}

/* The names that the simulator's stop reports give the trap types. */
static const struct {
    unsigned char tt;
    const char *name;
} trap_names[] = {
    {0x01, "instruction access exception"},
    {0x02, "illegal instruction"},
    {0x03, "privileged instruction"},
    {0x04, "fp disabled"},
    {0x05, "window overflow"},
    {0x06, "window underflow"},
    {0x07, "mem address not aligned"},
    {0x08, "fp exception"},
    {0x09, "data access exception"},
    {0x0a, "tag overflow"},
    {0x0b, "watchpoint detected"},
    {0x20, "r register access error"},
    {0x21, "instruction access error"},
    {0x24, "cp disabled"},
    {0x25, "unimplemented FLUSH"},
    {0x28, "cp exception"},
    {0x29, "data access error"},
    {0x2a, "division by zero"},
    {0x2b, "data store error"},
    {0x2c, "data access MMU miss"},
    {0x3c, "instruction access MMU miss"},
};

/* The name of trap type tt, "" for a type without one; interrupts are
   "interrupt level" and their level. */
static const char *trap_type_name(unsigned tt)
{
    if (tt >= 0x80)
        return "trap instruction";
    if (tt >= 0x60)
        return "impl.-dependent exception";
    if (tt > 0x10 && tt < 0x20)
        return "interrupt level";
    for (size_t i = 0; i < sizeof trap_names / sizeof trap_names[0]; i++) {
        if (trap_names[i].tt == tt)
            return trap_names[i].name;
    }
    return "";
}

/* "0x" and the low `digits` hex digits of v on UART 0. */
static void uart_put_hex(uint32_t v, int digits)
{
    uart_puts("0x");
    while (digits-- > 0)
        uart_putc("0123456789abcdef"[(v >> (4 * digits)) & 0xfu]);
}

/* Without printf: programs that never print do not take it in. */
__attribute__((weak)) void trap_default_handler(unsigned tt, struct trap_frame *frame)
{
    /* A trap while telling of one (no UART 0, say) ends the program
       without a word and without waiting for the UART. */
    if (trap_unhandled_tt != 0)
        _exit(TRAP_EXIT_BASE | (int)tt);
    trap_unhandled_tt = tt;
    const char *name = trap_type_name(tt);
    uart_puts("unexpected trap ");
    uart_put_hex(tt, 2);
    if (name[0] != '\0') {
        uart_puts(" (");
        uart_puts(name);
        if (tt > 0x10 && tt < 0x20) {
            uart_putc(' ');
            if (tt - 0x10 >= 10)
                uart_putc('1');
            uart_putc('0' + (int)(tt - 0x10) % 10);
        }
        uart_putc(')');
    }
    uart_puts(" at ");
    uart_put_hex(frame->trap_pc, 8);
    uart_putc('\n');
    exit(TRAP_EXIT_BASE | (int)tt);
}

void __trap_dispatch(struct trap_frame *frame)
{
    unsigned tt = frame->tt & 0xffu;
    trap_handler_fn fn = trap_handlers[tt];
    if (fn != 0)
        fn(tt, frame);
    else
        trap_default_handler(tt, frame);
}
