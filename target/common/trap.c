/* C side of the trap path: the handler table and its default. */
#include "ziro_rt.h"
#include "../../core/trap_types.h"

trap_handler_fn trap_handlers[256];
volatile unsigned trap_unhandled_tt;

void __trap_dispatch(struct trap_frame *frame);

void trap_set_handler(unsigned tt, trap_handler_fn fn)
{
    if (tt < 256)
        trap_handlers[tt] = fn;
}

/* The names that the simulator's stop reports give the trap types. */
#define TRAP_NAME_ENTRY(constant, tt, name) {tt, name},
static const struct {
    unsigned char tt;
    const char *name;
} trap_names[] = {TRAP_TYPE_LIST(TRAP_NAME_ENTRY)};
#undef TRAP_NAME_ENTRY

/* The name of trap type tt, "" for a type without one; interrupts are
   "interrupt level" and their level. */
static const char *trap_type_name(unsigned tt)
{
    if (tt >= 0x80)
        return TRAP_TEXT_TRAP_INSTRUCTION;
    if (tt >= 0x60)
        return TRAP_TEXT_IMPL_DEPENDENT;
    if (tt > 0x10 && tt < 0x20)
        return TRAP_TEXT_INTERRUPT_LEVEL;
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
