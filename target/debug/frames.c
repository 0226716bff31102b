/* Stack frames for the backtrace and symbol tests: a call chain with leaf
   and non-leaf functions, a trap taken in a leaf function and handled with
   traps disabled, and a recursion deeper than a backtrace shows.

   Everything a backtrace walks lives in .text.frames, which frames.ld places
   right after the trap table, and runs on a stack of its own whose frame
   chain ends in a zero return address (frames_run): the addresses and stack
   pointers the tests expect depend on this file alone, not on the run-time. */
#include "ziro_rt.h"

#define FRAMES __attribute__((noinline, section(".text.frames")))

#define FRAMES_STACK_TOP 0x40400000u
#define FRAMES_TRAP 0x10 /* ta 0x10: trap type 0x90 */
#define RECURSION_DEPTH 150

extern uint32_t __trap_table[];
void frames_trap_handler(void);
void frames_run(int (*fn)(int), int arg, uint32_t stack_top) __attribute__((noreturn));
void frames_done(int result) __attribute__((noreturn));

volatile int sink;
int counters[4];
uint32_t frames_spill_area[16] __attribute__((aligned(8)));

FRAMES int leaf_add(int a, int b)
{
    return a + b + sink;
}

FRAMES int middle(int n)
{
    int r = leaf_add(n, 1);
    sink = r;
    return leaf_add(r, 2) + 1;
}

FRAMES int outer(int n)
{
    return middle(n) * 2 + sink;
}

FRAMES void deep_bottom(void)
{
    sink++;
}

FRAMES int recurse(int n)
{
    if (n == 0) {
        deep_bottom();
        return 0;
    }
    int r = recurse(n - 1);
    sink = r; /* after the call: the recursion stays a real one */
    return r + 1;
}

FRAMES void leaf_trap(void)
{
    __asm__ volatile("ta %0" : : "i"(FRAMES_TRAP) : "memory");
}

FRAMES int frames_main(int arg)
{
    int r = outer(arg);
    r += recurse(RECURSION_DEPTH);
    leaf_trap();
    counters[0] = r;
    return r;
}

/* frames_run (fn, arg, stack top): calls fn (arg) on the given stack in a
   frame whose return address is 0, so every backtrace from inside ends
   there, then frames_done (result). It never returns: the caller's window
   is dead and spills to frames_spill_area. */
__asm__(
    "	.section .text.frames, \"ax\", @progbits\n"
    "	.align	4\n"
    "	.global	frames_run\n"
    "	.type	frames_run, #function\n"
    "frames_run:\n"
    "	save	%o2, -96, %sp\n"
    "	sethi	%hi(frames_spill_area), %fp\n"
    "	or	%fp, %lo(frames_spill_area), %fp\n"
    "	mov	0, %i7\n"
    "	call	%i0\n"
    "	 mov	%i1, %o0\n"
    "	call	frames_done\n"
    "	 nop\n"
    "	.size	frames_run, . - frames_run\n"
    /* The handler of ta 0x10: a frame below the interrupted one, then back
       after the trap instruction, all with traps disabled. */
    "	.align	4\n"
    "	.global	frames_trap_handler\n"
    "	.type	frames_trap_handler, #function\n"
    "frames_trap_handler:\n"
    "	sub	%fp, 96, %sp\n"
    "	nop\n"
    "	jmp	%l2\n"
    "	 rett	%l2 + 4\n"
    "	.size	frames_trap_handler, . - frames_trap_handler\n"
    "	.text\n");

/* The trap table slot of a trap type jumps to handler instead. */
static void trap_slot_set(unsigned tt, void (*handler)(void))
{
    const uint32_t a = (uint32_t)handler;
    volatile uint32_t *slot = &__trap_table[tt * 4];
    slot[1] = 0x29000000u | (a >> 10);        /* sethi %hi(a), %l4 */
    slot[2] = 0x81c52000u | (a & 0x3ffu);     /* jmp %l4 + %lo(a) */
    __asm__ volatile("flush %0" : : "r"(slot) : "memory");
}

void frames_done(int result)
{
    printf("frames %d\n", result);
    exit(0);
}

int main(void)
{
    trap_slot_set(0x80 + FRAMES_TRAP, frames_trap_handler);
    frames_run(frames_main, 3, FRAMES_STACK_TOP);
}
