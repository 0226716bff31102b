/* Register windows under pressure: deep recursion, a trap handler that
   recurses from every window position, and ta 3 window flushing. Prints the
   same lines for any window count from 3 to 32. */
#include "ziro_rt.h"

static __attribute__((noinline)) unsigned deep(unsigned n, unsigned acc)
{
    unsigned local = n * 7u + acc;
    if (n == 0)
        return acc;
    unsigned r = deep(n - 1, acc + n);
    return r + local - (n * 7u + acc); /* locals must survive the spills */
}

/* Frames reachable through the saved frame pointers, which only the stack
   holds after a flush. */
static __attribute__((noinline)) unsigned frames_after_flush(void)
{
    flush_windows();
    unsigned count = 0;
    uint32_t fp = (uint32_t)__builtin_frame_address(0);
    while (fp != 0 && count < 1000) {
        count++;
        fp = *(volatile uint32_t *)(fp + 56);
    }
    return count;
}

static __attribute__((noinline)) unsigned flush_at_depth(unsigned n)
{
    if (n == 0)
        return frames_after_flush();
    unsigned r = flush_at_depth(n - 1);
    __asm__ volatile("" : : : "memory"); /* no tail call: keep the frame */
    return r;
}

static void recursing_handler(unsigned tt, struct trap_frame *f)
{
    (void)tt;
    f->o[0] = deep(f->o[0], 1);
}

static __attribute__((noinline)) unsigned trap_at_depth(unsigned depth, unsigned arg)
{
    if (depth != 0)
        return trap_at_depth(depth - 1, arg) + 1;
    register unsigned o0 __asm__("o0") = arg;
    __asm__ volatile("ta 0x10" : "+r"(o0) : : "memory");
    return o0;
}

int main(void)
{
    printf("deep(200) = %u\n", deep(200, 0));
    unsigned base = flush_at_depth(0);
    int same = 1;
    for (unsigned d = 1; d <= 40; d++)
        same &= flush_at_depth(d) == base + d;
    printf("flush: %s\n", same ? "every frame on the stack" : "frames missing");

    trap_set_handler(0x90, recursing_handler);
    unsigned sum = 0;
    for (unsigned d = 0; d < 40; d++)
        sum += trap_at_depth(d, 50) - d;
    printf("trap from 40 depths: %u\n", sum);
    printf("deep(1000) = %u\n", deep(1000, 0));
    return 0;
}
