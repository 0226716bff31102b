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

__attribute__((weak)) void trap_default_handler(unsigned tt, struct trap_frame *frame)
{
    (void)frame;
    trap_unhandled_tt = tt;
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
