/* Every Bicc condition after SUBcc and ADDcc over a table of operand pairs.
   Per pair and operation one line: the taken mask of the 16 conditions and
   the outcome of their annulled forms (3 taken, 1 taken with the slot
   annulled, 0 not taken with the slot annulled). */
#include "ziro_rt.h"

/* Zero, one, all ones and the two signed extremes, so pairs set carry and overflow in every
   combination. */
static const uint32_t values[] = {0, 1, 0xffffffffu, 0x7fffffffu, 0x80000000u};

/* The result goes to %g0; only the condition codes change. */
#define SET_CC(op, a, b) __asm__ volatile(op " %0, %1, %%g0" : : "r"(a), "r"(b) : "cc")

/* t is 1 when the branch reaches label 1, and 0 when it falls into ba 2f, whose delay slot clears
   t. */
#define TAKEN(cond, bit)                                                     \
    do {                                                                     \
        uint32_t t;                                                          \
        if (is_add) SET_CC("addcc", a, b); else SET_CC("subcc", a, b);       \
        __asm__ volatile("b" cond " 1f\n\t nop\n\t ba 2f\n\t mov 0, %0\n"    \
                         "1:\t mov 1, %0\n2:"                                \
                         : "=r"(t) : : "cc");                                \
        mask |= t << (bit);                                                  \
    } while (0)

/* t starts at 0. With the annul bit, the slot's add of 2 runs only when a conditional branch is
   taken, giving 2 + 1 = 3. Not taken, the slot is annulled and t stays 0. "ba,a" annuls its slot
   though taken, giving 1. */
#define ANNULLED(cond, slot)                                                 \
    do {                                                                     \
        uint32_t t;                                                          \
        if (is_add) SET_CC("addcc", a, b); else SET_CC("subcc", a, b);       \
        __asm__ volatile("mov 0, %0\n\t b" cond ",a 1f\n\t add %0, 2, %0\n\t" \
                         "ba 2f\n\t nop\n1:\t add %0, 1, %0\n2:"             \
                         : "=&r"(t) : : "cc");                               \
        slot = t;                                                            \
    } while (0)

static void one(uint32_t a, uint32_t b, int is_add)
{
    uint32_t mask = 0;
    uint32_t s[16];
    /* Bit i is the condition with cond field i, so bit i + 8 is the negation of bit i. For
       example, "a" (8) negates "n" (0). */
    TAKEN("n", 0);  TAKEN("e", 1);   TAKEN("le", 2);  TAKEN("l", 3);
    TAKEN("leu", 4); TAKEN("cs", 5); TAKEN("neg", 6); TAKEN("vs", 7);
    TAKEN("a", 8);  TAKEN("ne", 9);  TAKEN("g", 10);  TAKEN("ge", 11);
    TAKEN("gu", 12); TAKEN("cc", 13); TAKEN("pos", 14); TAKEN("vc", 15);
    ANNULLED("n", s[0]);  ANNULLED("e", s[1]);   ANNULLED("le", s[2]);  ANNULLED("l", s[3]);
    ANNULLED("leu", s[4]); ANNULLED("cs", s[5]); ANNULLED("neg", s[6]); ANNULLED("vs", s[7]);
    ANNULLED("a", s[8]);  ANNULLED("ne", s[9]);  ANNULLED("g", s[10]);  ANNULLED("ge", s[11]);
    ANNULLED("gu", s[12]); ANNULLED("cc", s[13]); ANNULLED("pos", s[14]); ANNULLED("vc", s[15]);
    printf("%s %08x %08x %04x ", is_add ? "add" : "sub", a, b, mask);
    for (int i = 0; i < 16; i++)
        putchar('0' + s[i]);
    putchar('\n');
}

int main(void)
{
    /* Two operations times 5 × 5 pairs give 50 lines, the subtract lines first. */
    for (int op = 0; op < 2; op++)
        for (unsigned i = 0; i < sizeof values / sizeof values[0]; i++)
            for (unsigned j = 0; j < sizeof values / sizeof values[0]; j++)
                one(values[i], values[j], op);
    return 0;
}
