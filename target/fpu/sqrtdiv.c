/* Square roots and divisions with every trap masked (the default quiet NaN
   for invalid operations, infinities for division by zero), then division
   by zero and an invalid square root with their traps enabled: the FPop
   leaves its destination alone and the next FP instruction takes trap 8,
   whose handler reads the FSR and the FP queue. */
#include "fpu_util.h"

/* Defines wrappers that each run one FPop on raw bit patterns, drives them from the tables with
   every trap masked, and prints each result with the cexc that FPop left. main then installs
   fp_exception for trap 8 before it enables any trap bit. The handler copies what it sees into
   volatile globals and the FP queue into queue, and show_trap prints these. The TRAPPING functions
   put global labels around their FPop, so show_trap can match the trap pc against the label after
   it, and the queued address and instruction against the label before it. The last fsr_mode masks
   every trap again. */
FPOP_S(fsqrts, "fsqrts %%f1, %%f2")
FPOP_D(fsqrtd, "fsqrtd %%f2, %%f4")
FPOP_S(fdivs, "fdivs %%f0, %%f1, %%f2")
FPOP_D(fdivd, "fdivd %%f0, %%f2, %%f4")
FPOP_S(fsubs, "fsubs %%f0, %%f1, %%f2")
FPOP_S(fmuls, "fmuls %%f0, %%f1, %%f2")

static const uint32_t sqrt_s[] = {0x80000000u, 0xbf800000u, 0x40800000u, 0x40000000u,
                                  0x7f800000u, 0xff800000u, 0x7fc00000u, 0x7f800001u,
                                  0x00000000u};
/* Each double travels in %f2-%f3, the pair that fsqrtd reads. */
static const uint64_t sqrt_d[] = {0x8000000000000000ull, 0xbff0000000000000ull,
                                  0x4000000000000000ull, 0x7ff0000000000000ull,
                                  0x7ff0000000000001ull};
/* Each row is rs1 then rs2, that is, dividend then divisor. */
static const uint32_t div_s[][2] = {
    {0x3f800000u, 0x00000000u}, {0xbf800000u, 0x00000000u}, {0x3f800000u, 0x80000000u},
    {0x00000000u, 0x00000000u}, {0x7f800000u, 0x7f800000u}, {0x40400000u, 0x3f800000u},
};
static const uint64_t div_d[][2] = {
    {0x3ff0000000000000ull, 0x0000000000000000ull},
    {0x0000000000000000ull, 0x8000000000000000ull},
    {0xbff0000000000000ull, 0x8000000000000000ull},
};

/* Element count, valid only on true arrays, not on pointers. */
#define N(a) (sizeof(a) / sizeof((a)[0]))

/* What the fp exception handler saw. */
static volatile uint32_t trap_count, trap_tt, trap_pc, trap_fsr, trap_fsr_after;
/* std %fq needs a doubleword-aligned address. The handler stores the queue's front entry here,
   with its address in queue[0] and its instruction in queue[1]. */
static volatile uint32_t queue[2] __attribute__((aligned(8)));

/* Reads the FSR both before and after storing the queue, so show_trap can show how that store
   changed ftt and qne. It returns without changing frame. */
static void fp_exception(unsigned tt, struct trap_frame *frame)
{
    trap_count++;
    trap_tt = tt;
    trap_pc = frame->pc;
    trap_fsr = fsr_get();
    __asm__ volatile("std %%fq, [%0]" : : "r"(queue) : "memory");
    trap_fsr_after = fsr_get();
}

/* One trapping FPop at a known address; the store after it takes the trap. */
#define TRAPPING(name, insn)                                                  \
    extern const uint32_t name##_site[], name##_next[];                       \
    static __attribute__((noinline)) uint32_t name(uint32_t a, uint32_t b,    \
                                                   uint32_t preset)           \
    {                                                                         \
        volatile uint32_t in[3] = {a, b, preset}, out;                        \
        __asm__ volatile("ld [%1], %%f0\n\tld [%1 + 4], %%f1\n\t"             \
                         "ld [%1 + 8], %%f2\n\t"                              \
                         ".global " #name "_site\n" #name "_site:\n\t"        \
                         insn "\n\t"                                          \
                         ".global " #name "_next\n" #name "_next:\n\t"        \
                         "st %%f2, %0"                                        \
                         : "=m"(out) : "r"(in) : "f0", "f1", "f2", "memory"); \
        return out;                                                           \
    }

