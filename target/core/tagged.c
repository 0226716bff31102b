/* Tagged add and subtract; the trapping forms raise tag overflow (tt 10),
   which the handler records and skips. One line per case:
   "<op> <a> <b> <rd> <icc>" or "<op> <a> <b> trap". */
#include "ziro_rt.h"

/* Volatile because only the trap handler changes it. Each do_ function compares it before and
   after the instruction to tell a trap from a result. */
static volatile unsigned tag_traps;

/* Resumes at npc and advances npc, so the trapping instruction is skipped rather than retried. rd
   then keeps the 0xdeadbeef preset, and the trap line prints it. */
static void tag_overflow(unsigned tt, struct trap_frame *f)
{
    (void)tt;
    tag_traps++;
    f->pc = f->npc;
    f->npc += 4;
}

/* The low two bits are the tag. {1, 4} and {4, 2} carry nonzero tags. 0x7ffffffc + 4 and
   0x80000000 - 4 overflow signed. Counted case by case, the cctv forms trap six times in all. */
static const uint32_t pairs[][2] = {
    {4, 8}, {1, 4}, {4, 2}, {0x7ffffffcu, 4}, {0x80000000u, 4}, {8, 12}, {0xfffffffcu, 4},
};

/* The nop after the instruction gives the trap a plain slot to return past before psr is read. */
#define OP(name)                                                                 \
    static void do_##name(uint32_t a, uint32_t b)                                \
    {                                                                            \
        uint32_t rd = 0xdeadbeefu, psr;                                          \
        unsigned before = tag_traps;                                             \
        __asm__ volatile(#name " %2, %3, %0\n\tnop\n\trd %%psr, %1"               \
                         : "+r"(rd), "=r"(psr) : "r"(a), "r"(b) : "cc", "memory"); \
        if (tag_traps != before)                                                 \
            printf("%-8s %08x %08x trap %08x\n", #name, a, b, rd);               \
        else                                                                     \
            printf("%-8s %08x %08x %08x %x\n", #name, a, b, rd, (psr >> 20) & 0xf); \
    }
OP(taddcc)
OP(tsubcc)
OP(taddcctv)
OP(tsubcctv)

int main(void)
{
    /* Trap type 10 (0x0a) is tag overflow. Without this handler, the cctv forms would reach the
       run-time's default handler. */
    trap_set_handler(10, tag_overflow);
    for (unsigned i = 0; i < sizeof pairs / sizeof pairs[0]; i++) {
        do_taddcc(pairs[i][0], pairs[i][1]);
        do_tsubcc(pairs[i][0], pairs[i][1]);
        do_taddcctv(pairs[i][0], pairs[i][1]);
        do_tsubcctv(pairs[i][0], pairs[i][1]);
    }
    /* Six for the pair table shown. */
    printf("traps %u\n", tag_traps);
    return 0;
}