/* The preset goes into %f2 before the FPop, so a result equal to the preset shows the destination
   was not written. */
TRAPPING(trap_fdivs, "fdivs %%f0, %%f1, %%f2")
TRAPPING(trap_fsqrts, "fsqrts %%f1, %%f2")

static void show_trap(const char *what, uint32_t result, const uint32_t *site,
                      const uint32_t *next)
{
    /* Reports whether the trap pc equals the label after the FPop, the FSR fields the handler saw
       first, and whether the queue entry holds the FPop's address and instruction word. */
    printf("%s: result %08x traps %u tt %02x at %s, ftt %u qne %u cexc %02x aexc %02x, "
           "queue %s %s, then ftt %u qne %u\n",
           what, result, trap_count, trap_tt, trap_pc == (uint32_t)next ? "next" : "elsewhere",
           FSR_FTT(trap_fsr), FSR_QNE(trap_fsr), FSR_CEXC(trap_fsr), FSR_AEXC(trap_fsr),
           queue[0] == (uint32_t)site ? "site" : "elsewhere",
           queue[1] == site[0] ? "insn" : "other", FSR_FTT(trap_fsr_after),
           FSR_QNE(trap_fsr_after));
}

int main(void)
{
    fsr_mode(0, 0);
    for (unsigned i = 0; i < N(sqrt_s); i++) {
        /* fsqrts reads only %f1, so the first argument is unused. cexc is read straight after,
           while it still belongs to this FPop alone. */
        uint32_t r = fsqrts(0, sqrt_s[i]);
        printf("fsqrts %08x %08x %02x\n", sqrt_s[i], r, FSR_CEXC(fsr_get()));
    }
    for (unsigned i = 0; i < N(sqrt_d); i++) {
        uint64_t r = fsqrtd(0, sqrt_d[i]);
        printf("fsqrtd %08x%08x %08x%08x %02x\n", HI(sqrt_d[i]), LO(sqrt_d[i]), HI(r), LO(r),
               FSR_CEXC(fsr_get()));
    }
    for (unsigned i = 0; i < N(div_s); i++) {
        uint32_t r = fdivs(div_s[i][0], div_s[i][1]);
        printf("fdivs %08x %08x %08x %02x\n", div_s[i][0], div_s[i][1], r, FSR_CEXC(fsr_get()));
    }
    for (unsigned i = 0; i < N(div_d); i++) {
        uint64_t r = fdivd(div_d[i][0], div_d[i][1]);
        printf("fdivd %08x%08x %08x%08x %08x%08x %02x\n", HI(div_d[i][0]), LO(div_d[i][0]),
               HI(div_d[i][1]), LO(div_d[i][1]), HI(r), LO(r), FSR_CEXC(fsr_get()));
    }
    uint32_t r = fsubs(0x7f800000u, 0x7f800000u);
    printf("inf-inf %08x %02x\n", r, FSR_CEXC(fsr_get()));
    r = fmuls(0x00000000u, 0xff800000u);
    printf("0*-inf %08x %02x\n", r, FSR_CEXC(fsr_get()));
    /* aexc has accumulated over every FPop since fsr_mode cleared it, so it is the OR of the cexc
       values printed above. */
    printf("aexc %02x\n", FSR_AEXC(fsr_get()));

    /* The handler is installed before any trap enable bit is set, so the first enabled trap
       already finds it. */
    trap_set_handler(8, fp_exception);
    fsr_mode(0, 0x02); /* DZM */
    r = trap_fdivs(0x3f800000u, 0x00000000u, 0x12345678u);
    show_trap("fdivs 1/0", r, trap_fdivs_site, trap_fdivs_next);
    /* Division by zero only: an invalid operation still goes untrapped. */
    r = trap_fdivs(0x00000000u, 0x00000000u, 0x12345678u);
    /* trap_count is printed again, so a trap from 0/0 would show as a count above the one after
       1/0. */
    printf("0/0 with dz trap: %08x traps %u cexc %02x\n", r, trap_count, FSR_CEXC(fsr_get()));

    fsr_mode(0, 0x10); /* NVM */
    /* The 0 argument is unused, since fsqrts reads only %f1. */
    r = trap_fsqrts(0, 0xbf800000u, 0x0badf00du);
    show_trap("fsqrts -1", r, trap_fsqrts_site, trap_fsqrts_next);
    /* Masks every trap again, so no later FP instruction can enter trap 8. */
    fsr_mode(0, 0);
    return 0;
}
